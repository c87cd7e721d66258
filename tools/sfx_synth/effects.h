#pragma once
// The game's twelve short effects.

#include <vector>

#include "sound.h"

namespace tilvana::sfx {

// drop, drop2, drop3, merge, merge2, merge3, bigmerge, stone, levelup, coin, ui, gameover.
std::vector<Sound> render_effects();

}  // namespace tilvana::sfx
