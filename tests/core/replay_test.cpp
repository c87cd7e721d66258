// Replaying a game's proof: played games replay to their exact score, and every move that the
// play screen could not have made stops the replay at that move.
#include "core/replay.h"

#include <string>

#include <gtest/gtest.h>

#include "core/board.h"
#include "core/game_session.h"

#include "tests/support/proof_games.h"

namespace tilvana {
namespace {

using proof_games::PlayedGame;

constexpr std::size_t NO_LIMIT = 1'000'000;
constexpr std::int64_t DAY = 20241220;

TEST(Replay, PlayedGamesReplayToTheirScore) {
    for (std::uint64_t game = 0; game < 40; ++game) {
        const bool daily = game % 4 == 0;
        const PlayedGame g = daily ? proof_games::random_game(DAY + game, "daily", game)
                                   : proof_games::random_game(1000 + game, "endless", game, 3 + game % 5);
        const ReplayResult r = replay(g.seed, *parse_mode(g.mode), g.moves, NO_LIMIT);
        ASSERT_TRUE(r.ok()) << describe(r.fault) << " at " << r.at << " in " << g.moves;
        EXPECT_EQ(r.score, g.score) << g.moves;
        EXPECT_TRUE(r.game_over);
        EXPECT_GT(g.score, 0);
        if (!daily) {
            EXPECT_NE(g.moves.find(PROOF_UNDO), std::string::npos);
        }
    }
}

TEST(Replay, AnUnfinishedGameReplaysToTheScoreItHasReached) {
    const PlayedGame g = proof_games::random_game(7, "endless", 7, 4);
    const std::string half = g.moves.substr(0, g.moves.size() / 2);
    const ReplayResult r = replay(7, GameMode::endless, half, NO_LIMIT);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.game_over);
    EXPECT_LT(r.score, g.score);
}

// The play screen takes an undo back to the board before the latest drop, whatever came since,
// the game's end included.
TEST(Replay, AnUndoAfterTheGameEndedPlaysOn) {
    const PlayedGame g = proof_games::random_game(11, "endless", 11);
    const ReplayResult over = replay(11, GameMode::endless, g.moves, NO_LIMIT);
    ASSERT_TRUE(over.game_over);
    const ReplayResult undone = replay(11, GameMode::endless, g.moves + "u", NO_LIMIT);
    ASSERT_TRUE(undone.ok());
    EXPECT_FALSE(undone.game_over);
    const std::string without_last = g.moves.substr(0, g.moves.size() - 1);
    EXPECT_EQ(undone.score, replay(11, GameMode::endless, without_last, NO_LIMIT).score);
}

TEST(Replay, ADropIntoAFullColumnIsRefusedAtThatMove) {
    const std::int64_t seed = proof_games::seed_filling_column_0();
    EXPECT_TRUE(replay(seed, GameMode::endless, "0000000", NO_LIMIT).ok());
    const ReplayResult r = replay(seed, GameMode::endless, "00000000", NO_LIMIT);
    EXPECT_EQ(r.fault, ReplayFault::column_full);
    EXPECT_EQ(r.at, 7u);
}

struct FaultCase {
    const char* name;
    GameMode mode;
    std::string moves;
    ReplayFault fault;
    std::size_t at;
};

class ReplayFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(ReplayFaults, StopAtTheMoveThatBreaksTheRules) {
    const FaultCase& c = GetParam();
    const std::int64_t seed = c.mode == GameMode::daily ? DAY : 5;
    const ReplayResult r = replay(seed, c.mode, c.moves, 64);
    EXPECT_EQ(r.fault, c.fault) << describe(r.fault);
    EXPECT_EQ(r.at, c.at);
    EXPECT_FALSE(r.ok());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplayFaults,
    testing::Values(FaultCase{"empty", GameMode::endless, "", ReplayFault::empty, 0},
                    FaultCase{"undo_first", GameMode::endless, "u", ReplayFault::nothing_to_undo, 0},
                    FaultCase{"two_undos_in_a_row", GameMode::endless, "01uu", ReplayFault::nothing_to_undo, 3},
                    FaultCase{"undo_in_daily", GameMode::daily, "01u", ReplayFault::undo_in_daily, 2},
                    FaultCase{"column_5", GameMode::endless, "0125", ReplayFault::bad_move, 3},
                    FaultCase{"letter", GameMode::endless, "01x", ReplayFault::bad_move, 2},
                    FaultCase{"capital_u", GameMode::endless, "01U", ReplayFault::bad_move, 2},
                    FaultCase{"space", GameMode::endless, "0 1", ReplayFault::bad_move, 1},
                    FaultCase{"nul", GameMode::endless, std::string("0\0" "1", 3), ReplayFault::bad_move, 1},
                    FaultCase{"non_ascii", GameMode::endless, "0\xdb\xb1", ReplayFault::bad_move, 1},
                    FaultCase{"persian_digit", GameMode::endless, "\xdb\xb0", ReplayFault::bad_move, 0},
                    FaultCase{"too_long", GameMode::endless, std::string(65, '0'), ReplayFault::too_long, 64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Replay, NoDropAfterTheGameIsOver) {
    const PlayedGame g = proof_games::random_game(DAY, "daily", 3);
    ASSERT_TRUE(replay(DAY, GameMode::daily, g.moves, NO_LIMIT).game_over);
    const ReplayResult r = replay(DAY, GameMode::daily, g.moves + "0", NO_LIMIT);
    EXPECT_EQ(r.fault, ReplayFault::after_game_over);
    EXPECT_EQ(r.at, g.moves.size());
}

TEST(Replay, ANegativeSeedIsRefused) {
    EXPECT_EQ(replay(-1, GameMode::endless, "0", NO_LIMIT).fault, ReplayFault::bad_seed);
}

// The moves of one game on another seed: another game, which either breaks a rule or ends with
// another score.
TEST(Replay, AnotherSeedIsAnotherGame) {
    int differing = 0;
    for (std::int64_t seed = 1; seed <= 10; ++seed) {
        const PlayedGame g = proof_games::random_game(seed, "endless", seed, 4);
        const ReplayResult r = replay(seed + 100, GameMode::endless, g.moves, NO_LIMIT);
        differing += !r.ok() || r.score != g.score;
    }
    EXPECT_EQ(differing, 10);
}

// Proofs written by one build are replayed by another (the game's and the server's): these two
// games must make these scores wherever the rules are built.
TEST(ReplayGolden, TwoGamesMakeTheirScoresInEveryBuild) {
    const ReplayResult daily =
        replay(20250321, GameMode::daily, "331341134332221310011300300424201102404424201112001221013013", NO_LIMIT);
    ASSERT_TRUE(daily.ok());
    EXPECT_EQ(daily.score, 1959);
    EXPECT_TRUE(daily.game_over);
    EXPECT_EQ(daily.drops, 60);
    const ReplayResult endless = replay(
        8'675'309'000'123, GameMode::endless,
        "41132u10422u14420u11222u04341u23203u13123u44232u11433u12214u00223u10310u30", NO_LIMIT);
    ASSERT_TRUE(endless.ok());
    EXPECT_EQ(endless.score, 868);
    EXPECT_TRUE(endless.game_over);
}

// The session's moves are the proof the server replays: what it recorded must replay to the board
// it shows, and what it refused must leave no trace.
TEST(GameSession, RecordsWhatItPlayedAndNothingItRefused) {
    GameSession game(7, GameMode::endless);
    EXPECT_FALSE(game.undo());
    ASSERT_TRUE(game.drop(0));
    ASSERT_TRUE(game.drop(4));
    EXPECT_TRUE(game.undo());
    EXPECT_FALSE(game.undo());  // one drop back at a time
    ASSERT_TRUE(game.drop(2));
    EXPECT_FALSE(game.drop(Board::COLS));
    EXPECT_EQ(game.moves(), "04u2");
    const ReplayResult r = replay(game.seed(), game.mode(), game.moves(), NO_LIMIT);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.score, game.board().score());

    game.restart(8);
    EXPECT_EQ(game.moves(), "");
    EXPECT_FALSE(game.can_undo());
    EXPECT_EQ(game.board().snapshot(), Board(8).snapshot());

    GameSession daily(DAY, GameMode::daily);
    ASSERT_TRUE(daily.drop(0));
    EXPECT_FALSE(daily.undo());
    EXPECT_EQ(daily.play('u'), ReplayFault::undo_in_daily);
    EXPECT_EQ(daily.moves(), "0");
}

}  // namespace
}  // namespace tilvana
