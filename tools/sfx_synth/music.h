#pragma once
// The two music layers. They share the key (Shur on D) and the bar grid, and both loop
// seamlessly: the game plays them together and fades the energy layer in and out.

#include "sound.h"

namespace tilvana::sfx {

// A setar-like melody over a soft drone.
Sound render_music_calm();

// Daf strokes and a bass pulse on the tonic and fifth.
Sound render_music_energy();

}  // namespace tilvana::sfx
