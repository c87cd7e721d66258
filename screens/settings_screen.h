#pragma once
// The settings screen: the four switches, the reminder hour and the delivery fix (while reminders
// are on), the two-tap reset of progress, and the about, privacy and credits texts. Every action
// writes the store at once and rebuilds the screen from it; only the first tap on reset changes
// the reset button in place, so that the next rebuild of any kind forgets it.

#include <QString>

#include "screens/screen_frame.h"
#include "app/shell.h"

namespace tilvana {

class Button;
class ScrollList;

class SettingsScreen : public Screen {
    Q_OBJECT

public:
    // The first four stand at the top; the ways to play (motion, text size, tile colours) head
    // the scrolling column.
    enum class Switch { SOUND, MUSIC, VIBRATION, REMINDERS, REDUCE_MOTION, LARGE_TEXT, HIGH_CONTRAST };
    static constexpr int SWITCH_COUNT = 7;

    static constexpr QRgb RESET_BG = 0x8a3040;
    // The hours a reminder may be set to, in the order one press steps through them.
    static constexpr int HOURS[] = {9, 12, 15, 18, 20, 21, 22};
    static constexpr int FALLBACK_HOUR = 20;
    static constexpr int SWITCH_BUZZ_MS = 40;

    explicit SettingsScreen(Services& s);

    void start() override;
    void relayout() override;

    // The hour that follows `hour` on the hour button.
    static int next_hour(qint64 hour);

    // What the last build made, for tests and tools; null where the build left a piece out.
    Button* switch_button(Switch which) const { return _switches[int(which)]; }
    Button* hour_button() const { return _hour; }
    Button* fix_button() const { return _fix; }
    // Says that this system cannot deliver reminders, in place of the delivery fix.
    Label* unavailable_note() const { return _unavailable; }
    Button* reset_button() const { return _reset; }
    Button* back_button() const { return _back; }
    ScrollList* info_list() const { return _info; }
    bool reset_armed() const { return _reset_armed; }

private:
    void build();
    // Rebuilds after one of the screen's own actions, keeping the info column where it was.
    void rebuild();
    // A full-width button at `y`: on the screen, or inside `parent` at `x`.
    Button* add_button(const QString& text, QColor bg, qreal y, std::function<void()> cb,
                       QGraphicsItem* parent = nullptr, qreal x = 0);
    Button* add_switch(int index, qreal y, QGraphicsItem* parent = nullptr);
    qreal build_info(qreal top, qreal bottom);

    void toggle(Switch which);
    void cycle_hour();
    void tap_reset();
    QString reset_text() const;

    bool _reset_armed = false;
    Button* _switches[SWITCH_COUNT] = {};
    Button* _hour = nullptr;
    Button* _fix = nullptr;
    Label* _unavailable = nullptr;
    Button* _reset = nullptr;
    Button* _back = nullptr;
    ScrollList* _info = nullptr;

    // The layout of the current build.
    ScreenFrame _frame;
    qreal _bh = 0;
};

}  // namespace tilvana
