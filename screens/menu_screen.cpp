#include "screens/menu_screen.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "app/services.h"
#include "services/mascot_lines.h"
#include "ui/accessible.h"
#include "ui/device_paint.h"
#include "ui/kit.h"
#include "ui/sizing.h"
#include "ui/swing.h"

namespace tilvana {
namespace {

// Text boxes that the layout calls right-aligned stay on the right in Persian too: the menu is
// not mirrored.
constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;

// The flattened backdrop, copied straight onto the window's pixels.
class Backdrop : public QGraphicsPixmapItem {
public:
    Backdrop(const QPixmap& pixmap, QGraphicsItem* parent) : QGraphicsPixmapItem(pixmap, parent) {}
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        draw_picture(painter, offset(), pixmap());
    }
};

// Varid's picture, scaled once for its box; the bob only moves it.
class Portrait : public QGraphicsObject {
public:
    Portrait(const QPixmap& art, QSizeF box, qreal dpr, QGraphicsItem* parent)
        : QGraphicsObject(parent), _box(box) {
        _pixmap = art.scaled((box * dpr).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        _pixmap.setDevicePixelRatio(dpr);
        const QSizeF drawn = _pixmap.deviceIndependentSize();
        _offset = QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2);
        setAcceptedMouseButtons(Qt::NoButton);
    }

    // A pixel of room around the box for the rounding to whole pixels.
    QRectF boundingRect() const override {
        return QRectF(QPointF(0, 0), _box).adjusted(-1, -1, 1, 1);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        draw_picture(painter, _offset, _pixmap);
    }

private:
    QSizeF _box;
    QPixmap _pixmap;
    QPointF _offset;
};

}  // namespace

const std::vector<MenuScreen::GridButton>& MenuScreen::GRID() {
    static const std::vector<GridButton> grid = {
        {QStringLiteral("daily"), QStringLiteral("daily_short"), 0x6fb3ff, ScreenId::game, GameArgs::daily_game()},
        {QStringLiteral("board"), QStringLiteral("leaderboard"), 0x7fd8ff, ScreenId::board},
        {QStringLiteral("fal"), QStringLiteral("fal"), 0xc39bf5, ScreenId::fal},
        {QStringLiteral("shop"), QStringLiteral("shop"), 0xffc76f, ScreenId::shop},
        {QStringLiteral("records"), QStringLiteral("records"), 0x9fe8c4, ScreenId::records},
        {QStringLiteral("settings"), QStringLiteral("settings"), 0xaab4cc, ScreenId::settings},
    };
    return grid;
}

MenuScreen::MenuScreen(Services& s) : Screen(s) {}

void MenuScreen::start() {
    services.missions.ensure_today();
    services.music.set_intensity(0.0);
    build();
    // The answer to this fetch, or an upload landing while the menu shows, may move the rank or
    // change what Varid says: the menu is then built again, to show what is true now.
    const auto refresh_if_changed = [this] {
        const MascotLine line = services.mascot.menu_line();
        if (services.online.last_rank == _built_rank && line == _built_line) return;
        relayout();
    };
    connect(&services.online, &Online::board_result, this, refresh_if_changed);
    connect(&services.online, &Online::score_uploaded, this, refresh_if_changed);
    // At start-up the fetch waits for the first frame: setting up TLS for it takes a while.
    const auto fetch = [this] { services.online.fetch_board(QStringLiteral("endless")); };
    if (shell) {
        shell->after_first_frame(this, fetch);
    } else {
        fetch();
    }
}

void MenuScreen::relayout() {
    clear();
    build();
}

void MenuScreen::go(ScreenId screen, const GameArgs& game) {
    if (shell) shell->show_screen(screen, game);
}

void MenuScreen::build() {
    prepareGeometryChange();
    _coins_chip = _streak_chip = _rank_chip = nullptr;
    _title = _best = _bubble_text = nullptr;
    _mascot = nullptr;
    _bubble = _missions_panel = nullptr;
    _history = _play = nullptr;
    _rows.clear();
    _grid.clear();
    _backdrop = nullptr;

    const qreal fs = Sizing(services.ui.vp()).text();
    build_backdrop();
    qreal top = build_chips(fs);
    top = build_title(top, fs);
    top = build_mascot(top, fs);
    top = build_missions(top);
    build_actions(top);
}

qreal MenuScreen::device_ratio() const {
    return services.ui.pixel_ratio();
}

// The hero art and the scrim over it, flattened into one opaque picture of the window's size:
// the pieces that move above it then repaint over a single blit.
void MenuScreen::build_backdrop() {
    QColor scrim = services.ui.bg_color();
    scrim.setAlphaF(SCRIM_OPACITY);
    const QPixmap canvas = services.ui.backdrop(services.ui.vp(), services.ui.bg_color(), scrim);
    _backdrop = new Backdrop(canvas, this);
    _backdrop->setAcceptedMouseButtons(Qt::NoButton);
    _backdrop->setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
}

