// The missions screen: today's card, the archive of past days, the mission swap and the way back,
// driven with real mouse and touch input at the window sizes the game supports.

#include <gtest/gtest.h>

#include <QSet>

#include "screens/screen_toast.h"
#include "screens/tasks_screen.h"
#include "screen_helpers.h"
#include "support/mission_printers.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;
using test::named;
using test::only;
using test::scene_box;

// Fills a store with missions and archived days, opens the missions screen on it and checks the
// items found there by name, text, colour and place. The tests put their data into the store after
// arrange() and before open(), and loops that reopen the screen end each round with close(), so
// that the next round starts from its own arrangement. Cards, swap buttons and the list are looked
// up in the current screen at the time of the call. The swap tests also compare the mission list
// and the stock with what they were before the tap or drag.
const QColor MINT(0x9fe8c4);
const QColor MUTED(UI::MUTED);

// `done` is taken as given and not worked out from the numbers, so a finished mission needs both:
// mission(id, 30, 30, true).
Mission mission(const QString& id, qint64 target, qint64 progress, bool done = false) {
    return {id, target, progress, 500, done};
}

// Builds an archived day whose first `done` missions stand at 10 of 10 and the others at 4 of 10:
// past_day(d, 2) gives two finished missions and one at 4. A total of 0 gives a day without
// missions. `done` must not exceed `total`, or the day's count would disagree with its items.
MissionDay past_day(const QString& d, qint64 done, qint64 total = 3) {
    // The day carries its own done and total numbers beside the items, so both have to be filled
    // to match.
    MissionDay day{d, done, total, {}};
    // Three kinds are enough for the usual day; the index wraps, so a fourth mission would repeat
    // the first kind.
    const QStringList ids = {u"m_merges"_s, u"m_games"_s, u"m_chain"_s};
    for (qint64 i = 0; i < total; ++i)
        day.items.append({ids[int(i % 3)], 10, i < done ? 10 : 4, i < done});
    return day;
}

// The two ways a finger reaches the screen.
const struct Input {
    // Names the round in SCOPED_TRACE, so that a failure tells which kind of input it came from.
    const char* how;
    bool touch;
} INPUTS[] = {{"mouse", false}, {"touch", true}};

// The lookups below search current() at each call and keep nothing. After a swap, a resize or a
// reopening, the tests therefore call them again instead of reusing earlier pointers.
class TasksTest : public test::ScreenTest {
protected:
    TasksTest() : ScreenTest(ScreenId::tasks) {}

    // One swap in stock and an archive of `days` days (at most ten, from the 10th of March on),
    // `done` of each day's three missions done.
    Services& arrange_swap_and_archive(int days, qint64 done) {
        Services& s = arrange();
        // Assigning the whole inventory leaves the swap as its only entry, so the tests can expect
        // exactly 1 before a swap and 0 after it.
        s.store.inventory = {{u"reroll"_s, 1}};
        // Cleared first, so that the archive holds exactly `days` days whatever arrange() put
        // there.
        s.store.mission_history.clear();
        // The index becomes the last digit of the date: 0 gives 20260310 and 9 gives 20260319. An
        // index of 10 would make a nine-digit key, hence the limit of ten. The days go in oldest
        // first, the order the store keeps.
        for (int i = 0; i < days; ++i)
            s.store.mission_history.append(past_day(u"2026031"_s + QString::number(i), done));
        return s;
    }

    // Files the list under the test clock's present day, so it counts as today's until the clock
    // moves on; the midnight test relies on that. It replaces the whole list and needs arrange()
    // to have run, since it writes through `services`.
    void set_today(const QList<Mission>& list) { services->store.missions = {clock.today_key(), list}; }

    // The tests index this by position: today's card is first, then the archived days from the
    // newest to the oldest.
    std::vector<Panel*> cards() const { return named<Panel>(current(), u"day_card"_s); }
    // A finished mission has no swap button, so an index here is not always the index of the row.
    // With the first mission done, swaps()[0] belongs to the second track.
    std::vector<IconButton*> swaps() const { return named<IconButton>(current(), u"swap"_s); }
    // The screen must be open: front() on an empty result would be undefined behaviour.
    ScrollList* list() const { return test::find_all<ScrollList>(current()).front(); }
};

