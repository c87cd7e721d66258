/*
 * Checks how the profile folder is chosen, first among the command line, the environment and the
 * platform's location, then between an app-data folder and the Tilvana folder inside it. Expected
 * and actual paths both go through absolutePath(), so a trailing slash makes no difference. The
 * environment variable and Qt's test mode are process-wide, so the first test resets both after
 * use.
 */
#include "platform/data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tilvana {
namespace {

TEST(DataDir, ArgumentBeatsEnvironmentBeatsPlatformLocation) {
    QTemporaryDir tmp;
    const QString from_arg = tmp.filePath("arg/nested");
    const QString from_env = tmp.filePath("env");
    // Stays set during the next four calls, so the first and third show the argument winning over
    // it.
    qputenv("TILVANA_DATA_DIR", from_env.toUtf8());

    EXPECT_EQ(resolve_data_dir({"tilvana", "--data-dir", from_arg}), QDir(from_arg).absolutePath());
    EXPECT_TRUE(QDir(from_arg).exists()) << "created when missing";
    EXPECT_EQ(resolve_data_dir({"tilvana", "--data-dir=" + from_arg}), QDir(from_arg).absolutePath());
    EXPECT_EQ(resolve_data_dir({"tilvana", "--autoplay"}), QDir(from_env).absolutePath());
    EXPECT_EQ(resolve_data_dir({"tilvana", "--data-dir"}), QDir(from_env).absolutePath())
        << "a flag without its value is ignored";

    // Must go before the platform check, or the variable would still decide the result.
    qunsetenv("TILVANA_DATA_DIR");
    QStandardPaths::setTestModeEnabled(true);  // keep the real profile untouched
    const QString platform = resolve_data_dir({"tilvana"});
    EXPECT_EQ(platform, QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absolutePath());
    QStandardPaths::setTestModeEnabled(false);
}

// Earlier versions kept the profile in Tilvana/Tilvana under the app-data location; a player who
// had one keeps it, and a newcomer gets the single folder.
TEST(DataDir, AProfileFoundOneFolderDeeperStaysWhereItIs) {
    struct Case {
        const char* name;
        QStringList files;  // relative to the app-data location
        // Relative to the app-data location; empty means that location itself.
        const char* profile;
    };
    // The deeper folder wins only if it holds a save or its backup and no save lies above it;
    // server.txt alone does not count.
    const Case cases[] = {
        {"a newcomer", {}, ""},
        {"an earlier version's save", {"Tilvana/save.cfg"}, "Tilvana"},
        {"only its backup left", {"Tilvana/save.cfg.bak"}, "Tilvana"},
        {"a save in both places", {"save.cfg", "Tilvana/save.cfg"}, ""},
        {"an empty deeper folder", {"Tilvana/server.txt"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir app_data;
        for (const QString& f : c.files) {
            // QFile creates no folders, so the parent is made first.
            QDir(app_data.path()).mkpath(QFileInfo(app_data.filePath(f)).path());
            // Opening for writing leaves an empty file, so only its presence can matter.
            QFile file(app_data.filePath(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(QDir(profile_dir_in(app_data.path())).absolutePath(),
                  QDir(app_data.filePath(QLatin1String(c.profile))).absolutePath());
    }
}

}  // namespace
}  // namespace tilvana