qreal MenuScreen::build_chips(qreal fs) {
    _built_rank = services.online.last_rank;
    const QSizeF vp = services.ui.vp();
    const I18n& i18n = services.i18n;
    const qreal h = fs * 2.2;
    const qreal w = std::min(vp.width() * 0.27, 165.0);
    _coins_chip = chip(QStringLiteral("coin"), services.ui.theme().gold,
                       i18n.digits(services.store.coins), w, h, 14, fs);
    if (services.store.streak_count >= 1) {
        _streak_chip = chip(QStringLiteral("streak"), QColor(STREAK_TINT),
                            i18n.digits(services.store.streak_count), w * 0.76, h, 14 + w + 8, fs);
    }
    if (services.online.last_rank > 0) {
        _rank_chip = chip(QStringLiteral("rank"), QColor(RANK_TINT),
                          i18n.digits(services.online.last_rank), w, h, vp.width() - w - 14, fs);
    }
    return 16 + h + 8;
}

Panel* MenuScreen::chip(const QString& icon, QColor tint, const QString& text, qreal width,
                        qreal height, qreal x, qreal fs) {
    UI& ui = services.ui;
    Panel* panel = ui.panel(ui.theme().panel_dim, 12, this);
    panel->set_size(QSizeF(width, height));
    panel->setPos(x, 16);
    Icon* glyph = ui.icon(icon, height * 0.56, tint, panel);
    glyph->setPos(width - height * 0.78, height * 0.22);
    Label* label = ui.label(text, ui.fit_font_size(text, width - height, int(fs)), true,
                            Qt::white, panel);
    // A bare number: should it ever need an ellipsis, that goes after its last digit shown, in
    // Persian too.
    label->set_direction(Qt::LeftToRight);
    label->set_size(QSizeF(width - height * 0.9, height));
    label->setPos(6, 0);
    // Only a save edited by hand holds counts too long for the chip at the smallest size.
    ui.elide_to_fit(label, width - height, text);
    return panel;
}

qreal MenuScreen::build_title(qreal top, qreal fs) {
    UI& ui = services.ui;
    const QSizeF vp = services.ui.vp();
    const qreal cx = vp.width() / 2;
    const Sizing size(vp);

    // Vazirmatn's line is about 1.56 em tall, a little more than these boxes allow at their
    // font sizes, so a box is never shorter than its line. The mascot keeps its place unless the
    // taller boxes need more than the room left under the best line; in the smallest windows
    // they do not, and everything below stays where it fits.
    _title = ui.label(services.i18n.t(u"title"), size.font(0.05, 36, 70), true, Qt::white, this);
    _title->set_outline(8, QColor::fromRgbF(0, 0, 0, 0.85));
    // The name is the game's wordmark, already the largest text of all: it keeps its size when
    // the rest grows.
    _title->set_font(ui.font_at(size.font(0.05, 36, 70)));
    const qreal box_h = size.of_height(0.072, 52, 90);
    const qreal title_h = std::max(box_h, _title->text_size().height());
    _title->set_size(QSizeF(640, title_h));
    _title->setPos(cx - 320, top);

    const qreal best_top = top + title_h;
    const QString best = I18n::fill(QStringLiteral("%s: %s"),
                                    {services.i18n.t(u"best"), services.i18n.digits(services.store.best_score)});
    _best = ui.label(best, size.font(0.022, 16, 28), true, ui.theme().gold, this);
    a11y::describe(_best, QAccessible::StaticText, best);
    const qreal best_h = std::max(fs * 1.7, _best->text_size().height());
    _best->set_size(QSizeF(vp.width() - 28, best_h));
    _best->setPos(14, best_top);
    return std::max(top + box_h + fs * 2, best_top + best_h);
}

