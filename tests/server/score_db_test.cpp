// The database file itself: its schema version, and ranks that follow writes made by others.

#include "server/score_db.h"

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "server/server_fixture.h"
#include "server/sqlite_file.h"

namespace tilvana {
namespace {

TEST(ScoreDb, CreatesTheCurrentSchemaAndRefusesANewerOne) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    std::string error;
    {
        auto db = ScoreDb::open(path, error);
        ASSERT_TRUE(db) << error;
        EXPECT_EQ(db->schema_version(), ScoreDb::SCHEMA_VERSION);
    }
    {
        auto again = ScoreDb::open(path, error);  // an existing file is taken as it is
        ASSERT_TRUE(again) << error;
        EXPECT_EQ(again->schema_version(), ScoreDb::SCHEMA_VERSION);
    }
    // A schema number it cannot migrate from is refused and the file left exactly as it was.
    const auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const char* version : {"99", "-1", "-2147483648"}) {
        SCOPED_TRACE(version);
        run_sql(path, (std::string("PRAGMA journal_mode = DELETE; PRAGMA user_version = ") + version).c_str());
        const std::string before = bytes(path);
        error.clear();
        EXPECT_FALSE(ScoreDb::open(path, error));
        EXPECT_NE(error.find(version), std::string::npos) << error;
        EXPECT_EQ(bytes(path), before);
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    }
}

// The rows a board should list, read from the file: named devices in the board's order, each
// ranked by the scores above it, as "rank name score".
std::vector<std::string> rows_in_file(const std::string& path, int limit) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, R"sql(
        SELECT 1 + (SELECT count(*) FROM scores AS t WHERE t.mode = s.mode AND t.day = s.day AND t.score > s.score),
               d.nickname, s.score
        FROM scores AS s JOIN devices AS d USING (device_id)
        WHERE s.mode = 'endless' AND s.day = 0
        ORDER BY s.score DESC, s.reached_at, s.seq LIMIT ?1)sql", -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_int(stmt, 1, limit);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.push_back(std::to_string(sqlite3_column_int64(stmt, 0)) + " " +
                       reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)) + " " +
                       std::to_string(sqlite3_column_int64(stmt, 2)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

std::vector<std::string> rows_of(const std::optional<Leaderboard>& board) {
    std::vector<std::string> rows;
    if (board)
        for (const BoardRow& row : board->top)
            rows.push_back(std::to_string(row.rank) + " " + row.nickname + " " + std::to_string(row.score));
    return rows;
}

// Far more unnamed devices above the named ones than a board lists, with ties: the rows listed
// stay those of the file through new names, new bests (named or not), ties and a restart.
TEST(ScoreDb, ListedRowsFollowTheFileThroughNamesBestsAndRestarts) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    std::string error;
    auto db = ScoreDb::open(path, error);
    ASSERT_TRUE(db) << error;
    // Devices 1..2000 score 5 * (n / 2): pairs tie, the earlier reached first. Only 1..300 are named.
    run_sql(path, R"sql(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
        INSERT INTO scores SELECT substr('device' || i || 'aaaaaaaaaaaaaaaaaaaaaaaa', 1, 24), 'endless', 0,
                                  5 * (i / 2), 2001 - i, i FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
        INSERT INTO devices (device_id, nickname, name_key, named_at)
            SELECT substr('device' || i || 'aaaaaaaaaaaaaaaaaaaaaaaa', 1, 24), 'p' || i, 'p' || i, i FROM n;
    )sql");
    const BoardKey endless{"endless", 0};
    const auto same_as_file = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int limit : {1, 7, 100}) {
            const auto board = db->board(endless, limit, {});
            ASSERT_TRUE(board);
            EXPECT_EQ(rows_of(board), rows_in_file(path, limit)) << limit;
        }
    };
    same_as_file("written by hand");
    ASSERT_EQ(rows_in_file(path, 1).front(), "1700 p300 750");

    ASSERT_EQ(db->claim_nickname(device(1500), *nickname_forms("Late"), 1), ClaimResult::claimed);
    same_as_file("an unnamed device named");
    ASSERT_EQ(db->claim_nickname(device(1500), *nickname_forms("Later"), 2), ClaimResult::claimed);
    same_as_file("a listed device renamed");
    ASSERT_TRUE(db->submit_score(device(250), endless, 4000, 3));
    same_as_file("a listed device's new best");
    ASSERT_TRUE(db->submit_score(device(5), endless, 3750, 4));
    same_as_file("an unlisted device's new best");
    ASSERT_TRUE(db->submit_score(device(1999), endless, 9000, 5));
    same_as_file("an unnamed device's new best");
    ASSERT_TRUE(db->submit_score(device(6), endless, 3750, 6));
    same_as_file("a tie reached later");
    ASSERT_EQ(db->claim_nickname(device(3000), *nickname_forms("NoScore"), 7), ClaimResult::claimed);
    same_as_file("a device without scores named");

    db.reset();
    db = ScoreDb::open(path, error);
    ASSERT_TRUE(db) << error;
    same_as_file("after a restart");

    // Now the best are named: the board's first few hundred entries hold all it lists.
    run_sql(path, R"sql(
        WITH RECURSIVE n(i) AS (SELECT 1601 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
        INSERT OR IGNORE INTO devices (device_id, nickname, name_key, named_at)
            SELECT substr('device' || i || 'aaaaaaaaaaaaaaaaaaaaaaaa', 1, 24), 'q' || i, 'q' || i, i FROM n;
    )sql");
    same_as_file("the best named by hand");
}

