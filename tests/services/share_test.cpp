// The share texts line by line in both interface languages, the emoji squares, and the hand-off
// of a text to the clipboard and the share sheet, fake and real.
#include "services/share.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "platform/clipboard.h"
#include "platform/share_sheet.h"
#include "store/store_fixture.h"
#include "support/fake_clipboard.h"
#include "support/fake_share_sheet.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// 1 Farvardin 1403.
const QDateTime NOWRUZ_1403(QDate(2024, 3, 20), QTime(18, 0));

// Wires a real Share to a fixed clock and to fakes for the clipboard and the share sheet, so a
// test can read back exactly what was handed over. Members are initialised in the order declared:
// brand needs i18n, and share needs all the others, so share has to stay last.
class ShareTest : public ::testing::Test {
protected:
    FixedClock clock{NOWRUZ_1403};
    I18n i18n;
    StoreBrand brand{i18n};
    FakeClipboard clipboard;
    FakeShareSheet sheet;
    Share share{i18n, clock, brand, clipboard, sheet};

    // Bottom row 2, 4, 8, empty, stone; a 16 in column 0 of the second row.
    static Board::Grid example_grid() {
        // The braces zero every cell, and zero is an empty square. The grid is indexed column
        // first with row 0 at the bottom, while the text prints the top row first, so grid[0][1] =
        // 16 comes out as the first square of the last but one row.
        Board::Grid grid{};
        const qint64 bottom[] = {2, 4, 8, 0, Board::STONE};
        for (int col = 0; col < Board::COLS; ++col) grid[col][0] = bottom[col];
        grid[0][1] = 16;
        return grid;
    }
    // split keeps empty parts, so a blank line shows up as an empty string and counts towards the
    // sizes and indexes the tests use.
    static QStringList lines(const QString& text) { return text.split(u'\n'); }
};

// The fixed clock stands at 20 March 2024, which the text gives as 1 Farvardin without a year. The
// 14 lines are two of heading, a blank, seven board rows, a blank, the streak, the invitation and
// the store line; other tests index into this layout.
TEST_F(ShareTest, DailyTextOfTheExampleBoardReadsLineForLine) {
    const QString text = share.daily_text(example_grid(), 1234, 3);
    const QStringList expected = {
        u"🗓 چالش روزانه Tilvana — ۱ فروردین"_s,
        u"امتیاز من: ۱۲۳۴"_s,
        QString(),
        u"⬜⬜⬜⬜⬜"_s,
        u"⬜⬜⬜⬜⬜"_s,
        u"⬜⬜⬜⬜⬜"_s,
        u"⬜⬜⬜⬜⬜"_s,
        u"⬜⬜⬜⬜⬜"_s,
        u"🟪⬜⬜⬜⬜"_s,
        u"🟦🟧🟥⬜⬛"_s,
        QString(),
        u"🔥 ۳ روز پیاپی"_s,
        u"چیدمان امروز برای همه یکی است — تو چند می\u200cگیری؟"_s,
        u"بازی «Tilvana» را از فروشگاه اپلیکیشن نصب کن"_s,
    };
    EXPECT_EQ(lines(text), expected);
    EXPECT_FALSE(text.endsWith(u'\n'));
}

TEST_F(ShareTest, StreakOfOneOrLessLeavesItsLineOut) {
    for (qint64 streak : {0, 1}) {
        const QStringList out = lines(share.daily_text(example_grid(), 1234, streak));
        ASSERT_EQ(out.size(), 13) << "streak " << streak;
        EXPECT_EQ(out[10], QString());
        EXPECT_TRUE(out[11].startsWith(u"چیدمان امروز"_s));
    }
    // Two is the smallest streak that is shown, and it takes index 11 again.
    EXPECT_EQ(lines(share.daily_text(example_grid(), 0, 2))[11], u"🔥 ۲ روز پیاپی"_s);
}