qreal MenuScreen::build_mascot(qreal top, qreal fs) {
    UI& ui = services.ui;
    const QSizeF vp = services.ui.vp();
    const MascotLine line = services.mascot.menu_line();
    _built_line = line;
    const qreal mh = Sizing(vp).of_height(0.14, 100, 200);

    qreal picture_w = 0;
    const QPixmap art = services.mascot.portrait(line.mood == Mood::CHEER);
    if (!art.isNull()) {
        picture_w = mh * 0.95;
        auto* picture = new Portrait(art, QSizeF(picture_w, mh), device_ratio(), this);
        const QPointF at(vp.width() - picture_w - 10, top);
        picture->setPos(at);
        // Whole pixels only: a sub-pixel step would repaint the picture for a change nobody
        // can see, and on the idle menu those repaints are most of the CPU the game uses.
        if (!ui.reduce_motion())
            new Swing(picture, 0.0, qreal(BOB_PIXELS), BOB_MS, 1.0,
                      [picture, at](qreal v) { picture->setPos(at.x(), at.y() - v); }, ui.motion_clock());
        _mascot = picture;
    }

    const QSizeF bubble(std::max(160.0, vp.width() - picture_w - 36), mh * 0.66);
    _bubble = ui.panel(QColor(BUBBLE_BG), 16, this);
    _bubble->set_size(bubble);
    _bubble->setPos(14, top + mh * 0.14);

    const QString text = services.mascot.text(line);
    const QPointF pad(fs * 0.8, fs * 0.3);
    int size = int(fs);
    _bubble_text = ui.label(text, size, false, Qt::white, _bubble);
    a11y::describe(_bubble_text, QAccessible::StaticText, text);
    _bubble_text->set_wrap(true);
    _bubble_text->set_size(QSizeF(bubble.width() - 2 * pad.x(), bubble.height() - 2 * pad.y()));
    _bubble_text->setPos(pad);
    // A long line in a narrow window steps down rather than spill out of the bubble.
    while (!_bubble_text->text_fits() && size > UI::MIN_FONT_SIZE) {
        _bubble_text->set_font(ui.font(--size, false));
    }
    return top + mh + 8;
}

qreal MenuScreen::build_missions(qreal top) {
    UI& ui = services.ui;
    const I18n& i18n = services.i18n;
    const QSizeF vp = services.ui.vp();
    const Sizing size(vp);
    const qreal mw = size.column();
    const qreal mf = size.mission_text();
    const qreal header_h = mf * 2.6;
    const qreal row_h = mf * 2.5;

    _missions_panel = ui.panel(ui.theme().panel_deep, 18, this);
    _missions_panel->set_size(QSizeF(mw, header_h + 3 * row_h + mf * 0.7));
    _missions_panel->setPos(vp.width() / 2 - mw / 2, top);

    const QSizeF history(mw * 0.38, mf * 1.9);
    _history = ui.icon_button(QStringLiteral("history"), i18n.t(u"tasks_history"),
                              [this] { go(ScreenId::tasks); }, history,
                              QColor(HISTORY_BG), QColor(HISTORY_TINT), _missions_panel);
    _history->setPos(mf * 0.7, (header_h - history.height()) / 2);

    const qreal tasks_side = mf * 1.4;
    Icon* tasks = ui.icon(QStringLiteral("tasks"), tasks_side, ui.accent(), _missions_panel);
    tasks->setPos(mw - mf * 0.7 - tasks_side, (header_h - tasks_side) / 2);

    const qreal tx = mf * 0.7 + mw * 0.38 + mf * 0.6;
    const qreal tw = mw - tx - mf * 2.4;
    const QString heading_text = i18n.t(u"missions");
    Label* heading = ui.label(heading_text, ui.fit_font_size(heading_text, tw, int(mf) + 2), true,
                              Qt::white, _missions_panel);
    heading->set_alignment(RIGHT);
    heading->set_size(QSizeF(tw, header_h));
    heading->setPos(tx, 0);

    const QList<Mission> list = services.missions.list_today();
    const qreal track_w = mw - mf * 1.6;
    const qreal track_h = row_h - mf * 0.55;
    for (qsizetype i = 0; i < std::min<qsizetype>(list.size(), Missions::MISSIONS_PER_DAY); ++i) {
        const Mission& m = list[i];
        const qreal fraction =
            std::clamp(qreal(m.progress) / qreal(std::max<qint64>(1, m.target)), 0.0, 1.0);

        MissionRow row;
        row.track = ui.panel(ui.theme().track, 10, _missions_panel);
        row.track->set_size(QSizeF(track_w, track_h));
        row.track->setPos(mf * 0.8, header_h + qreal(i) * row_h + (row_h - track_h) / 2);
        if (fraction > 0) {
            const qreal fill_w = track_w * fraction;
            row.fill = ui.panel(m.done ? ui.theme().done_fill : ui.accent(),
                                std::min({10.0, fill_w / 2, track_h / 2}), row.track);
            row.fill->set_size(QSizeF(fill_w, track_h));
        }
        const qreal icon_side = track_h * 0.66;
        row.icon = ui.icon(Missions::icon_for(m.id), icon_side,
                           m.done ? ui.theme().done_text : QColor(Qt::white), row.track);
        row.icon->setPos(track_w - track_h * 0.17 - icon_side, (track_h - icon_side) / 2);

        // "%s  (%s/%s)": the description, two blanks, the count in brackets.
        const QString desc = services.missions.desc(m);
        const QString count = I18n::fill(QStringLiteral("  (%s/%s)"),
                                         {i18n.digits(m.progress), i18n.digits(m.target)});
        const QString text = desc + count;
        const qreal text_w = track_w - track_h * 1.3;
        row.text = ui.label(text, ui.fit_font_size(text, text_w, int(mf)), true, Qt::white, row.track);
        row.text->set_outline(4, QColor::fromRgbF(0, 0, 0, 0.75));
        row.text->set_alignment(RIGHT);
        // A line of larger text may stand a little over the track; its outline carries it.
        const qreal text_h = std::max(track_h, row.text->text_size().height());
        row.text->set_size(QSizeF(text_w, text_h));
        row.text->setPos(track_h * 0.3, (track_h - text_h) / 2);
        ui.elide_to_fit(row.text, text_w, desc, count);
        _rows.push_back(row);
    }
    return top + _missions_panel->size().height() + size.of_height(0.018, 10, 24);
}

