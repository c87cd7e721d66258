// The save file's life: defaults on a first start, every field back after a restart, writes
// coalesced per frame, recovery from the backup, failed writes that lose nothing, and damaged
// or oddly typed files that load without crashing.
#include "store/store.h"

#include <gtest/gtest.h>

#include <QVariantList>

#include <functional>

#include "core/civil_date.h"
#include "core/random.h"
#include "store/store_fixture.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// Every key of the file, in the order in which the file holds them.
const QStringList FIELD_ORDER =
    u"best_score sound_on music_on vibrate_on first_run goal_index games_played achievements "
    u"top_scores daily_best coins themes_owned theme_active streak_count streak_last "
    u"fal_collected fal_last_date fal_log inventory notify_on notify_hour notify_ignored "
    u"notify_last_planned device_id nickname pending_scores pending_daily "
    u"pending_proofs pending_daily_proofs mission_history frames_owned "
    u"frame_active missions locale large_text high_contrast_tiles save_version"_s.split(u' ');

// Checks with EXPECT rather than ASSERT, so one run reports each field that differs instead of
// stopping at the first. The language is not covered, because it lives in I18n and not in the
// store; tests that care about it compare i18n.locale themselves.
void expect_defaults(const Store& s) {
    EXPECT_EQ(s.best_score, 0);
    EXPECT_TRUE(s.sound_on);
    EXPECT_TRUE(s.music_on);
    EXPECT_TRUE(s.vibrate_on);
    EXPECT_TRUE(s.first_run);
    EXPECT_EQ(s.goal_index, 0);
    EXPECT_EQ(s.games_played, 0);
    EXPECT_TRUE(s.achievements.isEmpty());
    EXPECT_TRUE(s.top_scores.isEmpty());
    EXPECT_TRUE(s.daily_best.isEmpty());
    EXPECT_EQ(s.coins, 0);
    EXPECT_EQ(s.themes_owned, QStringList{u"classic"_s});
    EXPECT_EQ(s.theme_active, u"classic"_s);
    EXPECT_EQ(s.streak_count, 0);
    EXPECT_EQ(s.streak_last, QString());
    EXPECT_TRUE(s.fal_collected.isEmpty());
    EXPECT_EQ(s.fal_last_date, QString());
    EXPECT_TRUE(s.fal_log.isEmpty());
    EXPECT_TRUE(s.inventory.isEmpty());
    EXPECT_TRUE(s.notify_on);
    EXPECT_EQ(s.notify_hour, 20);
    EXPECT_EQ(s.notify_ignored, 0);
    EXPECT_EQ(s.notify_last_planned, QString());
    EXPECT_EQ(s.device_id, QString());
    EXPECT_EQ(s.nickname, QString());
    EXPECT_TRUE(s.pending_scores.isEmpty());
    EXPECT_TRUE(s.mission_history.isEmpty());
    EXPECT_EQ(s.frames_owned, QStringList{u"classic"_s});
    EXPECT_EQ(s.frame_active, u"classic"_s);
    EXPECT_TRUE(s.missions.isEmpty());
    // Reduced motion has three states. An empty optional means nobody has decided yet, and
    // motion_reduced() must still give a plain answer then, which is false.
    EXPECT_FALSE(s.reduce_motion.has_value());
    EXPECT_FALSE(s.motion_reduced());
    EXPECT_FALSE(s.large_text);
    EXPECT_FALSE(s.high_contrast_tiles);
}

// Parses the bytes with read_save_text() and returns the keys in file order, so a comparison with
// FIELD_ORDER checks both presence and order. Only the [game] entries are in `fields`: a key of
// another section does not show up here. A parse error is reported as a failure, yet the function
// still returns, since ASSERT cannot be used in a function that returns a value.
QStringList keys_of(const QByteArray& file) {
    const SaveText text = read_save_text(file);
    EXPECT_TRUE(text.ok()) << int(text.error);
    QStringList keys;
    for (const SaveEntry& e : text.fields) keys.append(e.key);
    return keys;
}

using StoreFile = StoreFixture;

TEST_F(StoreFile, FirstStartHasDefaultsAndItsFirstWriteMakesNoBackup) {
    StoreLog log;
    auto store = open_store();
    expect_defaults(*store);
    EXPECT_EQ(i18n.locale, u"fa"_s);
    // Opening a store must not write anything by itself; the file appears with the first save.
    EXPECT_TRUE(files().isEmpty());

    ASSERT_TRUE(store->save());
    // files() lists hidden entries and directories too, so a temporary file left behind by the
    // write would fail this as well as an unwanted backup.
    EXPECT_EQ(files(), QStringList{u"save.cfg"_s});
    EXPECT_EQ(writes, 1);
    const QByteArray file = read(u"save.cfg"_s);
    EXPECT_TRUE(file.startsWith("[game]\nbest_score=0\nsound_on=true\n"));
    // FIELD_ORDER has no reduce_motion, because that key is left out while the setting is
    // undecided. A new field that is written by default must be added to the list at its place in
    // the file.
    EXPECT_EQ(keys_of(file), FIELD_ORDER);
    EXPECT_TRUE(log.warnings.isEmpty());
}

