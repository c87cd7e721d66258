// Scores that carry their game: the server replays the proof and stores the score only when the
// replay makes exactly that score; a forged proof is answered 422 and leaves nothing stored.
// With --require-proof a score without a proof is refused as well.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "core/replay.h"
#include "server/server_day.h"
#include "server/server_fixture.h"
#include "server/server_options.h"
#include "tests/support/proof_games.h"

namespace tilvana {
namespace {

using proof_games::PlayedGame;

// 2024-12-20T08:30:00Z: noon of 2024-12-20 at the server's +03:30.
constexpr std::int64_t NOON_20241220 = 1'734'683'400'000;
constexpr std::int64_t TODAY = 20241220;

struct Upload {
    std::string mode = "endless";
    std::int64_t score = 0;
    std::optional<std::int64_t> seed;
    std::optional<std::string> day;
    std::optional<std::string> drops;
};

Upload upload_of(const PlayedGame& g) {
    Upload u;
    u.mode = g.mode;
    u.score = g.score;
    u.drops = g.moves;
    if (g.mode == "daily") u.day = std::to_string(g.seed);
    else u.seed = g.seed;
    return u;
}

std::string body_of(const Upload& u, const std::string& device_id) {
    JsonObjectWriter w;
    w.field("device_id", std::string_view(device_id)).field("score", u.score).field("mode", std::string_view(u.mode));
    if (u.seed) w.field("seed", *u.seed);
    if (u.day) w.field("day", std::string_view(*u.day));
    if (u.drops) w.field("drops", std::string_view(*u.drops));
    return w.finish();
}

class ProofTest : public ServerTest {
protected:
    void SetUp() override {
        clock.set(NOON_20241220);
        ServerTest::SetUp();
        ASSERT_EQ(client->claim(device(1), "Ava").status, 200);
    }
    Reply send(const Upload& u) { return client->post("/api/kavoro/score", body_of(u, device(1))); }
    Reply send_raw(const std::string& body) { return client->post("/api/kavoro/score", body); }

