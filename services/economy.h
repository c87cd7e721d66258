#pragma once
// Coins into things: consumable items counted in the store's inventory, and fal-card frames
// that are bought once and then selected; what each costs and gives is the catalogue's
// (store/catalogue.h). Every refusal (an unknown id, too few coins, a frame already owned, no
// unit left, nothing left to unlock) returns false or an empty poem and changes neither the
// store's fields nor the save file; the caller chooses the message.

#include <QObject>
#include <QString>

#include "services/fal.h"
#include "store/store.h"

namespace tilvana {

class Economy : public QObject {
    Q_OBJECT

public:
    Economy(Store& store, Fal& fal, QObject* parent = nullptr);

    qint64 item_cost(Item which) const { return catalogue::item(which).cost; }
    // 0 when the inventory has no entry for the item.
    qint64 count(Item which) const { return _store.held(which); }
    bool can_afford(qint64 cost) const;
    // Takes the cost and adds the item's amount; written at once.
    bool buy_item(Item which);
    // Spends one unit; written at once.
    bool use_item(Item which);
    // Takes the cost, owns the frame and makes it the active one; written at once.
    bool buy_frame(const QString& id);
    // The active frame's colour as six hex digits; "classic"'s for an unknown id.
    QString frame_color() const;
    // Unlocks the next poem of the treasury for one key; the key is spent only when a poem came.
    Poem use_key();
    // True while some poem of the catalogue is not yet in the treasury.
    bool key_is_useful() const;

signals:
    // After every successful buy_item and use_item.
    void inventory_changed();

private:
    Store& _store;
    Fal& _fal;
};

}  // namespace tilvana
