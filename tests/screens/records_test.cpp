// The records screen: the top scores with their Jalali dates, today's best, the achievements, the
// state after a reset and the layout, in both languages.

#include <gtest/gtest.h>

#include "screens/records_screen.h"
#include "screens/settings_screen.h"
#include "screen_helpers.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;
using test::scene_box;

const QColor MUTED(UI::MUTED);
const QColor GOLD(UI::GOLD);

// Gives null unless the panel holds exactly one label. A row that gained a second label would
// therefore fail its test's null check instead of having an arbitrary label compared.
Label* row_label(Panel* row) {
    const auto labels = test::find_all<Label>(row);
    return labels.size() == 1 ? labels.front() : nullptr;
}

// What a row reads, without the invisible marks that set its direction.
QString visible(const QString& text) {
    // remove() edits the string in place, so it works on a copy and the label's own text keeps its
    // marks.
    return QString(text).remove(QChar(0x200E)).remove(QChar(0x200F));
}

// Fixture for the tests below: the base class is told to work on the records screen, and the two
// helpers read whatever screen and services are current at the time of the call.
class RecordsTest : public test::ScreenTest {
protected:
    RecordsTest() : ScreenTest(ScreenId::records) {}

    // Looks the screen up on each call rather than keeping a pointer, because the tests close and
    // reopen the screen inside their loops.
    RecordsScreen* screen() const { return current_as<RecordsScreen>(); }

    // Compares the whole font with the bold one the UI hands out at the same pixel size, so a
    // label in a different family also counts as not bold.
    bool is_bold(const Label* l) const {
        return l->font() == services->ui.font(l->font().pixelSize(), true);
    }
};

// The month name is Persian in both languages and only the digits follow the locale. The dates sit
// on calendar edges: 20 March 2024 is the first day of the Jalali year, so 15 March is still day
// 25 of the last month, and 20 December is day 30 of the ninth.
TEST_F(RecordsTest, AStoredDateReadsAsJalaliDayAndPersianMonthInTheLanguagesDigits) {
    const test::DateCase cases[] = {
        {"en", u"2024-03-15"_s, u"25 اسفند"_s},
        {"fa", u"2024-03-15"_s, u"۲۵ اسفند"_s},
        {"en", u"2024-03-20"_s, u"1 فروردین"_s},
        {"fa", u"2024-12-20"_s, u"۳۰ آذر"_s},
        // Anything that does not split in three at its hyphens stays as it is.
        {"en", u"2024-03"_s, u"2024-03"_s},
        {"fa", u"20240315"_s, u"20240315"_s},
        {"en", u"2024-03-15-01"_s, u"2024-03-15-01"_s},
        {"en", u""_s, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((QString::fromLatin1(c.locale) + u' ' + c.stored).toStdString());
        // A new I18n for each case keeps one locale from leaking into the next; score_date is
        // static and needs no open screen.
        I18n i18n;
        i18n.set_locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(RecordsScreen::score_date(c.stored, i18n), c.shown);
    }
}

TEST_F(RecordsTest, EveryTopScoreIsARowWithRankScoreAndDateTheFirstInBold) {
    // The third date is deliberately incomplete, so it must appear unchanged, with Latin digits
    // even in the Persian row.
    const QList<ScoreRecord> scores = {
        {24816, u"2024-03-15"_s}, {12040, u"2024-09-22"_s}, {512, u"2024-03"_s}};
    const struct {
        const char* locale;
        QStringList rows;
        bool rtl;
    } cases[] = {
        {"en",
         {u"1.  24816        25 اسفند"_s, u"2.  12040        1 مهر"_s, u"3.  512        2024-03"_s},
         false},
        {"fa",
         {u"۱.  ۲۴۸۱۶        ۲۵ اسفند"_s, u"۲.  ۱۲۰۴۰        ۱ مهر"_s, u"۳.  ۵۱۲        2024-03"_s},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // The store has to be filled before open(), since the rows are expected as soon as the
        // screen is up.
        arrange(QString::fromLatin1(c.locale)).store.top_scores = scores;
        open();
        const auto& rows = screen()->score_rows();
        // Fatal on a mismatch, because the loop and the order checks below index into rows.
        ASSERT_EQ(rows.size(), std::size_t(c.rows.size()));
        EXPECT_FALSE(screen()->empty_scores());
        for (int i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE(i);
            Panel* row = rows[std::size_t(i)];
            Label* label = row_label(row);
            ASSERT_TRUE(label);
            // Only this comparison strips the marks; the direction check needs the raw text. Qt
            // decides direction by the first strongly directional character, and digits are not
            // strong. Unmarked, the English "25 اسفند" row would read right to left because of its
            // month, and the Persian row ending in 2024-03 would read left to right.
            EXPECT_EQ(visible(label->text()), c.rows[i]);
            // A row reads in the language's direction, whatever its date is written in.
            EXPECT_EQ(label->text().isRightToLeft(), c.rtl);
            EXPECT_EQ(is_bold(label), i == 0);
            EXPECT_EQ(label->color(), QColor(Qt::white));
            EXPECT_EQ(row->color(), services->ui.panel_color());
            EXPECT_TRUE(label->text_fits());
        }
        // Highest first, in list order, under the gold heading.
        Label* heading = test::find_label(screen()->list(), services->i18n.t(u"top_scores"));
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->color(), GOLD);
        EXPECT_TRUE(is_bold(heading));
        // Allows less than one unit of overlap, which absorbs fractional positions.
        EXPECT_LT(scene_box(heading).bottom(), scene_box(rows.front()).top() + 1);
        EXPECT_LT(rows[0]->y(), rows[1]->y());
        EXPECT_LT(rows[1]->y(), rows[2]->y());
        close();
    }
}

// Day keys are written without hyphens, unlike the dates of top scores. The cases rely on the test
// clock's day being 20260321: with 9000 stored for the day before and 45 for today, the line must
// show 45, and with only the older entry there is no line.
TEST_F(RecordsTest, TodaysBestShowsOnlyForTodaysDayKey) {
    const struct {
        const char* locale;
        QMap<QString, qint64> daily_best;
        QString line;  // empty: no line
    } cases[] = {
        {"en", {{u"20260321"_s, 3120}}, u"🗓 Today's best: 3120"_s},
        {"fa", {{u"20260321"_s, 3120}}, u"🗓 بهترین امتیاز امروز: ۳۱۲۰"_s},
        {"en", {{u"20260320"_s, 9000}, {u"20260321"_s, 45}}, u"🗓 Today's best: 45"_s},
        {"en", {{u"20260320"_s, 9000}}, u""_s},
        {"en", {}, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        arrange(QString::fromLatin1(c.locale)).store.daily_best = c.daily_best;
        open();
        Label* line = screen()->today_best();
        if (c.line.isEmpty()) {
            EXPECT_FALSE(line);
            // A null today_best() alone would not rule out a line that is drawn but not reported,
            // so every label on the screen is searched for the calendar mark.
            for (const QString& text : test::labels_text(current()))
                EXPECT_FALSE(text.startsWith(u"🗓"_s)) << text.toStdString();
        } else {
            ASSERT_TRUE(line);
            EXPECT_EQ(line->text(), c.line);
            EXPECT_TRUE(line->text_fits());
        }
        close();
    }
}

// Nothing is arranged here, so the test relies on the fixture starting in English with no scores.
TEST_F(RecordsTest, WithoutScoresTheMutedEmptyNoteStandsInstead) {
    open();
    EXPECT_TRUE(screen()->score_rows().empty());
    Label* empty = screen()->empty_scores();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), u"No games yet — go play!"_s);
    EXPECT_EQ(empty->color(), MUTED);
}

