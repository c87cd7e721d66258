#include "server/score_api.h"

#include <algorithm>

#include "core/civil_date.h"
#include "core/replay.h"
#include "server/board_json.h"
#include "server/json.h"
#include "names/nickname_rules.h"
#include "server/server_day.h"

namespace tilvana {

namespace {

const ApiReply STORAGE_FAILED{503, R"({"error":"storage unavailable, try again later"})"};

std::optional<std::string_view> string_field(const JsonValue& object, std::string_view key) {
    const JsonValue* v = object.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string_view(v->text);
}

// The object a POST body must be, or the 400 reply that explains why it is not.
std::optional<JsonValue> body_object(std::string_view body, ApiReply& refusal) {
    auto value = parse_json(body);
    if (!value || !value->is_object()) {
        refusal = error_reply(400, "body must be one JSON object");
        return std::nullopt;
    }
    return value;
}

std::optional<std::string_view> device_id_field(const JsonValue& object) {
    const auto id = string_field(object, "device_id");
    if (!id || !is_device_id(*id)) return std::nullopt;
    return id;
}

const ApiReply BAD_DEVICE_ID = error_reply(400, "device_id must be 24 characters of a-z and 0-9");
const ApiReply BAD_MODE = error_reply(400, R"(mode must be "endless" or "daily")");
const ApiReply BAD_DAY = error_reply(400, "day must be a date as YYYYMMDD");
const ApiReply DAY_OUT_OF_RANGE =
    error_reply(422, "day must be the server's day or the day before or after it");

const ApiReply GAME_OF_ANOTHER_DEVICE =
    error_reply(422, "this game was already sent by another device; each game ranks for one device");

const ApiReply PROOF_REQUIRED =
    error_reply(422, "this server ranks only scores that carry their game (drops, and seed or day)");

// Replays the upload's proof, when it carries one, and checks the claimed score against it.
// Nothing when the score may be stored; otherwise the refusal. `day` is the daily game's day key,
// already checked to be near the server's day, or nullptr.
std::optional<ApiReply> proof_refusal(const JsonValue& upload, GameMode mode, const JsonValue* day,
                                      std::int64_t claimed, const ProofRules& rules, std::size_t& replayed,
                                      std::string& game) {
    const JsonValue* drops = upload.find(protocol::DROPS_FIELD);
    if (!drops) {
        if (rules.required) return PROOF_REQUIRED;
        return std::nullopt;
    }
    if (!drops->is_string()) return error_reply(400, "drops must be a string");
    std::int64_t seed = 0;
    if (mode == GameMode::daily) {
        if (!day) return error_reply(422, "a daily game's proof needs its day");
        for (char c : day->text) seed = seed * 10 + (c - '0');  // eight checked digits
    } else {
        const JsonValue* seed_value = upload.find(protocol::SEED_FIELD);
        if (!seed_value) return error_reply(422, "an endless game's proof needs its seed");
        const auto s = json_safe_integer(*seed_value);
        if (!s || *s < 0 || *s > MAX_PROOF_SEED)
            return error_reply(400, "seed must be an integer from 0 to 9007199254740991");
        seed = *s;
    }
    const ReplayResult r = replay(seed, mode, drops->text, rules.max_moves);
    // A proof over the cap is refused before any move is played.
    if (r.fault != ReplayFault::too_long) replayed = r.fault == ReplayFault::none ? drops->text.size() : r.at + 1;
    if (!r.ok()) {
        std::string message(describe(r.fault));
        if (r.fault != ReplayFault::empty && r.fault != ReplayFault::too_long && r.fault != ReplayFault::bad_seed)
            message += " (move " + std::to_string(r.at) + ")";
        return error_reply(422, message);
    }
    // A game's score is the board's score after its last move: a finished game's final score,
    // or the score the player had reached when the proof ends.
    if (r.score != claimed)
        return error_reply(422, "the score is not the one its game made (" + std::to_string(r.score) + ")");
    // Which game this is: an endless seed is drawn afresh for every game, so it names the game
    // whatever moves are sent on it; a daily board is everybody's, so there the moves do.
    game = mode == GameMode::daily ? day->text + ":" + drops->text : std::to_string(seed);
    return std::nullopt;
}

// A decimal limit clamped to 1..BOARD_MAX_LIMIT; nullopt when it is not decimal digits.
std::optional<int> parse_limit(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min<std::int64_t>(value * 10 + (c - '0'), BOARD_MAX_LIMIT);
    }
    return static_cast<int>(std::max<std::int64_t>(value, 1));
}

std::string board_json(std::string_view top, const std::optional<std::int64_t>& you) {
    JsonObjectWriter out;
    out.raw_field("top", top);
    if (you) out.raw_field("you", JsonObjectWriter().field("rank", *you).finish());
    return out.finish();
}

// The board as JSON. The rows come from the store, which keeps the top rows it last read of
// each board for as long as they are current.
ApiReply board_reply(const std::optional<Leaderboard>& board) {
    if (!board) return STORAGE_FAILED;
    if (board->top_json) return {200, board_json(*board->top_json, board->you)};
    return {200, board_json(board_rows_json(board->top, board->top.size()), board->you)};
}

ApiReply rank_reply(const std::optional<std::int64_t>& rank) {
    if (!rank) return STORAGE_FAILED;
    return {200, JsonObjectWriter().field("rank", *rank).finish()};
}

}  // namespace

