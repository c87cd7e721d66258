// The fal and treasury screen: today's card in both forms, the treasury list and its heading, the
// key and its rules, the poem card (heading, date and occasion, returned verse, entrance, back,
// rebuild, sharing and its toast), driven with real input on the shell's window.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QImage>
#include <QPainter>

#include "screens/fal_screen.h"
#include "screens/shop_screen.h"
#include "screens/game/game_screen.h"
#include "screen_helpers.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;
using test::scene_box;

const QColor GOLD(UI::GOLD);
const QColor MUTED(UI::MUTED);
const QColor PURPLE(0x6b4f9e);

class FalTest : public test::ScreenTest {
protected:
    FalTest() : ScreenTest(ScreenId::fal) {}

    FalScreen* screen() const { return current_as<FalScreen>(); }

    // A catalogue of three poems of three poets, one of them by Hafez, instead of the game's.
    void use_small_catalogue() {
        QJsonArray poems;
        for (const auto& [id, poet] : {std::pair{u"h1"_s, Fal::HAFEZ}, std::pair{u"s1"_s, u"سعدی"_s},
                                       std::pair{u"r1"_s, u"مولوی"_s}}) {
            poems.append(QJsonObject{{u"id"_s, id}, {u"poet"_s, poet},
                                     {u"verse"_s, u"first line of "_s + id + u"\nsecond line"_s},
                                     {u"interp"_s, u"reading of "_s + id}});
        }
        write_catalogue(QJsonDocument(poems).toJson());
    }
    void write_catalogue(const QByteArray& content) {
        const QString path = dir.filePath(u"fal.json"_s);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        options.catalogue_path = path;
    }

    Button* row_of(const QString& id) const {
        const QList<Poem>& poems = services->fal.poems;
        for (qsizetype i = 0; i < poems.size(); ++i)
            if (poems[i].id == id) return dynamic_cast<Button*>(screen()->rows().at(std::size_t(i)));
        return nullptr;
    }
    Poem today() const { return services->fal.by_id.value(services->fal.daily_id(clock.today_key())); }

    // Opens today's card with a tap and lets its entrance finish.
    void open_today_card() {
        ASSERT_TRUE(screen()->today_button());
        test::click(view(), screen()->today_button());
        ASSERT_TRUE(screen()->card());
        ASSERT_TRUE(wait_until([this] { return screen()->card()->scale() == 1.0; }));
    }

    std::vector<Label*> card_labels(const QString& name) const {
        return test::named<Label>(screen()->card(), name);
    }
};

// The frame the player chose colours the card's two outlines and its four corner marks; the first
// frame is the gold the card always had.
TEST_F(FalTest, TheCardsOutlinesAndOrnamentsTakeTheActiveFramesColour) {
    Services& s = arrange();
    s.store.frames_owned = {u"classic"_s, u"turquoise"_s};
    open();
    for (const auto& [frame, colour] : {std::pair{u"classic"_s, QColor(UI::GOLD)},
                                        std::pair{u"turquoise"_s, QColor(0x3fb8b0)}}) {
        SCOPED_TRACE(frame.toStdString());
        services->store.frame_active = frame;
        ASSERT_TRUE(screen()->open_first_collected());
        const auto frames = test::named<Widget>(screen()->card(), u"card_frame"_s);
        ASSERT_EQ(frames.size(), 1u);
        Widget* outline = frames.front();
        QImage drawn(outline->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            outline->paint(&painter, nullptr, nullptr);
        }
        // The outer outline, in the middle of the card's top edge.
        const QColor edge = drawn.pixelColor(drawn.width() / 2, 1);
        EXPECT_NEAR(edge.redF(), colour.redF(), 0.12);
        EXPECT_NEAR(edge.greenF(), colour.greenF(), 0.12);
        EXPECT_NEAR(edge.blueF(), colour.blueF(), 0.12);
        const auto marks = test::named<Label>(screen()->card(), u"ornament"_s);
        ASSERT_EQ(marks.size(), 4u);
        for (const Label* mark : marks) EXPECT_EQ(mark->color(), colour);
        screen()->close_card();
    }
}

