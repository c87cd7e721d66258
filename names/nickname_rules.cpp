#include "names/nickname_rules.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/uspoof.h>

#include <vector>

namespace tilvana {

namespace {

constexpr char32_t ZWNJ = 0x200C;

// Symbols that draw nothing, or a box standing for a missing object: a name of letters around
// them looks like the same letters with a gap, or with nothing between them.
bool is_blank_symbol(char32_t cp) {
    return cp == 0x2800        // braille pattern blank
           || cp == 0xFFFC     // object replacement character
           || cp == 0x1D159;  // musical symbol null notehead
}

// Arabic vowel signs (harakat, tanwin, shadda, sukun, superscript alef and their kin): a reader
// barely sees them over the letters, and a name written with them is the same name without.
bool is_vowel_mark(UChar32 c) { return (c >= 0x064B && c <= 0x0652) || (c >= 0x0656 && c <= 0x065F) || c == 0x0670; }

// Arabic-script letters that pass for another letter but that the skeleton keeps apart: a waw
// with a bar through it, an alef with the small wasla on top.
UChar32 plain_arabic_letter(UChar32 c) {
    switch (c) {
    case 0x06C5: return 0x0648;  // kirghiz oe -> waw
    case 0x0671: return 0x0627;  // alef wasla -> alef
    default: return c;
    }
}

int joining_type(char32_t cp) { return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_JOINING_TYPE); }

// The letters on both sides of the zero-width non-joiner at `at`, skipping the transparent marks
// in between; U_JT_NON_JOINING where there is none.
std::pair<int, int> letters_around(const std::vector<char32_t>& text, std::size_t at) {
    std::size_t before = at;
    while (before > 0 && joining_type(text[before - 1]) == U_JT_TRANSPARENT) --before;
    std::size_t after = at + 1;
    while (after < text.size() && joining_type(text[after]) == U_JT_TRANSPARENT) ++after;
    return {before > 0 ? joining_type(text[before - 1]) : U_JT_NON_JOINING,
            after < text.size() ? joining_type(text[after]) : U_JT_NON_JOINING};
}

bool joins(int type) {
    return type == U_JT_DUAL_JOINING || type == U_JT_LEFT_JOINING || type == U_JT_RIGHT_JOINING;
}

// A zero-width non-joiner keeps two letters that would join apart, as Persian spelling needs
// (می‌خواهم): a letter that joins to its left before it, one that joins to its right after it
// (the test of IDNA, RFC 5892 appendix A.1). Persian typists also put it between the parts of a
// name where the letters would not have joined anyway (نیلوفر‌آبی): there it shows nothing, so it
// is allowed but left out of the keys.
bool zwnj_shows(const std::vector<char32_t>& text, std::size_t at) {
    const auto [left, right] = letters_around(text, at);
    return (left == U_JT_DUAL_JOINING || left == U_JT_LEFT_JOINING) &&
           (right == U_JT_DUAL_JOINING || right == U_JT_RIGHT_JOINING);
}

bool zwnj_between_letters(const std::vector<char32_t>& text, std::size_t at) {
    const auto [left, right] = letters_around(text, at);
    return joins(left) && joins(right);
}

// A character that can make one name look like another, or a blank one look like a name.
bool is_refused(const std::vector<char32_t>& text, std::size_t at) {
    const char32_t cp = text[at];
    const auto c = static_cast<UChar32>(cp);
    const int8_t category = u_charType(c);
    if (category == U_CONTROL_CHAR || is_blank_symbol(cp)) return true;
    if (category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR) return true;
    if (category == U_SPACE_SEPARATOR && cp != U' ') return true;  // no-break, wide, thin spaces
    if (cp == ZWNJ) return !zwnj_between_letters(text, at);
    // Zero-width joiners and spaces, soft hyphens, fillers, tags, variation selectors.
    return category == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool is_letter_or_digit(char32_t cp) {
    if (cp == 0x0640) return false;  // the kashida is a letter only to Unicode
    const uint32_t mask = U_MASK(u_charType(static_cast<UChar32>(cp)));
    return (mask & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
}

bool is_mark(char32_t cp) { return (U_MASK(u_charType(static_cast<UChar32>(cp))) & U_GC_M_MASK) != 0; }

char16_t persian_letter(char16_t unit) {
    switch (unit) {
    case 0x064A:                 // Arabic yeh
    case 0x0649: return 0x06CC;  // alef maksura -> farsi yeh
    default: return unit;
    }
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The UTF-16 form of well-formed UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF),
// or nothing.
std::optional<icu::UnicodeString> strict_utf16(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString out;
    status = U_ZERO_ERROR;
    UChar* buffer = out.getBuffer(length);
    u_strFromUTF8(buffer, length, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    out.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

std::vector<char32_t> code_points(const icu::UnicodeString& text) {
    std::vector<char32_t> out;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(text.char32At(i)));
    return out;
}

// The spoof checker of UTS #39, set up once: a name keeps to one script (with the characters
// every script shares, such as digits, spaces and emoji), does not mix digits of different
// systems, and has no mark stacked on itself. Checking and skeletons are thread-safe once set.
const USpoofChecker* spoof_checker() {
    static const USpoofChecker* checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* sc = uspoof_open(&status);
        uspoof_setRestrictionLevel(sc, USPOOF_SINGLE_SCRIPT_RESTRICTIVE);
        uspoof_setChecks(sc, USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS | USPOOF_INVISIBLE, &status);
        return U_SUCCESS(status) ? sc : nullptr;
    }();
    return checker;
}

}  // namespace

std::string_view trim_name(std::string_view text) {
    const auto outside = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && outside(text.front())) text.remove_prefix(1);
    while (!text.empty() && outside(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<NameKeys> nickname_keys(std::string_view display) {
    auto text = strict_utf16(display);
    if (text) {
        // A non-joiner that shows nothing makes no other name.
        const std::vector<char32_t> cps = code_points(*text);
        icu::UnicodeString kept;
        for (std::size_t i = 0; i < cps.size(); ++i)
            if (cps[i] != ZWNJ || zwnj_shows(cps, i)) kept.append(static_cast<UChar32>(cps[i]));
        text = kept;
    }
    const USpoofChecker* checker = spoof_checker();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (!text || !checker || U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString compatible = nfkc->normalize(*text, status);
    if (U_FAILURE(status)) return std::nullopt;

    const auto skeleton_of = [&](icu::UnicodeString cased) -> std::optional<std::string> {
        icu::UnicodeString plain;
        bool space = false;
        for (int32_t i = 0; i < cased.length(); i = cased.moveIndex32(i, 1)) {
            const UChar32 c = cased.char32At(i);
            if (c == 0x0640 || is_vowel_mark(c)) continue;  // kashida only stretches a joint
            if (c == U' ') {            // a run of spaces reads as one
                space = true;
                continue;
            }
            if (space && !plain.isEmpty()) plain.append(char16_t(u' '));
            space = false;
            if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER)
                plain.append(static_cast<char16_t>(u'0' + u_charDigitValue(c)));  // ۴, ٤ and 4 read alike
            else if (c <= 0xFFFF)
                plain.append(persian_letter(static_cast<char16_t>(plain_arabic_letter(c))));
            else
                plain.append(c);
        }
        icu::UnicodeString skeleton;
        uspoof_getSkeletonUnicodeString(checker, 0, nfkc->normalize(plain, status), skeleton, &status);
        if (U_FAILURE(status)) return std::nullopt;
        return to_utf8(skeleton);
    };
    icu::UnicodeString folded = compatible;
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString upper = compatible;
    upper.toUpper(icu::Locale::getRoot());
    auto key = skeleton_of(folded);
    auto look_key = skeleton_of(upper);
    if (!key || !look_key) return std::nullopt;
    return NameKeys{std::move(*key), std::move(*look_key)};
}

namespace {

// The forms of the name, or why it is refused.
NameRefusal check_name(std::string_view claimed, NicknameForms* forms) {
    const std::string_view name = trim_name(claimed);
    const auto utf16 = strict_utf16(name);
    if (!utf16) return NameRefusal::character;
    const std::vector<char32_t> cps = code_points(*utf16);
    const auto length = static_cast<int>(cps.size());
    if (length < NICKNAME_MIN_CODE_POINTS || length > NICKNAME_MAX_CODE_POINTS) return NameRefusal::length;
    bool readable = false;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (protocol::is_refused_nickname_code_point(cps[i]) || is_refused(cps, i))
            return cps[i] == ZWNJ ? NameRefusal::joiner : NameRefusal::character;
        readable = readable || is_letter_or_digit(cps[i]);
    }
    if (!readable) return NameRefusal::no_letter;
    if (is_mark(cps.front())) return NameRefusal::character;  // a mark on nothing

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return NameRefusal::character;
    const icu::UnicodeString composed = nfc->normalize(*utf16, status);
    if (U_FAILURE(status)) return NameRefusal::character;
    // The stored name must keep to the limits too: NFC may join letters (e + accent) or split
    // ones it never composes (U+0958 becomes two code points).
    const int32_t stored_length = composed.countChar32();
    if (stored_length < NICKNAME_MIN_CODE_POINTS || stored_length > NICKNAME_MAX_CODE_POINTS)
        return NameRefusal::length;

    const USpoofChecker* checker = spoof_checker();
    if (!checker) return NameRefusal::character;
    const int32_t failed = uspoof_check2UnicodeString(checker, composed, nullptr, &status);
    if (U_FAILURE(status)) return NameRefusal::character;
    if (failed & USPOOF_RESTRICTION_LEVEL) return NameRefusal::scripts;
    if (failed & USPOOF_MIXED_NUMBERS) return NameRefusal::digits;
    if (failed != 0) return NameRefusal::character;  // a mark stacked on itself

    std::string display = to_utf8(composed);
    auto keys = nickname_keys(display);
    if (!keys) return NameRefusal::character;
    if (forms) *forms = NicknameForms{std::move(display), std::move(keys->key), std::move(keys->look_key)};
    return NameRefusal::none;
}

}  // namespace

std::optional<NicknameForms> nickname_forms(std::string_view claimed) {
    NicknameForms forms;
    if (check_name(claimed, &forms) != NameRefusal::none) return std::nullopt;
    return forms;
}

NameRefusal nickname_refusal(std::string_view claimed) { return check_name(claimed, nullptr); }

}  // namespace tilvana
