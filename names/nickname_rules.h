#pragma once
// What a nickname may be and when two names count as the same one: the score server keeps to
// these rules, and the game checks a name against them before it sends it.
//
// A name is refused when, after trimming, it is not 2 to 18 code points of well-formed UTF-8 both
// as sent and in NFC (the stored form), or when it holds:
// - a control character (line feeds included), a bidirectional embedding, override or isolate
//   (U+202A..U+202E, U+2066..U+2069) or an invisible direction mark (U+200E, U+200F, U+061C):
//   on a right-to-left board those reorder or hide parts of a name;
// - a separator other than the plain space (no-break and wide spaces, U+2028, U+2029), or a
//   symbol that draws nothing or a box (U+2800, U+FFFC, U+1D159);
// - a format or default-ignorable character (zero-width space and joiner, soft hyphen, word
//   joiner, fillers, tags, variation selectors), except the zero-width non-joiner (U+200C)
//   between two letters of a joining script, which Persian spelling needs. Where those letters
//   would not have joined anyway it shows nothing and is left out of the keys;
// - no letter or digit at all, or a combining mark with nothing before it;
// - more than one script (digits, spaces and symbols shared by all scripts aside), digits of
//   different systems, or one mark stacked twice: the restriction level "single script" of
//   Unicode's security mechanisms (UTS #39).
//
// Two names are the same when either of their keys are equal. The key is the UTS #39 skeleton of
// the name folded as a reader would read it: NFKC (presentation forms, full-width letters), full
// case folding, yeh U+064A and alef maksura U+0649 -> farsi yeh U+06CC, the Arabic vowel marks
// dropped, kirghiz oe U+06C5 -> waw and alef wasla U+0671 -> alef, every decimal digit to its
// ASCII digit, kashidas dropped, runs of spaces to one. The skeleton maps look-alikes (Cyrillic
// а, Latin a; Arabic kaf and Persian keheh) to one form, so names that look the same collide. Look-alikes that only
// capitals share (Greek ΤΟΜ, Latin TOM) fold apart in lower case, so a second key, the look key,
// is the skeleton of the same folding in upper case instead.

#include <optional>
#include <string>
#include <string_view>

#include "core/protocol.h"

namespace tilvana {

using protocol::NICKNAME_MAX_CODE_POINTS;
using protocol::NICKNAME_MIN_CODE_POINTS;

// Removes characters with codes 0 to 32 from both ends.
std::string_view trim_name(std::string_view text);

struct NameKeys {
    std::string key;       // the skeleton in lower case
    std::string look_key;  // the skeleton in upper case
};

struct NicknameForms {
    std::string display;  // what the board shows: the trimmed name in NFC
    std::string key;      // what "taken" compares, with look_key
    std::string look_key;
};

// Why a claimed name is refused, the first reason found in the order of the list above.
enum class NameRefusal {
    none,
    length,     // not 2 to 18 code points, as sent or in NFC
    character,  // a control, direction, space, format or ignorable character, or a misplaced mark
    joiner,     // a zero-width non-joiner that does not stand between two joining letters
    no_letter,  // no letter or digit at all
    scripts,    // letters of more than one script
    digits,     // digits of more than one system
};

// The forms of a claimed name, or nullopt when the name is refused. Thread-safe.
std::optional<NicknameForms> nickname_forms(std::string_view claimed);
// Why nickname_forms refuses the name; NameRefusal::none when it takes it. Thread-safe.
NameRefusal nickname_refusal(std::string_view claimed);

// The keys of a stored name, without the checks a new claim passes; nullopt for text that is not
// UTF-8. Thread-safe.
std::optional<NameKeys> nickname_keys(std::string_view display);

}  // namespace tilvana
