// The server over PostgreSQL: several instances on one database answer as one server, the
// schema is created and guarded, and a database restart costs 503s, never an answered write.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/pg_store.h"
#include "server/server_fixture.h"

namespace tilvana {
namespace {

ServerOptions pg_options(const std::string& uri) {
    ServerOptions o;
    o.port = 0;
    o.db_path = uri;
    o.rate_limit_per_minute = 0;
    o.claim_limit_per_hour = 0;
    return o;
}

// Two instances of the server on one database, as behind a load balancer.
class TwoInstances : public ::testing::Test {
protected:
    TwoInstances()
        : a(pg_options(db.uri()), clock), b(pg_options(db.uri()), clock), on_a(a.port()), on_b(b.port()) {}

    PgDatabase db;
    ManualClock clock;
    RunningServer a;
    RunningServer b;
    GameClient on_a;
    GameClient on_b;
};

TEST_F(TwoInstances, ANameClaimedOnOneIsTakenOnTheOther) {
    ASSERT_EQ(on_a.claim(device(1), "Sara").status, 200);
    EXPECT_EQ(on_b.claim(device(2), "SARA").status, 409);
    EXPECT_EQ(on_b.claim(device(2), "\u0405\u0430\u0433\u0430").status, 409);  // Cyrillic look-alike
    EXPECT_EQ(on_b.claim(device(1), "Sara").status, 200);                      // its own name again
    // A new name on the other instance releases the old one everywhere.
    ASSERT_EQ(on_b.claim(device(1), "Dara").status, 200);
    EXPECT_EQ(on_a.claim(device(2), "Sara").status, 200);
    EXPECT_EQ(on_a.claim(device(3), "Dara").status, 409);
}

TEST_F(TwoInstances, ScoresPostedToEitherRankTheSameOnBoth) {
    for (int i = 1; i <= 6; ++i) ASSERT_EQ((i % 2 ? on_a : on_b).claim(device(i), "p" + std::to_string(i)).status, 200);
    EXPECT_EQ(on_a.upload(device(1), 500).integer("rank"), 1);
    EXPECT_EQ(on_b.upload(device(2), 900).integer("rank"), 1);
    EXPECT_EQ(on_a.upload(device(3), 700).integer("rank"), 2);
    clock.advance_ms(3);
    EXPECT_EQ(on_b.upload(device(4), 500).integer("rank"), 3);  // ties with p1, reached later
    EXPECT_EQ(on_a.upload(device(2), 100).integer("rank"), 1);  // a lower score keeps the best
    EXPECT_EQ(on_b.upload(device(5), 40, "daily").integer("rank"), 1);
    EXPECT_EQ(on_a.upload(device(6), 60, "daily").integer("rank"), 1);

    const std::vector<std::string> endless{"1 p2 900", "2 p3 700", "3 p1 500", "3 p4 500"};
    for (GameClient* c : {&on_a, &on_b}) {
        EXPECT_EQ(rows_of(c->board("endless")), endless);
        EXPECT_EQ(rows_of(c->board("daily")), (std::vector<std::string>{"1 p6 60", "2 p5 40"}));
        EXPECT_EQ(c->board("endless", 50, device(4)).field("you")->find("rank")->text, "3");
    }
    // Byte for byte the same reply from both.
    EXPECT_EQ(on_a.board("endless", 50, device(1)).body, on_b.board("endless", 50, device(1)).body);
}

TEST_F(TwoInstances, OfManySimultaneousClaimsOfOneNameAcrossBothExactlyOneSucceeds) {
    constexpr int CLAIMS = 50;
    std::vector<int> statuses(CLAIMS);
    std::vector<std::thread> threads;
    for (int i = 0; i < CLAIMS; ++i)
        threads.emplace_back([&, i] {
            GameClient c(i % 2 ? b.port() : a.port());
            // Spellings with the same keys, so every claim competes for the same name.
            statuses[i] = c.claim(device(i), i % 3 ? "Nima" : "NIMA").status;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), CLAIMS - 1);
}

TEST_F(TwoInstances, SimultaneousScoresAcrossBothKeepEveryBestAndExactRanks) {
    constexpr int DEVICES = 20;
    constexpr int ROUNDS = 15;
    for (int d = 0; d < DEVICES; ++d) ASSERT_EQ(on_a.claim(device(d), "n" + std::to_string(d)).status, 200);
    std::vector<std::int64_t> best(DEVICES, 0);
    std::vector<std::thread> threads;
    for (int d = 0; d < DEVICES; ++d)
        threads.emplace_back([&, d] {
            GameClient c(d % 2 ? b.port() : a.port());
            for (int r = 0; r < ROUNDS; ++r) {
                const std::int64_t score = 1 + (d * 7919 + r * 104729) % 1000;
                if (c.upload(device(d), score).status == 200) best[d] = std::max(best[d], score);
            }
        });
    for (auto& t : threads) t.join();

    std::vector<std::int64_t> sorted = best;
    std::sort(sorted.rbegin(), sorted.rend());
    for (GameClient* c : {&on_a, &on_b}) {
        for (int d = 0; d < DEVICES; ++d) {
            const Reply r = c->board("endless", 100, device(d));
            const auto expected = 1 + std::count_if(best.begin(), best.end(), [&](auto s) { return s > best[d]; });
            ASSERT_NE(r.field("you"), nullptr);
            EXPECT_EQ(r.field("you")->find("rank")->text, std::to_string(expected)) << "device " << d;
        }
        const Reply board = c->board("endless", 100);
        ASSERT_EQ(board.field("top")->items.size(), static_cast<std::size_t>(DEVICES));
        for (int i = 0; i < DEVICES; ++i)
            EXPECT_EQ(json_safe_integer(*board.field("top")->items[i].find("score")), sorted[i]);
    }
}

// The database goes away while players keep posting: requests fail with 503 until it is back,
// then the server answers again by itself, and every score it answered 200 is kept.
TEST(PostgresRestart, RequestsFailWith503ThenRecoverAndNoAnsweredWriteIsLost) {
    PgCluster cluster;
    PgDatabase db(cluster.uri());
    ManualClock clock;
    ServerOptions o = pg_options(db.uri());
    o.db_pool = 3;
    RunningServer server(o, clock);
    GameClient control(server.port());
    constexpr int PLAYERS = 8;
    for (int p = 0; p < PLAYERS; ++p) ASSERT_EQ(control.claim(device(p), "pl" + std::to_string(p)).status, 200);

    enum Phase { before, down, after };
    std::atomic<int> phase{before};
    std::atomic<bool> stop{false};
    std::mutex m;
    std::vector<std::int64_t> answered(PLAYERS, 0);  // the highest score each player got a 200 for
    std::vector<std::int64_t> posted(PLAYERS, 0);    // the highest score each player sent
    std::vector<int> ok_after(PLAYERS, 0);
    std::vector<std::thread> players;
    const auto stop_players = [&] {
        stop = true;
        for (auto& t : players)
            if (t.joinable()) t.join();
    };
    struct Joined {
        const decltype(stop_players)& stop;
        ~Joined() { stop(); }
    } joined{stop_players};  // also when an assertion below returns early
    for (int p = 0; p < PLAYERS; ++p)
        players.emplace_back([&, p] {
            GameClient c(server.port());
            for (std::int64_t score = 1; !stop; ++score) {
                const int when = phase;
                {
                    std::lock_guard lock(m);
                    posted[p] = score;
                }
                const Reply r = c.upload(device(p), score);
                std::lock_guard lock(m);
                if (r.status == 200) {
                    answered[p] = score;
                    if (when == after) ++ok_after[p];
                } else {
                    EXPECT_EQ(r.status, 503) << r.body;
                }
            }
        });

    // Load runs before the stop; while the database is down, every request is refused.
    const auto wait_for = [&](auto done) {
        for (int i = 0; i < 3000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(m);
        return std::all_of(answered.begin(), answered.end(), [](auto s) { return s > 3; });
    }));
    cluster.halt();
    phase = down;
    EXPECT_EQ(control.get("/healthz").status, 503);
    EXPECT_EQ(control.upload(device(0), 1'000'000).status, 503);
    EXPECT_EQ(control.board().status, 503);
    cluster.resume();
    phase = after;
    ASSERT_TRUE(wait_for([&] { return control.get("/healthz").status == 200; }));
    // Once healthz says ready, requests are served: none meets a connection still waiting out
    // an earlier failed attempt.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(control.get("/healthz").status, 200);
        ASSERT_EQ(control.board().status, 200);
    }
    EXPECT_TRUE(wait_for([&] {
        std::lock_guard lock(m);
        return std::all_of(ok_after.begin(), ok_after.end(), [](int n) { return n >= 3; });
    }));
    stop_players();

