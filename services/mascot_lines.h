#pragma once
// Varid, the owl on the main menu: which line he says (chosen from the player's situation) and
// his picture. He keeps nothing of his own; everything is read from the progress store and the
// leaderboard client when asked.

#include <QPixmap>
#include <QString>

namespace tilvana {

class Clock;
class I18n;
class Online;
class Store;

enum class Mood { HAPPY, CHEER, URGE };

struct MascotLine {
    QString key;  // text key; empty for no line
    QString arg;  // a number already in the locale's digits, for the text's "%s"; may be empty
    Mood mood = Mood::HAPPY;
    friend bool operator==(const MascotLine&, const MascotLine&) = default;
};

class MascotLines {
public:
    static constexpr qint64 STREAK_RISK_DAYS = 3;
    static constexpr qint64 TOP_RANK = 10;

    MascotLines(Store& store, I18n& i18n, Online& online, const Clock& clock,
         QString asset_base = QStringLiteral(":/assets"));

    MascotLine menu_line() const;
    // art/mascot_cheer.png or art/mascot.png; null when that one is missing (the cheering
    // picture never stands in for the plain one, nor the other way round).
    QPixmap portrait(bool cheer) const;
    QString text(const MascotLine& line) const;

private:
    bool played_today() const;

    Store& _store;
    I18n& _i18n;
    Online& _online;
    const Clock& _clock;
    QString _asset_base;
};

}  // namespace tilvana
