/*
 * Turns a claimed name into the form shown and the key compared, or refuses it. The name is
 * trimmed, decoded and checked as sent, then composed and measured again; the key is derived last,
 * from the composed form. No state is kept between calls.
 */
#include "server/nickname_rules.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "server/utf8.h"

namespace tilvana {

namespace {

// Each replacement is one UTF-16 unit for one, so the caller can swap letters in place.
char16_t persian_letter(char16_t unit) {
    switch (unit) {
    case 0x0643: return 0x06A9;  // Arabic kaf -> keheh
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

}  // namespace

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view trim_name(std::string_view text) {
    // Without the cast, a signed char would make every UTF-8 byte from 0x80 up negative, and
    // Persian letters would be trimmed away.
    const auto outside = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && outside(text.front())) text.remove_prefix(1);
    while (!text.empty() && outside(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<NicknameForms> nickname_forms(std::string_view claimed) {
    const std::string_view name = trim_name(claimed);
    const auto code_points = decode_utf8(name);
    if (!code_points) return std::nullopt;
    const auto length = static_cast<int>(code_points->size());
    if (length < NICKNAME_MIN_CODE_POINTS || length > NICKNAME_MAX_CODE_POINTS) return std::nullopt;
    for (char32_t cp : *code_points)
        if (protocol::is_refused_nickname_code_point(cp)) return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;

    const auto utf16 =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    const icu::UnicodeString composed = nfc->normalize(utf16, status);
    if (U_FAILURE(status)) return std::nullopt;
    // The stored name must keep to the limits too: NFC may join letters (e + accent) or split
    // ones it never composes (U+0958 becomes two code points).
    const int32_t stored_length = composed.countChar32();
    if (stored_length < NICKNAME_MIN_CODE_POINTS || stored_length > NICKNAME_MAX_CODE_POINTS)
        return std::nullopt;

    // Folding works on a copy, so "Ali" and "ALI" keep their own display but share the key "ali".
    icu::UnicodeString folded = composed;
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    for (int32_t i = 0; i < folded.length(); ++i) {
        const char16_t unit = folded.charAt(i);
        const char16_t persian = persian_letter(unit);
        if (persian != unit) folded.setCharAt(i, persian);
    }
    // Full folding can expand a letter: U+0390 becomes U+03B9 U+0308 U+0301, which this joins into
    // U+0390 again.
    const icu::UnicodeString key = nfc->normalize(folded, status);
    if (U_FAILURE(status)) return std::nullopt;

    return NicknameForms{to_utf8(composed), to_utf8(key)};
}

}  // namespace tilvana
