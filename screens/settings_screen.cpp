/*
 * Builds the switches, the reminder hour, the two-tap reset and the info texts, and acts on their
 * taps. A tap on a switch or the hour changes the store, tells the service concerned if there is
 * one, and ends in rebuild(), so the buttons take their text and colour from the store. build()
 * places the fixed pieces from the top down, and build_info() fills what is left above the back
 * button with a scrolling list.
 */
#include "screens/settings_screen.h"

#include <algorithm>
#include <iterator>

#include "app/services.h"
#include "ui/accessible.h"
#include "ui/kit.h"
#include "ui/sizing.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// The info texts keep to the right edge in both languages.
constexpr Qt::Alignment RIGHT_TOP = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop;

struct SwitchRow {
    SettingsScreen::Switch which;
    const char16_t* name_key;
    const char16_t* object_name;
    Setting setting;
};

// The switches in the order of SettingsScreen::Switch: the first four stand at the top of the
// screen, the ways to play head the scrolling column.
constexpr SwitchRow SWITCHES[] = {
    {SettingsScreen::Switch::SOUND, u"sound", u"switch_sound", Setting::sound},
    {SettingsScreen::Switch::MUSIC, u"music", u"switch_music", Setting::music},
    {SettingsScreen::Switch::VIBRATION, u"vibration", u"switch_vibration", Setting::vibration},
    {SettingsScreen::Switch::REMINDERS, u"notifications", u"switch_notifications", Setting::reminders},
    {SettingsScreen::Switch::REDUCE_MOTION, u"reduce_motion", u"switch_reduce_motion",
     Setting::reduce_motion},
    {SettingsScreen::Switch::LARGE_TEXT, u"large_text", u"switch_large_text", Setting::large_text},
    {SettingsScreen::Switch::HIGH_CONTRAST, u"high_contrast_tiles", u"switch_high_contrast",
     Setting::high_contrast_tiles},
};
// Indices 0 to 3 are placed by build() and 4 to 6 by build_info(), so changing this number moves
// switches between the fixed part and the list.
constexpr int TOP_SWITCHES = 4;

struct InfoSection {
    const char16_t* heading_key;
    const char16_t* text_key;
};

constexpr InfoSection INFO[] = {
    {u"about", u"about_text"},
    {u"privacy", u"privacy_text"},
    {u"credits", u"credits_text"},
};

}  // namespace

SettingsScreen::SettingsScreen(Services& s) : Screen(s) {}

// Steps through HOURS in order and wraps: if it held 18, 20 and 22, then 20 would give 22 and 22
// would give 18. An hour that is not in the list, such as 19 there, gives FALLBACK_HOUR.
int SettingsScreen::next_hour(qint64 hour) {
    const auto* it = std::find(std::begin(HOURS), std::end(HOURS), hour);
    if (it == std::end(HOURS)) return FALLBACK_HOUR;
    ++it;
    return it == std::end(HOURS) ? HOURS[0] : *it;
}

void SettingsScreen::start() { build(); }

void SettingsScreen::relayout() {
    clear();
    build();
}

void SettingsScreen::rebuild() {
    // The offset has to be read before clear(), while the old list still stands, and set after
    // build(), when the new list has its content height. relayout() does not carry it over.
    const qreal offset = _info ? _info->offset() : 0;
    clear();
    build();
    if (_info) _info->scroll_to(offset);
}

// Without a parent the button belongs to the screen and stands at the column's left edge, and x is
// ignored; with one, x counts from the parent.
Button* SettingsScreen::add_button(const QString& text, QColor bg, qreal y,
                                   std::function<void()> cb, QGraphicsItem* parent, qreal x) {
    UI& ui = services.ui;
    const int size = ui.fit_font_size(text, _frame.cw - 2 * Button::MARGIN_X - 2, _frame.fs);
    Button* b = ui.button(text, size, std::move(cb), QSizeF(_frame.cw, _bh), bg, parent ? parent : this);
    b->setPos(parent ? x : _frame.x0, y);
    return b;
}

