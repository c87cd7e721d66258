#pragma once
// The sounds the game packages under assets/sfx/ and what each must be like.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tilvana::test {

struct ExpectedSound {
    const char* name;
    double min_seconds;
    double max_seconds;
    bool loop;  // a music layer: seamless, played over and over
};

inline constexpr std::array<ExpectedSound, 14> SFX = {{
    {"drop", 0.12, 0.20, false},
    {"drop2", 0.12, 0.20, false},
    {"drop3", 0.12, 0.20, false},
    {"merge", 0.30, 0.40, false},
    {"merge2", 0.30, 0.40, false},
    {"merge3", 0.30, 0.40, false},
    {"bigmerge", 0.90, 1.20, false},
    {"stone", 0.20, 0.30, false},
    {"levelup", 0.60, 0.80, false},
    {"coin", 0.35, 0.45, false},
    {"ui", 0.04, 0.06, false},
    {"gameover", 1.20, 1.60, false},
    {"music_calm", 20.0, 40.0, true},
    {"music_energy", 20.0, 40.0, true},
}};

inline const ExpectedSound& expected(std::string_view name) {
    for (const ExpectedSound& s : SFX)
        if (name == s.name) return s;
    throw std::out_of_range("no packaged sound named " + std::string(name));
}

inline std::string file_name(const ExpectedSound& s) { return std::string(s.name) + ".wav"; }

}  // namespace tilvana::test
