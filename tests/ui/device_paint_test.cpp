// Painting on the device's own pixels: a picture made at the painter's ratio is copied exactly,
// banded blends come out the same as one blend, the repaint areas cover what was asked, and the
// text outline reaches as far as the stroke it stands in for.

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>

#include <cmath>

#include "ui/device_paint.h"

namespace tilvana {
namespace {

QImage canvas(QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // A colour made from a plain number is opaque, so translucent paint lands on a solid, known
    // ground.
    img.fill(QColor(0x1c202e));
    return img;
}

// A picture with a different colour in every pixel, so that any shift or resampling shows.
QPixmap pattern(QSize size, qreal ratio) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // Red moves by 7 a column and green by 5 a row, so a shift of even one pixel changes the
    // values; both wrap at 256, as at column 37, where 259 becomes 3.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgba(x * 7 % 256, y * 5 % 256, (x + y) % 256, 255));
    QPixmap pm = QPixmap::fromImage(img);
    // Sets the logical size without touching pixels: 60 by 45 at ratio 2.5 draws as 24 by 18
    // units.
    pm.setDevicePixelRatio(ratio);
    return pm;
}

TEST(DevicePaint, APictureAtThePaintersRatioIsCopiedPixelForPixel) {
    const qreal ratio = 2.5;
    const QPixmap pm = pattern({60, 45}, ratio);
    // The first point lands on whole device pixels, (25, 15). The second falls between them at
    // (25.325, 15.675) and must be moved to (25, 16).
    for (const QPointF at : {QPointF(10, 6), QPointF(10.13, 6.27)}) {
        QImage out = canvas({200, 160});
        {
            QPainter p(&out);
            // With smoothing on, a picture drawn at a fraction of a pixel would have its colours
            // mixed, and the exact comparison would fail.
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.scale(ratio, ratio);
            draw_picture(&p, at, pm);
        }
        // Its top left on the nearest device pixel, every pixel as it was.
        const QPoint corner(int(std::round(at.x() * ratio)), int(std::round(at.y() * ratio)));
        // Images of different formats never compare equal, so both sides are brought to one format
        // first.
        EXPECT_EQ(out.copy(QRect(corner, pm.size())).convertToFormat(QImage::Format_RGB32),
                  pm.toImage().convertToFormat(QImage::Format_RGB32))
            << at.x();
        // The pixel diagonally outside the corner must still show the ground, so nothing spilled
        // past the top left.
        EXPECT_EQ(out.pixel(corner - QPoint(1, 1)), QColor(0x1c202e).rgba());
    }
}

TEST(DevicePaint, BlendsInBandsComeOutAsOneBlend) {
    const QPixmap pm = pattern({40, 40}, 1);
    // Both shapes are translucent and have edges between pixels, so a pixel blended by two bands,
    // or missed at a seam, would differ from the single pass.
    const auto draw = [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(79, 140, 240, 90));
        p.drawEllipse(QRectF(3.3, 2.7, 70.2, 81.9));
        p.setOpacity(0.6);
        p.drawPixmap(QRectF(10.5, 12.25, 55.5, 61.75), pm, QRectF(pm.rect()));
    };
    for (const qreal scale : {1.0, 1.75, 2.5}) {
        // The size is cut to whole pixels: at 1.75 the 90 by 100 units become 157 by 175, slightly
        // narrower than the area given to the bands.
        const QSize size(int(90 * scale), int(100 * scale));
        QImage whole = canvas(size), banded = canvas(size);
        {
            QPainter p(&whole);
            p.scale(scale, scale);
            draw(p);
        }
        {
            QPainter p(&banded);
            p.scale(scale, scale);
            paint_in_bands(&p, QRectF(0, 0, 90, 100), [&] {
                // The callback may run once per band, and draw() leaves the opacity at 0.6.
                // Without the restore, the ellipse of the next band would come out fainter than in
                // the single pass.
                p.save();
                draw(p);
                p.restore();
            });
        }
        EXPECT_EQ(banded, whole) << scale;
        QImage filled = canvas(size), filled_once = canvas(size);
        {
            QPainter p(&filled);
            p.scale(scale, scale);
            fill_rect(&p, QRectF(2.5, 1.5, 80, 90), QColor(0, 0, 0, 140));
            QPainter q(&filled_once);
            q.scale(scale, scale);
            // QPainter's own single fill is the reference, with the same translucent colour and
            // half-unit edges.
            q.fillRect(QRectF(2.5, 1.5, 80, 90), QColor(0, 0, 0, 140));
        }
        EXPECT_EQ(filled, filled_once) << scale;
    }
}

