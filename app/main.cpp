// Tilvana: the command line, the services in their start-up order, the shell, the event loop.

#include <QApplication>
#include <QCommandLineParser>
#include <QGraphicsView>
#include <QIcon>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <optional>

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

std::optional<QSize> parse_size(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QSize size(m.captured(1).toInt(), m.captured(2).toInt());
    if (size.width() < 1 || size.height() < 1) return std::nullopt;
    return size;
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
    return {std::max(w, 1), std::max(h, 1)};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tilvana"));
    QApplication::setOrganizationName(QStringLiteral("Tilvana"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tilvana, a number-merging puzzle."));
    parser.addHelpOption();
    const QCommandLineOption data_dir_opt(
        QStringLiteral("data-dir"),
        QStringLiteral("Keep save.cfg and server.txt in DIR (default: $TILVANA_DATA_DIR, then the "
                       "app-data directory)."),
        QStringLiteral("DIR"));
    const QCommandLineOption size_opt(QStringLiteral("size"),
                                      QStringLiteral("Window size, such as 720x1280."),
                                      QStringLiteral("WxH"));
    const QCommandLineOption autoplay_opt(QStringLiteral("autoplay"),
                                          QStringLiteral("Play three games unattended, print their "
                                                         "results and quit."));
    const QCommandLineOption screenshot_opt(QStringLiteral("screenshot"),
                                            QStringLiteral("Show screen NAME, let it settle, write "
                                                           "the window to --out and quit."),
                                            QStringLiteral("NAME"));
    const QCommandLineOption out_opt(QStringLiteral("out"),
                                     QStringLiteral("The PNG file --screenshot writes."),
                                     QStringLiteral("FILE.png"));
    const QCommandLineOption locale_opt(QStringLiteral("locale"),
                                        QStringLiteral("Interface language: fa or en."),
                                        QStringLiteral("fa|en"));
    const QCommandLineOption autoplay_seed_opt(
        QStringLiteral("autoplay-seed"),
        QStringLiteral("Seed for the columns --autoplay drops into (default: random)."),
        QStringLiteral("N"));
    const QCommandLineOption drops_opt(
        QStringLiteral("drops"),
        QStringLiteral("With --screenshot game: play N drops before the shot."), QStringLiteral("N"));
    const QCommandLineOption seed_opt(
        QStringLiteral("seed"),
        QStringLiteral("With --drops: the seed of the columns they go into (default 1)."),
        QStringLiteral("N"));
    const QCommandLineOption daily_opt(QStringLiteral("daily"),
                                       QStringLiteral("With --screenshot game: today's daily game."));
    parser.addOptions({data_dir_opt, size_opt, autoplay_opt, screenshot_opt, out_opt, locale_opt,
                       autoplay_seed_opt, drops_opt, seed_opt, daily_opt});
    parser.process(app);

    QSize window = default_window_size();
    if (parser.isSet(size_opt)) {
        const std::optional<QSize> size = parse_size(parser.value(size_opt));
        if (!size) return fail(QStringLiteral("--size wants WxH, such as 720x1280"));
        window = *size;
    }
    const QString locale = parser.value(locale_opt);
    if (parser.isSet(locale_opt) && locale != QLatin1String("fa") && locale != QLatin1String("en")) {
        return fail(QStringLiteral("--locale wants fa or en"));
    }
    const QString screenshot = parser.value(screenshot_opt);
    const QString out = parser.value(out_opt);
    if (parser.isSet(screenshot_opt) && out.isEmpty()) {
        return fail(QStringLiteral("--screenshot needs --out FILE.png"));
    }

    const auto count_of = [&](const QCommandLineOption& opt, qint64 fallback) -> std::optional<qint64> {
        if (!parser.isSet(opt)) return fallback;
        bool ok = false;
        const qint64 n = parser.value(opt).toLongLong(&ok);
        if (!ok || n < 0 || n > 0xffffffffLL) return std::nullopt;
        return n;
    };
    const std::optional<qint64> autoplay_seed = count_of(autoplay_seed_opt, -1);
    const std::optional<qint64> drops = count_of(drops_opt, 0);
    const std::optional<qint64> seed = count_of(seed_opt, 1);
    if (!autoplay_seed || !drops || !seed) {
        return fail(QStringLiteral("--autoplay-seed, --drops and --seed want a whole number"));
    }
    QVariantMap screen_data;
    if (parser.isSet(daily_opt)) screen_data.insert(QStringLiteral("daily"), true);
    if (*drops > 0) {
        screen_data.insert(QStringLiteral("play_drops"), *drops);
        screen_data.insert(QStringLiteral("play_seed"), *seed);
    }

    ScreenTable screens = screen_table();
    const QMap<QString, ScreenshotScene> scenes = screenshot_scenes();
    if (!screenshot.isEmpty() && !screens.contains(screenshot) && !scenes.contains(screenshot)) {
        return fail(QStringLiteral("no screen named \"%1\"").arg(screenshot));
    }

    QStringList dir_args;
    if (parser.isSet(data_dir_opt)) dir_args = {QStringLiteral("--data-dir"), parser.value(data_dir_opt)};
    const QString data_dir = resolve_data_dir(dir_args);

    DesktopDevices devices;
    Services services(data_dir, devices.devices());
    if (!locale.isEmpty()) services.i18n.set_locale(locale);

    Shell shell(services, std::move(screens));
    // Queued: a quit asked for during start-up must still reach the event loop.
    QObject::connect(&shell, &Shell::quit_requested, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);

    QGraphicsView* view = shell.view();
    view->setWindowTitle(services.i18n.t(u"title"));
    view->setWindowIcon(QIcon(QStringLiteral(":/assets/art/mascot.png")));
    view->resize(window);
    view->show();
    if (parser.isSet(autoplay_seed_opt)) {
        shell.autoplay_data.insert(QStringLiteral("autoplay_seed"), *autoplay_seed);
    }
    shell.start(parser.isSet(autoplay_opt));

    if (!screenshot.isEmpty()) {
        QTimer::singleShot(0, &shell, [&] {
            const auto scene = scenes.constFind(screenshot);
            shell.show_screen(scene == scenes.constEnd() ? screenshot : scene->screen, screen_data);
            if (scene != scenes.constEnd() && shell.current()) scene->then(*shell.current());
            QTimer::singleShot(SCREENSHOT_SETTLE_MS, &shell, [&] {
                services.store.flush();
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