    // The 1'000'000 refused above may have been kept or not; every player's kept best is at
    // least what it was answered for and no more than it sent.
    const Reply board = control.board("endless", 100);
    ASSERT_EQ(board.status, 200);
    std::map<std::string, std::int64_t> kept;
    for (const JsonValue& row : board.field("top")->items)
        kept[row.find("nickname")->text] = *json_safe_integer(*row.find("score"));
    for (int p = 0; p < PLAYERS; ++p) {
        SCOPED_TRACE(p);
        const std::int64_t best = kept["pl" + std::to_string(p)];
        EXPECT_GE(best, answered[p]);
        EXPECT_LE(best, p == 0 ? std::max<std::int64_t>(posted[p], 1'000'000) : posted[p]);
    }
}

// Ranks come from counts per score range, per part of a range, and the entries of one part:
// every score must fall in exactly one range and one part, both in the order of their scores,
// up to the largest score there is, and a part must lie within the range of its scores.
TEST(PostgresRanks, EveryScoreFallsInTheOneRangeAndPartThatHoldIt) {
    PgDatabase db;
    std::string error;
    ASSERT_TRUE(PgStore::open(db.uri(), error)) << error;
    const std::string scores = R"sql(
        SELECT s FROM generate_series(1::bigint, 10000) s
        UNION SELECT (1::bigint << k) + o FROM generate_series(8, 52) k, generate_series(-1, 1) o
        UNION SELECT 9007199254740992
        UNION SELECT (random() * 9007199254740991)::bigint + 1 FROM generate_series(1, 5000))sql";
    const struct {
        const char* what;
        const char* misplaced;
    } checks[] = {
        {"range", "NOT (s <= tilvana_bucket_top(tilvana_score_bucket(s)) AND s > tilvana_bucket_top(tilvana_score_bucket(s) - 1))"},
        {"part", "NOT (s <= tilvana_part_top(tilvana_score_part(s)) AND s > tilvana_part_top(tilvana_score_part(s) - 1))"},
        {"part within range", "tilvana_part_top(tilvana_score_part(s)) > tilvana_bucket_top(tilvana_score_bucket(s)) "
                              "OR tilvana_part_top(tilvana_score_part(s) - 1) < tilvana_bucket_top(tilvana_score_bucket(s) - 1)"},
    };
    for (const auto& check : checks)
        EXPECT_EQ(pg_value(db.uri(), "SELECT count(*) FROM (" + scores + ") v WHERE " + check.misplaced), "0")
            << check.what;
}

