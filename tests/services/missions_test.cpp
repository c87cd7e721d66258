// The day's three missions: the draw every device must repeat, progress by kind, rewards paid
// once, the archive of past days, the clock across midnight and set back, damaged saved states,
// and the mission swap.
#include "services/missions.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>
#include <set>

#include "services/fal_fixture.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

QVariantMap mission(const QString& id, qint64 target, qint64 progress = 0, bool done = false) {
    const std::optional<MissionKind> k = Missions::kind_of(id);
    return {{u"id"_s, id},
            {u"target"_s, QVariant::fromValue(target)},
            {u"progress"_s, QVariant::fromValue(progress)},
            {u"reward"_s, QVariant::fromValue(k ? k->reward : qint64(100))},
            {u"done"_s, done}};
}

QVariantMap day_state(const QString& date, const QVariantList& list) {
    return {{u"date"_s, date}, {u"list"_s, list}};
}

qint64 progress_of(const QVariant& record) { return record.toMap().value(u"progress"_s).toLongLong(); }
bool done_of(const QVariant& record) { return record.toMap().value(u"done"_s).toBool(); }
QString id_of(const QVariant& record) { return record.toMap().value(u"id"_s).toString(); }

class MissionsTest : public FalFixture {
protected:
    void SetUp() override { open(); }

    // The services in their start-up order, on the files of the data directory.
    void open() {
        missions.reset();
        economy.reset();
        fal.reset();
        store = open_store();
        fal = std::make_unique<Fal>(*store, clock, path(u"no-catalogue.json"_s));
        economy = std::make_unique<Economy>(*store, *fal);
        missions = std::make_unique<Missions>(*store, i18n, clock, *economy);
        done_spy = std::make_unique<QSignalSpy>(missions.get(), &Missions::mission_done);
    }

    void at(int year, int month, int day, int hour = 12, int minute = 0) {
        clock.set(QDateTime(QDate(year, month, day), QTime(hour, minute)));
    }

    // Today's state with the given missions, already on the disk.
    void given_today(const QVariantList& list) {
        store->missions = day_state(QString::fromStdString(day_key(clock.today())), list);
        ASSERT_TRUE(store->save());
        writes = 0;
    }

    QVariantList list() const { return store->missions.value(u"list"_s).toList(); }

    std::unique_ptr<Store> store;
    std::unique_ptr<Fal> fal;
    std::unique_ptr<Economy> economy;
    std::unique_ptr<Missions> missions;
    std::unique_ptr<QSignalSpy> done_spy;
};

struct Drawn {
    const char* id;
    int tier;
    qint64 target;
};

TEST_F(MissionsTest, TheDayKeyAloneDecidesTheDaysMissions) {
    const std::pair<const char*, std::array<Drawn, 3>> cases[] = {
        {"20241220", {{{"m_merges", 1, 50}, {"m_chain", 0, 2}, {"m_tile", 1, 128}}}},
        {"20250321", {{{"m_score", 2, 4000}, {"m_games", 0, 2}, {"m_chain", 1, 3}}}},  // Nowruz
        {"20240229", {{{"m_stones", 0, 3}, {"m_merges", 2, 80}, {"m_score", 1, 2500}}}},
        {"20000101", {{{"m_stones", 0, 3}, {"m_games", 0, 2}, {"m_score", 2, 4000}}}},
        {"20991231", {{{"m_stones", 1, 5}, {"m_games", 1, 3}, {"m_chain", 2, 4}}}},
        {"19700101", {{{"m_merges", 0, 30}, {"m_stones", 0, 3}, {"m_tile", 0, 64}}}},
        {"20231221", {{{"m_games", 1, 3}, {"m_chain", 0, 2}, {"m_score", 2, 4000}}}},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        const std::optional<CivilDate> date = parse_day_key(key);
        ASSERT_TRUE(date);
        at(date->year, date->month, date->day);
        store->missions.clear();
        const QVariantList today = missions->list_today();
        ASSERT_EQ(today.size(), 3);
        EXPECT_EQ(store->missions.value(u"date"_s).toString(), QString::fromLatin1(key));
        for (int i = 0; i < 3; ++i) {
            const MissionKind kind = *Missions::kind_of(QString::fromLatin1(expected[i].id));
            EXPECT_EQ(today[i].toMap(),
                      mission(kind.id.toString(), kind.targets[std::size_t(expected[i].tier)]));
            EXPECT_EQ(kind.targets[std::size_t(expected[i].tier)], expected[i].target);
        }
        EXPECT_EQ(Missions::draw(QString::fromLatin1(key)), today);
    }
}

