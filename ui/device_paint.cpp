#include "ui/device_paint.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tilvana {

namespace {

// The world transform under which the painter draws in device pixels: what the painter adds
// below its own transform (the widget's offset in its window, say) undone.
QTransform device_world(const QPainter* painter) {
    return painter->deviceTransform().inverted() * painter->worldTransform();
}

bool scales_only(const QTransform& t) {
    return t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
}

// Squared distances along one line to the nearest cell whose value is 0 (Felzenszwalb and
// Huttenlocher's lower envelope of parabolas), in place. `v` and `z` are scratch of n and n + 1.
void distance_1d(float* f, int n, int stride, std::vector<float>& line, std::vector<int>& v,
                 std::vector<float>& z) {
    constexpr float INF = 1e20f;
    for (int i = 0; i < n; ++i) line[size_t(i)] = f[size_t(i) * stride];
    int k = 0;
    v[0] = 0;
    z[0] = -INF;
    z[1] = INF;
    const auto cross = [&](int q, int p) {
        return ((line[size_t(q)] + float(q) * float(q)) - (line[size_t(p)] + float(p) * float(p))) /
               float(2 * q - 2 * p);
    };
    for (int q = 1; q < n; ++q) {
        float s = cross(q, v[size_t(k)]);
        while (s <= z[size_t(k)]) {  // z[0] is -INF: stops at the first parabola at the latest
            --k;
            s = cross(q, v[size_t(k)]);
        }
        ++k;
        v[size_t(k)] = q;
        z[size_t(k)] = s;
        z[size_t(k) + 1] = INF;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[size_t(k) + 1] < float(q)) ++k;
        const int p = v[size_t(k)];
        f[size_t(q) * stride] = float(q - p) * float(q - p) + line[size_t(p)];
    }
}

}  // namespace