// On the smallest window every reading of the catalogue either shows whole on the card or
// scrolls with cues that say so: a fade at the cut and a bar that follows the words.
TEST_F(FalTest, EveryReadingShowsWholeOrVisiblyScrollsOnTheSmallestWindow) {
    open();
    resize(QSize(360, 640));
    // Every poem of the catalogue, and one whose reading is far longer than any of them.
    QList<Poem> poems = services->fal.poems;
    ASSERT_FALSE(poems.isEmpty());
    Poem longest = poems.front();
    longest.interp = QStringList(8, longest.interp).join(u' ');
    poems.append(longest);
    int scrolling = 0;
    for (const Poem& poem : poems) {
        SCOPED_TRACE(poem.id.toStdString());
        screen()->open_card(poem, false);
        ScrollList* words = screen()->card_words();
        ASSERT_TRUE(words);
        // Nothing of the card goes under the window's edges or its buttons.
        const QRectF card = scene_box(screen()->card());
        EXPECT_GE(card.top(), 0);
        EXPECT_LE(scene_box(screen()->close_button()).bottom(), 640);
        EXPECT_LE(card.bottom(), scene_box(screen()->share_button()).top());
        const bool cut = words->content_height() > words->size().height() + 0.5;
        Panel* thumb = screen()->card_scroll_thumb();
        EXPECT_EQ(thumb != nullptr, cut);
        if (!cut) continue;
        ++scrolling;
        const auto fades = test::named<Widget>(screen()->card(), u"card_fade_bottom"_s);
        ASSERT_EQ(fades.size(), 1u);
        EXPECT_TRUE(fades.front()->isVisible());
        const qreal thumb_top = thumb->y();
        words->scroll_to(words->max_offset());
        EXPECT_GT(thumb->y(), thumb_top);
        EXPECT_FALSE(fades.front()->isVisible());  // the end is reached: nothing more below
    }
    EXPECT_GE(scrolling, 1);
}

TEST_F(FalTest, TodaysGrantedFalShowsItsFirstLineAndOpensAsTheDailyFal) {
    arrange(u"fa"_s);
    open();
    const Poem poem = today();
    ASSERT_FALSE(poem.is_empty());
    EXPECT_EQ(screen()->today_heading()->text(), u"✨ فال حافظ تو"_s);
    EXPECT_EQ(screen()->today_heading()->color(), GOLD);
    EXPECT_EQ(screen()->today_text()->text(), poem.verse.section(u'\n', 0, 0) + u" …"_s);
    EXPECT_EQ(screen()->today_button()->text(), u"فالت را بخوان"_s);
    EXPECT_EQ(screen()->today_button()->bg(), PURPLE);
    EXPECT_FALSE(screen()->ledger_line());

    const int before = test::sounding(services->sfx, u"bigmerge"_s);
    test::click(view(), screen()->today_button());
    ASSERT_TRUE(screen()->card());
    // The entrance starts small and transparent and ends at full size.
    EXPECT_EQ(screen()->card()->scale(), FalScreen::ENTER_SCALE_FROM);
    EXPECT_EQ(screen()->card()->opacity(), 0.0);
    ASSERT_TRUE(wait_until([this] { return screen()->card()->scale() == 1.0; }));
    EXPECT_EQ(screen()->card()->opacity(), 1.0);
    if (audio->available()) {
        EXPECT_EQ(test::sounding(services->sfx, u"bigmerge"_s), before + 1);
    }

    EXPECT_TRUE(screen()->card_is_daily());
    EXPECT_EQ(screen()->card_poem(), poem);
    EXPECT_EQ(screen()->card_heading()->text(), u"✨ فال حافظ تو"_s);
    // The verse in its couplets, the second a little apart from the first.
    const std::vector<Label*> couplets = card_labels(u"card_verse"_s);
    ASSERT_EQ(couplets.size(), 2u);
    EXPECT_EQ(couplets[0]->text() + u'\n' + couplets[1]->text(), poem.verse);
    EXPECT_GT(couplets[1]->y() - (couplets[0]->y() + couplets[0]->size().height()),
              couplets[0]->font().pixelSize() * 0.5);
    EXPECT_EQ(card_labels(u"card_poet"_s)[0]->text(), u"— حافظ"_s);
    EXPECT_EQ(card_labels(u"card_interp"_s)[0]->text(), poem.interp);
    EXPECT_EQ(card_labels(u"card_interp_heading"_s)[0]->color(), services->ui.theme().accent_text);
    EXPECT_EQ(test::named<Label>(screen()->card(), u"ornament"_s).size(), 4u);
    // Centred, at least its usual height and tall enough for the whole reading here, the two
    // buttons under it.
    const QRectF card = scene_box(screen()->card());
    EXPECT_EQ(card.width(), 560);
    EXPECT_GE(card.height(), 620);
    EXPECT_EQ(card.center().x(), 360);
    EXPECT_EQ(screen()->card_scroll_thumb(), nullptr);
    EXPECT_LE(screen()->card_words()->content_height(), screen()->card_words()->size().height());
    EXPECT_LE(scene_box(screen()->close_button()).bottom(), 1280);
    EXPECT_EQ(scene_box(screen()->share_button()).top(), card.bottom() + 16);
    EXPECT_GT(scene_box(screen()->close_button()).top(), scene_box(screen()->share_button()).bottom());
}