TEST_F(MissionsTest, FirstUseDrawsTodayArchivesNothingAndWritesSoon) {
    writes = 0;
    missions->ensure_today();
    EXPECT_EQ(store->missions.value(u"date"_s).toString(), u"20241220"_s);
    EXPECT_EQ(list().size(), 3);
    EXPECT_TRUE(store->mission_history.isEmpty());
    EXPECT_EQ(writes, 0);
    next_frame();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(open_store()->missions, store->missions);
    missions->ensure_today();  // the same day again: nothing
    next_frame();
    EXPECT_EQ(writes, 1);
}

TEST_F(MissionsTest, AStateFromThreeDaysAgoIsArchivedOnceUnderItsOwnDate) {
    store->missions = day_state(u"20241217"_s, {mission(u"m_merges"_s, 50, 50, true),
                                                mission(u"m_tile"_s, 128, 64),
                                                mission(u"m_games"_s, 2, 1)});
    missions->ensure_today();
    ASSERT_EQ(store->mission_history.size(), 1);
    const MissionDay& day = store->mission_history[0];
    EXPECT_EQ(day.d, u"20241217"_s);
    EXPECT_EQ(day.done, 1);
    EXPECT_EQ(day.total, 3);
    EXPECT_EQ(day.items, (QList<MissionSummary>{{u"m_merges"_s, 50, 50, true},
                                                {u"m_tile"_s, 128, 64, false},
                                                {u"m_games"_s, 2, 1, false}}));
    EXPECT_EQ(store->missions, day_state(u"20241220"_s, Missions::draw(u"20241220"_s)));
    next_frame();
    EXPECT_EQ(open_store()->mission_history, store->mission_history);
}

TEST_F(MissionsTest, ClockSetBackToAnArchivedDay) {
    store->missions = day_state(u"20241218"_s, Missions::draw(u"20241218"_s));
    at(2024, 12, 20);
    missions->ensure_today();  // archives the 18th
    missions->begin_run();
    missions->report(u"merge"_s, 7);  // the 20th's first mission counts merges
    ASSERT_EQ(id_of(list()[0]), u"m_merges"_s);

    at(2024, 12, 18);
    missions->ensure_today();
    ASSERT_EQ(store->mission_history.size(), 2);
    EXPECT_EQ(store->mission_history[1].d, u"20241220"_s);
    EXPECT_EQ(store->mission_history[1].items[0].progress, 7);
    EXPECT_EQ(store->missions, day_state(u"20241218"_s, Missions::draw(u"20241218"_s)));

    at(2024, 12, 20);
    missions->ensure_today();  // the 18th is archived already
    EXPECT_EQ(store->mission_history.size(), 2);
    EXPECT_EQ(store->mission_history[0].d, u"20241218"_s);
    EXPECT_EQ(progress_of(list()[0]), 0);  // the 20th again, drawn afresh
}

TEST_F(MissionsTest, ProgressRulesByKind) {
    struct Case {
        const char* kind;
        const char* id;
        qint64 target;
        std::vector<qint64> reports;
        qint64 progress;
        bool done;
    };
    const Case cases[] = {
        {"score", "m_score", 1500, {1000, 1000}, 1000, false},  // two games are not one
        {"score", "m_score", 1500, {900, 1600}, 1500, true},
        {"tile", "m_tile", 128, {64, 32, 64}, 64, false},
        {"chain", "m_chain", 4, {3, 2}, 3, false},
        {"merge", "m_merges", 30, {1, 1, 1}, 3, false},  // a drop with three merges
        {"stone", "m_stones", 5, {2, 2}, 4, false},
        {"game", "m_games", 2, {1, 1}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.reports.size()));
        // Ids outside the table are kept but no report advances them.
        given_today({mission(QString::fromLatin1(c.id), c.target), mission(u"m_other"_s, 5),
                     mission(u"m_another"_s, 9)});
        for (qint64 v : c.reports) missions->report(QString::fromLatin1(c.kind), v);
        EXPECT_EQ(progress_of(list()[0]), c.progress);
        EXPECT_EQ(done_of(list()[0]), c.done);
        EXPECT_EQ(progress_of(list()[1]), 0);
    }
}

