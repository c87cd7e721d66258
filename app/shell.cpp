#include "app/shell.h"

#include <QAbstractAnimation>
#include <QBackingStore>
#include <QPaintEngine>
#include <QPixmapCache>
#include <QCloseEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/allocator.h"
#include "app/services.h"
#include "platform/start_marks.h"
#include "ui/device_paint.h"
#include "ui/swing.h"

namespace tilvana {

Q_LOGGING_CATEGORY(lc_shell, "tilvana.shell")

Screen::Screen(Services& s) : services(s) {
    setFlag(ItemHasNoContents);
}

void Screen::clear() {
    const QList<QGraphicsItem*> items = childItems();
    if (items.isEmpty()) return;
    for (QGraphicsItem* item : items) {
        item->hide();
        // Out of the scene, the items neither show nor take input any more, and removing them
        // there also detaches them from this screen.
        if (QGraphicsScene* s = item->scene()) {
            s->removeItem(item);
        } else {
            item->setParentItem(nullptr);
        }
    }
    // An item that is an object goes by deleteLater(), which a deleteLater() it already had
    // pending (a toast giving way, an effect at its end) does not make a second delete.
    QList<QGraphicsItem*> plain;
    for (QGraphicsItem* item : items) {
        if (QGraphicsObject* object = item->toGraphicsObject()) {
            object->deleteLater();
        } else {
            plain.append(item);
        }
    }
    if (!plain.isEmpty()) QTimer::singleShot(0, qApp, [plain] { qDeleteAll(plain); });
}

QRectF Screen::boundingRect() const {
    return QRectF(QPointF(0, 0), services.ui.vp());
}

// A picture made at the window's ratio, copied 1:1 onto its pixels (see ui/device_paint.h).
class WindowPicture : public QGraphicsPixmapItem {
public:
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        draw_picture(painter, offset(), pixmap());
    }
};

// The window. Size changes, the back key and the close request go to the shell; everything else
// is an ordinary graphics view.
class ShellView : public QGraphicsView {
public:
    ShellView(QGraphicsScene* scene, Shell& shell) : QGraphicsView(scene), _shell(shell) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QGraphicsView::resizeEvent(event);
        _shell.window_resized();
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (is_back_key(event)) {
            // Holding the key down must not walk back through several screens.
            if (!event->isAutoRepeat()) _shell.back();
            event->accept();
            return;
        }
        QGraphicsView::keyPressEvent(event);
    }

    void keyReleaseEvent(QKeyEvent* event) override {
        // Android finishes the activity on an unaccepted back release.
        if (is_back_key(event)) {
            event->accept();
            return;
        }
        QGraphicsView::keyReleaseEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        if (!_painted) start_mark("first paint begins");
        paint_by_areas(event);
        // Most of the window painted: the backdrop's pages have all been read.
        const QRect all = event->region().boundingRect();
        if (2 * qint64(all.width()) * all.height() >= qint64(width()) * height())
            _shell._services.ui.release_backdrop_pages();
        if (_painted) return;
        _painted = true;
        start_mark("first paint done");
        release_font_pages();
        _shell.first_frame_painted();
    }

    void showEvent(QShowEvent* event) override {
        QGraphicsView::showEvent(event);
        // A window shown may still not be seen (unmapped by the window manager, on another
        // desktop): its own window tells, through its expose events.
        if (QWindow* window = windowHandle(); window && window != _watched) {
            window->installEventFilter(this);
            _watched = window;
        }
        _shell.window_visibility_changed();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _watched && event->type() == QEvent::Expose)
            _shell.window_exposed_changed(_watched->isExposed());
        return QGraphicsView::eventFilter(watched, event);
    }

    void hideEvent(QHideEvent* event) override {
        QGraphicsView::hideEvent(event);
        _shell.window_visibility_changed();
    }

    void changeEvent(QEvent* event) override {
        QGraphicsView::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange) _shell.window_visibility_changed();
    }

    void closeEvent(QCloseEvent* event) override {
        // The shell decides, after writing the save file.
        event->ignore();
        _shell.close_request();
    }