TEST_F(TasksTest, AFirstDayShowsTodaysThreeMissionsAndTheEmptyHistoryNote) {
    arrange();
    open();
    const auto all = cards();
    // With no archived days, today's card is the only one.
    ASSERT_EQ(all.size(), 1u);
    Panel* today = all.front();
    EXPECT_EQ(today->color(), QColor(0x1a2030));

    Label* heading = only<Label>(today, u"heading"_s);
    // only() gives a null result when nothing matches, so the test has to stop here before it
    // reads the label.
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), u"Today"_s);
    EXPECT_EQ(heading->color(), services->ui.theme().accent_text);
    EXPECT_EQ(only<Label>(today, u"count"_s)->text(), u"0 of 3 done"_s);

    // The rows are the missions of 21 March 2026 in the order drawn, as
    // "description  (progress/target)".
    const auto rows = named<Label>(today, u"row_text"_s);
    // The size is asserted before the rows are indexed, so a missing row ends the test instead of
    // reading past the vector.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->text(), u"Make 50 merges  (0/50)"_s);
    EXPECT_EQ(rows[1]->text(), u"Score 4000 in one game  (0/4000)"_s);
    EXPECT_EQ(rows[2]->text(), u"Play 5 games  (0/5)"_s);
    EXPECT_EQ(named(today, u"track"_s).size(), 3u);

    Label* empty = only<Label>(current(), u"history_empty"_s);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), services->i18n.t(u"tasks_history_empty"));
    EXPECT_EQ(empty->color(), MUTED);
    EXPECT_TRUE(empty->wrap());
    EXPECT_TRUE(empty->text_fits());
    // The note stands below today's card, where the archived days would otherwise begin.
    EXPECT_GE(scene_box(empty).top(), scene_box(today).bottom());
}

// The 0 of 0 case is the one to watch: done equals total there, yet the count stays muted, so
// comparing the two numbers alone is not enough to choose mint.
TEST_F(TasksTest, APastDaysCountTurnsMintOnlyWhenEveryMissionWasDone) {
    const struct {
        qint64 done, total;
        QString text;
        QColor color;
    } cases[] = {
        {3, 3, u"3 of 3 done"_s, MINT},
        {2, 3, u"2 of 3 done"_s, MUTED},
        {0, 3, u"0 of 3 done"_s, MUTED},
        {0, 0, u"0 of 0 done"_s, MUTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each round arranges anew, so the archive holds just this case's day and card 1 is that
        // day.
        arrange().store.mission_history = {past_day(u"20260320"_s, c.done, c.total)};
        open();
        const auto all = cards();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[1]->color(), QColor(0x161b28));
        Label* count = only<Label>(all[1], u"count"_s);
        EXPECT_EQ(count->text(), c.text);
        EXPECT_EQ(count->color(), c.color);
        EXPECT_EQ(only<Label>(all[1], u"heading"_s)->color(), QColor(Qt::white));
        // One track for each archived mission, and none at all for the day with a total of 0.
        EXPECT_EQ(named(all[1], u"track"_s).size(), std::size_t(c.total));
        // A single archived day is enough to remove the note, even a day without missions.
        EXPECT_FALSE(only<Label>(current(), u"history_empty"_s));
        close();
    }
}

TEST_F(TasksTest, ACardGrowsWithItsRowsAndKeepsRoomForOneWhenEmpty) {
    // Stored oldest first but shown newest first, so the stored order 0, 1, 3 rows appears on the
    // cards as 3, 1, 0.
    arrange().store.mission_history = {past_day(u"20260318"_s, 0, 0), past_day(u"20260319"_s, 0, 1),
                                       past_day(u"20260320"_s, 0, 3)};
    open();
    const auto all = cards();  // today, then the 20th (3 rows), the 19th (1), the 18th (none)
    ASSERT_EQ(all.size(), 4u);
    const qreal three = all[1]->size().height(), one = all[2]->size().height(),
                none = all[3]->size().height();
    // A day without missions is as high as a day with one, so its card does not collapse around
    // the heading.
    EXPECT_EQ(none, one);
    EXPECT_GT(three, one);
    // Today's card has three rows as well and follows the same height rule as an archived one.
    EXPECT_EQ(all[0]->size().height(), three);
}

