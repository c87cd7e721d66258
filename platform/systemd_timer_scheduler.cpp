/*
 * Turns reminders into systemd user units on disk and passes the changes on to the running user
 * instance in batches. schedule() writes a service, a timer and the link that enables the timer,
 * and cancel() removes all three; both then record the id through changed(). The first record
 * queues a call to apply() for the next turn of the event loop, so changes made before then go out
 * as one set of systemctl calls. The files are written first and the calls follow, because the
 * reload has to find the final state on disk.
 */
#include "platform/systemd_timer_scheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace tilvana {

namespace {

// Relative to the unit folder; systemd starts the units linked here together with timers.target.
const QString WANTS = QStringLiteral("timers.target.wants");

// QSaveFile writes to a temporary file and renames it in commit(), so a reload never reads a
// half-written unit. A failed write also makes commit() return false, which is why write() is not
// checked by itself.
bool write_file(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.toUtf8());
    return file.commit();
}

}  // namespace

SystemdTimerScheduler::Setup SystemdTimerScheduler::this_system() {
    Setup s;
    s.unit_dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/systemd/user");
    s.program = QCoreApplication::applicationFilePath();
    // systemd's own test that it booted the system (sd_booted).
    s.systemd = QFileInfo(QStringLiteral("/run/systemd/system")).isDir() && !s.program.isEmpty();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // This socket belongs to a running user instance. Without it systemctl stays empty, and the
    // units are written but no one is told.
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/systemd/private"))) {
        s.systemctl = [](const QList<QStringList>& calls) {
            // One shell runs them in order; the arguments are unit names this class makes.
            QStringList script;
            // Each list needs at least one argument, since front() picks the form of the command.
            // The reload is waited for, so that the calls after it see the new files; stop and
            // restart are only queued.
            for (const QStringList& args : calls)
                script << (args.front() == u"daemon-reload" ? QStringLiteral("systemctl --user ")
                                                             : QStringLiteral("systemctl --user --no-block ")) +
                              args.join(u' ');
            // Joined with ";" rather than "&&", so a call that fails does not hold back the ones
            // after it.
            QProcess::startDetached(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), script.join(QStringLiteral(" ; "))});
        };
    }
    return s;
}

SystemdTimerScheduler::SystemdTimerScheduler(Setup setup, const Clock& clock)
    : _setup(std::move(setup)), _clock(clock), _frame_end(new QObject) {}

// Deleting the context object drops a queued apply(), which would otherwise run on a destroyed
// scheduler.
SystemdTimerScheduler::~SystemdTimerScheduler() { delete _frame_end; }

QString SystemdTimerScheduler::unit_name(int id) {
    return QStringLiteral("tilvana-reminder-%1").arg(id);
}

