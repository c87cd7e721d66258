// --screenshot makes the same picture on every run: the screens' idle motions (the mascot's
// bob, the play button's pulse, the drifting blobs) hold still where they start, and the board
// of the play screen comes from --seed. Two runs side by side are compared pixel for pixel.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

#include "support/child_process.h"

namespace tilvana {
namespace {

TEST(Screenshot, TwoRunsMakeTheSamePicture) {
    QTemporaryDir dir;
    for (const char* screen : {"menu", "game"}) {
        SCOPED_TRACE(screen);
        std::unique_ptr<QProcess> runs[2];
        for (int i = 0; i < 2; ++i) {
            runs[i] = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("ALSOFT_DRIVERS"), QStringLiteral("null"));
            runs[i]->setProcessEnvironment(env);
            const QString tag = QStringLiteral("%1-%2").arg(QLatin1String(screen)).arg(i);
            start_program(*runs[i], QStringLiteral(TILVANA_PROGRAM),
                          {QStringLiteral("--data-dir"), dir.filePath(tag), QStringLiteral("--size"),
                           QStringLiteral("360x640"), QStringLiteral("--locale"), QStringLiteral("en"),
                           QStringLiteral("--screenshot"), QLatin1String(screen), QStringLiteral("--out"),
                           dir.filePath(tag + QStringLiteral(".png"))});
        }
        for (auto& run : runs) {
            ASSERT_TRUE(run->waitForFinished(120000));
            ASSERT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
        }
        const QImage first(dir.filePath(QStringLiteral("%1-0.png").arg(QLatin1String(screen))));
        const QImage second(dir.filePath(QStringLiteral("%1-1.png").arg(QLatin1String(screen))));
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first, second);
    }
}

// Drops played at once raise level and achievement toasts that give way to each other before
// the screen is built anew for the picture: each item is still deleted once.
TEST(Screenshot, AGameOfManyDropsIsPictured) {
    QTemporaryDir dir;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ALSOFT_DRIVERS"), QStringLiteral("null"));
    run.setProcessEnvironment(env);
    start_program(run, QStringLiteral(TILVANA_PROGRAM),
                  {QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("profile")), QStringLiteral("--size"),
                   QStringLiteral("360x640"), QStringLiteral("--screenshot"), QStringLiteral("game"),
                   QStringLiteral("--drops"), QStringLiteral("40"), QStringLiteral("--out"),
                   dir.filePath(QStringLiteral("game.png"))});
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(dir.filePath(QStringLiteral("game.png"))).isNull());
}

}  // namespace
}  // namespace tilvana
