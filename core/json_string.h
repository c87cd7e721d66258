#pragma once
// A text written as a JSON string literal, quotes included: the save file and the score server
// both write their texts this way. The escapes are \" \\ \n \r \t, and \u00xx for the other
// control characters and DEL; every other byte, UTF-8 sequences among them, is copied as it is.
// Standard library only.

#include <string>
#include <string_view>

namespace tilvana {

inline void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run_start = 0;
    const auto flush = [&](std::size_t end) { out.append(text.substr(run_start, end - run_start)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (u) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        default:
            if (u >= 0x20 && u != 0x7F) continue;  // part of a run copied at once
        }
        flush(i);
        run_start = i + 1;
        if (escape) {
            out += escape;
        } else {
            out += "\\u00";
            out.push_back(HEX[u >> 4]);
            out.push_back(HEX[u & 0xF]);
        }
    }
    flush(text.size());
    out.push_back('"');
}

inline std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

}  // namespace tilvana
