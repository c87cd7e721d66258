// Boards each PostgreSQL instance keeps in memory: a write answered on one instance shows in the
// very next board read on another, and an instance that may have missed what the database told
// (its listening connection cut, a change it cannot follow) reads its boards again.

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "server/board_json.h"
#include "server/pg_store.h"
#include "server/server_fixture.h"

namespace tilvana {
namespace {

std::vector<std::string> lines(const Leaderboard& b) {
    std::vector<std::string> out;
    for (const BoardRow& r : b.top) out.push_back(std::to_string(r.rank) + " " + r.nickname + " " + std::to_string(r.score));
    out.push_back("you " + (b.you ? std::to_string(*b.you) : "-"));
    return out;
}

// Scores, names and renames sent to either of two instances in turn, each read back at once on
// the other (which keeps the board in memory): every board read is the board as written so far,
// and so are the rows it hands over written as JSON.
TEST(PostgresKeptBoards, AWriteAnsweredOnOneInstanceShowsInTheNextReadOnTheOther) {
    PgDatabase db;
    std::string error;
    auto a = PgStore::open(db.uri(), error);
    ASSERT_TRUE(a) << error;
    auto b = PgStore::open(db.uri(), error);
    ASSERT_TRUE(b) << error;
    PgStore* stores[] = {a.get(), b.get()};

    constexpr int DEVICES = 40;
    std::map<int, std::int64_t> best;
    std::map<int, std::string> name;
    std::map<int, std::int64_t> reached;  // when the best was reached, for ties
    const auto expected = [&](int asker, int limit) {
        std::vector<int> named;
        for (const auto& [d, n] : name)
            if (best.count(d)) named.push_back(d);
        std::sort(named.begin(), named.end(), [&](int x, int y) {
            return best[x] != best[y] ? best[x] > best[y] : reached[x] < reached[y];
        });
        const auto rank = [&](std::int64_t s) {
            return 1 + std::count_if(best.begin(), best.end(), [&](const auto& e) { return e.second > s; });
        };
        std::vector<std::string> out;
        for (int i = 0; i < std::min<int>(limit, static_cast<int>(named.size())); ++i)
            out.push_back(std::to_string(rank(best[named[i]])) + " " + name[named[i]] + " " +
                          std::to_string(best[named[i]]));
        out.push_back("you " + (best.count(asker) ? std::to_string(rank(best[asker])) : "-"));
        return out;
    };

    std::mt19937 rng(32);
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        PgStore& writer = *stores[step % 2];
        PgStore& reader = *stores[1 - step % 2];
        const int d = static_cast<int>(rng() % DEVICES);
        if (rng() % 5 == 0) {
            const std::string n = "n" + std::to_string(d) + "v" + std::to_string(step);
            ASSERT_EQ(writer.claim_nickname(device(d), *nickname_forms(n), step), ClaimResult::claimed);
            name[d] = n;
        } else {
            // Few distinct scores: ties, and raises that do not beat the best.
            const std::int64_t score = 1 + static_cast<std::int64_t>(rng() % 60);
            const auto rank = writer.submit_score(device(d), {"endless", 0}, score, step);
            ASSERT_TRUE(rank);
            if (!best.count(d) || score > best[d]) {
                best[d] = score;
                reached[d] = step;
            }
            EXPECT_EQ(*rank, 1 + std::count_if(best.begin(), best.end(), [&](const auto& e) { return e.second > best[d]; }));
        }
        const int asker = static_cast<int>(rng() % DEVICES);
        const int limit = step % 3 == 0 ? 100 : step % 3 == 1 ? 5 : 2;
        const auto board = reader.board({"endless", 0}, limit, device(asker));
        ASSERT_TRUE(board);
        ASSERT_EQ(lines(*board), expected(asker, limit));
        // The rows as the API writes them, kept for each limit until the rows change, are these.
        ASSERT_TRUE(board->top_json);
        EXPECT_EQ(*board->top_json, board_rows_json(board->top, board->top.size()));
    }
    // Every read above came from memory: each instance read the board once, at its start.
    EXPECT_EQ(a->board_loads(), 1u);
    EXPECT_EQ(b->board_loads(), 1u);
}

// What an instance cannot follow from the notifications makes it read the board again before
// its next answer: its listening connection cut (whatever was told meanwhile is missed), and
// changes made by hand to the tables.
TEST(PostgresKeptBoards, AnInstanceThatMayHaveMissedAChangeReadsItsBoardsAgain) {
    PgDatabase db;
    std::string error;
    auto writer = PgStore::open(db.uri(), error);
    ASSERT_TRUE(writer) << error;
    auto kept = PgStore::open(db.uri(), error);
    ASSERT_TRUE(kept) << error;
    for (int d = 0; d < 8; ++d) {
        ASSERT_EQ(writer->claim_nickname(device(d), *nickname_forms("p" + std::to_string(d)), 0), ClaimResult::claimed);
        ASSERT_TRUE(writer->submit_score(device(d), {"endless", 0}, 100 * (d + 1), d));
    }
    const auto top_of = [&](PgStore& store) { return lines(*store.board({"endless", 0}, 5, device(0))); };
    // What a store that has kept nothing answers.
    const auto fresh = [&] {
        std::string e;
        auto store = PgStore::open(db.uri(), e);
        return store ? top_of(*store) : std::vector<std::string>{e};
    };
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"the listening connection cut, then a new best written",
         [&] {
             const std::string pid = std::to_string(kept->listener_backend());
             ASSERT_NE(pid, "0");
             ASSERT_EQ(pg_value(db.uri(), "SELECT pg_terminate_backend(" + pid + ", 10000)"), "t");
             ASSERT_TRUE(writer->submit_score(device(2), {"endless", 0}, 5000, 20));
         }},
        {"a score lowered by hand (and the counts taken again, as after every such edit)",
         [&] {
             pg_exec(db.uri(), "UPDATE scores SET score = 1 WHERE device_id = '" + device(7) + "'");
             pg_exec(db.uri(), "SELECT tilvana_rebuild_boards()");
         }},
        {"a device removed by hand", [&] { pg_exec(db.uri(), "DELETE FROM devices WHERE device_id = '" + device(6) + "'"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = top_of(*kept);
        ASSERT_EQ(before, fresh());
        const auto loads = kept->board_loads();
        step.change();
        const auto after = top_of(*kept);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, fresh());
        EXPECT_EQ(kept->board_loads(), loads + 1);
    }
}

}  // namespace
}  // namespace tilvana
