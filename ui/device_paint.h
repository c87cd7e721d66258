#pragma once
// Painting that keeps to the cheap paths of Qt's software rasteriser.
//
// Qt 6's raster engine hands a blend of many scanlines to its global thread pool and waits for
// it: a scaled or transformed picture, a translucent fill, an antialiased translucent shape. For
// the small pieces a frame of this game is made of, the hand-off costs more than the work, and it
// makes a frame wait for whatever else those threads are doing. A picture copied 1:1 onto the
// window's pixels, and an opaque fill, stay on the painting thread whatever their size; so do
// blends of fewer scanlines than the engine splits.
//
// So pictures made ahead at the window's ratio are copied onto device pixels, and what must still
// be blended (a picture in the middle of a pulse or a pop, a translucent dimming layer) is blended
// in bands of a few scanlines each.

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <vector>

#include <QRect>
#include <QRegion>

class QPainter;
class QPainterPath;

namespace tilvana {

// Scanlines per band: below what the raster engine hands to its pool, even for antialiased edges
// that give a scanline several spans.
inline constexpr int PAINT_BAND_ROWS = 24;

// Draws `pixmap` into `target` (item coordinates). When the painter's transform maps the target
// onto exactly the pixmap's own pixels, the pixmap is copied straight, its top left rounded to
// the nearest device pixel; otherwise it is drawn through the transform, in bands.
void draw_picture(QPainter* painter, const QRectF& target, const QPixmap& pixmap);
// The same with the target's size taken from the pixmap's own (its size over its pixel ratio).
void draw_picture(QPainter* painter, QPointF top_left, const QPixmap& pixmap);

// Runs `draw` once per band of PAINT_BAND_ROWS device scanlines across `bounds` (item
// coordinates), each time clipped to that band; a painter under a rotation or a shear, or bounds
// of one band or less, get a single run.
void paint_in_bands(QPainter* painter, const QRectF& bounds, const std::function<void()>& draw);

// fillRect in bands where the colour is translucent; an opaque colour is filled in one go.
void fill_rect(QPainter* painter, const QRectF& rect, QColor color);

// The outline of text drawn under its glyphs: everything within `width` of the glyphs' shape, in
// `color`, as a pen of twice the width with round joins would stroke it. Made on the device's
// own pixels by a distance transform of the glyphs' coverage, which costs a fraction of stroking
// every curve of every glyph; under a rotation or a shear it is stroked.
void draw_text_outline(QPainter* painter, const QPainterPath& glyphs, qreal width, QColor color);

// The areas a repaint of `region` is done in, each a single rectangle: the region's rects, those
// near one another merged into their bounding rect while that adds little area. Under a clip of
// many rects the raster engine blends even a plain copy through its threads; under a clip of one
// it copies.
std::vector<QRect> paint_areas(const QRegion& region);

}  // namespace tilvana
