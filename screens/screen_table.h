#pragma once
// Every screen the shell can show, by name.

#include "app/shell.h"

namespace tilvana {

ScreenTable screen_table();

}  // namespace tilvana