TEST_F(TasksTest, TodaysCountIsMintWhenAllThreeAreDone) {
    arrange();
    // The list is set by hand because freshly drawn missions start without progress and could not
    // show a finished day.
    set_today({mission(u"m_games"_s, 2, 2, true), mission(u"m_chain"_s, 3, 3, true),
               mission(u"m_tile"_s, 64, 64, true)});
    open();
    Label* count = only<Label>(cards().front(), u"count"_s);
    EXPECT_EQ(count->text(), u"3 of 3 done"_s);
    EXPECT_EQ(count->color(), MINT);
}

TEST_F(TasksTest, APastDayIsHeadedByItsJalaliDateInPersianAndItsIsoDateInEnglish) {
    // The Persian heading gives day and month without the year; 21 March 2025 is the first day of
    // a Jalali year and so checks the turn from one year to the next. The keys with seven or nine
    // characters, with dashes or with a letter are not eight digits and must come out unchanged in
    // either language.
    const test::DateCase cases[] = {
        {"fa", u"20240315"_s, u"۲۵ اسفند"_s},
        {"en", u"20240315"_s, u"2024-03-15"_s},
        {"fa", u"20250321"_s, u"۱ فروردین"_s},
        {"en", u"2024315"_s, u"2024315"_s},
        {"fa", u"2024-03-15"_s, u"2024-03-15"_s},
        {"fa", u"2024031a"_s, u"2024031a"_s},
        {"en", u"202403150"_s, u"202403150"_s},
        {"fa", u""_s, u""_s},
        // Eight digits that are no calendar day stay as stored.
        {"fa", u"20241399"_s, u"20241399"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString() + " " + c.locale);
        arrange(QString::fromLatin1(c.locale)).store.mission_history = {past_day(c.stored, 1)};
        open();
        const auto all = cards();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(only<Label>(all[1], u"heading"_s)->text(), c.shown);
        close();
    }
}

TEST_F(TasksTest, SixtyArchivedDaysGiveSixtyOneCardsNewestFirstUnderToday) {
    QList<MissionDay> days;
    // Day 59 is the last: January's 31 days and February's 28 take up indexes 0 to 58, so index 59
    // is 1 March. i % 4 runs through 0 to 3 missions done, so the archive mixes untouched, partly
    // done and finished days.
    for (int i = 0; i < 60; ++i)  // oldest first, as the store keeps them: Jan 1 .. Mar 1 2026
        days.append(past_day(QString::fromStdString(day_key(add_days({2026, 1, 1}, i))), i % 4));
    arrange().store.mission_history = days;
    open();

    const auto all = cards();
    ASSERT_EQ(all.size(), 61u);
    EXPECT_EQ(only<Label>(all[0], u"heading"_s)->text(), u"Today"_s);
    EXPECT_EQ(only<Label>(all[1], u"heading"_s)->text(), u"2026-03-01"_s);
    EXPECT_EQ(only<Label>(all[60], u"heading"_s)->text(), u"2026-01-01"_s);
    // Strictly greater, so neighbouring cards may not even touch: there has to be a gap between
    // them.
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GT(all[i]->y(), all[i - 1]->y() + all[i - 1]->size().height()) << i;
    // The whole column can be scrolled into view.
    EXPECT_GE(list()->content_height(), all.back()->y() + all.back()->size().height());
    // Far beyond the end on purpose. The list has to stop at its last position, or the last card
    // would not lie in the visible part checked next.
    list()->scroll_to(1e9);
    EXPECT_TRUE(list()->visible_rect().contains(all.back()->mapRectToItem(list()->content(),
                                                                           all.back()->box())));
}

