/*
 * Settles on one data directory by trying sources in turn, each only while the path is still
 * empty, then creates it and returns it as an absolute path.
 */
#include "platform/data_dir.h"

#include <QDir>
#include <QStandardPaths>

namespace tilvana {

namespace {

// The backup alone counts, so a profile that lost its save.cfg is still found.
bool holds_save(const QDir& dir) {
    return dir.exists(QStringLiteral("save.cfg")) || dir.exists(QStringLiteral("save.cfg.bak"));
}

}  // namespace

QString profile_dir_in(const QString& app_data) {
    const QDir here(app_data);
    const QDir deeper(here.filePath(QStringLiteral("Tilvana")));
    // The outer folder wins when both hold a save or neither does.
    if (!holds_save(here) && holds_save(deeper)) return deeper.path();
    return here.path();
}

QString resolve_data_dir(const QStringList& arguments) {
    QString dir;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--data-dir") && i + 1 < arguments.size()) {
            dir = arguments[i + 1];
            break;
        }
        if (a.startsWith(QLatin1String("--data-dir="))) {
            // 11 is the length of "--data-dir=", so "--data-dir=/tmp/x" leaves "/tmp/x"; an empty
            // rest falls through to the environment variable.
            dir = a.mid(11);
            break;
        }
    }
    if (dir.isEmpty()) dir = qEnvironmentVariable("TILVANA_DATA_DIR");
    if (dir.isEmpty()) {
        const QString app_data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!app_data.isEmpty()) dir = profile_dir_in(app_data);
    }
    if (dir.isEmpty()) dir = QDir::home().filePath(QStringLiteral(".tilvana"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

}  // namespace tilvana
