/*
 * Turns the argument list into a CommandLine, or into an answer to print instead of starting. One
 * table of options serves both the help text and the lookup, so the two agree on the names and on
 * which options take a value. The parser walks the arguments once, checks a value before storing
 * it and returns at the first bad one. The rules that tie options to each other wait until after
 * the walk, so the order in which options are given does not matter to them.
 */
#include "app/command_line.h"

#include <QRegularExpression>

#include <cmath>

namespace tilvana {

namespace {

struct Option {
    const char* name;
    const char* value;  // null: a switch
    const char* help;
};

// A row here is enough for an option to be recognised and listed in the help, but storing its
// value takes a branch of its own in parse_command_line. A switch without one ends up in the else
// there that sets autoplay.
const Option OPTIONS[] = {
    {"help", nullptr, "Show this help and quit."},
    {"data-dir", "DIR",
     "Keep save.cfg and server.txt in DIR (default: $TILVANA_DATA_DIR, then the app-data "
     "directory)."},
    {"size", "WxH", "Window size in pixels, such as 720x1280 (each side 200 to 8192)."},
    {"scale", "RATIO",
     "Draw one layout pixel as RATIO window pixels (1 to 8) instead of following the window's "
     "height."},
    {"locale", "fa|en", "Interface language."},
    {"autoplay", nullptr, "Play three games unattended, print their results and quit."},
    {"screenshot", "NAME",
     "Show screen NAME, let it settle, write the window's pixels to --out and quit."},
    {"out", "FILE.png", "The PNG file --screenshot writes."},
    {"autoplay-seed", "N", "Seed for the boards and columns --autoplay plays (default: random)."},
    {"drops", "N", "With --screenshot game: play N drops before the shot."},
    {"seed", "N", "With --drops: the seed of the endless board and its columns (default 1)."},
    {"daily", nullptr, "With --screenshot game: today's daily game."},
    {"remind", "ID",
     "Post reminder ID as a desktop notification with --title and --body, without a window, "
     "and quit (the reminders' systemd timers run this)."},
    {"title", "TEXT", "With --remind: the notification's title."},
    {"body", "TEXT", "With --remind: the notification's text."},
};

// Options the toolkit reads for itself, with the ones that take a value; they pass through.
const char* const TOOLKIT_VALUED[] = {"platform", "platformpluginpath", "platformtheme",
                                      "plugin",   "qwindowgeometry",    "qwindowicon",
                                      "qwindowtitle", "style", "stylesheet", "display",
                                      "geometry", "session", "qmljsdebugger"};
const char* const TOOLKIT_SWITCHES[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// A template so that arrays of different lengths can be passed whole; the comparison is exact,
// case included.
template <class List>
bool listed(const List& list, const QString& name) {
    for (const char* n : list)
        if (name == QLatin1String(n)) return true;
    return false;
}

// The result points into the constant table, so it stays valid for the whole run; null means there
// is no such option.
const Option* find_option(const QString& name) {
    for (const Option& o : OPTIONS)
        if (name == QLatin1String(o.name)) return &o;
    return nullptr;
}

// Starts from a fresh CommandLine, so nothing read before the error reaches the caller, and
// to_stdout stays false, which sends the message to stderr.
CommandLine refuse(const QString& message) {
    CommandLine c;
    c.exit_code = CommandLine::USAGE_ERROR;
    c.message = QStringLiteral("tilvana: %1 (see --help)\n").arg(message);
    return c;
}

std::optional<QSize> parse_size(const QString& text) {
    // At most nine digits a side keep toInt from overflowing (999999999 is below 2147483647). Only
    // the form is checked here; the range is left to the caller.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,9})[xX](\\d{1,9})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    return QSize(m.captured(1).toInt(), m.captured(2).toInt());
}

}  // namespace

QString command_line_help() {
    QString text = QStringLiteral(
        "Usage: tilvana [options]\n"
        "Tilvana, a number-merging puzzle.\n\n"
        "Options:\n");
    for (const Option& o : OPTIONS) {
        QString left = QStringLiteral("  --%1").arg(QLatin1String(o.name));
        if (o.value) left += QStringLiteral(" %1").arg(QLatin1String(o.value));
        if (QLatin1String(o.name) == QLatin1String("help")) left = QStringLiteral("  -h, --help");
        // leftJustified pads but does not cut: "  --scale RATIO" is 15 characters and gets 11
        // spaces, while a left part of 26 or more would run straight into its help text.
        text += left.leftJustified(26) + QLatin1String(o.help) + u'\n';
    }
    return text;
}

// An option given twice keeps its last value: "--seed 3 --seed 5" plays seed 5.
CommandLine parse_command_line(const QStringList& args, const QStringList& screens) {
    CommandLine c;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Help ends the walk at once, so mistakes after it go unreported, while one before it has
        // already returned its error.
        if (arg == QLatin1String("-h") || arg == QLatin1String("-?")) {
            c.exit_code = 0;
            break;
        }
        if (!arg.startsWith(u'-') || arg == QLatin1String("-") || arg == QLatin1String("--"))
            return refuse(QStringLiteral("unexpected argument \"%1\"").arg(arg));

        QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        std::optional<QString> value;
        // Split at the first "=", so "--title=a=b" gives the value "a=b". "--title=" gives an
        // empty value, which still counts as given and so does not take the next argument.
        if (const qsizetype eq = name.indexOf(u'='); eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        // The toolkit's names come first and may have one dash or two; a name in both tables would
        // not reach the game's own handling.
        if (listed(TOOLKIT_SWITCHES, name)) continue;
        if (listed(TOOLKIT_VALUED, name)) {
            // Without this step the value, such as offscreen in "-platform offscreen", would be
            // refused as an unexpected argument. When the option is the last argument, the step
            // just ends the loop.
            if (!value) ++i;  // the toolkit reads the value itself
            continue;
        }
        const Option* option = find_option(name);
        // The game's own options need both dashes: "-size" is refused although its name is in the
        // table.
        if (!option || !arg.startsWith(QLatin1String("--")))
            return refuse(QStringLiteral("unknown option %1").arg(arg.section(u'=', 0, 0)));
        if (!option->value) {
            if (value) return refuse(QStringLiteral("--%1 takes no value").arg(name));
            if (name == QLatin1String("help")) {
                c.exit_code = 0;
                break;
            }
            if (name == QLatin1String("daily"))
                c.daily = true;
            else
                c.autoplay = true;
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size())
                return refuse(QStringLiteral("--%1 needs a value: %2")
                                  .arg(name, QLatin1String(option->value)));
            // Taken as it stands, even with a leading dash, so "--drops -5" fails the range check
            // below and not as a missing value. From here on value is set, which the dereferences
            // below rely on.
            value = args[++i];
        }

        if (name == QLatin1String("data-dir")) {
            if (value->isEmpty()) return refuse(QStringLiteral("--data-dir needs a directory"));
            c.data_dir = *value;
        } else if (name == QLatin1String("size")) {
            const std::optional<QSize> size = parse_size(*value);
            if (!size)
                return refuse(QStringLiteral("--size wants WxH, such as 720x1280, not \"%1\"").arg(*value));
            const auto in_range = [](int side) {
                return side >= CommandLine::MIN_WINDOW_SIDE && side <= CommandLine::MAX_WINDOW_SIDE;
            };
            if (!in_range(size->width()) || !in_range(size->height()))
                return refuse(QStringLiteral("--size %1x%2 is out of range: each side must be "
                                             "from %3 to %4 pixels")
                                  .arg(size->width())
                                  .arg(size->height())
                                  .arg(CommandLine::MIN_WINDOW_SIDE)
                                  .arg(CommandLine::MAX_WINDOW_SIDE));
            c.size = size;
        } else if (name == QLatin1String("scale")) {
            bool ok = false;
            const double scale = value->toDouble(&ok);
            if (!ok || !std::isfinite(scale) || scale < CommandLine::MIN_SCALE ||
                scale > CommandLine::MAX_SCALE)
                return refuse(QStringLiteral("--scale wants a number from %1 to %2, not \"%3\"")
                                  .arg(CommandLine::MIN_SCALE)
                                  .arg(CommandLine::MAX_SCALE)
                                  .arg(*value));
            c.scale = scale;
        } else if (name == QLatin1String("locale")) {
            if (*value != QLatin1String("fa") && *value != QLatin1String("en"))
                return refuse(QStringLiteral("--locale wants fa or en, not \"%1\"").arg(*value));
            c.locale = *value;
        } else if (name == QLatin1String("screenshot")) {
            if (!screens.contains(*value))
                return refuse(QStringLiteral("no screen named \"%1\"; the screens are %2")
                                  .arg(*value, screens.join(QStringLiteral(", "))));
            c.screenshot = *value;
        } else if (name == QLatin1String("autoplay-seed") || name == QLatin1String("drops") ||
                   name == QLatin1String("seed")) {
            bool ok = false;
            const qint64 n = value->toLongLong(&ok);
            // Read as 64 bits so that 4294967296 is seen as too large instead of wrapping to 0;
            // what passes fits the quint32 that main makes of the seeds.
            if (!ok || n < 0 || n > 0xffffffffLL)
                return refuse(QStringLiteral("--%1 wants a whole number from 0 to 4294967295, "
                                             "not \"%2\"")
                                  .arg(name, *value));
            if (name == QLatin1String("autoplay-seed"))
                c.autoplay_seed = n;
            else if (name == QLatin1String("drops"))
                c.drops = n;
            else
                c.seed = n;
        } else if (name == QLatin1String("remind")) {
            bool ok = false;
            const qint64 id = value->toLongLong(&ok);
            if (!ok || id < 0 || id > 0x7fffffffLL)
                return refuse(QStringLiteral("--remind wants a reminder's number, not \"%1\"").arg(*value));
            c.remind = id;
        } else if (name == QLatin1String("title")) {
            c.title = *value;
        } else if (name == QLatin1String("body")) {
            c.body = *value;
        } else if (name == QLatin1String("out")) {
            if (value->isEmpty()) return refuse(QStringLiteral("--out needs a file name"));
            c.out = *value;
        }
    }