TEST_F(TasksTest, AnArchivedMissionOfAnUnknownKindWithAnEndlessIdStaysInsideItsTrack) {
    // 98 characters without a space, so breaking lines between words cannot make it fit.
    const QString word = u"m_"_s + u"unknownmissionid"_s.repeated(6);
    // The opposite case: 150 characters with many places to break, which could fill too many lines
    // instead of one long one.
    const QString words = u"an unknown mission with very many words in its id "_s.repeated(3);
    for (const char* locale : {"en", "fa"}) {
        SCOPED_TRACE(locale);
        // The narrowest supported width leaves the least room for the text; it is set before the
        // screen is arranged and opened.
        window_size = QSize(360, 640);
        MissionDay day{u"20260320"_s, 0, 3, {}};
        day.items = {{word, 30, 12, false}, {words, 999'999'999'999'999, 7, false},
                     {u"m_games"_s, 5, 2, false}};
        arrange(QString::fromLatin1(locale)).store.mission_history = {day};
        open();
        const auto all = cards();
        ASSERT_EQ(all.size(), 2u);
        const auto tracks = named<Panel>(all[1], u"track"_s);
        ASSERT_EQ(tracks.size(), 3u);
        const I18n& i18n = services->i18n;
        // The expected counts go through i18n.digits() as well, so that the Persian round expects
        // the digits of its own language.
        const QString counts[] = {u"  (%1/%2)"_s.arg(i18n.digits(12), i18n.digits(30)),
                                  u"  (%1/%2)"_s.arg(i18n.digits(7), i18n.digits(999'999'999'999'999)),
                                  u"  (%1/%2)"_s.arg(i18n.digits(2), i18n.digits(5))};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            Label* text = only<Label>(tracks[std::size_t(i)], u"row_text"_s);
            ASSERT_TRUE(text);
            EXPECT_TRUE(text->text_fits()) << text->text().toStdString();
            // However the description is made to fit, the count at its end has to survive whole,
            // even with a fifteen-digit target.
            EXPECT_TRUE(text->text().endsWith(counts[i])) << text->text().toStdString();
            EXPECT_TRUE(scene_box(tracks[std::size_t(i)]).contains(scene_box(text)));
        }
        close();
    }
}

TEST_F(TasksTest, TheBarFollowsProgressAndTurnsGreenWhenDone) {
    arrange();
    set_today({mission(u"m_merges"_s, 30, 30, true), mission(u"m_stones"_s, 5, 0),
               mission(u"m_games"_s, 5, 2)});
    open();
    // The expected fill is progress divided by target: 30 of 30 gives 1.0 and 2 of 5 gives 0.4.
    // With 0 of 5 there must be no fill panel at all, which -1 marks.
    const struct {
        qreal fraction;  // -1: no fill at all
        QColor color;
        qreal opacity;
        QColor icon_tint;
    } rows[] = {
        {1.0, QColor(0x2e7d5b), 1.0, MINT},
        {-1, {}, 0, Qt::white},
        {0.4, services->ui.accent(), 0.85, Qt::white},
    };
    const auto tracks = named<Panel>(cards().front(), u"track"_s);
    ASSERT_EQ(tracks.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Panel* track = tracks[std::size_t(i)];
        EXPECT_EQ(track->color(), QColor(0x0f131e));
        Panel* fill = only<Panel>(track, u"fill"_s);
        const auto& r = rows[i];
        if (r.fraction < 0) {
            EXPECT_FALSE(fill);
        } else {
            ASSERT_TRUE(fill);
            // Compared with a small tolerance because the width is a product of floating-point
            // numbers.
            EXPECT_NEAR(fill->size().width(), track->size().width() * r.fraction, 0.01);
            // The fill starts at the track's own origin, so progress grows from the left edge.
            EXPECT_EQ(fill->pos(), QPointF(0, 0));
            EXPECT_EQ(fill->color(), r.color);
            EXPECT_NEAR(fill->opacity(), r.opacity, 0.001);
        }
        const auto icons = test::find_all<Icon>(track);
        // Exactly one icon below the track: the mission's own. The swap's dice must not turn up
        // here.
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons.front()->tint(), r.icon_tint);
        // The icon stands at the track's right end.
        EXPECT_GT(scene_box(icons.front()).left(), scene_box(track).center().x());
        EXPECT_LE(scene_box(icons.front()).right(), scene_box(track).right());
    }
    EXPECT_EQ(only<Label>(tracks[0], u"row_text"_s)->text(), u"Make 30 merges  (30/30)"_s);
}

