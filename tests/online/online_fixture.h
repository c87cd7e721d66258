#pragma once
// One installation of the game for the client tests: a temporary data directory, its Store, and
// an Online on a recording network manager; plus waits that let the event loop run until
// something has happened (the limits only stop a test that would otherwise hang).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <ostream>

#include "online/recording_network.h"
#include "platform/clock.h"
#include "i18n/i18n.h"
#include "services/online.h"
#include "store/store.h"
#include "support/qt_printers.h"

namespace tilvana {

inline void PrintTo(Net net, std::ostream* os) {
    *os << (net == Net::ONLINE ? "ONLINE" : net == Net::OFFLINE ? "OFFLINE" : "UNKNOWN");
}
inline void PrintTo(const PendingScores& queue, std::ostream* os) {
    *os << '{';
    for (const PendingScore& p : queue) {
        *os << ' ' << p.mode.toStdString();
        if (!p.day.isEmpty()) *os << '/' << p.day.toStdString();
        *os << ": " << p.score;
    }
    *os << " }";
}

inline void PrintTo(const PendingScore& p, std::ostream* os) {
    *os << p.mode.toStdString();
    if (!p.day.isEmpty()) *os << '/' << p.day.toStdString();
    *os << ": " << p.score;
}

inline PendingScores queue_of(std::initializer_list<PendingScore> entries) {
    PendingScores queue;
    for (const PendingScore& p : entries) queue.set(p.mode, p.score, p.day);
    return queue;
}

// Runs the event loop until `done` holds or the guard limit passes; true when it held.
inline bool wait_until(const std::function<bool()>& done, int limit_ms = 20000) {
    const QDeadlineTimer guard(limit_ms);
    while (!done()) {
        if (guard.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

// The next emission's arguments (or the one already caught); empty when none came.
inline QList<QVariant> next_signal(QSignalSpy& spy, int limit_ms = 20000) {
    if (spy.isEmpty()) spy.wait(limit_ms);
    return spy.isEmpty() ? QList<QVariant>() : spy.takeFirst();
}

// The uploads a device sent, in order, as mode, score and the day a daily score names.
inline QList<PendingScore> uploads_of(const RecordingNetwork& network) {
    QList<PendingScore> uploads;
    for (const SentRequest& r : network.uploads())
        uploads.append({r.body.value(QStringLiteral("mode")).toString(),
                        r.body.value(QStringLiteral("score")).toInteger(),
                        r.body.value(QStringLiteral("day")).toString()});
    return uploads;
}

// A board reply's rows as "rank nickname score", in the order they came.
inline QStringList rows_of(const BoardReply& board) {
    QStringList rows;
    for (const BoardEntry& r : board.top)
        rows.append(QStringLiteral("%1 %2 %3").arg(r.rank).arg(r.nickname).arg(r.score));
    return rows;
}

// The day of every Device's clock until a test moves it, as the day key a daily score carries.
inline const QString DEVICE_TODAY = QStringLiteral("20241220");

class Device {
public:
    QTemporaryDir dir;
    FixedClock clock{2024, 12, 20, 12, 0};
    I18n i18n;
    RecordingNetwork network;
    std::unique_ptr<Store> store;
    std::unique_ptr<Online> online;

    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device() { close(); }

    void write_file(const QString& name, const QByteArray& content) const {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(content), content.size());
    }
    void point_at(const QString& url) const { write_file(QStringLiteral("server.txt"), url.toUtf8()); }

    // A start of the app: the store loads, the client starts. Requests go through `network`.
    Online& open(OnlineOptions options = {}) {
        close();
        options.network = &network;
        store = std::make_unique<Store>(dir.path(), i18n, clock);
        online = std::make_unique<Online>(*store, clock, dir.path(), options);
        return *online;
    }
    void close() {
        online.reset();
        store.reset();
    }

    // The app after start-up has settled: the deferred probe and upload have run.
    Online& open_settled(OnlineOptions options = {}) {
        Online& o = open(std::move(options));
        QCoreApplication::processEvents();
        settle();
        return o;
    }
    // Waits until no request of this device is running.
    bool settle() const {
        return wait_until([this] { return network.running == 0; });
    }

    // The queue as the save file holds it, read by a store of its own.
    PendingScores saved_queue() {
        I18n other_i18n;
        Store saved(dir.path(), other_i18n, clock);
        return saved.pending_scores;
    }

    // Claims a name and waits for the answer: the message, "" on success.
    QString claim(const QString& name) {
        QSignalSpy spy(online.get(), &Online::nickname_result);
        online->claim_nickname(name);
        const QList<QVariant> args = next_signal(spy);
        if (args.size() != 2) return QStringLiteral("<no answer>");
        return args[1].toString();
    }

    // Fetches a board and waits for the answer.
    std::pair<bool, BoardReply> board(const QString& mode = QStringLiteral("endless")) {
        QSignalSpy spy(online.get(), &Online::board_result);
        online->fetch_board(mode);
        const QList<QVariant> args = next_signal(spy);
        if (args.size() != 1) return {false, BoardReply{false, {BoardEntry{0, QStringLiteral("<no answer>"), 0}}, {}}};
        const BoardReply board = args[0].value<BoardReply>();
        return {board.ok, board};
    }
};

}  // namespace tilvana
