/*
 * Shows the leaderboard of one mode, with a card for claiming a nickname or a line showing the one
 * already held. start() connects to the online service, builds the widgets and asks for the board;
 * the reply comes back as a signal, and on_board() fills the list. A change of mode or size or a
 * newly won nickname rebuilds the whole screen, which empties the list, so each of these paths
 * fetches the board again afterwards. Only _mode carries over a rebuild; the widget pointers and
 * _fs are set anew by build().
 */
#include "screens/board_screen.h"

#include <QGraphicsScene>
#include <QHash>

#include <algorithm>

#include "app/services.h"
#include "screens/screen_toast.h"
#include "ui/kit.h"
#include "ui/sizing.h"
#include "ui/kit.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// The board asks for 50 rows; a reply that holds far more is not one the game needs to draw.
constexpr qsizetype MAX_ROWS = 100;

// Shrinks a wrapped label's font until its text fits the box, but not below the smallest size.
void shrink_to_fit(UI& ui, Label* label, int size, bool bold) {
    // `size` must be the size the label has now, because the first test measures the label as it
    // stands. Each step sets the next smaller font and measures again, and the loop ends at the
    // smallest size even if the text still does not fit.
    for (; size > UI::MIN_FONT_SIZE && !label->text_fits(); --size) label->set_font(ui.font(size - 1, bold));
}

}  // namespace

BoardScreen::BoardScreen(Services& s) : Screen(s) {}

void BoardScreen::start() {
    // Connected before the first fetch, so that no reply is missed. With this screen as the
    // context, the connections end when it is destroyed.
    connect(&services.online, &Online::board_result, this,
            [this](const BoardReply& board) { on_board(board); });
    connect(&services.online, &Online::nickname_result, this,
            [this](bool ok, const QString& message) { on_nickname(ok, message); });
    // A score that lands changes the queue, the rank and the rows: the board is asked again.
    connect(&services.online, &Online::score_uploaded, this, [this](bool) {
        // Runs at once for the queue and the rank, which are known locally; the rows follow with
        // the reply.
        refresh_status();
        services.online.fetch_board(_mode);
    });
    // Built before the fetch, because on_board() drops a reply when there is no list to fill.
    build();
    services.online.fetch_board(_mode);
}

// The list empties with the rebuild; the board is asked for again so that it fills at the new
// size as well.
void BoardScreen::relayout() {
    rebuild();
    services.online.fetch_board(_mode);
}

void BoardScreen::rebuild() {
    clear_keeping_toasts(*this);
    build();
}

// Null for any other mode name; the pointers belong to the latest build().
Button* BoardScreen::mode_button(const QString& mode) const {
    return mode == u"daily"_s ? _daily : mode == u"endless"_s ? _endless : nullptr;
}

// Joins the notes that apply now, and is empty when none does. Offline with two scores waiting and
// a last rank of 12, it gives the offline note, the upload note with 2 and the rank note with 12,
// in that order.
QString BoardScreen::status_text() const {
    const Online& online = services.online;
    const I18n& i18n = services.i18n;
    QStringList parts;
    // The list says so itself when it could not be fetched; the line does not say it twice.
    if (!_list_says_connection) {
        if (online.state == Net::UNKNOWN) parts << i18n.t(u"checking_note");
        if (online.state == Net::OFFLINE) parts << i18n.t(u"offline_note");
    }
    if (!services.store.pending_scores.isEmpty())
        parts << i18n.t(u"pending_upload", {i18n.digits(services.store.pending_scores.size())});
    // A rank of 0 or below means none is known. "Unranked" is then shown only to a player with a
    // nickname; without one the line says nothing about rank.
    if (online.last_rank > 0) parts << i18n.t(u"your_rank", {i18n.digits(online.last_rank)});
    else if (online.has_nickname()) parts << i18n.t(u"unranked");
    return parts.join(SEPARATOR);
}

