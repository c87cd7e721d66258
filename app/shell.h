#pragma once
// The root of the user interface: one window (a QGraphicsView on one scene, one scene pixel per
// window pixel), the theme's background below everything, and exactly one screen above it at a
// time, switched by name through the screen table. The shell also turns the system's events
// (window size, back request, pause, close) into what the game does with them, and grants the
// daily login gift at start-up.

#include <QGraphicsObject>
#include <QLoggingCategory>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsView;

namespace tilvana {

Q_DECLARE_LOGGING_CATEGORY(lc_shell)

class Services;
class Shell;

// A full-window screen. It paints nothing itself; everything it shows is a child item, so
// clear() takes the whole build away at once.
class Screen : public QGraphicsObject {
    Q_OBJECT

public:
    explicit Screen(Services& s);

    Shell* shell = nullptr;
    QVariantMap data;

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
using ScreenTable = QMap<QString, ScreenFactory>;

class Shell : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 DAILY_LOGIN_COINS = 250;
    static constexpr int SAVE_NOTICE_MS = 6000;

    Shell(Services& services, ScreenTable table, QObject* parent = nullptr);
    ~Shell() override;

    QGraphicsView* view();
    QGraphicsScene* scene();
    const ScreenTable& table() const { return _table; }

    // Added to the data of the play screen that start(true) opens (a seed for its column
    // choice, say).
    QVariantMap autoplay_data;

    // The name of the screen shown; empty before the first one.
    QString current_name;
    Screen* current() const { return _current.get(); }

    // The start-up steps: the daily reminders' day count, the daily login gift, the menu, and
    // with `autoplay` the play screen's unattended run.
    void start(bool autoplay);
    // Replaces the current screen by a new one built from the table. A name the table does not
    // hold is logged and changes nothing.
    void show_screen(const QString& name, const QVariantMap& data = {});
    // The background in the active theme's colour (after a theme change in the shop, too).
    void refresh_theme();

    void back();
    void pause();
    void close_request();

    // The notice that progress cannot be saved, while it is shown; null otherwise.
    QGraphicsItem* save_notice() const { return _save_notice; }

signals:
    void screen_shown(QString name);
    // Every show_screen call, names the table does not hold included.
    void screen_requested(QString name, QVariantMap data);
    void quit_requested(int code);

private:
    friend class ShellView;

    void _grant_daily_login_gift();
    void window_resized();
    // Tells the player, once per run, that progress cannot be saved and where the game tried.
    void _tell_cannot_save();
    void _place_save_notice();

    Services& _services;
    ScreenTable _table;
    std::unique_ptr<QGraphicsScene> _scene;
    std::unique_ptr<QGraphicsView> _view;
    QGraphicsRectItem* _background = nullptr;
    std::unique_ptr<Screen> _current;
    QGraphicsItem* _save_notice = nullptr;
    bool _told_cannot_save = false;
    // Replaced screens, deleted at the end of the frame that replaced them.
    std::vector<std::unique_ptr<Screen>> _retired;
};

}  // namespace tilvana
