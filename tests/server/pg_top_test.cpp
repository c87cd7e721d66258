// The first entries of each PostgreSQL board, kept in board_top by the writes: boards read from
// them (and past them when they hold too few named devices) answer what the SQLite store
// answers for the same writes, they stay the board's true first entries under writes from
// several instances at once, and a database of the previous schema gets them on upgrade.

#include <algorithm>
#include <functional>
#include <random>
#include <tuple>
#include <thread>
#include <vector>

#include "server/pg_store.h"
#include "server/score_db.h"
#include "server/server_fixture.h"

namespace tilvana {
namespace {

constexpr int KEPT = 500;  // entries kept per board

// The same writes go to every store.
struct Stores {
    TempDir dir;
    PgDatabase pg_db;
    std::unique_ptr<PgStore> pg;
    std::unique_ptr<ScoreDb> sqlite;

    Stores() {
        std::string error;
        pg = PgStore::open(pg_db.uri(), error);
        EXPECT_TRUE(pg) << error;
        sqlite = ScoreDb::open(dir.file("scores.db"), error);
        EXPECT_TRUE(sqlite) << error;
    }
    bool ok() const { return pg && sqlite; }
    void submit(int d, BoardKey board, std::int64_t score, std::int64_t now) {
        const auto a = pg->submit_score(device(d), board, score, now);
        const auto b = sqlite->submit_score(device(d), board, score, now);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b) << "rank after a score of device " << d;
    }
    void claim(int d, const std::string& prefix = "p") {
        const auto forms = nickname_forms(prefix + std::to_string(d));
        ASSERT_TRUE(forms);
        ASSERT_EQ(pg->claim_nickname(device(d), *forms, 0), ClaimResult::claimed);
        ASSERT_EQ(sqlite->claim_nickname(device(d), *forms, 0), ClaimResult::claimed);
    }
};

std::vector<std::string> lines(const Leaderboard& b) {
    std::vector<std::string> out;
    for (const BoardRow& r : b.top) out.push_back(std::to_string(r.rank) + " " + r.nickname + " " + std::to_string(r.score));
    out.push_back("you " + (b.you ? std::to_string(*b.you) : "-"));
    return out;
}

void expect_same_boards(Stores& s, BoardKey board, const std::vector<int>& askers) {
    for (int limit : {1, 37, 100})
        for (int d : askers) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", asked by " + std::to_string(d));
            const auto a = s.pg->board(board, limit, d < 0 ? "" : device(d));
            const auto b = s.sqlite->board(board, limit, d < 0 ? "" : device(d));
            ASSERT_TRUE(a && b);
            EXPECT_EQ(lines(*a), lines(*b));
        }
}

// The kept entries are exactly the board's first ones, in the order of the board, and the head
// row counts them and names the last.
void expect_kept_entries_are_the_first(const std::string& uri, const std::string& mode, int day) {
    const std::string board = "mode = '" + mode + "' AND day = " + std::to_string(day);
    const std::string first = "(SELECT device_id, score, reached_at, seq FROM scores WHERE " + board +
                              " ORDER BY score DESC, reached_at, seq LIMIT " + std::to_string(KEPT) + ")";
    const std::string kept = "(SELECT device_id, score, reached_at, seq FROM board_top WHERE " + board + ")";
    EXPECT_EQ(pg_value(uri, "SELECT count(*) FROM (" + first + " EXCEPT " + kept + ") x"), "0");
    EXPECT_EQ(pg_value(uri, "SELECT count(*) FROM (" + kept + " EXCEPT " + first + ") x"), "0");
    EXPECT_EQ(pg_value(uri, "SELECT h.kept = (SELECT count(*) FROM board_top WHERE " + board +
                                ") AND ROW(h.last_score, h.last_reached_at, h.last_seq) IS NOT DISTINCT FROM "
                                "(SELECT ROW(score, reached_at, seq) FROM board_top WHERE " + board +
                                " ORDER BY score, reached_at DESC, seq DESC LIMIT 1) FROM board_heads h WHERE " +
                                board),
              "t");
    EXPECT_EQ(pg_value(uri, "SELECT count(*) FROM board_top t LEFT JOIN devices v USING (device_id) WHERE t." + board +
                                " AND t.nickname IS DISTINCT FROM v.nickname"),
              "0");
    // The counts per range and per part, as the scores have them.
    for (const auto& [table, key, of] : {std::tuple{"score_counts", "bucket", "tilvana_score_bucket"},
                                         std::tuple{"score_part_counts", "part", "tilvana_score_part"}}) {
        const std::string counted = std::string("(SELECT ") + key + ", n FROM " + table + " WHERE " + board + " AND n <> 0)";
        const std::string actual = std::string("(SELECT ") + of + "(score), count(*) FROM scores WHERE " + board +
                                   " GROUP BY 1)";
        EXPECT_EQ(pg_value(uri, "SELECT count(*) FROM ((" + counted + " EXCEPT " + actual + ") UNION ALL (" + actual +
                                    " EXCEPT " + counted + ")) x"),
                  "0")
            << table;
    }
}