TEST(ScoreDb, RanksFollowScoresWrittenByAnotherConnection) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    std::string error;
    auto db = ScoreDb::open(path, error);
    ASSERT_TRUE(db) << error;
    ASSERT_EQ(db->submit_score(device(1), {"endless", 0}, 500, 1), 1);
    ASSERT_EQ(db->board({"endless", 0}, 10, device(1))->you, 1);

    // Someone fixes the board by hand with the sqlite3 shell while the server runs.
    run_sql(path, "INSERT INTO scores VALUES ('device2aaaaaaaaaaaaaaaaa', 'endless', 0, 900, 2, 100);"
               "INSERT INTO devices (device_id, nickname, name_key, named_at)"
               " VALUES ('device2aaaaaaaaaaaaaaaaa', 'Bea', 'bea', 2);");
    const auto board = db->board({"endless", 0}, 10, device(1));
    ASSERT_TRUE(board);
    EXPECT_EQ(board->you, 2);
    ASSERT_EQ(board->top.size(), 1u);
    EXPECT_EQ(board->top[0].nickname, "Bea");
    EXPECT_EQ(board->top[0].rank, 1);
    EXPECT_EQ(db->submit_score(device(3), {"endless", 0}, 700, 3), 2);
}

// Rows put in by hand may carry ids the game never makes; every device is still ranked, and a
// score below a device's best leaves the best as it is.
TEST(ScoreDb, RanksEveryDeviceOfABoardWithRowsWrittenByHand) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    std::string error;
    auto db = ScoreDb::open(path, error);
    ASSERT_TRUE(db) << error;
    ASSERT_EQ(db->submit_score(device(1), {"endless", 0}, 500, 1), 1);
    run_sql(path, "INSERT INTO scores VALUES ('Hand-Written', 'endless', 0, 900, 2, 100);"
               "INSERT INTO scores VALUES ('device2aaaaaaaaaaaaaaaaa', 'endless', 0, 300, 3, 101);"
               "INSERT INTO devices (device_id, nickname, name_key, named_at)"
               " VALUES ('device2aaaaaaaaaaaaaaaaa', 'Bea', 'bea', 2);");
    const struct {
        std::string device;
        std::optional<std::int64_t> rank;
    } asked[] = {{device(1), 2}, {device(2), 3}, {device(7), std::nullopt}, {"Hand-Written", 1}};
    for (const auto& a : asked) {
        const auto board = db->board({"endless", 0}, 10, a.device);
        ASSERT_TRUE(board) << a.device;
        EXPECT_EQ(board->you, a.rank) << a.device;
    }
    EXPECT_EQ(db->submit_score(device(2), {"endless", 0}, 200, 4), 3);
    EXPECT_EQ(db->submit_score(device(1), {"endless", 0}, 499, 5), 2);
    EXPECT_EQ(db->submit_score("Hand-Written", {"endless", 0}, 800, 6), 1);
    EXPECT_EQ(db->submit_score(device(7), {"endless", 0}, 1000, 7), 1);
    EXPECT_EQ(db->board({"endless", 0}, 10, "Hand-Written")->you, 2);
    const auto board = db->board({"endless", 0}, 10, device(2));
    ASSERT_TRUE(board);
    EXPECT_EQ(board->you, 4);
    ASSERT_EQ(board->top.size(), 1u);  // only Bea has a name
    EXPECT_EQ(board->top[0].score, 300);
    EXPECT_EQ(board->top[0].rank, 4);
}