TEST(DevicePaint, RepaintAreasAreRectsThatCoverTheRegion) {
    struct Case {
        const char* what;
        QRegion region;
        size_t areas;
    };
    QRegion scattered;
    // Thirty small squares strewn by wrapping steps, the one for i = 19 at (3, 1007); they are
    // expected to end up in one area.
    for (int i = 0; i < 30; ++i) scattered += QRect(i * 37 % 700, i * 53 % 1200, 12, 12);
    // The neighbours lie two rows apart and may share a rect. One rect round the far pair would
    // hold 648,000 pixels for 32,000 asked, and one round the L 102,000 for 24,000, so those stay
    // split.
    const Case cases[] = {
        {"one rect", QRegion(10, 10, 100, 50), 1},
        {"two neighbours", QRegion(10, 10, 100, 50) + QRegion(10, 62, 100, 50), 1},
        {"far apart", QRegion(0, 0, 200, 80) + QRegion(400, 1000, 200, 80), 2},
        {"an L shape", QRegion(0, 0, 300, 40) + QRegion(0, 40, 40, 300), 2},
        {"many scattered sparks", scattered, 1},
    };
    for (const Case& c : cases) {
        const std::vector<QRect> areas = paint_areas(c.region);
        QRegion covered;
        for (const QRect& a : areas) covered += a;
        EXPECT_EQ(areas.size(), c.areas) << c.what;
        // Checked one way only: areas may take in more than the region, but may leave none of it
        // out.
        EXPECT_TRUE((c.region - covered).isEmpty()) << c.what;
    }
}

TEST(DevicePaint, TheTextOutlineReachesAsFarAsItsStroke) {
    QFont font;
    font.setPixelSize(40);
    QPainterPath glyphs;
    glyphs.addText(QPointF(10, 50), font, QStringLiteral("Ab8"));
    const qreal width = 4;
    for (const qreal scale : {1.0, 2.5}) {
        const QSize size(int(110 * scale), int(70 * scale));
        const auto alpha_of = [&](bool stroked) {
            QImage img(size, QImage::Format_ARGB32_Premultiplied);
            // On a transparent ground, the alpha of a pixel tells how much of it the black paint
            // covers.
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            if (stroked) {
                // A pen is centred on its path, so only half its width lies outside the glyphs: 8
                // units of pen reach 4 outwards, the width given to the outline.
                p.setPen(QPen(Qt::black, width * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPath(glyphs);
            } else {
                draw_text_outline(&p, glyphs, width, Qt::black);
            }
            // Filling the glyphs over both versions makes their insides alike, which leaves the
            // outer reach to compare.
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawPath(glyphs);
            return img;
        };
        const QImage stroke = alpha_of(true), outline = alpha_of(false);
        int differ = 0, covered = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const int a = qAlpha(stroke.pixel(x, y)), b = qAlpha(outline.pixel(x, y));
                covered += a > 127;
                // Only a gap of more than half the alpha range counts, so small differences in
                // edge smoothing pass.
                differ += std::abs(a - b) > 127;
            }
        // The same shape to within its antialiased edge.
        EXPECT_GT(covered, 1000);
        // Fewer than one pixel in fifty may differ: with 5,000 covered, at most 99.
        EXPECT_LT(differ, covered / 50) << scale;
    }
}

}  // namespace
}  // namespace tilvana
