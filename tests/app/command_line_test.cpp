// The command line is answered before anything graphical starts: the real program, run with no
// display at all (the X11 platform and no DISPLAY, so opening a window would fail loudly), gives
// each bad option one clear line and its exit code, and the help on standard output.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "app/command_line.h"
#include "support/child_process.h"

namespace tilvana {
namespace {

// The parser takes the allowed screen names as an argument. The refusal of "nowhere" below prints
// them in this order, so a change here must be made in that expected line too.
const QStringList SCREENS = {QStringLiteral("menu"), QStringLiteral("settings")};

// One command line that must be refused: args leaves out the program's name, which with_program
// adds, and message leaves out the final newline, which the test adds.
struct Refusal {
    QStringList args;
    const char* message;  // the whole line on stderr
};

// Most rows break a single rule. The sizes 8193x1280 and 720x199 each miss a bound by one pixel on
// one side while the other side is valid, so both sides and both bounds are checked. In the row
// with --scale 4 each option is valid alone and only the pair fails: 720 / 4 = 180 is under the
// 200 layout pixels needed, while 1280 / 4 = 320 is enough.
const Refusal REFUSALS[] = {
    {{"--frobnicate"}, "tilvana: unknown option --frobnicate (see --help)"},
    {{"--frobnicate=1"}, "tilvana: unknown option --frobnicate (see --help)"},
    {{"-size", "720x1280"}, "tilvana: unknown option -size (see --help)"},
    {{"stray"}, "tilvana: unexpected argument \"stray\" (see --help)"},
    {{"--size"}, "tilvana: --size needs a value: WxH (see --help)"},
    {{"--size", "big"}, "tilvana: --size wants WxH, such as 720x1280, not \"big\" (see --help)"},
    {{"--size", "720x"}, "tilvana: --size wants WxH, such as 720x1280, not \"720x\" (see --help)"},
    {{"--size", "0x0"},
     "tilvana: --size 0x0 is out of range: each side must be from 200 to 8192 pixels (see --help)"},
    {{"--size=100000x100000"},
     "tilvana: --size 100000x100000 is out of range: each side must be from 200 to 8192 pixels "
     "(see --help)"},
    {{"--size", "8193x1280"},
     "tilvana: --size 8193x1280 is out of range: each side must be from 200 to 8192 pixels (see "
     "--help)"},
    {{"--size", "720x199"},
     "tilvana: --size 720x199 is out of range: each side must be from 200 to 8192 pixels (see "
     "--help)"},
    {{"--scale", "0.5"}, "tilvana: --scale wants a number from 1 to 8, not \"0.5\" (see --help)"},
    {{"--scale", "nan"}, "tilvana: --scale wants a number from 1 to 8, not \"nan\" (see --help)"},
    {{"--scale", "9"}, "tilvana: --scale wants a number from 1 to 8, not \"9\" (see --help)"},
    {{"--size", "720x1280", "--scale", "4"},
     "tilvana: --scale 4 leaves the 720x1280 window only 180x320 layout pixels; each side needs at "
     "least 200 (see --help)"},
    {{"--locale", "de"}, "tilvana: --locale wants fa or en, not \"de\" (see --help)"},
    {{"--autoplay=yes"}, "tilvana: --autoplay takes no value (see --help)"},
    {{"--data-dir="}, "tilvana: --data-dir needs a directory (see --help)"},
    {{"--screenshot", "menu"}, "tilvana: --screenshot needs --out FILE.png (see --help)"},
    {{"--out", "a.png"}, "tilvana: --out is only for --screenshot (see --help)"},
    {{"--screenshot", "nowhere", "--out", "a.png"},
     "tilvana: no screen named \"nowhere\"; the screens are menu, settings (see --help)"},
};

// Puts a program name in front, as in argv, so that the first real option is not taken for it.
QStringList with_program(const QStringList& args) {
    return QStringList{QStringLiteral("tilvana")} + args;
}

TEST(CommandLine, EveryBadOptionIsRefusedWithOneLineAndTheUsageCode) {
    for (const Refusal& r : REFUSALS) {
        SCOPED_TRACE(r.args.join(u' ').toStdString());
        const CommandLine c = parse_command_line(with_program(r.args), SCREENS);
        // This must stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(c.exit_code.has_value());
        EXPECT_EQ(*c.exit_code, CommandLine::USAGE_ERROR);
        EXPECT_FALSE(c.to_stdout);
        // The whole text is compared, newline included, so a second line or a missing line end
        // fails as well.
        EXPECT_EQ(c.message.toStdString(), std::string(r.message) + "\n");
    }
}

TEST(CommandLine, GoodOptionsAreReadInEitherSpellingAndToolkitOptionsPassThrough) {
    // The single-dash -platform and -reverse must pass although -size is refused above, and
    // "offscreen" must be taken as the value of -platform, not refused like "stray". Scale 3.5
    // fits this window: 1440 / 3.5 is about 411 layout pixels, above 200.
    const CommandLine c = parse_command_line(
        with_program({"--size=1440x2560", "--scale", "3.5", "--locale", "en", "--data-dir", "/tmp/x",
                      "-platform", "offscreen", "--autoplay", "--screenshot", "menu", "--out=m.png",
                      "-reverse"}),
        SCREENS);
    ASSERT_FALSE(c.exit_code.has_value()) << c.message.toStdString();
    EXPECT_EQ(c.size, QSize(1440, 2560));
    // Exact comparison is fine here because 3.5 has an exact binary form.
    EXPECT_EQ(c.scale, 3.5);
    EXPECT_EQ(c.locale, QStringLiteral("en"));
    EXPECT_EQ(c.data_dir, QStringLiteral("/tmp/x"));
    EXPECT_TRUE(c.autoplay);
    EXPECT_EQ(c.screenshot, QStringLiteral("menu"));
    EXPECT_EQ(c.out, QStringLiteral("m.png"));

    // With no options given the optionals stay empty, which tells "not given" apart from any
    // value.
    const CommandLine plain = parse_command_line(with_program({}), SCREENS);
    EXPECT_FALSE(plain.exit_code.has_value());
    EXPECT_FALSE(plain.size.has_value());
    EXPECT_FALSE(plain.scale.has_value());
    EXPECT_FALSE(plain.data_dir.has_value());
    // The bounds themselves are allowed.
    EXPECT_FALSE(parse_command_line(with_program({"--size", "200x8192"}), SCREENS).exit_code);
}

TEST(CommandLine, HelpWinsOverEverythingAfterItAndGoesToStandardOutput) {
    // In the last list --bogus would be refused on its own; coming after --help it must not change
    // the answer.
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"},
                                    QStringList{"--size", "720x1280", "--help", "--bogus"}}) {
        const CommandLine c = parse_command_line(with_program(args), SCREENS);
        ASSERT_TRUE(c.exit_code.has_value());
        EXPECT_EQ(*c.exit_code, 0);
        EXPECT_TRUE(c.to_stdout);
        EXPECT_EQ(c.message, command_line_help());
    }
    // The check above compares the help with itself, so it would pass with an option left out;
    // this loop looks for the names in the text.
    for (const char* option : {"--data-dir", "--size", "--scale", "--locale", "--autoplay",
                               "--screenshot", "--out"})
        EXPECT_TRUE(command_line_help().contains(QLatin1String(option))) << option;
}