ApiReply error_reply(int status, std::string_view message) {
    return {status, JsonObjectWriter().field("error", message).finish()};
}

bool is_device_id(std::string_view text) { return protocol::is_device_id(text); }

std::optional<BoardKey> ScoreApi::_board_key(std::string_view mode, std::int64_t now_ms) const {
    if (mode == protocol::MODE_ENDLESS) return BoardKey{"endless", 0};
    if (mode == protocol::MODE_DAILY) return BoardKey{"daily", server_day(now_ms, _day_offset_minutes)};
    return std::nullopt;
}

void ScoreApi::_forget_old_games(std::int64_t now_ms) const {
    // An upload may name a day at most DAILY_DAY_TOLERANCE days from the server's; one day more
    // is kept, so a clock set back a little still finds the games of the days it accepts again.
    constexpr std::int64_t DAY_MS = 86'400'000;
    const std::int64_t keep_from =
        server_day(now_ms - (protocol::DAILY_DAY_TOLERANCE + 1) * DAY_MS, _day_offset_minutes);
    std::int64_t kept_from = _games_kept_from.load();
    if (keep_from <= kept_from || !_games_kept_from.compare_exchange_strong(kept_from, keep_from)) return;
    // Tried again by the next day's first upload when the store fails now.
    (void)_db.forget_daily_games_before(keep_from);
}

ApiReply ScoreApi::health() {
    if (!_db.healthy()) return STORAGE_FAILED;
    return {200, R"({"ok":true})"};
}

ApiReply ScoreApi::claim_nickname(std::string_view body) {
    ApiReply refusal;
    const auto object = body_object(body, refusal);
    if (!object) return refusal;
    const auto device_id = device_id_field(*object);
    if (!device_id) return BAD_DEVICE_ID;
    const auto claimed = string_field(*object, "nickname");
    if (!claimed) return error_reply(400, "nickname must be a string");

    // A refused name reads as taken to the player, which is all the game can say about it.
    const auto forms = nickname_forms(*claimed);
    if (!forms) return error_reply(409, "nickname not accepted");
    switch (_db.claim_nickname(*device_id, *forms, _clock.unix_ms())) {
    case ClaimResult::claimed: return {200, JsonObjectWriter().field("nickname", forms->display).finish()};
    case ClaimResult::taken: return error_reply(409, "nickname taken");
    case ClaimResult::failed: break;
    }
    return STORAGE_FAILED;
}

