#pragma once
// Every picture the game packages from an SVG source, with the size it is rendered at.

#include <QSize>
#include <QString>
#include <vector>

namespace tilvana::art {

enum class Kind {
    Icon,     // a white glyph on transparency; the game multiplies it by a tint
    Picture,  // full-colour art, drawn as it stands
};

struct Piece {
    QString source;  // below the sources folder, e.g. "icons/coin.svg"
    QString output;  // below the assets folder, e.g. "icons/coin.png"
    QSize size;      // pixels of the PNG; the SVG's view box must have the same aspect
    Kind kind;
};

// The icons first (in the order the game lists them), then the mascot's two poses and the backdrop.
const std::vector<Piece>& catalogue();

}  // namespace tilvana::art
