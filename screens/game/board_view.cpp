/*
 * Draws the board screen of one GameFlow (header, columns of tiles, footer, effects) and turns
 * mouse, touch and screen-reader presses into drop requests. build() empties the scene and makes
 * the items anew, so it must run before the methods that use them. After a change on the Board,
 * render_board() matches the drawn tiles to it by tile id and then brings the texts, the danger
 * frame and the spoken descriptions up to date. A press or a move aims at a column and the release
 * asks GameFlow for the drop; the tile that start_fall() sends down is taken over by the next
 * render_board(). The rules stay with Board and GameFlow: the view reads them and keeps just what
 * is drawn, aimed at or moving.
 */
#include "screens/game/board_view.h"

#include <QEasingCurve>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QRandomGenerator>
#include <QSequentialAnimationGroup>
#include <QTouchEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/services.h"
#include "screens/game/game_flow.h"
#include "ui/swing.h"

namespace tilvana {

namespace {

// Returns the animation unstarted: the caller starts it or adds it to a group. Without a `parent`
// it belongs to the target and dies with it.
QPropertyAnimation* animate(QObject* target, const char* property, const QVariant& from,
                            const QVariant& to, int ms, QEasingCurve::Type easing,
                            QObject* parent = nullptr) {
    auto* a = new QPropertyAnimation(target, property, parent ? parent : target);
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(ms);
    a->setEasingCurve(easing);
    return a;
}

// Starts the animation and deletes `item` when it has run to its end.
void run_then_remove(QAbstractAnimation* animation, QGraphicsObject* item) {
    // The callers make the animation a child of `item`, so deleting the item frees both. It has to
    // be deleteLater: a plain delete here would destroy the animation while it is still emitting
    // its signal.
    QObject::connect(animation, &QAbstractAnimation::finished, item, &QObject::deleteLater);
    animation->start();
}

}  // namespace

Layer::Layer(QGraphicsItem* parent) : QGraphicsObject(parent) {
    // A layer paints nothing itself; it gives its children a common position and stacking, so
    // moving the layer moves them together.
    setFlag(ItemHasNoContents);
}

// ---------------------------------------------------------------------------------------------

TouchArea::TouchArea(QSizeF size, Handlers handlers, QGraphicsItem* parent)
    : QGraphicsObject(parent), _size(size), _on(std::move(handlers)) {
    setFlag(ItemHasNoContents);
    setAcceptedMouseButtons(Qt::LeftButton);
    // Qt hands touch events just to items that ask for them; without this a finger would arrive as
    // a mouse press.
    setAcceptTouchEvents(true);
}

// The pointer's x on the screen that holds the board, which may stand anywhere in the window.
qreal TouchArea::screen_x(QPointF scene_pos) const {
    // The result is in the parent's coordinates, the same ones the board metrics use, so
    // column_at() can take it as it is.
    return mapToParent(mapFromScene(scene_pos)).x();
}

void TouchArea::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // One pointer at a time: while a finger is followed (_touch_id is not negative) a mouse press
    // is passed on, as is any button but the left.
    if (event->button() != Qt::LeftButton || _touch_id >= 0) {
        event->ignore();
        return;
    }
    _mouse_down = true;
    event->accept();
    _on.press(screen_x(event->scenePos()));
}

void TouchArea::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (_mouse_down) _on.move(screen_x(event->scenePos()));
}

void TouchArea::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_mouse_down) return;
    // Cleared before the handler runs, so whatever the drop sets going finds no button held.
    _mouse_down = false;
    _on.release();
}

bool TouchArea::sceneEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // An event lists the points of all fingers, so the one being followed is told by its id.
        // With finger 0 down, a press of finger 1 is skipped and so are its later moves. When
        // finger 0 lifts, finger 1 does not take over, since it is no longer in the Pressed state;
        // it has to be set down again.
        for (const QEventPoint& p : static_cast<QTouchEvent*>(event)->points()) {
            const qreal x = screen_x(p.scenePosition());
            if (p.state() == QEventPoint::Pressed) {
                if (_touch_id >= 0 || _mouse_down) continue;  // one finger at a time
                _touch_id = p.id();
                _on.press(x);
            } else if (p.id() != _touch_id) {
                continue;
            } else if (p.state() == QEventPoint::Released) {
                _touch_id = -1;
                _on.release();
            } else if (p.state() == QEventPoint::Updated) {
                _on.move(x);
            }
        }
        // Taking the touch keeps Qt from replaying it as a mouse press.
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        // The finger is forgotten without a call to release, so a touch the system takes away
        // drops no tile.
        _touch_id = -1;
        event->accept();
        return true;
    default:
        return QGraphicsObject::sceneEvent(event);
    }
}

// ---------------------------------------------------------------------------------------------

DangerFrame::DangerFrame(qreal radius, QGraphicsItem* parent) : Widget(parent), _radius(radius) {
    // Takes no mouse buttons, so a press on the frame goes on to what lies under it.
    setAcceptedMouseButtons(Qt::NoButton);
}