TEST_F(TasksTest, TheSwapIsOfferedOnOpenMissionsAndOnlyWorksWithASwapInStock) {
    for (const qint64 stock : {0, 1}) {
        SCOPED_TRACE(stock);
        Services& s = arrange();
        // The same missions are shown with an empty stock and with one swap, so the stock alone
        // accounts for the difference between the rounds.
        s.store.inventory = {{u"reroll"_s, stock}};
        set_today({mission(u"m_merges"_s, 30, 30, true), mission(u"m_stones"_s, 5, 1),
                   mission(u"m_games"_s, 5, 2)});
        open();
        const auto buttons = swaps();
        ASSERT_EQ(buttons.size(), 2u);  // none on the mission already done
        const auto tracks = named<Panel>(cards().front(), u"track"_s);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            IconButton* b = buttons[i];
            // Without a swap it looks spent but still answers a tap, to say why nothing happens.
            EXPECT_TRUE(b->isEnabled());
            // Compares two conditions: faded with a stock of 0, fully opaque with a stock of 1. A
            // button faded in both rounds would fail the second.
            EXPECT_EQ(b->opacity() < 1.0, stock == 0);
            EXPECT_EQ(b->icon() ? b->icon()->name() : QString(), u"dice"_s);
            // Beside its own row's track, never over it.
            const QRectF box = scene_box(b), track = scene_box(tracks[i + 1]);
            EXPECT_GE(box.width(), 40);
            EXPECT_GE(box.height(), 40);
            EXPECT_FALSE(box.intersects(track));
            EXPECT_NEAR(box.center().y(), track.center().y(), 0.5);
        }
        if (stock == 0) {
            // Kept to show that neither tap changed a mission. One tap comes from the mouse and
            // one from a finger, on different buttons, so both kinds of input are covered.
            const QList<Mission> before = s.missions.list_today();
            test::click(view(), buttons[0]);
            test::touch_tap(view(), buttons[1], 3);
            test::settle();
            EXPECT_EQ(s.missions.list_today(), before);
            EXPECT_EQ(swaps().size(), 2u);
            const auto toasts = test::find_all<Toast>(current());
            ASSERT_EQ(toasts.size(), 1u);  // a new tap's toast replaces the last one
            EXPECT_EQ(toasts.front()->text(), s.i18n.t(u"swap_none"));
        }
        close();
    }
}

TEST_F(TasksTest, ATapOnTheSwapReplacesThatMissionSpendsTheSwapAndWritesIt) {
    for (const Input& c : INPUTS) {
        SCOPED_TRACE(c.how);
        // With an archive to scroll, the place in the list is worth keeping.
        Services& s = arrange_swap_and_archive(5, 1);
        set_today({mission(u"m_merges"_s, 30, 12), mission(u"m_stones"_s, 5, 1),
                   mission(u"m_games"_s, 5, 2)});
        open();
        const QList<Mission> before = s.missions.list_today();
        const QSet<QString> ids_before = {u"m_merges"_s, u"m_stones"_s, u"m_games"_s};
        // No player may hold the coin sound beforehand; otherwise finding it after the tap would
        // not show that the swap played it.
        for (int p = 0; p < Sfx::POOL_SIZE; ++p) ASSERT_NE(s.sfx.held_by(p), u"coin"_s);

        // A place away from the top, so that a list that jumped back to 0 after the swap would be
        // noticed.
        list()->scroll_to(20);
        const auto buttons = swaps();
        ASSERT_EQ(buttons.size(), 3u);
        if (c.touch)
            test::touch_tap(view(), buttons[2], 1);
        else
            test::click(view(), buttons[2]);
        test::settle();

        const QList<Mission> after = s.missions.list_today();
        ASSERT_EQ(after.size(), 3);
        // Only the tapped third mission may change; the other two keep their place, progress and
        // state.
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(after[1], before[1]);
        const Mission fresh = after[2];
        // The new mission must differ from all three of the old ones, not just from the one it
        // replaces.
        EXPECT_FALSE(ids_before.contains(fresh.id));
        EXPECT_EQ(fresh.progress, 0);
        EXPECT_EQ(s.economy.count(Item::reroll), 0);

        bool coin = false;
        // Any player of the pool may have taken the sound, so the test looks through all of them.
        for (int p = 0; p < Sfx::POOL_SIZE; ++p) coin = coin || s.sfx.held_by(p) == u"coin"_s;
        EXPECT_TRUE(coin);

        // Written at once: the file already holds the new mission and the spent swap.
        const Store& file = saved();
        EXPECT_EQ(file.inventory.value(u"reroll"_s), 0);
        EXPECT_EQ(file.missions.list, after);

        // The card shows the new mission, the swaps are spent, the list stayed where it was.
        const auto rows = named<Label>(cards().front(), u"row_text"_s);
        ASSERT_EQ(rows.size(), 3u);
        // Checks the description and the progress of 0 and leaves the target open, since the draw
        // decides it.
        EXPECT_TRUE(rows[2]->text().startsWith(s.missions.desc(fresh) + u"  (0/"_s));
        // The only swap was spent, so the buttons are looked up again and each of them has to be
        // faded.
        for (IconButton* b : swaps()) EXPECT_LT(b->opacity(), 1.0);
        EXPECT_DOUBLE_EQ(list()->offset(), 20);
        close();
    }
}