// Wraps the text in double quotes and escapes what systemd would interpret inside them: 50% "off"
// becomes "50%% \"off\"". An empty text gives a pair of quotes, which still counts as one
// argument, so the options after it keep their places.
QString SystemdTimerScheduler::exec_quote(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '%': out += QStringLiteral("%%"); break;   // a specifier otherwise
        case '$': out += QStringLiteral("$$"); break;   // an environment variable otherwise
        default:
            // The other control characters become two hex digits: code 7 is written as \x07.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

// UTC keeps the moment fixed if the machine's time zone changes before the timer fires: 1000000000
// gives "2001-09-09 01:46:40 UTC".
QString SystemdTimerScheduler::calendar_time(qint64 unix_secs) {
    return QDateTime::fromSecsSinceEpoch(unix_secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" UTC");
}

void SystemdTimerScheduler::cancel(int id) {
    if (!available() || _setup.unit_dir.isEmpty()) return;
    const QDir dir(_setup.unit_dir);
    const QString name = unit_name(id);
    // Looked up before the files go. Cancelling a reminder that was never scheduled therefore
    // causes no systemctl call.
    const bool had = dir.exists(name + QStringLiteral(".timer"));
    QFile::remove(dir.filePath(WANTS + u'/' + name + QStringLiteral(".timer")));
    QFile::remove(dir.filePath(name + QStringLiteral(".timer")));
    QFile::remove(dir.filePath(name + QStringLiteral(".service")));
    if (had) changed(id, false);
}

void SystemdTimerScheduler::schedule(int id, const QString&, const QString& title, const QString& content,
                                     qint64 delay_secs) {
    // A delay of zero or less is ignored, and units already written for this id stay as they are.
    if (!available() || _setup.unit_dir.isEmpty() || delay_secs <= 0) return;
    QDir dir(_setup.unit_dir);
    if (!dir.mkpath(WANTS)) return;
    const QString name = unit_name(id);
    const QString what = QStringLiteral("Tilvana reminder %1").arg(id);
    // Title and body are filled in by one arg() call with two values, so a "%5" inside the title
    // is not mistaken for the place of the body.
    const QString service = QStringLiteral(
                                "[Unit]\n"
                                "Description=%1\n"
                                "\n"
                                "[Service]\n"
                                "Type=oneshot\n"
                                "ExecStart=%2 --remind %3 --title %4 --body %5\n")
                                .arg(what, exec_quote(_setup.program))
                                .arg(id)
                                .arg(exec_quote(title), exec_quote(content));
    // The delay becomes a full date and time, which OnCalendar= matches only once.
    const QString timer = QStringLiteral(
                              "[Unit]\n"
                              "Description=%1\n"
                              "\n"
                              "[Timer]\n"
                              "OnCalendar=%2\n"
                              "AccuracySec=1min\n"
                              "\n"
                              "[Install]\n"
                              "WantedBy=timers.target\n")
                              .arg(what, calendar_time(_clock.unix_time() + delay_secs));
    const QString timer_file = name + QStringLiteral(".timer");
    // The service goes first, so a timer is not written without the unit it starts. If either
    // write fails, nothing is linked or announced.
    if (!write_file(dir.filePath(name + QStringLiteral(".service")), service) ||
        !write_file(dir.filePath(timer_file), timer))
        return;
    // Enabled as systemctl enable does it, which needs no running instance.
    const QString link = dir.filePath(WANTS + u'/' + timer_file);
    // QFile::link does not replace an existing file, so the link of an earlier schedule has to go
    // first. The target is relative to the link's own folder, one level below the units.
    QFile::remove(link);
    QFile::link(QStringLiteral("../") + timer_file, link);
    changed(id, true);
}

// Keeps an id in one of the two lists at most, so the last change wins: schedule(7) followed by
// cancel(7) in the same frame leaves 7 only in _stopped.
void SystemdTimerScheduler::changed(int id, bool scheduled) {
    _stopped.removeAll(id);
    _started.removeAll(id);
    (scheduled ? _started : _stopped).append(id);
    if (_pending || !_setup.systemctl) return;
    _pending = true;
    QTimer::singleShot(0, _frame_end, [this] { apply(); });
}

// May also be called directly. The queued call then finds both lists empty and returns, unless
// something has changed since.
void SystemdTimerScheduler::apply() {
    _pending = false;
    if (!_setup.systemctl || (_stopped.isEmpty() && _started.isEmpty())) return;
    const auto timers = [](const QList<int>& ids) {
        QStringList names;
        for (int id : ids) names << unit_name(id) + QStringLiteral(".timer");
        return names;
    };
    // Cancelling 3 and scheduling 4 gives daemon-reload, then stop tilvana-reminder-3.timer, then
    // restart tilvana-reminder-4.timer.
    QList<QStringList> calls{{QStringLiteral("daemon-reload")}};
    if (!_stopped.isEmpty()) calls.append(QStringList{QStringLiteral("stop")} + timers(_stopped));
    // restart also starts a timer that is not running, and makes one that is already waiting take
    // up its new time.
    if (!_started.isEmpty()) calls.append(QStringList{QStringLiteral("restart")} + timers(_started));
    _stopped.clear();
    _started.clear();
    _setup.systemctl(calls);
}

}  // namespace tilvana
