#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include "store/durable_file.h"

namespace tilvana {

Q_LOGGING_CATEGORY(lc_store, "tilvana.store")

namespace {

SaveText read_save_file(const QString& path) {
    SaveText result;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        result.error = ReadError::cannot_open;
        return result;
    }
    // Read one byte past the limit so that a file growing while it is read is still caught.
    const QByteArray bytes = f.read(MAX_FILE_BYTES + 1);
    if (bytes.size() > MAX_FILE_BYTES) {
        result.error = ReadError::too_large;
        return result;
    }
    if (f.error() != QFileDevice::NoError) {
        result.error = ReadError::cannot_open;
        return result;
    }
    return read_save_text(bytes);
}

}  // namespace

Store::Store(QString data_dir, I18n& i18n, const Clock& clock, QObject* parent)
    : QObject(parent), _data_dir(std::move(data_dir)), _i18n(i18n), _clock(clock) {
    load_data();
}

QString Store::save_path() const { return QDir(_data_dir).filePath(QStringLiteral("save.cfg")); }

void Store::load_data() {
    const QString path = save_path();
    SaveText text = read_save_file(path);
    if (!text.ok()) {
        // Without save.cfg this is a first start: a backup beside it belongs to no known state.
        if (!QFile::exists(path)) return;
        SaveText backup = read_save_file(path + QStringLiteral(".bak"));
        if (!backup.ok()) return;
        qCWarning(lc_store, "save.cfg unreadable (%d) — recovered from backup", int(text.error));
        text = std::move(backup);
    }
    set_fields(text.fields);
}

bool Store::save() {
    const QString path = save_path();
    const QString temp = path + QStringLiteral(".tmp");
    if (!write_file_synced(temp, write_save_text(to_fields()))) {
        qCWarning(lc_store, "could not write save file");
        return false;
    }
    // A failed backup must not keep the new state from the disk, so its outcome is not checked.
    if (QFile::exists(path)) copy_file_synced(path, path + QStringLiteral(".bak"));
    if (!replace_file(temp, path)) {
        // save.cfg still holds the old state, so the pending mark stays for the next flush.
        qCWarning(lc_store, "could not write save file");
        return false;
    }
    sync_directory(_data_dir);
    _pending = false;
    emit written();
    return true;
}

void Store::save_soon() {
    if (_pending) return;
    _pending = true;
    // A zero-time timer fires once control is back in the event loop, after every handler of
    // the current frame has run.
    QTimer::singleShot(0, this, [this] {
        if (_pending) save();
    });
}

void Store::flush() {
    if (_pending) save();
}

}  // namespace tilvana
