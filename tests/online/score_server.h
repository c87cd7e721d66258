#pragma once
// The real score server as a child process on a loopback port, with its own database file.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "support/child_process.h"

namespace tilvana {

// Noon of DEVICE_TODAY at the server's default day offset (+03:30): with `fixed_time(...)` the
// server's day is the test devices' day.
inline const QString DEVICE_NOON_UTC = QStringLiteral("2024-12-20T08:30:00Z");

class ScoreServer {
public:
    ScoreServer() = default;
    ScoreServer(const ScoreServer&) = delete;
    ScoreServer& operator=(const ScoreServer&) = delete;
    ~ScoreServer() { stop(); }

    static bool available() {
#ifdef TILVANA_SERVER_PATH
        return true;
#else
        return false;
#endif
    }

    // Port 0 lets the server pick one. False (with `error` set) when it did not come up.
    bool start(const QString& db, quint16 port = 0, const QStringList& extra = {}) {
#ifdef TILVANA_SERVER_PATH
        stop();
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--port"),   QString::number(port),
                         QStringLiteral("--db"),     db,
                         QStringLiteral("--rate-limit"), QStringLiteral("0")};
        args += extra;
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        test::dies_with_this_process(_process);
        start_program(_process, QStringLiteral(TILVANA_SERVER_PATH), args);
        if (!_process.waitForStarted(10000)) {
            error = _process.errorString();
            return false;
        }
        const QByteArray marker = "listening on ";
        while (true) {
            while (!_process.canReadLine()) {
                if (!_process.waitForReadyRead(15000)) {
                    error = QStringLiteral("no 'listening on' line; ") + _process.errorString();
                    stop();
                    return false;
                }
            }
            const QByteArray line = _process.readLine().trimmed();
            const qsizetype at = line.indexOf(marker);
            if (at < 0) continue;
            url = QString::fromUtf8(line.mid(at + marker.size()));
            this->port = quint16(QUrl(url).port());
            return this->port != 0;
        }
#else
        (void)db;
        (void)port;
        (void)extra;
        error = QStringLiteral("the score server is not part of this build");
        return false;
#endif
    }

    // The server's clock stands still at `utc` ("2024-12-20T08:30:00Z").
    static QStringList fixed_time(const QString& utc = DEVICE_NOON_UTC) {
        return {QStringLiteral("--fixed-time"), utc};
    }

    void stop() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.terminate();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished(10000);
        }
    }

    QString url;  // "http://127.0.0.1:PORT" or https://...
    quint16 port = 0;
    QString error;

private:
    QProcess _process;
};

}  // namespace tilvana