void draw_picture(QPainter* painter, const QRectF& target, const QPixmap& pixmap) {
    if (pixmap.isNull() || target.isEmpty()) return;
    const QTransform device = painter->deviceTransform();
    if (scales_only(device)) {
        const QRectF on_device = device.mapRect(target);
        if (std::abs(on_device.width() - pixmap.width()) < 0.01 &&
            std::abs(on_device.height() - pixmap.height()) < 0.01) {
            painter->save();
            // A copy: smoothing has nothing to do, and would take the engine off its fast path.
            painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter->setWorldTransform(device_world(painter));
            const QPointF corner(std::round(on_device.left()), std::round(on_device.top()));
            painter->drawPixmap(QRectF(corner, QSizeF(pixmap.size())), pixmap, QRectF(pixmap.rect()));
            painter->restore();
            return;
        }
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    paint_in_bands(painter, target,
                   [&] { painter->drawPixmap(target, pixmap, QRectF(pixmap.rect())); });
    painter->restore();
}

void draw_picture(QPainter* painter, QPointF top_left, const QPixmap& pixmap) {
    draw_picture(painter, QRectF(top_left, pixmap.deviceIndependentSize()), pixmap);
}

void paint_in_bands(QPainter* painter, const QRectF& bounds, const std::function<void()>& draw) {
    const QTransform device = painter->deviceTransform();
    if (device.type() > QTransform::TxScale) {
        draw();
        return;
    }
    const QRect on_device = device.mapRect(bounds).toAlignedRect();
    if (on_device.height() <= PAINT_BAND_ROWS) {
        draw();
        return;
    }
    const QTransform world = painter->worldTransform();
    const QTransform in_device = device_world(painter);
    for (int y = on_device.top(); y <= on_device.bottom(); y += PAINT_BAND_ROWS) {
        painter->save();
        // Set in device pixels, the band's edges fall exactly between scanlines.
        painter->setWorldTransform(in_device);
        painter->setClipRect(QRect(on_device.left(), y, on_device.width(),
                                   std::min(PAINT_BAND_ROWS, on_device.bottom() + 1 - y)),
                             Qt::IntersectClip);
        painter->setWorldTransform(world);
        draw();
        painter->restore();
    }
}

void fill_rect(QPainter* painter, const QRectF& rect, QColor color) {
    if (color.alpha() == 255) {
        painter->fillRect(rect, color);
        return;
    }
    paint_in_bands(painter, rect, [&] { painter->fillRect(rect, color); });
}

void draw_text_outline(QPainter* painter, const QPainterPath& glyphs, qreal width, QColor color) {
    if (width <= 0 || color.alpha() == 0 || glyphs.isEmpty()) return;
    const QTransform device = painter->deviceTransform();
    if (!scales_only(device) || !qFuzzyCompare(device.m11(), device.m22())) {
        painter->save();
        painter->setPen(QPen(color, width * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(glyphs);
        painter->restore();
        return;
    }
    const float reach = float(width * device.m11());  // in device pixels
    const int pad = int(std::ceil(reach)) + 2;
    const QRect area =
        device.mapRect(glyphs.boundingRect()).toAlignedRect().adjusted(-pad, -pad, pad, pad);
    const int w = area.width(), h = area.height();
    if (w <= 0 || h <= 0) return;

    // The glyphs' coverage on the device's pixels.
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.setPen(Qt::NoPen);
        mp.setBrush(Qt::black);
        mp.setTransform(device * QTransform::fromTranslate(-area.left(), -area.top()));
        QPainterPath filled = glyphs;
        filled.setFillRule(Qt::WindingFill);  // joined letters overlap
        mp.drawPath(filled);
    }

    // Squared distance of every pixel to the nearest pixel the glyphs cover at least half.
    constexpr float INF = 1e20f;
    std::vector<float> dist(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) dist[size_t(y) * w + x] = line[x] >= 128 ? 0.0f : INF;
    }
    const int longest = std::max(w, h);
    std::vector<float> line(size_t(longest) + 1);
    std::vector<int> v(size_t(longest) + 1);
    std::vector<float> z(size_t(longest) + 2);
    for (int x = 0; x < w; ++x) distance_1d(dist.data() + x, h, w, line, v, z);
    for (int y = 0; y < h; ++y) distance_1d(dist.data() + size_t(y) * w, w, 1, line, v, z);

    // A pixel centre d away from the nearest covered centre lies about d - 0.5 from the glyphs'
    // edge; the outline reaches `reach` beyond that edge, with a one-pixel ramp for its own.
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const float limit = (reach + 1) * (reach + 1);
    const float r = float(color.redF()), g = float(color.greenF()), b = float(color.blueF()),
                a = float(color.alphaF());
    for (int y = 0; y < h; ++y) {
        const uchar* cover = mask.constScanLine(y);
        auto* px = reinterpret_cast<QRgb*>(out.scanLine(y));
        const float* d2 = dist.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            float c = float(cover[x]) / 255.0f;
            if (d2[x] < limit) c = std::max(c, std::clamp(reach + 1 - std::sqrt(d2[x]), 0.0f, 1.0f));
            const float alpha = c * a;
            px[x] = qRgba(int(r * alpha * 255 + 0.5f), int(g * alpha * 255 + 0.5f),
                          int(b * alpha * 255 + 0.5f), int(alpha * 255 + 0.5f));
        }
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setWorldTransform(device_world(painter));
    painter->drawImage(area.topLeft(), out);
    painter->restore();
}

std::vector<QRect> paint_areas(const QRegion& region) {
    std::vector<QRect> areas(region.begin(), region.end());
    const auto size = [](const QRect& r) { return qint64(r.width()) * r.height(); };
    // Two areas merge when their bounding rect is not much larger than both together; a small
    // area merges more readily, since every area painted costs a pass over the scene.
    constexpr qint64 SLACK = 96 * 96;
    for (bool merged = true; merged && areas.size() > 1;) {
        merged = false;
        for (size_t i = 0; i < areas.size() && !merged; ++i) {
            for (size_t j = i + 1; j < areas.size(); ++j) {
                const QRect both = areas[i] | areas[j];
                if (size(both) * 4 > (size(areas[i]) + size(areas[j])) * 5 + SLACK * 4) continue;
                areas[i] = both;
                areas.erase(areas.begin() + std::ptrdiff_t(j));
                merged = true;
                break;
            }
        }
    }
    constexpr size_t MOST_AREAS = 6;
    if (areas.size() > MOST_AREAS) return {region.boundingRect()};
    return areas;
}

}  // namespace tilvana
