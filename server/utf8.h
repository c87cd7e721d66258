#pragma once
// Strict UTF-8 decoding: shortest forms only, no surrogates, nothing above U+10FFFF.

#include <optional>
#include <string>
#include <string_view>

namespace tilvana {

// The code points of text, or nullopt when it is not well-formed UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text);

// Appends the UTF-8 form of one code point up to U+10FFFF. A surrogate comes out as its three-byte
// form, which decode_utf8 refuses: the JSON reader relies on that for unpaired \u escapes.
void append_utf8(std::string& out, char32_t cp);

}  // namespace tilvana
