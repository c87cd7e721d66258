// Reminders as systemd user timers: each scheduled reminder is an enabled timer and its service in
// the player's unit folder, firing at its moment and running the game's windowless mode with the
// reminder's texts; cancelling removes both; a new plan replaces the old one and the user
// instance hears of it once per frame. systemd itself reads the units without a complaint.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include "platform/systemd_timer_scheduler.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// 21:00 on 2 January 2027 in Tehran (+03:30) is 17:30 UTC.
const QDateTime NOW = QDateTime(QDate(2027, 1, 2), QTime(10, 0), QTimeZone(3 * 3600 + 1800));

class SystemdTimers : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FixedClock clock{NOW};
    QList<QList<QStringList>> told;

    SystemdTimerScheduler::Setup setup(const QString& program = u"/usr/games/tilvana"_s) {
        SystemdTimerScheduler::Setup s;
        s.unit_dir = dir.filePath(u"systemd/user"_s);
        s.program = program;
        s.systemd = true;
        s.systemctl = [this](const QList<QStringList>& calls) { told.append(calls); };
        return s;
    }
    QString read(const QString& name) const {
        QFile f(dir.filePath(u"systemd/user/"_s + name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool exists(const QString& name) const { return QFileInfo::exists(dir.filePath(u"systemd/user/"_s + name)); }
    static void end_of_frame() { QCoreApplication::processEvents(); }
};

TEST_F(SystemdTimers, AReminderIsAnEnabledTimerThatRunsTheWindowlessGame) {
    SystemdTimerScheduler scheduler(setup(), clock);
    ASSERT_TRUE(scheduler.available());
    scheduler.schedule(1000, u"daily_reminders"_s, u"🔥 ۴ روز پیاپی"_s, u"امشب آخرین فرصت است"_s, 11 * 3600);

    const QString timer = read(u"tilvana-reminder-1000.timer"_s);
    EXPECT_TRUE(timer.contains(u"\nOnCalendar=2027-01-02 17:30:00 UTC\n"_s)) << timer.toStdString();
    EXPECT_TRUE(timer.contains(u"\nWantedBy=timers.target\n"_s));
    const QString service = read(u"tilvana-reminder-1000.service"_s);
    EXPECT_TRUE(service.contains(u"\nExecStart=\"/usr/games/tilvana\" --remind 1000 --title \"🔥 ۴ روز پیاپی\" "
                                 u"--body \"امشب آخرین فرصت است\"\n"_s))
        << service.toStdString();
    // Enabled the way systemctl enable does it: the link resolves to the timer.
    const QFileInfo link(dir.filePath(u"systemd/user/timers.target.wants/tilvana-reminder-1000.timer"_s));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.canonicalFilePath(), QFileInfo(dir.filePath(u"systemd/user/tilvana-reminder-1000.timer"_s)).canonicalFilePath());

    EXPECT_TRUE(told.isEmpty()) << "the user instance hears at the end of the frame";
    end_of_frame();
    EXPECT_EQ(told, (QList<QList<QStringList>>{{{u"daemon-reload"_s}, {u"restart"_s, u"tilvana-reminder-1000.timer"_s}}}));
}

TEST_F(SystemdTimers, ANewPlanReplacesTheOldOneAndTheUserInstanceHearsOnce) {
    SystemdTimerScheduler scheduler(setup(), clock);
    for (int id = 1000; id <= 1002; ++id) scheduler.schedule(id, u"daily_reminders"_s, u"t"_s, u"b"_s, 3600);
    end_of_frame();
    told.clear();

    // The next sync: all eight cancelled, two planned again.
    for (int id = 1000; id <= 1007; ++id) scheduler.cancel(id);
    scheduler.schedule(1001, u"daily_reminders"_s, u"t"_s, u"b"_s, 7200);
    scheduler.schedule(1003, u"daily_reminders"_s, u"t"_s, u"b"_s, 7200);
    end_of_frame();

    for (int id = 1000; id <= 1007; ++id) {
        const bool planned = id == 1001 || id == 1003;
        const QString name = SystemdTimerScheduler::unit_name(id);
        EXPECT_EQ(exists(name + u".timer"_s), planned) << id;
        EXPECT_EQ(exists(name + u".service"_s), planned) << id;
        EXPECT_EQ(exists(u"timers.target.wants/"_s + name + u".timer"_s), planned) << id;
    }
    EXPECT_TRUE(read(u"tilvana-reminder-1001.timer"_s).contains(u"OnCalendar=2027-01-02 08:30:00 UTC"_s));
    EXPECT_EQ(told, (QList<QList<QStringList>>{{{u"daemon-reload"_s},
                                                {u"stop"_s, u"tilvana-reminder-1000.timer"_s, u"tilvana-reminder-1002.timer"_s},
                                                {u"restart"_s, u"tilvana-reminder-1001.timer"_s, u"tilvana-reminder-1003.timer"_s}}}));
}

TEST_F(SystemdTimers, WithoutSystemdOrForARunThatIsNotThePlayersNothingIsWritten) {
    SystemdTimerScheduler::Setup none = setup();
    none.systemd = false;
    SystemdTimerScheduler absent(none, clock);
    EXPECT_FALSE(absent.available());
    absent.schedule(1000, u"daily_reminders"_s, u"t"_s, u"b"_s, 3600);

    SystemdTimerScheduler::Setup dry = setup();
    dry.unit_dir.clear();
    SystemdTimerScheduler screenshot(dry, clock);
    EXPECT_TRUE(screenshot.available()) << "the settings tell the truth";
    screenshot.schedule(1001, u"daily_reminders"_s, u"t"_s, u"b"_s, 3600);
    screenshot.cancel(1002);
    end_of_frame();

    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"systemd"_s)));
    EXPECT_TRUE(told.isEmpty());
}

