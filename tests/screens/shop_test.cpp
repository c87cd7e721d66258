// The shop: the items tab and the key row's rule, buying with the balance and the store after
// it, the looks tab's state table, buying and selecting themes and frames (and the shell's
// background with them), the tab through rebuilds, and the one toast, driven with real input.

#include <gtest/gtest.h>

#include <QGraphicsView>

#include <QImage>
#include <QPainter>

#include "screens/shop_screen.h"
#include "screen_helpers.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;
using Tab = ShopScreen::Tab;

// Gold and grey follow the game's own constants, while purple and green are written out here and
// must be changed along with the shop.
const QColor GOLD(UI::GOLD);
const QColor PURPLE(0x6b4f9e);
const QColor GREY(UI::BUTTON_BG);
const QColor GREEN(0x3a6a48);

// Drives the shop by looking up its rows, buttons and toasts afresh for each step, because a
// purchase or a selection rebuilds the screen and leaves older pointers to its parts stale.
class ShopTest : public test::ScreenTest {
protected:
    ShopTest() : ScreenTest(ScreenId::shop) {}

    // Null when another screen is shown, so use it only while the shop is open.
    ShopScreen* screen() const { return current_as<ShopScreen>(); }

    // A player with exactly `coins`, the day's gift already taken.
    Services& arrange_coins(qint64 coins, const QString& locale = u"en"_s) {
        Services& s = arrange(locale);
        s.store.coins = coins;
        // Without this a start would add the day's gift, and the balances these tests set to
        // exactly a price, or one coin below it, would be off.
        s.store.fal_last_date = clock.today_key();
        return s;
    }

    // Null when the open tab has no such row. Do not keep the result across a press that may
    // rebuild the screen.
    IconButton* button(ShopKind kind, const QString& id) const {
        const ShopScreen::Row* r = screen()->row(kind, id);
        return r ? r->button : nullptr;
    }
    // Does not say whether the press had an effect: a disabled button gets the click too, which
    // the tests use to show that it ignores it.
    void press(ShopKind kind, const QString& id) {
        const ShopScreen::Row* r = screen()->row(kind, id);
        ASSERT_TRUE(r) << kind_name(kind).toStdString() << ' ' << id.toStdString();
        // Scrolled into view first, as a player would.
        screen()->list()->scroll_to(r->card->y());
        // Goes through the view as a mouse click, so a button that is covered or outside the
        // window would not react, just as for a player.
        test::click(view(), r->button);
    }
    // Needs the shop open. Its click plays a sound of its own, so tests that count clicks read the
    // counter either before or after this call and allow for it.
    void open_looks() {
        test::click(view(), screen()->tab_button(Tab::LOOKS));
        ASSERT_EQ(screen()->tab(), Tab::LOOKS);
    }
    // Gives kind and id in the order of the rows, as in "item:undo", so one comparison covers
    // which rows exist and how they are sorted.
    QStringList row_ids() const {
        QStringList out;
        for (const ShopScreen::Row& r : screen()->rows()) out << kind_name(r.kind) + u':' + r.id;
        return out;
    }
    // Tests compare two readings, before and after an action, since opening the shop may already
    // have played something.
    int sounding(const QString& name) const { return test::sounding(services->sfx, name); }
    std::vector<Toast*> toasts() const { return test::find_all<Toast>(current()); }
};

