// A newcomer's first start of the real program on a machine that lacks something: each lack is
// one line on standard error that says what is missing, not the toolkit's or the sound
// libraries' own reports.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "app/command_line.h"
#include "support/child_process.h"

namespace tilvana {
namespace {

struct Outcome {
    int code = -1;
    QString err;
};

class FirstRun : public ::testing::Test {
protected:
    QTemporaryDir home;

    // A clean environment: no display, a private runtime folder, no sound settings of the
    // machine's user.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ALSOFT_DRIVERS",
                                 "ALSOFT_LOGLEVEL", "ALSOFT_CONF", "QT_LOGGING_RULES"})
            env.remove(QString::fromLatin1(name));
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), home.path());
        return env;
    }

    Outcome run(const QProcessEnvironment& env, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        start_program(p, QStringLiteral(TILVANA_PROGRAM),
                      QStringList{QStringLiteral("--data-dir"), home.filePath(QStringLiteral("data"))} + args);
        if (!p.waitForFinished(120000)) return {};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }
};

TEST_F(FirstRun, WithoutADisplayOneLineSaysHowToRunHeadless) {
    struct Case {
        const char* platform;  // empty: the toolkit's own choice
        const char* reason;
    };
    const Case cases[] = {
        {"", "DISPLAY and WAYLAND_DISPLAY lead to none"},
        {"xcb", "QT_QPA_PLATFORM=xcb did not start"},
        {"wayland", "QT_QPA_PLATFORM=wayland did not start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        QProcessEnvironment env = environment();
        if (*c.platform) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(c.platform));
        const Outcome r = run(env, {});
        EXPECT_EQ(r.code, CommandLine::USAGE_ERROR);
        EXPECT_EQ(r.err, QStringLiteral("tilvana: no display to open a window on (%1); to run "
                                        "without one: QT_QPA_PLATFORM=offscreen tilvana "
                                        "--autoplay, or --screenshot NAME --out FILE.png\n")
                             .arg(QLatin1String(c.reason)));
    }
}

TEST_F(FirstRun, WithoutASoundDeviceOneLineSaysTheGameStaysSilent) {
    // ALSA as the only output, pointed at a device that does not exist: the same search and the
    // same failure as on a machine without a sound card.
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QFile conf(home.filePath(QStringLiteral("config/alsoft.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[alsa]\ndevice = tilvana-no-such-output\n");
    conf.close();
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ALSOFT_DRIVERS"), QStringLiteral("alsa"));
    const Outcome r = run(env, {QStringLiteral("--screenshot"), QStringLiteral("menu"),
                            QStringLiteral("--out"), home.filePath(QStringLiteral("menu.png"))});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, QStringLiteral("tilvana.audio: no audio output device; the game stays silent\n"));
}

}  // namespace
}  // namespace tilvana