TEST_F(FalTest, TheDailyFalsDateLineNamesTheOccasionOfTheDay) {
    const struct {
        QDate date;
        const char* locale;
        QString line;
    } cases[] = {
        // In the order of the calendar: a day before the last fal granted gets none.
        {{2024, 12, 20}, "fa", u"شب یلدا مبارک! 🍉 — ۳۰ آذر ۱۴۰۳"_s},
        {{2024, 12, 20}, "en", u"Happy Yalda night! — 30 آذر 1403"_s},
        {{2026, 3, 21}, "fa", u"نوروزت پیروز! 🌱 — ۱ فروردین ۱۴۰۵"_s},
        {{2026, 3, 23}, "fa", u"نوروزت پیروز! 🌱 — ۳ فروردین ۱۴۰۵"_s},
        {{2026, 3, 24}, "fa", u"۴ فروردین ۱۴۰۵"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString() + ' ' + c.locale);
        clock.set(QDateTime(c.date, QTime(9, 0)));
        arrange(QString::fromLatin1(c.locale));
        open();
        open_today_card();
        EXPECT_EQ(screen()->card_date()->text(), c.line);
        EXPECT_EQ(screen()->card_date()->color(), GOLD);
        close();
    }
}

TEST_F(FalTest, AnEarlierReadingInTheLogGivesTheReturnedVerseLineInTheFrameColour) {
    Services& s = arrange(u"fa"_s);
    s.store.frame_active = u"lapis"_s;
    // The poem of today is known before the shell grants it.
    const QString id = s.fal.daily_id(clock.today_key());
    s.store.fal_log = {{id, u"2024-12-20"_s, u"love"_s}, {id, clock.today_iso(), u"love"_s},
                       {u"another"_s, u"2025-01-05"_s, u"work"_s}};
    open();
    ASSERT_TRUE(screen()->ledger_line());
    EXPECT_EQ(screen()->ledger_line()->text(), u"📖 ۳ فال گرفته‌ای"_s);
    EXPECT_EQ(screen()->ledger_line()->color(), MUTED);

    open_today_card();
    ASSERT_TRUE(screen()->card_returned());
    EXPECT_EQ(screen()->card_returned()->text(), u"این شعر پیش‌تر هم به فالت آمده بود — ۳۰ آذر"_s);
    EXPECT_EQ(screen()->card_returned()->color(), QColor(0x6f8cf0));
    EXPECT_EQ(screen()->card_returned()->opacity(), 0.85);

    // Only today's reading: no line.
    services->store.fal_log = {{id, clock.today_iso(), u"love"_s}};
    screen()->open_card(today(), true);
    EXPECT_FALSE(screen()->card_returned());
    // A date that does not split in three: no line either.
    services->store.fal_log = {{id, u"20241220"_s, u"love"_s}};
    screen()->open_card(today(), true);
    EXPECT_FALSE(screen()->card_returned());
}

// A locked row's hint too long for a narrow row ends after a whole word, with an ellipsis.
TEST_F(FalTest, ALockedRowsHintEndsAtAWord) {
    open();
    for (const char* lang : {"en", "fa"}) {
        services->i18n.set_locale(QString::fromLatin1(lang));
        for (const QSize window : {QSize(360, 640), QSize(720, 1280)}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(window.width()));
            resize(window);
            const QString whole = u"🔒 ؟؟؟ — "_s + services->i18n.t(u"treasury_locked_hint");
            int checked = 0;
            for (Widget* row : screen()->rows()) {
                if (row->objectName() != u"locked_row"_s) continue;
                const auto labels = test::find_all<Label>(row);
                ASSERT_EQ(labels.size(), 1u);
                const QString shown = labels.front()->text();
                EXPECT_TRUE(labels.front()->text_fits());
                if (shown != whole) {
                    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                    const QString kept = shown.chopped(1);
                    EXPECT_TRUE(whole.startsWith(kept + u' ')) << shown.toStdString();
                }
                ++checked;
            }
            EXPECT_GT(checked, 0);
        }
    }
}

