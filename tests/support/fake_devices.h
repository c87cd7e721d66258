#pragma once
// The device the whole set of services runs on in a test: a fixed clock, recording fakes for the
// platform's facilities and the loopback sound device. And the data directory's score server
// pointed at a closed local port, so that nothing a test does reaches a real server.

#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

#include "app/services.h"
#include "support/fake_clipboard.h"
#include "support/fake_notification_scheduler.h"
#include "support/fake_share_sheet.h"
#include "support/fake_vibration.h"

namespace tilvana::test {

struct FakeDevices {
    FixedClock clock{2026, 3, 21, 10, 0};
    FakeNotificationScheduler scheduler;
    FakeClipboard clipboard;
    FakeShareSheet share_sheet;
    FakeVibration vibration;
    std::unique_ptr<AudioDevice> audio = AudioDevice::open_loopback();

    Devices devices() { return {clock, scheduler, clipboard, share_sheet, vibration, *audio}; }
};

// A closed local port answers at once. False when server.txt could not be written.
inline bool use_refusing_server(const QString& data_dir) {
    static constexpr char ADDRESS[] = "http://127.0.0.1:9\n";
    QFile f(QDir(data_dir).filePath(QStringLiteral("server.txt")));
    return f.open(QIODevice::WriteOnly) && f.write(ADDRESS) == qint64(sizeof ADDRESS - 1);
}

}  // namespace tilvana::test
