#pragma once
// The progress store: the player's progress (progress.h: the fields and the rules that change
// them) kept in save.cfg in the app's data directory. Each rule is offered here with its write:
// at once for purchases, records, collected poems, settings and the reset, soon (once, at the end
// of the current frame, however many requests the frame made) for coins and bookkeeping. The
// services that own a part of the progress change it and then call save() or save_soon().
//
// The file itself, its recovery and its writer are the SaveFile's (save_file.h); the Store maps
// the progress to the file's fields and back.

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
#include "store/save_file.h"
#include "store/save_format.h"

namespace tilvana {

class Store : public QObject, public Progress {
    Q_OBJECT

public:
    static constexpr int DAMAGED_KEPT = SaveFile::DAMAGED_KEPT;
    static constexpr qint64 SAVE_VERSION = SaveFile::SAVE_VERSION;
    static constexpr std::chrono::milliseconds RETRY_FIRST = SaveFile::RETRY_FIRST;
    static constexpr std::chrono::milliseconds RETRY_MAX = SaveFile::RETRY_MAX;

    // Loads save.cfg from `data_dir`. `i18n` takes the saved language; `clock` gives today.
    Store(QString data_dir, I18n& i18n, const Clock& clock, QObject* parent = nullptr);

    // Writes the file now and waits for the disk (after any write already under way). False
    // when it could not be written; the fields stay as they are, the state counts as unsaved and
    // a retry is scheduled.
    bool save() { return _file.save(); }
    // Hands the state as it is now to the writer and returns at once; it reaches the disk after
    // the states handed over before it.
    void save_in_background() { _file.save_in_background(); }
    // Marks the state unsaved and asks for one write at the end of the current frame (or rides
    // on the write already scheduled).
    void save_soon() { _file.save_soon(); }
    // While one exists, the deferred writes of save_soon() are handed to the writer at the end of
    // the frame instead of being written in it: a screen whose frames must never wait for the
    // disk (the board in play) holds one while it is shown. Elsewhere a deferred write has landed
    // when its frame ends.
    class DeferredInBackground {
    public:
        explicit DeferredInBackground(Store& store) : _store(store) { _store._file.defer_in_background(+1); }
        ~DeferredInBackground() { _store._file.defer_in_background(-1); }
        DeferredInBackground(const DeferredInBackground&) = delete;
        DeferredInBackground& operator=(const DeferredInBackground&) = delete;

    private:
        Store& _store;
    };

    // Hands over the changes a deferred write waits for, if any, and waits until everything
    // handed over is on the disk (or has failed).
    void flush() { _file.flush(); }
    // Waits until every state handed over is on the disk or has failed, and reports the outcomes
    // (written(), a failure's notice and retry) before it returns.
    void wait_for_writes() { _file.wait_for_writes(); }

    // Whether the fields hold changes that are not in save.cfg yet: asked for and not handed
    // over, or handed over and not on the disk yet.
    bool unsaved() const { return _file.unsaved(); }
    // The delay the scheduled write was set for (zero: the end of the frame), or nothing when no
    // write is scheduled.
    std::optional<std::chrono::milliseconds> scheduled_write() const { return _file.scheduled_write(); }
    // The back-off of failed writes: the first retry waits `first`, each further one twice as
    // long as the one before, up to `max`.
    void set_retry_backoff(std::chrono::milliseconds first, std::chrono::milliseconds max) {
        _file.set_retry_backoff(first, max);
    }

    // Where the game tried to save when it found that it cannot (a data directory that cannot
    // be created or written, or a failed write); empty while saving works. Set once per run.
    QString cannot_save_where() const { return _file.cannot_save_where(); }

    // What the player has not been told yet about the save file, oldest first; taking them
    // clears the list. noticed() says when there are new ones.
    QList<PlayerNotice> take_notices() { return _file.take_notices(); }

    // Called after each step of every write, on the writer's thread.
    void set_write_step_hook(std::function<void(WriteStep)> hook) { _file.set_write_step_hook(std::move(hook)); }

    // The rules of progress.h, each followed by its write.
    void update_streak() { count_streak_day(_clock.today()); }
    // Hands the write over at once, without waiting for the disk.
    GameOverResult record_game_over(qint64 score, const QString& daily_key = {});
    void add_coins(qint64 amount);
    bool buy_look(ShopKind kind, const QString& id);
    bool buy_theme(const QString& id) { return buy_look(ShopKind::theme, id); }
    bool select_look(ShopKind kind, const QString& id);
    bool unlock(Achievement which);
    bool collect_fal(const QString& id);
    void set_setting(Setting which, bool on);
    void set_notify_hour(qint64 hour);
    void reach_goal();
    void reset_progress();

    QString save_path() const { return _file.path(); }

signals:
    // After every successful write of save.cfg.
    void written();
    // The first time in a run that progress turns out not to be savable (cannot_save_where()).
    void cannot_save(const QString& where);
    // New notices for the player wait in take_notices().
    void noticed();

private:
    // The progress as the file's fields, and back.
    SaveValue::Map to_fields() const;
    void set_fields(const SaveValue::Map& fields);

    I18n& _i18n;
    const Clock& _clock;
    SaveFile _file;  // last: it reads the file into the fields above as it is made
};

}  // namespace tilvana
