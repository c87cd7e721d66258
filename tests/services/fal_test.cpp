// The poem catalogue and the daily fal: the pick that every device must repeat, granting once a
// day, milestone poems in catalogue order, earlier readings, and catalogues that are missing,
// damaged or oversized.
#include "services/fal.h"

#include <gtest/gtest.h>

#include <QSet>

#include "services/fal_fixture.h"
#include "support/log_capture.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// Seven Hafez poems with ids that sort differently as texts and as numbers, between two poems
// of other poets.
const std::initializer_list<PoemEntry> GOLDEN_CATALOGUE = {
    {"h10", HAFEZ_UTF8}, {"saadi-1", "سعدی"}, {"h2", HAFEZ_UTF8},   {"h7", HAFEZ_UTF8},
    {"ghazal-3", HAFEZ_UTF8}, {"b1", HAFEZ_UTF8}, {"rumi-1", "مولانا"}, {"z9", HAFEZ_UTF8},
    {"h1", HAFEZ_UTF8},
};

using FalTest = FalFixture;

// The table fits one rule: start at half of n, cut down but at least 1, and go up to the first
// number with no common factor with n. For 10 that is 5, 6, then 7; for 12 it is 6, then 7. Having
// no common factor is what lets repeated steps of this size reach every position before returning
// to the first.
TEST(FalStride, ByCatalogueSize) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {1, 1}, {2, 1}, {3, 1}, {4, 3}, {5, 2}, {6, 5}, {7, 3}, {10, 7}, {12, 7}, {100, 51},
    };
    for (const auto& [n, stride] : cases) EXPECT_EQ(fal_stride(n), stride) << "n = " << n;
}

// The number is taken at noon and divided with the fraction cut off. Noon on 1969-12-31 is half a
// day before the epoch, so it becomes 0 like the day after it; noon on 1969-12-30 is -1.5 days and
// becomes -1. A malformed key also gives 0, so it cannot be told from those two days.
TEST(FalDayNumber, ReadsEightDigitsAndGivesZeroForAnythingElse) {
    const std::pair<const char16_t*, std::int64_t> cases[] = {
        {u"19700101", 0},     {u"19700102", 1},     {u"19691231", 0},  // noon, cut toward zero
        {u"19691230", -1},    {u"20240229", 19782}, {u"20240320", 19802},
        {u"2024032", 0},      {u"202403200", 0},    {u"", 0},
        {u"2024ab01", 0},     {u"２０２４０３２０", 0},  // full-width digits are not the key's digits
    };
    for (const auto& [key, day] : cases)
        EXPECT_EQ(fal_day_number(QString::fromUtf16(key)), day) << QString::fromUtf16(key).toStdString();
}

TEST_F(FalTest, DailyIdIsTheSameOnEveryDevice) {
    auto store = open_store();
    Fal fal(*store, clock, catalogue(GOLDEN_CATALOGUE));
    // hafez_ids() keeps file order and leaves out the other poets. The pick sorts the ids itself,
    // as the tests on small catalogues show.
    ASSERT_EQ(fal.hafez_ids(), (QStringList{u"h10"_s, u"h2"_s, u"h7"_s, u"ghazal-3"_s, u"b1"_s,
                                            u"z9"_s, u"h1"_s}));
    // With seven poems the pick depends on the day number modulo 7. 2024-03-20 is day 19802,
    // remainder 6, and gives h7. 1969-12-30 is day -1 and must wrap to the same remainder 6, where
    // C++'s % alone would leave -1; it gives h7 too.
    const std::pair<const char*, const char*> cases[] = {
        {"20240320", "h7"},        // Nowruz 1403
        {"20250321", "b1"},        // Nowruz 1404
        {"20240229", "ghazal-3"},  // a leap day
        {"20280229", "h2"},        // another leap day
        {"20241220", "b1"},
        {"20000101", "h1"},
        {"20991231", "ghazal-3"},
        {"19691230", "h7"},  // a negative day number
        {"19700101", "ghazal-3"},
        {"2024032", "ghazal-3"},  // seven characters: day 0, the first of the shuffled order
        {"2024ab01", "ghazal-3"},
    };
    for (const auto& [key, id] : cases) EXPECT_EQ(fal.daily_id(QString::fromLatin1(key)), id) << key;
}