TEST_F(FalTest, TodaysPoemOpenedFromTheTreasuryIsATreasuryPoem) {
    Services& s = arrange(u"fa"_s);
    const QString id = s.fal.daily_id(clock.today_key());
    s.store.fal_log = {{id, u"2024-12-20"_s, u"love"_s}};
    open();
    Button* row = row_of(id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->text().startsWith(u"📜 "_s + today().verse.section(u'\n', 0, 0)));
    screen()->list()->scroll_to(row->y());
    test::click(view(), row);
    ASSERT_TRUE(screen()->card());
    EXPECT_FALSE(screen()->card_is_daily());
    EXPECT_EQ(screen()->card_heading()->text(), u"📜 حافظ"_s);
    // Today's date all the same, without the occasion of the day.
    EXPECT_EQ(screen()->card_date()->text(), u"۱ فروردین ۱۴۰۵"_s);
    EXPECT_FALSE(screen()->card_returned());
}

TEST_F(FalTest, BeforeTodaysFalTheCardLeadsToTheDailyChallenge) {
    use_small_catalogue();
    open();
    // Recorded as granted, but the catalogue has no poem for the pick: the other form too.
    for (const QString& last : {QString(), clock.today_key()}) {
        SCOPED_TRACE(last.toStdString());
        services->store.fal_last_date = last;
        if (!last.isEmpty()) services->fal.by_id.clear();
        screen()->relayout();
        EXPECT_FALSE(screen()->today_heading());
        EXPECT_EQ(screen()->today_text()->text(),
                  u"Today's fal arrives the next time you open the game. "
                  u"Until then, try today's challenge."_s);
        EXPECT_EQ(screen()->today_text()->color(), MUTED);
        EXPECT_EQ(screen()->today_button()->text(), u"🗓 Daily"_s);
        EXPECT_FALSE(screen()->open_today());
    }
    test::click(view(), screen()->today_button());
    test::settle();
    ASSERT_EQ(shell->current_name, ScreenId::game);
    auto* game = current_as<GameScreen>();
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->daily());
    EXPECT_FALSE(game->autoplay());
}

TEST_F(FalTest, TheTreasuryListsEveryPoemInCatalogueOrderWithItsLockedPlaces) {
    use_small_catalogue();
    arrange(u"fa"_s).store.fal_collected = {u"r1"_s};
    open();  // the gift collects h1
    EXPECT_EQ(screen()->treasury_heading()->text(), u"📜 گنجینهٔ شعر (۲/۳)"_s);
    EXPECT_EQ(screen()->treasury_heading()->color(), GOLD);
    ASSERT_EQ(screen()->rows().size(), 3u);
    EXPECT_EQ(row_of(u"h1"_s)->text(), u"📜 first line of h1 — حافظ"_s);
    EXPECT_EQ(row_of(u"h1"_s)->bg(), QColor(FalScreen::CARD_BG));
    EXPECT_FALSE(row_of(u"s1"_s));
    auto* locked = dynamic_cast<Panel*>(screen()->rows()[1]);
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->color(), QColor(FalScreen::LOCKED_BG));
    const auto labels = test::find_all<Label>(locked);
    ASSERT_EQ(labels.size(), 1u);
    // Cut short at the row's edge.
    EXPECT_TRUE(labels[0]->text().startsWith(u"🔒 ؟؟؟ — به هدف‌ها برس"_s)) << labels[0]->text().toStdString();
    EXPECT_TRUE(labels[0]->text_fits());
    EXPECT_EQ(labels[0]->color(), MUTED);
    // Rows stand 8 apart, top to bottom in catalogue order.
    EXPECT_EQ(scene_box(screen()->rows()[1]).top(), scene_box(screen()->rows()[0]).bottom() + 8);
    EXPECT_EQ(scene_box(screen()->rows()[2]).top(), scene_box(screen()->rows()[1]).bottom() + 8);
    // A locked row opens nothing.
    test::click(view(), locked);
    EXPECT_FALSE(screen()->card());
    test::click(view(), row_of(u"r1"_s));
    ASSERT_TRUE(screen()->card());
    EXPECT_EQ(screen()->card_poem().id, u"r1"_s);
    // A treasury poem is shared as that poem, under its own poet's name.
    EXPECT_EQ(screen()->share_button()->text(), u"📤 کپی و ارسال این شعر"_s);
    test::click(view(), screen()->share_button());
    EXPECT_TRUE(clipboard.held.startsWith(u"🔮 فال مولوی من — "_s)) << clipboard.held.toStdString();
}

