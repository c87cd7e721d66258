/*
 * Replaces files so that the real name shows either the old content or the complete new one. A
 * NewFile is created beside the target, filled with write or copy_from, and placed by rename_to,
 * which syncs before it renames; sync_directory on the parent then makes the new name durable. A
 * NewFile that was not placed deletes its file when destroyed, and remove_stale_temporaries clears
 * what a killed run left.
 */
#include "store/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tilvana {

namespace {

constexpr char SUFFIX_CHARS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int SUFFIX_LENGTH = 6;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The size less one leaves out the terminating NUL, so the index runs from 0 to 61.
// remove_stale_temporaries recognises names by this length and alphabet; change them together.
QString unique_name(const QString& base) {
    QString name = base + u'.';
    for (int i = 0; i < SUFFIX_LENGTH; ++i)
        name += QLatin1Char(SUFFIX_CHARS[QRandomGenerator::global()->bounded(
            int(sizeof SUFFIX_CHARS - 1))]);
    return name;
}

// write may take only part of the data, so the loop advances by what was taken: of 100 bytes with
// 60 written, the next call offers 40.
bool write_all(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the caller to report.
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Keeps errno across clean-up calls that may change it.
class KeepErrno {
public:
    KeepErrno() : _saved(errno) {}
    ~KeepErrno() { errno = _saved; }

private:
    int _saved;
};

}  // namespace

NewFile::NewFile(const QString& base) {
    // A name that exists already (a left-over, or anything planted there) is never opened: the
    // next name is tried instead.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = unique_name(base);
        const int fd = ::open(native(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            _fd = fd;
            _path = candidate;
            return;
        }
        // Another name helps only against a collision. On other errors _fd stays -1 and _path
        // empty, so the destructor has nothing to close or delete.
        if (errno != EEXIST) return;
    }
}

NewFile::~NewFile() {
    const KeepErrno keep;
    if (_fd >= 0) ::close(_fd);
    // A part of a file is of no use, and on a full disk it holds space.
    if (!_path.isEmpty() && !_placed) ::unlink(native(_path).constData());
}

bool NewFile::write(QByteArrayView bytes) {
    return _fd >= 0 && write_all(_fd, bytes.data(), bytes.size());
}

bool NewFile::copy_from(const QString& from) {
    if (_fd < 0) return false;
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the type check below
    // then rejects it.
    const int in = ::open(native(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat st {};
    bool ok = ::fstat(in, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {  // a directory, a pipe or a device is no save file
        errno = EINVAL;
        ok = false;
    }
    char buf[64 * 1024];
    while (ok) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = write_all(_fd, buf, n);
    }
    const KeepErrno keep;
    ::close(in);
    return ok;
}

bool NewFile::sync_and_close() {
    if (_fd < 0) return false;
    const bool synced = ::fsync(_fd) == 0;
    const KeepErrno keep;
    const bool closed = ::close(_fd) == 0;
    // Closed even when fsync failed, and marked so, because the destructor would otherwise close a
    // number that may by then belong to another file.
    _fd = -1;
    return synced && closed;
}

bool NewFile::rename_to(const QString& to) {
    if (_path.isEmpty() || _placed) return false;
    // The content must be on the disk before the name changes, or a power failure could leave the
    // real name on an incomplete file.
    if (_fd >= 0 && !sync_and_close()) return false;
    _placed = replace_file(_path, to);
    return _placed;
}

bool keep_under(const QString& from, const QString& to, bool& moved) {
    moved = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // link refuses a name that exists, so the link gets a unique name first and is then
        // renamed over `to`, which never goes missing in between.
        const QString name = unique_name(to);
        if (::link(native(from).constData(), native(name).constData()) == 0) {
            if (replace_file(name, to)) return true;
            const KeepErrno keep;
            ::unlink(native(name).constData());
            return false;
        }
        if (errno == EEXIST) continue;
        // A file system without hard links: the file moves instead.
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK || errno == ENOSYS) {
            moved = replace_file(from, to);
            return moved;
        }
        return false;
    }
    return false;
}

bool replace_file(const QString& from, const QString& to) {
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

// A rename changes the directory and not the file, so syncing the file alone does not secure its
// new name.
bool sync_directory(const QString& dir) {
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    const KeepErrno keep;
    ::close(fd);
    return synced;
}

bool is_regular_file(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void remove_stale_temporaries(const QString& base) {
    const QFileInfo info(base);
    const QString prefix = info.fileName() + u'.';
    const QDir dir = info.dir();
    const QStringList names =
        dir.entryList({prefix + QString(SUFFIX_LENGTH, u'?')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // The ? wildcard matches any character, so the suffix is checked as well: "a1B2c3" passes,
        // "a1-2c3" does not. Testing for ASCII first keeps isalnum within the range it accepts.
        const QString suffix = name.mid(prefix.size());
        const bool ours = std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
            return c.unicode() < 128 && std::isalnum(c.unicode());
        });
        const QString path = dir.filePath(name);
        if (ours && is_regular_file(path)) ::unlink(native(path).constData());
    }
}

}  // namespace tilvana
