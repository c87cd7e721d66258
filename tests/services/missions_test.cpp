// The day's three missions: the draw every device must repeat, progress by kind, rewards paid
// once, the archive of past days, the clock across midnight and set back, damaged saved states,
// and the mission swap.
#include "services/missions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <limits>
#include <set>

#include "services/fal_fixture.h"
#include "support/mission_printers.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// A mission of the given kind with its kind's reward (100 for an id outside the pool).
Mission mission(const QString& id, qint64 target, qint64 progress = 0, bool done = false) {
    // The reward is looked up rather than passed in, so expected missions follow the pool's
    // rewards. Comparing against one of these also checks the reward.
    const std::optional<MissionKind> k = Missions::kind_of(id);
    return {id, target, progress, k ? k->reward : qint64(100), done};
}

// The "missions" line of the save file in the store's data directory.
QByteArray missions_line(const QByteArray& file) {
    // Relies on the save file holding each key and its value on one line. Without such a line the
    // result is empty, which differs from a line with an empty state.
    for (const QByteArray& line : file.split('\n'))
        if (line.startsWith("missions=")) return line;
    return {};
}

// Builds store, fal, economy and missions on one temporary data directory, so a test can write a
// save file, call open() and see what the services make of it. The members are declared in that
// order and so destroyed in reverse, users before what they use.
class MissionsTest : public FalFixture {
protected:
    void SetUp() override { open(); }

    // The services in their start-up order, on the files of the data directory.
    void open() {
        // Missions was built on the economy, and the economy on the fal and the store, so they go
        // in reverse order before the store is replaced.
        missions.reset();
        economy.reset();
        fal.reset();
        store = open_store();
        // The path names no file, so the fal has no poems and grants nothing. The mission tests
        // then do not depend on the packaged catalogue.
        fal = std::make_unique<Fal>(*store, clock, path(u"no-catalogue.json"_s));
        economy = std::make_unique<Economy>(*store, *fal);
        missions = std::make_unique<Missions>(*store, i18n, clock, *economy);
        // A spy watches one object, so each new Missions gets a new one, and its count starts at
        // 0.
        done_spy = std::make_unique<QSignalSpy>(missions.get(), &Missions::mission_done);
    }

    // Noon is the default so that a test about days stays well away from midnight unless it sets a
    // time itself.
    void at(int year, int month, int day, int hour = 12, int minute = 0) {
        clock.set(QDateTime(QDate(year, month, day), QTime(hour, minute)));
    }

    // Today's state with the given missions, already on the disk.
    void given_today(const QList<Mission>& list) {
        // The state is saved here and the counter cleared afterwards, so later checks on writes
        // count just what the test causes, and the file already matches memory.
        store->missions = {QString::fromStdString(day_key(clock.today())), list};
        ASSERT_TRUE(store->save());
        writes = 0;
    }

    // Refers to the store's live list, so it shows changes at once. It does not move the state on
    // to today, as ensure_today() does.
    const QList<Mission>& list() const { return store->missions.list; }

    std::unique_ptr<Store> store;
    std::unique_ptr<Fal> fal;
    std::unique_ptr<Economy> economy;
    std::unique_ptr<Missions> missions;
    std::unique_ptr<QSignalSpy> done_spy;
};

// One expected row of a draw. Progress 0 and not done are left out because a fresh draw starts
// that way.
struct Drawn {
    const char* id;
    qint64 target;
    qint64 reward;
};