TEST_F(FalTest, ADragOverACollectedRowScrollsTheListAndOpensNothing) {
    Services& s = arrange();
    for (const Poem& p : s.fal.poems) s.store.fal_collected.append(p.id);
    open();
    Widget* first = screen()->rows().front();
    const QPointF from = scene_box(first).center();
    test::touch_drag(view(), from, from - QPointF(0, 200));
    test::settle();
    EXPECT_GT(screen()->list()->offset(), 100);
    EXPECT_FALSE(screen()->card());
    test::mouse_drag(view(), from, from + QPointF(0, 150));
    EXPECT_FALSE(screen()->card());
}

TEST_F(FalTest, WithEveryPoemCollectedThereIsNoKeyButtonAndTheHeadingReadsNOfN) {
    use_small_catalogue();
    Services& s = arrange(u"fa"_s);
    s.store.fal_collected = {u"h1"_s, u"s1"_s, u"r1"_s};
    s.store.inventory[u"key"_s] = 3;
    open();
    EXPECT_FALSE(screen()->key_button());
    EXPECT_EQ(screen()->treasury_heading()->text(), u"📜 گنجینهٔ شعر (۳/۳)"_s);
}

TEST_F(FalTest, AnEmptyCatalogueShowsTheHeadingWithNothingAndNoKey) {
    write_catalogue("not a catalogue");
    arrange(u"fa"_s).store.inventory[u"key"_s] = 3;
    open();
    EXPECT_TRUE(screen()->treasury_heading()->text().endsWith(u"(۰/۰)"_s));
    EXPECT_TRUE(screen()->rows().empty());
    EXPECT_FALSE(screen()->key_button());
    EXPECT_EQ(screen()->today_button()->text(), u"🗓 چالش روزانه"_s);
}

TEST_F(FalTest, WithoutAKeyTheDimmedKeyButtonOpensTheShopAndCollectsNothing) {
    use_small_catalogue();
    open();
    Button* key = screen()->key_button();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->text(), u"🗝 Use a key (0)"_s);
    EXPECT_EQ(key->bg(), QColor(UI::BUTTON_BG));
    const QStringList collected = services->store.fal_collected;
    test::click(view(), key);
    EXPECT_EQ(shell->current_name, ScreenId::shop);
    EXPECT_EQ(services->store.fal_collected, collected);
    EXPECT_EQ(saved().fal_collected, collected);
    // The shop leads back to where the player came from, by its button and by the back key;
    // opened from the menu it leads back to the menu.
    auto* shop = current_as<ShopScreen>();
    ASSERT_TRUE(shop);
    test::click(view(), shop->back_button());
    test::settle();
    EXPECT_EQ(shell->current_name, ScreenId::fal);
    test::click(view(), screen()->key_button());
    shell->back();
    test::settle();
    EXPECT_EQ(shell->current_name, ScreenId::fal);
    show(ScreenId::menu);
    show(ScreenId::shop);
    shell->back();
    test::settle();
    EXPECT_EQ(shell->current_name, ScreenId::menu);
}

TEST_F(FalTest, AKeyUnlocksTheNextLockedPoemAndOpensItsCard) {
    use_small_catalogue();
    arrange().store.inventory[u"key"_s] = 2;
    open();
    ASSERT_EQ(services->store.fal_collected, QStringList{u"h1"_s});
    EXPECT_EQ(screen()->key_button()->text(), u"🗝 Use a key (2)"_s);
    EXPECT_EQ(screen()->key_button()->bg(), PURPLE);
    const int coins = test::sounding(services->sfx, u"coin"_s);
    test::click(view(), screen()->key_button());

    EXPECT_EQ(services->store.fal_collected, (QStringList{u"h1"_s, u"s1"_s}));
    EXPECT_EQ(services->economy.count(Item::key), 1);
    EXPECT_EQ(saved().inventory.value(u"key"_s), 1);
    EXPECT_EQ(saved().fal_collected, (QStringList{u"h1"_s, u"s1"_s}));
    if (audio->available()) {
        EXPECT_EQ(test::sounding(services->sfx, u"coin"_s), coins + 1);
    }
    // The rebuilt screen counts the new poem and shows it on its card, as a treasury poem.
    EXPECT_EQ(screen()->treasury_heading()->text(), u"📜 Poetry Treasury (2/3)"_s);
    EXPECT_TRUE(row_of(u"s1"_s));
    EXPECT_EQ(screen()->key_button()->text(), u"🗝 Use a key (1)"_s);
    ASSERT_TRUE(screen()->card());
    EXPECT_EQ(screen()->card_poem().id, u"s1"_s);
    EXPECT_FALSE(screen()->card_is_daily());
    EXPECT_EQ(screen()->card_heading()->text(), u"📜 سعدی"_s);

    // The last key takes the last poem, and the key button goes.
    screen()->close_card();
    test::click(view(), screen()->key_button());
    EXPECT_EQ(services->store.fal_collected.size(), 3);
    EXPECT_EQ(services->economy.count(Item::key), 0);
    EXPECT_FALSE(screen()->key_button());
}