// More entries than are kept, most of the top unnamed, with ties across the last kept place, raised
// past it and within it, named later: every board and rank as the SQLite store has them.
TEST(PostgresTop, BoardsAnswerWhatTheSqliteStoreAnswers) {
    Stores s;
    ASSERT_TRUE(s.ok());
    std::mt19937 rng(20241224);
    constexpr int DEVICES = 800;
    std::int64_t now = 1'000;
    for (int d = 0; d < DEVICES; ++d) {
        if (d % 9 == 0) s.claim(d);
        // Few distinct scores, so runs of ties span the last kept place.
        s.submit(d, {"endless", 0}, 1 + static_cast<std::int64_t>(rng() % 400), now);
        if (d % 4 == 0) s.submit(d, {"daily", 20241224}, 1 + static_cast<std::int64_t>(rng() % 50), now);
        now += rng() % 2;  // some in the same millisecond
    }
    expect_same_boards(s, {"endless", 0}, {-1, 0, 9, 1, 401, 799});
    expect_same_boards(s, {"daily", 20241224}, {-1, 0, 4});

    for (int round = 0; round < 300; ++round) {
        const int d = static_cast<int>(rng() % DEVICES);
        s.submit(d, {"endless", 0}, 1 + static_cast<std::int64_t>(rng() % 420), now++);
        if (round % 25 == 0) s.claim(static_cast<int>(rng() % DEVICES));
        if (round % 25 == 12) s.claim(static_cast<int>(rng() % 50) * 9, "renamed");
    }
    expect_same_boards(s, {"endless", 0}, {-1, 0, 3, 9, 500, 798});
    expect_kept_entries_are_the_first(s.pg_db.uri(), "endless", 0);
    expect_kept_entries_are_the_first(s.pg_db.uri(), "daily", 20241224);
}

// Two instances raising scores around the last kept place at once while devices are named and
// renamed: the kept entries stay the board's first ones with their devices' names, and every
// rank is the count of the scores above.
TEST(PostgresTop, StayTheFirstEntriesUnderWritesFromTwoInstances) {
    PgDatabase db;
    std::string error;
    auto a = PgStore::open(db.uri(), error, 8);
    ASSERT_TRUE(a) << error;
    auto b = PgStore::open(db.uri(), error, 8);
    ASSERT_TRUE(b) << error;
    constexpr int DEVICES = 700;
    std::vector<std::int64_t> best(DEVICES);
    for (int d = 0; d < DEVICES; ++d) {
        best[d] = 1000 + d;
        ASSERT_TRUE(a->submit_score(device(d), {"endless", 0}, best[d], 0));
    }
    // Each thread raises its own devices; a raise lands anywhere from below the last kept entry
    // to the very top.
    constexpr int THREADS = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            PgStore& store = t % 2 ? *b : *a;
            for (int i = 0; i < 60; ++i) {
                const int d = t + THREADS * static_cast<int>(rng() % (DEVICES / THREADS));
                const std::int64_t raised = best[d] + static_cast<std::int64_t>(rng() % 900);
                if (store.submit_score(device(d), {"endless", 0}, raised, i)) best[d] = raised;
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 120; ++i) {
            const int d = (i * 37) % DEVICES;
            const auto forms = nickname_forms("r" + std::to_string(d) + "x" + std::to_string(i));
            if (forms) (i % 2 ? *a : *b).claim_nickname(device(d), *forms, i);
        }
    });
    for (auto& t : threads) t.join();

    expect_kept_entries_are_the_first(db.uri(), "endless", 0);
    for (int d = 0; d < DEVICES; d += 7) {
        const auto board = b->board({"endless", 0}, 1, device(d));
        ASSERT_TRUE(board && board->you);
        EXPECT_EQ(*board->you, 1 + std::count_if(best.begin(), best.end(), [&](auto s) { return s > best[d]; }));
    }
}