// The program itself, where no window could open.
struct ProgramRun {
    // Stays -1 when the program does not finish in time, so a hang cannot pass for exit code 0.
    int code = -1;
    QString out, err;
};

ProgramRun run_without_display(const QStringList& args) {
    QProcess p;
    // The rest of the environment is kept, and only the display settings are changed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    start_program(p, QStringLiteral(TILVANA_PROGRAM), args);
    // The limit is 60 seconds. On a timeout the default result goes back, and the QProcess
    // destructor kills the child that is still running.
    if (!p.waitForFinished(60000)) return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(CommandLineProgram, AnswersHelpAndBadOptionsWithoutADisplay) {
    const ProgramRun help = run_without_display({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, command_line_help());
    EXPECT_EQ(help.err, QString());

    // Unlike in Refusal, message is only the expected start of standard error, and it carries its
    // own newline where the whole line is given.
    struct Case {
        QStringList args;
        const char* message;
    };
    // The last message stops before the list of screens, since the program's own list need not
    // match SCREENS.
    const Case cases[] = {
        {{"--size", "100000x100000"},
         "tilvana: --size 100000x100000 is out of range: each side must be from 200 to 8192 "
         "pixels (see --help)\n"},
        {{"--bogus"}, "tilvana: unknown option --bogus (see --help)\n"},
        {{"--screenshot", "nowhere", "--out", "x.png"}, "tilvana: no screen named \"nowhere\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const ProgramRun r = run_without_display(c.args);
        EXPECT_EQ(r.code, CommandLine::USAGE_ERROR);
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.message))) << r.err.toStdString();
        // One line, nothing from a toolkit that tried to start.
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        // A refusal must leave standard output empty, the reverse of the help case above.
        EXPECT_EQ(r.out, QString());
    }
}

}  // namespace
}  // namespace tilvana
