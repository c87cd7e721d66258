#pragma once
// The score upload queue: the best score of each board that the server has not accepted yet.
// A board is a mode ("endless", "daily") and, for a daily score, the day key of the day whose
// challenge was played, so each day's best waits on its own. A daily entry without a day comes
// from a save written before daily scores carried their day; the server counts it for its own
// day. The first entry is uploaded first; a board that is already queued keeps its place when its
// score changes, a new one goes to the back. The save file keeps undated and dated entries in two
// fields (older versions know only the first), so after a restart the undated entries come first,
// then the dated ones, each in its own order.
//
// Each entry may keep the proof of the game that made its score (the moves, and an endless
// game's seed; a daily game's seed is its day), which the server replays before it ranks the
// score. Proofs live in two fields of their own beside the scores; an entry loaded from a save
// without them has none and goes up as it always did.

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tilvana {

// The game behind a score: its moves, one character each as core/replay.h writes them, and the
// seed its board started from (endless games; -1 for a daily game, whose seed is its day).
struct ScoreProof {
    QString drops;
    qint64 seed = -1;

    bool isEmpty() const { return drops.isEmpty(); }
    friend bool operator==(const ScoreProof&, const ScoreProof&) = default;
};

struct PendingScore {
    PendingScore() = default;
    PendingScore(QString mode_, qint64 score_, QString day_ = {}, ScoreProof proof_ = {})
        : mode(std::move(mode_)), score(score_), day(std::move(day_)), proof(std::move(proof_)) {}

    QString mode;
    qint64 score = 0;
    QString day;  // day key of a daily score; empty for endless and for an undated daily score
    ScoreProof proof;  // empty when the score came without one

    friend bool operator==(const PendingScore&, const PendingScore&) = default;
};

class PendingScores {
public:
    std::optional<qint64> get(const QString& mode, const QString& day = {}) const {
        const qsizetype i = index_of(mode, day);
        if (i < 0) return std::nullopt;
        return _entries[i].score;
    }
    // The score and the proof of the game that made it go together: a new score replaces both.
    void set(const QString& mode, qint64 score, const QString& day = {}, const ScoreProof& proof = {}) {
        const qsizetype i = index_of(mode, day);
        if (i < 0) {
            _entries.append({mode, score, day, proof});
        } else {
            _entries[i].score = score;
            _entries[i].proof = proof;
        }
    }
    // Gives the queued entry of that board its proof; false when the board is not queued.
    bool set_proof(const QString& mode, const QString& day, const ScoreProof& proof) {
        const qsizetype i = index_of(mode, day);
        if (i < 0) return false;
        _entries[i].proof = proof;
        return true;
    }
    bool remove(const QString& mode, const QString& day = {}) {
        const qsizetype i = index_of(mode, day);
        if (i < 0) return false;
        _entries.removeAt(i);
        return true;
    }
    // Removes every entry `drop` holds for; how many went.
    template <class Predicate>
    qsizetype remove_if(Predicate drop) {
        return _entries.removeIf([&](const PendingScore& p) { return drop(p); });
    }
    void clear() { _entries.clear(); }

    bool isEmpty() const { return _entries.isEmpty(); }
    qsizetype size() const { return _entries.size(); }
    const PendingScore& first() const { return _entries.first(); }
    const QList<PendingScore>& entries() const { return _entries; }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

    friend bool operator==(const PendingScores&, const PendingScores&) = default;

private:
    qsizetype index_of(const QString& mode, const QString& day) const {
        for (qsizetype i = 0; i < _entries.size(); ++i)
            if (_entries[i].mode == mode && _entries[i].day == day) return i;
        return -1;
    }

    QList<PendingScore> _entries;
};

}  // namespace tilvana
