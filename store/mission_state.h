#pragma once
// The mission engine's state as the store keeps it: the day's missions and the day they were
// drawn for. The save file holds it under the key "missions"; store_fields.cpp reads and writes
// that form, and nothing else deals in it.

#include <QList>
#include <QMetaType>
#include <QString>

namespace tilvana {

// One of the day's missions.
struct Mission {
    QString id;           // a kind of the mission pool, also the text key of its description
    qint64 target = 0;    // the value to reach
    qint64 progress = 0;  // from 0 up to the target
    qint64 reward = 0;    // coins paid when it is done
    bool done = false;    // reached; the progress then equals the target
    friend bool operator==(const Mission&, const Mission&) = default;
};

// The day key of the day for which the list was drawn, and that day's missions in the order of
// drawing. Both are empty before the first draw and after a reset of progress.
struct MissionState {
    QString date;
    QList<Mission> list;

    bool isEmpty() const { return date.isEmpty() && list.isEmpty(); }
    void clear() { *this = {}; }
    friend bool operator==(const MissionState&, const MissionState&) = default;
};

}  // namespace tilvana

Q_DECLARE_METATYPE(tilvana::Mission)
