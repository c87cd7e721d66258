/*
 * Looks up shop entries by their text id in the constant tables of the header. The three typed
 * lookups share one linear search, and price picks the lookup by kind and keeps just the cost.
 */
#include "store/catalogue.h"

namespace tilvana {

namespace {

template <typename Entry, std::size_t N>
std::optional<Entry> find(const std::array<Entry, N>& table, QStringView id) {
    for (const Entry& e : table)
        if (e.id == id) return e;
    return std::nullopt;
}

template <typename Entry>
std::optional<qint64> cost_of(const std::optional<Entry>& e) {
    if (!e) return std::nullopt;
    return e->cost;
}

}  // namespace

QString kind_name(ShopKind kind) {
    switch (kind) {
    case ShopKind::item: return QStringLiteral("item");
    case ShopKind::theme: return QStringLiteral("theme");
    case ShopKind::frame: return QStringLiteral("frame");
    }
    return {};
}

namespace catalogue {

std::optional<ShopItem> item(QStringView id) { return find(ITEMS, id); }
std::optional<ColourTheme> theme(QStringView id) { return find(THEMES, id); }
std::optional<CardFrame> frame(QStringView id) { return find(FRAMES, id); }

// A free entry and an unknown one differ: theme "classic" gives 0, an id missing from that kind's
// table gives nothing, so test the optional and not the number.
std::optional<qint64> price(ShopKind kind, QStringView id) {
    switch (kind) {
    case ShopKind::item: return cost_of(item(id));
    case ShopKind::theme: return cost_of(theme(id));
    case ShopKind::frame: return cost_of(frame(id));
    }
    return std::nullopt;
}

}  // namespace catalogue
}  // namespace tilvana