    // Rows of the scores table, read from the database file itself.
    std::int64_t stored_scores() {
        sqlite3* db = nullptr;
        std::int64_t rows = -1;
        if (sqlite3_open_v2(dir.file("scores.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM scores", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                rows = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return rows;
    }
};

const PlayedGame& endless_game() {
    static const PlayedGame g = proof_games::random_game(424242, "endless", 9, 5);
    return g;
}
const PlayedGame& daily_game() {
    static const PlayedGame g = proof_games::random_game(TODAY, "daily", 9);
    return g;
}

TEST_F(ProofTest, AReplayedGameIsRankedWithItsScore) {
    ASSERT_NE(endless_game().moves.find(PROOF_UNDO), std::string::npos);
    Reply r = send(upload_of(endless_game()));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.integer("rank"), 1);
    r = send(upload_of(daily_game()));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(rows_of(client->board("endless")),
              std::vector<std::string>{"1 Ava " + std::to_string(endless_game().score)});
    EXPECT_EQ(rows_of(client->board("daily")),
              std::vector<std::string>{"1 Ava " + std::to_string(daily_game().score)});
    EXPECT_EQ(stored_scores(), 2);
}

// A daily proof names the day whose board it played; it counts for that day when that is the
// server's day or the day before or after.
TEST_F(ProofTest, ADailyProofCountsForItsOwnDay) {
    const PlayedGame yesterday = proof_games::random_game(TODAY - 1, "daily", 4);
    ASSERT_EQ(send(upload_of(yesterday)).status, 200);
    EXPECT_TRUE(rows_of(client->board("daily")).empty());
    clock.set(NOON_20241220 - 86'400'000);
    EXPECT_EQ(rows_of(client->board("daily")),
              std::vector<std::string>{"1 Ava " + std::to_string(yesterday.score)});
}

struct Forgery {
    const char* name;
    std::function<Upload()> make;
    int status;
};

class Forgeries : public ProofTest, public ::testing::WithParamInterface<Forgery> {};

TEST_P(Forgeries, AreRefusedAndNothingIsStored) {
    const Upload u = GetParam().make();
    const Reply r = send(u);
    EXPECT_EQ(r.status, GetParam().status) << r.body;
    EXPECT_TRUE(r.text("error").has_value()) << r.body;
    EXPECT_EQ(stored_scores(), 0);
    EXPECT_TRUE(rows_of(client->board("endless")).empty());
    EXPECT_TRUE(rows_of(client->board("daily")).empty());
    EXPECT_EQ(client->board("endless", 50, device(1)).field("you"), nullptr);
}

Upload with_moves(Upload u, std::string moves) {
    u.drops = std::move(moves);
    return u;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Forgeries,
    ::testing::Values(
        Forgery{"score_one_higher", [] { Upload u = upload_of(endless_game()); ++u.score; return u; }, 422},
        Forgery{"daily_score_one_higher", [] { Upload u = upload_of(daily_game()); ++u.score; return u; }, 422},
        Forgery{"a_full_column",
                [] {
                    Upload u;
                    u.seed = proof_games::seed_filling_column_0();
                    u.drops = "00000000";
                    u.score = 10;
                    return u;
                },
                422},
        Forgery{"undo_with_nothing_to_undo",
                [] { Upload u = upload_of(endless_game()); return with_moves(u, "u" + *u.drops); }, 422},
        Forgery{"two_undos_in_a_row",
                [] { Upload u = upload_of(endless_game()); return with_moves(u, "0uu" + *u.drops); }, 422},
        Forgery{"undo_in_a_daily_game",
                [] { Upload u = upload_of(daily_game()); return with_moves(u, "0u" + *u.drops); }, 422},
        // A true game of the day a week from now: its proof replays, its day does not count.
        Forgery{"daily_a_week_away",
                [] { return upload_of(proof_games::random_game(TODAY + 7, "daily", 2)); }, 422},
        Forgery{"daily_a_week_ago",
                [] { return upload_of(proof_games::random_game(TODAY - 7, "daily", 2)); }, 422},
        Forgery{"daily_of_another_day",
                [] { Upload u = upload_of(daily_game()); u.day = std::to_string(TODAY - 1); return u; }, 422},
        Forgery{"seed_of_another_game",
                [] { Upload u = upload_of(endless_game()); *u.seed += 1; return u; }, 422},
        Forgery{"truncated",
                [] {
                    Upload u = upload_of(endless_game());
                    u.drops->resize(u.drops->size() - 3);
                    return u;
                },
                422},
        Forgery{"cut_in_half",
                [] {
                    Upload u = upload_of(endless_game());
                    u.drops->resize(u.drops->size() / 2);
                    return u;
                },
                422},
        Forgery{"a_drop_after_game_over",
                [] { Upload u = upload_of(daily_game()); return with_moves(u, *u.drops + "0"); }, 422},
        Forgery{"more_moves_than_the_cap",
                [] { Upload u = upload_of(endless_game()); return with_moves(u, std::string(DEFAULT_MAX_PROOF_MOVES + 1, '0')); }, 422},
        Forgery{"a_body_above_the_limit",
                [] { Upload u = upload_of(endless_game()); return with_moves(u, std::string(4096 + DEFAULT_MAX_PROOF_MOVES + 1, '0')); }, 413},
        Forgery{"non_ascii",
                [] { Upload u = upload_of(endless_game()); return with_moves(u, *u.drops + "\xdb\xb1"); }, 422},
        Forgery{"persian_digits",
                [] { Upload u = upload_of(endless_game()); return with_moves(u, "\xdb\xb0\xdb\xb1\xdb\xb2"); }, 422},
        Forgery{"empty", [] { return with_moves(upload_of(endless_game()), ""); }, 422},
        Forgery{"endless_without_its_seed", [] { Upload u = upload_of(endless_game()); u.seed.reset(); return u; }, 422},
        Forgery{"daily_without_its_day", [] { Upload u = upload_of(daily_game()); u.day.reset(); return u; }, 422},
        Forgery{"negative_seed", [] { Upload u = upload_of(endless_game()); u.seed = -1; return u; }, 400},
        Forgery{"seed_above_2_53",
                [] { Upload u = upload_of(endless_game()); u.seed = MAX_PROOF_SEED + 1; return u; }, 400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProofTest, MistypedProofFieldsAreMalformed) {
    const std::string base = R"({"device_id":")" + device(1) + R"(","score":10,"mode":"endless")";
    EXPECT_EQ(send_raw(base + R"(,"seed":1,"drops":12})").status, 400);
    EXPECT_EQ(send_raw(base + R"(,"seed":1,"drops":null})").status, 400);
    EXPECT_EQ(send_raw(base + R"(,"seed":"1","drops":"0"})").status, 400);
    EXPECT_EQ(send_raw(base + R"(,"seed":1.5,"drops":"0"})").status, 400);
    EXPECT_EQ(stored_scores(), 0);
}

// The proof's moves decoded from JSON escapes are the same moves.
TEST_F(ProofTest, EscapedMovesAreTheSameMoves) {
    Upload u = upload_of(endless_game());
    std::string body = body_of(u, device(1));
    const std::size_t at = body.find(R"("drops":")") + 9;
    ASSERT_TRUE(body[at] >= '0' && body[at] <= '4');
    body.replace(at, 1, std::string("\\u003") + body[at]);
    EXPECT_EQ(send_raw(body).status, 200);
}

// A long endless game, with hundreds of undos: within the default cap and the score request's
// body limit.
TEST_F(ProofTest, ALongGameFitsTheLimits) {
    const PlayedGame g = proof_games::long_endless_game(77, 590, 20);
    ASSERT_GE(g.moves.size(), 1100u);
    ASSERT_LE(g.moves.size(), DEFAULT_MAX_PROOF_MOVES);
    const Reply r = send(upload_of(g));
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);
    EXPECT_EQ(stored_scores(), 1);
}

// Replaying a proof is counted against the sender's request rate, a request's worth for every
// thousand moves: after a proof of several thousand, that many fewer requests get through.
TEST_F(ProofTest, AReplayCostsItsSenderRequestsOfItsRate) {
    ServerOptions o = options();
    o.rate_limit_per_minute = 20;
    o.max_proof_drops = 20'000;
    start(o);
    const PlayedGame g = proof_games::long_endless_game(77, 5000);
    const std::size_t charged = g.moves.size() / PROOF_MOVES_PER_REQUEST;
    ASSERT_GE(charged, 9u);
    ASSERT_EQ(send(upload_of(g)).status, 200);
    for (std::size_t i = 0; i < 20 - 1 - charged; ++i) ASSERT_EQ(client->get("/healthz").status, 200) << i;
    EXPECT_EQ(client->get("/healthz").status, 429);
    // A refused proof was replayed all the same, up to its fault.
    clock.advance_ms(60'000);
    Upload forged = upload_of(g);
    forged.score += 1;
    ASSERT_EQ(send(forged).status, 422);
    for (std::size_t i = 0; i < 20 - 1 - charged; ++i) ASSERT_EQ(client->get("/healthz").status, 200) << i;
    EXPECT_EQ(client->get("/healthz").status, 429);
}

// Other requests keep their small body limit.
TEST_F(ProofTest, OnlyTheScoreRequestTakesALargerBody) {
    std::string claim = R"({"device_id":")" + device(2) + R"(","nickname":"Bo","pad":")" + std::string(5000, 'x') + R"("})";
    EXPECT_EQ(client->post("/api/kavoro/nickname", claim).status, 413);
}

TEST_F(ProofTest, WithoutRequireProofAScoreWithoutOneIsTakenAsItIs) {
    EXPECT_EQ(client->upload(device(1), 500).status, 200);
    EXPECT_EQ(stored_scores(), 1);
}

class RequiredProofTest : public ProofTest {
protected:
    void SetUp() override {
        clock.set(NOON_20241220);
        ServerOptions o = options();
        o.require_proof = true;
        o.max_proof_drops = 400;
        start(o);
        ASSERT_EQ(client->claim(device(1), "Ava").status, 200);
    }
};

TEST_F(RequiredProofTest, AScoreWithoutAProofIsRefused) {
    for (const std::string mode : {"endless", "daily"}) {
        const Reply r = client->upload(device(1), 500, mode);
        EXPECT_EQ(r.status, 422) << r.body;
        EXPECT_TRUE(r.text("error").has_value());
    }
    Upload dated;
    dated.mode = "daily";
    dated.score = 500;
    dated.day = std::to_string(TODAY);
    EXPECT_EQ(send(dated).status, 422);
    EXPECT_EQ(stored_scores(), 0);
    EXPECT_EQ(send(upload_of(daily_game())).status, 200);
    EXPECT_EQ(stored_scores(), 1);
}

TEST_F(RequiredProofTest, TheCapComesFromTheOptions) {
    const PlayedGame g = proof_games::long_endless_game(78, 401, 20);
    ASSERT_GT(g.score, 0);
    ASSERT_GT(g.moves.size(), 400u);
    ASSERT_TRUE(replay(g.seed, GameMode::endless, g.moves, 1'000'000).ok());
    EXPECT_EQ(send(upload_of(g)).status, 422);
    EXPECT_EQ(stored_scores(), 0);
    // The body limit follows the cap: 4 KiB for the other fields, one byte per move.
    Upload big = upload_of(g);
    big.drops = std::string(4096 + 400, '0');
    EXPECT_EQ(send(big).status, 413);
}

// One game ranks for one device, on either store: the same proof from another device is refused
// as no proof of that device's play, and so is any other proof on the same endless seed; the
// device that sent it first may send it again. What a device holds survives a restart.
class OneGameOneDevice : public StoreTest {
protected:
    void SetUp() override {
        clock.set(NOON_20241220);
        StoreTest::SetUp();
    }
    Reply send_from(int n, const PlayedGame& g) {
        return client->post("/api/kavoro/score", body_of(upload_of(g), device(n)));
    }
    // Rows of the games table, read from the database itself.
    std::int64_t stored_games() {
        const char* count = "SELECT count(*) FROM games";
        if (store() == Store::postgresql) return std::stoll(pg_value(db(), count));
        sqlite3* file = nullptr;
        std::int64_t rows = -1;
        if (sqlite3_open_v2(db().c_str(), &file, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(file, count, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                rows = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(file);
        return rows;
    }
};

TEST_P(OneGameOneDevice, TheSameGameFromAnotherDeviceIsRefused) {
    for (int n : {1, 2, 3}) ASSERT_EQ(client->claim(device(n), "P" + std::to_string(n)).status, 200);
    const PlayedGame& endless = endless_game();
    const PlayedGame daily = proof_games::random_game(TODAY, "daily", 5);
    ASSERT_EQ(send_from(1, endless).status, 200);
    ASSERT_EQ(send_from(1, daily).status, 200);

    const auto refused = [&](int n, const PlayedGame& g, const char* what) {
        SCOPED_TRACE(what);
        const Reply r = send_from(n, g);
        EXPECT_EQ(r.status, 422) << r.body;
        EXPECT_NE(r.text("error").value_or("").find("another device"), std::string::npos) << r.body;
    };
    refused(2, endless, "the same endless game");
    refused(2, daily, "the same daily game");
    // The same seed with the moves cut short: the game another device played, up to a point.
    PlayedGame cut = endless;
    cut.moves.resize(cut.moves.size() / 2);
    cut.score = replay(cut.seed, GameMode::endless, cut.moves, 10'000).score;
    ASSERT_GT(cut.score, 0);
    refused(2, cut, "an endless game cut short");
    // The first device again (a retry after a lost reply), and a daily game of the second's own.
    EXPECT_EQ(send_from(1, endless).status, 200);
    EXPECT_EQ(send_from(2, proof_games::random_game(TODAY, "daily", 6)).status, 200);

    start();
    refused(3, endless, "after a restart");
    EXPECT_EQ(send_from(1, daily).status, 200);
    EXPECT_EQ(rows_of(client->board("endless")), std::vector<std::string>{"1 P1 " + std::to_string(endless.score)});
}

// A day's daily games are forgotten once no upload can name that day, with one day more kept
// (for a clock set back a little); until then another device's copy is still refused. Endless
// games are never forgotten: any of them may be sent again.
TEST_P(OneGameOneDevice, DailyGamesAreForgottenOnceTheirDayCanNoLongerBeSent) {
    constexpr std::int64_t DAY_MS = 86'400'000;
    std::vector<PlayedGame> daily;  // one game of each day from TODAY on
    for (std::int64_t d = 0; d < 4; ++d) daily.push_back(proof_games::random_game(TODAY + d, "daily", 20 + int(d)));
    ASSERT_EQ(send_from(1, endless_game()).status, 200);
    const auto on_day = [&](std::int64_t d) {
        SCOPED_TRACE("day " + std::to_string(TODAY + d));
        clock.set(NOON_20241220 + d * DAY_MS);
        ASSERT_EQ(send_from(1, daily[static_cast<std::size_t>(d)]).status, 200);
    };
    on_day(0);
    on_day(1);
    on_day(2);
    // The first day is no longer accepted, and still kept.
    EXPECT_EQ(stored_games(), 4);
    on_day(3);
    EXPECT_EQ(stored_games(), 4) << "the first day's game is forgotten";
    // The second day's game is kept: were the clock set back to when that day was accepted, it
    // would still be the first device's.
    clock.set(NOON_20241220 + 2 * DAY_MS);
    const Reply copy = send_from(2, daily[1]);
    EXPECT_EQ(copy.status, 422) << copy.body;
    EXPECT_NE(copy.text("error").value_or("").find("another device"), std::string::npos) << copy.body;
    // Endless games stay whatever the day.
    clock.set(NOON_20241220 + 30 * DAY_MS);
    EXPECT_EQ(send_from(2, endless_game()).status, 422);
    EXPECT_EQ(send_from(1, proof_games::random_game(20250119, "daily", 50)).status, 200);
    EXPECT_EQ(stored_games(), 2);
}

INSTANTIATE_ON_BOTH_STORES(OneGameOneDevice);

TEST(ProofOptions, FromTheCommandLine) {
    EXPECT_FALSE(parse_command_line({}).options.require_proof);
    EXPECT_EQ(parse_command_line({}).options.max_proof_drops, int(DEFAULT_MAX_PROOF_MOVES));
    const CommandLine cl = parse_command_line({"--require-proof", "--max-proof-drops", "5000"});
    ASSERT_EQ(cl.error, "");
    EXPECT_TRUE(cl.options.require_proof);
    EXPECT_EQ(cl.options.max_proof_drops, 5000);
    EXPECT_EQ(parse_command_line({"--max-proof-drops=20"}).options.max_proof_drops, 20);
    EXPECT_NE(parse_command_line({"--require-proof=yes"}).error, "");
    EXPECT_NE(parse_command_line({"--max-proof-drops", "0"}).error, "");
    EXPECT_NE(parse_command_line({"--max-proof-drops", "many"}).error, "");
    EXPECT_NE(parse_command_line({"--max-proof-drops"}).error, "");
}

}  // namespace
}  // namespace tilvana
