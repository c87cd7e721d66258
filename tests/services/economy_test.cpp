// Items, frames and keys bought and spent with coins: what each purchase gives, and that every
// refusal leaves the fields, the save file and the inventory signal alone.
#include "services/economy.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <limits>

#include "services/fal_fixture.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// What a refusal must not touch.
struct Snapshot {
    qint64 coins;
    QMap<QString, qint64> inventory;
    QStringList frames_owned;
    QString frame_active;
    QStringList fal_collected;
    // The raw bytes of the save file, so a change on disk shows even when the fields in memory
    // still agree.
    QByteArray file;
    // The default compares member by member, so a field added to the struct is compared without
    // further work.
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class EconomyTest : public FalFixture {
protected:
    void SetUp() override {
        store = open_store();
        // The order of the poems matters: the key test expects s1 to be unlocked before h2.
        fal = std::make_unique<Fal>(*store, clock,
                                    catalogue({{"h1", HAFEZ_UTF8}, {"s1", "سعدی"}, {"h2", HAFEZ_UTF8}}));
        economy = std::make_unique<Economy>(*store, *fal);
        spy = std::make_unique<QSignalSpy>(economy.get(), &Economy::inventory_changed);
    }

    // Sets up the fields, writes them, and starts counting writes and signals afresh.
    void given(qint64 coins, QMap<QString, qint64> inventory = {}) {
        // Fields are set directly, without going through a purchase. The inventory is replaced as
        // a whole, but owned frames, the active frame and collected poems keep what earlier steps
        // left in them.
        store->coins = coins;
        store->inventory = std::move(inventory);
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(store->save());
        // Must follow the save, which is itself counted as a write.
        writes = 0;
        spy->clear();
    }

    Snapshot snapshot() const {
        return {store->coins,        store->inventory,     store->frames_owned,
                store->frame_active, store->fal_collected, read(u"save.cfg"_s)};
    }

    // Members are destroyed in reverse order, so the spy and the economy go before the Fal and the
    // Store they were built on. Keep this order when adding members.
    std::unique_ptr<Store> store;
    std::unique_ptr<Fal> fal;
    std::unique_ptr<Economy> economy;
    std::unique_ptr<QSignalSpy> spy;
};

// Whatever the catalogue offers is sold at its price, through the operation of its kind, and
// gives what the catalogue says; one coin less buys nothing.
TEST_F(EconomyTest, EveryCatalogueEntrySellsAtItsPriceAndGivesWhatItSays) {
    for (const ShopItem& item : catalogue::ITEMS) {
        const QString id = item.id.toString();
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(economy->item_cost(item.item), item.cost);
        given(item.cost - 1);
        EXPECT_FALSE(economy->buy_item(item.item));
        given(item.cost);
        ASSERT_TRUE(economy->buy_item(item.item));
        EXPECT_EQ(store->coins, 0);
        // Read through a newly opened store, so the count comes from the save file. The inventory
        // was empty before, so the count equals the amount sold.
        EXPECT_EQ(open_store()->inventory.value(id), item.amount);
    }
    // Themes and frames live in tables of different types; this reduces both to pairs of id and
    // price so that one loop can test them.
    const auto looks = [](ShopKind kind) {
        QList<std::pair<QString, qint64>> out;
        if (kind == ShopKind::theme)
            for (const ColourTheme& t : catalogue::THEMES) out.append({t.id.toString(), t.cost});
        else
            for (const CardFrame& f : catalogue::FRAMES) out.append({f.id.toString(), f.cost});
        return out;
    };
    for (ShopKind kind : {ShopKind::theme, ShopKind::frame}) {
        const auto buy = [&](const QString& id) {
            // Themes are bought through the store and frames through the economy.
            return kind == ShopKind::theme ? store->buy_theme(id) : economy->buy_frame(id);
        };
        const auto entries = looks(kind);
        // The first is the one owned from the start.
        EXPECT_TRUE(store->look_is_active(kind, entries.first().first));
        for (const auto& [id, price] : entries.mid(1)) {
            SCOPED_TRACE(id.toStdString());
            EXPECT_EQ(catalogue::price(kind, id), price);
            // Looks bought in earlier rounds stay owned, so each round adds one more to them.
            given(price - 1);
            EXPECT_FALSE(buy(id));
            EXPECT_FALSE(store->owns_look(kind, id));
            given(price);
            ASSERT_TRUE(buy(id));
            EXPECT_EQ(store->coins, 0);
            auto reopened = open_store();
            EXPECT_TRUE(reopened->owns_look(kind, id));
            // Buying a look also puts it on, and that choice survives reopening.
            EXPECT_TRUE(reopened->look_is_active(kind, id));
            EXPECT_FALSE(buy(id));  // once only
        }
    }
}

TEST_F(EconomyTest, BuyingItems) {
    struct Case {
        const char* what;
        Item item;
        qint64 coins;
        QMap<QString, qint64> inventory;
        qint64 coins_after;
        qint64 count_after;
    };
    const qint64 max = std::numeric_limits<qint64>::max();
    // The expected numbers follow from price and amount. Shields cost 2500 for ten, so 9000 coins
    // become 6500 and 3 held become 13. Undo costs 1200 for thirty. In the last row max - 5 plus
    // 30 would overflow, so the count stops at the maximum while the full price is still taken:
    // 5000 becomes 3800.
    const Case cases[] = {
        {"exactly the cost", Item::key, 4000, {}, 0, 10},
        {"shield with three held", Item::shield, 9000, {{u"shield"_s, 3}}, 6500, 13},
        {"undo adds thirty", Item::undo, 1200, {{u"undo"_s, 1}}, 0, 31},
        {"reroll", Item::reroll, 1501, {}, 1, 10},
        {"a count at the top stays there", Item::undo, 5000, {{u"undo"_s, max - 5}}, 3800, max},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        given(c.coins, c.inventory);
        EXPECT_TRUE(economy->buy_item(c.item));
        EXPECT_EQ(store->coins, c.coins_after);
        EXPECT_EQ(economy->count(c.item), c.count_after);
        EXPECT_EQ(spy->count(), 1);
        // Payment and goods go into one write, so the file never holds one without the other.
        EXPECT_EQ(writes, 1);
        auto reopened = open_store();
        EXPECT_EQ(reopened->coins, c.coins_after);
        EXPECT_EQ(reopened->inventory.value(item_id(c.item)), c.count_after);
    }
}

TEST_F(EconomyTest, UsingItems) {
    given(0, {{u"undo"_s, 1}, {u"shield"_s, 4}});
    EXPECT_TRUE(economy->use_item(Item::undo));
    EXPECT_EQ(economy->count(Item::undo), 0);
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(economy->use_item(Item::shield));
    EXPECT_EQ(open_store()->inventory.value(u"shield"_s), 3);
    // The spy was last cleared in given, so this is the total of both uses.
    EXPECT_EQ(spy->count(), 2);
}

TEST_F(EconomyTest, BuyingAFrameMakesItActive) {
    given(6000);
    EXPECT_TRUE(economy->buy_frame(u"turquoise"_s));
    EXPECT_EQ(store->coins, 0);
    // The new frame is appended after the one owned from the start.
    EXPECT_EQ(store->frames_owned, (QStringList{u"classic"_s, u"turquoise"_s}));
    EXPECT_EQ(store->frame_active, u"turquoise"_s);
    EXPECT_EQ(economy->frame_color(), u"3fb8b0"_s);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(spy->count(), 0);  // frames are not inventory
    auto reopened = open_store();
    EXPECT_EQ(reopened->frame_active, u"turquoise"_s);
    EXPECT_EQ(reopened->frames_owned, store->frames_owned);
}

TEST_F(EconomyTest, FrameColourOfEachFrameAndOfAnUnknownOne) {
    // An id outside the catalogue, such as velvet, falls back to the colour of classic.
    const std::pair<QString, QString> cases[] = {
        {u"classic"_s, u"f2c230"_s}, {u"turquoise"_s, u"3fb8b0"_s}, {u"rosewater"_s, u"e08aa8"_s},
        {u"lapis"_s, u"6f8cf0"_s},   {u"velvet"_s, u"f2c230"_s},    {u""_s, u"f2c230"_s},
    };
    for (const auto& [frame, colour] : cases) {
        // Set directly without buying the frame: the colour depends on the active id, not on
        // ownership.
        store->frame_active = frame;
        EXPECT_EQ(economy->frame_color(), colour) << frame.toStdString();
    }
}

TEST_F(EconomyTest, RefusalsChangeNothingAndRaiseNothing) {
    struct Case {
        const char* what;
        qint64 coins;
        QMap<QString, qint64> inventory;
        // Buying and using report a refusal with false, use_key with an empty poem; each lambda
        // turns its own form into true.
        std::function<bool(Economy&)> act;  // true when the refusal was reported
    };
    // The short balances are one below the price: 3999 against 4000 for keys, 8999 against 9000
    // for lapis. A negative count is treated as none held and is not corrected to zero either,
    // since the snapshot must stay equal.
    const Case cases[] = {
        {"item: one coin short", 3999, {}, [](Economy& e) { return !e.buy_item(Item::key); }},
        {"item: negative balance", -5, {}, [](Economy& e) { return !e.buy_item(Item::undo); }},
        {"use: none held", 0, {}, [](Economy& e) { return !e.use_item(Item::undo); }},
        {"use: count zero", 0, {{u"undo"_s, 0}}, [](Economy& e) { return !e.use_item(Item::undo); }},
        {"use: count negative", 0, {{u"key"_s, -2}}, [](Economy& e) { return !e.use_item(Item::key); }},
        {"frame: classic owned from the start", 99999, {},
         [](Economy& e) { return !e.buy_frame(u"classic"_s); }},
        {"frame: one coin short", 8999, {}, [](Economy& e) { return !e.buy_frame(u"lapis"_s); }},
        {"frame: unknown id", 99999, {}, [](Economy& e) { return !e.buy_frame(u"velvet"_s); }},
        {"key: none held", 0, {}, [](Economy& e) { return e.use_key().is_empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        given(c.coins, c.inventory);
        const Snapshot before = snapshot();
        EXPECT_TRUE(c.act(*economy));
        // A write or signal the refused call had put off would come out here, before the snapshot
        // and the counters are checked.
        store->flush();
        next_frame();
        EXPECT_TRUE(snapshot() == before);
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(spy->count(), 0);
    }
}

TEST_F(EconomyTest, AFrameAlreadyBoughtCannotBeBoughtAgain) {
    given(20000);
    ASSERT_TRUE(economy->buy_frame(u"rosewater"_s));
    // Back to classic, so that a refused purchase which still activated the frame would change the
    // snapshot.
    store->frame_active = u"classic"_s;
    ASSERT_TRUE(store->save());
    writes = 0;
    const Snapshot before = snapshot();
    EXPECT_FALSE(economy->buy_frame(u"rosewater"_s));
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(writes, 0);
}

TEST_F(EconomyTest, AKeyUnlocksExactlyOnePoemAndIsSpentOnlyForOne) {
    given(0, {{u"key"_s, 2}});
    // Set in memory only; the save made by use_key below writes it out together with the new poem.
    store->fal_collected = {u"h1"_s};
    const Poem poem = economy->use_key();
    // With h1 collected, the next locked poem in catalogue order is s1.
    EXPECT_EQ(poem.id, u"s1"_s);
    EXPECT_EQ(store->fal_collected, (QStringList{u"h1"_s, u"s1"_s}));
    EXPECT_EQ(economy->count(Item::key), 1);
    // The poem and the key count both change, yet the signal is raised once.
    EXPECT_EQ(spy->count(), 1);
    auto reopened = open_store();
    EXPECT_EQ(reopened->fal_collected, store->fal_collected);
    EXPECT_EQ(reopened->inventory.value(u"key"_s), 1);

    // The last poem, then nothing left: the remaining key stays.
    EXPECT_EQ(economy->use_key().id, u"h2"_s);
    EXPECT_EQ(economy->count(Item::key), 0);
    store->inventory[u"key"_s] = 3;
    // Saved first, so that fields and file agree before the snapshot and a stray write can be told
    // apart from this one.
    ASSERT_TRUE(store->save());
    writes = 0;
    spy->clear();
    const Snapshot before = snapshot();
    EXPECT_TRUE(economy->use_key().is_empty());
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(spy->count(), 0);
}

TEST_F(EconomyTest, KeysAreUsefulWhileAPoemOfTheCatalogueIsLocked) {
    struct Case {
        const char* what;
        QStringList collected;
        bool useful;
    };
    // Comparing the number of collected ids with the size of the catalogue would fail the last
    // row: h1, old and h2 make three, as many as there are poems, yet s1 is still locked.
    const Case cases[] = {
        {"nothing collected", {}, true},
        {"one left", {u"h1"_s, u"h2"_s}, true},
        {"all collected", {u"h2"_s, u"s1"_s, u"h1"_s}, false},
        // Ids of poems the catalogue no longer holds must not hide the ones still locked.
        {"one left beside a dropped poem", {u"h1"_s, u"old"_s, u"h2"_s}, true},
    };
    for (const Case& c : cases) {
        store->fal_collected = c.collected;
        EXPECT_EQ(economy->key_is_useful(), c.useful) << c.what;
    }
}

}  // namespace
}  // namespace tilvana
