#pragma once
// The phone's D-Bus services on the private session bus the tests run on (CTest starts them
// under dbus-run-session with private-bus.conf, which activates nothing by itself): a test runs
// the service it needs as a child process and waits for its name on the bus.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <memory>

#include "support/child_process.h"

namespace tilvana::test {

inline QDBusConnection bus() { return QDBusConnection::sessionBus(); }

inline bool on_private_bus() {
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && bus().isConnected();
}

inline bool name_on_bus(const QString& name) {
    return bus().interface() && bus().interface()->isServiceRegistered(name).value();
}

// A service program on the bus for the life of the object; `ready` once its name is taken.
class BusService {
public:
    BusService(const QString& program, const QStringList& args, const QString& name,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
        : _name(name) {
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        test::dies_with_this_process(_process);
        _process.start(program, args);
        ready = _process.waitForStarted(30000) &&
                QTest::qWaitFor([&] { return name_on_bus(_name) || _process.state() == QProcess::NotRunning; },
                                30000) &&
                name_on_bus(_name);
    }
    ~BusService() { stop(); }
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    void stop() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.terminate();
        if (!_process.waitForFinished(30000)) _process.kill();
        _process.waitForFinished(30000);
        (void)QTest::qWaitFor([&] { return !name_on_bus(_name); }, 30000);
    }
    // What the service wrote so far (GLib writes its debug lines on standard output).
    QString log() {
        _err += QString::fromUtf8(_process.readAllStandardOutput());
        return _err;
    }

    bool ready = false;

private:
    QString _name;
    QProcess _process;
    QString _err;
};

}  // namespace tilvana::test
