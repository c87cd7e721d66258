#include "tools/art_render/art_catalogue.h"

namespace tilvana::art {

namespace {

// 128 px leaves the UI room to scale down to its 20-60 px chips without the source being the
// blurry one; the game never draws an icon larger than that.
constexpr int ICON_SIDE = 128;

// The menu draws the mascot 0.95 x mh wide and mh high with mh up to 200 px; twice that keeps
// it sharp on dense screens.
const QSize MASCOT_SIZE(380, 400);

// A portrait phone frame; the menu scales it to cover the window.
const QSize BACKDROP_SIZE(1080, 1920);

std::vector<Piece> build() {
    std::vector<Piece> pieces;
    for (const char* name : {"coin", "streak", "rank", "history", "tasks", "play", "daily", "board", "fal",
                             "shop", "records", "settings", "frame", "undo", "shield", "key", "dice"}) {
        const QString n = QString::fromLatin1(name);
        pieces.push_back({"icons/" + n + ".svg", "icons/" + n + ".png", QSize(ICON_SIDE, ICON_SIDE), Kind::Icon});
    }
    pieces.push_back({"mascot.svg", "art/mascot.png", MASCOT_SIZE, Kind::Picture});
    pieces.push_back({"mascot_cheer.svg", "art/mascot_cheer.png", MASCOT_SIZE, Kind::Picture});
    pieces.push_back({"hero_bg.svg", "art/hero_bg.png", BACKDROP_SIZE, Kind::Picture});
    return pieces;
}

}  // namespace

const std::vector<Piece>& catalogue() {
    static const std::vector<Piece> pieces = build();
    return pieces;
}

}  // namespace tilvana::art
