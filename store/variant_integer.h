#pragma once
// The mission state is a QVariantMap that the save file fills with qint64, but any code that
// writes into it may use another integer type. This reads every integer type alike and refuses
// what a qint64 cannot hold, and everything that is not an integer.

#include <QVariant>

#include <limits>
#include <optional>

namespace tilvana {

inline std::optional<qint64> variant_integer(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char: return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(v.toULongLong());
    default: return std::nullopt;
    }
}

}  // namespace tilvana
