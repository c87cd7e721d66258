#pragma once
// Which screen the shell shows, and what the play screen is opened with. Every screen has an id
// here, so a button can only lead to a screen that exists; the names are for logs, --screenshot
// and tests.

#include <QString>

#include <array>
#include <optional>

namespace tilvana {

enum class ScreenId { menu, game, settings, records, tasks, fal, shop, board };

inline constexpr std::array<ScreenId, 8> ALL_SCREENS = {
    ScreenId::menu, ScreenId::game, ScreenId::settings, ScreenId::records,
    ScreenId::tasks, ScreenId::fal, ScreenId::shop, ScreenId::board,
};

// "menu", "game", ...: the id's name, as --screenshot takes it.
QString screen_name(ScreenId id);
// The id of that name; none for a name no screen has.
std::optional<ScreenId> screen_named(const QString& name);

// What the play screen is opened with; the other screens take nothing.
struct GameArgs {
    bool daily = false;     // today's daily game instead of an endless one
    bool autoplay = false;  // the unattended run
    // The unattended run's columns and the seeds of its endless boards; entropy without it.
    std::optional<quint32> autoplay_seed;
    // Screenshots and benchmarks: the endless board drawn from play_seed, and that many drops
    // played at once before the first frame, into columns drawn from it too.
    int play_drops = 0;
    std::optional<quint32> play_seed;

    // Today's daily game, as the menu and the fal screen open it.
    static GameArgs daily_game() {
        GameArgs args;
        args.daily = true;
        return args;
    }

    bool operator==(const GameArgs&) const = default;
};

}  // namespace tilvana
