#pragma once
// The four requests of the score protocol, from already-received bodies and queries to replies.
// Knows nothing of HTTP framing: the server in front of it checks methods, sizes and headers.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/protocol.h"
#include "server/json.h"
#include "server/proof_rules.h"
#include "server/score_store.h"
#include "server/wall_clock.h"

namespace tilvana {

using protocol::GAME;
inline constexpr int BOARD_DEFAULT_LIMIT = 50;
inline constexpr std::int64_t MAX_SCORE = std::int64_t(1) << 53;

struct ApiReply {
    int status = 200;
    std::string body;  // a JSON object
};

struct BoardQuery {
    std::optional<std::string> mode;
    std::optional<std::string> limit;
    std::optional<std::string> device_id;
};

ApiReply error_reply(int status, std::string_view message);
bool is_device_id(std::string_view text);

class ScoreApi {
public:
    ScoreApi(ScoreStore& db, const WallClock& clock, int day_offset_minutes, ProofRules proofs = {})
        : _db(db), _clock(clock), _day_offset_minutes(day_offset_minutes), _proofs(proofs) {}

    using ReplyTo = std::function<void(ApiReply)>;

    ApiReply health();
    ApiReply claim_nickname(std::string_view body);
    // replayed_moves, when given, receives how many moves of a proof were replayed (0 without
    // one), for the caller to count against the sender.
    ApiReply upload_score(std::string_view body, std::size_t* replayed_moves = nullptr);
    // The same reply, handed to reply exactly once: at once for a refused upload, else when the
    // store has written the score, possibly on a thread of the store's. The moves are counted
    // before this returns.
    void upload_score(std::string_view body, ReplyTo reply, std::size_t* replayed_moves = nullptr);
    ApiReply board(const BoardQuery& query);
    // The same reply, handed to reply exactly once: at once for a refused query, else when the
    // store has the board, possibly on a thread of the store's.
    void board(const BoardQuery& query, ReplyTo reply);

private:
    struct BoardAsked {
        BoardKey key;
        int limit = 0;
        std::string_view device_id;  // into the query
    };
    // The board a query asks for, or the refusal.
    std::optional<ApiReply> _checked_board(const BoardQuery& query, BoardAsked& asked) const;

    struct Upload {
        std::string_view device_id;  // into the parsed body
        BoardKey key;
        std::int64_t score = 0;
        std::int64_t now_ms = 0;
    };
    // The upload a body asks for, or the refusal. object holds the parsed body the upload
    // points into.
    std::optional<ApiReply> _checked_upload(std::string_view body, std::optional<JsonValue>& object,
                                            Upload& upload, std::size_t* replayed_moves) const;
    // The board a mode names at now_ms, or nullopt for an unknown mode.
    std::optional<BoardKey> _board_key(std::string_view mode, std::int64_t now_ms) const;
    // Once a server day: has the store forget the daily games of days no upload can name any more.
    void _forget_old_games(std::int64_t now_ms) const;

    ScoreStore& _db;
    const WallClock& _clock;
    const int _day_offset_minutes;
    const ProofRules _proofs;
    // The first day whose daily games are still kept; 0 before the first upload.
    mutable std::atomic<std::int64_t> _games_kept_from{0};
};

}  // namespace tilvana