private:
    // The view paints each of a few rectangles in turn, each under a clip of that rectangle
    // alone: under the clip of a region of many rects, the raster engine blends every copy of a
    // picture through its thread pool (see ui/device_paint.h).
    void paint_by_areas(QPaintEvent* event) {
        const QRegion& region = event->region();
        QBackingStore* store = region.rectCount() > 1 ? backingStore() : nullptr;
        QPaintDevice* device = store ? store->paintDevice() : nullptr;
        QPaintEngine* engine = device ? device->paintEngine() : nullptr;
        if (!engine || engine->isActive()) {
            QGraphicsView::paintEvent(event);
            return;
        }
        // The engine's clip is the region on the window's pixels; only a plain shift of it (no
        // scaling in between) is split here.
        const QRegion clip = engine->systemClip();
        const QPoint offset = clip.boundingRect().topLeft() - region.boundingRect().topLeft();
        if (clip != region.translated(offset)) {
            QGraphicsView::paintEvent(event);
            return;
        }
        for (const QRect& area : paint_areas(region)) {
            engine->setSystemClip(QRegion(area.translated(offset)));
            QPaintEvent part(area);
            QGraphicsView::paintEvent(&part);
        }
        engine->setSystemClip(clip);
    }

    static bool is_back_key(const QKeyEvent* event) {
        return event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back;
    }

    Shell& _shell;
    bool _painted = false;
    QPointer<QWindow> _watched;
};

Shell::Shell(Services& services, ScreenTable table, QObject* parent)
    : QObject(parent), _services(services), _table(std::move(table)),
      _scene(std::make_unique<QGraphicsScene>()) {
    // Screens animate and rebuild often; a spatial index would be rebuilt more than it is used.
    _scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    _background = _scene->addRect(QRectF(), Qt::NoPen);
    _background->setZValue(-1e6);
    _background->setAcceptedMouseButtons(Qt::NoButton);
    _sides = new WindowPicture;
    _scene->addItem(_sides);
    _sides->setZValue(-1e6 + 1);
    _sides->setAcceptedMouseButtons(Qt::NoButton);
    _sides->hide();

    auto* view = new ShellView(_scene.get(), *this);
    _view.reset(view);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setTransformationAnchor(QGraphicsView::NoAnchor);
    view->setResizeAnchor(QGraphicsView::NoAnchor);
    // No smooth pixmap transform by default: under it the raster engine blends even a picture
    // copied 1:1 (the caches of items, drawn on the window's pixels) through its thread pool.
    // What is drawn scaled asks for smoothing itself (ui/device_paint.h).
    view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    view->setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    view->setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing);
    view->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    // The view's background brush covers every pixel it repaints: the viewport's own fill of the
    // same area underneath would be paid for in every frame and never seen.
    view->viewport()->setAutoFillBackground(false);
    view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    view->setWindowTitle(QStringLiteral("Tilvana"));

    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &Shell::application_state_changed);

    refresh_theme();
    window_resized();
    connect(&_services.store, &Store::cannot_save, this, [this] { _tell_cannot_save(); });
    connect(&_services.store, &Store::noticed, this, [this] { _tell_store_notices(); });
    // Most of what a screen's first frame cached is never drawn again: the pictures of the texts,
    // buttons and glows that stand still stay on the window's pixels as they are. They go once
    // the start, or the way back from a game, has settled (about 4 MB of the menu at 1080x1920);
    // what is drawn again is made again, once.
    _pictures_settle = new QTimer(this);
    _pictures_settle->setObjectName(QStringLiteral("pictures settle"));
    _pictures_settle->setSingleShot(true);
    _pictures_settle->setInterval(PICTURES_SETTLE_MS);
    connect(_pictures_settle, &QTimer::timeout, this, [] { give_back_pictures(false); });
    _save_notice_timer.setSingleShot(true);
    connect(&_save_notice_timer, &QTimer::timeout, this, [this] {
        delete _save_notice;
        _save_notice = nullptr;
        _save_notice_lines.clear();
    });
}

Shell::~Shell() {
    // Screens first: their items live in the scene, and the scene must outlive them.
    _retired.clear();
    _current.reset();
    _view.reset();
    _scene.reset();
}

QGraphicsView* Shell::view() {
    return _view.get();
}

QGraphicsScene* Shell::scene() {
    return _scene.get();
}

