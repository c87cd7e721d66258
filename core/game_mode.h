#pragma once
// The two kinds of game. Inside the program a mode is this enumeration; its name is text only
// where a file or the score protocol carries it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/protocol.h"

namespace tilvana {

enum class GameMode : std::uint8_t { endless, daily };

constexpr std::string_view mode_name(GameMode mode) {
    return mode == GameMode::daily ? protocol::MODE_DAILY : protocol::MODE_ENDLESS;
}

// The mode a text names, or nothing when it names neither.
constexpr std::optional<GameMode> parse_mode(std::string_view name) {
    if (name == protocol::MODE_ENDLESS) return GameMode::endless;
    if (name == protocol::MODE_DAILY) return GameMode::daily;
    return std::nullopt;
}

}  // namespace tilvana