// Any seven days in a row must give seven different poems, which holds because the stride shares
// no factor with the count. The eighth day, the 24th, is back at the poem of the 17th.
TEST_F(FalTest, ConsecutiveDaysWalkThroughEveryHafezPoemBeforeRepeating) {
    auto store = open_store();
    Fal fal(*store, clock, catalogue(GOLDEN_CATALOGUE));
    CivilDate day{2024, 3, 17};
    QSet<QString> seen;
    for (int i = 0; i < 7; ++i, day = add_days(day, 1))
        seen.insert(fal.daily_id(QString::fromStdString(day_key(day))));
    EXPECT_EQ(seen.size(), 7);
    EXPECT_EQ(fal.daily_id(u"20240317"_s), fal.daily_id(u"20240324"_s));
}

// The expected picks do not follow file order: in the pair, q stands first in the file but p comes
// first on day 0. The malformed key "x" counts as day 0, and a catalogue without Hafez gives an
// empty id, since there is no count to take a remainder by.
TEST_F(FalTest, SmallCataloguesAndTheSortOrderOfIds) {
    struct Case {
        const char* what;
        std::initializer_list<PoemEntry> poems;
        std::initializer_list<std::pair<const char*, const char*>> picks;  // day key -> id
    };
    const Case cases[] = {
        {"one Hafez poem: every day",
         {{"only", HAFEZ_UTF8}, {"other", "سعدی"}},
         {{"19700101", "only"}, {"19700102", "only"}, {"20240229", "only"}, {"x", "only"}}},
        {"two: alternate with the parity of the day",
         {{"q", HAFEZ_UTF8}, {"p", HAFEZ_UTF8}},
         {{"19700101", "p"}, {"19700102", "q"}, {"19700103", "p"}, {"19700104", "q"}}},
        {"ids sort as texts: 10, 9, h2",
         {{"h2", HAFEZ_UTF8}, {"9", HAFEZ_UTF8}, {"10", HAFEZ_UTF8}},
         {{"19700101", "h2"}, {"19700102", "9"}, {"19700103", "10"}}},
        {"no Hafez poem", {{"s1", "سعدی"}}, {{"19700101", ""}, {"20240320", ""}}},
    };
    // Fal is built on a reference to the store, so it is declared after it and destroyed before it
    // at the end of each round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto store = open_store();
        Fal fal(*store, clock, catalogue(c.poems));
        for (const auto& [key, id] : c.picks) EXPECT_EQ(fal.daily_id(QString::fromLatin1(key)), id) << key;
    }
}

TEST_F(FalTest, IdsSortByCodePointNotByUtf16Unit) {
    // U+FFFD comes before U+1F339 by code point, while its UTF-16 unit is above the surrogates.
    auto store = open_store();
    const QString low = u"a\uFFFD"_s;
    // These bytes are U+1F339 in UTF-8. In UTF-16 it starts with the surrogate D83C, which is
    // below FFFD, so QString's own comparison would sort this id first. It also stands first in
    // the file, so neither of those orders gives the expected result.
    const QString high = QString::fromUtf8("a\xF0\x9F\x8C\xB9");
    Fal fal(*store, clock,
            catalogue("[{\"id\": \"" + high.toUtf8() + "\", \"poet\": \"حافظ\"}, {\"id\": \"" +
                      low.toUtf8() + "\", \"poet\": \"حافظ\"}]"));
    EXPECT_EQ(fal.daily_id(u"19700101"_s), low);
    EXPECT_EQ(fal.daily_id(u"19700102"_s), high);
}

// The grant writes to disk before it returns: the count is 1 with no frame in between. A second
// call with the same day key returns an empty poem and writes nothing, and the reopened store
// shows that both the day and the poem were saved.
TEST_F(FalTest, GrantDailyOncePerDayKey) {
    auto store = open_store();
    Fal fal(*store, clock, catalogue(GOLDEN_CATALOGUE));
    writes = 0;
    const Poem first = fal.grant_daily(u"20240320"_s);
    EXPECT_EQ(first.id, u"h7"_s);
    EXPECT_EQ(first.verse, u"h7\nline two"_s);
    EXPECT_EQ(first.interp, u"h7 reads well"_s);
    EXPECT_EQ(first.poet, Fal::HAFEZ);
    EXPECT_EQ(writes, 1);

    const Poem again = fal.grant_daily(u"20240320"_s);
    EXPECT_TRUE(again.is_empty());
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(store->fal_collected, QStringList{u"h7"_s});

    auto reopened = open_store();
    EXPECT_EQ(reopened->fal_last_date, u"20240320"_s);
    EXPECT_EQ(reopened->fal_collected, QStringList{u"h7"_s});
}