// Scores across many ranges, raised across range boundaries, tied, on two boards: every rank is
// 1 + the devices strictly above, as counted here.
// A score's range (k = 8) or part (k = 12): below 2^k each score has its own; above, each power
// of two holds 2^k of them, told apart by the score's k + 1 leading binary digits.
std::int64_t range_of(std::int64_t s, int k) {
    const std::int64_t first = std::int64_t{1} << k;
    if (s < first) return s;
    const int shift = std::bit_width(static_cast<std::uint64_t>(s)) - (k + 1);
    return first + (std::int64_t{shift} << k) + ((s >> shift) & (first - 1));
}

// The database's ranges and parts are that definition, and every score keeps the range and part
// that the schema's first steps gave it (they read the digits off the text of the score's bits),
// for which the counts of a database made by them were kept.
TEST(PostgresRanks, RangesAndPartsAreTheDefinitionAndTheFirstStepsOnes) {
    PgDatabase db;
    std::string error;
    ASSERT_TRUE(PgStore::open(db.uri(), error)) << error;
    std::vector<std::int64_t> scores;
    for (std::int64_t s = 0; s < 9000; ++s) scores.push_back(s);
    for (int b = 8; b < 63; ++b)
        for (int o : {-1, 0, 1}) scores.push_back((std::int64_t{1} << b) + o);
    scores.push_back(std::numeric_limits<std::int64_t>::max());
    std::mt19937_64 pick(7);
    for (int i = 0; i < 3000; ++i) scores.push_back(static_cast<std::int64_t>(pick() >> (1 + pick() % 62)));
    std::string s_list, range_list, part_list;
    for (std::int64_t s : scores) {
        const char* sep = s_list.empty() ? "" : ",";
        s_list += sep + std::to_string(s);
        range_list += sep + std::to_string(range_of(s, 8));
        part_list += sep + std::to_string(range_of(s, 12));
    }
    const std::string first_steps_range =
        "CASE WHEN s < 256 THEN s ELSE 256 + ((length(ltrim(s::bit(64)::text, '0')) - 9)::bigint << 8)"
        " + ((s >> (length(ltrim(s::bit(64)::text, '0')) - 9)) & 255) END";
    const std::string first_steps_part =
        "CASE WHEN s < 4096 THEN s ELSE 4096 + ((length(ltrim(s::bit(64)::text, '0')) - 13)::bigint << 12)"
        " + ((s >> (length(ltrim(s::bit(64)::text, '0')) - 13)) & 4095) END";
    EXPECT_EQ(pg_value(db.uri(), "SELECT COALESCE(min(s)::text, 'none') FROM unnest('{" + s_list + "}'::bigint[], '{" +
                                     range_list + "}'::bigint[], '{" + part_list + "}'::bigint[]) AS t(s, r, p)"
                                     " WHERE tilvana_score_bucket(s) <> r OR tilvana_score_part(s) <> p"
                                     " OR r <> " + first_steps_range + " OR p <> " + first_steps_part),
              "none");
}