TEST_F(TasksTest, ASwapTappedAfterMidnightSpendsNothingAndShowsTheNewDay) {
    // No archive to begin with, so the one archived card at the end can only be the day left
    // behind.
    Services& s = arrange_swap_and_archive(0, 0);
    set_today({mission(u"m_merges"_s, 30, 12), mission(u"m_stones"_s, 5, 1),
               mission(u"m_games"_s, 5, 2)});
    open();
    // Read before the clock moves: at this point it is still today's key, and it becomes
    // yesterday's below.
    const QString yesterday = clock.today_key();
    const auto buttons = swaps();
    ASSERT_EQ(buttons.size(), 3u);

    // A full day lands on the next date whatever the time of day. The screen is still showing the
    // old missions when the tap comes.
    clock.advance_secs(24 * 3600);
    test::click(view(), buttons[0]);
    test::settle();

    EXPECT_EQ(s.economy.count(Item::reroll), 1);
    // The new day has to be exactly what draw() gives for its key; a swap carried out on it would
    // leave a different mission.
    EXPECT_EQ(s.missions.list_today(), Missions::draw(clock.today_key()));
    // The card now holds the new day's missions, and the day left behind heads the archive.
    const auto all = cards();
    ASSERT_EQ(all.size(), 2u);
    const auto rows = named<Label>(all[0], u"row_text"_s);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->text(), u"Make tile 128  (0/128)"_s);  // the 22nd's first mission
    EXPECT_EQ(only<Label>(all[1], u"heading"_s)->text(),
              TasksScreen::day_heading(yesterday, s.i18n));
}

TEST_F(TasksTest, ADragAcrossTheListThatStartsOnTheSwapDoesNotSwap) {
    for (const Input& c : INPUTS) {
        SCOPED_TRACE(c.how);
        // Nine archived days make the column long enough to scroll; without that the drag could
        // not move the list.
        Services& s = arrange_swap_and_archive(9, 2);
        open();
        const QList<Mission> before = s.missions.list_today();
        // Up the list and back again, so the finger lifts over the swap it started on.
        IconButton* b = swaps().back();
        const QPointF from = test::centre_of(b);
        const auto press = [&](QPointF at) {
            c.touch ? test::touch_press(view(), 2, at) : test::mouse_press(view(), at);
        };
        const auto move = [&](QPointF at) {
            c.touch ? test::touch_move(view(), 2, at) : test::mouse_move(view(), at);
        };
        const auto release = [&](QPointF at) {
            c.touch ? test::touch_release(view(), 2, at) : test::mouse_release(view(), at);
        };
        press(from);
        // Ten steps of 15 pixels, 150 in all; the loop further down retraces them from 135 back to
        // 0.
        for (int i = 1; i <= 10; ++i) move(from - QPointF(0, 15 * i));
        EXPECT_GT(list()->offset(), 0);  // the list took the drag
        for (int i = 9; i >= 0; --i) move(from - QPointF(0, 15 * i));
        // The list must have followed the finger back, so that the button is under it again.
        // Released anywhere else, the drag could not have counted as a tap and the test would show
        // nothing.
        ASSERT_TRUE(scene_box(b).contains(from));
        release(from);
        test::settle();
        EXPECT_EQ(s.missions.list_today(), before);
        EXPECT_EQ(s.economy.count(Item::reroll), 1);
        close();
    }
}

TEST_F(TasksTest, BackLeadsToTheMenu) {
    arrange();
    open();
    // The same back button as every other screen's, not the history icon of the menu.
    Button* back = only<Button>(current(), u"back"_s);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), u"↩ Back"_s);
    test::click(view(), back);
    test::settle();
    EXPECT_EQ(shell->current_name, ScreenId::menu);
}

