#pragma once
// Where the names and scores live, as the request handlers see it. A device keeps its best score
// per board: the endless board, or the daily board of one server day. Ranks count devices with a
// strictly higher score on the same board; ties are listed by who reached the score first. Every
// operation may be called from any thread at any time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "names/nickname_rules.h"

namespace tilvana {

// One leaderboard: a mode and, for the daily mode, the server day (YYYYMMDD); 0 for endless.
struct BoardKey {
    std::string_view mode;
    std::int64_t day = 0;
};

struct BoardRow {
    std::int64_t rank = 0;
    std::string nickname;
    std::int64_t score = 0;
};

struct Leaderboard {
    std::vector<BoardRow> top;
    std::optional<std::int64_t> you;  // the asking device's rank, when it has a score there
};

enum class ClaimResult { claimed, taken, failed };

class ScoreStore {
public:
    virtual ~ScoreStore() = default;

    // Gives the device this name, releasing the one it held; taken when another device holds a
    // name with one of the same keys.
    virtual ClaimResult claim_nickname(std::string_view device_id, const NicknameForms& name, std::int64_t now_ms) = 0;

    // Keeps score when it beats the device's best on that board; the device's rank there after it,
    // or nothing when the store failed.
    virtual std::optional<std::int64_t> submit_score(std::string_view device_id, BoardKey board, std::int64_t score,
                                                     std::int64_t now_ms) = 0;

    // The best `limit` named devices of a board, and the asking device's rank when device_id is
    // not empty; nothing when the store failed.
    virtual std::optional<Leaderboard> board(BoardKey board, int limit, std::string_view device_id) = 0;

    // Whether the store can be read and written now: false after a failed read or write until one
    // succeeds again. May try a small write of its own to find out.
    virtual bool healthy() = 0;
};

}  // namespace tilvana
