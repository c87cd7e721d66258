// One game per data folder, with real programs: a second start on the folder of a running game
// brings that game forward and ends with 0, touching nothing; a start on another folder runs;
// and the lock of a game that was killed does not keep the next start out.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

#include "platform/single_instance.h"
#include "support/child_process.h"

namespace tilvana {
namespace {

constexpr int GENEROUS_MS = 120'000;  // a bound for a busy machine, not a measure

class SingleInstanceRun : public ::testing::Test {
protected:
    QTemporaryDir home;
    QString data = home.filePath(QStringLiteral("data"));

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ALSOFT_DRIVERS"), QStringLiteral("null"));
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        return env;
    }

    void start(QProcess& p, const QString& folder, const QStringList& args = {}) {
        p.setProcessEnvironment(environment());
        p.setReadChannel(QProcess::StandardError);
        start_program(p, QStringLiteral(TILVANA_PROGRAM), QStringList{QStringLiteral("--data-dir"), folder} + args);
        ASSERT_TRUE(p.waitForStarted(GENEROUS_MS));
    }

    // The game has its window up and listens for later starts: its first save is written once
    // the menu is shown (the day's gift), after the lock was taken.
    static bool wait_until_running(QProcess& p, const QString& folder) {
        for (int i = 0; i < GENEROUS_MS / 50; ++i) {
            if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("save.cfg")))) return true;
            if (p.state() != QProcess::Running) return false;
            p.waitForFinished(50);
        }
        return false;
    }

    struct Ended {
        int code = -1;
        QString err;
    };
    static Ended wait_end(QProcess& p) {
        if (!p.waitForFinished(GENEROUS_MS)) return {};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
    }

    static void stop(QProcess& p) {
        p.terminate();
        if (!p.waitForFinished(GENEROUS_MS)) p.kill();
    }
};

TEST_F(SingleInstanceRun, ASecondStartOnTheFolderBringsTheRunningGameForwardAndEnds) {
    QProcess first;
    start(first, data);
    ASSERT_TRUE(wait_until_running(first, data)) << first.readAllStandardError().toStdString();

    // Another spelling of the same folder is the same folder.
    QProcess second;
    start(second, data + QStringLiteral("/./"), {QStringLiteral("--autoplay")});
    const Ended ended = wait_end(second);
    EXPECT_EQ(ended.code, 0) << ended.err.toStdString();
    EXPECT_TRUE(ended.err.contains(QStringLiteral("already running on"))) << ended.err.toStdString();
    EXPECT_TRUE(ended.err.contains(QStringLiteral("brought its window forward"))) << ended.err.toStdString();
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray());  // no game played
    // The running game heard of it; the second start played nothing.
    QByteArray told;
    for (int i = 0; i < GENEROUS_MS / 50 && !told.contains("brought the window forward"); ++i) {
        first.waitForReadyRead(50);
        told += first.readAllStandardError();
    }
    EXPECT_TRUE(told.contains("tilvana: another start on this data folder: brought the window forward\n"))
        << told.toStdString();
    QFile save(QDir(data).filePath(QStringLiteral("save.cfg")));
    ASSERT_TRUE(save.open(QIODevice::ReadOnly));
    EXPECT_TRUE(save.readAll().contains("\ngames_played=0\n"));

    // Another folder is another game.
    QProcess other;
    const QString other_data = home.filePath(QStringLiteral("other"));
    start(other, other_data);
    EXPECT_TRUE(wait_until_running(other, other_data));
    stop(other);

    stop(first);
}

TEST_F(SingleInstanceRun, TheLockOfAKilledGameDoesNotKeepTheNextStartOut) {
    QProcess first;
    start(first, data);
    ASSERT_TRUE(wait_until_running(first, data));
    ::kill(pid_t(first.processId()), SIGKILL);
    first.waitForFinished(GENEROUS_MS);
    ASSERT_TRUE(QFileInfo::exists(QDir(data).filePath(QStringLiteral("tilvana.lock"))));

    QProcess next;
    const QString shot = home.filePath(QStringLiteral("menu.png"));
    start(next, data, {QStringLiteral("--screenshot"), QStringLiteral("menu"), QStringLiteral("--out"), shot});
    const Ended ended = wait_end(next);
    EXPECT_EQ(ended.code, 0) << ended.err.toStdString();
    EXPECT_FALSE(ended.err.contains(QStringLiteral("already running"))) << ended.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(shot));
}

// The lock is the system's own on the folder's lock file: a holder of it keeps a start out, as
// QLockFile (an older build of the game) does, and a game that holds it keeps QLockFile out.
TEST(SingleInstanceLock, KeepsOutAndIsKeptOutByTheSameLockAsQLockFile) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString path = QDir(data).filePath(QStringLiteral("tilvana.lock"));
    {
        SingleInstance first(data);
        ASSERT_TRUE(first.owns());
        SingleInstance second(data);
        EXPECT_FALSE(second.owns());
        QLockFile older(path);
        older.setStaleLockTime(0);
        EXPECT_FALSE(older.tryLock(0));
        // Who holds it, as QLockFile would say.
        qint64 pid = 0;
        QString host, program;
        ASSERT_TRUE(older.getLockInfo(&pid, &host, &program));
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
    }
    // Let go with the game: the next start takes it.
    EXPECT_TRUE(SingleInstance(data).owns());
    ASSERT_TRUE(QFile::remove(path));
    QLockFile older(path);
    ASSERT_TRUE(older.tryLock(0));
    EXPECT_FALSE(SingleInstance(data).owns());
    older.unlock();
    EXPECT_TRUE(SingleInstance(data).owns());
}

// A folder that cannot hold a lock has nothing to guard: the game runs.
TEST(SingleInstanceLock, AFolderThatCannotHoldTheLockLetsTheGameRun) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("not-a-folder"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(SingleInstance(file).owns());
}

TEST(SingleInstanceName, IsOneForEverySpellingOfAFolderAndDiffersBetweenFolders) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("a/b"));
    const QString a = dir.filePath(QStringLiteral("a"));
    EXPECT_EQ(SingleInstance::socket_name(a), SingleInstance::socket_name(a + QStringLiteral("/b/..")));
    ASSERT_TRUE(QFile::link(a, dir.filePath(QStringLiteral("link"))));
    EXPECT_EQ(SingleInstance::socket_name(a), SingleInstance::socket_name(dir.filePath(QStringLiteral("link"))));
    EXPECT_NE(SingleInstance::socket_name(a), SingleInstance::socket_name(dir.filePath(QStringLiteral("a/b"))));
}

}  // namespace
}  // namespace tilvana
