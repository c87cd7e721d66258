#pragma once
// The game's own pictures are PNG files, read as such. A reader left to find the format by
// itself first asks every image plugin installed (GIF, ICO, JPEG, SVG...) whether it takes the
// file, which loads each plugin and its libraries: a few milliseconds of the start, for nothing.

#include <QImage>
#include <QString>

namespace tilvana {

// The picture in the PNG file at `path`; null when it is missing or not a PNG.
QImage read_png(const QString& path);

}  // namespace tilvana
