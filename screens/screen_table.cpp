#include "screens/screen_table.h"

#include "screens/board_screen.h"
#include "screens/fal_screen.h"
#include "screens/game/game_screen.h"
#include "screens/menu_screen.h"
#include "screens/records_screen.h"
#include "screens/settings_screen.h"
#include "screens/shop_screen.h"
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
        {QStringLiteral("fal"), make<FalScreen>},
        {QStringLiteral("shop"), make<ShopScreen>},
        {QStringLiteral("board"), make<BoardScreen>},
    };
}

QMap<QString, ScreenshotScene> screenshot_scenes() {
    return {
        {QStringLiteral("fal-card"),
         {QStringLiteral("fal"),
          [](Screen& screen) {
              auto* fal = dynamic_cast<FalScreen*>(&screen);
              if (fal && !fal->open_today()) fal->open_first_collected();
          }}},
    };
}

}  // namespace tilvana
