// What stands around save.cfg cannot hurt it: links planted at the names a write uses, files that
// cannot be read (kept aside byte for byte), a data directory that cannot be written, a disk that
// fills up mid-write, and files as large as the reader takes.
#include "store/store.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>
#include <functional>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/civil_date.h"
#include "store/durable_file.h"
#include "store/store_fixture.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

using StoreFiles = StoreFixture;

// Every file under `folder` with its bytes, links as their targets.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> out;
    const QDir d(folder);
    for (const QFileInfo& f : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                              QDir::System)) {
        if (f.isSymLink()) {
            out.insert(f.fileName(), "-> " + f.symLinkTarget().toUtf8());
            continue;
        }
        QFile file(f.filePath());
        out.insert(f.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : "(unreadable)");
    }
    return out;
}

TEST_F(StoreFiles, LinksPlantedInTheDataDirectoryAreNeverWrittenThrough) {
    struct Case {
        const char* link;   // the name in the data directory
        bool target_exists;  // a file outside, or a name outside that does not exist yet
        const char* save;   // what save.cfg holds first (empty: no save.cfg)
    };
    const Case cases[] = {
        {"save.cfg.tmp", true, "[game]\ncoins=1\n"},
        {"save.cfg.tmp", false, "[game]\ncoins=1\n"},
        {"save.cfg.bak.tmp", true, "[game]\ncoins=1\n"},
        {"save.cfg.bak.tmp", false, "[game]\ncoins=1\n"},
        {"save.cfg.bak", true, "[game]\ncoins=1\n"},
        {"save.cfg.bak", false, "[game]\ncoins=1\n"},
        {"save.cfg.damaged", true, "[game]\ncoins=[1\n"},
        {"save.cfg.damaged", false, "[game]\ncoins=[1\n"},
        {"save.cfg", true, ""},
        {"save.cfg", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.link << (c.target_exists ? " to a file" : " dangling"));
        QTemporaryDir outside;
        data_dir = dir.filePath(u"data"_s);
        QDir(data_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(data_dir));
        const QString target = outside.filePath(u"target"_s);
        if (c.target_exists) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[game]\ncoins=42\n");
        }
        if (*c.save) put(u"save.cfg"_s, c.save);
        ASSERT_TRUE(QFile::link(target, path(QString::fromLatin1(c.link))));
        const auto before = snapshot(outside.path());

        StoreLog quiet;  // a link at save.cfg.bak or at save.cfg cannot be backed up through
        StderrCapture err;
        auto store = open_store();
        store->coins = 7;
        ASSERT_TRUE(store->save());
        store->coins = 8;
        ASSERT_TRUE(store->save());

        EXPECT_EQ(snapshot(outside.path()), before);
        EXPECT_TRUE(is_regular_file(path(u"save.cfg"_s)));
        EXPECT_TRUE(read(u"save.cfg"_s).contains("\ncoins=8\n"));
        // A link at a name the store renames onto is replaced by the file itself.
        const QString link = QString::fromLatin1(c.link);
        if (link == u"save.cfg.bak"_s || link == u"save.cfg.damaged"_s) {
            EXPECT_TRUE(is_regular_file(path(link)));
        }
        if (link == u"save.cfg.damaged"_s) {
            EXPECT_EQ(read(link), QByteArray(c.save));
        }
    }
}