// One instance keeps the top rows it has read; every change another instance makes to them shows
// on its next read, and a change below them leaves them as they were.
TEST(PostgresTop, TopRowsKeptByOneInstanceFollowTheWritesOfAnother) {
    PgDatabase db;
    std::string error;
    auto a = PgStore::open(db.uri(), error);
    ASSERT_TRUE(a) << error;
    auto b = PgStore::open(db.uri(), error);
    ASSERT_TRUE(b) << error;
    const auto name = [&](int d, const std::string& n) {
        ASSERT_EQ(b->claim_nickname(device(d), *nickname_forms(n), 0), ClaimResult::claimed);
    };
    for (int d = 0; d < 6; ++d) {
        name(d, "p" + std::to_string(d));
        ASSERT_TRUE(b->submit_score(device(d), {"endless", 0}, 100 * (d + 1), d));
    }
    const auto top_of = [&](PgStore& store) { return lines(*store.board({"endless", 0}, 3, device(0))); };
    // What a store that has kept nothing answers.
    const auto fresh = [&] {
        std::string e;
        auto store = PgStore::open(db.uri(), e);
        return store ? top_of(*store) : std::vector<std::string>{e};
    };
    const struct {
        const char* what;
        std::function<void()> change;
        bool shows;
    } steps[] = {
        {"a new best among the top rows", [&] { ASSERT_TRUE(b->submit_score(device(4), {"endless", 0}, 650, 10)); }, true},
        {"a shown device renamed", [&] { name(5, "Renamed"); }, true},
        {"a device that is not shown renamed", [&] { name(1, "Other"); }, false},
        {"a new best below the top rows", [&] { ASSERT_TRUE(b->submit_score(device(2), {"endless", 0}, 350, 11)); }, false},
        {"an unnamed device above them, which moves their ranks",
         [&] { ASSERT_TRUE(b->submit_score(device(9), {"endless", 0}, 900, 12)); }, true},
        {"that device named", [&] { name(9, "Late"); }, true},
        {"a tie with the third, reached later", [&] { ASSERT_TRUE(b->submit_score(device(3), {"endless", 0}, 600, 13)); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = top_of(*a);  // kept by a from here on
        ASSERT_EQ(before, fresh());
        step.change();
        const auto after = top_of(*a);
        EXPECT_EQ(after, fresh());
        EXPECT_EQ(after != before, step.shows);
    }
}

// A database of the previous schema (no kept entries yet) written to by a server of that
// version, then opened by this one: the kept entries are taken from its scores, and writes made
// the old way afterwards (as an instance not yet upgraded makes them) keep them too.
TEST(PostgresTop, ADatabaseOfThePreviousSchemaGetsThemOnUpgrade) {
    Stores s;
    ASSERT_TRUE(s.ok());
    for (int d = 0; d < 40; ++d) {
        if (d % 3 == 0) s.claim(d);
        s.submit(d, {"endless", 0}, 10 * (d % 13) + 1, d);
    }
    const std::string uri = s.pg_db.uri();
    s.pg.reset();
    pg_exec(uri, "DROP TRIGGER tilvana_tell_scores ON scores; DROP TRIGGER tilvana_tell_names ON devices; "
                 "DROP FUNCTION tilvana_tell_scores, tilvana_tell_names, tilvana_submit_unflushed, tilvana_keep_best; "
                 "DROP TABLE tilvana_commit_marks; "
                 "DROP TRIGGER tilvana_keep_top ON scores; DROP TRIGGER tilvana_name_top ON devices; "
                 "DROP FUNCTION tilvana_keep_top, tilvana_refill_tops, tilvana_refill_top, tilvana_mark_last, "
                 "tilvana_lock_head, tilvana_board, tilvana_name_top, tilvana_lock_device, tilvana_rebuild_boards, "
                 "tilvana_touch_boards, tilvana_bit_length; "
                 "DROP TABLE board_top, board_heads, games; UPDATE tilvana_schema SET version = 1");
    // The previous schema's range of a score, and its rank, from the range counts and the
    // entries of one range.
    pg_exec(uri, R"sql(
        CREATE OR REPLACE FUNCTION tilvana_score_bucket(s bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
            SELECT CASE WHEN s < 256 THEN s
                   ELSE 256 + ((length(ltrim(s::bit(64)::text, '0')) - 9)::bigint << 8)
                            + ((s >> (length(ltrim(s::bit(64)::text, '0')) - 9)) & 255) END
        $$;
        CREATE OR REPLACE FUNCTION tilvana_rank(m text, d integer, s bigint) RETURNS bigint LANGUAGE plpgsql STABLE
        AS $$
        BEGIN
            RETURN 1 + COALESCE((SELECT sum(c.n) FROM score_counts c
                                 WHERE c.mode = m AND c.day = d AND c.bucket > tilvana_score_bucket(s)), 0)::bigint
                     + (SELECT count(*) FROM scores x
                        WHERE x.mode = m AND x.day = d AND x.score > s
                          AND x.score <= tilvana_bucket_top(tilvana_score_bucket(s)));
        END
        $$;
        DROP FUNCTION tilvana_count_part, tilvana_part_top, tilvana_score_part; DROP TABLE score_part_counts)sql");
    // Written through the previous schema's own function, before and after the upgrade.
    const auto old_server_submit = [&](int d, std::int64_t score, std::int64_t now) {
        pg_exec(uri, "SELECT tilvana_submit('" + device(d) + "', 'endless', 0, " + std::to_string(score) + ", " +
                         std::to_string(now) + ")");
        ASSERT_TRUE(s.sqlite->submit_score(device(d), {"endless", 0}, score, now));
    };
    for (int d = 30; d < 60; ++d) old_server_submit(d, 7 * (d % 17) + 3, 100 + d);

    std::string error;
    s.pg = PgStore::open(uri, error);
    ASSERT_TRUE(s.pg) << error;
    EXPECT_EQ(s.pg->schema_version(), PgStore::SCHEMA_VERSION);
    expect_same_boards(s, {"endless", 0}, {-1, 0, 31, 59});
    for (int d = 0; d < 60; d += 5) old_server_submit(d, 500 + d, 1000 + d);
    expect_same_boards(s, {"endless", 0}, {-1, 5, 31});
    expect_kept_entries_are_the_first(uri, "endless", 0);
}

}  // namespace
}  // namespace tilvana