TEST_F(ShareTest, SquaresForEveryTileValue) {
    // 2 to 64 each have a square of their own. Any other tile in the table is yellow: 128 and
    // above, but also 3 and -7, which are not powers of two, so an unexpected value still gives a
    // square.
    const std::pair<qint64, const char*> cases[] = {
        {0, "⬜"},   {-1, "⬛"},  {2, "🟦"},   {4, "🟧"},   {8, "🟥"},
        {16, "🟪"},  {32, "🟩"},  {64, "🟫"},  {128, "🟨"}, {2048, "🟨"},
        {1 << 20, "🟨"}, {3, "🟨"}, {-7, "🟨"},
    };
    for (const auto& [value, square] : cases)
        EXPECT_EQ(Share::square(value), QString::fromUtf8(square)) << "value " << value;

    // Row 6 is the top of the seven rows, so it is the first board line, at index 3 after the two
    // heading lines and the blank.
    Board::Grid grid{};
    grid[1][6] = 128;
    grid[3][6] = 2048;
    EXPECT_EQ(lines(share.daily_text(grid, 0, 0))[3], u"⬜🟨⬜🟨⬜"_s);
}

// Share is not rebuilt after the change of locale: store_line and daily_text follow the language
// set at the moment of the call, in both directions.
TEST_F(ShareTest, EnglishChangesOnlyTheDigitsAndTheStoreLine) {
    i18n.set_locale(u"en"_s);
    EXPECT_EQ(brand.name_for_locale(), StoreBrand::EN);
    EXPECT_EQ(share.store_line(), u"Get \"Tilvana\" on the app store"_s);
    const QStringList out = lines(share.daily_text(example_grid(), 1234, 3));
    ASSERT_EQ(out.size(), 14);
    EXPECT_EQ(out[0], u"🗓 چالش روزانه Tilvana — 1 فروردین"_s);
    EXPECT_EQ(out[1], u"امتیاز من: 1234"_s);
    EXPECT_EQ(out[11], u"🔥 3 روز پیاپی"_s);
    EXPECT_EQ(out[13], u"Get \"Tilvana\" on the app store"_s);

    i18n.set_locale(u"fa"_s);
    EXPECT_EQ(brand.name_for_locale(), StoreBrand::FA);
    EXPECT_EQ(share.store_line(), u"بازی «Tilvana» را از فروشگاه اپلیکیشن نصب کن"_s);
}

// Eleven lines are the heading, a blank, four verse lines, the poet, a blank, the interpretation,
// a blank and the invitation. Unlike the daily text, the heading's date carries the year.
TEST_F(ShareTest, FalTextOfAFourLineVerseHasElevenLines) {
    const Poem poem{u"hafez-001"_s, u"حافظ"_s, u"مصراع یک\nمصراع دو\nمصراع سه\nمصراع چهار"_s,
                    u"امروز روز خوبی است. صبور باش."_s};
    const QStringList expected = {
        u"🔮 فال حافظ من — ۱ فروردین ۱۴۰۳"_s,
        QString(),
        u"مصراع یک"_s,
        u"مصراع دو"_s,
        u"مصراع سه"_s,
        u"مصراع چهار"_s,
        u"— حافظ"_s,
        QString(),
        u"تعبیر: امروز روز خوبی است. صبور باش."_s,
        QString(),
        u"فال امروزت را هم بگیر ✨ بازی «Tilvana» را از فروشگاه اپلیکیشن نصب کن"_s,
    };
    EXPECT_EQ(lines(share.fal_text(poem)), expected);

    i18n.set_locale(u"en"_s);
    // Moving the clock between two calls on the same poem shows that the date is taken at the
    // call: 20 December 2024 reads as 30 Azar 1403.
    clock.set(QDateTime(QDate(2024, 12, 20), QTime(9, 0)));
    const QStringList out = lines(share.fal_text(poem));
    ASSERT_EQ(out.size(), 11);
    EXPECT_EQ(out[0], u"🔮 فال حافظ من — 30 آذر 1403"_s) << "the date of the moment of sharing";
    EXPECT_EQ(out[10], u"فال امروزت را هم بگیر ✨ Get \"Tilvana\" on the app store"_s);
}

