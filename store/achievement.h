#pragma once
// The achievements. Inside the program an achievement is this enumeration; its id is text only
// where the save file keeps the unlocked ones, and its name's text key is "ach_" and the id.

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace tilvana {

// In the order the records screen lists them.
enum class Achievement : std::uint8_t {
    merge1, tile64, tile256, tile1024, tile2048, chain3, chain5, score10k, games25, daily1
};

// The ids the save file holds, in the order of Achievement.
inline constexpr std::array<QStringView, 10> ACHIEVEMENT_IDS = {
    u"merge1", u"tile64", u"tile256", u"tile1024", u"tile2048",
    u"chain3", u"chain5", u"score10k", u"games25", u"daily1"};
static_assert(ACHIEVEMENT_IDS.size() == std::size_t(Achievement::daily1) + 1, "one id for each achievement");

// Every achievement, in the records screen's order.
inline constexpr std::array<Achievement, ACHIEVEMENT_IDS.size()> ACHIEVEMENTS = [] {
    std::array<Achievement, ACHIEVEMENT_IDS.size()> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = Achievement(i);
    return all;
}();

inline QString achievement_id(Achievement which) { return ACHIEVEMENT_IDS[std::size_t(which)].toString(); }
// The text key of its name.
inline QString achievement_key(Achievement which) { return QStringLiteral("ach_") + achievement_id(which); }

}  // namespace tilvana