// Lays the screen out from top to bottom, with `y` as the running edge below the title and mode
// buttons; the list takes the height left above the back button. All pointers are cleared first,
// since the widgets of an earlier build are gone and some are not made again: _field and _claim
// exist only without a nickname, _nickname only with one.
void BoardScreen::build() {
    _endless = _daily = nullptr;
    _card = nullptr;
    _field = nullptr;
    _claim = nullptr;
    _nickname = _status = _empty = nullptr;
    _list = nullptr;
    _rows.clear();
    _back = nullptr;
    _list_says_connection = false;

    UI& ui = services.ui;
    const I18n& i18n = services.i18n;
    const Sizing size(ui.vp());
    const qreal W = size.W, H = size.H;
    const qreal cx = W / 2;
    const int fs = size.text();
    // Kept for refresh_status() and on_board(), which size their text after build() has returned.
    _fs = fs;

    ui.animate_bg(this, 4);

    const qreal top = H * 0.035;
    const QString title_text = u"🌍 "_s + i18n.t(u"leaderboard");
    QSizeF title_box(std::min(600.0, W - 16), 54);
    Label* title = ui.label(title_text, ui.fit_font_size(title_text, title_box.width(),
                                                         size.font(0.036, 26, 46)),
                            true, Qt::white, this);
    // The line box of the largest sizes is a little taller than the title's band; the text
    // keeps the band's middle.
    const qreal title_extra = std::max<qreal>(title->text_size().height() - title_box.height(), 0);
    // With a text 60 high in the band of 54, the extra is 6: the box grows to 60 and starts 3
    // higher, so its middle stays where it was.
    title_box.setHeight(title_box.height() + title_extra);
    title->setObjectName(u"title"_s);
    title->set_size(title_box);
    title->setPos(cx - title_box.width() / 2, top - title_extra / 2);

    // The two modes, side by side in the language's reading order.
    const qreal mw = std::min((W - 60) / 2, 200.0);
    const qreal mh = fs * 2.3;
    const qreal my = top + 58;
    const bool rtl = i18n.locale == u"fa"_s;
    auto mode_button = [&](const QString& mode, const QString& key, qreal x) {
        const QString text = i18n.t(key);
        // The font is fitted to the width inside the button's margins, so a long translation gets
        // smaller text rather than a wider button.
        Button* b = ui.button(text, ui.fit_font_size(text, mw - 2 * Button::MARGIN_X - 2, fs - 2),
                              [this, mode] { switch_mode(mode); }, QSizeF(mw, mh),
                              _mode == mode ? ui.accent() : ui.theme().button, this);
        b->setObjectName(u"mode_"_s + mode);
        b->setPos(x, my);
        return b;
    };
    // The buttons stand 6 to either side of the middle. At a width of 360 each is 150 wide, the
    // left one from 24 to 174 and the right one from 186 to 336.
    const qreal left = cx - 6 - mw, right = cx + 6;
    _endless = mode_button(u"endless"_s, u"play"_s, rtl ? right : left);
    _daily = mode_button(u"daily"_s, u"daily_short"_s, rtl ? left : right);

    // The same start for the card and the nickname line, whichever of the two is built.
    qreal y = top + 58 + fs * 3.2;
    if (!services.online.has_nickname()) {
        const qreal card_w = std::min(W - 40, 520.0);
        const qreal card_h = fs * 8;
        _card = ui.panel(ui.panel_color(), 16, this);
        _card->setObjectName(u"nickname_card"_s);
        _card->set_size(QSizeF(card_w, card_h));
        _card->setPos(cx - card_w / 2, y);
        const qreal pad = fs * 0.6;
        const qreal inner = card_w - 2 * pad;

        const qreal hint_h = fs * 2.4;
        Label* hint = ui.label(i18n.t(u"nickname_hint"), fs - 2, false, Qt::white, _card);
        hint->setObjectName(u"nickname_hint"_s);
        hint->set_wrap(true);
        hint->set_size(QSizeF(inner, hint_h));
        hint->setPos(pad, pad * 0.5);
        // Comes after set_wrap() and set_size(), because whether the text fits depends on the
        // wrapping and the box.
        shrink_to_fit(ui, hint, fs - 2, false);

        const qreal field_h = fs * 2.1;
        // The dark ground of the text field: it has the same place and size, and is made first so
        // that the field lies on top of it.
        Panel* well = ui.panel(UI::darken(ui.panel_color(), 0.35), 10, _card);
        well->set_size(QSizeF(inner, field_h));
        well->setPos(pad, pad * 0.5 + hint_h + fs * 0.1);
        _field = ui.text_field(QSizeF(inner, field_h), fs, i18n.t(u"nickname"), 18, _card);
        _field->setObjectName(u"nickname_field"_s);
        _field->setPos(pad, pad * 0.5 + hint_h + fs * 0.1);
        // Enter in the field and the button below both lead to claim().
        connect(_field, &TextField::accepted, this, [this] { claim(); });

        const qreal bw = card_w * 0.55, bh = fs * 2.4;
        const QString text = i18n.t(u"nickname_set");
        _claim = ui.button(text, ui.fit_font_size(text, bw - 2 * Button::MARGIN_X - 2, fs - 2),
                           [this] { claim(); }, QSizeF(bw, bh), ui.accent(), _card);
        _claim->setObjectName(u"nickname_set"_s);
        _claim->setPos((card_w - bw) / 2, card_h - pad * 0.5 - bh);
        // The card is 8 text sizes high, which leaves one text size free below it.
        y += fs * 9;
    } else {
        const QString text = u"👤 "_s + services.online.nickname;
        const qreal w = W - 40;
        _nickname = ui.label(text, ui.fit_font_size(text, w, fs), true, ui.theme().gold, this);
        _nickname->setObjectName(u"nickname_line"_s);
        // At least as high as the text measures, so that large text is not cut off; `y` then moves
        // on by the real height.
        _nickname->set_size(QSizeF(w, std::max(fs * 1.8, _nickname->text_size().height())));
        _nickname->setPos(20, y);
        // The fitted font may still be too wide for a long name at its smallest size, and then the
        // text is shortened. The full text is passed along as the source for that.
        ui.elide_to_fit(_nickname, w, text);
        y += _nickname->size().height() + fs * 0.4;
    }

    // _list_says_connection is still false here, so until a reply comes this line is the one that
    // tells of a missing connection.
    _status = ui.label(status_text(), fs - 3, false, ui.theme().muted, this);
    _status->setObjectName(u"status"_s);
    _status->set_wrap(true);
    _status->set_size(QSizeF(W - 40, fs * 2.4 * ui.text_scale()));
    _status->setPos(20, y);
    shrink_to_fit(ui, _status, fs - 3, false);
    y += _status->size().height() + fs * 0.4;

    const qreal list_bottom = H - size.of_height(0.09, 78, 110);
    // On a very low window the space above the back button can be used up; the height of the list
    // then stays at 1 instead of going negative.
    _list = ui.scroll_list(QSizeF(W - 40, std::max<qreal>(list_bottom - y, 1)), this);
    _list->setObjectName(u"board"_s);
    _list->setPos(20, y);

    const qreal bh = size.button_height();
    const qreal bw = std::min(200.0, W - 40);
    const QString back = u"↩ "_s + i18n.t(u"back");
    _back = ui.button(back, ui.fit_font_size(back, bw - 2 * Button::MARGIN_X - 2, int(bh * 0.42)),
                      [this] { shell->show_screen(ScreenId::menu); }, QSizeF(bw, bh),
                      ui.theme().button, this);
    _back->setObjectName(u"back"_s);
    _back->setPos(cx - bw / 2, H - 20 - bh);
}