void MenuScreen::build_actions(qreal top) {
    UI& ui = services.ui;
    const I18n& i18n = services.i18n;
    const QSizeF vp = services.ui.vp();
    const qreal cx = vp.width() / 2;
    const qreal bw = Sizing(vp).of_width(0.7, 250, 380);
    const qreal avail = std::max(220.0, vp.height() - top - 24);

    // The grid's rows have a least height (below); where the window is too short even for
    // them (the smallest phone with larger text), Play gives up some of its height first.
    constexpr qreal least_gh = 46;
    const qreal grid_least = 14 + 3 * least_gh + 2 * 10;
    // The last row keeps clear of the phone's gesture bar at the bottom edge.
    const qreal room = vp.height() - top - BOTTOM_MARGIN;
    const qreal bh = std::max(48.0, std::min(std::clamp(avail * 0.2, 54.0, 96.0), room - grid_least));
    _play = ui.icon_button(QStringLiteral("play"), i18n.t(u"play"), [this] { go(ScreenId::game); },
                           QSizeF(bw, bh), ui.accent(), QColor(Qt::white), this);
    _play->setPos(cx - bw / 2, top);
    _play->setTransformOriginPoint(bw / 2, bh / 2);
    _play->draw_as_one_picture(PULSE_SCALE);
    // One pixel on each side per step.
    IconButton* play = _play;
    if (!ui.reduce_motion())
        new Swing(play, 1.0, PULSE_SCALE, PULSE_MS, 2.0 / bw, [play](qreal s) { play->setScale(s); },
                  services.ui.motion_clock());

    const qreal gw = (bw - 12) / 2;
    const qreal grid_top = top + bh + 14;
    const std::vector<GridButton>& grid = GRID();
    const auto make_grid = [&](qreal gh) {
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const GridButton& b = grid[i];
            IconButton* button = ui.icon_button(b.icon, i18n.t(b.text_key),
                                                [this, b] { go(b.screen, b.game); },
                                                QSizeF(gw, gh), ui.theme().button_quiet, QColor(b.tint), this);
            button->setPos(cx - bw / 2 + qreal(i % 2) * (gw + 12), grid_top + qreal(i / 2) * (gh + 10));
            _grid.push_back(button);
        }
    };
    // An icon button's chip grows with the button's height and the text gets the width that is
    // left. In narrow, tall windows (412 x 915 and the like) the full row height would leave a
    // word some 35 pixels, so the rows come down, not below their least height, until every
    // text fits.
    qreal gh = std::clamp<qreal>((avail - bh - 24) / 3 - 10, least_gh, 84);
    for (;;) {
        make_grid(gh);
        const bool fits = std::all_of(_grid.begin(), _grid.end(), [](IconButton* b) {
            return !b->label() || b->label()->text_fits();
        });
        if (fits || gh <= least_gh) break;
        qDeleteAll(_grid);  // built just now, nothing refers to them yet
        _grid.clear();
        gh = std::max(least_gh, gh - 2);
    }
    // One size for the grid's labels: the one at which the longest of them fits on one line.
    const int start = _grid.empty() || !_grid.front()->label() ? 0 : int(gh * 0.34);
    int common = start;
    for (std::size_t i = 0; i < _grid.size(); ++i) {
        if (Label* l = _grid[i]->label())
            common = std::min(common, ui.fit_font_size(i18n.t(grid[i].text_key), l->size().width(), start));
    }
    for (std::size_t i = 0; i < _grid.size(); ++i) {
        Label* l = _grid[i]->label();
        const QString text = i18n.t(grid[i].text_key);
        if (!l) continue;
        const QSizeF box = l->size();
        l->set_text(text);
        l->set_font(ui.font(common, true));
        // Only a text too long even at the readable floor takes two lines, at the same size.
        l->set_wrap(ui.text_width(text, common) > box.width());
        l->set_size(box);
        if (!l->text_fits()) ui.elide_to_fit(l, box.width(), text);
    }
}

}  // namespace tilvana
