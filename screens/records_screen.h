#pragma once
// The records screen: the ten best endless scores with their dates, today's best daily score and
// the achievements, all read from the store on every build. It changes nothing.

#include <QString>

#include <vector>

#include "screens/screen_frame.h"
#include "app/shell.h"

namespace tilvana {

class Button;
class I18n;
class Label;
class Panel;
class ScrollList;

class RecordsScreen : public Screen {
    Q_OBJECT

public:
    static constexpr QRgb LOCKED_BG = 0x20242f;

    explicit RecordsScreen(Services& s);

    void start() override;
    void relayout() override;

    // A stored ISO date as a Jalali day and month (Persian month name, the language's digits);
    // anything that does not split into three parts at its hyphens comes back unchanged.
    static QString score_date(const QString& d, const I18n& i18n);

    // What the last build made, for tests and tools.
    ScrollList* list() const { return _list; }
    Label* today_best() const { return _today_best; }
    Label* empty_scores() const { return _empty; }
    const std::vector<Panel*>& score_rows() const { return _score_rows; }
    const std::vector<Panel*>& achievement_rows() const { return _ach_rows; }
    Button* back_button() const { return _back; }

private:
    void build();
    qreal add_heading(qreal y, const QString& text);
    // A wrapped line across the list at `y`, which moves below it.
    Label* add_line(qreal& y, const QString& text, QColor color, bool bold);
    Panel* add_row(qreal y, const QString& text, QColor bg, QColor color, bool bold);

    ScrollList* _list = nullptr;
    Label* _today_best = nullptr;
    Label* _empty = nullptr;
    std::vector<Panel*> _score_rows;
    std::vector<Panel*> _ach_rows;
    Button* _back = nullptr;

    // The layout of the current build.
    ScreenFrame _frame;
    qreal _row_h = 44;
    qreal _pad = 12;
};

}  // namespace tilvana
