#pragma once
// A store in a fresh temporary data directory with a pinned clock, helpers around its files, a
// capture of its developer log, and printers that show saved values readably in failures.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

#include "platform/clock.h"
#include "i18n/i18n.h"
#include "store/save_format.h"
#include "store/store.h"
#include "support/qt_printers.h"

namespace tilvana {

inline void PrintTo(const SaveValue& v, std::ostream* os) { *os << write_value(v).toStdString(); }
inline void PrintTo(ReadError e, std::ostream* os) { *os << "ReadError " << int(e); }
inline void PrintTo(const ScoreRecord& r, std::ostream* os) {
    *os << "{s: " << r.s << ", d: " << r.d.toStdString() << '}';
}

// Collects the messages of the store's log category while it exists.
class StoreLog {
public:
    StoreLog() {
        _active = this;
        _previous = qInstallMessageHandler(&StoreLog::handle);
    }
    ~StoreLog() {
        qInstallMessageHandler(_previous);
        _active = nullptr;
    }
    StoreLog(const StoreLog&) = delete;
    StoreLog& operator=(const StoreLog&) = delete;

    QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (_active && type == QtWarningMsg && qstrcmp(context.category, "tilvana.store") == 0)
            _active->warnings.append(message);
    }

    static inline StoreLog* _active = nullptr;
    QtMessageHandler _previous = nullptr;
};

class StoreFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FixedClock clock{2024, 12, 20, 12, 0};
    I18n i18n;
    int writes = 0;  // successful writes of every store opened here

    std::unique_ptr<Store> open_store() {
        auto store = std::make_unique<Store>(dir.path(), i18n, clock);
        QObject::connect(store.get(), &Store::written, [this] { ++writes; });
        return store;
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }
    QByteArray read(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void put(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QStringList files() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                          QDir::Name);
    }
    // Lets the end of the current frame come, as the event loop does between frames.
    static void next_frame() { QCoreApplication::processEvents(); }
};

}  // namespace tilvana
