#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tilvana {

namespace {

constexpr QByteArrayView RAISE = "raise\n";
constexpr QByteArrayView DONE = "ok\n";

}  // namespace

SingleInstance::SingleInstance(const QString& data_dir, QObject* parent)
    : QObject(parent), _name(socket_name(data_dir)) {
    QDir().mkpath(data_dir);
    const QByteArray path = QFile::encodeName(QDir(data_dir).filePath(QStringLiteral("tilvana.lock")));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        _lock_fd = fd;
        _owns = true;
        // Who holds it, in QLockFile's words: pid, program, host, machine and boot.
        const QByteArray holder =
            QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
            QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
            QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
            QSysInfo::bootUniqueId() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::write(fd, holder.constData(), size_t(holder.size())) < 0) {
            // Only a note for people and older builds; the lock holds without it.
        }
    } else {
        const bool held = fd >= 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        // A folder that cannot hold the lock at all (read-only, not a folder, no locks on its
        // file system) has nothing to guard: the game runs, and the store tells the player that
        // progress cannot be saved.
        _owns = !held;
    }
    if (_owns) _listen();
}

// The lock goes with the descriptor; the file stays, so that a start that opens it meanwhile
// locks the same file as any other.
SingleInstance::~SingleInstance() {
    if (_lock_fd >= 0) ::close(_lock_fd);
}

QString SingleInstance::socket_name(const QString& data_dir) {
    const QFileInfo info(data_dir);
    const QString canonical = info.canonicalFilePath();
    const QString path = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(20));
    const QString name = QStringLiteral("tilvana-") + hash;
    // The user's private runtime folder where there is one, rather than the shared /tmp.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath(name);
    return name;
}

void SingleInstance::_listen() {
    // A socket left by an owner that died: this process holds the lock now.
    QLocalServer::removeServer(_name);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_name)) return;  // the lock still keeps a second game out
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = _server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > 64) peer->abort();  // not one of ours
                    return;
                }
                if (peer->readLine(64) == RAISE) {
                    peer->write(DONE.data(), DONE.size());
                    peer->flush();
                    emit raise_requested();
                }
                peer->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::hand_over() {
    // The running game may have taken the lock a moment ago and not be listening yet.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(_name);
        if (socket.waitForConnected(500)) {
            socket.write(RAISE.data(), RAISE.size());
            if (!socket.waitForBytesWritten(2000)) return false;
            while (socket.bytesAvailable() < DONE.size() && socket.waitForReadyRead(3000)) {
            }
            return socket.readAll() == DONE;
        }
        QThread::msleep(100);
    }
    return false;
}

}  // namespace tilvana
