#pragma once
// Everything coins can buy, in shop order: the items, consumables counted in the store's
// inventory, and the looks, bought once and then selected: colour themes and fal-card frames.
// Ids, prices, amounts, text keys and colours are written here and nowhere else; the store, the
// economy, the UI kit and the shop all read this table. It sits with the store because the store
// buys themes. Colours are 0xRRGGBB integers (fully opaque), so nothing here needs the GUI.

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace tilvana {

using Rgb = quint32;  // 0xRRGGBB

// The consumables. Inside the program an item is this enumeration; its id is text only where the
// save file's inventory counts it (and where the shop names its row).
enum class Item : std::uint8_t { undo, shield, key, reroll };

// What a purchase is: an item adds units to the inventory; a theme or a frame is owned once.
enum class ShopKind { item, theme, frame };
// The text form of a kind, "item", "theme" or "frame" (it names the shop's rows).
QString kind_name(ShopKind kind);

struct ShopItem {
    Item item;
    QStringView id;  // the inventory's key in the save file
    qint64 cost;
    qint64 amount;  // units one purchase adds
    QStringView name_key;
    QStringView desc_key;
    QStringView icon_key;
};

// A colour theme: the screen background, the cards, the highlight, and the tiles 2, 4, ... 2048.
struct ColourTheme {
    QStringView id;
    qint64 cost;
    QStringView name_key;
    Rgb bg, panel, accent;
    std::array<Rgb, 11> tiles;
};

struct CardFrame {
    QStringView id;
    qint64 cost;
    Rgb color;
    QStringView name_key;
};

namespace catalogue {

// In the order of Item.
inline constexpr std::array<ShopItem, 4> ITEMS = {{
    {Item::undo, u"undo", 1200, 30, u"item_undo", u"item_undo_desc", u"item_undo_icon"},
    {Item::shield, u"shield", 2500, 10, u"item_shield", u"item_shield_desc", u"item_shield_icon"},
    {Item::key, u"key", 4000, 10, u"item_key", u"item_key_desc", u"item_key_icon"},
    {Item::reroll, u"reroll", 1500, 10, u"item_reroll", u"item_reroll_desc", u"item_reroll_icon"},
}};
static_assert([] {
    for (std::size_t i = 0; i < ITEMS.size(); ++i)
        if (ITEMS[i].item != Item(i)) return false;
    return ITEMS.size() == std::size_t(Item::reroll) + 1;
}(), "one entry for each item, in the order of Item");

constexpr const ShopItem& item(Item which) { return ITEMS[std::size_t(which)]; }

// The first is owned and active from the start and stands in for an unknown id. In every theme
// the 2-tile has the accent colour.
inline constexpr std::array<ColourTheme, 4> THEMES = {{
    {u"classic", 0, u"theme_classic", 0x1c202e, 0x272c3d, 0x4f8cf0,
     {0x4f8cf0, 0xf0964f, 0xef5d7a, 0x9b59d0, 0x4fc06a, 0x35b5b0, 0xd4a017, 0xd84fd0, 0xe2633a,
      0x30a8d8, 0xf2c230}},
    {u"sunset", 3000, u"theme_sunset", 0x241a26, 0x342331, 0xff8c5a,
     {0xff8c5a, 0xf95f78, 0xd6486f, 0xa83a72, 0xf7b267, 0xf4845f, 0xc04ca0, 0x8e44ad, 0xffd166,
      0xef476f, 0xffe08a}},
    {u"neon", 5000, u"theme_neon", 0x0a0e14, 0x131a24, 0x00e5ff,
     {0x00e5ff, 0x39ff88, 0xff2975, 0xb026ff, 0xffe600, 0xff6b1a, 0x00ffc8, 0xff2ec4, 0x7dff00,
      0x00a2ff, 0xffd700}},
    {u"garden", 8000, u"theme_garden", 0x15241c, 0x1f3328, 0x6fcf6f,
     {0x6fcf6f, 0xa3c957, 0xe2b458, 0xd98950, 0x57b8a0, 0x4b9560, 0xc9a227, 0x8f6bbf, 0xe07a5f,
      0x3d9bb3, 0xf2cc5d}},
}};
inline constexpr QStringView THEME_DESC_KEY = u"theme_desc";

// The first is owned and active from the start and stands in for an unknown id.
inline constexpr std::array<CardFrame, 4> FRAMES = {{
    {u"classic", 0, 0xf2c230, u"frame_classic"},
    {u"turquoise", 6000, 0x3fb8b0, u"frame_turquoise"},
    {u"rosewater", 6000, 0xe08aa8, u"frame_rosewater"},
    {u"lapis", 9000, 0x6f8cf0, u"frame_lapis"},
}};
inline constexpr QStringView FRAME_DESC_KEY = u"frame_desc";

// The entry of that id, or nothing.
std::optional<ShopItem> item(QStringView id);
std::optional<ColourTheme> theme(QStringView id);
std::optional<CardFrame> frame(QStringView id);
// The price of the entry of that kind and id, or nothing when there is none.
std::optional<qint64> price(ShopKind kind, QStringView id);

}  // namespace catalogue

// The item's id in the save file's inventory.
inline QString item_id(Item which) { return catalogue::item(which).id.toString(); }

}  // namespace tilvana
