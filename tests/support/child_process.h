#pragma once
// Starting a program this project builds from a test. In a cross build the tests run under an
// emulator (qemu-user) that the kernel does not put in front of child programs by itself, so
// TILVANA_TEST_EMULATOR, when set, names the emulator that starts each of them.

#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/dies_with_parent.h"

namespace tilvana {

namespace test {
// The process, once started, ends with this one.
inline void dies_with_this_process(QProcess& process) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] { die_with_parent(parent); });
}
}  // namespace test

inline void start_program(QProcess& process, const QString& program, const QStringList& args) {
    test::dies_with_this_process(process);
    // The emulator with its own options, such as "qemu-aarch64 -E LD_PRELOAD=...".
    QStringList emulator = QProcess::splitCommand(qEnvironmentVariable("TILVANA_TEST_EMULATOR"));
    if (emulator.isEmpty()) {
        process.start(program, args);
        return;
    }
    const QString first = emulator.takeFirst();
    process.start(first, emulator + QStringList{program} + args);
}

}  // namespace tilvana