TEST_F(MissionsTest, TheDayKeyAloneDecidesTheDaysMissions) {
    const std::pair<const char*, std::array<Drawn, 3>> cases[] = {
        {"20241220", {{{"m_merges", 50, 500}, {"m_chain", 2, 700}, {"m_tile", 128, 600}}}},
        {"20250321", {{{"m_score", 4000, 600}, {"m_games", 2, 500}, {"m_chain", 3, 700}}}},  // Nowruz
        {"20240229", {{{"m_stones", 3, 700}, {"m_merges", 80, 500}, {"m_score", 2500, 600}}}},
        {"20000101", {{{"m_stones", 3, 700}, {"m_games", 2, 500}, {"m_score", 4000, 600}}}},
        {"20991231", {{{"m_stones", 5, 700}, {"m_games", 3, 500}, {"m_chain", 4, 700}}}},
        {"19700101", {{{"m_merges", 30, 500}, {"m_stones", 3, 700}, {"m_tile", 64, 600}}}},
        {"20231221", {{{"m_games", 3, 500}, {"m_chain", 2, 700}, {"m_score", 4000, 600}}}},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        const std::optional<CivilDate> date = parse_day_key(key);
        ASSERT_TRUE(date);
        at(date->year, date->month, date->day);
        // Clearing makes list_today() draw for the new date without a state left from the previous
        // case, which would otherwise be a past day to archive.
        store->missions.clear();
        const QList<Mission> today = missions->list_today();
        ASSERT_EQ(today.size(), 3);
        EXPECT_EQ(store->missions.date, QString::fromLatin1(key));
        for (int i = 0; i < 3; ++i) {
            const Drawn& d = expected[std::size_t(i)];
            EXPECT_EQ(today[i], (Mission{QString::fromLatin1(d.id), d.target, 0, d.reward, false}));
        }
        // draw() takes nothing but the key, with no store or clock. Tests below use it as the
        // expected value for a day.
        EXPECT_EQ(Missions::draw(QString::fromLatin1(key)), today);
    }
}

TEST_F(MissionsTest, FirstUseDrawsTodayArchivesNothingAndWritesSoon) {
    writes = 0;
    missions->ensure_today();
    EXPECT_EQ(store->missions.date, u"20241220"_s);
    EXPECT_EQ(list().size(), 3);
    EXPECT_TRUE(store->mission_history.isEmpty());
    // The draw only asks for a write; it reaches the disk with the next frame, in one go. A second
    // call on the same day finds a current state and asks for nothing.
    EXPECT_EQ(writes, 0);
    next_frame();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(open_store()->missions, store->missions);
    missions->ensure_today();  // the same day again: nothing
    next_frame();
    EXPECT_EQ(writes, 1);
}

// One entry is made for the stored day and none for the 18th and 19th, on which nothing was drawn.
// Its done and total count missions, 1 of 3 here, and the items keep id, target, progress and the
// done flag but not the reward.
TEST_F(MissionsTest, AStateFromThreeDaysAgoIsArchivedOnceUnderItsOwnDate) {
    store->missions = MissionState{u"20241217"_s, {mission(u"m_merges"_s, 50, 50, true),
                                                mission(u"m_tile"_s, 128, 64),
                                                mission(u"m_games"_s, 2, 1)}};
    missions->ensure_today();
    ASSERT_EQ(store->mission_history.size(), 1);
    const MissionDay& day = store->mission_history[0];
    EXPECT_EQ(day.d, u"20241217"_s);
    EXPECT_EQ(day.done, 1);
    EXPECT_EQ(day.total, 3);
    EXPECT_EQ(day.items, (QList<MissionSummary>{{u"m_merges"_s, 50, 50, true},
                                                {u"m_tile"_s, 128, 64, false},
                                                {u"m_games"_s, 2, 1, false}}));
    EXPECT_EQ(store->missions, (MissionState{u"20241220"_s, Missions::draw(u"20241220"_s)}));
    next_frame();
    EXPECT_EQ(open_store()->mission_history, store->mission_history);
}