TEST_F(ShopTest, TheItemsTabListsEveryItemWithItsTextsPriceAndWhetherTheBalanceCoversIt) {
    arrange_coins(2500);
    open();
    EXPECT_EQ(screen()->tab(), Tab::ITEMS);
    EXPECT_EQ(screen()->balance()->text(), u"2500"_s);
    EXPECT_EQ(screen()->balance()->color(), GOLD);
    // The order is part of the check, as it is the order the player sees.
    EXPECT_EQ(row_ids(), (QStringList{u"item:undo"_s, u"item:shield"_s, u"item:key"_s, u"item:reroll"_s}));
    // With 2500 coins the prices 1200 and 1500 are covered, 2500 is covered exactly and 4000 is
    // not, so both sides of the limit and the limit itself are tested.
    const struct {
        QString id, name, price;
        bool enabled;
    } cases[] = {
        {u"undo"_s, u"Undo pack"_s, u"Buy 1200"_s, true},
        {u"shield"_s, u"Streak shield"_s, u"Buy 2500"_s, true},  // exactly the balance
        {u"key"_s, u"Treasury key"_s, u"Buy 4000"_s, false},
        {u"reroll"_s, u"Mission swap"_s, u"Buy 1500"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const ShopScreen::Row* r = screen()->row(ShopKind::item, c.id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->name->text(), c.name);
        // The label with the owned count is missing altogether while the player has none; it does
        // not read zero.
        EXPECT_FALSE(r->owned);
        EXPECT_EQ(r->button->text(), c.price);
        EXPECT_TRUE(r->button->icon());  // the coin
        EXPECT_EQ(r->button->isEnabled(), c.enabled);
        EXPECT_EQ(r->button->bg(), c.enabled ? PURPLE : GREY);
        EXPECT_EQ(r->button->opacity(), c.enabled ? 1.0 : 0.5);
        EXPECT_EQ(r->card->color(), services->ui.panel_color());
    }
    EXPECT_EQ(screen()->hint()->text(), services->i18n.t(u"items_hint"));
    EXPECT_EQ(screen()->hint()->color(), QColor(UI::MUTED));

    // A disabled button does not react.
    press(ShopKind::item, u"key"_s);
    // Neither the balance nor the inventory moved and no toast came up, so the click on the
    // disabled row had no effect at all.
    EXPECT_EQ(services->store.coins, 2500);
    EXPECT_EQ(services->economy.count(Item::key), 0);
    EXPECT_TRUE(toasts().empty());
}

TEST_F(ShopTest, WithEveryPoemCollectedTheKeyRowIsLeftOut) {
    // Far more than the key's price, so the row is missing because of the collection and not
    // because of the balance.
    Services& s = arrange_coins(100000);
    // Filled in before the shop opens, since the rows are chosen when the screen is built.
    for (const Poem& p : s.fal.poems) s.store.fal_collected.append(p.id);
    open();
    EXPECT_EQ(row_ids(), (QStringList{u"item:undo"_s, u"item:shield"_s, u"item:reroll"_s}));
}

TEST_F(ShopTest, BuyingWithExactlyTheBalanceLeavesNothingAndDisablesEveryItem) {
    // The price of one undo pack, so 1200 - 1200 = 0 tests that the last coin can be spent.
    arrange_coins(1200);
    open();
    const int coins = sounding(u"coin"_s);
    press(ShopKind::item, u"undo"_s);
    EXPECT_EQ(services->store.coins, 0);
    // One pack holds 30 undos, so the count grows by the pack and not by one.
    EXPECT_EQ(services->economy.count(Item::undo), 30);
    // The purchase has to be in the file already, with the coins taken and the goods given, or a
    // crash could lose one without the other.
    EXPECT_EQ(saved().coins, 0);
    EXPECT_EQ(saved().inventory.value(u"undo"_s), 30);
    // Without a working sound device nothing is played and the counter would not move, so the
    // check is skipped there.
    if (audio->available()) {
        EXPECT_EQ(sounding(u"coin"_s), coins + 1);
    }

    EXPECT_EQ(screen()->balance()->text(), u"0"_s);
    // Asserted because the lines below read the label, which was absent before the purchase.
    ASSERT_TRUE(screen()->row(ShopKind::item, u"undo"_s)->owned);
    EXPECT_EQ(screen()->row(ShopKind::item, u"undo"_s)->owned->text(), u"You have: 30"_s);
    EXPECT_EQ(screen()->row(ShopKind::item, u"undo"_s)->owned->color(), GOLD);
    // At a balance of zero even the cheapest item is out of reach, so the rows that were not
    // bought must have been refreshed as well.
    for (const ShopScreen::Row& r : screen()->rows()) {
        EXPECT_FALSE(r.button->isEnabled()) << r.id.toStdString();
        EXPECT_EQ(r.button->bg(), GREY) << r.id.toStdString();
    }
    const auto shown = toasts();
    // Exactly one toast, asserted before its text, colour and time are read.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text(), u"Purchased!"_s);
    EXPECT_EQ(shown[0]->color(), GOLD);
    EXPECT_EQ(shown[0]->stay_ms(), ShopScreen::TOAST_MS);
}

TEST_F(ShopTest, AShieldBoughtOnTopOfThreeGivesThirteenAndANewToastReplacesTheOld) {
    // 5000 coins pay for two packs at 2500, and the 3 shields are there before the shop opens.
    arrange_coins(5000).store.inventory[u"shield"_s] = 3;
    open();
    EXPECT_EQ(screen()->row(ShopKind::item, u"shield"_s)->owned->text(), u"You have: 3"_s);
    press(ShopKind::item, u"shield"_s);
    // The row is looked up again here, because the first purchase rebuilt the screen and its
    // button with it.
    press(ShopKind::item, u"shield"_s);
    // Two packs of 10 on top of 3: 3 + 10 = 13 after the first press and 23 after the second.
    EXPECT_EQ(saved().inventory.value(u"shield"_s), 23);
    EXPECT_EQ(saved().coins, 0);
    // A replaced toast may live on until the frame ends, so the count is taken after that.
    test::settle();
    EXPECT_EQ(toasts().size(), 1u);
    EXPECT_EQ(screen()->row(ShopKind::item, u"shield"_s)->owned->text(), u"You have: 23"_s);
}

TEST_F(ShopTest, AChangeOfTheInventoryElsewhereRebuildsTheShopUnderItsToast) {
    arrange_coins(10000);
    open();
    press(ShopKind::item, u"undo"_s);
    ASSERT_EQ(toasts().size(), 1u);
    // A game spends an undo while the shop is open (as a second window would): the screen
    // follows, and the toast stays up.
    ASSERT_TRUE(services->economy.use_item(Item::undo));
    // 30 from the pack less the one spent. The shop did not cause this change itself, so it must
    // be listening to the inventory to show it.
    EXPECT_EQ(screen()->row(ShopKind::item, u"undo"_s)->owned->text(), u"You have: 29"_s);
    EXPECT_EQ(toasts().size(), 1u);
    // A rebuilt shop that is no longer shown listens no more.
    show(ScreenId::menu);
    // Changes the inventory once more with the shop gone. A connection left over from one of its
    // rebuilds would now act on a screen that is not there. The balance of 8800 covers the 1200.
    EXPECT_TRUE(services->economy.buy_item(Item::undo));
}

TEST_F(ShopTest, TheLooksTabShowsEachThemeAndFrameInItsState) {
    // The price of the sunset theme exactly, and one coin less.
    const struct {
        qint64 coins;
        bool sunset_enabled;
    } cases[] = {{3000, true}, {2999, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coins);
        arrange_coins(c.coins);
        open();
        const int clicks = sounding(u"ui"_s);
        open_looks();
        if (audio->available()) {
        EXPECT_EQ(sounding(u"ui"_s), clicks + 1);
    }
        // The open tab carries the theme's accent and the other one the plain button colour, which
        // is how the player tells them apart.
        EXPECT_EQ(screen()->tab_button(Tab::LOOKS)->bg(), services->ui.accent());
        EXPECT_EQ(screen()->tab_button(Tab::ITEMS)->bg(), GREY);
        // Themes come before frames in one list, with the free classic look first in both groups.
        EXPECT_EQ(row_ids(), (QStringList{u"theme:classic"_s, u"theme:sunset"_s, u"theme:neon"_s,
                                          u"theme:garden"_s, u"frame:classic"_s, u"frame:turquoise"_s,
                                          u"frame:rosewater"_s, u"frame:lapis"_s}));
        // The hint belongs to the items tab, so the pointer is null here.
        EXPECT_FALSE(screen()->hint());
        EXPECT_EQ(button(ShopKind::theme, u"classic"_s)->text(), u"Active"_s);
        EXPECT_EQ(button(ShopKind::theme, u"classic"_s)->bg(), GREEN);
        EXPECT_EQ(button(ShopKind::frame, u"classic"_s)->text(), u"Active"_s);
        EXPECT_EQ(button(ShopKind::theme, u"sunset"_s)->text(), u"Buy 3000"_s);
        EXPECT_EQ(button(ShopKind::theme, u"sunset"_s)->bg(), PURPLE);  // purple even when disabled
        // The balance decides only whether the button reacts, not its colour as on the items tab.
        EXPECT_EQ(button(ShopKind::theme, u"sunset"_s)->isEnabled(), c.sunset_enabled);
        EXPECT_EQ(screen()->row(ShopKind::theme, u"sunset"_s)->name->text(), u"Sunset"_s);
        EXPECT_EQ(screen()->row(ShopKind::frame, u"lapis"_s)->name->text(), u"Lapis frame"_s);
        EXPECT_EQ(button(ShopKind::frame, u"lapis"_s)->text(), u"Buy 9000"_s);
        // 9000 is above both balances, so this row is disabled on both passes.
        EXPECT_FALSE(button(ShopKind::frame, u"lapis"_s)->isEnabled());
        // Looks are owned or not, so the rows carry no count.
        for (const ShopScreen::Row& r : screen()->rows()) EXPECT_FALSE(r.owned);
        // Ends this pass, so the next one arranges new services with its own balance.
        close();
    }
}

TEST_F(ShopTest, BuyingAThemeMakesItActiveAndRepaintsTheShellAndTheRebuiltScreen) {
    arrange_coins(3000);
    open();
    open_looks();
    const int coins = sounding(u"coin"_s);
    // The first tap asks, and spends nothing.
    press(ShopKind::theme, u"sunset"_s);
    // Still the whole balance and the old theme: until the second tap only the button has changed,
    // in its text and in its colour.
    EXPECT_EQ(services->store.coins, 3000);
    EXPECT_EQ(services->store.theme_active, u"classic"_s);
    EXPECT_EQ(button(ShopKind::theme, u"sunset"_s)->text(), u"Sure? 3000"_s);
    EXPECT_EQ(button(ShopKind::theme, u"sunset"_s)->bg(), services->ui.theme().confirm);
    // The same button again, which answers the question and buys. The purchase also makes the
    // theme the active one, with no separate selection.
    press(ShopKind::theme, u"sunset"_s);
    const Theme& sunset = UI::THEMES()[u"sunset"_s];
    EXPECT_EQ(services->store.theme_active, u"sunset"_s);
    EXPECT_EQ(saved().theme_active, u"sunset"_s);
    EXPECT_EQ(saved().coins, 0);
    // The bought theme is added after the one owned from the start, and classic stays available.
    EXPECT_EQ(saved().themes_owned, (QStringList{u"classic"_s, u"sunset"_s}));
    if (audio->available()) {
        EXPECT_EQ(sounding(u"coin"_s), coins + 1);
    }
    // The window's background belongs to the shell and not to the shop, so the change has to reach
    // beyond the screen that made it.
    EXPECT_EQ(view()->backgroundBrush().color(), sunset.bg);
    EXPECT_EQ(screen()->tab(), Tab::LOOKS);
    EXPECT_EQ(button(ShopKind::theme, u"sunset"_s)->text(), u"Active"_s);
    EXPECT_EQ(button(ShopKind::theme, u"classic"_s)->text(), u"Select"_s);
    EXPECT_EQ(button(ShopKind::theme, u"classic"_s)->bg(), sunset.accent);
    // The lapis row has nothing to do with the purchase, so its new panel colour shows that the
    // whole screen was rebuilt in the new theme.
    EXPECT_EQ(screen()->row(ShopKind::frame, u"lapis"_s)->card->color(), sunset.panel);
    EXPECT_EQ(screen()->tab_button(Tab::LOOKS)->bg(), sunset.accent);
}

// Every look's row shows what it looks like: a theme its first tiles on its background, a frame
// its colour; and the question a first tap raises goes to whichever look was tapped last.
TEST_F(ShopTest, LookRowsShowTheirColoursAndAskOnceBeforeSpending) {
    // Enough for every price in the test, so a button that does nothing cannot be blamed on the
    // balance.
    arrange_coins(100000);
    open();
    open_looks();
    for (const ColourTheme& t : catalogue::THEMES) {
        SCOPED_TRACE(t.id.toString().toStdString());
        const ShopScreen::Row* row = screen()->row(ShopKind::theme, t.id.toString());
        // A look's row must have both the row itself and its swatch, as the lines below draw from
        // it.
        ASSERT_TRUE(row && row->swatch);
        const Theme& look = UI::THEMES()[t.id.toString()];
        // Finds the swatch by its name below the card, and exactly one of them, so a rebuild has
        // not left a second behind.
        const auto swatches = test::named<Widget>(row->card, u"swatch"_s);
        ASSERT_EQ(swatches.size(), 1u);
        // The swatch is drawn in the theme's own colours.
        QImage drawn(row->swatch->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        // A new image starts with undefined pixels, so without this a swatch that draws nothing
        // could pass by chance.
        drawn.fill(Qt::transparent);
        {
            // Painted directly into the image, without the scale of the view or the card behind
            // it. The inner block ends the painter before the pixels are read.
            QPainter painter(&drawn);
            row->swatch->paint(&painter, nullptr, nullptr);
        }
        // The two points lie on the diagonal, a little inside the first and the last third. For a
        // swatch 64 wide a third is about 21.3, so they are (19, 19) and (44, 44).
        const qreal third = drawn.width() / 3.0;
        EXPECT_EQ(drawn.pixelColor(int(third * 0.9), int(third * 0.9)), look.tiles.value(2));
        EXPECT_EQ(drawn.pixelColor(int(third * 2.1), int(third * 2.1)), look.tiles.value(16));
        // The swatch takes room in the row, so the name must have been moved aside for it.
        EXPECT_FALSE(test::scene_box(row->swatch).intersects(test::scene_box(row->name)));
    }
    for (const CardFrame& f : catalogue::FRAMES) {
        SCOPED_TRACE(f.id.toString().toStdString());
        const ShopScreen::Row* row = screen()->row(ShopKind::frame, f.id.toString());
        ASSERT_TRUE(row && row->swatch);
        QImage drawn(row->swatch->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            // The same way of drawing as for the themes, again closed before the pixels are read.
            QPainter painter(&drawn);
            row->swatch->paint(&painter, nullptr, nullptr);
        }
        // The middle of the top edge, three pixels down, where the frame's line runs clear of the
        // corners.
        const QColor edge = drawn.pixelColor(drawn.width() / 2, 3);
        const QColor want = QColor::fromRgb(f.color);
        // A tolerance of 0.15 on each channel is about 38 of 255, which leaves room for blending
        // at the edge of the line.
        EXPECT_NEAR(edge.redF(), want.redF(), 0.15);
        EXPECT_NEAR(edge.greenF(), want.greenF(), 0.15);
        EXPECT_NEAR(edge.blueF(), want.blueF(), 0.15);
    }

    press(ShopKind::theme, u"neon"_s);
    EXPECT_EQ(button(ShopKind::theme, u"neon"_s)->text(), u"Sure? 5000"_s);
    // Another look tapped: the question moves to it, and neon is as it was.
    press(ShopKind::frame, u"turquoise"_s);
    // Only one question is open at a time. If neon kept its own, a later single tap there would
    // spend 5000 coins without asking.
    EXPECT_EQ(button(ShopKind::theme, u"neon"_s)->text(), u"Buy 5000"_s);
    EXPECT_EQ(button(ShopKind::frame, u"turquoise"_s)->text(), u"Sure? 6000"_s);
    // Two taps on two different looks have cost nothing, since neither was a second tap on the
    // same one.
    EXPECT_EQ(saved().coins, 100000);
    press(ShopKind::frame, u"turquoise"_s);
    // 100000 - 6000: the frame alone was paid for.
    EXPECT_EQ(saved().coins, 94000);
    EXPECT_EQ(saved().frame_active, u"turquoise"_s);
    // Items stay one tap.
    test::click(view(), screen()->tab_button(Tab::ITEMS));
    // Pressed once and bought at once: the question is for looks, whose prices are higher, and
    // must not spread to the items.
    press(ShopKind::item, u"shield"_s);
    EXPECT_EQ(services->economy.count(Item::shield), 10);  // one pack
}

TEST_F(ShopTest, SelectingAnOwnedThemeOrFrameChangesWhatItShouldAndNothingMore) {
    // With no coins at all, whatever works below is a selection and cannot be a purchase.
    Services& s = arrange_coins(0);
    // Added before the shop opens, so both rows are built as owned and their buttons select.
    s.store.themes_owned << u"neon"_s;
    s.store.frames_owned << u"turquoise"_s;
    open();
    open_looks();
    // Read after the tab was opened, so the click of the tab is not among those counted at the
    // end.
    const int clicks = sounding(u"ui"_s);

    press(ShopKind::theme, u"neon"_s);
    // One press is enough for an owned look; the question comes only before spending.
    EXPECT_EQ(saved().theme_active, u"neon"_s);
    EXPECT_EQ(view()->backgroundBrush().color(), UI::THEMES()[u"neon"_s].bg);
    EXPECT_EQ(button(ShopKind::theme, u"neon"_s)->text(), u"Active"_s);
    EXPECT_EQ(screen()->row(ShopKind::theme, u"neon"_s)->card->color(), UI::THEMES()[u"neon"_s].panel);

    const ShopScreen::Row* before = screen()->row(ShopKind::frame, u"turquoise"_s);
    // Kept for its address alone. The press below rebuilds the rows, after which neither the row
    // nor the card may be read through these pointers.
    Panel* card = before->card;
    press(ShopKind::frame, u"turquoise"_s);
    EXPECT_EQ(saved().frame_active, u"turquoise"_s);
    // The economy hands out the colour as hex digits without a leading sign.
    EXPECT_EQ(services->economy.frame_color(), u"3fb8b0"_s);
    // A frame has no say in the background, so the neon one chosen before must still be there.
    EXPECT_EQ(view()->backgroundBrush().color(), UI::THEMES()[u"neon"_s].bg);
    EXPECT_EQ(button(ShopKind::frame, u"turquoise"_s)->text(), u"Active"_s);
    EXPECT_EQ(button(ShopKind::frame, u"classic"_s)->text(), u"Select"_s);
    // A different card stands in the row, so selecting a frame rebuilds the list just as selecting
    // a theme does.
    EXPECT_NE(screen()->row(ShopKind::frame, u"turquoise"_s)->card, card);
    EXPECT_EQ(saved().coins, 0);
    if (audio->available()) {
        // One click for the theme and one for the frame.
        EXPECT_EQ(sounding(u"ui"_s), clicks + 2);
    }
}

TEST_F(ShopTest, PressingTheActiveRowsButtonPlaysNothingAndRebuildsNothing) {
    arrange_coins(0);
    open();
    open_looks();
    // Classic is the active look of both kinds in a new game, so neither press has anything to
    // change.
    for (ShopKind kind : {ShopKind::theme, ShopKind::frame}) {
        SCOPED_TRACE(kind_name(kind).toStdString());
        Panel* card = screen()->row(kind, u"classic"_s)->card;
        const int clicks = sounding(u"ui"_s), coins = sounding(u"coin"_s);
        press(kind, u"classic"_s);
        // The same card as before, which shows that no rebuild took place.
        EXPECT_EQ(screen()->row(kind, u"classic"_s)->card, card);
        // Needs no check for a sound device, since the counters stay equal without one too.
        EXPECT_EQ(sounding(u"ui"_s), clicks);
        EXPECT_EQ(sounding(u"coin"_s), coins);
        EXPECT_TRUE(toasts().empty());
    }
}

TEST_F(ShopTest, TheOpenTabStaysThroughPurchasesAndSizeChangesAndTheOtherTabsRowsAreGone) {
    arrange_coins(20000);
    open();
    open_looks();
    // The first tap only raises the question; the second one buys.
    press(ShopKind::frame, u"lapis"_s);  // asks
    press(ShopKind::frame, u"lapis"_s);
    EXPECT_EQ(saved().frame_active, u"lapis"_s);
    EXPECT_EQ(screen()->tab(), Tab::LOOKS);
    // Lays the shop out anew at another size, which must not send the player back to the items
    // tab.
    resize(QSize(540, 960));
    EXPECT_EQ(screen()->tab(), Tab::LOOKS);
    // Only the open tab's rows exist; those of the other tab are gone and not merely hidden, so
    // looking one up gives null.
    EXPECT_FALSE(screen()->row(ShopKind::item, u"undo"_s));
    EXPECT_EQ(button(ShopKind::frame, u"lapis"_s)->text(), u"Active"_s);

    test::click(view(), screen()->tab_button(Tab::ITEMS));
    EXPECT_EQ(screen()->tab(), Tab::ITEMS);
    EXPECT_FALSE(screen()->row(ShopKind::frame, u"lapis"_s));
    // 20000 - 9000 for the lapis frame. The balance is shown on both tabs and has followed the
    // purchase.
    EXPECT_EQ(screen()->balance()->text(), u"11000"_s);
    // Buying from the items tab rebuilds the screen as well, this time with the other tab to
    // remember.
    press(ShopKind::item, u"reroll"_s);
    EXPECT_EQ(screen()->tab(), Tab::ITEMS);
}

TEST_F(ShopTest, TheShopReadsInPersianWithPersianDigits) {
    // Exactly the key's price, so the same number appears in the balance and on a button that is
    // enabled.
    arrange_coins(4000, u"fa"_s);
    open();
    // The digits are translated along with the words, in a bare number here and inside a sentence
    // on the button below.
    EXPECT_EQ(screen()->balance()->text(), u"۴۰۰۰"_s);
    EXPECT_EQ(button(ShopKind::item, u"key"_s)->text(), u"خرید ۴۰۰۰"_s);
    EXPECT_EQ(screen()->tab_button(Tab::ITEMS)->text(), u"ابزارها"_s);
    // In reading order: the items tab on the right.
    EXPECT_GT(test::scene_box(screen()->tab_button(Tab::ITEMS)).left(),
              test::scene_box(screen()->tab_button(Tab::LOOKS)).left());
}

}  // namespace
}  // namespace tilvana