void DangerFrame::set_border(qreal width, QColor color) {
    // An unchanged border asks for no repaint, which keeps the cached picture of the frame in use.
    if (width == _width && color == _color) return;
    _width = width;
    _color = color;
    update();
}

void DangerFrame::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (_width <= 0) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(_color, _width));
    painter->setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half the width would fall outside the box. With a width of
    // 4 the path moves in by 2 on each side and its radius shrinks by 2, which leaves the outer
    // edge on the box with the radius asked for.
    const qreal inset = _width / 2;
    painter->drawRoundedRect(box().adjusted(inset, inset, -inset, -inset), _radius - inset,
                             _radius - inset);
}

// ---------------------------------------------------------------------------------------------

BoardView::BoardView(GameFlow& game) : _game(game), _ui(game.svc().ui) {}

// A share of the view's height, held between two limits. For 0.021 with 16 to 28, a height of 1000
// gives 21, a height of 600 gives 12.6 and so 16, and a height of 1600 gives 33.6 and so 28.
qreal BoardView::font_px(qreal share, qreal lo, qreal hi) const {
    return std::clamp(_ui.vp().height() * share, lo, hi);
}

// The top left corner of a cell. Board rows count from the bottom and the scene's y grows
// downwards, so row ROWS - 1 stands at _m.top and row 0 lowest.
QPointF BoardView::cell_pos(int col, int row) const {
    return {_m.x0 + col * (_m.tile + _m.gap), _m.top + (Board::ROWS - 1 - row) * (_m.tile + _m.gap)};
}

// The grid with its padding. The panel, the danger frame and the touch area share this rectangle,
// so a press on the padding counts as well.
QRectF BoardView::board_rect() const {
    return QRectF(_m.x0, _m.top, _m.w, _m.h).adjusted(-PANEL_PAD, -PANEL_PAD, PANEL_PAD, PANEL_PAD);
}

void BoardView::build() {
    // Clearing takes the old items away, so each pointer to them is reset below before anything is
    // built. render_board() deletes _next and _falling, and a pointer left over from the last
    // build would be deleted twice.
    _game.clear();
    _drawn = {};  // their items went with the rest
    _score_title = _score = _best = _level = _goal = nullptr;
    _back = _undo = nullptr;
    _danger = nullptr;
    _highlight = nullptr;
    _tiles = _effects = nullptr;
    _touch = nullptr;
    _next = _ghost = _falling = nullptr;
    // -1 stands for no column aimed at.
    _aim_col = -1;
    _last_shake = 0;
    _columns.fill(nullptr);
    _last_move = nullptr;

    // Read again at each build and before the parts are made, since their sizes and places come
    // from it.
    _m = _ui.board_metrics();
    // The pictures of this screen (the board panel, the blobs, the tiles of every value) must fit
    // the pixmap cache together, or each frame draws again what the one before threw out. They
    // are kept in the window's own pixels, which the scene's units are scaled to.
    const QSizeF vp = _ui.vp();
    const qreal ratio = _ui.pixel_ratio();
    // Four bytes a pixel, in kilobytes. A view of 400 by 800 at a pixel ratio of 2 comes to 400 *
    // 800 * 4 * 4 / 1024 = 5000 for one screenful, times PICTURE_CACHE_SCREENS.
    const int wanted_kb =
        int(vp.width() * vp.height() * ratio * ratio * 4 * PICTURE_CACHE_SCREENS / 1024);
    // The cache belongs to the whole application, so its limit is raised where needed and not
    // lowered.
    if (QPixmapCache::cacheLimit() < wanted_kb) QPixmapCache::setCacheLimit(wanted_kb);
    // Has to come before the loop below, which finds the blobs among the children by their z
    // value.
    _ui.animate_bg(&_game, 3, BLOB_STEP_MS);
    // The blobs only drift: drawn once each and moved as pictures, the large soft shapes cost
    // a copy per frame instead of a fill.
    for (QGraphicsItem* item : _game.childItems())
        if (item->zValue() == UI::BLOB_Z) item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    build_header();
    build_board();
    build_footer();
    // Sets the shown score to the real one before render_board() compares the two, so a fresh
    // build shows the score at once instead of counting up to it. render_board() comes last
    // because it needs the header's labels, the tile layer and the footer's _next_top.
    show_score_now();
    render_board();
}

