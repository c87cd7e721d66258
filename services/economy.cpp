#include "services/economy.h"

#include "store/saturating_add.h"

namespace tilvana {

Economy::Economy(Store& store, Fal& fal, QObject* parent)
    : QObject(parent), _store(store), _fal(fal) {}

bool Economy::can_afford(qint64 cost) const { return _store.coins >= cost; }

bool Economy::buy_item(Item which) {
    const ShopItem& i = catalogue::item(which);
    if (!can_afford(i.cost)) return false;
    _store.coins -= i.cost;  // never below 0: the balance was at least the cost
    _store.inventory[item_id(which)] = saturating_add(count(which), i.amount);
    _store.save();
    emit inventory_changed();
    return true;
}

bool Economy::use_item(Item which) {
    const qint64 held = count(which);
    if (held <= 0) return false;
    _store.inventory[item_id(which)] = held - 1;
    _store.save();
    emit inventory_changed();
    return true;
}

bool Economy::buy_frame(const QString& id) { return _store.buy_look(ShopKind::frame, id); }

QString Economy::frame_color() const {
    const CardFrame f = catalogue::frame(_store.frame_active).value_or(catalogue::FRAMES[0]);
    return QStringLiteral("%1").arg(f.color, 6, 16, QLatin1Char('0'));
}

Poem Economy::use_key() {
    if (count(Item::key) <= 0) return {};
    // The poem is collected (and written) first; a key is spent only for a poem that came.
    Poem poem = _fal.grant_milestone();
    if (poem.is_empty()) return {};
    use_item(Item::key);
    return poem;
}

bool Economy::key_is_useful() const {
    // Asked of the catalogue itself rather than by comparing counts: the treasury may hold ids
    // of poems a later catalogue dropped, and those must not hide poems still locked.
    return !_fal.next_locked().is_empty();
}

}  // namespace tilvana