// A score that does not beat the device's best needs no write: it is answered even while another
// program holds the file's write lock, which a new best waits for.
TEST(ScoreDb, AScoreBelowTheBestIsAnsweredWithoutTheWriteLock) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    std::string error;
    auto db = ScoreDb::open(path, error);
    ASSERT_TRUE(db) << error;
    ASSERT_EQ(db->submit_score(device(1), {"endless", 0}, 1000, 1), 1);
    ASSERT_EQ(db->submit_score(device(2), {"endless", 0}, 2000, 2), 1);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(db->submit_score(device(1), {"endless", 0}, 10, 3), 2);
    EXPECT_EQ(db->submit_score(device(1), {"endless", 0}, 1000, 4), 2);  // a tie is no better
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    EXPECT_EQ(db->submit_score(device(1), {"endless", 0}, 3000, 5), 1);
    EXPECT_EQ(db->board({"endless", 0}, 10, device(2))->you, 2);
}

// Forgetting a day's games takes several transactions when there are many: every game of the
// days before goes, every other game stays with its device.
TEST(ScoreDb, ForgetsEveryDailyGameOfTheDaysBefore) {
    TempDir dir;
    std::string error;
    auto db = ScoreDb::open(dir.file("scores.db"), error);
    ASSERT_TRUE(db) << error;
    const int many = ScoreDb::GAMES_FORGOTTEN_AT_ONCE * 2 + 17;
    for (int i = 0; i < many; ++i)
        ASSERT_EQ(db->claim_game("daily", "20241219:" + std::to_string(i), device(i % 7)), GameOwner::this_device);
    const std::vector<std::string> kept{"20241220:1", "20241221:1", "12345"};
    for (const std::string& game : kept)
        ASSERT_EQ(db->claim_game(game.size() > 5 ? "daily" : "endless", game, device(1)), GameOwner::this_device);
    ASSERT_EQ(db->claim_game("endless", "20241219:1", device(1)), GameOwner::this_device);  // not a daily game

    ASSERT_TRUE(db->forget_daily_games_before(20241220));
    EXPECT_EQ(db->claim_game("daily", "20241219:3", device(2)), GameOwner::this_device) << "forgotten";
    // The last of them in the key's order, in the last transaction.
    EXPECT_EQ(db->claim_game("daily", "20241219:999", device(2)), GameOwner::this_device);
    for (const std::string& game : kept)
        EXPECT_EQ(db->claim_game(game.size() > 5 ? "daily" : "endless", game, device(2)), GameOwner::another_device)
            << game;
    EXPECT_EQ(db->claim_game("endless", "20241219:1", device(2)), GameOwner::another_device);
}