TEST_F(RecordsTest, AchievementsAreListedInOrderWithMarksAndColours) {
    // Stored in the reverse of display order, to show that the rows follow the fixed list and not
    // the order of unlocking.
    arrange().store.achievements = {u"chain3"_s, u"merge1"_s};
    open();
    const auto& rows = screen()->achievement_rows();
    ASSERT_EQ(rows.size(), ACHIEVEMENTS.size());
    // Must match ACHIEVEMENTS in order and length, because the loop runs over these names while
    // indexing the rows. A new achievement needs its name added here at the same place.
    const QStringList names = {u"First merge"_s, u"Make tile 64"_s, u"Make tile 256"_s,
                               u"Make tile 1024"_s, u"Make tile 2048"_s, u"x3 chain"_s,
                               u"x5 chain"_s, u"Score 10,000"_s, u"Play 25 games"_s,
                               u"Play a daily challenge"_s};
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        // Positions of the two stored ids: merge1 is "First merge" at 0 and chain3 is "x3 chain"
        // at 5.
        const bool unlocked = i == 0 || i == 5;
        Panel* row = rows[std::size_t(i)];
        Label* label = row_label(row);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), (unlocked ? u"✅  "_s : u"🔒  "_s) + names[i]);
        EXPECT_EQ(is_bold(label), unlocked);
        EXPECT_EQ(label->color(), unlocked ? QColor(Qt::white) : MUTED);
        EXPECT_EQ(row->color(), unlocked ? services->ui.panel_color() : QColor(0x20242f));
        if (i > 0) {
            EXPECT_GT(row->y(), rows[std::size_t(i - 1)]->y());
        }
    }
    Label* heading = test::find_label(screen()->list(), u"Achievements"_s);
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->color(), GOLD);
    EXPECT_LT(heading->y(), rows.front()->y());
}