// Every piece inside the window, the column between title and back button, texts uncut, rows and
// swaps side by side: at the smallest and largest supported windows, in both languages, and again
// after the window changes size under the open screen.
TEST_F(TasksTest, TheLayoutFitsEverySupportedWindowInBothLanguages) {
    // The order makes the open screen both grow and shrink, with a jump from the largest window
    // straight to a small one.
    const QSize sizes[] = {{360, 640}, {720, 1280}, {1440, 2560}, {480, 640}, {1080, 1920}};
    for (const char* locale : {"fa", "en"}) {
        SCOPED_TRACE(locale);
        window_size = sizes[0];
        Services& s = arrange(QString::fromLatin1(locale));
        s.store.inventory = {{u"reroll"_s, 2}};
        // The longest texts: the largest targets with progress just short of them.
        set_today({mission(u"m_score"_s, 4000, 3999), mission(u"m_merges"_s, 80, 79),
                   mission(u"m_chain"_s, 4, 3)});
        // The day's done count of 1 matches its items, of which only the second is finished.
        MissionDay day{u"20240315"_s, 1, 3, {}};
        day.items = {{u"m_tile"_s, 256, 255, false}, {u"m_stones"_s, 8, 8, true},
                     {u"m_games"_s, 5, 4, false}};
        s.store.mission_history = {day};
        open();
        for (const QSize& size : sizes) {
            SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
            // The screen stays open while the window changes, so the items are looked up again
            // after it.
            resize(size);
            const QRectF window(QPointF(0, 0), QSizeF(size));
            Title* title = test::find_all<Title>(current()).front();
            Button* back = only<Button>(current(), u"back"_s);
            ScrollList* column = list();
            ASSERT_TRUE(title && back && column);
            EXPECT_TRUE(window.contains(scene_box(title)));
            EXPECT_TRUE(window.contains(scene_box(back)));
            EXPECT_TRUE(title->label()->text_fits());
            EXPECT_TRUE(back->label()->text_fits());
            EXPECT_EQ(title->icon() ? title->icon()->tint() : QColor(), s.ui.accent());
            EXPECT_EQ(title->label()->color(), QColor(Qt::white));
            const QRectF col = scene_box(column);
            EXPECT_TRUE(window.contains(col));
            EXPECT_GE(col.top(), scene_box(title).bottom());
            EXPECT_LE(col.bottom(), scene_box(back).top());

            for (Panel* card : cards()) {
                // Measured in the content's coordinates, because a card may be scrolled out of the
                // visible part. Only its left and right edges are held to the column's width.
                const QRectF c = card->mapRectToItem(column->content(), card->box());
                EXPECT_GE(c.left(), 0);
                EXPECT_LE(c.right(), column->size().width());
                Label* heading = only<Label>(card, u"heading"_s);
                Label* count = only<Label>(card, u"count"_s);
                EXPECT_TRUE(heading->text_fits());
                EXPECT_TRUE(count->text_fits());
                EXPECT_FALSE(scene_box(heading).intersects(scene_box(count)));
                for (Panel* track : named<Panel>(card, u"track"_s)) {
                    EXPECT_TRUE(scene_box(card).contains(scene_box(track)));
                    Label* text = only<Label>(track, u"row_text"_s);
                    EXPECT_TRUE(text->text_fits()) << text->text().toStdString();
                    EXPECT_TRUE(scene_box(track).contains(scene_box(text)));
                    EXPECT_FALSE(scene_box(text).intersects(scene_box(test::find_all<Icon>(track).front())));
                }
                for (IconButton* b : named<IconButton>(card, u"swap"_s)) {
                    EXPECT_TRUE(scene_box(card).contains(scene_box(b)));
                    EXPECT_GE(b->size().height(), 40);
                    // Each swap is compared with every track of the card, so it may not reach into
                    // a neighbouring row either.
                    for (Panel* track : named<Panel>(card, u"track"_s))
                        EXPECT_FALSE(scene_box(b).intersects(scene_box(track)));
                }
            }
        }
        close();
    }
}

}  // namespace
}  // namespace tilvana
