#pragma once
// The root of the user interface: one window (a QGraphicsView on one scene), the theme's
// background below everything, and exactly one screen above it at a time, switched by its id
// through the screen table. The shell also turns the system's events (window size, back request,
// pause, close, hiding) into what the game does with them, and grants the daily login gift at
// start-up.
//
// The scene is a phone screen in layout pixels. On a phone the system's own pixel ratio makes
// the window about 640 to 900 layout pixels tall and the view draws one to one; a taller window
// (a desktop's) is drawn at a scale that makes it a phone-sized screen again, so a 1440x2560
// window shows a 411x731 layout at 3.5 window pixels each. Screens only ever see layout pixels
// (UI::vp()); what is rendered ahead is made at UI::pixel_ratio(), so it stays sharp at any scale.
//
// While the window is hidden, minimised or not exposed (unmapped, on another desktop), or the app
// is in the background, the game sleeps: the screen's animations pause and its timers stop, and
// the audio device and the music are paused. Everything resumes together when it shows again.

#include <QGraphicsObject>
#include <QLoggingCategory>
#include <QMap>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>

#include "app/screen_id.h"

class QAbstractAnimation;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsView;
class QTimer;

namespace tilvana {

Q_DECLARE_LOGGING_CATEGORY(lc_shell)

class Services;
class Shell;
class Swing;

// A full-window screen. It paints nothing itself; everything it shows is a child item, so
// clear() takes the whole build away at once.
class Screen : public QGraphicsObject {
    Q_OBJECT

public:
    explicit Screen(Services& s);

    Shell* shell = nullptr;
    // What the play screen was opened with; every other screen ignores it.
    GameArgs game_args;

    // Builds the whole interface from the services.
    virtual void start() = 0;
    // Rebuilds for the current window size; the shell calls it on every size change.
    virtual void relayout() {}
    // True when the screen dealt with the back request itself.
    virtual bool on_back() { return false; }
    // The play screen's unattended run; the shell calls it right after building that screen.
    virtual void start_autoplay() {}

    // Takes every child item off the screen at once and deletes it (with its animations and
    // timers) once control is back in the event loop: the control whose press asked for the
    // rebuild may still be running its own event handler.
    void clear();

    QRectF boundingRect() const override;
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

protected:
    Services& services;
};

using ScreenFactory = std::function<std::unique_ptr<Screen>(Services&)>;
using ScreenTable = QMap<ScreenId, ScreenFactory>;

class Shell : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 DAILY_LOGIN_COINS = 250;
    static constexpr int SAVE_NOTICE_MS = 6000;
    // The picture cache's size (in KB) outside the play screen: Qt's own default, more than any
    // other screen's pictures take.
    static constexpr int PICTURE_CACHE_KB = 10240;
    // How long after the first frame, and after the play screen is left, the pictures cached
    // for the screen are let go: by then its entry has played and what it shows stands still.
    static constexpr int PICTURES_SETTLE_MS = 2000;
    // A phone's height in layout pixels, and the tallest window that is drawn one to one.
    static constexpr qreal PHONE_HEIGHT = 732, TALLEST_PHONE = 900;
    // The narrowest layout a scaled window is given, and the steps its scale moves in.
    static constexpr qreal PHONE_MIN_WIDTH = 360, SCALE_STEP = 0.25;
    // The widest a screen is laid out, as a share of its height: a window wider than that (a
    // desktop's landscape window, a tablet) shows every screen in a centred column of this shape,
    // the backdrop filling the sides.
    static constexpr qreal PHONE_MAX_ASPECT = 0.6, SIDES_SCRIM = 0.75;

    // Window pixels per layout pixel for a window of this size (in the system's pixels): 1 up
    // to TALLEST_PHONE, above that the height over PHONE_HEIGHT (to SCALE_STEP, never so much
    // that the layout gets narrower than PHONE_MIN_WIDTH), never below 1.
    static qreal scale_for(QSizeF window);

    Shell(Services& services, ScreenTable table, QObject* parent = nullptr);
    ~Shell() override;

    QGraphicsView* view();
    QGraphicsScene* scene();
    const ScreenTable& table() const { return _table; }

    // What start(true) opens the play screen with (a seed for its column choice, say); the
    // autoplay flag is set there.
    GameArgs autoplay_args;

    // The screen shown; none before the first one.
    std::optional<ScreenId> current_name;
    // The screen shown before it; a screen opened from another one can lead back there.
    std::optional<ScreenId> previous_name;
    Screen* current() const { return _current.get(); }