TEST_F(FalTest, BackClosesAnOpenCardFirstAndThenGoesToTheMenu) {
    open();
    open_today_card();
    QTest::keyClick(view()->viewport(), Qt::Key_Escape);
    test::settle();
    EXPECT_EQ(shell->current_name, ScreenId::fal);
    EXPECT_FALSE(screen()->card());
    EXPECT_FALSE(screen()->card_layer());
    QTest::keyClick(view()->viewport(), Qt::Key_Escape);
    test::settle();
    EXPECT_EQ(shell->current_name, ScreenId::menu);
}

TEST_F(FalTest, TheCloseButtonAndASizeChangeEachTakeTheCardAway) {
    open();
    open_today_card();
    test::click(view(), screen()->close_button());
    test::settle();
    EXPECT_FALSE(screen()->card_layer());
    EXPECT_TRUE(test::named<Widget>(current(), u"card_layer"_s).empty());

    open_today_card();
    resize(QSize(540, 960));
    EXPECT_EQ(shell->current_name, ScreenId::fal);
    EXPECT_FALSE(screen()->card());
    EXPECT_TRUE(test::named<Widget>(current(), u"card_layer"_s).empty());
    EXPECT_TRUE(screen()->today_button());
}

TEST_F(FalTest, TheCardsLayerTakesTouchesMeantForTheScreenBehindIt) {
    open();
    open_today_card();
    const QPointF back = scene_box(screen()->back_button()).center();
    ASSERT_FALSE(scene_box(screen()->close_button()).contains(back));
    test::click_at(view(), back);
    test::touch_tap_at(view(), back);
    test::settle();
    EXPECT_EQ(shell->current_name, ScreenId::fal);
    EXPECT_TRUE(screen()->card());
}

TEST_F(FalTest, SharingCopiesTheFalAndShowsTheToastOnTheCardsLayer) {
    open();
    open_today_card();
    const Poem poem = screen()->card_poem();
    test::click(view(), screen()->share_button());
    EXPECT_EQ(clipboard.held, services->share.fal_text(poem));
    Toast* toast = screen()->toast();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->text(), services->i18n.t(u"copied"));
    EXPECT_EQ(toast->parentItem(), screen()->card_layer());
    EXPECT_GT(toast->zValue(), screen()->card()->zValue());
    const QRectF box = scene_box(toast);
    EXPECT_EQ(box.top(), 1280 - 110);
    EXPECT_EQ(box.size(), QSizeF(460, 60));
    EXPECT_EQ(box.center().x(), 360);
    EXPECT_EQ(toast->stay_ms(), FalScreen::TOAST_STAY_MS);
    EXPECT_EQ(toast->fade_ms(), FalScreen::TOAST_FADE_MS);
    // It fades out and goes by itself; the card stays.
    EXPECT_TRUE(wait_until([this] { return !screen()->toast(); }));
    EXPECT_TRUE(screen()->card());

    // Without a clipboard the toast says the copy failed; closing the card takes it away.
    clipboard.present = false;
    clipboard.held.clear();
    test::click(view(), screen()->share_button());
    ASSERT_TRUE(screen()->toast());
    EXPECT_EQ(screen()->toast()->text(), services->i18n.t(u"copy_failed"));
    EXPECT_TRUE(clipboard.held.isEmpty());
    QPointer<Toast> shown = screen()->toast();
    test::click(view(), screen()->close_button());
    test::settle();
    EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace tilvana