TEST_F(MissionsTest, OvershootPaysOnceAndSignalsOnce) {
    store->coins = 100;
    given_today({mission(u"m_tile"_s, 64), mission(u"m_merges"_s, 30, 28), mission(u"m_games"_s, 2)});
    missions->report(u"merge"_s, 5);
    const QVariantMap expected = mission(u"m_merges"_s, 30, 30, true);
    EXPECT_EQ(list()[1].toMap(), expected);
    EXPECT_EQ(store->coins, 600);
    ASSERT_EQ(done_spy->count(), 1);
    EXPECT_EQ(done_spy->at(0).at(0).toMap(), expected);

    missions->report(u"merge"_s, 5);
    missions->report(u"merge"_s, 1);
    EXPECT_EQ(list()[1].toMap(), expected);
    EXPECT_EQ(store->coins, 600);
    EXPECT_EQ(done_spy->count(), 1);
    next_frame();
    EXPECT_EQ(writes, 1);  // every report of the frame in one write
    auto reopened = open_store();
    EXPECT_EQ(reopened->coins, 600);
    EXPECT_EQ(reopened->missions.value(u"list"_s).toList()[1].toMap(), expected);
}

TEST_F(MissionsTest, ListenersSeeTheMissionDoneAlready) {
    given_today({mission(u"m_score"_s, 1500), mission(u"m_merges"_s, 30), mission(u"m_games"_s, 2)});
    bool seen_done = false;
    QObject::connect(missions.get(), &Missions::mission_done, [&] { seen_done = done_of(list()[0]); });
    missions->report(u"score"_s, 2000);
    EXPECT_TRUE(seen_done);
}