// The font goes back to its full size before shrinking. shrink_to_fit() only makes text smaller,
// so without this a short text would keep the small font of a longer one before it.
void BoardScreen::refresh_status() {
    if (!_status) return;
    _status->set_text(status_text());
    _status->set_font(services.ui.font(_fs - 3, false));
    shrink_to_fit(services.ui, _status, _fs - 3, false);
}

void BoardScreen::switch_mode(const QString& mode) {
    // Set before the rebuild, which colours the button of the current mode, and before the fetch,
    // which asks for that mode.
    _mode = mode;
    services.sfx.play(Sound::ui);
    rebuild();
    services.online.fetch_board(_mode);
}

void BoardScreen::claim() {
    // The field exists only while the player has no nickname.
    if (!_field) return;
    const QString name = Online::trim_codes(_field->text());
    // A name that breaks a rule is refused here without a request. The refusal is a code from the
    // same table that on_nickname() uses for replies.
    if (const QString refusal = Online::nickname_refusal(name); !refusal.isEmpty()) {
        show_toast(services.i18n.t(refusal_key(refusal)), services.ui.theme().bad_news);
        return;
    }
    services.online.claim_nickname(name);
}

void BoardScreen::on_nickname(bool ok, const QString& message) {
    const I18n& i18n = services.i18n;
    if (ok) {
        services.sfx.play(Sound::coin);
        show_toast(i18n.t(u"nickname_saved"), services.ui.theme().gold);
        // build() asks has_nickname() again, and so puts the nickname line in place of the card.
        // The list is emptied by this, hence the fetch.
        rebuild();
        services.online.fetch_board(_mode);
        return;
    }
    // Nothing is rebuilt after a refusal, so the typed name stays in the field to be corrected.
    show_toast(i18n.t(refusal_key(message)), services.ui.theme().bad_news);
}

