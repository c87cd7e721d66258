#include "screens/screen_table.h"

#include "screens/game/game_screen.h"
#include "screens/menu_screen.h"
#include "screens/records_screen.h"
#include "screens/settings_screen.h"
#include "screens/tasks_screen.h"

namespace tilvana {
namespace {

template <class T>
std::unique_ptr<Screen> make(Services& services) {
    return std::make_unique<T>(services);
}

}  // namespace

ScreenTable screen_table() {
    return {
        {QStringLiteral("menu"), make<MenuScreen>},
        {QStringLiteral("game"), make<GameScreen>},
        {QStringLiteral("settings"), make<SettingsScreen>},
        {QStringLiteral("records"), make<RecordsScreen>},
        {QStringLiteral("tasks"), make<TasksScreen>},
    };
}

}  // namespace tilvana
