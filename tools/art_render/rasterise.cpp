/*
 * Checks that the SVG exists, parses and has the wanted aspect, then paints it over a transparent
 * image; each failure sets the message and answers a null image.
 */
#include "tools/art_render/rasterise.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace tilvana::art {

QImage rasterise(const QString& path, QSize size, QString* error) {
    if (!QFileInfo::exists(path)) {
        *error = path + ": no such file";
        return {};
    }
    QSvgRenderer svg(path);
    if (!svg.isValid()) {
        *error = path + ": not a valid SVG document";
        return {};
    }
    const QRectF box = svg.viewBoxF();
    const double wanted = double(size.width()) / size.height();
    // An empty box is caught before its height divides. For 380x400 the ratio is 0.95, so a
    // 190x200 box passes and 200x200 is refused.
    if (box.isEmpty() || std::abs(box.width() / box.height() - wanted) > 1e-3) {
        *error = QStringLiteral("%1: view box %2x%3 does not have the aspect of %4x%5")
                     .arg(path)
                     .arg(box.width())
                     .arg(box.height())
                     .arg(size.width())
                     .arg(size.height());
        return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

}  // namespace tilvana::art
