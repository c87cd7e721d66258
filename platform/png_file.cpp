/*
 * Decodes through Qt's PNG handler alone; a failed read yields a null image.
 */
#include "platform/png_file.h"

#include <QImageReader>

namespace tilvana {

QImage read_png(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace tilvana
