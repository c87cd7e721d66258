#pragma once
// The save file: save.cfg in the app's data directory, read at start with its recovery and
// written whole through a thread of its own. It knows nothing of what the fields mean: its owner
// hands it the fields to write and takes the fields it read (store.h maps them to the progress).
//
// Loading: when save.cfg cannot be read (save_format.h lists the ReadError codes) and
// save.cfg.bak can, the backup is used and the developer log (category "tilvana.store") says so
// with the code; otherwise the owner's fields keep their defaults. Keys and sections this
// version does not know are kept and written back; a file holding values this version cannot
// read, or written by a newer version, is kept aside before it is first replaced.
//
// Writing: the file goes to a temporary that is created under a fresh name (save.cfg.tmp.XXXXXX)
// and synced; the old save.cfg is copied to save.cfg.bak the same way; then the temporary is
// renamed over save.cfg. save.cfg is only ever replaced by a complete file, a crash at any step
// leaves save.cfg or save.cfg.bak readable with the state before or after the write, and a
// planted symbolic link is never written through. The backup is the last readable file as it
// stood before the latest write: an unreadable save.cfg never goes over a good backup. Files that
// could not be read at load are kept aside (save.cfg.damaged, save.cfg.bak.damaged, the newest
// few of each) before they are replaced, by a link or a rename; a save.cfg that cannot be kept
// aside is never replaced: the progress goes beside it (save.cfg.new), where the next start
// finds it. A file too large for the reader is never written: the largest values are cut first.
//
// The writes run on the writer's thread (save_writer.h), in the order the states were handed
// over; the main thread only turns the fields into the file's bytes. save() and flush() wait for
// the disk; save_in_background() and the deferred writes do not, and their outcome (written(),
// or the failure with its notice and retry) comes on the main thread as a queued call. A file
// opened on a directory first waits for the writes other save files of this run have in flight
// there.
//
// Deferred writes: save_soon() marks the state unsaved and schedules one write for the end of
// the frame. A write that fails keeps the state unsaved and is tried again after a back-off that
// grows from RETRY_FIRST to RETRY_MAX, so a passing fault does not leave the rest of a session
// unsaved and a lasting one does not spin.

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "store/save_format.h"

namespace tilvana {

class SaveWriter;

Q_DECLARE_LOGGING_CATEGORY(lc_store)

// The steps of one write, in their order. A test can stop the writer after any of them.
enum class WriteStep {
    temp_written,      // the new file's bytes are in its temporary
    temp_synced,       // ... and on the disk
    damaged_kept,      // an unreadable file was copied aside
    backup_written,    // the copy of save.cfg is in the backup's temporary, synced
    backup_renamed,    // ... and renamed to save.cfg.bak
    save_renamed,      // the new file is save.cfg
    directory_synced,  // the renames are on the disk
};

// What the player is told about the save file, beside the developer log.
enum class SaveNotice {
    recovered_from_backup,  // save.cfg could not be read: the backup was loaded
    damaged_kept,           // an unreadable file was kept aside (path: the copy)
    unread_kept,            // a file holding values this version cannot read was kept aside
    newer_kept,             // a file of a newer version was kept aside
    saved_beside,           // an unreadable save.cfg could not be kept aside: the progress
                            // went to a file beside it (path: that file)
};

struct PlayerNotice {
    SaveNotice kind;
    QString path;
    friend bool operator==(const PlayerNotice&, const PlayerNotice&) = default;
};

class SaveFile : public QObject {
    Q_OBJECT

public:
    // Copies of unreadable files kept aside, per file.
    static constexpr int DAMAGED_KEPT = 3;
    // The version of the file this build writes, under the key save_version (a file without it
    // is of version 1). A file of a later version is kept aside before it is first replaced.
    static constexpr qint64 SAVE_VERSION = 2;
    static constexpr std::chrono::milliseconds RETRY_FIRST{500};
    static constexpr std::chrono::milliseconds RETRY_MAX{30'000};

    // How the file reaches its owner's fields: what to write, and where what was read goes (also
    // when a file too large for the reader was cut).
    struct Fields {
        std::function<SaveValue::Map()> get;
        std::function<void(const SaveValue::Map&)> set;
    };

    // Reads save.cfg (or its recovery) from `data_dir` into the owner's fields.
    SaveFile(QString data_dir, Fields fields, QObject* parent = nullptr);
    // Whatever was asked to be saved reaches the disk before the file is gone.
    ~SaveFile() override;

    QString path() const;

    bool save();
    void save_in_background();
    void save_soon();
    void flush();
    void wait_for_writes();
    bool unsaved() const;
    std::optional<std::chrono::milliseconds> scheduled_write() const;
    void set_retry_backoff(std::chrono::milliseconds first, std::chrono::milliseconds max);
    QString cannot_save_where() const { return _cannot_save_where; }
    QList<PlayerNotice> take_notices();
    void set_write_step_hook(std::function<void(WriteStep)> hook);
    // While above zero, deferred writes are handed to the writer instead of written in the frame.
    void defer_in_background(int change) { _deferred_in_background += change; }

signals:
    void written();
    void cannot_save(const QString& where);
    void noticed();

private:
    void load();
    // Takes the fields of a file as loaded: the keys this version does not know are kept to be
    // written back, and false says that writing the fields would lose a value the file holds (one
    // of another type than this version reads, or one it leaves out).
    bool take_file(const SaveText& text);
    void notify(SaveNotice kind, const QString& path);
    QByteArray file_bytes();
    void check_writable();
    void hand_over();
    int write_file(const QByteArray& bytes);
    void take_outcomes();
    bool write_failed(int error);
    void report_cannot_save(int error);
    struct KeepAside {
        QString path;
        QString suffix;     // the copy's name is the path with this appended
        SaveNotice notice;  // what the player is told once it is kept
    };
    void keep_aside_what_is_due();
    bool keep_aside(const KeepAside& what);
    bool due_to_keep(const QString& path) const;
    void write_backup(const QString& path);
    void step(WriteStep s) const;
    void run_scheduled_write();

    QString _data_dir;
    Fields _fields;
    bool _dirty = false;     // changes asked to be saved that the writer has not been handed
    quint64 _handed = 0;     // the ticket of the latest state handed to the writer
    quint64 _settled = 0;    // the ticket of the latest outcome taken
    bool _latest_ok = true;  // the outcome of the latest state handed over, once taken
    int _deferred_in_background = 0;
    QTimer _write_timer;  // the scheduled write: end of frame, or a retry after a failure
    std::chrono::milliseconds _retry_first = RETRY_FIRST;
    std::chrono::milliseconds _retry_max = RETRY_MAX;
    std::chrono::milliseconds _retry_delay{0};  // the last back-off; zero after a success
    QString _cannot_save_where;
    // Kept from the file as loaded and written back: keys and sections this version does not know.
    SaveValue::Map _unknown_fields;
    std::vector<SaveSection> _other_sections;
    // The writer's side: set at load, then used by write_file() alone.
    // save.cfg could not be read at load and has not been replaced since: it is no backup.
    bool _save_unreadable = false;
    // Files still to be kept aside before anything replaces them: unreadable ones, and readable
    // ones whose values a write would lose. None is replaced while it could not be kept.
    QList<KeepAside> _to_keep_aside;
    bool _told_beside = false;
    std::mutex _notices_mutex;  // the writer's thread adds notices too
    QList<PlayerNotice> _notices;
    std::function<void(WriteStep)> _step_hook;
    std::unique_ptr<SaveWriter> _writer;
};

}  // namespace tilvana
