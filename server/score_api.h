#pragma once
// The four requests of the score protocol, from already-received bodies and queries to replies.
// Knows nothing of HTTP framing: the server in front of it checks methods, sizes and headers.

#include <optional>
#include <string>
#include <string_view>

#include "core/protocol.h"
#include "server/proof_rules.h"
#include "server/score_store.h"
#include "server/wall_clock.h"

namespace tilvana {

using protocol::GAME;
inline constexpr int BOARD_DEFAULT_LIMIT = 50;
inline constexpr int BOARD_MAX_LIMIT = 100;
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

    ApiReply health();
    ApiReply claim_nickname(std::string_view body);
    ApiReply upload_score(std::string_view body);
    ApiReply board(const BoardQuery& query);

private:
    // The board a mode names at now_ms, or nullopt for an unknown mode.
    std::optional<BoardKey> _board_key(std::string_view mode, std::int64_t now_ms) const;

    ScoreStore& _db;
    const WallClock& _clock;
    const int _day_offset_minutes;
    const ProofRules _proofs;
};

}  // namespace tilvana