void BoardView::build_header() {
    Services& s = _game.svc();
    const qreal W = _ui.vp().width(), th = _m.top_h;
    const QColor muted(UI::MUTED);
    const auto centred = [&](Label* l, qreal y) {
        l->setZValue(Z_HEADER);
        l->set_size(QSizeF(W, l->text_size().height()));
        l->setPos(0, y);
    };

    _score_title = _ui.label(s.i18n.t(_game.daily() ? u"daily_short" : u"score"),
                             font_px(0.021, 16, 28), false, muted, &_game);
    centred(_score_title, th * 0.08);

    _score = _ui.label(s.i18n.digits(_game.board().score()), font_px(0.045, 34, 60), true,
                       Qt::white, &_game);
    _score->setZValue(Z_HEADER);
    a11y::describe(_score, QAccessible::StaticText,
                   s.i18n.t(u"a11y_score", {s.i18n.digits(_game.board().score())}));
    // 40% of the header tall, or the line's own height where the font needs more.
    _score->set_size(QSizeF(W, std::max(th * 0.4, _score->text_size().height())));
    _score->setPos(0, th * 0.24);

    auto* best_title = _ui.label(s.i18n.t(u"best"), font_px(0.017, 13, 22), false, muted, &_game);
    best_title->setZValue(Z_HEADER);
    best_title->setPos(16, th * 0.08);
    // Made empty, like the level and the goal below: refresh_texts() fills them in when build()
    // renders the board.
    _best = _ui.label(QString(), font_px(0.026, 20, 34), true, Qt::white, &_game);
    _best->setZValue(Z_HEADER);
    _best->setPos(16, th * 0.30);

    // Gets no place here: it is aligned to the right edge, so refresh_texts() sets its x once the
    // width of its text is known.
    _level = _ui.label(QString(), font_px(0.022, 17, 28), true, _ui.theme().accent_text, &_game);
    _level->setZValue(Z_HEADER);

    _back = _ui.button(QStringLiteral("↩"), font_px(0.024, 18, 30), [this] { _game.on_back(); },
                       {}, QColor(UI::BUTTON_BG), &_game);
    _back->setZValue(Z_HEADER);
    a11y::describe(_back, QAccessible::Button, s.i18n.t(u"back"));
    _back->setPos(W - 16 - _back->size().width(), th * 0.40);

    _goal = _ui.label(QString(), font_px(0.019, 15, 25), false, QColor(UI::GOLD), &_game);
    _goal->setZValue(Z_HEADER);
    _goal->setPos(0, th * 0.72);
}

void BoardView::build_board() {
    const QRectF panel = board_rect();
    auto* back = _ui.panel(_ui.panel_color(), PANEL_RADIUS, &_game);
    back->setZValue(Z_BOARD);
    back->set_size(panel.size());
    back->setPos(panel.topLeft());
    // Everything on the board repaints what lies under it; the panel below is a picture.
    back->setCacheMode(QGraphicsItem::DeviceCoordinateCache);

    _danger = new DangerFrame(PANEL_RADIUS, &_game);
    _danger->setZValue(Z_DANGER);
    _danger->set_size(panel.size());
    _danger->setPos(panel.topLeft());
    _danger->setCacheMode(QGraphicsItem::DeviceCoordinateCache);  // blinks by opacity alone

    _highlight = _ui.panel(Qt::white, _m.tile * 0.145, &_game);
    _highlight->setZValue(Z_HIGHLIGHT);
    _highlight->setOpacity(HIGHLIGHT_OPACITY);
    _highlight->set_size(QSizeF(_m.tile, _m.h));
    _highlight->hide();
    _highlight->setCacheMode(QGraphicsItem::DeviceCoordinateCache);

    // Tiles and effects have a layer each, so shake() can move the tiles while the ghost, the
    // pop-ups and the banner stay still.
    _tiles = new Layer(&_game);
    _tiles->setZValue(Z_TILES);
    _effects = new Layer(&_game);
    _effects->setZValue(Z_EFFECTS);

    // Each handler asks for the lock afresh, since it can change between press and release. A
    // press made while the board is locked aims at nothing; the test for _aim_col keeps later
    // moves of that same press from starting an aim once the lock is gone, and its release then
    // drops nothing.
    _touch = new TouchArea(panel.size(),
                           {[this](qreal x) {
                                if (!_game.board_locked()) aim(column_at(x));
                            },
                            [this](qreal x) {
                                if (!_game.board_locked() && _aim_col >= 0) aim(column_at(x));
                            },
                            [this] {
                                if (!_game.board_locked()) release();
                            }},
                           &_game);
    _touch->setZValue(Z_TOUCH);
    _touch->setPos(panel.topLeft());

    // For a screen reader: a column is pressed to drop the next tile into it.
    const I18n& i18n = _game.svc().i18n;
    for (int c = 0; c < Board::COLS; ++c) {
        auto* column = new a11y::Node(QAccessible::List, i18n.t(u"a11y_column", {i18n.digits(c + 1)}),
                                      QSizeF(_m.tile, _m.h), &_game);
        column->setZValue(Z_TOUCH);
        // Row ROWS - 1 is the top one, so the node covers its column from the top of the grid
        // down.
        column->setPos(cell_pos(c, Board::ROWS - 1));
        // Drops straight away, with no aim first: a screen reader sends a single press, with no
        // move or release.
        column->set_press([this, c] {
            if (!_game.board_locked()) _game.drop_requested(c);
        });
        _columns[size_t(c)] = column;
    }
    _last_move = new a11y::Node(QAccessible::StatusBar, QString(), QSizeF(_m.w, _m.tile), &_game);
    _last_move->setPos(_m.x0, _m.top + _m.h + PANEL_PAD);
    a11y::describe(_last_move, QAccessible::StatusBar, QString(), i18n.t(u"a11y_last_move"));
}

