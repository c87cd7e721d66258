#pragma once
// One running game per data folder: two games writing one save.cfg would each overwrite the
// other's progress. The first start takes a lock in the folder and listens on a local socket
// named after the folder; a later start on the same folder finds the lock held, asks the running
// game through the socket to bring its window forward, and ends. A lock left by a process that
// has died (a crash, a kill) is taken over.
//
// The lock is the system's own on tilvana.lock (flock), which goes with the process that held
// it, whatever way it ends: nothing is written to disk for it but a line of who holds it, and no
// sync is waited for (QLockFile's two fdatasync calls took 1-3 ms of every start). The file says
// who holds it as QLockFile does, and QLockFile takes the same system lock, so an older build of
// the game on the same folder and this one keep each other out.

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace tilvana {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // Takes the folder's lock, or finds it held by a running game.
    explicit SingleInstance(const QString& data_dir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // This process holds the folder: it is the game that runs.
    bool owns() const { return _owns; }

    // For a start that does not own the folder: asks the running game to come forward. False
    // when it did not answer (it may still be starting, or be stuck).
    bool hand_over();

    // The local socket's name for a data folder: the same for every spelling of the folder's
    // path, different for different folders.
    static QString socket_name(const QString& data_dir);

signals:
    // Another start on this folder asked this game to come forward.
    void raise_requested();

private:
    void _listen();

    QString _name;
    int _lock_fd = -1;  // open, and locked, while this process owns the folder
    QLocalServer* _server = nullptr;
    bool _owns = false;
};

}  // namespace tilvana