void Shell::start(bool autoplay) {
    window_resized();
    refresh_theme();
    _services.notify.on_app_open();
    start_mark("notify");
    _grant_daily_login_gift();
    show_screen(ScreenId::menu);
    _tell_store_notices();
    if (!_services.store.cannot_save_where().isEmpty()) _tell_cannot_save();
    if (!autoplay) return;
    if (!_table.contains(ScreenId::game)) {
        std::fputs("tilvana: --autoplay needs the play screen, which this build does not have\n",
                   stderr);
        emit quit_requested(2);
        return;
    }
    GameArgs args = autoplay_args;
    args.autoplay = true;
    show_screen(ScreenId::game, args);
    if (_current) _current->start_autoplay();
}

void Shell::show_screen(ScreenId id, const GameArgs& game) {
    const auto factory = _table.constFind(id);
    if (factory == _table.constEnd() || !*factory) {
        qCWarning(lc_shell) << "this build has no screen" << screen_name(id);
        return;
    }
    refresh_theme();
    if (_current) {
        // The old screen may be the one whose button asked for this; it goes at the end of the
        // frame, and with it whatever it was still waiting for.
        _current->hide();
        _current->setEnabled(false);
        _retired.push_back(std::move(_current));
        const bool leaving_game = current_name == ScreenId::game && id != ScreenId::game;
        QTimer::singleShot(0, this, [this, leaving_game] {
            _retired.clear();
            // The play screen raised the picture cache to hold every tile value and effect it
            // drew; once it is gone, those pictures go, the cache goes back to the size other
            // screens need and the heap gives back what the pictures held.
            if (!leaving_game) return;
            give_back_pictures(true);
            _pictures_settle->start();
        });
    }
    previous_name = current_name;
    current_name = id;
    _current = (*factory)(_services);
    _current->shell = this;
    _current->game_args = game;
    _scene->addItem(_current.get());
    place_current();
    _current->start();
    if (_asleep) hold_screen();
    emit screen_shown(id);
}

void Shell::refresh_theme() {
    _background->setBrush(_services.ui.bg_color());
    _view->setBackgroundBrush(_services.ui.bg_color());
    refresh_sides();
}

QRectF Shell::column_for(QSizeF layout) {
    const qreal widest = std::floor(layout.height() * PHONE_MAX_ASPECT);
    if (layout.width() <= widest) return QRectF(QPointF(0, 0), layout);
    return QRectF(std::round((layout.width() - widest) / 2), 0, widest, layout.height());
}

void Shell::place_current() {
    if (!_current) return;
    _current->setPos(_column.topLeft());
    // What drifts or slides past the column's edges stays inside it.
    _current->setFlag(QGraphicsItem::ItemClipsChildrenToShape,
                      _column.size() != _scene->sceneRect().size());
}

// The hero art over the whole window, dimmed more than a screen's own, so that the column
// stands out from it.
void Shell::refresh_sides() {
    if (!_sides) return;
    const QSizeF window = _scene->sceneRect().size();
    if (window.isEmpty() || _column.size() == window) {
        _sides->hide();
        _sides->setPixmap(QPixmap());
        _sides_key.clear();
        return;
    }
    // Made again only for a new window size, scale or theme.
    const QString key = QStringLiteral("%1x%2@%3 %4")
                            .arg(window.width())
                            .arg(window.height())
                            .arg(_services.ui.pixel_ratio())
                            .arg(_services.ui.bg_color().name());
    if (key == _sides_key && _sides->isVisible()) return;
    _sides_key = key;
    QColor scrim = _services.ui.bg_color();
    scrim.setAlphaF(SIDES_SCRIM);
    QPixmap picture = _services.ui.backdrop(window, _services.ui.bg_color(), scrim);
    picture.setDevicePixelRatio(_services.ui.pixel_ratio());
    _sides->setPixmap(picture);
    _sides->setPos(0, 0);
    _sides->show();
}

void Shell::give_back_pictures(bool default_size) {
    if (default_size) QPixmapCache::setCacheLimit(PICTURE_CACHE_KB);
    QPixmapCache::clear();
    give_back_free_memory();
}

