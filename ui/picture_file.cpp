/*
 * Writes the header and pixel rows to a temporary file, swaps it into place, and only then prunes
 * older files.
 */
#include "ui/picture_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfoList>

namespace tilvana {

bool write_picture_file(const QString& dir, const QString& path, const QByteArray& header,
                        const QImage& image, const QString& pattern, qsizetype keep) {
    if (!QDir().mkpath(dir)) return false;
    QFile out(path + QStringLiteral(".tmp"));
    if (!out.open(QIODevice::WriteOnly)) return false;
    const qint64 row = qint64(image.width()) * 4;
    bool ok = out.write(header) == header.size();
    for (int y = 0; ok && y < image.height(); ++y)
        ok = out.write(reinterpret_cast<const char*>(image.constScanLine(y)), row) == row;
    out.close();
    // QFile::rename does not overwrite, so the old file goes first; the comma drops remove's
    // result, as there may be none.
    if (!ok || !(QFile::remove(path), QFile::rename(out.fileName(), path))) {
        QFile::remove(out.fileName());
        return false;
    }
    // QDir::Time puts the newest first: with keep at 3, deletion starts at the fourth file.
    const QFileInfoList older = QDir(dir).entryInfoList({pattern}, QDir::Files, QDir::Time);
    for (qsizetype i = keep; i < older.size(); ++i) QFile::remove(older[i].filePath());
    return true;
}

}  // namespace tilvana
