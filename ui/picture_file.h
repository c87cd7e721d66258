#pragma once
// The picture files the kit keeps between runs (the flattened backdrop, the glows): a header of
// the caller's own, then the image's rows at four bytes a pixel.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tilvana {

// Writes `header` and then `image`'s rows to `path` in `dir`, through a temporary name that is
// renamed at the end, so a file under the right name is always whole. Then only the newest
// `keep` files of `dir` that match `pattern` are kept. False when nothing was written.
bool write_picture_file(const QString& dir, const QString& path, const QByteArray& header,
                        const QImage& image, const QString& pattern, qsizetype keep);

}  // namespace tilvana