// `index` is the place in SWITCHES. The label, colour and accessible description take the state
// from the store at this moment, so a changed setting shows only after a rebuild.
Button* SettingsScreen::add_switch(int index, qreal y, QGraphicsItem* parent) {
    const SwitchRow& row = SWITCHES[index];
    const I18n& i18n = services.i18n;
    const bool on = services.store.setting(row.setting);
    const QString text = I18n::fill(u"%s: %s"_s, {i18n.t(row.name_key), i18n.t(on ? u"on" : u"off")});
    const Switch which = row.which;
    const Theme& colours = services.ui.theme();
    Button* b = add_button(text, on ? colours.confirm : colours.button, y, [this, which] { toggle(which); },
                           parent);
    b->setObjectName(QString::fromUtf16(row.object_name));
    a11y::describe_switch(b, i18n.t(row.name_key), on);
    _switches[int(which)] = b;
    return b;
}

void SettingsScreen::build() {
    // A build always starts from an unarmed reset, whatever asked for it.
    _reset_armed = false;
    std::fill(std::begin(_switches), std::end(_switches), nullptr);
    _hour = _fix = _reset = _back = nullptr;
    _unavailable = nullptr;
    _info = nullptr;

    UI& ui = services.ui;
    const I18n& i18n = services.i18n;
    Store& store = services.store;
    const Theme& colours = ui.theme();
    _frame = ScreenFrame(ui);
    _bh = Sizing(ui.vp()).of_height(0.06, 44, 70);
    const qreal gap = _frame.gap;

    _frame.add_title(ui, u"⚙ "_s + i18n.t(u"settings"), this);

    qreal y = _frame.free_rect().top();
    // Each piece moves y by its height and a gap: with buttons 48 high and a gap of 8, the four
    // switches take 224.
    for (int i = 0; i < TOP_SWITCHES; ++i) {
        add_switch(i, y);
        y += _bh + gap;
    }

    if (store.notify_on) {
        // The minutes are Persian digits in either language.
        const QString hour = i18n.digits(store.notify_hour) + u":۰۰"_s;
        _hour = add_button(I18n::fill(u"%s: %s"_s, {i18n.t(u"notif_time"), hour}), colours.button, y,
                           [this] { cycle_hour(); });
        _hour->setObjectName(u"hour"_s);
        y += _bh + gap;
        // Either the fix button or the note is made, never both. The note is only 0.7 of a button
        // high, and y moves by that much less.
        if (services.notify.available()) {
            _fix = add_button(u"🔔 "_s + i18n.t(u"notif_fix"), colours.button, y,
                              [this] { services.notify.fix_delivery(); });
            _fix->setObjectName(u"fix"_s);
            y += _bh + gap;
        } else {
            const QString note = i18n.t(u"notif_unavailable");
            _unavailable = ui.label(note, ui.fit_font_size(note, _frame.cw, int(_frame.fs * 0.85)), false,
                                    colours.muted, this);
            _unavailable->setObjectName(u"unavailable"_s);
            _unavailable->set_alignment(Qt::AlignCenter);
            _unavailable->set_size(QSizeF(_frame.cw, _bh * 0.7));
            _unavailable->setPos(_frame.x0, y);
            y += _bh * 0.7 + gap;
        }
    }

    _reset = add_button(reset_text(), QColor(RESET_BG), y, [this] { tap_reset(); });
    _reset->setObjectName(u"reset"_s);
    y += _bh + gap;

    _back = _frame.add_back(ui, i18n, [this] { shell->show_screen(ScreenId::menu); }, this);

    // This comes last because it needs both edges, the end of the reset button and the top of the
    // back button. With y at 400, the back button at 720 and a gap of 10, the list is 310 high.
    build_info(y, _back->y() - gap);
}