// A date is archived once. The clock goes from the 20th to the 18th and back: the first move
// archives the 20th with its 7 merges, the second leaves the 18th's entry alone. Entries stand in
// the order they were archived.
TEST_F(MissionsTest, ClockSetBackToAnArchivedDay) {
    store->missions = MissionState{u"20241218"_s, Missions::draw(u"20241218"_s)};
    at(2024, 12, 20);
    missions->ensure_today();  // archives the 18th
    missions->begin_run();
    missions->report(MissionEvent::merge, 7);  // the 20th's first mission counts merges
    ASSERT_EQ(list()[0].id, u"m_merges"_s);

    at(2024, 12, 18);
    missions->ensure_today();
    ASSERT_EQ(store->mission_history.size(), 2);
    EXPECT_EQ(store->mission_history[1].d, u"20241220"_s);
    EXPECT_EQ(store->mission_history[1].items[0].progress, 7);
    EXPECT_EQ(store->missions, (MissionState{u"20241218"_s, Missions::draw(u"20241218"_s)}));

    at(2024, 12, 20);
    missions->ensure_today();  // the 18th is archived already
    EXPECT_EQ(store->mission_history.size(), 2);
    EXPECT_EQ(store->mission_history[0].d, u"20241218"_s);
    // The archived progress is not brought back: returning to the 20th gives its missions again at
    // 0, although the history still holds the 7 merges.
    EXPECT_EQ(list()[0].progress, 0);  // the 20th again, drawn afresh
}

// Score, tile and chain keep the best single report, while merge, stone and game add up. Two
// scores of 1000 leave 1000 and miss a target of 1500; two stone reports of 2 make 4. Progress
// stops at the target, so 1600 is stored as 1500.
TEST_F(MissionsTest, ProgressRulesByKind) {
    struct Case {
        MissionEvent event;
        const char* id;
        qint64 target;
        std::vector<qint64> reports;
        qint64 progress;
        bool done;
    };
    const Case cases[] = {
        {MissionEvent::score, "m_score", 1500, {1000, 1000}, 1000, false},  // two games are not one
        {MissionEvent::score, "m_score", 1500, {900, 1600}, 1500, true},
        {MissionEvent::tile, "m_tile", 128, {64, 32, 64}, 64, false},
        {MissionEvent::chain, "m_chain", 4, {3, 2}, 3, false},
        {MissionEvent::merge, "m_merges", 30, {1, 1, 1}, 3, false},  // a drop with three merges
        {MissionEvent::stone, "m_stones", 5, {2, 2}, 4, false},
        {MissionEvent::game, "m_games", 2, {1, 1}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.reports.size()));
        // Ids outside the table are kept but no report advances them.
        given_today({mission(QString::fromLatin1(c.id), c.target), mission(u"m_other"_s, 5),
                     mission(u"m_another"_s, 9)});
        for (qint64 v : c.reports) missions->report(c.event, v);
        EXPECT_EQ(list()[0].progress, c.progress);
        EXPECT_EQ(list()[0].done, c.done);
        EXPECT_EQ(list()[1].progress, 0);
    }
}

// 28 merges and 5 more would be 33, but the stored progress is cut to 30. The reward of 500 takes
// the coins from 100 to 600 once; the two later reports find the mission done and change neither
// progress, coins nor the signal count.
TEST_F(MissionsTest, OvershootPaysOnceAndSignalsOnce) {
    store->coins = 100;
    given_today({mission(u"m_tile"_s, 64), mission(u"m_merges"_s, 30, 28), mission(u"m_games"_s, 2)});
    missions->report(MissionEvent::merge, 5);
    const Mission expected = mission(u"m_merges"_s, 30, 30, true);
    EXPECT_EQ(list()[1], expected);
    EXPECT_EQ(store->coins, 600);
    ASSERT_EQ(done_spy->count(), 1);
    // The signal carries the finished mission itself, with its progress already cut to the target
    // and the done flag set.
    EXPECT_EQ(done_spy->at(0).at(0).value<Mission>(), expected);

    missions->report(MissionEvent::merge, 5);
    missions->report(MissionEvent::merge, 1);
    EXPECT_EQ(list()[1], expected);
    EXPECT_EQ(store->coins, 600);
    EXPECT_EQ(done_spy->count(), 1);
    next_frame();
    EXPECT_EQ(writes, 1);  // every report of the frame in one write
    auto reopened = open_store();
    EXPECT_EQ(reopened->coins, 600);
    EXPECT_EQ(reopened->missions.list[1], expected);
}

