// The windowless mode a reminder's timer runs, end to end: the real program posts its one
// notification to a stand-in of the desktop's notification service on the private bus, in the
// game's name and with the reminder's texts, and ends; with no service on the bus it says so in
// one line and fails, so the user instance's journal shows it.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QTest>

#include "phone_fixture.h"
#include "support/child_process.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

const QString APP = u"app.tilvana.Tilvana"_s;

// What a shell's notification service does with Notify, kept for the test to read.
class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Posted {
        QString app_name, app_icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Posted> posted;

public slots:
    uint Notify(const QString& app_name, uint /*replaces_id*/, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int /*expire_timeout*/) {
        posted.append({app_name, app_icon, summary, body, actions, hints});
        return uint(posted.size());
    }
    QStringList GetCapabilities() { return {u"body"_s}; }
};

struct Outcome {
    int code = -1;
    QString err;
};

Outcome remind(const QStringList& args) {
    QProcess game;
    start_program(game, QStringLiteral(TILVANA_PROGRAM), args);
    // The program's call is answered on this thread's event loop.
    if (!QTest::qWaitFor([&] { return game.state() == QProcess::NotRunning; }, 60000)) return {};
    return {game.exitStatus() == QProcess::NormalExit ? game.exitCode() : -1,
            QString::fromUtf8(game.readAllStandardError())};
}

TEST(Reminder, TheWindowlessModePostsOneNotificationInTheGamesNameAndEnds) {
    ASSERT_TRUE(test::on_private_bus()) << "run under dbus-run-session (ctest does)";
    const QStringList args = {u"--remind"_s, u"1003"_s, u"--title"_s, u"بیتی تازه منتظر توست"_s,
                              u"--body"_s, u"گنجینه‌ات منتظر توست — امروز فالت را بگیر."_s};

    const Outcome nobody = remind(args);
    EXPECT_EQ(nobody.code, 1);
    EXPECT_TRUE(nobody.err.startsWith(u"tilvana: reminder 1003 was not posted: "_s)) << nobody.err.toStdString();
    EXPECT_EQ(nobody.err.count(u'\n'), 1) << nobody.err.toStdString();

    StandInNotifications service;
    QDBusConnection bus = test::bus();
    ASSERT_TRUE(bus.registerObject(u"/org/freedesktop/Notifications"_s, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(u"org.freedesktop.Notifications"_s));
    const Outcome posted = remind(args);
    bus.unregisterService(u"org.freedesktop.Notifications"_s);
    bus.unregisterObject(u"/org/freedesktop/Notifications"_s);

    EXPECT_EQ(posted.code, 0) << posted.err.toStdString();
    EXPECT_EQ(posted.err, QString());
    ASSERT_EQ(service.posted.size(), 1);
    const StandInNotifications::Posted& n = service.posted.front();
    EXPECT_EQ(n.summary, args[3]);
    EXPECT_EQ(n.body, args[5]);
    EXPECT_EQ(n.app_name, u"Tilvana"_s);
    EXPECT_EQ(n.app_icon, APP);
    EXPECT_EQ(n.hints.value(u"desktop-entry"_s).toString(), APP) << "the shell shows it as the game's";
}

}  // namespace
}  // namespace tilvana

#include "reminder_test.moc"
