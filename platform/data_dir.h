#pragma once
// Where save.cfg and server.txt live: the app's private data directory.

#include <QString>
#include <QStringList>

namespace tilvana {

// "--data-dir DIR" (or "--data-dir=DIR") among the arguments wins, then the environment
// variable TILVANA_DATA_DIR, then the platform's app-data location. The directory is created
// when missing. Returns an absolute path.
QString resolve_data_dir(const QStringList& arguments);

}  // namespace tilvana