// The values set here differ from the defaults, so a field that is dropped on writing or on
// reading comes back as its default and fails its comparison. A new field needs a line in both
// halves of the test.
TEST_F(StoreFile, EveryFieldComesBackAfterARestart) {
    auto store = open_store();
    // The largest 64-bit signed value. A detour through a double would round it, so this shows
    // that integers are written and read exactly.
    store->best_score = 9'223'372'036'854'775'807;
    store->sound_on = false;
    store->music_on = false;
    store->vibrate_on = false;
    store->first_run = false;
    store->goal_index = 3;
    store->games_played = 41;
    store->achievements = {u"chain3"_s, u"merge1"_s};
    // A negative score in the list is valid and must survive, unlike negative coins, which fall
    // back to 0 on loading.
    store->top_scores = {{5000, u"2024-12-19"_s}, {-3, u"2024-12-20"_s}};
    store->daily_best = {{u"20241219"_s, 800}, {u"20241220"_s, 0}};
    store->coins = 12;
    store->themes_owned = {u"classic"_s, u"neon"_s};
    store->theme_active = u"neon"_s;
    store->streak_count = 4;
    store->streak_last = u"2024-12-19"_s;
    store->fal_collected = {u"hafez_12"_s, u"saadi_3"_s};
    store->fal_last_date = u"20241220"_s;
    store->fal_log = {{u"hafez_12"_s, u"2024-12-18"_s, u"love"_s},
                      {u"saadi_3"_s, u"2024-12-20"_s, u"work"_s}};
    store->inventory = {{u"shield"_s, 2}, {u"undo"_s, 0}};
    store->notify_on = false;
    store->notify_hour = 7;
    store->notify_ignored = 2;
    store->notify_last_planned = u"2024-12-20"_s;
    store->device_id = u"abcdefghijklmnopqrstuvwx"_s;
    // Mixes Persian letters and digits with quotes and a backslash, so both the UTF-8 encoding and
    // the escaping inside a quoted string must round-trip.
    store->nickname = u"نیلوفر \"نیلو\" \\ ۱۲"_s;
    // The last number is 2^53 - 1, the top of the range in which a double holds every integer
    // exactly.
    store->pending_scores.set(u"endless"_s, 4200, {}, {u"0123u44"_s, 9007199254740991});
    store->pending_scores.set(u"daily"_s, 900);  // undated, as older saves hold it
    // set() tells entries apart by mode and day together: the undated daily score, this one and
    // the next one stay separate. With the endless score that makes the four entries expected
    // after loading.
    store->pending_scores.set(u"daily"_s, 700, u"20241220"_s, {u"40213"_s});
    store->pending_scores.set(u"daily"_s, 650, u"20241219"_s);  // played by an older version
    store->mission_history = {
        {u"20241219"_s, 1, 3,
         {{u"m_score"_s, 1500, 1500, true}, {u"m_tile"_s, 128, 64, false}}},
        {u"20241218"_s, 0, 3, {}}};
    store->frames_owned = {u"classic"_s, u"gold"_s};
    store->frame_active = u"gold"_s;
    const Mission mission{u"m_chain"_s, 3, 1, 700, false};
    // The same mission twice: the list must come back with both, not merged into one.
    store->missions = {u"20241220"_s, {mission, mission}};
    // The language is saved from the I18n object handed to the store, so it is changed there and
    // not on the store.
    i18n.locale = u"en"_s;
    store->reduce_motion = true;
    store->large_text = true;
    store->high_contrast_tiles = true;
    ASSERT_TRUE(store->save());

    // A second I18n still holds the default language, so finding "en" in it later proves that the
    // value came from the file. Reusing the fixture's object would pass even if the language were
    // not saved.
    I18n fresh_i18n;
    const Store back(dir.path(), fresh_i18n, clock);
    EXPECT_EQ(back.best_score, store->best_score);
    EXPECT_EQ(back.sound_on, false);
    EXPECT_EQ(back.music_on, false);
    EXPECT_EQ(back.vibrate_on, false);
    EXPECT_EQ(back.first_run, false);
    EXPECT_EQ(back.goal_index, 3);
    EXPECT_EQ(back.games_played, 41);
    EXPECT_EQ(back.achievements, store->achievements);
    EXPECT_EQ(back.top_scores, store->top_scores);
    EXPECT_EQ(back.daily_best, store->daily_best);
    EXPECT_EQ(back.coins, 12);
    EXPECT_EQ(back.themes_owned, store->themes_owned);
    EXPECT_EQ(back.theme_active, u"neon"_s);
    EXPECT_EQ(back.streak_count, 4);
    EXPECT_EQ(back.streak_last, store->streak_last);
    EXPECT_EQ(back.fal_collected, store->fal_collected);
    EXPECT_EQ(back.fal_last_date, store->fal_last_date);
    EXPECT_EQ(back.fal_log, store->fal_log);
    EXPECT_EQ(back.inventory, store->inventory);
    EXPECT_EQ(back.notify_on, false);
    EXPECT_EQ(back.notify_hour, 7);
    EXPECT_EQ(back.notify_ignored, 2);
    EXPECT_EQ(back.notify_last_planned, store->notify_last_planned);
    EXPECT_EQ(back.device_id, store->device_id);
    EXPECT_EQ(back.nickname, store->nickname);
    // The upload queue keeps its order, which is not the alphabetical one.
    ASSERT_EQ(back.pending_scores.size(), 4);
    // Checked apart from the full comparison below to make a lost order plain: sorted by mode, a
    // daily entry would come first.
    EXPECT_EQ(back.pending_scores.first().mode, u"endless"_s);
    EXPECT_EQ(back.pending_scores, store->pending_scores);
    EXPECT_EQ(back.mission_history, store->mission_history);
    EXPECT_EQ(back.frames_owned, store->frames_owned);
    EXPECT_EQ(back.frame_active, u"gold"_s);
    EXPECT_EQ(back.missions, store->missions);
    EXPECT_EQ(fresh_i18n.locale, u"en"_s);
    EXPECT_EQ(back.reduce_motion, std::optional<bool>(true));
    EXPECT_TRUE(back.large_text);
    EXPECT_TRUE(back.high_contrast_tiles);
}

