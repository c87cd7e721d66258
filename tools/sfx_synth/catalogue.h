#pragma once
// Every sound the game packages, effects first, then the two music layers.

#include <vector>

#include "sound.h"

namespace tilvana::sfx {

std::vector<Sound> render_all();

}  // namespace tilvana::sfx