// A stone is a special value in the cell and not a number to read out, so it has a word of its
// own.
QString BoardView::tile_name(qint64 value) const {
    const I18n& i18n = _game.svc().i18n;
    return value == Board::STONE ? i18n.t(u"a11y_stone") : i18n.t(u"a11y_tile", {i18n.digits(value)});
}

void BoardView::describe_board() {
    const Board& b = _game.board();
    const I18n& i18n = _game.svc().i18n;
    for (int c = 0; c < Board::COLS; ++c) {
        a11y::Node* column = _columns[size_t(c)];
        if (!column) continue;
        // childItems() returns a list of its own, so the cells can be deleted while it is walked.
        qDeleteAll(column->childItems());
        int filled = 0;
        // From the bottom up, as the tiles stack.
        for (int r = 0; r < Board::ROWS; ++r) {
            const qint64 v = b.at(c, r);
            if (v == 0) continue;
            ++filled;
            auto* cell = new a11y::Node(QAccessible::ListItem, tile_name(v), QSizeF(_m.tile, _m.tile), column);
            // cell_pos() is in the screen's coordinates and the cell is a child of its column, so
            // the column's y is taken off; x is 0 for the same reason.
            cell->setPos(0, cell_pos(c, r).y() - column->y());
        }
        // Whether a column counts as full is can_drop()'s answer, not the number of filled cells;
        // the count just tells an empty column.
        const QString state = filled == 0                 ? i18n.t(u"a11y_column_empty")
                              : !b.can_drop(c)            ? i18n.t(u"a11y_column_full")
                                                          : QString();
        a11y::describe(column, QAccessible::List, i18n.t(u"a11y_column", {i18n.digits(c + 1)}), state);
    }
    if (_score)
        a11y::describe(_score, QAccessible::StaticText, i18n.t(u"a11y_score", {i18n.digits(b.score())}));
    if (_next) a11y::describe(_next, QAccessible::StaticText, i18n.t(u"a11y_next", {tile_name(b.next_value())}));
}

void BoardView::announce_drop(int col, const std::vector<MergeRecord>& merges, qint64 stones_broken,
                              bool game_over) {
    const I18n& i18n = _game.svc().i18n;
    // The parts are gathered and spoken as one message. A drop in column index 2 that makes an 8
    // with chain 1 gives the drop in column 3 and the merge to 8; the combo is added from a chain
    // of 2 on, by the longest chain among the merges.
    QStringList said{i18n.t(u"a11y_dropped", {i18n.digits(col + 1)})};
    int chain = 0;
    for (const MergeRecord& m : merges) {
        said << i18n.t(u"a11y_merged", {i18n.digits(m.value)});
        chain = std::max(chain, m.chain);
    }
    if (merges.empty()) said << i18n.t(u"a11y_no_merge");
    if (chain >= 2) said << i18n.t(u"combo", {i18n.digits(chain)});
    if (stones_broken > 0) said << i18n.t(u"a11y_stones_broken", {i18n.digits(stones_broken)});
    if (game_over) said << i18n.t(u"a11y_game_over", {i18n.digits(_game.board().score())});
    a11y::announce(_last_move, said.join(u' '));
}

void BoardView::build_footer() {
    Services& s = _game.svc();
    const qreal W = _ui.vp().width(), bottom = _m.top + _m.h;
    auto* title = _ui.label(s.i18n.t(u"next"), font_px(0.017, 13, 22), false, QColor(UI::MUTED),
                            &_game);
    title->setZValue(Z_NEXT);
    title->set_size(QSizeF(W, title->text_size().height()));
    title->setPos(0, bottom + 18);
    // At least 44 below the board, or lower where a larger title font reaches further down.
    _next_top = std::max(bottom + 44, title->y() + title->size().height());
    // Half the width taken up in the middle of the footer: the title or the next tile at the
    // height of its pulse, whichever is wider. refresh_undo() measures its room by this, so it
    // must be set before the call below.
    _next_half = std::max(title->text_size().width(), _m.tile * NEXT_SCALE * NEXT_PULSE) / 2;

    // A daily game has no undo button; _undo stays null and refresh_undo() returns at once.
    if (_game.daily()) return;
    _undo = _ui.button(QString(), font_px(0.019, 15, 24), [this] { _game.undo_requested(); }, {},
                       QColor(UI::BUTTON_BG), &_game);
    _undo->setZValue(Z_UNDO);
    a11y::describe(_undo, QAccessible::Button, QString());
    _undo->setPos(16, bottom + 24);
    refresh_undo();
}

