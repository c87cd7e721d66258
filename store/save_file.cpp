#include "store/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/durable_file.h"
#include "store/save_writer.h"

namespace tilvana {

Q_LOGGING_CATEGORY(lc_store, "tilvana.store")

namespace {

using Map = SaveValue::Map;
using List = SaveValue::List;

// Opened without waiting (a FIFO or a device at the name would hold the start for ever) and
// read only when it is a regular file.
SaveText read_save_file(const QString& path) {
    SaveText result;
    result.error = ReadError::cannot_open;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return result;
    struct stat st {};
    QFile f;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return result;
    }
    // Read one byte past the limit so that a file growing while it is read is still caught.
    const QByteArray bytes = f.read(MAX_FILE_BYTES + 1);
    if (bytes.size() > MAX_FILE_BYTES) {
        result.error = ReadError::too_large;
        return result;
    }
    if (f.error() != QFileDevice::NoError) return result;
    return read_save_text(bytes);
}

// The modification time of a file, 0 when there is none.
qint64 modified_ns(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

QByteArray local(const QString& path) { return QDir::toNativeSeparators(path).toLocal8Bit(); }

// One line on standard error, which the player (or whoever started the game) sees even when the
// developer log is filtered.
void tell(const QString& line) {
    std::fprintf(stderr, "tilvana: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Halves the value: a list or a map loses its first (oldest) half, a text becomes empty.
bool cut_in_half(SaveValue& v) {
    if (auto* l = std::get_if<SaveValue::List>(&v.data); l && !l->empty()) {
        l->erase(l->begin(), l->begin() + std::ptrdiff_t((l->size() + 1) / 2));
        return true;
    }
    if (auto* m = std::get_if<SaveValue::Map>(&v.data); m && !m->empty()) {
        m->erase(m->begin(), m->begin() + std::ptrdiff_t((m->size() + 1) / 2));
        return true;
    }
    if (auto* t = std::get_if<QString>(&v.data); t && !t->isEmpty()) {
        t->clear();
        return true;
    }
    return false;
}

// Equal values, maps compared by their entries whatever their order (the file's order of a
// map is not the order in which the game keeps it).
bool same_value(const SaveValue& a, const SaveValue& b) {
    const Map* ma = a.map();
    const Map* mb = b.map();
    if (!ma || !mb) {
        if (ma || mb) return false;
        const List* la = a.list();
        const List* lb = b.list();
        if (!la || !lb) return a == b;
        return std::equal(la->begin(), la->end(), lb->begin(), lb->end(), same_value);
    }
    if (ma->size() != mb->size()) return false;
    return std::all_of(ma->begin(), ma->end(), [&](const SaveEntry& e) {
        const SaveValue* other = find(*mb, e.key);
        return other && same_value(e.value, *other);
    });
}

}  // namespace

SaveFile::SaveFile(QString data_dir, Fields fields, QObject* parent)
    : QObject(parent), _data_dir(std::move(data_dir)), _fields(std::move(fields)) {
    _write_timer.setSingleShot(true);
    connect(&_write_timer, &QTimer::timeout, this, &SaveFile::run_scheduled_write);
    // Another save file of this run may still be writing the file this one is about to read.
    SaveWriter::wait_for_path(path());
    load();
    check_writable();
    _writer = std::make_unique<SaveWriter>(
        path(), [this](const QByteArray& bytes) { return write_file(bytes); },
        [this] { QMetaObject::invokeMethod(this, &SaveFile::take_outcomes, Qt::QueuedConnection); });
}

SaveFile::~SaveFile() {
    flush();
    _writer.reset();
}

void SaveFile::set_write_step_hook(std::function<void(WriteStep)> hook) {
    _writer->wait_idle();  // the writer's thread reads it during a write
    _step_hook = std::move(hook);
}

QString SaveFile::path() const { return QDir(_data_dir).filePath(QStringLiteral("save.cfg")); }

// Where the progress goes when an unreadable save.cfg can be neither read nor kept aside.
QString beside_path(const QString& save) { return save + QStringLiteral(".new"); }

void SaveFile::load() {
    const QString path = this->path();
    const QString backup_path = path + QStringLiteral(".bak");
    const QString beside = beside_path(path);
    // Temporaries of a write that was cut short belong to no state.
    for (const QString& base : {path + QStringLiteral(".tmp"), backup_path + QStringLiteral(".tmp"),
                                beside + QStringLiteral(".tmp"), path + QStringLiteral(".damaged.tmp"),
                                backup_path + QStringLiteral(".damaged.tmp")})
        remove_stale_temporaries(base);

    SaveText text = read_save_file(path);
    QString loaded = path;
    if (!text.ok() && QFile::exists(path)) {
        _save_unreadable = true;
        _to_keep_aside = {{path, QStringLiteral(".damaged"), SaveNotice::damaged_kept}};
    }
    // Progress written beside a save.cfg that could not be replaced is the newest there is,
    // unless save.cfg has been written since.
    if (QFile::exists(beside)) {
        SaveText newer = read_save_file(beside);
        if (newer.ok() && (!text.ok() || modified_ns(beside) > modified_ns(path))) {
            text = std::move(newer);
            loaded = beside;
        }
    }
    if (!text.ok()) {
        // Without save.cfg this is a first start: a backup beside it belongs to no known state.
        if (!QFile::exists(path)) return;
        SaveText backup = read_save_file(backup_path);
        if (!backup.ok()) {
            if (QFile::exists(backup_path))
                _to_keep_aside.prepend({backup_path, QStringLiteral(".damaged"), SaveNotice::damaged_kept});
            return;
        }
        qCWarning(lc_store, "save.cfg unreadable (%d) — recovered from backup", int(text.error));
        notify(SaveNotice::recovered_from_backup, path);
        text = std::move(backup);
        loaded = backup_path;
    }
    const qint64* version = find(text.fields, u"save_version") ? find(text.fields, u"save_version")->integer() : nullptr;
    const bool newer = version && *version > SAVE_VERSION;
    const bool whole = take_file(text);
    if (newer || !whole) {
        qCWarning(lc_store, "%s %s: kept aside before it is replaced", qUtf8Printable(loaded),
                  newer ? "was written by a newer version" : "holds values this version cannot read");
        _to_keep_aside.append({loaded, QStringLiteral(".kept"), newer ? SaveNotice::newer_kept : SaveNotice::unread_kept});
    }
}

void SaveFile::notify(SaveNotice kind, const QString& path) {
    {
        std::lock_guard lock(_notices_mutex);
        _notices.append({kind, QDir::toNativeSeparators(path)});
    }
    // From the writer's thread the notice is reported with the write's outcome.
    if (QThread::currentThread() == thread()) emit noticed();
}

QList<PlayerNotice> SaveFile::take_notices() {
    std::lock_guard lock(_notices_mutex);
    return std::exchange(_notices, {});
}

// Found at start rather than at the first write, so the player hears of it before playing.
void SaveFile::check_writable() {
    errno = 0;
    if (!QDir().mkpath(_data_dir)) {
        report_cannot_save(errno ? errno : EACCES);
        return;
    }
    const NewFile probe(path() + QStringLiteral(".tmp"));
    if (!probe.ok()) report_cannot_save(errno);
}

void SaveFile::step(WriteStep s) const {
    if (_step_hook) _step_hook(s);
}

QByteArray SaveFile::file_bytes() {
    SaveValue::Map fields = _fields.get();
    const qsizetype known = qsizetype(fields.size());
    fields.insert(fields.end(), _unknown_fields.begin(), _unknown_fields.end());
    fields.push_back({QStringLiteral("save_version"), SAVE_VERSION});
    QByteArray bytes = write_save_text(fields, u"game", _other_sections);
    if (bytes.size() <= MAX_FILE_BYTES) return bytes;
    // Only a file that was loaded oversized (or values set oversized) gets here; whatever is
    // cut, the file must stay one the reader takes, or the next start would lose everything.
    while (bytes.size() > MAX_FILE_BYTES) {
        SaveEntry* largest = nullptr;
        qsizetype largest_size = -1;
        for (SaveEntry& e : fields) {
            const qsizetype size = write_value(e.value).size();
            if (size > largest_size) {
                largest = &e;
                largest_size = size;
            }
        }
        if (!largest || !cut_in_half(largest->value)) {
            _other_sections.clear();  // the last thing left to cut
            bytes = write_save_text(fields);
            break;
        }
        qCWarning(lc_store, "save file too large: cut %s to %lld bytes", qUtf8Printable(largest->key),
                  qlonglong(write_value(largest->value).size()));
        bytes = write_save_text(fields, u"game", _other_sections);
    }
    // What stays in memory is what the file holds.
    _unknown_fields.assign(fields.begin() + known, fields.end() - 1);
    fields.resize(std::size_t(known));
    _fields.set(fields);
    return bytes;
}

// Runs on the writer's thread: only the writer-side state (what is unreadable, what is still to
// be kept aside) and the step hook are touched here. 0 on success, else the errno of the step
// that failed.
int SaveFile::write_file(const QByteArray& bytes) {
    const QString path = this->path();
    NewFile temp(path + QStringLiteral(".tmp"));
    if (!temp.ok() || !temp.write(bytes)) return errno ? errno : EIO;
    step(WriteStep::temp_written);
    if (!temp.sync_and_close()) return errno ? errno : EIO;
    step(WriteStep::temp_synced);

    keep_aside_what_is_due();
    // A save.cfg that could not be kept aside is not replaced: the progress goes beside it,
    // where the next start finds it.
    if (due_to_keep(path)) {
        const QString beside = beside_path(path);
        if (!temp.rename_to(beside)) return errno ? errno : EIO;
        if (!sync_directory(_data_dir))
            qCWarning(lc_store, "could not sync the data directory: %s", qUtf8Printable(reason(errno)));
        if (!_told_beside) {
            _told_beside = true;
            tell(QStringLiteral("progress saved in %1, since %2 could not be kept aside")
                     .arg(QDir::toNativeSeparators(beside), QDir::toNativeSeparators(path)));
            notify(SaveNotice::saved_beside, beside);
        }
        step(WriteStep::save_renamed);
        return 0;
    }
    // An unreadable save.cfg is no backup: the backup (or the defaults) it was recovered from
    // stays the state before this write. Nor is an unreadable backup replaced before it is kept.
    if (!_save_unreadable && QFile::exists(path) && !due_to_keep(path + QStringLiteral(".bak"))) write_backup(path);

    if (!temp.rename_to(path)) return errno ? errno : EIO;
    step(WriteStep::save_renamed);
    _save_unreadable = false;
    // Progress written beside an older save.cfg is in save.cfg now.
    QFile::remove(beside_path(path));
    if (!sync_directory(_data_dir))
        qCWarning(lc_store, "could not sync the data directory: %s", qUtf8Printable(reason(errno)));
    step(WriteStep::directory_synced);
    return 0;
}

void SaveFile::hand_over() {
    _handed = _writer->hand_over(file_bytes());
    _dirty = false;
}

bool SaveFile::save() {
    hand_over();
    wait_for_writes();
    return _latest_ok;
}

void SaveFile::save_in_background() { hand_over(); }

void SaveFile::wait_for_writes() {
    _writer->wait_idle();
    take_outcomes();
}

void SaveFile::take_outcomes() {
    const bool notices_waiting = [&] {
        std::lock_guard lock(_notices_mutex);
        return !_notices.isEmpty();
    }();
    if (notices_waiting) emit noticed();
    for (const SaveWriter::Outcome& outcome : _writer->take_outcomes()) {
        const bool latest = outcome.ticket == _handed;
        _settled = outcome.ticket;
        if (latest) _latest_ok = outcome.ok();
        if (!outcome.ok()) {
            // A later state is on its way and holds this one: only the notice is due.
            if (latest) {
                write_failed(outcome.error);
            } else {
                qCWarning(lc_store, "could not write save file");
                report_cannot_save(outcome.error);
            }
            continue;
        }
        if (latest) {
            _retry_delay = std::chrono::milliseconds{0};
            // A write scheduled for the same changes has nothing left to do; changes made since
            // the hand-over no longer wait for a retry's back-off.
            if (_dirty) {
                _write_timer.start(0);
            } else {
                _write_timer.stop();
            }
        }
        emit written();
    }
}

bool SaveFile::write_failed(int error) {
    qCWarning(lc_store, "could not write save file");
    _dirty = true;
    report_cannot_save(error);
    _retry_delay = _retry_delay.count() == 0 ? _retry_first : std::min(_retry_delay * 2, _retry_max);
    _write_timer.start(_retry_delay);
    return false;
}

void SaveFile::report_cannot_save(int error) {
    if (!_cannot_save_where.isEmpty()) return;
    _cannot_save_where = QDir::toNativeSeparators(_data_dir);
    tell(QStringLiteral("progress cannot be saved: could not write in %1 (%2)")
             .arg(_cannot_save_where, reason(error)));
    emit cannot_save(_cannot_save_where);
}

void SaveFile::keep_aside_what_is_due() {
    const QList<KeepAside> due = _to_keep_aside;
    for (const KeepAside& what : due)
        if (keep_aside(what))
            _to_keep_aside.removeIf([&](const KeepAside& k) { return k.path == what.path; });
}

bool SaveFile::due_to_keep(const QString& path) const {
    return std::any_of(_to_keep_aside.begin(), _to_keep_aside.end(), [&](const KeepAside& k) { return k.path == path; });
}

// Keeps the file as `path` + suffix, after moving the earlier copies one place down
// (.damaged.1, .damaged.2); the oldest beyond DAMAGED_KEPT goes. By a link or a rename, never a
// copy: a file of any size is kept on a full disk too.
bool SaveFile::keep_aside(const KeepAside& what) {
    const QString& path = what.path;
    if (!is_regular_file(path)) return true;  // a directory or a link holds nothing of the game
    const QString kept = path + what.suffix;
    const auto older = [&](int n) { return n == 0 ? kept : kept + u'.' + QString::number(n); };
    for (int n = DAMAGED_KEPT - 1; n > 0; --n)
        if (QFileInfo::exists(older(n - 1))) replace_file(older(n - 1), older(n));
    bool moved = false;
    if (!keep_under(path, kept, moved)) {
        tell(QStringLiteral("could not keep %1 aside (%2); it is not replaced")
                 .arg(QDir::toNativeSeparators(path), reason(errno)));
        return false;
    }
    if (what.notice == SaveNotice::damaged_kept) {
        tell(QStringLiteral("%1 could not be read; kept it as %2")
                 .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(kept)));
    } else {
        tell(QStringLiteral("kept %1 as %2 before replacing it")
                 .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(kept)));
    }
    notify(what.notice, kept);
    step(WriteStep::damaged_kept);
    return true;
}

// A failed backup must not keep the new state from the disk: it is reported and the write goes
// on, save.cfg still being the readable state before it.
void SaveFile::write_backup(const QString& path) {
    const QString backup = path + QStringLiteral(".bak");
    NewFile copy(backup + QStringLiteral(".tmp"));
    if (!copy.ok() || !copy.copy_from(path) || !copy.sync_and_close()) {
        qCWarning(lc_store, "could not write the backup %s: %s", local(backup).constData(),
                  qUtf8Printable(reason(errno)));
        return;
    }
    step(WriteStep::backup_written);
    if (!copy.rename_to(backup)) {
        qCWarning(lc_store, "could not write the backup %s: %s", local(backup).constData(),
                  qUtf8Printable(reason(errno)));
        return;
    }
    step(WriteStep::backup_renamed);
}

void SaveFile::save_soon() {
    _dirty = true;
    // A zero-time timer fires once control is back in the event loop, after every handler of
    // the current frame has run. A retry already waiting takes these changes with it.
    if (!_write_timer.isActive()) _write_timer.start(0);
}

void SaveFile::run_scheduled_write() {
    if (!_dirty) return;
    if (_deferred_in_background > 0) {
        hand_over();
    } else {
        save();
    }
}

void SaveFile::flush() {
    if (_dirty) hand_over();
    wait_for_writes();
}

bool SaveFile::unsaved() const { return _dirty || _settled != _handed; }

std::optional<std::chrono::milliseconds> SaveFile::scheduled_write() const {
    if (!_write_timer.isActive()) return std::nullopt;
    return _write_timer.intervalAsDuration();
}

void SaveFile::set_retry_backoff(std::chrono::milliseconds first, std::chrono::milliseconds max) {
    _retry_first = first;
    _retry_max = max;
}

bool SaveFile::take_file(const SaveText& text) {
    _fields.set(text.fields);
    _other_sections = text.other_sections;
    _unknown_fields.clear();
    const SaveValue::Map as_written = _fields.get();
    bool whole = true;
    for (const SaveEntry& e : text.fields) {
        if (e.key == u"save_version") continue;
        const SaveValue* written = find(as_written, e.key);
        if (!written) {
            _unknown_fields.push_back(e);  // a newer version's, written back as it came
        } else if (!same_value(e.value, *written)) {
            whole = false;
        }
    }
    return whole;
}

}  // namespace tilvana