// Scores from many threads at once are written in shared transactions; each keeps its own answer.
TEST(ScoreDb, ScoresPostedAtOnceAreAllKeptWithTheirRanks) {
    TempDir dir;
    std::string error;
    auto db = ScoreDb::open(dir.file("scores.db"), error, 4);
    ASSERT_TRUE(db) << error;
    constexpr int THREADS = 16;
    constexpr int EACH = 40;
    ASSERT_EQ(db->claim_nickname(device(9999), *nickname_forms("Shared"), 0), ClaimResult::claimed);
    std::vector<std::thread> threads;
    std::vector<std::vector<std::int64_t>> ranks(THREADS);
    std::atomic<int> failures{0};
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i) {
                const int n = t * EACH + i;
                // Every device its own score, 1..640, and one device raised by everyone.
                const auto rank = db->submit_score(device(n), {"endless", 0}, 1 + n, n);
                if (!rank) ++failures;
                else ranks[static_cast<std::size_t>(t)].push_back(*rank);
                if (!db->submit_score(device(9999), {"daily", 20250101}, 1 + n, n)) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (const auto& list : ranks)
        for (std::int64_t r : list) EXPECT_TRUE(r >= 1 && r <= THREADS * EACH) << r;
    // Every score is there, and ranks follow them exactly.
    for (int n = 0; n < THREADS * EACH; n += 37)
        EXPECT_EQ(db->board({"endless", 0}, 1, device(n))->you, THREADS * EACH - n) << n;
    const auto daily = db->board({"daily", 20250101}, 5, device(9999));
    ASSERT_TRUE(daily);
    ASSERT_EQ(daily->top.size(), 1u);
    EXPECT_EQ(daily->top[0].score, THREADS * EACH);  // the best of all it was sent
    EXPECT_EQ(daily->you, 1);
}

// Only a few boards stay in memory, and loading another drops the least recently used one. A
// batch of scores holds the boards it has taken up until it is done, while readers keep marking
// the other boards as used: the batch's own boards are never the ones dropped under it. With the
// file's write lock held elsewhere the writer takes at most two batches of the scores below, and
// wherever that cut falls, one batch takes up a board and then loads a large one while readers
// hammer every other board.
TEST(ScoreDb, ABatchKeepsItsBoardsWhileReadersUseEveryOther) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    std::string error;
    ScoreDb::open(path, error).reset();  // the schema
    constexpr std::int64_t DAY = 20250110;
    run_sql(path, R"sql(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)
        INSERT INTO scores SELECT substr('filler' || i || 'zzzzzzzzzzzzzzzzzzzzzzzz', 1, 24), 'daily', d.day,
                                  i, i, i FROM n, (SELECT 20250112 AS day UNION ALL SELECT 20250113) AS d;
    )sql");
    auto db = ScoreDb::open(path, error);
    ASSERT_TRUE(db) << error;
    const BoardKey endless{"endless", 0};
    const BoardKey before{"daily", DAY - 1}, today{"daily", DAY}, after{"daily", DAY + 1};
    const BoardKey big1{"daily", DAY + 2}, big2{"daily", DAY + 3};
    for (BoardKey key : {before, today, after}) ASSERT_TRUE(db->board(key, 10, {}));  // four boards in memory

    std::atomic<bool> reading{true};
    std::vector<std::thread> readers;
    for (BoardKey key : {endless, today, after})
        readers.emplace_back([&, key] {
            while (reading) db->board(key, 10, device(1));
        });

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const BoardKey order[] = {endless, before, big1, before, big2};
    std::vector<std::future<std::optional<std::int64_t>>> ranks;
    for (std::size_t i = 0; i < std::size(order); ++i) {
        auto answered = std::make_shared<std::promise<std::optional<std::int64_t>>>();
        ranks.push_back(answered->get_future());
        db->submit_score_then(device(static_cast<int>(i)), order[i], 100'000, static_cast<std::int64_t>(i),
                              [answered](std::optional<std::int64_t> rank) { answered->set_value(rank); });
    }
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    for (std::size_t i = 0; i < ranks.size(); ++i) EXPECT_EQ(ranks[i].get(), 1) << i;  // above every filler
    reading = false;
    for (auto& t : readers) t.join();
    for (BoardKey key : {before, big1, big2}) {
        const auto board = db->board(key, 10, device(key.day == DAY - 1 ? 3 : key.day == DAY + 2 ? 2 : 4));
        ASSERT_TRUE(board) << key.day;
        EXPECT_EQ(board->you, 1) << key.day;
    }
}