void BoardView::refresh_undo() {
    if (!_undo) return;
    Services& s = _game.svc();
    const qint64 items = s.economy.count(Item::undo);
    const int left = _game.undos_left();
    // The undos left in this game are shown first; once they are used up, the undo items owned are
    // shown as a signed number. With 2 left and 3 items it shows 2, with 0 left and 3 items the
    // signed 3, and with neither 0.
    const QString count = left <= 0 && items > 0 ? s.i18n.signed_digits(items)
                                                 : s.i18n.digits(left);
    _undo->label()->set_text(QStringLiteral("⏪ %1 (%2)").arg(s.i18n.t(u"undo"), count));
    // The button keeps left of the centred next tile; where the word does not fit beside it
    // (larger text on a narrow phone), the arrow and the count say it alone.
    const qreal room = _ui.vp().width() / 2 - _next_half - 8 - _undo->x();
    if (_undo->label()->text_size().width() + 2 * Button::MARGIN_X > room)
        _undo->label()->set_text(QStringLiteral("⏪ (%1)").arg(count));
    // The width follows whichever text was chosen and the height stays, so this comes after the
    // choice.
    _undo->set_size(QSizeF(_undo->label()->text_size().width() + 2 * Button::MARGIN_X,
                           _undo->size().height()));
    // The word is still spoken when the button is too narrow to show it.
    a11y::describe(_undo, QAccessible::Button, s.i18n.t(u"undo"), count);
    // Takes both a position to go back to and something to pay with: an undo left in this game or
    // an item.
    const bool usable = _game.has_undo_snapshot() && (left > 0 || items > 0);
    _undo->set_enabled(usable);
}

void BoardView::show_score_now() {
    // A count still running would write its next number over the one set here.
    if (_count_up) _count_up->stop();
    _shown_score = _game.board().score();
    if (_score) _score->set_text(_game.svc().i18n.digits(_shown_score));
}

void BoardView::refresh_texts() {
    Services& s = _game.svc();
    const Board& b = _game.board();
    const qreal W = _ui.vp().width();
    // A daily game is measured against the best kept under its own key, or 0 when there is none
    // yet; other games against the overall best.
    const qint64 best = _game.daily() ? s.store.daily_best.value(_game.daily_key(), 0)
                                      : s.store.best_score;
    _best->set_text(s.i18n.digits(best));
    // In a daily game the same label tells the moves left instead of the level.
    _level->set_text(_game.daily() ? s.i18n.t(u"moves", {s.i18n.digits(b.moves_left())})
                                   : s.i18n.t(u"level", {s.i18n.digits(b.level())}));
    // Placed after the text is set, because its right edge stays 16 from the side and its width
    // changes with the text.
    _level->setPos(W - 16 - _level->size().width(), _m.top_h * 0.08);
    const std::optional<qint64> goal = _game.daily() ? std::nullopt : _game.current_goal();
    _goal->set_text(goal ? s.i18n.t(u"goal", {s.i18n.digits(*goal)}) : QString());
    _goal->set_size(QSizeF(W, _goal->text_size().height()));
}

// ---------------------------------------------------------------------------------------------

