#include "store/durable_file.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tilvana {

namespace {

// Closes the file and tells whether everything written reached the disk.
bool sync_and_close(QFile& f) {
    const bool synced = f.flush() && ::fsync(f.handle()) == 0;
    f.close();
    return synced && f.error() == QFileDevice::NoError;
}

}  // namespace

bool write_file_synced(const QString& path, QByteArrayView bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return false;
    const bool written = f.write(bytes.data(), bytes.size()) == bytes.size();
    if (sync_and_close(f) && written) return true;
    f.remove();  // a part of a file is of no use, and on a full disk it holds space
    return false;
}

bool copy_file_synced(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QString temp = to + QStringLiteral(".tmp");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    bool ok = true;
    char buf[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (out.write(buf, n) != n) {
            ok = false;
            break;
        }
    }
    ok = sync_and_close(out) && ok && replace_file(temp, to);
    if (!ok) QFile::remove(temp);
    return ok;
}

bool replace_file(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void sync_directory(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace tilvana