TEST_F(StoreFiles, UnreadableFilesAreKeptAsideByteForByteTheNewestFew) {
    // Both files unreadable: the defaults load, and the first write keeps both aside.
    put(u"save.cfg"_s, "[game]\ncoins=\"\xff");
    put(u"save.cfg.bak"_s, QByteArray("\0\1\2 not a save", 14));
    {
        StderrCapture err;
        auto store = open_store();
        EXPECT_EQ(store->coins, 0);
        store->coins = 5;
        ASSERT_TRUE(store->save());
        EXPECT_EQ(read(u"save.cfg.damaged"_s), "[game]\ncoins=\"\xff");
        EXPECT_EQ(read(u"save.cfg.bak.damaged"_s), QByteArray("\0\1\2 not a save", 14));
        const QString text = err.text();
        EXPECT_TRUE(text.contains(u"tilvana: %1 could not be read; kept it as %1.damaged\n"_s.arg(
            path(u"save.cfg.bak"_s))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(u"tilvana: %1 could not be read; kept it as %1.damaged\n"_s.arg(
            path(u"save.cfg"_s))))
            << text.toStdString();
        // Kept once: later writes copy nothing aside any more.
        ASSERT_TRUE(store->save());
        EXPECT_EQ(read(u"save.cfg.damaged"_s), "[game]\ncoins=\"\xff");
        EXPECT_FALSE(exists(u"save.cfg.damaged.1"_s));
    }
    // Each further damaged save.cfg pushes the earlier copies down; three are kept.
    for (int round = 2; round <= 5; ++round) {
        put(u"save.cfg"_s, "damaged " + QByteArray::number(round));
        StoreLog quiet;
        StderrCapture err;
        ASSERT_TRUE(open_store()->save());
    }
    EXPECT_EQ(read(u"save.cfg.damaged"_s), "damaged 5");
    EXPECT_EQ(read(u"save.cfg.damaged.1"_s), "damaged 4");
    EXPECT_EQ(read(u"save.cfg.damaged.2"_s), "damaged 3");
    EXPECT_FALSE(exists(u"save.cfg.damaged.3"_s));
    // Every recovery came from the backup of the write before, so nothing was lost.
    EXPECT_EQ(open_store()->coins, 5);
}

TEST_F(StoreFiles, ADataDirectoryThatCannotBeWrittenIsToldOnceOnStandardError) {
    struct Case {
        const char* what;
        std::function<QString(const QString& base)> make;  // the data directory to use
        bool savable;
    };
    const Case cases[] = {
        {"below a regular file",
         [](const QString& base) {
             QFile f(QDir(base).filePath(u"file"_s));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             return QDir(base).filePath(u"file/data"_s);
         },
         false},
        {"below /dev/null", [](const QString&) { return u"/dev/null/tilvana"_s; }, false},
        {"not there yet", [](const QString& base) { return QDir(base).filePath(u"new/data"_s); },
         true},
        {"writable", [](const QString& base) { return base; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir base;
        data_dir = c.make(base.path());
        StoreLog quiet;
        StderrCapture err;
        auto store = open_store();
        const QString shown = QDir::toNativeSeparators(data_dir);
        if (c.savable) {
            EXPECT_EQ(store->cannot_save_where(), QString());
            EXPECT_TRUE(store->save());
            EXPECT_EQ(err.text(), QString());
            continue;
        }
        EXPECT_EQ(store->cannot_save_where(), shown);
        QSignalSpy told(store.get(), &Store::cannot_save);
        EXPECT_FALSE(store->save());
        EXPECT_FALSE(store->save());
        EXPECT_EQ(told.count(), 0);  // told at start already
        const QString text = err.text();
        EXPECT_EQ(text.count(u'\n'), 1) << text.toStdString();
        EXPECT_TRUE(text.startsWith(u"tilvana: progress cannot be saved: could not write in %1 ("_s
                                        .arg(shown)))
            << text.toStdString();
    }
}

TEST_F(StoreFiles, ADataDirectoryLostAfterTheStartIsToldOnceByTheFirstFailedWrite) {
    data_dir = dir.filePath(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(data_dir));
    auto store = open_store();
    QSignalSpy told(store.get(), &Store::cannot_save);
    ASSERT_TRUE(QDir(data_dir).removeRecursively());
    QFile file(data_dir);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));

    StoreLog quiet;
    StderrCapture err;
    EXPECT_FALSE(store->save());
    EXPECT_FALSE(store->save());
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.first().first().toString(), QDir::toNativeSeparators(data_dir));
    EXPECT_EQ(store->cannot_save_where(), QDir::toNativeSeparators(data_dir));
    EXPECT_EQ(err.text().count(u"progress cannot be saved"_s), 1);
}

// Files may not grow past a few KiB while this lives, as on a nearly full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        _handler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing us
        getrlimit(RLIMIT_FSIZE, &_old);
        rlimit limit = _old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _handler);
    }

private:
    rlimit _old{};
    void (*_handler)(int) = nullptr;
};