void BoardView::render_board(const std::vector<MergeRecord>& merges) {
    const Board& b = _game.board();
    // The items drawn so far: the tiles still on the board take theirs back, the rest are deleted.
    DrawnTiles before = std::exchange(_drawn, {});
    // Hands out the item drawn for an id and leaves an empty slot behind. An item goes to one cell
    // at most, and what remains in `before` at the end is what has left the board.
    const auto take = [&before](Board::TileId id) {
        for (auto& column : before)
            for (DrawnTile& d : column)
                if (d.item && d.id == id) return std::exchange(d, {});
        return DrawnTile{};
    };

    for (int c = 0; c < Board::COLS; ++c) {
        for (int r = 0; r < Board::ROWS; ++r) {
            const qint64 v = b.at(c, r);
            if (v == 0) continue;
            const Board::TileId id = b.tile_id(c, r);
            DrawnTile d = take(id);
            // The tile that fell becomes the board's tile, with no swap to be seen. Its fall is
            // stopped first, or it would go on moving the tile after setPos() below has put it in
            // place.
            if (!d.item && _falling && id == b.last_drop_id()) {
                if (_fall) _fall->stop();
                d.item = std::exchange(_falling, nullptr);
            }
            if (!d.item) {
                d.item = _ui.tile(v, _m.tile, 1.0, _tiles);
            } else if (d.item->value() != v) {
                // The same tile with another value, as after a merge that kept its id: the item
                // stays and only its look changes.
                d.item->set_look(_ui.tile_look(v, _m.tile));
            }
            d.id = id;
            Tile* t = d.item;
            t->setPos(cell_pos(c, r));
            // Stacked in the order of the cells, so a growing tile covers the same neighbours
            // wherever its item came from.
            t->setZValue(c * Board::ROWS + r);
            // A merge record names the cell where its result stands, so a tile pops when any
            // record points at its cell.
            const bool pops = std::any_of(merges.begin(), merges.end(), [&](const MergeRecord& m) {
                return m.pos == Cell{c, r};
            });
            // A pop on a tile still popping from the drop before takes over from it (Qt runs one
            // animation per property of an item).
            if (pops && _ui.reduce_motion()) {
                t->setOpacity(0);
                animate(t, "opacity", 0.0, 1.0, CALM_FADE_MS, QEasingCurve::Linear)
                    ->start(QAbstractAnimation::DeleteWhenStopped);
            } else if (pops) {
                // Scaled about its middle; the default origin is the top left corner, and the tile
                // would grow out of its cell from there.
                t->setTransformOriginPoint(_m.tile / 2, _m.tile / 2);
                t->setScale(POP_SCALE);
                animate(t, "scale", POP_SCALE, 1.0, POP_MS, QEasingCurve::OutBack)
                    ->start(QAbstractAnimation::DeleteWhenStopped);
            }
            _drawn[size_t(c)][size_t(r)] = d;
        }
    }
    // Slots that were taken hold null, and deleting null does nothing.
    for (auto& column : before)
        for (DrawnTile& d : column) delete d.item;
    // Still set here if the fallen tile was not matched to a cell, as when it merged into another
    // and its id is gone.
    delete _falling;
    _falling = nullptr;

    delete _next;
    const qreal side = _m.tile * NEXT_SCALE;
    _next = _ui.tile(b.next_value(), side, 1.0, &_game);
    _next->setZValue(Z_NEXT);
    _next->setPos((_ui.vp().width() - side) / 2, _next_top);
    _next->setTransformOriginPoint(side / 2, side / 2);
    // The pulse runs for as long as the board is shown, so it redraws only when the tile's
    // drawn size changes by half a pixel. It follows the kit's clock, as Varid's bob does: where
    // that clock stands still (--screenshot) the tile keeps its size, whatever the load.
    if (!_ui.reduce_motion()) {
        Tile* next = _next;
        // The step is given as a scale: for a tile 50 wide, 0.5 / 50 = 0.01 changes its size by
        // half a pixel.
        new Swing(next, 1.0, NEXT_PULSE, NEXT_PULSE_MS, 0.5 / side, [next](qreal s) { next->setScale(s); },
                  _ui.motion_clock());
    }

    count_score_up();
    refresh_texts();
    update_danger();
    // Comes after the new _next is made, since it describes that tile as well as the columns and
    // the score.
    describe_board();
}

void BoardView::count_score_up() {
    const qint64 score = _game.board().score();
    if (score == _shown_score) {
        _score->set_text(_game.svc().i18n.digits(score));
        return;
    }
    if (_count_up) _count_up->stop();
    // A child of the label, so a rebuild that deletes the label ends the count too.
    auto* count = new QVariantAnimation(_score);
    count->setStartValue(double(_shown_score));
    count->setEndValue(double(score));
    count->setDuration(COUNT_UP_MS);
    const I18n& i18n = _game.svc().i18n;
    Label* label = _score;
    // The captured reference is to the service's own I18n and not to a local, so it still holds
    // after this method returns. The label as context ends the connection when it is deleted.
    QObject::connect(count, &QVariantAnimation::valueChanged, label, [label, &i18n](const QVariant& v) {
        const QString text = i18n.digits(std::llround(v.toDouble()));
        // Many frames round to the same number; the text is set only when its digits change.
        if (text != label->text()) label->set_text(text);
    });
    _count_up = count;
    // Holds the goal of the count, not the number on the screen. If a count from 100 to 120 is cut
    // short by a score of 150, the next one starts at 120.
    _shown_score = score;
    count->start(QAbstractAnimation::DeleteWhenStopped);
}

