#pragma once
// Coins into things: consumable items counted in the store's inventory, and fal-card frames
// that are bought once and then selected. Every refusal (an unknown id, too few coins, a frame
// already owned, no unit left, nothing left to unlock) returns false or an empty poem and
// changes neither the store's fields nor the save file; the caller chooses the message.

#include <QObject>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

#include "services/fal.h"
#include "store/store.h"

namespace tilvana {

struct ShopItem {
    QStringView id;
    qint64 cost;
    qint64 amount;  // units one purchase adds
    QStringView name_key;
    QStringView desc_key;
    QStringView icon_key;
};

struct CardFrame {
    QStringView id;
    qint64 cost;
    QStringView color;  // six hex digits, red-green-blue
    QStringView name_key;
};

class Economy : public QObject {
    Q_OBJECT

public:
    // In shop order.
    static constexpr std::array<ShopItem, 4> ITEMS = {{
        {u"undo", 1200, 30, u"item_undo", u"item_undo_desc", u"item_undo_icon"},
        {u"shield", 2500, 10, u"item_shield", u"item_shield_desc", u"item_shield_icon"},
        {u"key", 4000, 10, u"item_key", u"item_key_desc", u"item_key_icon"},
        {u"reroll", 1500, 10, u"item_reroll", u"item_reroll_desc", u"item_reroll_icon"},
    }};
    // In shop order; "classic" is owned and active from the start.
    static constexpr std::array<CardFrame, 4> FRAMES = {{
        {u"classic", 0, u"f2c230", u"frame_classic"},
        {u"turquoise", 6000, u"3fb8b0", u"frame_turquoise"},
        {u"rosewater", 6000, u"e08aa8", u"frame_rosewater"},
        {u"lapis", 9000, u"6f8cf0", u"frame_lapis"},
    }};
    static constexpr QStringView FRAME_DESC_KEY = u"frame_desc";

    Economy(Store& store, Fal& fal, QObject* parent = nullptr);

    static std::optional<ShopItem> item(QStringView id);
    static std::optional<CardFrame> frame(QStringView id);

    // 0 for an id outside ITEMS.
    qint64 item_cost(const QString& id) const;
    // 0 when the inventory has no entry for the id.
    qint64 count(const QString& id) const;
    bool can_afford(qint64 cost) const;
    // Takes the cost and adds the item's amount; written at once.
    bool buy_item(const QString& id);
    // Spends one unit; written at once.
    bool use_item(const QString& id);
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
