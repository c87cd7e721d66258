#pragma once
// One SVG file drawn into a premultiplied ARGB image on transparency.

#include <QImage>
#include <QSize>
#include <QString>

namespace tilvana::art {

// Renders the SVG at `path` to exactly `size` pixels, its view box filling the image. Answers a
// null image and sets `error` when the file does not parse or its view box has another aspect
// (which would stretch the art).
QImage rasterise(const QString& path, QSize size, QString* error);

}  // namespace tilvana::art