TEST(SystemdExecQuote, SystemdReadsBackEveryCharacter) {
    const std::pair<QString, QString> cases[] = {
        {u"plain"_s, u"\"plain\""_s},
        {u"say \"hi\""_s, u"\"say \\\"hi\\\"\""_s},
        {u"100%"_s, u"\"100%%\""_s},
        {u"$HOME and ${X}"_s, u"\"$$HOME and $${X}\""_s},
        {u"back\\slash"_s, u"\"back\\\\slash\""_s},
        {u"two\nlines\ttab"_s, u"\"two\\nlines\\ttab\""_s},
        {u"\x01"_s, u"\"\\x01\""_s},
        {u"بیتی تازه ✨"_s, u"\"بیتی تازه ✨\""_s},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(SystemdTimerScheduler::exec_quote(text), quoted);
}

// The units as systemd reads them: systemd-analyze verify finds nothing to say about the timer,
// its service or the game it runs.
TEST_F(SystemdTimers, SystemdAnalyzeVerifiesTheUnits) {
    // Any program that exists will do for the check; this test's own.
    SystemdTimerScheduler scheduler(setup(QCoreApplication::applicationFilePath()), clock);
    scheduler.schedule(1004, u"daily_reminders"_s, u"A new verse is waiting"_s,
                       u"Your treasury misses you — 100% \"sure\", $5 \\ ok\nnext"_s, 4 * 86400);
    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(u"systemd-analyze"_s, {u"verify"_s, u"--man=no"_s,
                                       dir.filePath(u"systemd/user/tilvana-reminder-1004.timer"_s),
                                       dir.filePath(u"systemd/user/tilvana-reminder-1004.service"_s)});
    ASSERT_TRUE(verify.waitForFinished(60000)) << "systemd-analyze (package systemd) is needed";
    EXPECT_EQ(verify.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(verify.readAll()), QString());
}

}  // namespace
}  // namespace tilvana