// Scores written back to back while boards are read on every reader never leave the WAL a quiet
// moment to start over in; it stays within its limit and one batch.
TEST(ScoreDb, TheWalStaysBoundedUnderBackToBackWritesAndReads) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    std::string error;
    ScoreDb::open(path, error).reset();
    run_sql(path, R"sql(
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)
        INSERT INTO scores SELECT substr('device' || i || 'aaaaaaaaaaaaaaaaaaaaaaaa', 1, 24), 'endless', 0, 1, i, i FROM n;
    )sql");
    constexpr std::int64_t LIMIT = 512 << 10;
    auto db = ScoreDb::open(path, error, 4, LIMIT);
    ASSERT_TRUE(db) << error;
    std::atomic<bool> writing{true};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&, r] {
            while (writing) db->board({"endless", 0}, 50, device(r));
        });
    std::atomic<std::uintmax_t> largest{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i) {
                // Devices spread over the table, so each score changes a page of its own.
                const int n = (w * 300 + i) * 7919 % 20000;
                db->submit_score(device(n), {"endless", 0}, 2 + w * 300 + i, i);
                std::error_code ec;
                const auto size = std::filesystem::file_size(path + "-wal", ec);
                if (!ec) largest = std::max<std::uintmax_t>(largest, size);
            }
        });
    for (auto& t : writers) t.join();
    writing = false;
    for (auto& t : readers) t.join();
    // A batch holds at most one score of each of the eight writers here: a few dozen pages.
    EXPECT_LT(largest.load(), static_cast<std::uintmax_t>(LIMIT + (256 << 10))) << largest.load();
    EXPECT_EQ(db->board({"endless", 0}, 1, device(0))->you.has_value(), true);
}

// A file of the first schema, whose names were compared by case folding alone.
TEST(ScoreDb, NamesOfAnOlderFileGetTheKeysOfTodayAndKeepTheirHolders) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    run_sql(path, R"sql(
        CREATE TABLE devices (device_id TEXT PRIMARY KEY, nickname TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE,
                              named_at INTEGER NOT NULL);
        CREATE TABLE scores (device_id TEXT NOT NULL, mode TEXT NOT NULL, day INTEGER NOT NULL,
                             score INTEGER NOT NULL, reached_at INTEGER NOT NULL, seq INTEGER NOT NULL,
                             PRIMARY KEY (device_id, mode, day));
        CREATE INDEX scores_by_rank ON scores (mode, day, score DESC, reached_at, seq);
        INSERT INTO devices VALUES ('device1aaaaaaaaaaaaaaaaa', 'Sara', 'sara', 1);
        INSERT INTO devices VALUES ('device2aaaaaaaaaaaaaaaaa', 'Ｓａｒａ', 'ｓａｒａ', 2);  -- full-width letters
        INSERT INTO devices VALUES ('device3aaaaaaaaaaaaaaaaa', 'Bea', 'bea', 3);
        INSERT INTO scores VALUES ('device1aaaaaaaaaaaaaaaaa', 'endless', 0, 30, 1, 1);
        INSERT INTO scores VALUES ('device2aaaaaaaaaaaaaaaaa', 'endless', 0, 20, 2, 2);
        INSERT INTO scores VALUES ('device3aaaaaaaaaaaaaaaaa', 'endless', 0, 10, 3, 3);
        PRAGMA user_version = 1;
    )sql");
    std::string error;
    auto db = ScoreDb::open(path, error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->schema_version(), ScoreDb::SCHEMA_VERSION);
    // Both look-alikes keep their names; neither can be claimed by anyone else.
    const auto board = db->board({"endless", 0}, 10, {});
    ASSERT_TRUE(board);
    ASSERT_EQ(board->top.size(), 3u);
    EXPECT_EQ(board->top[0].nickname, "Sara");
    EXPECT_EQ(board->top[1].nickname, "\uFF33\uFF41\uFF52\uFF41");
    for (const char* name : {"sara", "SARA", "\uFF53\uFF41\uFF52\uFF41", "bea"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(db->claim_nickname(device(4), *nickname_forms(name), 4), ClaimResult::taken);
    }
    EXPECT_EQ(db->claim_nickname(device(1), *nickname_forms("SARA"), 5), ClaimResult::claimed);
    EXPECT_EQ(db->claim_nickname(device(4), *nickname_forms("Dara"), 6), ClaimResult::claimed);
}

