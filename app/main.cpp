// Tilvana: the command line, the services in their start-up order, the shell, the event loop.

#include <QApplication>
#include <QGraphicsView>
#include <QIcon>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/allocator.h"
#include "app/command_line.h"
#include "app/services.h"
#include "platform/data_dir.h"
#include "screens/screen_table.h"
#include "app/shell.h"

using namespace tilvana;

namespace {

// How long a screen's entry animations get before a screenshot is taken.
constexpr int SCREENSHOT_SETTLE_MS = 700;

int fail(const QString& message) {
    std::fprintf(stderr, "tilvana: %s\n", qPrintable(message));
    return 2;
}

// A portrait 9:16 window as large as the primary screen's free area allows, with room left for
// the window's title bar.
QSize default_window_size() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize avail = screen ? screen->availableGeometry().size() : QSize(720, 1280);
    int h = avail.height() * 9 / 10;
    int w = h * 9 / 16;
    if (w > avail.width()) {
        w = avail.width();
        h = w * 16 / 9;
    }
    return {std::max(w, CommandLine::MIN_WINDOW_SIDE), std::max(h, CommandLine::MIN_WINDOW_SIDE)};
}

}  // namespace

int main(int argc, char** argv) {
    keep_large_blocks_out_of_the_heap();
    // Read before the toolkit starts: help and bad options need no display.
    const QMap<QString, ScreenshotScene> scenes = screenshot_scenes();
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const CommandLine cl = parse_command_line(args, scenes.keys());
    if (cl.exit_code) {
        std::fputs(qPrintable(cl.message), cl.to_stdout ? stdout : stderr);
        return *cl.exit_code;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tilvana"));
    QApplication::setOrganizationName(QStringLiteral("Tilvana"));

    const QSize window = cl.size.value_or(default_window_size());
    const QString& locale = cl.locale;
    const QString& out = cl.out;
    GameArgs shot_args;
    shot_args.daily = cl.daily;
    if (cl.drops > 0) {
        shot_args.play_drops = int(std::min<qint64>(cl.drops, std::numeric_limits<int>::max()));
        shot_args.play_seed = quint32(cl.seed);
    }

    QStringList dir_args;
    if (cl.data_dir) dir_args = {QStringLiteral("--data-dir"), *cl.data_dir};
    const QString data_dir = resolve_data_dir(dir_args);

    DesktopDevices devices;
    Services services(data_dir, devices.devices());
    if (!locale.isEmpty()) services.i18n.set_locale(locale);

    Shell shell(services, screen_table());
    if (cl.scale) shell.set_fixed_scale(*cl.scale);
    // Queued: a quit asked for during start-up must still reach the event loop.
    QObject::connect(&shell, &Shell::quit_requested, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);

    QGraphicsView* view = shell.view();
    view->setWindowTitle(services.i18n.t(u"title"));
    view->setWindowIcon(QIcon(QStringLiteral(":/assets/art/mascot.png")));
    view->resize(window);
    view->show();
    if (cl.autoplay_seed) shell.autoplay_args.autoplay_seed = quint32(*cl.autoplay_seed);
    shell.start(cl.autoplay);

    if (!cl.screenshot.isEmpty()) {
        QTimer::singleShot(0, &shell, [&] {
            // The command line took only names of scenes.
            const ScreenshotScene scene = scenes.value(cl.screenshot);
            shell.show_screen(scene.screen, shot_args);
            if (scene.then && shell.current()) scene.then(*shell.current());
            QTimer::singleShot(SCREENSHOT_SETTLE_MS, &shell, [&] {
                services.store.flush();
                // The window's own pixels, as many as the screen shows.
                if (!view->grab().save(out, "PNG")) {
                    fail(QStringLiteral("could not write %1").arg(out));
                    QCoreApplication::exit(2);
                    return;
                }
                QCoreApplication::exit(0);
            });
        });
    }
    return app.exec();
}