// A verse of two lines gives 11 - 2 = 9 lines and puts the poet at index 4. With no poet the
// heading drops the name together with its space, while the line under the verse keeps its dash.
TEST_F(ShareTest, FalTextNamesThePoetOfTheCard) {
    const std::pair<QString, QString> cases[] = {
        {u"حافظ"_s, u"🔮 فال حافظ من — ۱ فروردین ۱۴۰۳"_s},
        {u"خیام"_s, u"🔮 فال خیام من — ۱ فروردین ۱۴۰۳"_s},
        {u"فردوسی"_s, u"🔮 فال فردوسی من — ۱ فروردین ۱۴۰۳"_s},
        {QString(), u"🔮 فال من — ۱ فروردین ۱۴۰۳"_s},
    };
    for (const auto& [poet, first] : cases) {
        const Poem poem{u"x-001"_s, poet, u"مصراع یک\nمصراع دو"_s, u"تعبیر کوتاه."_s};
        const QStringList out = lines(share.fal_text(poem));
        ASSERT_EQ(out.size(), 9) << poet.toStdString();
        EXPECT_EQ(out[0], first);
        EXPECT_EQ(out[4], poet.isEmpty() ? u"— "_s : u"— "_s + poet);
    }
}

TEST_F(ShareTest, ShareTextCopiesThenOffersTheShareSheet) {
    EXPECT_TRUE(share.share_text(u"متن"_s));
    EXPECT_EQ(clipboard.held, u"متن"_s);
    ASSERT_EQ(sheet.shared.size(), 1);
    EXPECT_EQ(sheet.shared[0].text, u"متن"_s);
    EXPECT_EQ(sheet.shared[0].chooser_title, u"ارسال"_s);
}

// The older text stands for what a refused copy leaves behind. The result follows the clipboard
// alone: it is false although the sheet was offered the text.
TEST_F(ShareTest, ShareTextReportsAClipboardThatDidNotKeepTheText) {
    clipboard.keeps_text = false;
    clipboard.held = u"older"_s;
    EXPECT_FALSE(share.share_text(u"متن"_s));
    EXPECT_EQ(sheet.shared.size(), 1);
}

// An absent clipboard is not even asked to take the text, and the failed copy must not stop the
// sheet.
TEST_F(ShareTest, WithoutAClipboardTheShareSheetIsStillTried) {
    clipboard.present = false;
    EXPECT_FALSE(share.share_text(u"متن"_s));
    EXPECT_TRUE(clipboard.set_calls.isEmpty());
    ASSERT_EQ(sheet.shared.size(), 1);
    EXPECT_EQ(sheet.shared[0].text, u"متن"_s);
}

// A missing sheet does not turn the result false, because the copy worked.
TEST_F(ShareTest, WithoutAShareSheetTheTextStaysOnTheClipboard) {
    sheet.present = false;
    EXPECT_TRUE(share.share_text(u"متن"_s));
    EXPECT_TRUE(sheet.shared.isEmpty());
    EXPECT_EQ(clipboard.held, u"متن"_s);
}

// Built without the fixture because it needs the system classes in place of the fakes. It skips
// where the platform offers no clipboard.
TEST(ShareSystem, RealClipboardWithoutAShareSheet) {
    SystemClipboard system_clipboard;
    SystemShareSheet system_sheet;
    if (!system_clipboard.available()) GTEST_SKIP() << "this platform has no clipboard";
    EXPECT_FALSE(system_sheet.available()) << "no share sheet off Android";

    FixedClock clock{NOWRUZ_1403};
    I18n i18n;
    StoreBrand brand{i18n};
    Share share{i18n, clock, brand, system_clipboard, system_sheet};
    Board::Grid grid{};
    grid[2][0] = 64;
    const QString text = share.daily_text(grid, 77, 4);
    EXPECT_TRUE(share.share_text(text));
    // Read once through Qt directly and once through the wrapper, so a wrapper that merely
    // remembered its own text would not pass.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_EQ(system_clipboard.text(), text);
}

}  // namespace
}  // namespace tilvana