// What blocks a second grant is the recorded day, not the collection. A poem collected earlier is
// still handed out, its id is not added twice, and the day is saved.
TEST_F(FalTest, GrantDailyOfACollectedPoemStillGivesItAndRecordsTheDay) {
    auto store = open_store();
    store->fal_collected = {u"b1"_s, u"h7"_s};
    Fal fal(*store, clock, catalogue(GOLDEN_CATALOGUE));
    writes = 0;
    EXPECT_EQ(fal.grant_daily(u"20240320"_s).id, u"h7"_s);
    EXPECT_EQ(store->fal_collected, (QStringList{u"b1"_s, u"h7"_s}));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(open_store()->fal_last_date, u"20240320"_s);
}

// Takes the first poem in the file that is not yet collected, whoever wrote it. After h10 and h2
// that is saadi-1, which stands between them, and then h7.
TEST_F(FalTest, GrantMilestoneTakesPoemsOfEveryPoetInFileOrder) {
    auto store = open_store();
    store->fal_collected = {u"h10"_s, u"h2"_s};
    Fal fal(*store, clock, catalogue(GOLDEN_CATALOGUE));
    EXPECT_EQ(fal.grant_milestone().id, u"saadi-1"_s);
    EXPECT_EQ(fal.grant_milestone().id, u"h7"_s);
    EXPECT_EQ(open_store()->fal_collected, (QStringList{u"h10"_s, u"h2"_s, u"saadi-1"_s, u"h7"_s}));
}

TEST_F(FalTest, GrantMilestoneWithEveryPoemCollectedChangesNothing) {
    auto store = open_store();
    Fal fal(*store, clock, catalogue({{"a", HAFEZ_UTF8}, {"b", "سعدی"}}));
    store->fal_collected = {u"b"_s, u"a"_s, u"gone"_s};
    writes = 0;
    EXPECT_TRUE(fal.grant_milestone().is_empty());
    EXPECT_EQ(store->fal_collected, (QStringList{u"b"_s, u"a"_s, u"gone"_s}));
    EXPECT_EQ(fal.collected_count(), 3);  // the id the catalogue lacks counts too
    // Flushing and then letting a frame pass would bring out a postponed write as well, so a count
    // of 0 shows that none was asked for.
    store->flush();
    next_frame();
    EXPECT_EQ(writes, 0);
}

TEST_F(FalTest, PreviousDatesLeaveOutTodayAndKeepLogOrder) {
    auto store = open_store();  // today is 2024-12-20
    // The log holds dates with hyphens, unlike the eight-digit day keys, so today must be compared
    // in that form. The 2023 entry stands last and stays last in the result, which shows that the
    // dates are not sorted.
    store->fal_log = {{u"h7"_s, u"2024-11-02"_s, u"love"_s},
                      {u"b1"_s, u"2024-11-05"_s, u"work"_s},
                      {u"h7"_s, u"2024-12-20"_s, u"love"_s},
                      {u"h7"_s, u"2023-01-09"_s, u"road"_s}};
    Fal fal(*store, clock, catalogue(GOLDEN_CATALOGUE));
    EXPECT_EQ(fal.previous_dates(u"h7"_s), (QStringList{u"2024-11-02"_s, u"2023-01-09"_s}));
    EXPECT_TRUE(fal.previous_dates(u"z9"_s).isEmpty());
}