TEST_F(MissionsTest, ListenersSeeTheMissionDoneAlready) {
    given_today({mission(u"m_score"_s, 1500), mission(u"m_merges"_s, 30), mission(u"m_games"_s, 2)});
    bool seen_done = false;
    // The signal must go out after the store is updated, because a listener that reads the store
    // from its slot would otherwise still see the mission open.
    QObject::connect(missions.get(), &Missions::mission_done, [&] { seen_done = list()[0].done; });
    missions->report(MissionEvent::score, 2000);
    EXPECT_TRUE(seen_done);
}

TEST_F(MissionsTest, ReportsThatChangeNothingStillAskForAWrite) {
    struct Case {
        const char* what;
        QList<Mission> list;
        MissionEvent event;
    };
    const Case cases[] = {
        {"all done",
         {mission(u"m_score"_s, 1500, 1500, true), mission(u"m_merges"_s, 30, 30, true),
          mission(u"m_games"_s, 2, 2, true)},
         MissionEvent::merge},
        {"no mission takes the kind",
         {mission(u"m_score"_s, 1500, 10), mission(u"m_merges"_s, 30, 4), mission(u"m_games"_s, 2)},
         MissionEvent::stone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->coins = 0;
        given_today(c.list);
        // Neither list can change from this report: in the first the missions are done, in the
        // second none takes stones. The write is still asked for, so a report counts as a reason
        // to save whatever its effect.
        missions->report(c.event, 3);
        EXPECT_EQ(list(), c.list);
        EXPECT_EQ(store->coins, 0);
        EXPECT_EQ(done_spy->count(), 0);
        next_frame();
        EXPECT_EQ(writes, 1);
    }
}

TEST_F(MissionsTest, TheSixtyFirstArchivedDayDropsTheOldest) {
    CivilDate d{2024, 9, 1};
    // Fills the history with 60 days, 2024-09-01 to 2024-10-30, which is as many as it keeps.
    // Archiving the 19th of December makes one too many and pushes out the first.
    for (int i = 0; i < 60; ++i, d = add_days(d, 1))
        store->mission_history.append({QString::fromStdString(day_key(d)), 0, 3, {}});
    // Both dates are copied as values, because dropping the oldest entry moves the others one
    // place forward.
    const QString oldest = store->mission_history.first().d;
    const QString second = store->mission_history[1].d;
    store->missions = MissionState{u"20241219"_s, Missions::draw(u"20241219"_s)};
    missions->ensure_today();
    ASSERT_EQ(store->mission_history.size(), 60);
    EXPECT_EQ(store->mission_history.first().d, second);
    EXPECT_EQ(store->mission_history.last().d, u"20241219"_s);
    EXPECT_NE(store->mission_history.first().d, oldest);
    // The store keeps the oldest day first, since new days are appended; history() hands them out
    // the other way round.
    const QList<MissionDay> newest_first = missions->history();
    EXPECT_EQ(newest_first.first().d, u"20241219"_s);
    EXPECT_EQ(newest_first.last().d, second);
}

// begin_run() notes the day the game started, and reports follow that key rather than the clock.
// At 00:01 on the 21st the merge still counts for the 20th. ensure_today() follows the clock
// instead, so opening the menu archives the 20th with that merge in it.
TEST_F(MissionsTest, AGameGoingOnPastMidnightCountsForTheDayItStarted) {
    at(2024, 12, 20, 23, 59);
    missions->begin_run();
    EXPECT_EQ(missions->run_key, u"20241220"_s);
    clock.advance_secs(120);
    missions->report(MissionEvent::merge, 1);  // the 20th's first mission counts merges
    EXPECT_EQ(store->missions.date, u"20241220"_s);
    EXPECT_EQ(list()[0].progress, 1);

    missions->ensure_today();  // the menu opens
    EXPECT_EQ(store->missions.date, u"20241221"_s);
    ASSERT_EQ(store->mission_history.size(), 1);
    EXPECT_EQ(store->mission_history[0].items[0].progress, 1);

    // The next report sees the day has moved on and keeps the run's key.
    missions->report(MissionEvent::game, 1);
    EXPECT_EQ(missions->run_key, u"20241220"_s);
    EXPECT_EQ(store->missions.date, u"20241221"_s);
}

TEST_F(MissionsTest, AFirstReportWithoutBeginRunTakesTheDay) {
    // With no run started there is no key to follow, so the report takes today's and draws the
    // missions before counting.
    missions->report(MissionEvent::merge, 2);
    EXPECT_EQ(missions->run_key, u"20241220"_s);
    EXPECT_EQ(list()[0].progress, 2);
}

TEST_F(MissionsTest, ADamagedSavedStateIsDrawnAfreshAndNotArchived) {
    // The 19th's missions as the game writes them, and ways a hand or a bad disk can change them.
    const QByteArray score =
        R"({"done": false, "id": "m_score", "progress": 0, "reward": 600, "target": 1500})";
    const QByteArray merges =
        R"({"done": false, "id": "m_merges", "progress": 0, "reward": 500, "target": 30})";
    const QByteArray games =
        R"({"done": false, "id": "m_games", "progress": 0, "reward": 500, "target": 2})";
    // The date is passed as raw JSON with its own quotes, so that a case can also give a bare
    // number.
    const auto day = [](const QByteArray& date, const QByteArrayList& list) {
        return R"({"date": )" + date + R"(, "list": [)" + list.join(", ") + "]}";
    };
    const auto on_the_19th = [&](const QByteArrayList& list) { return day(R"("20241219")", list); };
    // Works on a copy of the sound record and replaces each occurrence of the pattern, so a
    // pattern has to be found once in that record for a case to change just one field.
    const auto score_with = [&](const char* from, const char* to) {
        return QByteArray(score).replace(from, to);
    };
    // Loads the given state on the 20th and sends one report. A sound state of the 19th is then a
    // past day and gets archived, so an empty history means that it was rejected. The file holds
    // nothing but the missions, so no older history can disturb the answer.
    const auto archived_after_a_report = [&](const QByteArray& state) {
        put(u"save.cfg"_s, "[game]\nmissions=" + state + "\n");
        open();
        missions->report(MissionEvent::merge, 4);
        return !store->mission_history.isEmpty();
    };

    // The file as written is a sound state: it is archived under its own date.
    ASSERT_TRUE(archived_after_a_report(on_the_19th({score, merges, games})));
    EXPECT_EQ(store->mission_history[0].d, u"20241219"_s);

    struct Case {
        const char* what;
        QByteArray state;
    };
    // One fault in the list or one wrong type is enough to drop the whole state; nothing is
    // repaired or kept in part. A target given as text and a done flag given as 0 are refused, not
    // converted. The last case carries today's date, so a matching date does not spare a broken
    // list from a new draw.
    const Case cases[] = {
        {"list not a list", R"({"date": "20241219", "list": "three"})"},
        {"no list", R"({"date": "20241219"})"},
        {"two missions", on_the_19th({score, merges})},
        {"four missions", on_the_19th({score, merges, games, score})},
        {"a mission that is not a record", on_the_19th({score, merges, "7"})},
        {"no progress", on_the_19th({score_with(R"("progress": 0, )", ""), merges, games})},
        {"target zero", on_the_19th({score_with("1500", "0"), merges, games})},
        {"negative progress", on_the_19th({score_with(R"("progress": 0)", R"("progress": -1)"),
                                           merges, games})},
        {"negative reward", on_the_19th({score_with("600", "-9"), merges, games})},
        {"target as text", on_the_19th({score_with("1500", R"("1500")"), merges, games})},
        {"done as an integer", on_the_19th({score_with("false", "0"), merges, games})},
        {"empty id", on_the_19th({score_with("m_score", ""), merges, games})},
        {"date not a day key", day(R"("2024-12-19")", {score, merges, games})},
        {"date not a text", day("20241219", {score, merges, games})},
        {"today, list broken", R"({"date": "20241220", "list": {}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(archived_after_a_report(c.state));
        EXPECT_EQ(store->missions.date, u"20241220"_s);
        QList<Mission> expected = Missions::draw(u"20241220"_s);
        // The 20th's first mission needs 50 merges, so the 4 reported stay as they are and the
        // mission stays open.
        expected[0].progress = 4;  // the 20th's first mission counts merges
        EXPECT_EQ(list(), expected);
    }
}

// What the game wrote before stays what it writes: every key, its order and its form.
TEST_F(MissionsTest, AnExistingSavesMissionsAreWrittenBackUnchanged) {
    // The second line holds the largest 64-bit integer and an id with an escaped quote and
    // backslash. Passing that number through a double would lose its exact value, and the line
    // would not come back the same.
    const QByteArray lines[] = {
        R"(missions={"date": "20241220", "list": [{"done": false, "id": "m_merges", "progress": 7, "reward": 500, "target": 50}, {"done": false, "id": "m_chain", "progress": 0, "reward": 700, "target": 2}, {"done": false, "id": "m_tile", "progress": 0, "reward": 600, "target": 128}]})",
        R"(missions={"date": "20241219", "list": [{"done": true, "id": "m_score", "progress": 4000, "reward": 600, "target": 4000}, {"done": false, "id": "m_x\"\\y", "progress": 0, "reward": 100, "target": 9223372036854775807}, {"done": false, "id": "m_games", "progress": 1, "reward": 500, "target": 2}]})",
        // Not a day the engine can use, but kept as it is until the engine draws today.
        R"(missions={"date": "20241219", "list": []})",
        R"(missions={})",
    };
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.toStdString());
        put(u"save.cfg"_s, "[game]\n" + line + "\n");
        open();
        // Saved with no call to the missions in between, since ensure_today() or a report would
        // replace the 19th's state and the empty ones with today's draw.
        ASSERT_TRUE(store->save());
        EXPECT_EQ(missions_line(read(u"save.cfg"_s)), line);
    }

    // The state read from the first line, and the same line from a day that was played.
    put(u"save.cfg"_s, "[game]\n" + lines[0] + "\n");
    open();
    EXPECT_EQ(store->missions,
              (MissionState{u"20241220"_s, {mission(u"m_merges"_s, 50, 7), mission(u"m_chain"_s, 2),
                                            mission(u"m_tile"_s, 128)}}));
    // Starts again without a file, so this line comes from a new draw and 7 merges rather than
    // from text that was read. It must equal the first line byte for byte, which ties the written
    // form to the day's draw as well.
    QFile::remove(path(u"save.cfg"_s));
    open();
    missions->report(MissionEvent::merge, 7);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(missions_line(read(u"save.cfg"_s)), lines[0]);
}