// Maps a refusal code to the key of its translated text. An unknown or empty code gives the
// general failure text.
QString BoardScreen::refusal_key(const QString& message) {
    static const QHash<QString, QString> keys = {
        {u"taken"_s, u"nickname_taken"_s},          {u"length"_s, u"nickname_invalid"_s},
        {u"character"_s, u"nickname_character"_s}, {u"joiner"_s, u"nickname_joiner"_s},
        {u"no_letter"_s, u"nickname_no_letter"_s}, {u"scripts"_s, u"nickname_scripts"_s},
        {u"digits"_s, u"nickname_digits"_s},
    };
    // No answer, or one about something else than the name.
    return keys.value(message, u"nickname_failed"_s);
}

QString BoardScreen::rank_mark(qint64 rank) const {
    switch (rank) {
    case 1: return u"🥇"_s;
    case 2: return u"🥈"_s;
    case 3: return u"🥉"_s;
    default: return services.i18n.digits(rank);
    }
}

// Replaces the whole content of the list with the reply: either one message or a row for each
// entry up to MAX_ROWS. It can run many times on the same build, so it first clears what the last
// reply left.
void BoardScreen::on_board(const BoardReply& board) {
    if (!_list) return;
    UI& ui = services.ui;
    const I18n& i18n = services.i18n;
    const int fs = _fs;

    // childItems() returns its own list, so removing items does not disturb the loop. Deleting a
    // row also deletes the labels inside it.
    for (QGraphicsItem* item : _list->content()->childItems()) {
        item->hide();
        if (QGraphicsScene* s = item->scene()) s->removeItem(item);
        delete item;
    }
    // These pointed at the items just deleted.
    _rows.clear();
    _empty = nullptr;
    const bool ok = board.ok;
    // Has to be set before refresh_status(), which leaves the connection note out of the status
    // line when the list shows it.
    _list_says_connection = !ok;
    refresh_status();

    const qreal w = _list->size().width();
    const QList<BoardEntry>& top = board.top;
    if (top.isEmpty()) {
        // An empty board and a failed fetch look alike without a text. A failed fetch reads as
        // "checking" while the connection state is still unknown, and as offline otherwise.
        const QString text = ok ? i18n.t(u"board_empty")
                             : services.online.state == Net::UNKNOWN ? i18n.t(u"checking_note")
                                                                     : i18n.t(u"offline_note");
        _empty = ui.label(text, fs, false, ui.theme().muted, _list->content());
        _empty->setObjectName(u"board_empty"_s);
        _empty->set_wrap(true);
        _empty->set_size(QSizeF(w, fs * 3));
        shrink_to_fit(ui, _empty, fs, false);
        _list->set_content_height(fs * 3);
        _list->scroll_to(0);
        return;
    }

    const bool rtl = i18n.locale == u"fa"_s;
    // Sizes come from _fs, so the rows match the text size of the last build.
    const qreal row_h = fs * 2.4, gap = 6;
    qreal y = 0;
    for (qsizetype i = 0; i < std::min(top.size(), MAX_ROWS); ++i) {
        const BoardEntry& entry = top[i];
        const QString& nickname = entry.nickname;
        const bool own = entry.own;
        Panel* row = ui.panel(own ? ui.accent() : ui.panel_color(), 12, _list->content());
        row->setObjectName(own ? u"own_row"_s : u"row"_s);
        row->set_size(QSizeF(w, row_h));
        row->setPos(0, y);
        // Three cells from the reading side: the rank (a medal for the first three), the name
        // in its own direction, and the score at the far end, where every row's score lines up.
        const QColor ink = own ? ui.text_on(ui.accent()) : QColor(Qt::white);
        // With a text size of 20 and a row 320 wide, the rank takes 12 to 60, the name 70 to 194
        // and the score 204 to 308, which leaves 10 between cells.
        const qreal pad = 12, rank_w = fs * 2.4, score_w = fs * 5.2;
        // `lead` is the distance from the side where reading starts, so the callers need only one
        // set of numbers. From right to left the rank cell above gets x = 320 - 12 - 48 = 260.
        // AlignAbsolute keeps Qt from mirroring the alignment a second time.
        const auto place = [&](Label* cell, qreal lead, qreal width, Qt::Alignment towards) {
            cell->set_size(QSizeF(width, row_h));
            cell->set_alignment(towards | Qt::AlignAbsolute | Qt::AlignVCenter);
            cell->setPos(rtl ? w - lead - width : lead, 0);
        };
        const Qt::Alignment leading = rtl ? Qt::AlignRight : Qt::AlignLeft;
        const Qt::Alignment trailing = rtl ? Qt::AlignLeft : Qt::AlignRight;
        const qint64 rank = entry.rank;
        Label* rank_cell = ui.label(rank_mark(rank), fs, true, ink, row);
        rank_cell->setObjectName(u"rank"_s);
        place(rank_cell, pad, rank_w, Qt::AlignHCenter);
        const QString score = i18n.digits(entry.score);
        // The player's own row has its score and name in bold; the rank is bold in every row.
        Label* score_cell = ui.label(score, ui.fit_font_size(score, score_w, fs), own, ink, row);
        score_cell->setObjectName(u"score"_s);
        place(score_cell, w - pad - score_w, score_w, trailing);
        const qreal name_w = w - 2 * pad - rank_w - score_w - fs;
        // The name shrinks by at most 4 below the row's text size, so rows stay alike; what is
        // still too long is shortened by elide_to_fit() below.
        Label* name_cell =
            ui.label(nickname, std::max(ui.fit_font_size(nickname, name_w, fs), fs - 4), own, ink, row);
        name_cell->setObjectName(u"name"_s);
        // The name reads in its own direction whatever the row's is.
        name_cell->set_direction(nickname.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        place(name_cell, pad + rank_w + fs * 0.5, name_w, leading);
        ui.elide_to_fit(name_cell, name_w, nickname);
        _rows.push_back(row);
        y += row_h + gap;
    }
    // Takes off the gap added after the last row: three rows of 48 end at y = 162, and the content
    // is 156 high.
    _list->set_content_height(y - gap);
    // A list scrolled down before the reply starts again at the first rank.
    _list->scroll_to(0);
}

// Centred across the screen with its lower edge 120 above the bottom: at a width of 360 the box is
// 340 wide and starts at 10.
void BoardScreen::show_toast(const QString& text, QColor color) {
    UI& ui = services.ui;
    const Sizing size(ui.vp());
    const qreal W = size.W, H = size.H;
    Toast::Look look;
    look.text = text;
    look.font_size = size.font(0.021, 16, 26);
    look.color = color;
    look.box = QSizeF(std::min(400.0, W - 20), 38);
    look.stay_ms = TOAST_MS;
    new Toast(ui, look, QPointF((W - look.box.width()) / 2, H - 120 - look.box.height()), this);
}

}  // namespace tilvana