    // The start-up steps: the daily reminders' day count, the daily login gift, the menu, and
    // with `autoplay` the play screen's unattended run.
    void start(bool autoplay);
    // Replaces the current screen by a new one built from the table; `game` is for the play
    // screen. An id the table does not hold (a test's table may leave one out) is logged and
    // changes nothing.
    void show_screen(ScreenId id, const GameArgs& game = {});
    // The background in the active theme's colour (after a theme change in the shop, too).
    void refresh_theme();

    // Where the screen stands in the scene: the whole window, or its centred phone-shaped column.
    QRectF column() const { return _column; }
    // The layout's part of a window of `layout` pixels: all of it up to PHONE_MAX_ASPECT, else
    // the centred column of that shape.
    static QRectF column_for(QSizeF layout);

    // The view's scale: window pixels (the system's) per layout pixel.
    qreal scale() const { return _scale; }
    // A fixed scale instead of the one scale_for gives the window; nullopt follows the window
    // again. The current screen is relaid out when the layout changes.
    void set_fixed_scale(std::optional<qreal> scale);

    // True while the game sleeps (hidden, minimised, not exposed, in the background).
    bool asleep() const { return _asleep; }
    // The application's state as the system reports it; the shell listens for it itself.
    void application_state_changed(Qt::ApplicationState state);
    // Whether any of the window can be seen, as its expose events tell (a window unmapped or on
    // another desktop is shown but not exposed); the shell listens for them itself.
    void window_exposed_changed(bool exposed);

    void back();
    void pause();
    void close_request();

    // Runs `then` (with `context` as its timer's context) once the window's first frame has been
    // painted, or at once if it has: work that nothing on that frame needs waits for it.
    void after_first_frame(QObject* context, std::function<void()> then);

    // Lets go of every cached picture (what is still shown is drawn anew, once, at its next
    // paint) and gives the freed heap back to the system. With `default_size` the cache is also
    // back to PICTURE_CACHE_KB, the size screens other than the play screen need.
    static void give_back_pictures(bool default_size);

    // The notice about the save file (progress that cannot be saved, a recovery from the
    // backup, a file kept aside), while it is shown; null otherwise.
    QGraphicsItem* save_notice() const { return _save_notice; }

signals:
    void screen_shown(tilvana::ScreenId id);
    void quit_requested(int code);

private:
    friend class ShellView;

    void _grant_daily_login_gift();
    void window_resized();
    void place_current();
    void refresh_sides();
    // Tells the player, once per run, that progress cannot be saved and where the game tried.
    void _tell_cannot_save();
    // Tells the player what the store has found about the save file since it was last asked.
    void _tell_store_notices();
    // Adds a line (a text key and the path it names) to the notice, which shows for
    // SAVE_NOTICE_MS after its latest line.
    void _add_save_notice(const QString& key, const QString& path);
    void _place_save_notice();
    void window_visibility_changed();
    void first_frame_painted();
    void update_sleep();
    void hold(QObject* root);
    void hold_screen();

    Services& _services;
    ScreenTable _table;
    std::unique_ptr<QGraphicsScene> _scene;
    std::unique_ptr<QGraphicsView> _view;
    QGraphicsRectItem* _background = nullptr;
    // The backdrop beside a column narrower than the window; hidden when the screen fills it.
    QGraphicsPixmapItem* _sides = nullptr;
    QRectF _column;
    QString _sides_key;
    std::unique_ptr<Screen> _current;
    QGraphicsItem* _save_notice = nullptr;
    QList<std::pair<QString, QString>> _save_notice_lines;  // text key, path
    QTimer _save_notice_timer;
    QTimer* _pictures_settle;  // a child named "pictures settle"
    bool _told_cannot_save = false;
    // Replaced screens, deleted at the end of the frame that replaced them.
    std::vector<std::unique_ptr<Screen>> _retired;

    std::optional<qreal> _fixed_scale;
    qreal _scale = 1;
    bool _app_hidden = false;
    bool _window_hidden = false;
    bool _window_unexposed = false;
    bool _first_frame_painted = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> _after_first_frame;
    bool _asleep = false;
    // What sleeping paused or stopped, to be resumed on waking.
    std::vector<QPointer<QAbstractAnimation>> _held_animations;
    std::vector<QPointer<QTimer>> _held_timers;
    std::vector<QPointer<Swing>> _held_swings;
};

}  // namespace tilvana