std::optional<ApiReply> ScoreApi::_checked_upload(std::string_view body, std::optional<JsonValue>& object,
                                                  Upload& upload, std::size_t* replayed_moves) const {
    if (replayed_moves) *replayed_moves = 0;
    ApiReply refusal;
    object = body_object(body, refusal);
    if (!object) return refusal;
    const auto device_id = device_id_field(*object);
    if (!device_id) return BAD_DEVICE_ID;
    const JsonValue* score_value = object->find("score");
    const auto score = score_value ? json_safe_integer(*score_value) : std::nullopt;
    if (!score || *score < 1 || *score > MAX_SCORE)
        return error_reply(400, "score must be an integer from 1 to 9007199254740992");
    const std::int64_t now = _clock.unix_ms();
    const auto mode = string_field(*object, "mode");
    auto key = mode ? _board_key(*mode, now) : std::nullopt;
    if (!key) return BAD_MODE;
    // A daily score may name the day it was played; an endless one has no day to name.
    const JsonValue* day = key->mode == protocol::MODE_DAILY ? object->find(protocol::DAY_FIELD) : nullptr;
    if (day) {
        if (!day->is_string() || !parse_day_key(day->text)) return BAD_DAY;
        const auto named = named_server_day(day->text, now, _day_offset_minutes);
        if (!named) return DAY_OUT_OF_RANGE;
        key->day = *named;
    }
    // The board key was made from a mode that parsed.
    std::size_t replayed = 0;
    std::string game;
    auto proof_refused = proof_refusal(*object, *parse_mode(key->mode), day, *score, _proofs, replayed, game);
    if (replayed_moves) *replayed_moves = replayed;
    if (proof_refused) return *proof_refused;
    // A game is ranked for the device that sent it first; the same game from another is no proof
    // of that device's play.
    if (!game.empty()) {
        _forget_old_games(now);
        switch (_db.claim_game(key->mode, game, *device_id)) {
        case GameOwner::this_device: break;
        case GameOwner::another_device: return GAME_OF_ANOTHER_DEVICE;
        case GameOwner::failed: return STORAGE_FAILED;
        }
    }
    upload = {*device_id, *key, *score, now};
    return std::nullopt;
}

ApiReply ScoreApi::upload_score(std::string_view body, std::size_t* replayed_moves) {
    std::optional<JsonValue> object;
    Upload upload;
    if (auto refusal = _checked_upload(body, object, upload, replayed_moves)) return *refusal;
    return rank_reply(_db.submit_score(upload.device_id, upload.key, upload.score, upload.now_ms));
}

void ScoreApi::upload_score(std::string_view body, ReplyTo reply, std::size_t* replayed_moves) {
    std::optional<JsonValue> object;
    Upload upload;
    if (auto refusal = _checked_upload(body, object, upload, replayed_moves)) return reply(std::move(*refusal));
    _db.submit_score_then(upload.device_id, upload.key, upload.score, upload.now_ms,
                          [reply = std::move(reply)](std::optional<std::int64_t> rank) { reply(rank_reply(rank)); });
}

std::optional<ApiReply> ScoreApi::_checked_board(const BoardQuery& query, BoardAsked& asked) const {
    const auto key = query.mode ? _board_key(*query.mode, _clock.unix_ms()) : std::nullopt;
    if (!key) return BAD_MODE;
    asked.key = *key;
    asked.limit = BOARD_DEFAULT_LIMIT;
    if (query.limit) {
        const auto parsed = parse_limit(*query.limit);
        if (!parsed) return error_reply(400, "limit must be a decimal number");
        asked.limit = *parsed;
    }
    asked.device_id = {};
    if (query.device_id) {
        if (!is_device_id(*query.device_id)) return BAD_DEVICE_ID;
        asked.device_id = *query.device_id;
    }
    return std::nullopt;
}

ApiReply ScoreApi::board(const BoardQuery& query) {
    BoardAsked asked;
    if (auto refusal = _checked_board(query, asked)) return *refusal;
    return board_reply(_db.board(asked.key, asked.limit, asked.device_id));
}

void ScoreApi::board(const BoardQuery& query, ReplyTo reply) {
    BoardAsked asked;
    if (auto refusal = _checked_board(query, asked)) return reply(std::move(*refusal));
    _db.board_then(asked.key, asked.limit, asked.device_id,
                   [reply = std::move(reply)](std::optional<Leaderboard> b) { reply(board_reply(b)); });
}

}  // namespace tilvana