void BoardView::update_danger() {
    const Board& b = _game.board();
    if (_blink) _blink->stop();
    bool danger = false;
    for (int c = 0; c < Board::COLS; ++c) danger = danger || b.at(c, DANGER_ROW) != 0;
    // Stopping a blink leaves the opacity where it was, and `finished` is not emitted then, so the
    // frame is made whole here.
    _danger->setOpacity(1.0);
    // A tile in DANGER_ROW of any column is enough to show the frame; when the game is over there
    // is nothing left to warn of.
    if (!danger || b.game_over()) {
        _danger->set_border(0, Qt::transparent);
        return;
    }
    _danger->set_border(DANGER_BORDER, QColor(DANGER_RED));
    if (_ui.reduce_motion()) return;  // a steady frame
    // Down to DANGER_LOW and back, DANGER_BLINKS times. The animations only wake the frame: how
    // far the blink is goes by the kit's clock, so where that clock stands still (--screenshot)
    // the frame stays whole, whatever the load.
    auto* blink = new QSequentialAnimationGroup(_danger);
    DangerFrame* frame = _danger;
    const MotionClock clock = _ui.motion_clock();
    const qint64 started = clock();
    for (int leg = 0; leg < 2; ++leg) {
        auto* wake = new QVariantAnimation(blink);
        wake->setStartValue(0.0);
        wake->setEndValue(1.0);
        wake->setDuration(DANGER_LEG_MS);
        QObject::connect(wake, &QVariantAnimation::valueChanged, frame, [frame, clock, started] {
            // Capped at the end of the last blink, where the remainder below is 0 and the frame is
            // whole, so a late frame cannot begin another blink.
            const qint64 t = std::min<qint64>(clock() - started, qint64(2) * DANGER_LEG_MS * DANGER_BLINKS);
            const qint64 in_blink = t % (2 * DANGER_LEG_MS);
            // Rises from 0 to 1 over the first leg and falls back over the second. With legs of
            // 300 ms, 450 ms into a blink gives min(450, 150) / 300 = 0.5, halfway back up from
            // DANGER_LOW.
            const qreal down = qreal(std::min(in_blink, 2 * DANGER_LEG_MS - in_blink)) / DANGER_LEG_MS;
            frame->setOpacity(1.0 - (1.0 - DANGER_LOW) * down);
        });
        blink->addAnimation(wake);
    }
    blink->setLoopCount(DANGER_BLINKS);
    QObject::connect(blink, &QAbstractAnimation::finished, frame, [frame] { frame->setOpacity(1.0); });
    _blink = blink;
    blink->start(QAbstractAnimation::DeleteWhenStopped);
}

// False as well while the frame stands steady, as it does with reduced motion or after the last
// blink.
bool BoardView::danger_blinking() const {
    return _blink && _blink->state() == QAbstractAnimation::Running;
}

// Column by column and from the bottom up, without the gaps. The falling tile, the next tile and
// the ghost are not among them.
std::vector<Tile*> BoardView::board_tiles() const {
    std::vector<Tile*> tiles;
    for (const auto& column : _drawn)
        for (const DrawnTile& d : column)
            if (d.item) tiles.push_back(d.item);
    return tiles;
}

// ---------------------------------------------------------------------------------------------

void BoardView::start_fall(qint64 value, int col) {
    // Asked while the board does not yet hold this tile; afterwards the column would have a
    // different landing row. The column must be one that can take a drop.
    const int row = _game.board().landing_row(col);
    _falling = _ui.tile(value, _m.tile, 1.0, _tiles);
    // The tiles on the board have z values from 0 to COLS * ROWS - 1, so this is the first one
    // above them.
    _falling->setZValue(Board::COLS * Board::ROWS);  // over the board's tiles
    // Starts a whole tile and 6 more above the grid, clear of the top row.
    const QPointF from(cell_pos(col, 0).x(), _m.top - _m.tile - 6);
    _falling->setPos(from);
    _fall = animate(_falling, "pos", from, cell_pos(col, row), GameFlow::FALL_MS, QEasingCurve::InQuad);
    _fall->start(QAbstractAnimation::DeleteWhenStopped);
}

void BoardView::burst(const MergeRecord& merge, QColor color) {
    const QPointF at = cell_pos(merge.pos.col, merge.pos.row) + QPointF(_m.tile / 2, _m.tile / 2);
    // The kit may return no burst, so the result is tested before it is used.
    if (Burst* b = _ui.burst(_effects, at, color)) b->setZValue(FX_BURST);
}

void BoardView::combo_banner(int chain) {
    const qreal W = _ui.vp().width();
    // As wide as the view where that is narrower than 500, so the banner does not run over the
    // sides.
    const QSizeF box(std::min<qreal>(500, W), 70);
    Label* banner = _ui.label(_game.svc().i18n.t(u"combo", {_game.svc().i18n.digits(chain)}),
                              font_px(0.04, 30, 52), true, QColor(UI::GOLD), _effects);
    banner->setZValue(FX_BANNER);
    banner->set_size(box);
    banner->setPos((W - box.width()) / 2, _m.top + 0.35 * _m.h);
    banner->setTransformOriginPoint(box.width() / 2, box.height() / 2);
    // Grow (or fade in), stay and fade out run one after the other; the banner is deleted at the
    // end of the last.
    auto* life = new QSequentialAnimationGroup(banner);
    if (_ui.reduce_motion()) {
        banner->setOpacity(0);
        life->addAnimation(animate(banner, "opacity", 0.0, 1.0, CALM_FADE_MS, QEasingCurve::Linear, life));
    } else {
        banner->setScale(0.3);
        life->addAnimation(animate(banner, "scale", 0.3, 1.0, BANNER_GROW_MS, QEasingCurve::OutBack, life));
    }
    life->addPause(BANNER_STAY_MS);
    life->addAnimation(animate(banner, "opacity", 1.0, 0.0, BANNER_FADE_MS, QEasingCurve::Linear, life));
    run_then_remove(life, banner);
}