TEST_F(FalTest, RecordsWithoutAnIdAreSkippedAndLaterDuplicatesWinTheLookup) {
    auto store = open_store();
    Fal fal(*store, clock, catalogue(QByteArray(R"([
        {"id": "a", "poet": "حافظ", "verse": "first a", "interp": "i", "extra": [1, 2]},
        {"poet": "حافظ", "verse": "no id"},
        {"id": "", "poet": "حافظ"},
        {"id": 7, "poet": "حافظ"},
        "not a record",
        {"id": "b", "poet": 3},
        {"id": "a", "poet": "سعدی", "verse": "second a"}
    ])")));
    // Three of the seven entries count as poems: an id must be a text that is not empty. A poet
    // that is not a text is read as empty, and the record is kept.
    ASSERT_EQ(fal.poems.size(), 3);
    EXPECT_EQ(fal.poems[0].verse, u"first a"_s);
    EXPECT_EQ(fal.poems[1], (Poem{u"b"_s, {}, {}, {}}));
    EXPECT_EQ(fal.poems[2].verse, u"second a"_s);
    EXPECT_EQ(fal.by_id.size(), 2);
    EXPECT_EQ(fal.by_id.value(u"a"_s).verse, u"second a"_s);
    // The list of Hafez ids comes from the records, not from the lookup: "a" is in it through its
    // first record, although by_id now gives Saadi's.
    EXPECT_EQ(fal.hafez_ids(), QStringList{u"a"_s});
}

TEST_F(FalTest, AnUnusableCatalogueIsEmptyAndGrantsNothing) {
    // Valid JSON that passes the limit by the length of its wrapping, so size is the one reason to
    // refuse it.
    const QByteArray huge = "[{\"id\": \"a\", \"poet\": \"حافظ\", \"verse\": \"" +
                            QByteArray(Fal::MAX_CATALOGUE_BYTES, 'x') + "\"}]";
    struct Case {
        const char* what;
        std::optional<QByteArray> file;  // none: no file
    };
    const Case cases[] = {
        {"missing", std::nullopt},
        {"an object, not an array", R"({"id": "a", "poet": "حافظ"})"},
        {"broken JSON", R"([{"id": "a", "poet": "حافظ"})"},
        {"not JSON at all", "\x89PNG\r\n"},
        {"empty file", ""},
        {"larger than the limit", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's file; without this the missing-file case would depend on its
        // place in the table.
        QFile::remove(path(u"fal.json"_s));
        if (c.file) catalogue(*c.file);
        auto store = open_store();
        store->fal_last_date = u"20241219"_s;
        test::LogCapture log("tilvana.fal");
        Fal fal(*store, clock, path(u"fal.json"_s));
        EXPECT_EQ(log.warnings.size(), 1) << "the broken catalogue is named in the log";
        EXPECT_TRUE(fal.poems.isEmpty());
        EXPECT_TRUE(fal.by_id.isEmpty());
        EXPECT_EQ(fal.daily_id(u"20241220"_s), u""_s);
        writes = 0;
        EXPECT_TRUE(fal.grant_daily(u"20241220"_s).is_empty());
        // A grant that has no poem to give must not use up the day, so the date stays at the value
        // set above and the day can still be granted with a usable catalogue.
        EXPECT_EQ(store->fal_last_date, u"20241219"_s);
        EXPECT_TRUE(fal.grant_milestone().is_empty());
        EXPECT_TRUE(store->fal_collected.isEmpty());
        EXPECT_EQ(writes, 0);
    }
}

TEST_F(FalTest, ACatalogueJustUnderTheLimitLoads) {
    const QByteArray head = "[{\"id\": \"a\", \"poet\": \"حافظ\", \"verse\": \"";
    const QByteArray tail = "\"}]";
    const QByteArray json =
        head + QByteArray(Fal::MAX_CATALOGUE_BYTES - head.size() - tail.size(), 'x') + tail;
    // The padding brings the file to exactly the limit, so this fixes the limit as inclusive: a
    // check that also refused an equal size would fail here.
    ASSERT_EQ(json.size(), Fal::MAX_CATALOGUE_BYTES);
    auto store = open_store();
    Fal fal(*store, clock, catalogue(json));
    ASSERT_EQ(fal.poems.size(), 1);
    EXPECT_EQ(fal.daily_id(u"20241220"_s), u"a"_s);
}

TEST_F(FalTest, ThePackagedCatalogueIsTheDefault) {
    auto store = open_store();
    Fal fal(*store, clock);
    ASSERT_FALSE(fal.hafez_ids().isEmpty());
    const QString id = fal.daily_id(u"20241220"_s);
    EXPECT_EQ(fal.by_id.value(id).poet, Fal::HAFEZ);
    EXPECT_EQ(fal.grant_daily(u"20241220"_s).id, id);
}

// Every player gets these poems on these dates. Adding or removing one Hafez poem in the
// catalogue moves every day's fal, so a change here must be a deliberate catalogue release.
// Computed once by an independent re-implementation of the daily pick.
TEST_F(FalTest, ThePackagedCatalogueGivesTheSameFalOnEveryDevice) {
    auto store = open_store();
    Fal fal(*store, clock);
    // The cycle is as long as this count. 2026-12-30 and 2027-03-21 are 81 days apart, which is
    // why both give hafez-059 below.
    ASSERT_EQ(fal.hafez_ids().size(), 81);
    const std::pair<const char16_t*, const char16_t*> golden[] = {
        {u"20261230", u"hafez-059"}, {u"20261231", u"hafez-076"}, {u"20270101", u"hafez-016"},
        {u"20270321", u"hafez-059"}, {u"20280229", u"hafez-077"}, {u"20300615", u"hafez-074"},
    };
    for (const auto& [key, id] : golden)
        EXPECT_EQ(fal.daily_id(QString::fromUtf16(key)), QString::fromUtf16(id))
            << QString::fromUtf16(key).toStdString();
}

}  // namespace
}  // namespace tilvana