void Shell::after_first_frame(QObject* context, std::function<void()> then) {
    if (_first_frame_painted) {
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    _after_first_frame.emplace_back(context, std::move(then));
}

void Shell::first_frame_painted() {
    _first_frame_painted = true;
    // The items the first frame drew without a cache get theirs now (see ui/widgets.h).
    cache_deferred_items(_scene.get());
    _pictures_settle->start();
    // Once the frame is on its way to the screen.
    for (auto& [context, then] : _after_first_frame)
        if (context) QTimer::singleShot(0, context, std::move(then));
    _after_first_frame.clear();
}

void Shell::back() {
    if (_current && _current->on_back()) return;
    if (current_name == ScreenId::menu) {
        _services.store.flush();
        emit quit_requested(0);
        return;
    }
    show_screen(ScreenId::menu);
}

// A pending write and the whole file come to the same thing: one write of everything as it
// stands now. Writing twice in a row would also leave the backup equal to the new file.
void Shell::pause() {
    _services.store.save();
}

void Shell::close_request() {
    _services.store.save();
    emit quit_requested(0);
}

void Shell::_grant_daily_login_gift() {
    const QString today = _services.devices.clock.today_key();
    // grant_daily refuses a day that is not after the last one granted, so the coins come once
    // per day however the clock is set.
    if (_services.fal.grant_daily(today).is_empty()) return;
    _services.store.add_coins(DAILY_LOGIN_COINS);
}

void Shell::_tell_cannot_save() {
    if (_told_cannot_save) return;
    _told_cannot_save = true;
    _add_save_notice(QStringLiteral("save_failed"), _services.store.cannot_save_where());
}

void Shell::_tell_store_notices() {
    for (const PlayerNotice& n : _services.store.take_notices()) {
        switch (n.kind) {
        case SaveNotice::recovered_from_backup: _add_save_notice(QStringLiteral("save_recovered"), {}); break;
        case SaveNotice::damaged_kept: _add_save_notice(QStringLiteral("save_damaged_kept"), n.path); break;
        case SaveNotice::unread_kept: _add_save_notice(QStringLiteral("save_unread_kept"), n.path); break;
        case SaveNotice::newer_kept: _add_save_notice(QStringLiteral("save_newer_kept"), n.path); break;
        case SaveNotice::saved_beside: _add_save_notice(QStringLiteral("save_beside"), n.path); break;
        }
    }
}

void Shell::_add_save_notice(const QString& key, const QString& path) {
    _save_notice_lines.append({key, path});
    if (!_save_notice) {
        Panel* notice = _services.ui.panel(QColor(0x3a4160), 14);
        notice->setZValue(1e6);  // above every screen, which may change while it shows
        _scene->addItem(notice);
        _save_notice = notice;
    }
    _place_save_notice();
    _save_notice_timer.start(SAVE_NOTICE_MS);
}

// A toast's place and look, tall enough for the whole text: the paths can be long.
void Shell::_place_save_notice() {
    auto* notice = static_cast<Panel*>(_save_notice);
    if (!notice) return;
    qDeleteAll(notice->childItems());
    const QSizeF vp = _services.ui.vp();
    const qreal w = std::min(vp.width() - 40, 520.0);
    const qreal font = std::clamp(vp.height() * 0.02, 16.0, 24.0);
    QStringList lines;
    for (const auto& [key, path] : _save_notice_lines) {
        // A path reads left to right inside a Persian line too.
        const QString where = QChar(0x2066) + path + QChar(0x2069);
        lines.append(_services.i18n.t(key, {where}));
    }
    Label* label = _services.ui.label(lines.join(u'\n'), font, true, Qt::white, notice);
    label->set_wrap(true);
    label->set_size(QSizeF(w - 32, 1));
    const qreal h = std::max(64.0, label->text_size().height() + 24);
    label->set_size(QSizeF(w - 32, h - 24));
    label->setPos(16, 12);
    notice->set_size(QSizeF(w, h));
    notice->setPos(_column.x() + (vp.width() - w) / 2, std::max(8.0, vp.height() - 140 - h));
}

qreal Shell::scale_for(QSizeF window) {
    if (window.height() <= TALLEST_PHONE) return 1;
    const qreal step = SCALE_STEP;
    qreal scale = std::round(window.height() / PHONE_HEIGHT / step) * step;
    const qreal widest = std::floor(window.width() / PHONE_MIN_WIDTH / step) * step;
    return std::max<qreal>(1, std::min(scale, widest));
}

void Shell::set_fixed_scale(std::optional<qreal> scale) {
    if (scale && !(*scale > 0)) scale.reset();
    _fixed_scale = scale;
    window_resized();
}

void Shell::window_resized() {
    // Known even before the window is shown and its viewport laid out.
    const QSizeF window = _view->maximumViewportSize();
    if (window.isEmpty()) return;
    _scale = _fixed_scale.value_or(scale_for(window));
    const QSizeF size = window / _scale;
    const qreal ratio = _scale * _view->devicePixelRatioF();
    UI& ui = _services.ui;
    const QRectF column = column_for(size);
    const bool changed = column.size() != ui.vp() || ratio != ui.pixel_ratio() ||
                         _scene->sceneRect().size() != size || column != _column;
    _view->setTransform(QTransform::fromScale(_scale, _scale));
    ui.set_vp(column.size());
    ui.set_pixel_ratio(ratio);
    const QRectF rect(QPointF(0, 0), size);
    _scene->setSceneRect(rect);
    _background->setRect(rect);
    _column = column;
    if (changed) {
        place_current();
        refresh_sides();
    }
    if (changed && _current) {
        _current->relayout();
        if (_asleep) hold_screen();
    }
    if (changed) _place_save_notice();
}

// ---- sleeping while hidden ----

void Shell::application_state_changed(Qt::ApplicationState state) {
    const bool hidden = state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden;
    if (hidden) pause();
    _app_hidden = hidden;
    update_sleep();
}

void Shell::window_visibility_changed() {
    _window_hidden = !_view->isVisible() || _view->isMinimized();
    // A window shown again is about to be exposed; should it not be, its expose event says so.
    if (!_window_hidden) _window_unexposed = false;
    update_sleep();
}

void Shell::window_exposed_changed(bool exposed) {
    _window_unexposed = !exposed;
    update_sleep();
}

void Shell::update_sleep() {
    const bool sleep = _app_hidden || _window_hidden || _window_unexposed;
    if (sleep == _asleep) return;
    _asleep = sleep;
    if (sleep) {
        hold_screen();
        _services.devices.audio.set_paused(true);
        _services.music.set_paused(true);
        return;
    }
    // Everything held goes on from where it stood, all in this one step.
    _services.devices.audio.set_paused(false);
    _services.music.set_paused(false);
    for (const QPointer<QAbstractAnimation>& a : _held_animations)
        if (a && a->state() == QAbstractAnimation::Paused) a->resume();
    for (const QPointer<QTimer>& t : _held_timers)
        if (t && !t->isActive()) t->start();
    for (const QPointer<Swing>& s : _held_swings)
        if (s) s->resume();
    _held_animations.clear();
    _held_timers.clear();
    _held_swings.clear();
}

// Pauses every running animation (the outermost of a group) and swing, and stops every running
// timer, that belongs to `root`.
void Shell::hold(QObject* root) {
    const auto held = [](const auto& list, const auto* item) {
        return std::any_of(list.begin(), list.end(), [item](const auto& p) { return p == item; });
    };
    for (QAbstractAnimation* a : root->findChildren<QAbstractAnimation*>()) {
        if (a->group() || a->state() != QAbstractAnimation::Running || held(_held_animations, a))
            continue;
        a->pause();
        _held_animations.emplace_back(a);
    }
    // A swing's own timer is the swing's to restart.
    for (Swing* s : root->findChildren<Swing*>()) {
        if (!s->running()) continue;
        s->pause();
        _held_swings.emplace_back(s);
    }
    for (QTimer* t : root->findChildren<QTimer*>()) {
        if (!t->isActive() || held(_held_timers, t) || qobject_cast<Swing*>(t->parent())) continue;
        t->stop();
        _held_timers.emplace_back(t);
    }
}

// Items are not QObject children of their parent items, so the screen's item tree is walked and
// each object in it held.
void Shell::hold_screen() {
    if (!_current) return;
    std::vector<QGraphicsItem*> pending{_current.get()};
    while (!pending.empty()) {
        QGraphicsItem* item = pending.back();
        pending.pop_back();
        if (QGraphicsObject* object = item->toGraphicsObject()) hold(object);
        const QList<QGraphicsItem*> children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
}

}  // namespace tilvana
