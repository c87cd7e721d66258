#pragma once
// 8-bit encodings of rendered art. A palette PNG is a quarter of the size of a 32-bit one, and
// for flat-colour art it loses nothing a player could see.

#include <QImage>
#include <QPoint>

namespace tilvana::art {

// A white glyph carries everything in its alpha, so a palette of white at each alpha it uses
// holds it exactly. Answers a null image, with `offending` set, when a visible pixel is not
// white within `tolerance` (premultiplied units): a tinted icon would then show that colour.
QImage white_glyph_indexed(const QImage& premultiplied, int tolerance, QPoint* offending);

// Flat-colour art with antialiased edges, to at most 256 colours: exact when the art has no
// more; otherwise median cut, refined by a few k-means passes, with each cluster that is mostly
// one colour pinned to that colour so that flat areas stay exact and only edges round off.
// Deterministic: the same image always gives the same palette and indices.
QImage quantise(const QImage& premultiplied);

}  // namespace tilvana::art
