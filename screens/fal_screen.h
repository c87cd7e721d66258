#pragma once
// The fal and treasury screen: whether today's fal has come (and the way to it when it has not),
// the whole treasury of poems with its locked places, the key that unlocks the next one, and the
// poem card, on which any collected poem can be read and shared. Everything it shows is read
// afresh from the services at each build; the only state it keeps is the card that is open.

#include <QPointer>
#include <QString>

#include <vector>

#include "app/shell.h"
#include "screens/screen_toast.h"
#include "services/fal.h"

namespace tilvana {

class Button;
class Label;
class Panel;
class ScrollList;
class Toast;
class UI;
class Widget;

class FalScreen : public Screen {
    Q_OBJECT

public:
    static constexpr QRgb CARD_BG = 0x2c2440;        // today's card and a collected row
    static constexpr QRgb LOCKED_BG = 0x1f1c2b;
    static constexpr QRgb POEM_BG = 0x241d38;        // the poem card
    static constexpr int ENTER_SCALE_MS = 300, ENTER_FADE_MS = 250;
    static constexpr int ENTER_CALM_FADE_MS = 150;  // with reduced motion: a fade alone
    static constexpr qreal ENTER_SCALE_FROM = 0.7;
    static constexpr int TOAST_STAY_MS = 1800, TOAST_FADE_MS = 300;
    static constexpr qreal COUPLET_GAP = 0.6;  // between two couplets, in card text sizes

    explicit FalScreen(Services& s);

    void start() override;
    void relayout() override;
    bool on_back() override;

    // The poem card for `poem`; `as_daily` shows it as today's fal (occasion, returned verse).
    void open_card(const Poem& poem, bool as_daily);
    void close_card();
    // Today's poem on its card, as the card's button does; false when today's fal has not come.
    bool open_today();
    // The first collected poem of the treasury on its card; false when none is collected.
    bool open_first_collected();

    // The last build, for tests and tools.
    Button* today_button() const { return _today_button; }
    Label* today_heading() const { return _today_heading; }
    Label* today_text() const { return _today_text; }
    Label* ledger_line() const { return _ledger; }
    Label* treasury_heading() const { return _heading; }
    ScrollList* list() const { return _list; }
    // One per poem of the catalogue, in its order: a Button for a collected poem, a Panel for
    // a locked one.
    const std::vector<Widget*>& rows() const { return _rows; }
    Button* key_button() const { return _key; }
    Button* back_button() const { return _back; }

    // The open card; all null when none is.
    Widget* card_layer() const { return _layer; }
    Widget* card() const { return _card; }
    Label* card_heading() const { return _card_heading; }
    Label* card_date() const { return _card_date; }
    Label* card_returned() const { return _card_returned; }
    // The card's scrolling words, and the bar that shows where they stand (null while every
    // word shows at once).
    ScrollList* card_words() const { return _card_words; }
    Panel* card_scroll_thumb() const { return _card_thumb; }
    Button* share_button() const { return _share; }
    Button* close_button() const { return _close; }
    Toast* toast() const { return _toast; }
    const Poem& card_poem() const { return _card_poem; }
    bool card_is_daily() const { return _card_daily; }

    // The returned-verse line for a poem: earlier readings in the fal log, the last one as a
    // Jalali day and month; empty when there is none.
    QString returned_line(const Poem& poem) const;

private:
    void build();
    void rebuild();
    // Today's poem when today's fal has come and the catalogue holds it; empty otherwise.
    Poem today_poem() const;
    void use_key();
    void share();
    // Drops every pointer into the card's layer (the layer itself is taken away elsewhere).
    void forget_card();
    void build_scroll_cues(UI& ui, ScrollList& words, QColor colour, int base);

    Button* _today_button = nullptr;
    Label* _today_heading = nullptr;
    Label* _today_text = nullptr;
    Label* _ledger = nullptr;
    Label* _heading = nullptr;
    ScrollList* _list = nullptr;
    std::vector<Widget*> _rows;
    Button* _key = nullptr;
    Button* _back = nullptr;

    QPointer<Widget> _layer;
    ScrollList* _card_words = nullptr;
    Panel* _card_thumb = nullptr;
    Widget* _card = nullptr;
    Label* _card_heading = nullptr;
    Label* _card_date = nullptr;
    Label* _card_returned = nullptr;
    Button* _share = nullptr;
    Button* _close = nullptr;
    QPointer<Toast> _toast;
    Poem _card_poem;
    bool _card_daily = false;
};

}  // namespace tilvana