TEST_F(RecordsTest, AfterAResetTheScoresAreGoneAndAllTenAchievementsLocked) {
    Store& store = arrange().store;
    store.top_scores = {{5000, u"2026-03-20"_s}, {100, u"2026-03-19"_s}};
    store.achievements = test::every_achievement_id();
    // Filed under the test clock's today, so the missing line at the end comes from the reset and
    // not from an old date.
    store.daily_best = {{u"20260321"_s, 700}};
    launch();
    show(ScreenId::settings);
    auto* settings = current_as<SettingsScreen>();
    ASSERT_TRUE(settings);
    test::click(view(), settings->reset_button());
    // The reset takes two clicks. The settings screen is fetched again for each later click, so
    // nothing here depends on the earlier pointer surviving a rebuild.
    test::click(view(), current_as<SettingsScreen>()->reset_button());
    test::click(view(), current_as<SettingsScreen>()->back_button());
    test::settle();
    ASSERT_EQ(shell->current_name, ScreenId::menu);

    show(ScreenId::records);
    EXPECT_TRUE(screen()->score_rows().empty());
    ASSERT_TRUE(screen()->empty_scores());
    EXPECT_FALSE(screen()->today_best());
    const auto& rows = screen()->achievement_rows();
    ASSERT_EQ(rows.size(), 10u);
    for (Panel* row : rows) EXPECT_TRUE(row_label(row)->text().startsWith(u"🔒"_s));
}

TEST_F(RecordsTest, TheLayoutFitsEverySupportedWindowInBothLanguagesAndTheListScrolls) {
    const QSize sizes[] = {{360, 640}, {540, 960}, {720, 1280}, {1080, 1920}, {1440, 2560}};
    for (const QString& locale : {u"fa"_s, u"en"_s}) {
        for (const QSize size : sizes) {
            SCOPED_TRACE((locale + u" %1x%2"_s.arg(size.width()).arg(size.height())).toStdString());
            Store& store = arrange(locale).store;
            store.top_scores.clear();
            // Ten seven-digit scores, from 9999999 down to 9999990, already in descending order,
            // make the rows wide as well as many.
            for (int i = 0; i < 10; ++i) store.top_scores.append({9'999'999 - i, u"2025-09-30"_s});
            store.achievements = test::every_achievement_id();
            store.daily_best = {{clock.today_key(), 1'234'567}};
            // Set before open(), so that the screen is laid out at this size from the start.
            window_size = size;
            open();

            const QRectF window(QPointF(0, 0), QSizeF(size));
            Label* title = test::find_label(current(), services->i18n.t(u"records").prepend(u"🏆 "_s));
            ASSERT_TRUE(title);
            EXPECT_TRUE(title->text_fits());
            ScrollList* list = screen()->list();
            Button* back = screen()->back_button();
            EXPECT_TRUE(window.contains(scene_box(title)));
            EXPECT_TRUE(window.contains(scene_box(list)));
            EXPECT_TRUE(window.contains(scene_box(back)));
            EXPECT_LE(scene_box(title).bottom(), scene_box(list).top());
            EXPECT_LE(scene_box(list).bottom(), scene_box(back).top());
            // Keeps the button at the foot of the window: at a height of 640 its lower edge must
            // be below 576.
            EXPECT_GT(scene_box(back).bottom(), size.height() * 0.9);
            EXPECT_TRUE(back->label()->text_fits());

            // Every line and row fits the column's width and its own box.
            const qreal width = list->size().width();
            for (Label* l : test::find_all<Label>(list)) {
                EXPECT_TRUE(l->text_fits()) << l->text().toStdString();
                // Mapped into the list's content, so the limits are the column's own edges and do
                // not depend on where the list sits in the window.
                const QRectF r = l->mapRectToItem(list->content(), l->box());
                EXPECT_GE(r.left(), 0) << l->text().toStdString();
                EXPECT_LE(r.right(), width) << l->text().toStdString();
            }
            // Rows never overlap.
            std::vector<Panel*> rows = screen()->score_rows();
            // Joined into one sequence so that the last score row is also checked against the
            // first achievement row.
            rows.insert(rows.end(), screen()->achievement_rows().begin(),
                        screen()->achievement_rows().end());
            for (std::size_t i = 1; i < rows.size(); ++i)
                EXPECT_GE(rows[i]->y(), rows[i - 1]->y() + rows[i - 1]->size().height());

            // Twenty rows need more than the window: the wheel brings the last into view.
            if (list->max_offset() > 0) {
                // A wheel notch is 120 units in Qt, so this is 200 notches down, far past the end;
                // the offset must stop exactly at its maximum.
                test::wheel(view(), scene_box(list).center(), -120 * 200);
                EXPECT_EQ(list->offset(), list->max_offset());
                EXPECT_LE(rows.back()->y() + rows.back()->size().height(),
                          list->visible_rect().bottom() + 0.5);
            }
            close();
        }
    }
}

}  // namespace
}  // namespace tilvana