// Reduced motion is written once decided, either way, and read back as decided; a file of an
// older version (without the key) leaves it undecided.
TEST_F(StoreFile, ReducedMotionIsKeptOnlyOnceDecided) {
    // Both values are tried because false must be stored as a decision too; treating it like the
    // undecided state would drop the key. The second round opens on the file of the first and
    // overrides it.
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        auto store = open_store();
        store->reduce_motion = reduced;
        ASSERT_TRUE(store->save());
        EXPECT_TRUE(read(u"save.cfg"_s).contains(reduced ? "reduce_motion=true" : "reduce_motion=false"));
        store.reset();
        EXPECT_EQ(open_store()->reduce_motion, std::optional<bool>(reduced));
    }
    // A value of the wrong type counts as undecided, not as true or false.
    put(u"save.cfg"_s, "[game]\ncoins=7\nreduce_motion=\"yes\"\n");
    EXPECT_FALSE(open_store()->reduce_motion.has_value());
}

// The desktop's wish decides only while the player has not: asked then, and never after.
TEST_F(StoreFile, TheDesktopDecidesReducedMotionOnlyWhileUndecided) {
    // `saved` is the state before the call, `desktop` the answer the callback would give, and
    // `after` the state expected once the call returns.
    struct Case {
        std::optional<bool> saved, desktop, after;
        bool asked;
    };
    const Case cases[] = {
        {std::nullopt, true, true, true},
        {std::nullopt, false, false, true},
        {std::nullopt, std::nullopt, std::nullopt, true},  // a desktop that says nothing
        {false, true, false, false},                       // the player's switch wins
        {true, false, true, false},
    };
    // No store is saved in this loop, so no state passes from one row to the next through the
    // file.
    for (const Case& c : cases) {
        auto store = open_store();
        store->reduce_motion = c.saved;
        bool asked = false;
        // The callback records that it ran. That matters apart from the result: with a decision
        // already made, the desktop must not even be queried.
        store->follow_desktop_motion([&] {
            asked = true;
            return c.desktop;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(store->reduce_motion, c.after);
    }
}

TEST_F(StoreFile, TwoWriteRequestsInOneFrameGiveOneWrite) {
    auto store = open_store();
    store->save_soon();
    store->save_soon();
    // save_soon() only marks the store; neither the file nor the counter may change until the
    // frame ends.
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(exists(u"save.cfg"_s));
    next_frame();
    EXPECT_EQ(writes, 1);
    // A further frame without a request shows that the two calls were merged, and that the second
    // write was not merely put off.
    next_frame();
    EXPECT_EQ(writes, 1);
    // The mark is clear again: the next frame's request writes again.
    store->save_soon();
    next_frame();
    EXPECT_EQ(writes, 2);
}

// Runs the same steps once with save() and once with flush(), since either must use up the write
// that save_soon() scheduled.
TEST_F(StoreFile, SaveOrFlushAfterARequestTakesThePendingWriteWithIt) {
    for (const bool by_flush : {false, true}) {
        auto store = open_store();
        // The counter belongs to the fixture and adds up over its stores, so it starts again for
        // each round.
        writes = 0;
        store->coins = 10;
        store->save_soon();
        if (by_flush) store->flush();
        else store->save();
        EXPECT_EQ(writes, 1) << by_flush;
        EXPECT_TRUE(read(u"save.cfg"_s).contains("\ncoins=10\n"));
        // The frame the request was waiting for now ends. It must find nothing left to do, or the
        // same state would be written twice.
        next_frame();
        EXPECT_EQ(writes, 1) << by_flush;
    }
}

TEST_F(StoreFile, FlushWithNothingPendingTouchesNoFile) {
    auto store = open_store();
    store->flush();
    next_frame();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(writes, 0);
}

// Two writes leave save.cfg with the coins of the second and the backup with the first.
class StoreBackup : public StoreFixture {
protected:
    // The second save copies the existing save.cfg to the backup before replacing it, which leaves
    // 111 in one file and 222 in the other. The store is local and gone before the test body
    // starts, but `writes` already stands at 2. The newlines around the searched text keep it from
    // matching part of a longer key or number.
    void SetUp() override {
        auto store = open_store();
        store->coins = 111;
        store->nickname = u"old"_s;
        ASSERT_TRUE(store->save());
        store->coins = 222;
        ASSERT_TRUE(store->save());
        ASSERT_TRUE(read(u"save.cfg.bak"_s).contains("\ncoins=111\n"));
        ASSERT_TRUE(read(u"save.cfg"_s).contains("\ncoins=222\n"));
    }
};

TEST_F(StoreBackup, UnreadableSaveIsRecoveredFromTheBackupWithItsErrorCode) {
    // `code` is the number expected in the log message, one for each way in which reading can
    // fail.
    struct Case {
        const char* what;
        QByteArray bytes;  // empty with `directory`: a directory stands where save.cfg was
        bool directory;
        int code;
    };
    // Two of the damaged files still contain a legible coins=222. The test expects 111 all the
    // same: an unreadable file is given up as a whole and nothing is salvaged from it. The
    // oversized row has a nickname of MAX_FILE_BYTES characters, so the text around it pushes the
    // file over the limit.
    const Case cases[] = {
        {"cannot open", {}, true, 1},
        {"too large", "[game]\nnickname=\"" + QByteArray(MAX_FILE_BYTES, 'x') + "\"\n", false, 2},
        {"not UTF-8", "[game]\ncoins=222\nnickname=\"\xff\xfe\"\n", false, 3},
        {"bad syntax", "[game]\ncoins=222\nnickname=\"cut off", false, 4},
        {"empty file", "", false, 5},
    };
    // Taken once before the loop, because the saves in each round overwrite the backup and the
    // next round has to start from the same one.
    const QByteArray backup = read(u"save.cfg.bak"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous round left. save.cfg may be a file or an empty directory, so
        // both ways of removing it are tried, and the one that does not apply simply fails.
        QFile::remove(path(u"save.cfg"_s));
        QFile::remove(path(u"save.cfg.damaged"_s));
        QDir(dir.path()).rmdir(u"save.cfg"_s);
        put(u"save.cfg.bak"_s, backup);
        if (c.directory) ASSERT_TRUE(QDir(dir.path()).mkdir(u"save.cfg"_s));
        else put(u"save.cfg"_s, c.bytes);

        // Must exist before the store is opened, since the file is read, and the warning logged,
        // while the store is being constructed.
        StoreLog log;
        auto store = open_store();
        EXPECT_EQ(store->coins, 111);
        EXPECT_EQ(store->nickname, u"old"_s);
        EXPECT_EQ(log.warnings,
                  QStringList{u"save.cfg unreadable (%1) — recovered from backup"_s.arg(c.code)});
        // With a directory in its place, save.cfg cannot be replaced, so the saving half of the
        // test does not apply to this row.
        if (c.directory) continue;

        // The next write keeps the unreadable file aside, leaves the backup it was recovered
        // from in place, and replaces save.cfg.
        store->coins = 333;
        StderrCapture err;
        ASSERT_TRUE(store->save());
        EXPECT_EQ(read(u"save.cfg.damaged"_s), c.bytes);
        // An ordinary save would copy save.cfg over the backup. Here that would replace the only
        // good copy with the damaged bytes, so the backup must be unchanged after this write.
        EXPECT_EQ(read(u"save.cfg.bak"_s), backup);
        // Both %1 markers are filled by the one arg() call, so the path is expected twice in the
        // message. The comparison is exact: nothing else may reach standard error during the save.
        EXPECT_EQ(err.text(), u"tilvana: %1 could not be read; kept it as %1.damaged\n"_s.arg(
                                  path(u"save.cfg"_s)));
        // Reads the new file with a separate store, so the value comes from disk and not from the
        // memory of the store that wrote it.
        const Store back(dir.path(), i18n, clock);
        EXPECT_EQ(back.coins, 333);
        // From then on the backup follows save.cfg again.
        ASSERT_TRUE(store->save());
        // save.cfg now holds the readable 333 of the previous write, so this second save may copy
        // it to the backup.
        EXPECT_TRUE(read(u"save.cfg.bak"_s).contains("\ncoins=333\n"));
    }
}

TEST_F(StoreBackup, UnreadableSaveWithoutAUsableBackupGivesDefaultsSilently) {
    // An empty optional means that no backup file exists, while an empty byte array means that one
    // exists with no content. Both must end in defaults.
    struct Case {
        const char* what;
        std::optional<QByteArray> backup;
    };
    const Case cases[] = {
        {"no backup", std::nullopt},
        {"garbage backup", QByteArray("\x01\x02garbage")},
        {"empty backup", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is never closed, which makes the whole file a syntax error and not just one bad
        // value.
        put(u"save.cfg"_s, "[game]\ncoins=[1, 2\n");
        QFile::remove(path(u"save.cfg.bak"_s));
        if (c.backup) put(u"save.cfg.bak"_s, *c.backup);
        // Set to something other than the default "fa", so that a reset of the language would
        // show. A file that can be read but lacks the key does reset it.
        i18n.locale = u"en"_s;

        StoreLog log;
        auto store = open_store();
        expect_defaults(*store);
        EXPECT_EQ(i18n.locale, u"en"_s);  // the language is left as it was
        EXPECT_TRUE(log.warnings.isEmpty());
    }
}

TEST_F(StoreBackup, BackupWithoutSaveIsNotReadAndIsReplacedByTheSecondWrite) {
    const QByteArray backup = read(u"save.cfg.bak"_s);
    // Without save.cfg the store behaves as on a first start: the coins of 111 in the backup are
    // not used, and no warning is logged.
    QFile::remove(path(u"save.cfg"_s));
    StoreLog log;
    auto store = open_store();
    expect_defaults(*store);
    EXPECT_TRUE(log.warnings.isEmpty());

    store->coins = 1;
    ASSERT_TRUE(store->save());
    // There was no save.cfg to copy before this write, so the old backup stays byte for byte. The
    // next save finds coins=1 in save.cfg and moves that into the backup.
    EXPECT_EQ(read(u"save.cfg.bak"_s), backup);
    store->coins = 2;
    ASSERT_TRUE(store->save());
    EXPECT_TRUE(read(u"save.cfg.bak"_s).contains("\ncoins=1\n"));
    EXPECT_TRUE(read(u"save.cfg"_s).contains("\ncoins=2\n"));
}

// A newer version's keys and sections come back as they were, after this version's fields.
TEST_F(StoreFile, UnknownKeysAndSectionsAreWrittenBack) {
    // The key coins appears in both sections on purpose: only the one in [game] belongs to the
    // store, and the other must stay 9 when the store's value changes to 8.
    put(u"save.cfg"_s, "[game]\ncoins=7\nfuture_key=[1, {\"a\": 2}]\nsave_version=2\n[extra]\ncoins=9\nb=2\n");
    StoreLog log;
    auto store = open_store();
    EXPECT_EQ(store->coins, 7);
    store->coins = 8;
    ASSERT_TRUE(store->save());
    // Saved twice to show that the unknown parts are kept in the store and not used up, lost or
    // doubled by the first write.
    ASSERT_TRUE(store->save());
    const QByteArray file = read(u"save.cfg"_s);
    QStringList keys = FIELD_ORDER;
    // Inserts before the last element, because unknown keys are written after the known fields but
    // ahead of save_version, which closes the section.
    keys.insert(keys.size() - 1, u"future_key"_s);
    EXPECT_EQ(keys_of(file), keys);
    EXPECT_TRUE(file.contains("\nfuture_key=[1, {\"a\": 2}]\nsave_version=2\n[extra]\ncoins=9\nb=2\n"))
        << file.toStdString();
    EXPECT_TRUE(file.contains("\ncoins=8\n"));
    EXPECT_TRUE(log.warnings.isEmpty());  // nothing lost: nothing kept aside
    EXPECT_FALSE(exists(u"save.cfg.kept"_s));
}

// The file names each achievement by the id every earlier version wrote for it: one id, one
// achievement, and no other.
TEST_F(StoreFile, EachAchievementComesBackFromItsIdInTheFile) {
    // These strings are part of the file format. Changing one would make players lose that
    // achievement when an existing file is loaded.
    const std::pair<Achievement, const char*> cases[] = {
        {Achievement::merge1, "merge1"},     {Achievement::tile64, "tile64"},
        {Achievement::tile256, "tile256"},   {Achievement::tile1024, "tile1024"},
        {Achievement::tile2048, "tile2048"}, {Achievement::chain3, "chain3"},
        {Achievement::chain5, "chain5"},     {Achievement::score10k, "score10k"},
        {Achievement::games25, "games25"},   {Achievement::daily1, "daily1"},
    };
    // Makes a new achievement fail here until it gets its own row and thereby a fixed id.
    ASSERT_EQ(std::size(cases), ACHIEVEMENTS.size());
    for (const auto& [which, id] : cases) {
        SCOPED_TRACE(id);
        put(u"save.cfg"_s, "[game]\nachievements=[\"" + QByteArray(id) + "\"]\n");
        auto store = open_store();
        // Walks through all achievements, not just the expected one, so an id that switched on a
        // second achievement would be caught too.
        for (const Achievement other : ACHIEVEMENTS) EXPECT_EQ(store->has_ach(other), other == which);
    }
}

// The inventory counts each item under the id every earlier version wrote for it.
TEST_F(StoreFile, EachItemIsCountedUnderItsIdInTheFile) {
    put(u"save.cfg"_s, R"([game]
inventory={"undo": 1, "shield": 2, "key": 3, "reroll": 4}
)");
    auto store = open_store();
    // The counts all differ, so two ids that were swapped would show up as wrong numbers.
    const std::pair<Item, qint64> cases[] = {{Item::undo, 1}, {Item::shield, 2}, {Item::key, 3}, {Item::reroll, 4}};
    ASSERT_EQ(std::size(cases), catalogue::ITEMS.size());
    for (const auto& [which, count] : cases) EXPECT_EQ(store->held(which), count) << int(which);
}

// Write failures that hold even for root: a directory squatting on save.cfg, and a data directory
// that has turned into a regular file.
TEST_F(StoreBackup, FailedWriteKeepsBothFilesAndTheChangesUnsaved) {
    for (const bool squat_save : {true, false}) {
        SCOPED_TRACE(squat_save ? "directory at save.cfg" : "file at the data directory");
        const QString away = dir.filePath(u"away"_s);
        // The test uses a folder below the temporary directory, because the data directory itself
        // has to be renamed and replaced by a file.
        data_dir = dir.filePath(u"data"_s);
        QDir(data_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(data_dir));
        // The two files hold different coins, 1 and 0, so the checks after the failed write can
        // tell whether either was changed or copied over the other.
        put(u"save.cfg"_s, "[game]\ncoins=1\n");
        put(u"save.cfg.bak"_s, "[game]\ncoins=0\n");
        // Opened while the directory is still intact: loading has to succeed, so that only the
        // write fails.
        auto store = open_store();
        writes = 0;
        if (squat_save) {
            QFile::remove(path(u"save.cfg"_s));
            // The inner folder keeps save.cfg from being an empty directory that a plain rmdir
            // could clear away.
            ASSERT_TRUE(QDir(data_dir).mkpath(u"save.cfg/inside"_s));
        } else {
            ASSERT_TRUE(QFile::rename(data_dir, away));
            // No path can be opened below a regular file, whatever the user's rights, so writing
            // fails without relying on permissions.
            QFile file(data_dir);  // the data directory's own name, now a regular file
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }

        StoreLog log;
        StderrCapture err;
        store->coins = 999;
        EXPECT_FALSE(store->save());
        // With save.cfg a directory there is no backup to copy either, which is said first.
        EXPECT_EQ(log.warnings.count(u"could not write save file"_s), 1);
        // With the data directory gone there is no save.cfg to be found, hence no complaint about
        // the backup and just the one warning.
        EXPECT_EQ(log.warnings.size(), squat_save ? 2 : 1) << log.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(store->unsaved());
        // The failure itself schedules the next attempt, with the first step of the back-off as
        // its delay.
        EXPECT_EQ(store->scheduled_write(), Store::RETRY_FIRST);
        EXPECT_EQ(store->coins, 999);
        EXPECT_EQ(writes, 0);
        // In the second round the real files sit in the renamed folder, which path() does not
        // reach, so they are read from there.
        const QString files_dir = squat_save ? data_dir : away;
        EXPECT_EQ(read_at(files_dir, u"save.cfg.bak"_s), "[game]\ncoins=0\n");
        if (!squat_save) {
            EXPECT_EQ(read_at(files_dir, u"save.cfg"_s), "[game]\ncoins=1\n");
            ASSERT_TRUE(QFile::remove(data_dir));
            ASSERT_TRUE(QFile::rename(away, data_dir));
        } else {
            ASSERT_TRUE(QDir(path(u"save.cfg"_s)).removeRecursively());
        }
        EXPECT_TRUE(err.text().contains(u"progress cannot be saved"_s));

        // Nothing has changed since the failed save, yet flush() must write, because the changes
        // still count as unsaved. It does so at once, without waiting for the scheduled retry.
        store->flush();
        EXPECT_EQ(writes, 1);
        EXPECT_FALSE(store->unsaved());
        EXPECT_EQ(store->scheduled_write(), std::nullopt);
        EXPECT_TRUE(read(u"save.cfg"_s).contains("\ncoins=999\n"));
    }
}

TEST_F(StoreFile, ValuesOfTheWrongTypeOrShapeFallBackFieldByField) {
    struct Case {
        const char* line;
        std::function<void(const Store&)> check;
        bool kept = true;  // the file holds what this version cannot read, and is kept aside
    };
    // Each row gives one or more lines of the [game] section and a check of what loading makes of
    // them. A bad single value falls back to its default, while a bad element of a list or map is
    // normally dropped alone and its valid neighbours stay.
    const Case cases[] = {
        {R"(best_score="12")", [](const Store& s) { EXPECT_EQ(s.best_score, 0); }},
        {R"(coins=-5)", [](const Store& s) { EXPECT_EQ(s.coins, 0); }},
        {R"(coins=true)", [](const Store& s) { EXPECT_EQ(s.coins, 0); }},
        {R"(sound_on=0)", [](const Store& s) { EXPECT_TRUE(s.sound_on); }},
        {R"(notify_hour=[20])", [](const Store& s) { EXPECT_EQ(s.notify_hour, 20); }},
        {R"(theme_active=[])", [](const Store& s) { EXPECT_EQ(s.theme_active, u"classic"_s); }},
        {R"(nickname=5)", [](const Store& s) { EXPECT_EQ(s.nickname, QString()); }},
        {R"(themes_owned="neon")",
         [](const Store& s) { EXPECT_EQ(s.themes_owned, QStringList{u"classic"_s}); }},
        {R"(themes_owned=["classic", 3, "neon", []])",
         [](const Store& s) {
             EXPECT_EQ(s.themes_owned, (QStringList{u"classic"_s, u"neon"_s}));
         }},
        {R"(achievements={"merge1": 1})",
         [](const Store& s) { EXPECT_TRUE(s.achievements.isEmpty()); }},
        {R"(top_scores=[{"s": 5, "d": "2024-01-02"}, 7, {"s": "x", "d": "2024-01-02"},)"
         R"( {"s": 3, "d": "2024-13-40"}, {"s": 2}, {"s": 1, "d": "2024-01-03", "x": 0}])",
         [](const Store& s) {
             // Of six elements two remain. Dropped are the bare 7, the score given as text, the
             // impossible date 2024-13-40 and the record without a date. The extra key "x" in the
             // last record does no harm.
             EXPECT_EQ(s.top_scores,
                       (QList<ScoreRecord>{{5, u"2024-01-02"_s}, {1, u"2024-01-03"_s}}));
         }},
        {R"(daily_best={"20240102": 5, "bad": 6, "20240103": "x", "2024-01-04": 1})",
         [](const Store& s) {
             // Days here are written as 20240102. The key "bad" and the dashed 2024-01-04 do not
             // have that form, and 20240103 has text for its score, so one entry is left.
             EXPECT_EQ(s.daily_best, (QMap<QString, qint64>{{u"20240102"_s, 5}}));
         }},
        {R"(inventory={"shield": 2, "key": false})",
         [](const Store& s) {
             EXPECT_EQ(s.inventory, (QMap<QString, qint64>{{u"shield"_s, 2}}));
         }},
        {R"(inventory=[1])", [](const Store& s) { EXPECT_TRUE(s.inventory.isEmpty()); }},
        {R"(streak_last="yesterday")", [](const Store& s) { EXPECT_EQ(s.streak_last, QString()); }},
        {R"(streak_last="20240102")", [](const Store& s) { EXPECT_EQ(s.streak_last, QString()); }},
        {R"(fal_last_date="2024-01-02")",
         [](const Store& s) { EXPECT_EQ(s.fal_last_date, QString()); }},
        {R"(notify_last_planned="2024-02-30")",
         [](const Store& s) { EXPECT_EQ(s.notify_last_planned, QString()); }},
        {R"(fal_log=[{"id": "p1", "d": "2024-01-02", "t": "love"},)"
         R"( {"id": "p2", "d": "2024-01-02"}, "p3"])",
         [](const Store& s) {
             EXPECT_EQ(s.fal_log, (QList<FalLogRecord>{{u"p1"_s, u"2024-01-02"_s, u"love"_s}}));
         }},
        {R"(pending_scores={"endless": 5, "daily": "x"})",
         [](const Store& s) {
             ASSERT_EQ(s.pending_scores.size(), 1);
             EXPECT_EQ(s.pending_scores.get(u"endless"_s), 5);
         }},
        {R"(pending_scores=[5])", [](const Store& s) { EXPECT_TRUE(s.pending_scores.isEmpty()); }},
        // An older save: its daily score has no day, and stays without one.
        {R"(pending_scores={"daily": 900, "endless": 5})",
         [](const Store& s) {
             // Both scores are read completely in this older form, so this row expects no copy to
             // be kept aside.
             ASSERT_EQ(s.pending_scores.size(), 2);
             EXPECT_EQ(s.pending_scores.first(), PendingScore(u"daily"_s, 900));
             EXPECT_EQ(s.pending_scores.get(u"endless"_s), 5);
         },
         false},
        {R"(pending_daily={"20240102": 5, "2024-01-03": 6, "20240104": "x", "daily": 7})",
         [](const Store& s) {
             // Only the first key is a day in the right form with a number for its score. It joins
             // the same queue as the other scores, as mode "daily" with its day.
             ASSERT_EQ(s.pending_scores.size(), 1);
             EXPECT_EQ(s.pending_scores.first(), PendingScore(u"daily"_s, 5, u"20240102"_s));
         }},
        {R"(pending_daily=[5])", [](const Store& s) { EXPECT_TRUE(s.pending_scores.isEmpty()); }},
        // Proofs join the scores they belong to; one without its score, or not in the form
        // written, is left out and the score goes up without one.
        {"pending_scores={\"endless\": 5, \"daily\": 6}\npending_daily={\"20240102\": 7}\n"
         R"(pending_proofs={"endless": {"drops": "01u2", "seed": 77}, "daily": {"seed": 3}, "x": {"drops": "0"}})"
         "\n"
         R"(pending_daily_proofs={"20240102": {"drops": "3"}, "20240103": {"drops": "4"}})",
         [](const Store& s) {
             // Three scores give three entries: the proofs for "x" and for 20240103 have no score
             // to join and must not create one. The proof for "daily" has a seed but no drops, so
             // that score stays without a proof.
             ASSERT_EQ(s.pending_scores.size(), 3);
             EXPECT_EQ(s.pending_scores.entries()[0],
                       PendingScore(u"endless"_s, 5, {}, {u"01u2"_s, 77}));
             EXPECT_EQ(s.pending_scores.entries()[1], PendingScore(u"daily"_s, 6));
             EXPECT_EQ(s.pending_scores.entries()[2],
                       PendingScore(u"daily"_s, 7, u"20240102"_s, {u"3"_s}));
         }},
        {R"(pending_scores={"endless": 5})"
         "\n"
         R"(pending_proofs={"endless": "01"})",
         [](const Store& s) {
             EXPECT_EQ(s.pending_scores.entries(), QList<PendingScore>{PendingScore(u"endless"_s, 5)});
         }},
        {R"(mission_history=[{"d": "20240102", "done": 1, "total": 3, "items": [)"
         R"({"id": "m_score", "target": 1500, "progress": 1500, "done": true}, {"id": "m_tile"}]},)"
         R"( {"d": "2024-01-02", "done": 0, "total": 3, "items": []},)"
         R"( {"d": "20240103", "done": 0, "total": 3}])",
         [](const Store& s) {
             // The day itself survives although its item m_tile, which has only an id, is dropped.
             // The second day has the dashed date form and the third has no items list at all, so
             // both are left out.
             const MissionDay day{u"20240102"_s, 1, 3, {{u"m_score"_s, 1500, 1500, true}}};
             EXPECT_EQ(s.mission_history, QList<MissionDay>{day});
         }},
        {R"(missions="x")", [](const Store& s) { EXPECT_TRUE(s.missions.isEmpty()); }},
        {R"(missions=[1])", [](const Store& s) { EXPECT_TRUE(s.missions.isEmpty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each row goes into an otherwise valid file, so only its own line can be the reason for a
        // fallback or for a copy kept aside.
        put(u"save.cfg"_s, QByteArray("[game]\ncoins=0\n") + c.line + "\n");
        StoreLog log;
        auto store = open_store();
        c.check(*store);
        // What this version cannot read would be lost by the next write: the file is kept.
        EXPECT_EQ(log.warnings.filter(u"holds values this version cannot read: kept aside"_s).size(), c.kept ? 1 : 0)
            << log.warnings.join(u'\n').toStdString();
    }
}

TEST_F(StoreFile, OnlyAKnownLanguageIsTaken) {
    struct Case {
        const char* line;
        const char* before;
        const char* after;
    };
    // The language set before loading differs from the expected one in the first three rows, which
    // shows that loading really sets it.
    const Case cases[] = {
        {"locale=\"en\"", "fa", "en"},
        {"locale=\"fa\"", "en", "fa"},
        {"", "en", "fa"},  // a file without the key: the default
        {"locale=\"de\"", "fa", "fa"},
        {"locale=5", "fa", "fa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        put(u"save.cfg"_s, QByteArray("[game]\n") + c.line + "\n");
        i18n.locale = QString::fromLatin1(c.before);
        // The store is dropped at once; its construction has already read the file and set the
        // language in i18n.
        open_store();
        EXPECT_EQ(i18n.locale, QString::fromLatin1(c.after));
    }
}

// Whatever bytes stand in save.cfg, loading never crashes, every date that comes in has the
// form its field needs, and the next write keeps those bytes: aside when they could not be read,
// as the backup when they could.
TEST_F(StoreFile, DamagedFilesLoadSafelyAndAreKeptByTheNextWrite) {
    // Fills each field whose dates are checked below, in both date forms, so that the random
    // damage has real dates to hit.
    auto seed = open_store();
    seed->top_scores = {{5000, u"2024-12-19"_s}};
    seed->daily_best = {{u"20241219"_s, 800}};
    seed->streak_last = u"2024-12-19"_s;
    seed->fal_last_date = u"20241220"_s;
    seed->fal_log = {{u"hafez_12"_s, u"2024-12-18"_s, u"love"_s}};
    seed->mission_history = {{u"20241219"_s, 1, 3, {{u"m_score"_s, 1500, 1500, true}}}};
    seed->missions = {u"20241220"_s, {{u"m_chain"_s, 3, 1, 700, false}}};
    ASSERT_TRUE(seed->save());
    const QByteArray original = read(u"save.cfg"_s);
    seed.reset();
    QFile::remove(path(u"save.cfg.bak"_s));

    // The fixed seed repeats the same damage in each run, so the index in a failure's trace leads
    // back to the same bytes.
    Rng rng(7);
    QByteArray binary(4096, '\0');
    for (char& b : binary) b = char(rng.next_u32());
    // Four chosen inputs come first: random bytes, a file one byte over the size limit, a file cut
    // in half, and its first 20 bytes. Those 20 are "[game]" with its newline (7) and
    // "best_score=0" with its newline (13), so that last one ends cleanly after a whole line.
    QList<QByteArray> damaged = {binary, QByteArray(MAX_FILE_BYTES + 1, '['),
                                 original.left(original.size() / 2), original.left(20)};
    // Adds 400 variants with three small edits each. An edit removes at most 16 bytes, so a
    // variant loses at most 48 and the text stays long enough for the modulo below.
    for (int i = 0; i < 400; ++i) {
        QByteArray bytes = original;
        for (int e = 0; e < 3; ++e) {
            const qsizetype at = qsizetype(rng.next_u32() % quint32(bytes.size()));
            // About half the edits overwrite one byte with a character that matters to the syntax.
            // The literal has 13 characters, and index 13 is its terminating null, so a zero byte
            // is among the 14 choices.
            if (rng.next_u32() % 2) bytes[at] = "[]{}\",:-09a\n\\"[rng.next_u32() % 14];
            else bytes.remove(at, 1 + qsizetype(rng.next_u32() % 16));
        }
        damaged.append(bytes);
    }
    // The two predicates match the two date forms of the file: 2024-12-19 for `iso` and 20241219
    // for `key`. Accepting one form in a field that needs the other would count as damage let
    // through.
    const auto iso = [](const QString& d) { return parse_iso_date(d.toStdString()).has_value(); };
    const auto key = [](const QString& d) { return parse_day_key(d.toStdString()).has_value(); };
    for (qsizetype i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        StoreLog quiet;  // recoveries from the backups made below are expected here
        put(u"save.cfg"_s, damaged[i]);
        auto store = open_store();
        for (const ScoreRecord& r : store->top_scores) EXPECT_TRUE(iso(r.date));
        for (const FalLogRecord& r : store->fal_log) EXPECT_TRUE(iso(r.d));
        for (const QString& d : store->daily_best.keys()) EXPECT_TRUE(key(d));
        for (const MissionDay& m : store->mission_history) EXPECT_TRUE(key(m.d));
        // Empty is allowed for this field and the next, as it is their default when the value in
        // the file was rejected.
        EXPECT_TRUE(store->streak_last.isEmpty() || iso(store->streak_last));
        EXPECT_TRUE(store->fal_last_date.isEmpty() || key(store->fal_last_date));
        // The first eight inputs are the four chosen ones and the first four edited variants.
        if (i < 8) {  // the write costs a disk sync; a few show the rule
            StderrCapture err;
            ASSERT_TRUE(store->save());
            // Asks the parser itself whether the bytes could be read, because a random edit may
            // leave a valid file. That decides which of the two names must now hold them,
            // unchanged to the byte.
            const bool readable = read_save_text(damaged[i]).ok();
            EXPECT_EQ(read(readable ? u"save.cfg.bak"_s : u"save.cfg.damaged"_s), damaged[i]);
        }
    }
}

}  // namespace
}  // namespace tilvana
