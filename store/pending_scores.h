#pragma once
// The score upload queue: the best score of each mode ("endless", "daily") that the server has
// not accepted yet. The first entry is uploaded first; a mode that is already queued keeps its
// place when its score changes, a new mode goes to the back.

#include <QList>
#include <QString>

#include <optional>

namespace tilvana {

struct PendingScore {
    QString mode;
    qint64 score = 0;

    friend bool operator==(const PendingScore&, const PendingScore&) = default;
};

class PendingScores {
public:
    std::optional<qint64> get(const QString& mode) const {
        const qsizetype i = index_of(mode);
        if (i < 0) return std::nullopt;
        return _entries[i].score;
    }
    void set(const QString& mode, qint64 score) {
        const qsizetype i = index_of(mode);
        if (i < 0) _entries.append({mode, score});
        else _entries[i].score = score;
    }
    bool remove(const QString& mode) {
        const qsizetype i = index_of(mode);
        if (i < 0) return false;
        _entries.removeAt(i);
        return true;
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
    qsizetype index_of(const QString& mode) const {
        for (qsizetype i = 0; i < _entries.size(); ++i)
            if (_entries[i].mode == mode) return i;
        return -1;
    }

    QList<PendingScore> _entries;
};

}  // namespace tilvana
