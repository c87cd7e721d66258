#pragma once
// File steps that keep a complete file in place whatever moment the app is killed or the power
// fails: data reaches the disk before a rename makes it visible under its real name.

#include <QByteArrayView>
#include <QString>

namespace tilvana {

// Creates or truncates `path`, writes `bytes` and syncs them to the disk. A write that fails
// half-way removes what it wrote. Meant for temporaries that are renamed into place.
bool write_file_synced(const QString& path, QByteArrayView bytes);

// Copies `from` to `to` through a synced temporary beside `to`, so `to` is either the old
// file or the complete copy, never a part of one.
bool copy_file_synced(const QString& from, const QString& to);

// Moves `from` over `to` in one step (POSIX rename replaces an existing `to` atomically).
bool replace_file(const QString& from, const QString& to);

// Makes the renames inside `dir` durable.
void sync_directory(const QString& dir);

}  // namespace tilvana