TEST(PostgresRanks, MatchACountOfTheHigherScores) {
    PgDatabase db;
    std::string error;
    auto store = PgStore::open(db.uri(), error);
    ASSERT_TRUE(store) << error;
    std::map<std::string, std::int64_t> best;
    const std::int64_t values[] = {1, 2, 255, 256, 511, 512, 513, 767, 768, 1023, 1024, 4095, 4096, 70'000,
                                   70'001, 1'048'575, 1'048'576, 9'007'199'254'740'992, 9'007'199'254'740'991};
    int n = 0;
    for (std::int64_t v : values)
        for (int copy = 0; copy < 2; ++copy) {
            const std::string id = device(n++);
            ASSERT_TRUE(store->submit_score(id, {"endless", 0}, v, 0));
            best[id] = v;
        }
    // Raise some across ranges, and try lower scores that change nothing.
    for (int i = 0; i < n; i += 3) {
        const std::string id = device(i);
        const std::int64_t raised = std::min<std::int64_t>(best[id] * 3 + 1, 9'007'199'254'740'992);
        ASSERT_TRUE(store->submit_score(id, {"endless", 0}, raised, 0));
        ASSERT_TRUE(store->submit_score(id, {"endless", 0}, 1, 0));
        best[id] = std::max(best[id], raised);
    }
    ASSERT_TRUE(store->submit_score(device(0), {"daily", 20241224}, 7, 0));
    for (const auto& [id, score] : best) {
        SCOPED_TRACE(id);
        const std::int64_t mine = score;  // clang 14 does not capture a structured binding
        const auto expected = 1 + std::count_if(best.begin(), best.end(), [&](const auto& o) { return o.second > mine; });
        const auto board = store->board({"endless", 0}, 1, id);
        ASSERT_TRUE(board && board->you);
        EXPECT_EQ(*board->you, expected);
        EXPECT_EQ(store->submit_score(id, {"endless", 0}, 1, 0), expected);
    }
    const auto daily = store->board({"daily", 20241224}, 10, device(0));
    ASSERT_TRUE(daily && daily->you);
    EXPECT_EQ(*daily->you, 1);
}

// An upload handed over with an answer is written on the store's own threads, so the server's
// thread is free while the commit waits; each is answered once, and closing the store answers
// every upload still queued before it returns.
TEST(PostgresUploads, AreAnsweredOnceEachOnTheStoresThreadsAndAllBeforeItCloses) {
    PgDatabase db;
    std::string error;
    auto store = PgStore::open(db.uri(), error, 2);
    ASSERT_TRUE(store) << error;
    constexpr int UPLOADS = 40;
    std::mutex mutex;
    std::vector<int> answers(UPLOADS, 0);
    int on_caller = 0, failed = 0;
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < UPLOADS; ++i) {
        // The strings die before the upload is written: the store must have copied them.
        const std::string id = device(i), mode = "endless";
        store->submit_score_then(id, {mode, 0}, i + 1, 0, [&, i](std::optional<std::int64_t> rank) {
            std::lock_guard lock(mutex);
            ++answers[i];
            if (std::this_thread::get_id() == caller) ++on_caller;
            if (!rank) ++failed;
        });
    }
    store.reset();
    EXPECT_EQ(answers, std::vector<int>(UPLOADS, 1));
    EXPECT_EQ(on_caller, 0);
    EXPECT_EQ(failed, 0);
    store = PgStore::open(db.uri(), error);
    ASSERT_TRUE(store) << error;
    for (int i = 0; i < UPLOADS; ++i) {
        const auto board = store->board({"endless", 0}, 1, device(i));
        ASSERT_TRUE(board && board->you);
        EXPECT_EQ(*board->you, UPLOADS - i);
    }
}

TEST(PostgresSchema, IsCreatedVersionedAndANewerOneIsRefused) {
    PgDatabase db;
    std::string error;
    {
        auto store = PgStore::open(db.uri(), error);
        ASSERT_TRUE(store) << error;
        EXPECT_EQ(store->schema_version(), PgStore::SCHEMA_VERSION);
    }
    ASSERT_TRUE(PgStore::open(db.uri(), error)) << error;  // opened again as it is
    pg_exec(db.uri(), "UPDATE tilvana_schema SET version = " + std::to_string(PgStore::SCHEMA_VERSION + 1));
    EXPECT_FALSE(PgStore::open(db.uri(), error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// Names stored under the rules of schema 7 get the keys of today's rules: of two names that now
// look alike, the one claimed first keeps its keys and the later one keeps its name with keys
// nobody can claim, so neither can be taken by a third device.
TEST(PostgresSchema, NamesOfTheSeventhSchemaGetTheKeysOfTodayAndKeepTheirHolders) {
    PgDatabase db;
    std::string error;
    ASSERT_TRUE(PgStore::open(db.uri(), error)) << error;
    const std::string with_mark = "\u0633\u064E\u0627\u0631\u0627";  // with a vowel mark
    const std::string plain = "\u0633\u0627\u0631\u0627";
    const std::string quoted = "Jo\"e\\";  // a quote and a backslash in the keys' literals
    ASSERT_TRUE(nickname_forms(quoted));
    // Keys as the old rules gave them: distinct for the two look-alikes.
    pg_exec(db.uri(), "INSERT INTO devices VALUES ('" + device(1) + "', '" + with_mark + "', 'old1', 'oldlook1', 1), ('" +
                          device(2) + "', '" + plain + "', 'old2', 'oldlook2', 2), ('" + device(3) +
                          "', 'Jo\"e\\', 'old3', 'oldlook3', 3)");
    pg_exec(db.uri(), "UPDATE tilvana_schema SET version = 7");
    auto store = PgStore::open(db.uri(), error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->schema_version(), PgStore::SCHEMA_VERSION);
    for (const std::string& name : {with_mark, plain, quoted}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(store->claim_nickname(device(4), *nickname_forms(name), 4), ClaimResult::taken);
    }
    EXPECT_EQ(pg_value(db.uri(), "SELECT nickname FROM devices WHERE device_id = '" + device(2) + "'"), plain);
    EXPECT_EQ(pg_value(db.uri(), "SELECT name_key = chr(31) || device_id FROM devices WHERE device_id = '" +
                                     device(2) + "'"),
              "t");
    EXPECT_EQ(store->claim_nickname(device(1), *nickname_forms(plain), 5), ClaimResult::claimed);
    EXPECT_EQ(store->claim_nickname(device(4), *nickname_forms("Dara"), 6), ClaimResult::claimed);
}

TEST(PostgresSchema, AnotherProgramsTablesAreLeftAlone) {
    PgDatabase db;
    pg_exec(db.uri(), "CREATE TABLE scores (id integer)");
    std::string error;
    EXPECT_FALSE(PgStore::open(db.uri(), error));
    EXPECT_NE(error.find("not a Tilvana score database"), std::string::npos) << error;
    pg_exec(db.uri(), "SELECT id FROM scores");  // still there as it was
}

TEST(PostgresSchema, APasswordInTheUriIsRefusedAndNotRepeated) {
    std::string error;
    for (const char* uri : {"postgresql://tilvana:s3cret@127.0.0.1:1/db", "postgresql://tilvana@127.0.0.1:1/db?password=s3cret"}) {
        SCOPED_TRACE(uri);
        EXPECT_FALSE(PgStore::open(uri, error));
        EXPECT_NE(error.find("PGPASSWORD"), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
}

TEST(PostgresSchema, AnUnreachableDatabaseIsReportedAtStart) {
    std::string error;
    EXPECT_FALSE(PgStore::open("postgresql://tilvana@127.0.0.1:1/db", error));
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

}  // namespace
}  // namespace tilvana
