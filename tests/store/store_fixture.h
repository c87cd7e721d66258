#pragma once
// A store in a fresh temporary data directory with a pinned clock, helpers around its files, a
// capture of its developer log, and printers that show saved values readably in failures.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>
#include <ostream>
#include <vector>
#include <unistd.h>

#include "platform/clock.h"
#include "i18n/i18n.h"
#include "store/save_format.h"
#include "store/store.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

namespace tilvana {

inline void PrintTo(const SaveValue& v, std::ostream* os) { *os << write_value(v).toStdString(); }
inline void PrintTo(ReadError e, std::ostream* os) { *os << "ReadError " << int(e); }
inline void PrintTo(const ScoreRecord& r, std::ostream* os) {
    *os << "{score: " << r.score << ", date: " << r.date.toStdString() << '}';
}

// Collects the warnings of the store's log category while it exists.
class StoreLog : public test::LogCapture {
public:
    StoreLog() : LogCapture("tilvana.store") {}
};

// Everything written to standard error while it exists.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        if (!_file.open()) return;
        _saved = ::dup(2);
        ::dup2(_file.handle(), 2);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        if (_saved >= 0) {
            ::dup2(_saved, 2);
            ::close(_saved);
        }
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text() {
        std::fflush(stderr);
        QFile f(_file.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    QTemporaryFile _file;
    int _saved = -1;
};

class StoreFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString data_dir = dir.path();  // where the stores opened here keep their files
    FixedClock clock{2024, 12, 20, 12, 0};
    I18n i18n;
    int writes = 0;  // successful writes of every store opened here

    std::unique_ptr<Store> open_store() {
        auto store = std::make_unique<Store>(data_dir, i18n, clock);
        QObject::connect(store.get(), &Store::written, [this] { ++writes; });
        _opened.emplace_back(store.get());
        return store;
    }

    QString path(const QString& name) const { return QDir(data_dir).filePath(name); }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }
    QByteArray read(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QByteArray read_at(const QString& folder, const QString& name) {
        QFile f(QDir(folder).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void put(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QStringList files() const {
        return QDir(data_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                          QDir::Name);
    }
    // Lets the end of the current frame come, as the event loop does between frames, and the
    // writes it handed over land (their outcomes reported) before the test looks.
    void next_frame() {
        QCoreApplication::processEvents();
        for (const QPointer<Store>& store : _opened)
            if (store) store->wait_for_writes();
    }

private:
    std::vector<QPointer<Store>> _opened;
};

}  // namespace tilvana