TEST_F(StoreFiles, ADiskFullWhileCopyingTheBackupIsReportedAndSaveCfgStillReplaced) {
    auto store = open_store();
    store->nickname = QString(20'000, u'n');  // a save.cfg larger than the room left
    ASSERT_TRUE(store->save());
    ASSERT_TRUE(store->save());
    const QByteArray backup = read(u"save.cfg.bak"_s);
    store->nickname = u"short"_s;

    StoreLog log;
    StderrCapture err;
    {
        const FileSizeLimit room(8 * 1024);
        ASSERT_TRUE(store->save());
    }
    ASSERT_EQ(log.warnings.size(), 1);
    EXPECT_TRUE(log.warnings[0].startsWith(u"could not write the backup "_s + path(u"save.cfg.bak"_s)))
        << log.warnings[0].toStdString();
    EXPECT_EQ(read(u"save.cfg.bak"_s), backup);  // the earlier backup, whole
    EXPECT_EQ(Store(data_dir, i18n, clock).nickname, u"short"_s);
    EXPECT_EQ(files(), (QStringList{u"save.cfg"_s, u"save.cfg.bak"_s}));

    // Without room for the new file itself, nothing changes and nothing is left behind.
    store->nickname = QString(20'000, u'm');
    {
        const FileSizeLimit room(8 * 1024);
        EXPECT_FALSE(store->save());
    }
    EXPECT_TRUE(read(u"save.cfg"_s).contains("nickname=\"short\""));
    EXPECT_EQ(read(u"save.cfg.bak"_s), backup);
    EXPECT_EQ(files(), (QStringList{u"save.cfg"_s, u"save.cfg.bak"_s}));
}

// A file of exactly the size the reader takes, "[game]", coins=77, then `key=` with as many
// elements of `element` as fit, padded with blank lines.
QByteArray largest_file(const char* key, const char* open, const std::function<QByteArray(int)>& element,
                        const char* close) {
    QByteArray out = QByteArray("[game]\ncoins=77\n") + key + '=' + open;
    const qsizetype tail = qsizetype(qstrlen(close)) + 1;
    for (int i = 0;; ++i) {
        const QByteArray e = (i > 0 ? QByteArray(",") : QByteArray()) + element(i);
        if (out.size() + e.size() + tail > MAX_FILE_BYTES) break;
        out += e;
    }
    out += close;
    out += '\n';
    out += QByteArray(MAX_FILE_BYTES - out.size(), '\n');
    return out;
}

TEST_F(StoreFiles, TheLargestFileTheReaderTakesIsStillTakenAfterItIsWrittenBack) {
    struct Case {
        const char* what;
        QByteArray file;
        std::function<void(const Store&)> check;  // after loading it
        bool cut_on_write;  // too large as the writer writes it: the largest values are cut
    };
    const auto day = [](int i) {
        return QByteArray::fromStdString(day_key(add_days(CivilDate{2000, 1, 1}, i % 3000)));
    };
    const Case cases[] = {
        {"top scores, unsorted",
         largest_file("top_scores", "[", [](int i) {
             return "{\"s\":" + QByteArray::number((qint64(i) * 7919) % 100'000) + ",\"d\":\"2024-01-02\"}";
         }, "]"),
         [](const Store& s) {
             ASSERT_EQ(s.top_scores.size(), Store::TOP_SCORES_KEPT);
             EXPECT_EQ(s.top_scores.first().score, 99'999);
             EXPECT_TRUE(std::is_sorted(s.top_scores.begin(), s.top_scores.end(),
                                        [](const ScoreRecord& a, const ScoreRecord& b) {
                                            return a.score > b.score;
                                        }));
         },
         false},
        {"archived mission days",
         largest_file("mission_history", "[", [&](int i) {
             return "{\"d\":\"" + day(i) + "\",\"done\":" + QByteArray::number(i) +
                    ",\"total\":3,\"items\":[]}";
         }, "]"),
         [](const Store& s) {
             ASSERT_EQ(s.mission_history.size(), Store::MISSION_DAYS_KEPT);
             EXPECT_GT(s.mission_history.last().done, s.mission_history.first().done);
         },
         false},
        {"achievements, repeated",
         largest_file("achievements", "[", [](int i) {
             return i % 2 ? QByteArray("\"merge1\"") : QByteArray("\"bogus\"");
         }, "]"),
         [](const Store& s) {
             // An id this build does not know may come from a newer one: it is kept, once.
             EXPECT_EQ(s.achievements, (QStringList{u"bogus"_s, u"merge1"_s}));
         },
         false},
        {"collected poems, compact",
         largest_file("fal_collected", "[", [](int i) { return "\"" + QByteArray::number(i, 36) + "\""; },
                      "]"),
         [](const Store& s) { EXPECT_GT(s.fal_collected.size(), 100'000); }, true},
        {"fal log, compact",
         largest_file("fal_log", "[", [](int) { return QByteArray("{\"id\":\"a\",\"d\":\"2024-01-02\",\"t\":\"x\"}"); },
                      "]"),
         [](const Store& s) { EXPECT_GT(s.fal_log.size(), 10'000); }, true},
        {"a nickname of raw DEL characters",
         largest_file("nickname", "\"", [](int) { return QByteArray(1, '\x7f'); }, "\""),
         [](const Store&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.file.size(), MAX_FILE_BYTES);
        QFile::remove(path(u"save.cfg.bak"_s));
        put(u"save.cfg"_s, c.file);
        {
            StoreLog log;
            StderrCapture err;
            auto store = open_store();
            // Unsorted, repeated or too many: the file is kept aside before it is replaced.
            EXPECT_EQ(log.warnings.size(), log.warnings.filter(u": kept aside before it is replaced"_s).size())
                << log.warnings.join(u'\n').toStdString();
            EXPECT_EQ(store->coins, 77);
            c.check(*store);
            ASSERT_TRUE(store->save());
            EXPECT_EQ(!log.warnings.filter(u"save file too large: cut "_s).isEmpty(), c.cut_on_write)
                << log.warnings.join(u'\n').toStdString();
        }
        EXPECT_LE(read(u"save.cfg"_s).size(), MAX_FILE_BYTES);
        QFile::remove(path(u"save.cfg.kept"_s));
        StoreLog log;
        auto back = open_store();
        EXPECT_TRUE(log.warnings.isEmpty()) << log.warnings.join(u'\n').toStdString();
        EXPECT_EQ(back->coins, 77);
        if (!c.cut_on_write) c.check(*back);
    }
}

// Root reads every file whatever its mode; while this lives, the calling thread (and the threads
// it starts, such as a store's writer) is held to the file modes as anyone else is.
class FileModesHold {
public:
    FileModesHold() {
        ::syscall(SYS_capget, &_header, _saved);
        __user_cap_data_struct reduced[2] = {_saved[0], _saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &_header, reduced);
    }
    ~FileModesHold() { ::syscall(SYS_capset, &_header, _saved); }
    FileModesHold(const FileModesHold&) = delete;
    FileModesHold& operator=(const FileModesHold&) = delete;

private:
    __user_cap_header_struct _header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct _saved[2]{};
};

// A save.cfg this version cannot take whole: what is on the disk after the first writes, what
// the player is told, and what the next start loads. Nothing the file held is ever replaced
// before a copy of it stands beside.
TEST_F(StoreFiles, ASaveThatCannotBeTakenWholeIsKeptBeforeItIsReplaced) {
    const QByteArray good_backup = "[game]\ncoins=100\nbest_score=100000\n";
    const QByteArray newest = "[game]\ncoins=777\nbest_score=123456\n";
    struct Case {
        const char* what;
        std::function<void()> prepare;  // puts the files in place
        qint64 coins_loaded;                      // before this run adds 1
        QList<SaveNotice> told;                   // after the first write, in order
        const char* kept;                         // the copy of the original save.cfg, if any
        QByteArray original;                      // what it held
        bool save_replaced;                       // save.cfg holds the new state after the write
    };
    const auto blocked = [&](const char* name) {  // a name that cannot be renamed onto
        ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name)) + u"/full"_s));
    };
    const Case cases[] = {
        {"unparsable, with a good backup",
         [&] {
             put(u"save.cfg"_s, "[game]\ncoins=\"777");
             put(u"save.cfg.bak"_s, good_backup);
         },
         100, {SaveNotice::recovered_from_backup, SaveNotice::damaged_kept}, "save.cfg.damaged",
         "[game]\ncoins=\"777", true},
        {"unreadable by its mode, with a good backup",
         [&] {
             put(u"save.cfg"_s, newest);
             QFile::setPermissions(path(u"save.cfg"_s), QFileDevice::Permissions{});
             put(u"save.cfg.bak"_s, good_backup);
         },
         100, {SaveNotice::recovered_from_backup, SaveNotice::damaged_kept}, "save.cfg.damaged", newest, true},
        {"unreadable, and nowhere to keep it aside",
         [&] {
             put(u"save.cfg"_s, newest);
             QFile::setPermissions(path(u"save.cfg"_s), QFileDevice::Permissions{});
             put(u"save.cfg.bak"_s, good_backup);
             for (const char* name : {"save.cfg.damaged", "save.cfg.damaged.1", "save.cfg.damaged.2"})
                 blocked(name);
         },
         100, {SaveNotice::recovered_from_backup, SaveNotice::saved_beside}, nullptr, newest, false},
        {"a value of another type",
         [&] { put(u"save.cfg"_s, "[game]\ncoins=\"777\"\nbest_score=true\n"); },
         0, {SaveNotice::unread_kept}, "save.cfg.kept", "[game]\ncoins=\"777\"\nbest_score=true\n", true},
        {"negative coins",
         [&] { put(u"save.cfg"_s, "[game]\ncoins=-40\n"); },
         0, {SaveNotice::unread_kept}, "save.cfg.kept", "[game]\ncoins=-40\n", true},
        {"written by a newer version",
         [&] { put(u"save.cfg"_s, "[game]\ncoins=5\nsave_version=3\n"); },
         5, {SaveNotice::newer_kept}, "save.cfg.kept", "[game]\ncoins=5\nsave_version=3\n", true},
        {"a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"save.cfg"_s)).constData(), 0600), 0);
             put(u"save.cfg.bak"_s, good_backup);
         },
         100, {SaveNotice::recovered_from_backup}, nullptr, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data_dir = dir.filePath(QString::fromLatin1(c.what).replace(u' ', u'_').remove(u','));
        ASSERT_TRUE(QDir().mkpath(data_dir));
        c.prepare();
        StoreLog quiet;
        StderrCapture err;
        {
            const FileModesHold modes;
            auto store = open_store();
            EXPECT_EQ(store->coins, c.coins_loaded);
            store->coins += 1;
            ASSERT_TRUE(store->save());
            ASSERT_TRUE(store->save());  // a second write keeps what the first kept
            QList<SaveNotice> told;
            for (const PlayerNotice& n : store->take_notices()) told.append(n.kind);
            EXPECT_EQ(told, c.told);
        }
        if (c.kept) {
            EXPECT_EQ(read(QString::fromLatin1(c.kept)), c.original);
        }
        if (c.save_replaced) {
            EXPECT_TRUE(is_regular_file(path(u"save.cfg"_s)));
            EXPECT_TRUE(read(u"save.cfg"_s).contains("\ncoins=" + QByteArray::number(c.coins_loaded + 1) + "\n"));
        } else {
            EXPECT_EQ(read(u"save.cfg"_s), c.original);
            EXPECT_TRUE(read(u"save.cfg.new"_s).contains("\ncoins=" + QByteArray::number(c.coins_loaded + 1) + "\n"));
        }
        // The next start goes on from this run's state.
        const FileModesHold modes;
        EXPECT_EQ(open_store()->coins, c.coins_loaded + 1);
    }
}

// However large the unreadable file, keeping it takes no room on the disk.
TEST_F(StoreFiles, AHugeUnreadableSaveIsKeptAsideOnAFullDisk) {
    {
        QFile f(path(u"save.cfg"_s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.write("[game]\ncoins=9\n"));
        ASSERT_TRUE(f.resize(qint64(1) << 30));  // sparse: 1 GiB that holds no blocks
    }
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path(u"save.cfg"_s)).constData(), &before), 0);
    StoreLog quiet;
    StderrCapture err;
    auto store = open_store();
    store->coins = 3;
    {
        const FileSizeLimit room(64 * 1024);
        ASSERT_TRUE(store->save());
    }
    struct stat kept {};
    ASSERT_EQ(::stat(QFile::encodeName(path(u"save.cfg.damaged"_s)).constData(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino);
    EXPECT_EQ(kept.st_size, qint64(1) << 30);
    EXPECT_TRUE(read(u"save.cfg"_s).contains("\ncoins=3\n"));
}

}  // namespace
}  // namespace tilvana
