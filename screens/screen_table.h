#pragma once
// Every screen the shell can show, by name.

#include "app/shell.h"

namespace tilvana {

ScreenTable screen_table();

// What --screenshot can show besides the screens themselves: a screen with something open on
// it. `then` runs once the screen is shown.
struct ScreenshotScene {
    QString screen;
    std::function<void(Screen&)> then;
};
// "fal-card": the fal screen with today's poem on its card (or, before today's fal, the first
// poem of the treasury).
QMap<QString, ScreenshotScene> screenshot_scenes();

}  // namespace tilvana
