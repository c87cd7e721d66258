/*
 * Renders the effects, then appends the calm and energy music layers to the same vector.
 */
#include "catalogue.h"

#include "effects.h"
#include "music.h"

namespace tilvana::sfx {

std::vector<Sound> render_all() {
    std::vector<Sound> all = render_effects();
    all.push_back(render_music_calm());
    all.push_back(render_music_energy());
    return all;
}

}  // namespace tilvana::sfx