// A file of the third schema: its names get the keys of the current rules, which fold vowel
// marks away, so a name with them and the same name without are one name.
TEST(ScoreDb, NamesOfTheThirdSchemaFoldTheirVowelMarks) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    std::string error;
    {
        auto db = ScoreDb::open(path, error);
        ASSERT_TRUE(db) << error;
    }
    // "Sara" with a fatha, as a server of the third schema keyed it.
    run_sql(path, "INSERT INTO devices (device_id, nickname, name_key, look_key, named_at)"
                  " VALUES ('device1aaaaaaaaaaaaaaaaa', '\u0633\u064E\u0627\u0631\u0627', 'old', 'old', 1);"
                  "DROP TABLE games; PRAGMA user_version = 3;");
    auto db = ScoreDb::open(path, error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->schema_version(), ScoreDb::SCHEMA_VERSION);
    EXPECT_EQ(db->claim_nickname(device(2), *nickname_forms("\u0633\u0627\u0631\u0627"), 2), ClaimResult::taken);
    EXPECT_EQ(db->claim_nickname(device(1), *nickname_forms("\u0633\u0627\u0631\u0627"), 3), ClaimResult::claimed);
}

// A file of the second schema, with its index by rank: its scores move into the table clustered
// by board and keep their order.
TEST(ScoreDb, ScoresOfTheSecondSchemaKeepTheirBoards) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    run_sql(path, R"sql(
        CREATE TABLE devices (device_id TEXT PRIMARY KEY, nickname TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE,
                              named_at INTEGER NOT NULL, look_key TEXT);
        CREATE UNIQUE INDEX devices_by_look ON devices (look_key);
        CREATE INDEX devices_names ON devices (device_id, nickname);
        CREATE TABLE health_probe (id INTEGER PRIMARY KEY, at INTEGER NOT NULL);
        CREATE TABLE scores (device_id TEXT NOT NULL, mode TEXT NOT NULL, day INTEGER NOT NULL,
                             score INTEGER NOT NULL, reached_at INTEGER NOT NULL, seq INTEGER NOT NULL,
                             PRIMARY KEY (device_id, mode, day));
        CREATE INDEX scores_by_rank ON scores (mode, day, score DESC, reached_at, seq, device_id);
        INSERT INTO devices VALUES ('device1aaaaaaaaaaaaaaaaa', 'Sara', 'sara', 1, 'sara');
        INSERT INTO devices VALUES ('device2aaaaaaaaaaaaaaaaa', 'Bea', 'bea', 2, 'bea');
        INSERT INTO scores VALUES ('device1aaaaaaaaaaaaaaaaa', 'endless', 0, 30, 5, 1);
        INSERT INTO scores VALUES ('device2aaaaaaaaaaaaaaaaa', 'endless', 0, 30, 4, 2);
        INSERT INTO scores VALUES ('device3aaaaaaaaaaaaaaaaa', 'endless', 0, 50, 3, 3);
        INSERT INTO scores VALUES ('device1aaaaaaaaaaaaaaaaa', 'daily', 20250101, 70, 6, 4);
        PRAGMA application_id = 1416394323;
        PRAGMA user_version = 2;
    )sql");
    std::string error;
    {
        auto db = ScoreDb::open(path, error);
        ASSERT_TRUE(db) << error;
        EXPECT_EQ(db->schema_version(), ScoreDb::SCHEMA_VERSION);
        EXPECT_EQ(rows_of(db->board({"endless", 0}, 10, {})), (std::vector<std::string>{"2 Bea 30", "2 Sara 30"}));
        const auto daily = db->board({"daily", 20250101}, 10, device(1));
        ASSERT_TRUE(daily);
        EXPECT_EQ(rows_of(daily), std::vector<std::string>{"1 Sara 70"});
        EXPECT_EQ(daily->you, 1);
        EXPECT_EQ(db->submit_score(device(3), {"endless", 0}, 40, 7), 1);  // below its best of 50
        EXPECT_EQ(db->submit_score(device(1), {"endless", 0}, 60, 8), 1);
        EXPECT_EQ(rows_of(db->board({"endless", 0}, 10, {})), (std::vector<std::string>{"1 Sara 60", "3 Bea 30"}));
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT group_concat(name) FROM sqlite_schema WHERE tbl_name = 'scores'", -1,
                                 &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "scores");  // no index beside it
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
}

}  // namespace
}  // namespace tilvana
