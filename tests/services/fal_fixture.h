#pragma once
// A store on a temporary data directory plus small poem catalogues written beside it.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <initializer_list>
#include <memory>

#include "services/fal.h"
#include "store/store_fixture.h"

namespace tilvana {

struct PoemEntry {
    const char* id;
    const char* poet;  // UTF-8
};

class FalFixture : public StoreFixture {
protected:
    static QByteArray catalogue_json(std::initializer_list<PoemEntry> poems) {
        QJsonArray array;
        for (const PoemEntry& p : poems)
            array.append(QJsonObject{{"id", QString::fromUtf8(p.id)},
                                     {"poet", QString::fromUtf8(p.poet)},
                                     {"verse", QString::fromUtf8(p.id) + QStringLiteral("\nline two")},
                                     {"interp", QString::fromUtf8(p.id) + QStringLiteral(" reads well")}});
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    }

    // Writes `json` as the catalogue file and returns its path.
    QString catalogue(const QByteArray& json) {
        put(QStringLiteral("fal.json"), json);
        return path(QStringLiteral("fal.json"));
    }
    QString catalogue(std::initializer_list<PoemEntry> poems) {
        return catalogue(catalogue_json(poems));
    }
};

inline constexpr const char* HAFEZ_UTF8 = "حافظ";

}  // namespace tilvana