TEST_F(MissionsTest, ReportsThatChangeNothingStillAskForAWrite) {
    struct Case {
        const char* what;
        QVariantList list;
        const char* kind;
    };
    const Case cases[] = {
        {"all done",
         {mission(u"m_score"_s, 1500, 1500, true), mission(u"m_merges"_s, 30, 30, true),
          mission(u"m_games"_s, 2, 2, true)},
         "merge"},
        {"no mission takes the kind",
         {mission(u"m_score"_s, 1500, 10), mission(u"m_merges"_s, 30, 4), mission(u"m_games"_s, 2)},
         "stone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->coins = 0;
        given_today(c.list);
        missions->report(QString::fromLatin1(c.kind), 3);
        EXPECT_EQ(list(), c.list);
        EXPECT_EQ(store->coins, 0);
        EXPECT_EQ(done_spy->count(), 0);
        next_frame();
        EXPECT_EQ(writes, 1);
    }
}

TEST_F(MissionsTest, TheSixtyFirstArchivedDayDropsTheOldest) {
    CivilDate d{2024, 9, 1};
    for (int i = 0; i < 60; ++i, d = add_days(d, 1))
        store->mission_history.append({QString::fromStdString(day_key(d)), 0, 3, {}});
    const QString oldest = store->mission_history.first().d;
    const QString second = store->mission_history[1].d;
    store->missions = day_state(u"20241219"_s, Missions::draw(u"20241219"_s));
    missions->ensure_today();
    ASSERT_EQ(store->mission_history.size(), 60);
    EXPECT_EQ(store->mission_history.first().d, second);
    EXPECT_EQ(store->mission_history.last().d, u"20241219"_s);
    EXPECT_NE(store->mission_history.first().d, oldest);
    const QList<MissionDay> newest_first = missions->history();
    EXPECT_EQ(newest_first.first().d, u"20241219"_s);
    EXPECT_EQ(newest_first.last().d, second);
}

TEST_F(MissionsTest, AGameGoingOnPastMidnightCountsForTheDayItStarted) {
    at(2024, 12, 20, 23, 59);
    missions->begin_run();
    EXPECT_EQ(missions->run_key, u"20241220"_s);
    clock.advance_secs(120);
    missions->report(u"merge"_s, 1);  // the 20th's first mission counts merges
    EXPECT_EQ(store->missions.value(u"date"_s).toString(), u"20241220"_s);
    EXPECT_EQ(progress_of(list()[0]), 1);

    missions->ensure_today();  // the menu opens
    EXPECT_EQ(store->missions.value(u"date"_s).toString(), u"20241221"_s);
    ASSERT_EQ(store->mission_history.size(), 1);
    EXPECT_EQ(store->mission_history[0].items[0].progress, 1);

    // The next report sees the day has moved on and keeps the run's key.
    missions->report(u"game"_s, 1);
    EXPECT_EQ(missions->run_key, u"20241220"_s);
    EXPECT_EQ(store->missions.value(u"date"_s).toString(), u"20241221"_s);
}

TEST_F(MissionsTest, AFirstReportWithoutBeginRunTakesTheDay) {
    missions->report(u"merge"_s, 2);
    EXPECT_EQ(missions->run_key, u"20241220"_s);
    EXPECT_EQ(progress_of(list()[0]), 2);
}

TEST_F(MissionsTest, ADamagedSavedStateIsDrawnAfreshAndNotArchived) {
    const QVariantList good = {mission(u"m_score"_s, 1500), mission(u"m_merges"_s, 30),
                               mission(u"m_games"_s, 2)};
    auto with = [&](int index, const QString& field, const QVariant& value) {
        QVariantList l = good;
        QVariantMap m = l[index].toMap();
        if (value.isValid()) m.insert(field, value);
        else m.remove(field);
        l[index] = m;
        return l;
    };
    struct Case {
        const char* what;
        QVariantMap state;
    };
    const Case cases[] = {
        {"list not a list", {{u"date"_s, u"20241219"_s}, {u"list"_s, u"three"_s}}},
        {"no list", {{u"date"_s, u"20241219"_s}}},
        {"two missions", day_state(u"20241219"_s, good.mid(0, 2))},
        {"four missions", day_state(u"20241219"_s, good + QVariantList{good[0]})},
        {"a mission that is not a record", day_state(u"20241219"_s, {good[0], good[1], 7})},
        {"no progress", day_state(u"20241219"_s, with(1, u"progress"_s, {}))},
        {"target zero", day_state(u"20241219"_s, with(0, u"target"_s, QVariant::fromValue(qint64(0))))},
        {"negative reward", day_state(u"20241219"_s, with(2, u"reward"_s, QVariant::fromValue(qint64(-9))))},
        {"target as text", day_state(u"20241219"_s, with(0, u"target"_s, u"1500"_s))},
        {"done as an integer", day_state(u"20241219"_s, with(0, u"done"_s, QVariant::fromValue(qint64(1))))},
        {"empty id", day_state(u"20241219"_s, with(0, u"id"_s, u""_s))},
        {"date not a day key", day_state(u"2024-12-19"_s, good)},
        {"date not a text", {{u"date"_s, QVariant::fromValue(qint64(20241219))}, {u"list"_s, good}}},
        {"today, list broken", {{u"date"_s, u"20241220"_s}, {u"list"_s, QVariantMap{}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->missions = c.state;
        store->mission_history.clear();
        ASSERT_TRUE(store->save());
        open();  // as loaded from the file
        ASSERT_EQ(store->missions, c.state);
        missions->report(u"merge"_s, 4);
        EXPECT_TRUE(store->mission_history.isEmpty());
        EXPECT_EQ(store->missions.value(u"date"_s).toString(), u"20241220"_s);
        QVariantList expected = Missions::draw(u"20241220"_s);
        QVariantMap first = expected[0].toMap();  // the 20th's first mission counts merges
        first.insert(u"progress"_s, QVariant::fromValue(qint64(4)));
        expected[0] = first;
        EXPECT_EQ(list(), expected);
    }
}

TEST_F(MissionsTest, OtherIntegerTypesInTheStateAreAccepted) {
    QVariantMap m = mission(u"m_merges"_s, 30, 28);
    m.insert(u"target"_s, 30);  // int, not qint64
    m.insert(u"progress"_s, 28u);
    given_today({mission(u"m_tile"_s, 64), m, mission(u"m_games"_s, 2)});
    missions->report(u"merge"_s, 2);
    EXPECT_TRUE(done_of(list()[1]));
    EXPECT_TRUE(store->mission_history.isEmpty());
}

TEST_F(MissionsTest, ProgressSaturatesInsteadOfOverflowing) {
    const qint64 max = std::numeric_limits<qint64>::max();
    given_today({mission(u"m_tile"_s, 64), mission(u"m_merges"_s, max, max - 1), mission(u"m_games"_s, 2)});
    missions->report(u"merge"_s, 5);
    EXPECT_EQ(progress_of(list()[1]), max);
    EXPECT_TRUE(done_of(list()[1]));
}

TEST_F(MissionsTest, TextsAndIcons) {
    i18n.set_locale(u"en"_s);
    EXPECT_EQ(missions->desc(mission(u"m_merges"_s, 50)), u"Make 50 merges"_s);
    EXPECT_EQ(missions->desc(mission(u"m_chain"_s, 3)), u"Make a x3 chain"_s);
    EXPECT_EQ(missions->desc(mission(u"m_flying"_s, 3)), u"m_flying"_s);
    i18n.set_locale(u"fa"_s);
    EXPECT_EQ(missions->desc(mission(u"m_score"_s, 1500)),
              QString::fromUtf8("در یک بازی ۱۵۰۰ امتیاز بگیر"));

    const std::pair<QString, QString> icons[] = {
        {u"m_score"_s, u"records"_s}, {u"m_merges"_s, u"play"_s}, {u"m_stones"_s, u"streak"_s},
        {u"m_tile"_s, u"coin"_s},     {u"m_games"_s, u"daily"_s}, {u"m_chain"_s, u"rank"_s},
        {u"m_flying"_s, u"tasks"_s},  {u""_s, u"tasks"_s},
    };
    for (const auto& [id, icon] : icons) EXPECT_EQ(Missions::icon_for(id), icon) << id.toStdString();
}

// --- The mission swap ---------------------------------------------------------------------

struct SwapState {
    QVariantMap missions;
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
        const SwapState before{store->missions, store->inventory, read(u"save.cfg"_s)};
        EXPECT_FALSE(missions->swap(c.index));
        next_frame();
        EXPECT_TRUE((SwapState{store->missions, store->inventory, read(u"save.cfg"_s)} == before));
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(inventory_spy.count(), 0);
    }
}

TEST_F(MissionsTest, SwapReplacesTheMissionByAFreshOneOfAnotherKind) {
    store->inventory = {{u"reroll"_s, 2}};
    const QVariantList before = {mission(u"m_score"_s, 1500, 200), mission(u"m_merges"_s, 30, 12),
                                 mission(u"m_games"_s, 2, 1)};
    given_today(before);
    QSignalSpy inventory_spy(economy.get(), &Economy::inventory_changed);
    missions->seed_swaps(7);

    ASSERT_TRUE(missions->swap(1));
    EXPECT_EQ(writes, 1);  // at once, not at the end of the frame
    EXPECT_EQ(inventory_spy.count(), 1);
    EXPECT_EQ(economy->count(u"reroll"_s), 1);
    const QVariantList after = list();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    const QVariantMap fresh = after[1].toMap();
    const std::optional<MissionKind> kind = Missions::kind_of(id_of(fresh));
    ASSERT_TRUE(kind);
    EXPECT_TRUE(kind->id == u"m_stones" || kind->id == u"m_tile" || kind->id == u"m_chain")
        << id_of(fresh).toStdString();
    const qint64 target = fresh.value(u"target"_s).toLongLong();
    EXPECT_NE(std::find(kind->targets.begin(), kind->targets.end(), target), kind->targets.end());
    EXPECT_EQ(fresh, mission(kind->id.toString(), target));

    auto reopened = open_store();
    EXPECT_EQ(reopened->missions, store->missions);
    EXPECT_EQ(reopened->inventory.value(u"reroll"_s), 1);

    // The swapped-in mission counts like any other.
    missions->report(kind->kind.toString(), target);
    EXPECT_TRUE(done_of(list()[1]));
}

TEST_F(MissionsTest, SwapsNeverBringBackAKindOfTheDayAndUseEveryTier) {
    std::set<qint64> tiers_seen;
    std::set<QString> kinds_seen;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        store->inventory = {{u"reroll"_s, 1}};
        given_today({mission(u"m_score"_s, 1500), mission(u"m_tile"_s, 64), mission(u"m_chain"_s, 2)});
        missions->seed_swaps(seed);
        ASSERT_TRUE(missions->swap(int(seed % 3)));
        const QVariantMap fresh = list()[int(seed % 3)].toMap();
        const MissionKind kind = *Missions::kind_of(id_of(fresh));
        kinds_seen.insert(id_of(fresh));
        const auto t = std::find(kind.targets.begin(), kind.targets.end(),
                                 fresh.value(u"target"_s).toLongLong());
        tiers_seen.insert(t - kind.targets.begin());
    }
    EXPECT_EQ(kinds_seen, (std::set<QString>{u"m_merges"_s, u"m_stones"_s, u"m_games"_s}));
    EXPECT_EQ(tiers_seen, (std::set<qint64>{0, 1, 2}));
}

TEST_F(MissionsTest, SwapOnANewDayActsOnTheNewDaysMissions) {
    store->inventory = {{u"reroll"_s, 1}};
    store->missions = day_state(u"20241219"_s, Missions::draw(u"20241219"_s));
    ASSERT_TRUE(missions->swap(0));
    EXPECT_EQ(store->missions.value(u"date"_s).toString(), u"20241220"_s);
    ASSERT_EQ(store->mission_history.size(), 1);
    EXPECT_EQ(list()[1], Missions::draw(u"20241220"_s)[1]);
}

}  // namespace
}  // namespace tilvana
