/*
 * Maps screen ids to their names and back; the switch in screen_name is the one place the names
 * are written.
 */
#include "app/screen_id.h"

namespace tilvana {

QString screen_name(ScreenId id) {
    switch (id) {
        case ScreenId::menu: return QStringLiteral("menu");
        case ScreenId::game: return QStringLiteral("game");
        case ScreenId::settings: return QStringLiteral("settings");
        case ScreenId::records: return QStringLiteral("records");
        case ScreenId::tasks: return QStringLiteral("tasks");
        case ScreenId::fal: return QStringLiteral("fal");
        case ScreenId::shop: return QStringLiteral("shop");
        case ScreenId::board: return QStringLiteral("board");
    }
    return {};
}

// Tries each listed id's name in turn, so an id left out of ALL_SCREENS would not be found.
std::optional<ScreenId> screen_named(const QString& name) {
    for (const ScreenId id : ALL_SCREENS)
        if (screen_name(id) == name) return id;
    return std::nullopt;
}

}  // namespace tilvana
