#pragma once
// What the server accepts as a nickname and when two names count as the same one.
//
// A name is refused when, after trimming, it is not 2 to 18 code points of well-formed UTF-8 both
// as sent and in NFC (the stored form), or holds a control character (line feeds included), a
// bidirectional embedding, override or isolate (U+202A..U+202E, U+2066..U+2069) or an invisible
// direction mark (U+200E, U+200F, U+061C). On a right-to-left board those reorder or hide parts
// of a name, so one name could pass for another.
// The zero-width non-joiner (U+200C) is part of Persian spelling and stays allowed.
//
// Two names are the same when their keys are equal. The key is the name in NFC, fully case
// folded, with the Arabic letters that Persian keyboards replace folded to the Persian ones:
// kaf U+0643 -> keheh U+06A9, yeh U+064A and alef maksura U+0649 -> farsi yeh U+06CC; then NFC
// again so that folding cannot leave a decomposed sequence behind.

#include <optional>
#include <string>
#include <string_view>

#include "core/protocol.h"

namespace tilvana {

using protocol::NICKNAME_MAX_CODE_POINTS;
using protocol::NICKNAME_MIN_CODE_POINTS;

// Removes characters with codes 0 to 32 from both ends.
std::string_view trim_name(std::string_view text);

struct NicknameForms {
    std::string display;  // what the board shows: the trimmed name in NFC
    std::string key;      // what "taken" compares
};

// The forms of a claimed name, or nullopt when the name is refused. Thread-safe.
std::optional<NicknameForms> nickname_forms(std::string_view claimed);

}  // namespace tilvana