TEST_F(MissionsTest, ProgressSaturatesInsteadOfOverflowing) {
    const qint64 max = std::numeric_limits<qint64>::max();
    // One below the largest value, plus 5, would overflow a signed 64-bit sum, which is undefined
    // in C++. The result has to stop at the target, here the largest value itself.
    given_today({mission(u"m_tile"_s, 64), mission(u"m_merges"_s, max, max - 1), mission(u"m_games"_s, 2)});
    missions->report(MissionEvent::merge, 5);
    EXPECT_EQ(list()[1].progress, max);
    EXPECT_TRUE(list()[1].done);
}

TEST_F(MissionsTest, TextsAndIcons) {
    i18n.set_locale(u"en"_s);
    EXPECT_EQ(missions->desc(mission(u"m_merges"_s, 50)), u"Make 50 merges"_s);
    EXPECT_EQ(missions->desc(mission(u"m_chain"_s, 3)), u"Make a x3 chain"_s);
    // An id outside the pool has no text to fill in, so the id itself is shown. The same holds for
    // a mission taken from the archive.
    EXPECT_EQ(missions->desc(mission(u"m_flying"_s, 3)), u"m_flying"_s);
    // An archived day's mission reads the same.
    EXPECT_EQ(missions->desc(MissionSummary{u"m_tile"_s, 256, 64, false}), u"Make tile 256"_s);
    EXPECT_EQ(missions->desc(MissionSummary{u"m_flying"_s, 3, 0, false}), u"m_flying"_s);
    i18n.set_locale(u"fa"_s);
    EXPECT_EQ(missions->desc(mission(u"m_score"_s, 1500)),
              QString::fromUtf8("در یک بازی ۱۵۰۰ امتیاز بگیر"));

    // Every mission's icon is one the game has a picture for; an id outside the pool gets the
    // missions' own.
    for (const MissionKind& kind : Missions::POOL) {
        // Walks the pool itself, so a kind added there is checked for an icon file without a
        // change to this test.
        const QString icon = Missions::icon_for(kind.id.toString());
        EXPECT_TRUE(QFile::exists(u":/assets/icons/"_s + icon + u".png"_s)) << icon.toStdString();
    }
    EXPECT_EQ(Missions::icon_for(u"m_flying"_s), Missions::OTHER_ICON.toString());
    EXPECT_TRUE(QFile::exists(u":/assets/icons/"_s + Missions::OTHER_ICON.toString() + u".png"_s));
}

