#pragma once
// The score protocol's fixed values, shared by the game's leaderboard client and the score
// server so that neither can drift from the other: the game's id on the server, what a device id
// and a nickname may be, the upload's field names and modes, and how far from its own day the
// server still counts a daily score. Standard library only; both sides build on it.

#include <cstddef>
#include <string_view>

namespace tilvana::protocol {

// The second segment of every API path: /api/kavoro/...
inline constexpr std::string_view GAME = "kavoro";

// A device id: exactly this many characters, each one of the alphabet.
inline constexpr std::size_t DEVICE_ID_LENGTH = 24;
inline constexpr std::string_view DEVICE_ID_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";

constexpr bool is_device_id(std::string_view text) {
    if (text.size() != DEVICE_ID_LENGTH) return false;
    for (char c : text)
        if (DEVICE_ID_ALPHABET.find(c) == std::string_view::npos) return false;
    return true;
}

// A nickname, once trimmed of the codes 0 to 32 at both ends, is this many Unicode code points
// long, both as sent and in NFC (the form the server stores).
inline constexpr int NICKNAME_MIN_CODE_POINTS = 2;
inline constexpr int NICKNAME_MAX_CODE_POINTS = 18;

// Code points a nickname may not hold anywhere: control characters (Unicode's Cc: C0, DEL and
// C1, line feeds included), bidirectional embeddings, overrides and isolates, and the invisible
// direction marks. On a right-to-left board those reorder or hide parts of a name, so one name
// could pass for another. The zero-width non-joiner (U+200C) is part of Persian spelling and
// stays allowed.
constexpr bool is_refused_nickname_code_point(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;  // Cc
    if (cp >= 0x202A && cp <= 0x202E) return true;              // embeddings and overrides
    if (cp >= 0x2066 && cp <= 0x2069) return true;              // isolates
    return cp == 0x200E || cp == 0x200F || cp == 0x061C;        // direction marks
}

// The modes of the two boards.
inline constexpr std::string_view MODE_ENDLESS = "endless";
inline constexpr std::string_view MODE_DAILY = "daily";

// The upload's optional field for a daily score: the day key (YYYYMMDD) of the day whose
// challenge was played. Without it the server counts the score for its own day.
inline constexpr std::string_view DAY_FIELD = "day";
// The server counts a daily score for the day it names when that day is at most this many days
// from the server's own day (time zones differ), and refuses it otherwise.
inline constexpr int DAILY_DAY_TOLERANCE = 1;

// The upload's optional proof of the game that made the score (see core/replay.h): the moves,
// and the seed of an endless game's board; a daily game's board is the one of its day.
inline constexpr std::string_view DROPS_FIELD = "drops";
inline constexpr std::string_view SEED_FIELD = "seed";

}  // namespace tilvana::protocol
