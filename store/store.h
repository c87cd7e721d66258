#pragma once
// The progress store: the player's progress (progress.h: the fields and the rules that change
// them) kept in save.cfg in the app's data directory. Each rule is offered here with its write:
// at once for purchases, records, collected poems, settings and the reset, soon (once, at the end
// of the current frame, however many requests the frame made) for coins and bookkeeping. The
// services that own a part of the progress change it and then call save() or save_soon().
//
// Loading: save.cfg is read at construction. When it cannot be read (save_format.h lists the
// ReadError codes) and save.cfg.bak can, the backup is used and the developer log (category
// "tilvana.store") says so with the code; otherwise every field keeps its default. Lists the game
// keeps short (the ten top scores, the archived mission days, ids that are owned or unlocked once)
// are cut back to that on load, whatever the file held.
//
// Writing: the file goes to a temporary that is created under a fresh name (save.cfg.tmp.XXXXXX)
// and synced; the old save.cfg is copied to save.cfg.bak the same way; then the temporary is
// renamed over save.cfg. save.cfg is only ever replaced by a complete file, a crash at any step
// leaves save.cfg or save.cfg.bak readable with the state before or after the write, and a
// planted symbolic link is never written through. The backup is the last readable file as it
// stood before the latest write: an unreadable save.cfg never goes over a good backup. Files that
// could not be read at load are kept aside byte for byte before they are replaced
// (save.cfg.damaged, save.cfg.bak.damaged, the newest few of each), with a line on standard
// error. A file too large for the reader is never written: the largest values are cut first.
//
// The writes themselves run on a thread of the store's own (save_writer.h), in the order the
// states were handed over; the main thread only turns the fields into the file's bytes. save()
// and flush() wait for the disk and suit the moments the app may end (quit, suspend, leaving a
// screen) and whoever must know the outcome; save_in_background() and the deferred writes do not
// wait, and their outcome (written(), or the failure with its notice and retry) comes on the
// main thread as a queued call. Destroying the store writes what is pending and waits for it. A
// store opened on a directory first waits for the writes other stores of this run have in
// flight there.
//
// Deferred writes: save_soon() marks the state unsaved and schedules one write for the end of
// the frame. A write that fails keeps the state unsaved and is tried again after a back-off that
// grows from RETRY_FIRST to RETRY_MAX, so a passing fault does not leave the rest of a session
// unsaved and a lasting one does not spin.

#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/civil_date.h"
#include "platform/clock.h"
#include "i18n/i18n.h"
#include "store/catalogue.h"
#include "store/mission_state.h"
#include "store/pending_scores.h"
#include "store/progress.h"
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

class Store : public QObject, public Progress {
    Q_OBJECT

public:
    // Copies of unreadable files kept aside, per file.
    static constexpr int DAMAGED_KEPT = 3;
    // The version of the file this build writes, under the key save_version (a file without it
    // is of version 1). A file of a later version is kept aside before it is first replaced.
    static constexpr qint64 SAVE_VERSION = 2;
    static constexpr std::chrono::milliseconds RETRY_FIRST{500};
    static constexpr std::chrono::milliseconds RETRY_MAX{30'000};

    // Loads save.cfg from `data_dir`. `i18n` takes the saved language; `clock` gives today.
    Store(QString data_dir, I18n& i18n, const Clock& clock, QObject* parent = nullptr);
    ~Store() override;

    // Fills every field from save.cfg (or its backup). Runs once, from the constructor.
    void load_data();
    // Writes the file now and waits for the disk (after any write already under way). False
    // when it could not be written; the fields stay as they are, the state counts as unsaved and
    // a retry is scheduled.
    bool save();
    // Hands the state as it is now to the writer and returns at once; it reaches the disk after
    // the states handed over before it.
    void save_in_background();
    // Marks the state unsaved and asks for one write at the end of the current frame (or rides
    // on the write already scheduled).
    void save_soon();
    // While one exists, the deferred writes of save_soon() are handed to the writer at the end of
    // the frame instead of being written in it: a screen whose frames must never wait for the
    // disk (the board in play) holds one while it is shown. Elsewhere a deferred write has landed
    // when its frame ends.
    class DeferredInBackground {
    public:
        explicit DeferredInBackground(Store& store) : _store(store) { ++_store._deferred_in_background; }
        ~DeferredInBackground() { --_store._deferred_in_background; }
        DeferredInBackground(const DeferredInBackground&) = delete;
        DeferredInBackground& operator=(const DeferredInBackground&) = delete;

    private:
        Store& _store;
    };

    // Hands over the changes a deferred write waits for, if any, and waits until everything
    // handed over is on the disk (or has failed).
    void flush();
    // Waits until every state handed over is on the disk or has failed, and reports the outcomes
    // (written(), a failure's notice and retry) before it returns.
    void wait_for_writes();

    // Whether the fields hold changes that are not in save.cfg yet: asked for and not handed
    // over, or handed over and not on the disk yet.
    bool unsaved() const;
    // The delay the scheduled write was set for (zero: the end of the frame), or nothing when no
    // write is scheduled.
    std::optional<std::chrono::milliseconds> scheduled_write() const;
    // The back-off of failed writes: the first retry waits `first`, each further one twice as
    // long as the one before, up to `max`.
    void set_retry_backoff(std::chrono::milliseconds first, std::chrono::milliseconds max);

    // Where the game tried to save when it found that it cannot (a data directory that cannot
    // be created or written, or a failed write); empty while saving works. Set once per run.
    QString cannot_save_where() const { return _cannot_save_where; }

    // What the player has not been told yet about the save file, oldest first; taking them
    // clears the list. noticed() says when there are new ones.
    QList<PlayerNotice> take_notices();

    // Called after each step of every write, on the writer's thread.
    void set_write_step_hook(std::function<void(WriteStep)> hook);

    // The rules of progress.h, each followed by its write.
    void update_streak() { count_streak_day(_clock.today()); }
    // Hands the write over at once, without waiting for the disk.
    GameOverResult record_game_over(qint64 score, const QString& daily_key = {});
    void add_coins(qint64 amount);
    bool buy_look(ShopKind kind, const QString& id);
    bool buy_theme(const QString& id) { return buy_look(ShopKind::theme, id); }
    bool select_look(ShopKind kind, const QString& id);
    bool unlock(const QString& id);
    bool collect_fal(const QString& id);
    void set_setting(Setting which, bool on);
    void set_notify_hour(qint64 hour);
    void reach_goal();
    void reset_progress();

    QString save_path() const;

signals:
    // After every successful write of save.cfg.
    void written();
    // The first time in a run that progress turns out not to be savable (cannot_save_where()).
    void cannot_save(const QString& where);
    // New notices for the player wait in take_notices().
    void noticed();

private:
    SaveValue::Map to_fields() const;
    void set_fields(const SaveValue::Map& fields);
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
    I18n& _i18n;
    const Clock& _clock;
    bool _dirty = false;     // changes asked to be saved that the writer has not been handed
    quint64 _handed = 0;     // the ticket of the latest state handed to the writer
    quint64 _settled = 0;    // the ticket of the latest outcome taken
    bool _latest_ok = true;  // the outcome of the latest state handed over, once taken
    int _deferred_in_background = 0;  // the DeferredInBackground that exist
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
