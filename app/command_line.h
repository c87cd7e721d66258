#pragma once
// The game's command line, read before anything graphical starts: asking for help or giving a
// bad option is answered on the terminal without a display, and the window never opens for a
// size it could not draw.

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace tilvana {

struct CommandLine {
    static constexpr int MIN_WINDOW_SIDE = 200;
    static constexpr int MAX_WINDOW_SIDE = 8192;
    static constexpr double MIN_SCALE = 1.0;
    static constexpr double MAX_SCALE = 8.0;
    // The smallest screen, in logical pixels, that --size and --scale may leave together.
    static constexpr int MIN_LOGICAL_SIDE = 200;
    static constexpr int USAGE_ERROR = 2;

    // Set when the game must not start: print `message` (on stdout when `to_stdout`, as help
    // is, otherwise on stderr) and end with this code.
    std::optional<int> exit_code;
    QString message;
    bool to_stdout = false;

    std::optional<QString> data_dir;
    std::optional<QSize> size;
    std::optional<double> scale;
    QString locale;  // empty: the saved one
    bool autoplay = false;
    std::optional<qint64> autoplay_seed;  // none: the boards and columns are drawn at random
    QString screenshot, out;
    // With --screenshot game: drops played before the shot, the seed of the endless board and
    // its columns, and whether it is today's daily game instead.
    qint64 drops = 0;
    qint64 seed = 1;
    bool daily = false;
    // The windowless run of a reminder: post it and quit.
    std::optional<qint64> remind;
    QString title, body;
};

// Reads `args` (the program's name first, as in argv). `screens` are the names --screenshot
// accepts.
CommandLine parse_command_line(const QStringList& args, const QStringList& screens);

QString command_line_help();

}  // namespace tilvana
