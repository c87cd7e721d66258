#pragma once
// Every screen the shell can show, by id.

#include "app/shell.h"

namespace tilvana {

ScreenTable screen_table();

// What --screenshot can show, by the name it takes: every screen under its own name, and
// screens with something open on them. `then` (when set) runs once the screen is shown.
struct ScreenshotScene {
    ScreenId screen = ScreenId::menu;
    std::function<void(Screen&)> then;
};
// Besides the screens, "fal-card": the fal screen with today's poem on its card (or, before
// today's fal, the first poem of the treasury).
QMap<QString, ScreenshotScene> screenshot_scenes();

}  // namespace tilvana