qreal SettingsScreen::build_info(qreal top, qreal bottom) {
    UI& ui = services.ui;
    const I18n& i18n = services.i18n;
    const int heading_fs = _frame.fs;
    const int text_fs = Sizing(ui.vp()).font(0.017, 13, 20);
    const qreal pad = _frame.fs * 0.8;
    const qreal inner_w = _frame.cw - 2 * pad;

    _info = ui.scroll_list(QSizeF(_frame.cw, std::max<qreal>(bottom - top, 1)), this);
    _info->setObjectName(u"info"_s);
    _info->setPos(_frame.x0, top);

    // The ways to play come first, under a heading of their own.
    Label* access = ui.label(i18n.t(u"accessibility"), heading_fs, true, ui.accent(), _info->content());
    access->set_alignment(RIGHT_TOP);
    access->set_wrap(true);
    // Width first, height second: the text wraps at the given width, and only then can its height
    // be measured. The card labels below do the same.
    access->set_size(QSizeF(_frame.cw, 1));
    access->set_size(QSizeF(_frame.cw, access->text_size().height()));
    qreal y = access->size().height() + pad * 0.4;
    for (int i = TOP_SWITCHES; i < int(std::size(SWITCHES)); ++i) {
        add_switch(i, y, _info->content());
        y += _bh + _frame.gap;
    }
    // Turns the gap left after the last switch into pad, the distance used between the cards.
    y += pad - _frame.gap;
    for (const InfoSection& section : INFO) {
        Panel* card = ui.panel(ui.panel_color(), 14, _info->content());
        card->setObjectName(u"info_card"_s);

        Label* heading = ui.label(i18n.t(section.heading_key), heading_fs, true, ui.theme().accent_text, card);
        heading->set_alignment(RIGHT_TOP);
        heading->set_wrap(true);
        heading->set_size(QSizeF(inner_w, 1));
        heading->set_size(QSizeF(inner_w, heading->text_size().height()));
        heading->setPos(pad, pad);

        Label* text = ui.label(i18n.t(section.text_key), text_fs, false, ui.theme().muted, card);
        text->set_alignment(RIGHT_TOP);
        text->set_wrap(true);
        text->set_size(QSizeF(inner_w, 1));
        text->set_size(QSizeF(inner_w, text->text_size().height()));
        text->setPos(pad, heading->y() + heading->size().height() + pad * 0.4);

        // A card is sized after its texts: with a pad of 12, a heading 20 high and a text 100
        // high, the text starts at 36.8 and the card is 148.8 high.
        const qreal card_h = text->y() + text->size().height() + pad;
        card->set_size(QSizeF(_frame.cw, card_h));
        card->setPos(0, y);
        y += card_h + pad;
    }
    _info->set_content_height(std::max<qreal>(y - pad, 0));
    return y;
}

void SettingsScreen::toggle(Switch which) {
    Store& store = services.store;
    // Indexing by the enum value holds only while SWITCHES keeps the order of Switch. The store
    // changes before the services are called, because apply() and sync() are handed no new value.
    const SwitchRow& row = SWITCHES[int(which)];
    store.set_setting(row.setting, !store.setting(row.setting));
    switch (which) {
    case Switch::MUSIC:
        services.music.apply();
        break;
    case Switch::VIBRATION:
        // Felt only when vibration is now on: the buzz says "this is what it feels like".
        services.sfx.vibrate(SWITCH_BUZZ_MS);
        break;
    case Switch::REMINDERS:
        // Permission is asked for only when reminders have just been turned on, while sync() runs
        // both ways so that turning them off reaches the service too.
        if (store.notify_on) services.notify.request_permission();
        services.notify.sync();
        break;
    case Switch::SOUND:
    case Switch::REDUCE_MOTION:
    case Switch::HIGH_CONTRAST:
        break;
    case Switch::LARGE_TEXT:
        // Everything already built keeps its size; the shell's other screens build anew.
        break;
    }
    // Heard only when sound is on, so switching sound off is silent and switching it on clicks.
    services.sfx.play(Sound::ui);
    // Comes last because it replaces the very button whose tap is being handled.
    rebuild();
}

void SettingsScreen::cycle_hour() {
    Store& store = services.store;
    store.set_notify_hour(next_hour(store.notify_hour));
    services.notify.sync();
    services.sfx.play(Sound::ui);
    rebuild();
}

QString SettingsScreen::reset_text() const {
    const I18n& i18n = services.i18n;
    if (_reset_armed) return u"❗ "_s + i18n.t(u"reset_confirm") + u" — "_s + i18n.t(u"confirm");
    return u"🗑 "_s + i18n.t(u"reset_progress");
}

// The first tap arms and the second resets. The first must not call rebuild(), since build()
// disarms; for the same reason, flipping a switch or changing the hour between the two taps calls
// the reset off.
void SettingsScreen::tap_reset() {
    if (!_reset_armed) {
        _reset_armed = true;
        const QString text = reset_text();
        Label* label = _reset->label();
        // The confirming text has another length, so the font is fitted again by the rule
        // add_button() uses.
        label->set_font(services.ui.font(
            services.ui.fit_font_size(text, _frame.cw - 2 * Button::MARGIN_X - 2, _frame.fs), true));
        label->set_text(text);
        _reset->update();
        return;
    }
    services.store.reset_progress();
    services.sfx.play(Sound::gameover);
    rebuild();
}

}  // namespace tilvana