// --- The mission swap ---------------------------------------------------------------------

struct SwapState {
    MissionState missions;
    QMap<QString, qint64> inventory;
    QByteArray file;
    friend bool operator==(const SwapState&, const SwapState&) = default;
};

TEST_F(MissionsTest, SwapRefusalsChangeNothing) {
    struct Case {
        const char* what;
        int index;
        qint64 rerolls;
    };
    const Case cases[] = {
        {"index below the list", -1, 3},
        {"index past the list", 3, 3},
        {"a mission already done", 1, 3},
        {"no swap left", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->inventory = {{u"reroll"_s, c.rerolls}};
        given_today({mission(u"m_score"_s, 1500, 200), mission(u"m_merges"_s, 30, 30, true),
                     mission(u"m_games"_s, 2)});
        QSignalSpy inventory_spy(economy.get(), &Economy::inventory_changed);
        // Taken after given_today() has saved, so the bytes already hold the missions and the
        // swaps of this case.
        const SwapState before{store->missions, store->inventory, read(u"save.cfg"_s)};
        EXPECT_FALSE(missions->swap(c.index));
        // Lets a frame pass so that a postponed write would show in the file and in the counter
        // before they are compared.
        next_frame();
        // The extra parentheses are needed because the preprocessor would take the commas inside
        // the braces as separators between macro arguments.
        EXPECT_TRUE((SwapState{store->missions, store->inventory, read(u"save.cfg"_s)} == before));
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(inventory_spy.count(), 0);
    }
}

TEST_F(MissionsTest, SwapReplacesTheMissionByAFreshOneOfAnotherKind) {
    store->inventory = {{u"reroll"_s, 2}};
    const QList<Mission> before = {mission(u"m_score"_s, 1500, 200), mission(u"m_merges"_s, 30, 12),
                                 mission(u"m_games"_s, 2, 1)};
    given_today(before);
    QSignalSpy inventory_spy(economy.get(), &Economy::inventory_changed);
    // A fixed seed makes the swap repeatable, though the checks below accept whichever of the
    // three possible kinds and tiers it picks.
    missions->seed_swaps(7);

    ASSERT_TRUE(missions->swap(1));
    // The mission and the spent swap go out in one write, before swap() returns. The reopened
    // store below must show both, so that neither is saved without the other.
    EXPECT_EQ(writes, 1);  // at once, not at the end of the frame
    EXPECT_EQ(inventory_spy.count(), 1);
    EXPECT_EQ(economy->count(Item::reroll), 1);
    const QList<Mission> after = list();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    const Mission fresh = after[1];
    const std::optional<MissionKind> kind = Missions::kind_of(fresh.id);
    ASSERT_TRUE(kind);
    // Score, merges and games were on the day's list, so three kinds are left. The replaced kind
    // is excluded too: merges cannot come back in its own place.
    EXPECT_TRUE(kind->id == u"m_stones" || kind->id == u"m_tile" || kind->id == u"m_chain")
        << fresh.id.toStdString();
    const qint64 target = fresh.target;
    EXPECT_NE(std::find(kind->targets.begin(), kind->targets.end(), target), kind->targets.end());
    // Compares the whole mission: progress starts at 0 instead of taking over the 12 merges, and
    // the reward is that of the new kind.
    EXPECT_EQ(fresh, mission(kind->id.toString(), target));

    auto reopened = open_store();
    EXPECT_EQ(reopened->missions, store->missions);
    EXPECT_EQ(reopened->inventory.value(u"reroll"_s), 1);

    // The swapped-in mission counts like any other.
    missions->report(kind->event, target);
    EXPECT_TRUE(list()[1].done);
}

// Tries 60 fixed seeds, with the swapped place going round through seed % 3, so that each of the
// three positions is replaced 20 times. The seen sets must match exactly: a kind of the day
// turning up fails the test, and so does a free kind or a tier that does not come out.
TEST_F(MissionsTest, SwapsNeverBringBackAKindOfTheDayAndUseEveryTier) {
    std::set<qint64> tiers_seen;
    std::set<QString> kinds_seen;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        store->inventory = {{u"reroll"_s, 1}};
        given_today({mission(u"m_score"_s, 1500), mission(u"m_tile"_s, 64), mission(u"m_chain"_s, 2)});
        missions->seed_swaps(seed);
        ASSERT_TRUE(missions->swap(int(seed % 3)));
        const Mission fresh = list()[int(seed % 3)];
        const MissionKind kind = *Missions::kind_of(fresh.id);
        kinds_seen.insert(fresh.id);
        const auto t = std::find(kind.targets.begin(), kind.targets.end(), fresh.target);
        // Records the target's place in its kind's list, 0 to 2, so tiers of different kinds can
        // be counted together although their values differ.
        tiers_seen.insert(t - kind.targets.begin());
    }
    EXPECT_EQ(kinds_seen, (std::set<QString>{u"m_merges"_s, u"m_stones"_s, u"m_games"_s}));
    EXPECT_EQ(tiers_seen, (std::set<qint64>{0, 1, 2}));
}

TEST_F(MissionsTest, SwapOnANewDayActsOnTheNewDaysMissions) {
    store->inventory = {{u"reroll"_s, 1}};
    store->missions = MissionState{u"20241219"_s, Missions::draw(u"20241219"_s)};
    // The stored state is the 19th's while the clock says the 20th. The swap moves to today first,
    // archiving the 19th, and then replaces the first mission of the new list; otherwise it would
    // be spent on a day already over.
    ASSERT_TRUE(missions->swap(0));
    EXPECT_EQ(store->missions.date, u"20241220"_s);
    ASSERT_EQ(store->mission_history.size(), 1);
    // The second mission is still the one drawn for the 20th, so the swap changed the new list in
    // one place and left its neighbour alone.
    EXPECT_EQ(list()[1], Missions::draw(u"20241220"_s)[1]);
}

}  // namespace
}  // namespace tilvana