void BoardView::spawn_score_fx(const std::vector<MergeRecord>& merges) {
    const I18n& i18n = _game.svc().i18n;
    for (const MergeRecord& m : merges) {
        // The points of one merge are its value times its place in the chain: an 8 made at chain 2
        // shows 16.
        Label* pop = _ui.label(i18n.signed_digits(m.value * m.chain), _m.tile * 0.34,
                               true, QColor(UI::GOLD), _effects);
        pop->setZValue(FX_POPUP);
        pop->set_size(QSizeF(_m.tile, pop->text_size().height()));
        const QPointF at = cell_pos(m.pos.col, m.pos.row) - QPointF(0, 8);
        pop->setPos(at);
        // The rise and the fade run side by side for the same time, so the number is gone when it
        // reaches its height of 0.8 of a tile.
        auto* life = new QParallelAnimationGroup(pop);
        if (!_ui.reduce_motion())  // reduced: it fades where it stands
            life->addAnimation(animate(pop, "y", at.y(), at.y() - 0.8 * _m.tile, POPUP_MS,
                                       QEasingCurve::Linear, life));
        life->addAnimation(animate(pop, "opacity", 1.0, 0.0, POPUP_MS, QEasingCurve::Linear, life));
        run_then_remove(life, pop);
    }
}

void BoardView::shake(qreal strength) {
    if (_shake) _shake->stop();
    // Noted before the check for reduced motion, so the strength is on record even when nothing
    // moves.
    _last_shake = strength;
    if (_ui.reduce_motion()) return;
    // The new path begins at the origin, and the shake stopped above may have left the layer off
    // it.
    _tiles->setPos(0, 0);
    auto* rng = QRandomGenerator::global();
    // From -strength up to, but not including, +strength. With a strength of 6, a draw of 0.75
    // gives 3.
    const auto offset = [&] { return (rng->generateDouble() * 2 - 1) * strength; };
    auto* steps = new QSequentialAnimationGroup(_tiles);
    QPointF at(0, 0);
    // Each step starts where the one before ended, so the layer does not jump; one more step after
    // the loop brings it back to its place.
    for (int i = 0; i < SHAKE_STEPS; ++i) {
        const QPointF to(offset(), offset());
        steps->addAnimation(animate(_tiles, "pos", at, to, SHAKE_STEP_MS, QEasingCurve::Linear, steps));
        at = to;
    }
    steps->addAnimation(animate(_tiles, "pos", at, QPointF(0, 0), SHAKE_BACK_MS, QEasingCurve::Linear,
                                steps));
    Layer* tiles = _tiles;
    // Stopped early by the next shake or gone with a rebuild, the layer still ends in its place.
    QObject::connect(steps, &QObject::destroyed, tiles, [tiles] { tiles->setPos(0, 0); });
    _shake = steps;
    steps->start(QAbstractAnimation::DeleteWhenStopped);
}

bool BoardView::shaking() const {
    return _shake && _shake->state() == QAbstractAnimation::Running;
}

// ---------------------------------------------------------------------------------------------

int BoardView::column_at(qreal scene_x) const {
    // A gap belongs to the column on its left. With x0 at 20, a tile of 60 and a gap of 6, x = 150
    // gives 130 / 66 = 1.97 and so column 1. A pointer beyond either edge is held to the outermost
    // column by the clamp.
    const int col = int((scene_x - _m.x0) / (_m.tile + _m.gap));  // truncates toward zero
    return std::clamp(col, 0, Board::COLS - 1);
}

void BoardView::aim(int col) {
    // Nothing to do when the same column is aimed at and its ghost is either shown or not
    // possible. If the column can take a tile but the ghost is missing, it is made again below.
    if (col == _aim_col && (_ghost || !_game.board().can_drop(col))) return;
    _aim_col = col;
    _highlight->setPos(cell_pos(col, 0).x(), _m.top);
    _highlight->show();
    clear_ghost();
    const Board& b = _game.board();
    // A column that takes no tile is still highlighted, but gets no ghost.
    if (!b.can_drop(col)) return;
    _ghost = _ui.tile(b.next_value(), _m.tile, GHOST_OPACITY, _effects);
    _ghost->setZValue(FX_GHOST);
    // The screen reader already hears the next tile by its own description, and the ghost is just
    // a picture of it.
    a11y::hide(_ghost);
    _ghost->setPos(cell_pos(col, b.landing_row(col)));
}

void BoardView::release() {
    // Kept before clear_aim() sets it to -1. The ghost and the highlight are gone by the time the
    // drop is asked for, and with no column aimed at the release does nothing.
    const int col = _aim_col;
    clear_aim();
    if (col >= 0) _game.drop_requested(col);
}

void BoardView::clear_aim() {
    _aim_col = -1;
    // Null before the first build, when there is no highlight to hide.
    if (_highlight) _highlight->hide();
    clear_ghost();
}

void BoardView::clear_ghost() {
    delete _ghost;
    _ghost = nullptr;
}

}  // namespace tilvana
