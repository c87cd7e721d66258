#include "screens/tasks_screen.h"

#include <algorithm>

#include "app/services.h"
#include "core/civil_date.h"
#include "core/jalali.h"
#include "screens/screen_frame.h"
#include "screens/screen_toast.h"
#include "i18n/jalali_text.h"
#include "ui/kit.h"
#include "ui/sizing.h"

namespace tilvana {

namespace {

using namespace Qt::StringLiterals;

constexpr qreal FILL_OPACITY = 0.85;
// A finger needs about this much to hit the swap reliably, whatever the window's size.
constexpr qreal MIN_TOUCH = 40;


}  // namespace

TasksScreen::TasksScreen(Services& s) : Screen(s) {}

QString TasksScreen::day_heading(const QString& d, const I18n& i18n) {
    // Anything but the eight digits of a real day (a damaged archive included) is shown as
    // stored rather than turned into some other day.
    const std::optional<CivilDate> date = parse_day_key(d.toStdString());
    if (!date) return d;
    if (i18n.locale == "fa"_L1) return format_jalali(Jalali::from_gregorian(*date), i18n, false);
    return QString::fromStdString(iso_date(*date));
}

void TasksScreen::start() { build(); }

void TasksScreen::relayout() {
    clear();
    _list = nullptr;
    build();
}

void TasksScreen::build() {
    UI& ui = services.ui;
    I18n& i18n = services.i18n;
    Missions& missions = services.missions;

    const ScreenFrame frame(ui);
    const int mf = Sizing(ui.vp()).mission_text();

    ui.animate_bg(this, 3);

    // Title: the icon in the accent, the words in white.
    const QRectF title_box = frame.title_rect();
    Title* title = ui.title(u"tasks"_s, i18n.t(u"missions"), frame.tf, title_box.size(),
                            ui.accent(), this);
    title->label()->set_color(Qt::white);
    title->setPos(title_box.topLeft());

    // The back button in the frame's place, as on every other screen.
    Button* back = frame.add_back(ui, i18n, [this] { shell->show_screen(ScreenId::menu); }, this);
    back->setObjectName(u"back"_s);

    // The column between them, a little closer than the frame's own gap.
    const QRectF column = frame.free_rect(frame.fs * 0.6);
    _list = ui.scroll_list(column.size(), this);
    _list->setPos(column.topLeft());

    const QList<Mission> today = missions.list_today();
    _day = missions.state.date;
    QList<Row> today_rows;
    qint64 today_done = 0;
    for (const Mission& m : today) {
        today_rows.append({m.id, missions.desc(m), m.progress, m.target, m.done});
        if (m.done) ++today_done;
    }

    const qreal card_gap = mf * 0.7;
    qreal y = add_card(0, i18n.t(u"tasks_today"), true, today_done, today.size(), today_rows);
    y += card_gap;

    const QList<MissionDay> days = missions.history();
    if (days.isEmpty()) {
        const QString text = i18n.t(u"tasks_history_empty");
        const qreal w = frame.cw - mf * 1.6;
        Label* empty = ui.label(text, mf, false, ui.theme().muted, _list->content());
        empty->setObjectName(u"history_empty"_s);
        empty->set_wrap(true);
        empty->set_size(QSizeF(w, 1));
        empty->set_size(QSizeF(w, empty->text_size().height() + mf));
        empty->setPos(mf * 0.8, y);
        y += empty->size().height() + card_gap;
    }
    for (const MissionDay& day : days) {
        QList<Row> rows;
        for (const MissionSummary& s : day.items)
            rows.append({s.id, missions.desc(s), s.progress, s.target, s.done});
        y += add_card(y, day_heading(day.d, i18n), false, day.done, day.total, rows) + card_gap;
    }
    _list->set_content_height(std::max(y - card_gap, qreal(0)));
}

qreal TasksScreen::add_card(qreal y, const QString& heading, bool today, qint64 done, qint64 total,
                            const QList<Row>& rows) {
    UI& ui = services.ui;
    I18n& i18n = services.i18n;
    const int mf = Sizing(ui.vp()).mission_text();
    const qreal CW = _list->size().width();

    const qreal pad = mf * 0.8;
    const qreal header_h = mf * 2.6;
    const qreal track_h = std::max(mf * 1.95, MIN_TOUCH);
    const qreal row_h = track_h + mf * 0.55;
    const qreal card_h = header_h + std::max<qsizetype>(rows.size(), 1) * row_h + mf * 0.5;

    const Theme& colours = ui.theme();
    Panel* card = ui.panel(today ? colours.panel_deep : colours.panel_dim, 18, _list->content());
    card->setObjectName(u"day_card"_s);
    card->set_size(QSizeF(CW, card_h));
    card->setPos(0, y);

    // Heading at the right, the count at the left, each in its own half.
    const qreal half = CW / 2 - pad - mf * 0.25;
    Label* head = ui.label(heading, ui.fit_font_size(heading, half, mf + 2), true,
                           today ? ui.theme().accent_text : QColor(Qt::white), card);
    head->setObjectName(u"heading"_s);
    head->set_alignment(Qt::AlignRight | Qt::AlignVCenter);
    head->set_size(QSizeF(half, header_h));
    head->setPos(CW - pad - half, 0);

    const QString count_text = i18n.t(u"tasks_done_count", {i18n.digits(done), i18n.digits(total)});
    const bool all_done = total > 0 && done >= total;
    Label* count = ui.label(count_text, ui.fit_font_size(count_text, half, mf), true,
                            all_done ? colours.done_text : colours.muted, card);
    count->setObjectName(u"count"_s);
    count->set_alignment(Qt::AlignLeft | Qt::AlignVCenter);
    count->set_size(QSizeF(half, header_h));
    count->setPos(pad, 0);

    // Today's open missions carry a swap at the left; the tracks of that card make room for it.
    const bool swappable =
        today && std::any_of(rows.cbegin(), rows.cend(), [](const Row& r) { return !r.done; });
    const bool can_swap = services.economy.count(Missions::SWAP_ITEM) > 0;
    const qreal swap_w = swappable ? track_h + mf * 0.4 : 0;
    const qreal track_x = pad + swap_w;
    const qreal track_w = CW - 2 * pad - swap_w;

    for (int i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const qreal ry = header_h + i * row_h + (row_h - track_h) / 2;

        Panel* track = ui.panel(colours.track, 10, card);
        track->setObjectName(u"track"_s);
        track->set_size(QSizeF(track_w, track_h));
        track->setPos(track_x, ry);

        const qreal fraction =
            std::clamp(qreal(r.progress) / qreal(std::max<qint64>(1, r.target)), 0.0, 1.0);
        if (fraction > 0) {
            Panel* fill = ui.panel(r.done ? colours.done_fill : ui.accent(), 10, track);
            fill->setObjectName(u"fill"_s);
            fill->set_radius(std::min(10.0, track_w * fraction / 2));
            fill->set_size(QSizeF(track_w * fraction, track_h));
            if (!r.done) fill->setOpacity(FILL_OPACITY);
        }

        const qreal icon_side = track_h * 0.66;
        Icon* icon = ui.icon(Missions::icon_for(r.id), icon_side,
                             r.done ? colours.done_text : QColor(Qt::white), track);
        icon->setPos(track_w - icon_side - (track_h - icon_side) / 2, (track_h - icon_side) / 2);

        const QString count = u"  (%1/%2)"_s.arg(i18n.digits(r.progress), i18n.digits(r.target));
        const QString text = r.text + count;
        const qreal text_w = std::max(track_w - track_h * 1.3, qreal(1));
        const int size = ui.fit_font_size(text, text_w, mf);
        Label* label = ui.label(text, size, true, Qt::white, track);
        label->setObjectName(u"row_text"_s);
        label->set_outline(4, QColor(0, 0, 0, 191));
        label->set_alignment(Qt::AlignRight | Qt::AlignVCenter);
        // A line of larger text may stand a little over the track; its outline carries it.
        const qreal label_h = std::max(track_h, label->text_size().height());
        label->set_size(QSizeF(text_w, label_h));
        label->setPos(track_h * 0.2, (track_h - label_h) / 2);
        // A description too long even at the smallest size takes two lines of the track; one
        // that needs more (only a save edited by hand holds such a mission) is cut short, its
        // count kept whole.
        if (ui.text_width(text, size) > text_w) {
            label->set_wrap(true);
            if (!label->text_fits()) ui.elide_to_fit(label, text_w, r.text, count);
        }

        if (today && !r.done) {
            IconButton* button = ui.icon_button(
                u"dice"_s, QString(), [this, i] { swap(i); }, QSizeF(track_h, track_h),
                colours.button_quiet, colours.gold, card);
            button->setObjectName(u"swap"_s);
            button->setPos(pad, ry);
            // Without a swap it looks spent, and a tap says why.
            if (!can_swap) button->setOpacity(0.5);
        }
    }
    return card_h;
}

void TasksScreen::swap(int index) {
    Missions& missions = services.missions;
    // Past midnight the row that was tapped belongs to a day that is now archived; swapping by
    // its index would spend the swap on a mission of the new day the player has not seen yet.
    missions.ensure_today();
    if (missions.state.date != _day) {
        rebuild();
        return;
    }
    if (services.economy.count(Missions::SWAP_ITEM) <= 0) {
        services.sfx.play(Sound::ui);
        show_toast(services.i18n.t(u"swap_none"));
        return;
    }
    if (!missions.swap(index)) return;
    services.sfx.play(Sound::coin);
    rebuild();
}

void TasksScreen::show_toast(const QString& text) {
    UI& ui = services.ui;
    const ScreenFrame frame(ui);
    Toast::Look look;
    look.text = text;
    look.font_size = frame.fs;
    look.color = ui.theme().gold;
    look.bg = ui.theme().button;
    look.radius = 14;
    look.box = QSizeF(frame.cw, frame.fs * 2.6);
    look.stay_ms = TOAST_MS;
    replace_toast(_toast, ui, look, toast_above_back(frame, look.box), this)->setZValue(100);
}

void TasksScreen::rebuild() {
    const qreal offset = _list ? _list->offset() : 0;
    clear();
    _list = nullptr;
    build();
    _list->scroll_to(offset);
}

}  // namespace tilvana
