#include "platform/data_dir.h"

#include <QDir>
#include <QStandardPaths>

namespace tilvana {

QString resolve_data_dir(const QStringList& arguments) {
    QString dir;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--data-dir") && i + 1 < arguments.size()) {
            dir = arguments[i + 1];
            break;
        }
        if (a.startsWith(QLatin1String("--data-dir="))) {
            dir = a.mid(11);
            break;
        }
    }
    if (dir.isEmpty()) dir = qEnvironmentVariable("TILVANA_DATA_DIR");
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) dir = QDir::home().filePath(QStringLiteral(".tilvana"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

}  // namespace tilvana
