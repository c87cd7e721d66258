/*
 * Ties screen ids to the functions that make the screens, and names the scenes that can be
 * captured. A table entry holds a function rather than a screen, so a screen comes into being only
 * when its entry is called. A scene pairs an id with an optional step that opens something once
 * that screen is up.
 */
#include "screens/screen_table.h"

#include "screens/board_screen.h"
#include "screens/fal_screen.h"
#include "screens/game/game_screen.h"
#include "screens/menu_screen.h"
#include "screens/records_screen.h"
#include "screens/settings_screen.h"
#include "screens/shop_screen.h"
#include "screens/tasks_screen.h"
#include "app/services.h"
#include "screens/game/overlays.h"

namespace tilvana {
namespace {

// Each instance is a plain function with the same signature whatever T is, so the table's entries
// share one type. T must derive from Screen and be constructible from Services&.
template <class T>
std::unique_ptr<Screen> make(Services& services) {
    return std::make_unique<T>(services);
}

}  // namespace

ScreenTable screen_table() {
    return {
        {ScreenId::menu, make<MenuScreen>},
        {ScreenId::game, make<GameScreen>},
        {ScreenId::settings, make<SettingsScreen>},
        {ScreenId::records, make<RecordsScreen>},
        {ScreenId::tasks, make<TasksScreen>},
        {ScreenId::fal, make<FalScreen>},
        {ScreenId::shop, make<ShopScreen>},
        {ScreenId::board, make<BoardScreen>},
    };
}

QMap<QString, ScreenshotScene> screenshot_scenes() {
    QMap<QString, ScreenshotScene> scenes;
    // The plain scenes have an empty `then`, so a caller must test it before calling it.
    for (const ScreenId id : ALL_SCREENS) scenes.insert(screen_name(id), {id, {}});
    scenes.insert(QStringLiteral("fal-card"), {ScreenId::fal, [](Screen& screen) {
                      auto* fal = dynamic_cast<FalScreen*>(&screen);
                      // When open_today() returns false, the first collected poem is opened
                      // instead. On a screen of another type the cast gives null and nothing
                      // happens.
                      if (fal && !fal->open_today()) fal->open_first_collected();
                  }});
    // The play screen's overlays, for looking at their places.
    scenes.insert(QStringLiteral("game-toasts"), {ScreenId::game, [](Screen& screen) {
                      auto* game = dynamic_cast<GameScreen*>(&screen);
                      if (!game) return;
                      Services& s = game->svc();
                      game->overlays().toast(s.i18n.t(u"ach_unlocked", {s.i18n.t(achievement_key(Achievement::merge1))}));
                      game->overlays().toast(s.i18n.t(u"ach_unlocked", {s.i18n.t(achievement_key(Achievement::chain3))}));
                      game->overlays().toast(s.i18n.t(u"level", {s.i18n.digits(2)}));
                  }});
    scenes.insert(QStringLiteral("game-over"), {ScreenId::game, [](Screen& screen) {
                      if (auto* game = dynamic_cast<GameScreen*>(&screen))
                          game->overlays().build_over_panel();
                  }});
    scenes.insert(QStringLiteral("shop-looks"), {ScreenId::shop, [](Screen& screen) {
                      auto* shop = dynamic_cast<ShopScreen*>(&screen);
                      // With no button for that tab, the shop stays as it was first shown.
                      if (shop && shop->tab_button(ShopScreen::Tab::LOOKS))
                          shop->tab_button(ShopScreen::Tab::LOOKS)->trigger();
                  }});
    return scenes;
}

}  // namespace tilvana
