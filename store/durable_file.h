#pragma once
// File steps that keep a complete file in place whatever moment the app is killed or the power
// fails: data reaches the disk before a rename makes it visible under its real name, and every
// file the game writes is one it has just created itself. Nothing here follows a symbolic link:
// a link planted in the data directory is never written through, and a rename replaces the link
// itself, never its target.
//
// The functions leave errno as the failing call set it.

#include <QByteArrayView>
#include <QString>

namespace tilvana {

// A file created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW) under a unique name: `base`
// followed by a dot and six random letters or digits, in base's directory. It is removed again
// when it goes out of scope without having been renamed into place.
class NewFile {
public:
    // Creates it; check ok().
    explicit NewFile(const QString& base);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool ok() const { return _fd >= 0; }
    const QString& path() const { return _path; }

    // Appends the bytes. False (and the file is of no use) when not all of them were written.
    bool write(QByteArrayView bytes);
    // Appends the whole content of the regular file `from`, opened without following a link.
    bool copy_from(const QString& from);
    // Flushes the content to the disk and closes the file.
    bool sync_and_close();
    // Moves it over `to` in one step, replacing what stands there (a link included).
    bool rename_to(const QString& to);

private:
    QString _path;
    int _fd = -1;
    bool _placed = false;
};

// Puts the regular file `from` under the name `to` as well, replacing what stands there, without
// copying a byte: a hard link where the file system has them (`from` stays), else a rename
// (`from` is gone afterwards; `moved` tells which). Nothing is needed on the disk but a name, so
// this works on a full disk and for a file of any size.
bool keep_under(const QString& from, const QString& to, bool& moved);

// Moves `from` over `to` in one step (POSIX rename replaces an existing `to` atomically).
bool replace_file(const QString& from, const QString& to);

// Makes the renames inside `dir` durable.
bool sync_directory(const QString& dir);

// Whether `path` names a regular file itself (a link to one does not count).
bool is_regular_file(const QString& path);

// Removes the temporaries NewFile(base) left behind by a run that was killed mid-write: regular
// files named `base` + "." + six letters or digits in base's directory.
void remove_stale_temporaries(const QString& base);

}  // namespace tilvana
