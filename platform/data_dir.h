#pragma once
// Where save.cfg and server.txt live: the app's private data directory.

#include <QString>
#include <QStringList>

namespace tilvana {

// "--data-dir DIR" (or "--data-dir=DIR") among the arguments wins, then the environment
// variable TILVANA_DATA_DIR, then the platform's app-data location (profile_dir_in). The
// directory is created when missing. Returns an absolute path.
QString resolve_data_dir(const QStringList& arguments);

// The profile folder inside the platform's app-data location `app_data` (on Linux
// ~/.local/share/Tilvana). Earlier versions named the organisation and the application alike,
// which put the profile one folder deeper (~/.local/share/Tilvana/Tilvana): where a save is
// found only there, that folder stays the profile.
QString profile_dir_in(const QString& app_data);

}  // namespace tilvana
