#pragma once
// What the score database must hold after a run of requests, kept the plain way: every board a
// map of devices to their best, ranks counted by walking it. The fuzz target compares each
// reply of the real server code with what this model says it must be.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/score_db.h"

namespace tilvana::fuzz {

class ScoreBoardModel {
public:
    // Whether a device other than device_id holds a name with one of these keys.
    bool held_by_another(const NicknameForms& forms, const std::string& device_id) const {
        for (const auto* owners : {&_owners, &_look_owners}) {
            const auto it = owners->find(owners == &_owners ? forms.key : forms.look_key);
            if (it != owners->end() && it->second != device_id) return true;
        }
        return false;
    }

    void claim(const std::string& device_id, const NicknameForms& forms) {
        const auto held = _names.find(device_id);
        if (held != _names.end()) {
            _owners.erase(held->second.key);
            _look_owners.erase(held->second.look_key);
        }
        _names[device_id] = forms;
        _owners[forms.key] = device_id;
        _look_owners[forms.look_key] = device_id;
    }

    // The device's rank on the board after the score is offered.
    std::int64_t submit(const std::string& device_id, const std::string& mode, std::int64_t day,
                        std::int64_t score, std::int64_t now_ms) {
        auto& board = _boards[{mode, day}];
        auto it = board.find(device_id);
        if (it == board.end() || score > it->second.score)
            board[device_id] = Best{score, now_ms, ++_seq};
        return rank_of(board, board[device_id].score);
    }

    struct Row {
        std::int64_t rank;
        std::string nickname;
        std::int64_t score;
    };

    std::vector<Row> top(const std::string& mode, std::int64_t day, int limit) const {
        const auto found = _boards.find({mode, day});
        if (found == _boards.end()) return {};
        struct Named {
            const Best* best;
            const std::string* nickname;
        };
        std::vector<Named> named;
        for (const auto& [device, best] : found->second) {
            const auto name = _names.find(device);
            if (name != _names.end()) named.push_back({&best, &name->second.display});
        }
        // Higher scores first; of equal scores, the one reached first.
        std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
            if (a.best->score != b.best->score) return a.best->score > b.best->score;
            if (a.best->reached_ms != b.best->reached_ms) return a.best->reached_ms < b.best->reached_ms;
            return a.best->seq < b.best->seq;
        });
        if (named.size() > std::size_t(limit)) named.resize(std::size_t(limit));
        std::vector<Row> rows;
        for (const Named& n : named) rows.push_back({rank_of(found->second, n.best->score), *n.nickname, n.best->score});
        return rows;
    }

    std::optional<std::int64_t> rank(const std::string& mode, std::int64_t day, const std::string& device_id) const {
        const auto found = _boards.find({mode, day});
        if (found == _boards.end()) return std::nullopt;
        const auto it = found->second.find(device_id);
        if (it == found->second.end()) return std::nullopt;
        return rank_of(found->second, it->second.score);
    }

private:
    struct Best {
        std::int64_t score = 0;
        std::int64_t reached_ms = 0;
        std::int64_t seq = 0;
    };
    using Board = std::map<std::string, Best>;

    static std::int64_t rank_of(const Board& board, std::int64_t score) {
        std::int64_t higher = 0;
        for (const auto& [device, best] : board)
            if (best.score > score) ++higher;
        return 1 + higher;
    }

    std::map<std::string, NicknameForms> _names;  // by device
    std::map<std::string, std::string> _owners;   // name key -> device
    std::map<std::string, std::string> _look_owners;  // look key -> device
    std::map<std::pair<std::string, std::int64_t>, Board> _boards;
    std::int64_t _seq = 0;
};

}  // namespace tilvana::fuzz