    // Comes before the checks below, so "--title X --help" shows the help instead of complaining
    // that --remind is absent.
    if (c.exit_code == 0) {
        CommandLine help;
        help.exit_code = 0;
        help.message = command_line_help();
        help.to_stdout = true;
        return help;
    }
    // An empty title counts as missing, so "--title=" is refused here too; the body may be left
    // out.
    if (c.remind && c.title.isEmpty())
        return refuse(QStringLiteral("--remind needs --title TEXT"));
    if (!c.remind && (!c.title.isEmpty() || !c.body.isEmpty()))
        return refuse(QStringLiteral("--title and --body are only for --remind"));
    // An empty string can stand for "not given" here, because an empty --out was refused when it
    // was read.
    if (!c.screenshot.isEmpty() && c.out.isEmpty())
        return refuse(QStringLiteral("--screenshot needs --out FILE.png"));
    if (c.screenshot.isEmpty() && !c.out.isEmpty())
        return refuse(QStringLiteral("--out is only for --screenshot"));
    // 720x1280 at scale 4 leaves 180x320 layout pixels and is refused; at scale 3 it leaves
    // 240x426 and passes. With --scale alone there is no size to divide yet, as the default window
    // depends on the screen.
    if (c.size && c.scale) {
        const double w = c.size->width() / *c.scale, h = c.size->height() / *c.scale;
        // Compared before the cut to int: 999 pixels at scale 5 are 199.8, too few, and the
        // message says 199.
        if (w < CommandLine::MIN_LOGICAL_SIDE || h < CommandLine::MIN_LOGICAL_SIDE)
            return refuse(QStringLiteral("--scale %1 leaves the %2x%3 window only %4x%5 layout "
                                         "pixels; each side needs at least %6")
                              .arg(*c.scale)
                              .arg(c.size->width())
                              .arg(c.size->height())
                              .arg(int(w))
                              .arg(int(h))
                              .arg(CommandLine::MIN_LOGICAL_SIDE));
    }
    return c;
}

}  // namespace tilvana
