#pragma once
// Where the names and scores live, as the request handlers see it. A device keeps its best score
// per board: the endless board, or the daily board of one server day. Ranks count devices with a
// strictly higher score on the same board; ties are listed by who reached the score first. Every
// operation may be called from any thread at any time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "names/nickname_rules.h"

namespace tilvana {

// The most top rows a board is ever asked for; a store keeps at least these in order.
inline constexpr int BOARD_MAX_LIMIT = 100;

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
    // The same rows as the API writes them (board_rows_json), when the store keeps them so.
    std::shared_ptr<const std::string> top_json;
};

// Receives what submit_score would have returned.
using RankAnswer = std::function<void(std::optional<std::int64_t> rank)>;

enum class ClaimResult { claimed, taken, failed };

// Whose a game is: the device that first sent its proof, or nobody yet.
enum class GameOwner { this_device, another_device, failed };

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

    // The same, answered through answer exactly once: at once on the calling thread, or later on
    // a thread of the store's own when the score waits to be written with others, so that the
    // caller's thread is free meanwhile. The score's strings are copied before this returns.
    virtual void submit_score_then(std::string_view device_id, BoardKey board, std::int64_t score,
                                   std::int64_t now_ms, RankAnswer answer) {
        answer(submit_score(device_id, board, score, now_ms));
    }

    // The best `limit` (1 to BOARD_MAX_LIMIT) named devices of a board, and the asking device's
    // rank when device_id is not empty; nothing when the store failed. A store may keep the top
    // rows it made until a write changes them; nothing above it keeps them.
    virtual std::optional<Leaderboard> board(BoardKey board, int limit, std::string_view device_id) = 0;

    // Records the game (a mode and the key of its proof: an endless game's seed, a daily game's
    // day and moves) as the device's when no device has it yet; another_device when one other than
    // this has.
    virtual GameOwner claim_game(std::string_view mode, std::string_view game, std::string_view device_id) = 0;

    // Forgets whose the daily games of days before `day` (YYYYMMDD) are: no upload names those
    // days any more, so the rule above has nothing left to keep for them. Endless games are kept:
    // any of them may be sent again. False when the store failed (tried again another day).
    virtual bool forget_daily_games_before(std::int64_t day) = 0;

    // The same, answered through answer exactly once: at once on the calling thread, or later on
    // a thread of the store's own while the board waits for the store (so that the caller's
    // thread is free meanwhile). The strings are copied before this returns.
    using BoardAnswer = std::function<void(std::optional<Leaderboard>)>;
    virtual void board_then(BoardKey key, int limit, std::string_view device_id, BoardAnswer answer) {
        answer(board(key, limit, device_id));
    }
    // Whether board_then answers later rather than at once (then a caller with other work gives
    // the board to it rather than waiting in board()).
    virtual bool boards_answer_later() const { return false; }

    // Whether the store can be read and written now: false after a failed read or write until one
    // succeeds again. May try a small write of its own to find out.
    virtual bool healthy() = 0;
};

}  // namespace tilvana
