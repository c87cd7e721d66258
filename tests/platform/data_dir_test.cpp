#include "platform/data_dir.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tilvana {
namespace {

TEST(DataDir, ArgumentBeatsEnvironmentBeatsPlatformLocation) {
    QTemporaryDir tmp;
    const QString from_arg = tmp.filePath("arg/nested");
    const QString from_env = tmp.filePath("env");
    qputenv("TILVANA_DATA_DIR", from_env.toUtf8());

    EXPECT_EQ(resolve_data_dir({"tilvana", "--data-dir", from_arg}), QDir(from_arg).absolutePath());
    EXPECT_TRUE(QDir(from_arg).exists()) << "created when missing";
    EXPECT_EQ(resolve_data_dir({"tilvana", "--data-dir=" + from_arg}), QDir(from_arg).absolutePath());
    EXPECT_EQ(resolve_data_dir({"tilvana", "--autoplay"}), QDir(from_env).absolutePath());
    EXPECT_EQ(resolve_data_dir({"tilvana", "--data-dir"}), QDir(from_env).absolutePath())
        << "a flag without its value is ignored";

    qunsetenv("TILVANA_DATA_DIR");
    QStandardPaths::setTestModeEnabled(true);  // keep the real profile untouched
    const QString platform = resolve_data_dir({"tilvana"});
    EXPECT_EQ(platform, QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absolutePath());
    QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
}  // namespace tilvana
