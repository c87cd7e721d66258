// The client against the real score server on loopback: claiming names, the upload queue and
// its order, the board and ranks, connectivity, and a server that goes away mid-queue.
#include <gtest/gtest.h>

#include "online/online_fixture.h"
#include "online/score_server.h"
#include "online/scripted_peer.h"
#include "core/replay.h"
#include "tests/support/proof_games.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ScoreServer::available()) GTEST_SKIP() << "tilvana-server is not part of this build";
        ASSERT_TRUE(restart()) << server.error.toStdString();
    }

    QString db_path() const { return db_dir.filePath(db_name); }
    // The server on its database, its clock standing at `utc` (the devices' day by default).
    bool restart(quint16 port = 0, const QString& utc = DEVICE_NOON_UTC, QStringList extra = {}) {
        return server.start(db_path(), port, ScoreServer::fixed_time(utc) + extra);
    }

    Online& start(Device& device) {
        device.point_at(server.url);
        return device.open_settled();
    }
    Online& named(Device& device, const QString& name) {
        Online& online = start(device);
        EXPECT_EQ(device.claim(name), QString()) << name.toStdString();
        EXPECT_TRUE(device.settle());
        return online;
    }

    QTemporaryDir db_dir;
    QString db_name = u"scores.db"_s;
    ScoreServer server;
};

TEST_F(ServerTest, ClaimKeepsTheTrimmedNameAndSavesIt) {
    Device device;
    Online& online = start(device);
    EXPECT_FALSE(online.has_nickname());
    EXPECT_EQ(device.claim(u"  Sara \n"_s), QString());
    EXPECT_TRUE(online.has_nickname());
    EXPECT_EQ(online.nickname, u"Sara"_s);
    EXPECT_EQ(device.store->nickname, u"Sara"_s);
    EXPECT_EQ(online.state, Net::ONLINE);

    const SentRequest claim = device.network.sent_to(u"/nickname"_s).value(0);
    EXPECT_EQ(claim.method, u"POST"_s);
    EXPECT_EQ(claim.content_type, u"application/json"_s);
    EXPECT_EQ(claim.body, (QJsonObject{{u"device_id"_s, online.device_id},
                                       {u"nickname"_s, u"Sara"_s}}));

    device.close();
    EXPECT_EQ(device.open().nickname, u"Sara"_s);
}

TEST_F(ServerTest, NameHeldByAnotherDeviceIsTaken) {
    // A Persian name, with the ZWNJ its spelling needs.
    const QString name = u"نیلوفر\u200Cآبی"_s;
    Device first;
    named(first, name);
    Device second;
    Online& online = start(second);
    EXPECT_EQ(second.claim(name), u"taken"_s);
    EXPECT_FALSE(online.has_nickname());
    EXPECT_TRUE(second.store->nickname.isEmpty());
    EXPECT_EQ(online.state, Net::ONLINE);
    EXPECT_EQ(second.claim(u"Nima"_s), QString());
}

TEST_F(ServerTest, InvalidNamesAreRefusedWithoutARequest) {
    Device device;
    Online& online = start(device);
    device.network.sent.clear();
    const std::pair<QString, QString> cases[] = {
        {u"a"_s, u"length"_s},        {QString(19, u'x'), u"length"_s}, {u"Sa\nra"_s, u"character"_s},
        {u"   a   "_s, u"length"_s}, {u"\t\r\n"_s, u"length"_s},        {u"Sa\u200cra"_s, u"joiner"_s},
    };
    for (const auto& [name, refusal] : cases) {
        QSignalSpy answers(&online, &Online::nickname_result);
        online.claim_nickname(name);
        ASSERT_EQ(answers.size(), 1) << name.toStdString();  // at once, without a round trip
        EXPECT_EQ(answers[0][0].toBool(), false);
        EXPECT_EQ(answers[0][1].toString(), refusal) << name.toStdString();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(device.network.sent.isEmpty());
    EXPECT_FALSE(online.has_nickname());
}

TEST_F(ServerTest, OfflineGamesKeepTheBestPerModeThenGoUpInOrder) {
    Device device;
    Online& online = named(device, u"Sara"_s);
    online.base_url = refused_url();
    for (qint64 score : {500, 300}) online.submit(score);
    ASSERT_TRUE(device.settle());
    EXPECT_EQ(device.saved_queue(), queue_of({{u"endless"_s, 500}}));
    online.submit(800);
    ASSERT_TRUE(device.settle());
    online.submit(120, u"daily"_s);
    ASSERT_TRUE(device.settle());
    EXPECT_EQ(online.state, Net::OFFLINE);
    const PendingScores both = queue_of({{u"endless"_s, 800}, {u"daily"_s, 120, DEVICE_TODAY}});
    EXPECT_EQ(device.store->pending_scores, both);
    EXPECT_EQ(device.saved_queue(), both);

    // Back online in the same run, once the failed tries have waited out their back-off: the
    // next game's end sends the queue, endless first.
    device.clock.advance_secs(Online::RETRY_FIRST_SECS);
    online.base_url = server.url;
    device.network.sent.clear();
    online.submit(50, u"daily"_s);
    ASSERT_TRUE(device.settle());
    EXPECT_EQ(uploads_of(device.network),
              (QList<PendingScore>{{u"endless"_s, 800}, {u"daily"_s, 120, DEVICE_TODAY}}));
    EXPECT_EQ(device.network.most_running_uploads, 1);
    EXPECT_TRUE(device.store->pending_scores.isEmpty());
    EXPECT_TRUE(device.saved_queue().isEmpty());
    EXPECT_EQ(online.state, Net::ONLINE);
    EXPECT_EQ(online.last_rank, 1);
}

TEST_F(ServerTest, AfterARestartTheQueueGoesUpInTheLoadedOrder) {
    Device device;
    named(device, u"Sara"_s);
    device.close();
    {
        Store store(device.dir.path(), device.i18n, device.clock);
        store.pending_scores = queue_of({{u"daily"_s, 70}, {u"endless"_s, 90}});
        ASSERT_TRUE(store.save());
    }
    device.network.sent.clear();
    device.open_settled();
    EXPECT_EQ(uploads_of(device.network),
              (QList<PendingScore>{{u"daily"_s, 70}, {u"endless"_s, 90}}));
    EXPECT_EQ(device.network.most_running_uploads, 1);
    EXPECT_TRUE(device.saved_queue().isEmpty());
}

TEST_F(ServerTest, NothingGoesUpWithoutANicknameAndAClaimSendsTheQueue) {
    Device device;
    Online& online = start(device);
    for (qint64 score : {500, 900, 300}) online.submit(score);
    online.submit(200, u"daily"_s);
    online.flush();
    ASSERT_TRUE(device.settle());
    EXPECT_TRUE(device.network.uploads().isEmpty());
    const PendingScores queued = queue_of({{u"endless"_s, 900}, {u"daily"_s, 200, DEVICE_TODAY}});
    EXPECT_EQ(device.saved_queue(), queued);

    // A queue kept through a restart still waits for the name.
    device.close();
    device.open_settled();
    EXPECT_TRUE(device.network.uploads().isEmpty());

    EXPECT_EQ(device.claim(u"Sara"_s), QString());
    ASSERT_TRUE(device.settle());
    EXPECT_EQ(uploads_of(device.network),
              (QList<PendingScore>{{u"endless"_s, 900}, {u"daily"_s, 200, DEVICE_TODAY}}));
    EXPECT_TRUE(device.saved_queue().isEmpty());
}

TEST_F(ServerTest, ScoreOfZeroOrLessIsIgnored) {
    Device device;
    Online& online = named(device, u"Sara"_s);
    online.base_url = refused_url();
    online.submit(500);
    ASSERT_TRUE(device.settle());

    online.base_url = server.url;
    device.network.sent.clear();
    online.submit(0);
    online.submit(-40, u"daily"_s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(device.network.sent.isEmpty());  // not even the waiting score went up
    EXPECT_EQ(device.saved_queue(), queue_of({{u"endless"_s, 500}}));

    device.clock.advance_secs(Online::RETRY_FIRST_SECS);  // the failed try's back-off
    online.flush();
    ASSERT_TRUE(device.settle());
    EXPECT_EQ(uploads_of(device.network), (QList<PendingScore>{{u"endless"_s, 500}}));
}

struct InFlightCase {
    qint64 second;                  // a game that ends while 500 is on its way
    QList<PendingScore> uploads;    // what goes up in the end
};

TEST_F(ServerTest, ScoreQueuedDuringAnUploadIsKeptWhenHigher) {
    const InFlightCase cases[] = {
        {900, {{u"endless"_s, 500}, {u"endless"_s, 900}}},
        {500, {{u"endless"_s, 500}}},
        {400, {{u"endless"_s, 500}}},
    };
    for (const InFlightCase& c : cases) {
        SCOPED_TRACE(c.second);
        Device device;
        Online& online = named(device, u"Sara"_s + QString::number(c.second));
        device.network.sent.clear();
        online.submit(500);
        ASSERT_EQ(device.network.running_uploads, 1);
        online.submit(c.second);
        EXPECT_EQ(device.network.uploads().size(), 1);  // one at a time
        ASSERT_TRUE(device.settle());
        EXPECT_EQ(uploads_of(device.network), c.uploads);
        EXPECT_EQ(device.network.most_running_uploads, 1);
        EXPECT_TRUE(device.saved_queue().isEmpty());
    }
}


TEST_F(ServerTest, BoardListsTheRowsAndSetsTheRank) {
    Device sara;
    Online& first = named(sara, u"Sara"_s);
    first.submit(800);
    ASSERT_TRUE(sara.settle());
    EXPECT_EQ(first.last_rank, 1);

    Device nima;
    Online& second = named(nima, u"Nima"_s);
    second.submit(500);
    ASSERT_TRUE(nima.settle());
    EXPECT_EQ(second.last_rank, 2);  // from the upload's reply

    first.last_rank = 0;
    const auto [ok, data] = sara.board();
    EXPECT_TRUE(ok);
    EXPECT_EQ(rows_of(data),
              (QStringList{u"1 Sara 800"_s, u"2 Nima 500"_s}));
    EXPECT_EQ(first.last_rank, 1);  // from "you"
    EXPECT_EQ(sara.network.sent.last().query.queryItemValue(u"limit"_s), u"50"_s);

    // No daily score: the reply has no rank for this device, the known one stays.
    const auto [daily_ok, daily] = nima.board(u"daily"_s);
    EXPECT_TRUE(daily_ok);
    EXPECT_TRUE(rows_of(daily).isEmpty());
    EXPECT_EQ(second.last_rank, 2);
}

TEST_F(ServerTest, ProbeAnswered404IsOnline) {
    Device device;
    device.point_at(server.url + u"/no/such/prefix"_s);
    Online& online = device.open();
    EXPECT_EQ(online.state, Net::UNKNOWN);
    QCoreApplication::processEvents();
    ASSERT_TRUE(device.settle());
    EXPECT_EQ(device.network.sent.value(0).path, u"/no/such/prefix/healthz"_s);
    EXPECT_EQ(online.state, Net::ONLINE);

    online.base_url = server.url;
    online.ping();
    ASSERT_TRUE(device.settle());
    EXPECT_EQ(online.state, Net::ONLINE);
}

TEST(Connectivity, RefusedConnectionIsOffline) {
    Device device;
    device.point_at(refused_url());
    Online& online = device.open_settled();
    EXPECT_EQ(online.state, Net::OFFLINE);
    EXPECT_EQ(device.claim(u"Sara"_s), u"offline"_s);
    EXPECT_FALSE(device.board().first);
}

TEST_F(ServerTest, ServerStoppedMidQueueLosesNothing) {
    Device device;
    Online& online = named(device, u"Sara"_s);
    online.base_url = refused_url();
    online.submit(500);
    online.submit(300, u"daily"_s);
    ASSERT_TRUE(device.settle());

    // The server goes down just as the second upload leaves, once both have waited out the
    // back-off of their failed first tries.
    device.clock.advance_secs(Online::RETRY_FIRST_SECS);
    online.base_url = server.url;
    device.network.on_send = [this](const SentRequest& r) {
        if (r.body.value(u"mode"_s) == u"daily"_s) server.stop();
    };
    online.flush();
    ASSERT_TRUE(device.settle());
    device.network.on_send = nullptr;
    EXPECT_EQ(online.state, Net::OFFLINE);
    const PendingScores rest = queue_of({{u"daily"_s, 300, DEVICE_TODAY}});
    EXPECT_EQ(device.store->pending_scores, rest);
    EXPECT_EQ(device.saved_queue(), rest);

    // Nothing retries by itself; the next start of the app does.
    ASSERT_TRUE(restart(server.port)) << server.error.toStdString();
    device.close();
    device.network.sent.clear();
    Online& again = device.open_settled();
    EXPECT_EQ(uploads_of(device.network), (QList<PendingScore>{{u"daily"_s, 300, DEVICE_TODAY}}));
    EXPECT_TRUE(device.saved_queue().isEmpty());
    EXPECT_EQ(again.state, Net::ONLINE);
    EXPECT_EQ(rows_of(device.board(u"daily"_s).second),
              (QStringList{u"1 Sara 300"_s}));
    EXPECT_EQ(rows_of(device.board(u"endless"_s).second),
              (QStringList{u"1 Sara 500"_s}));
}

}  // namespace
}  // namespace tilvana

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// The real server's answers to a queue's head, and what the client makes of them: the head
// stays when the server cannot take it now, and leaves (the next score going up) when the
// server refused the score itself.
struct RealOutcomeCase {
    const char* name;
    PendingScore head;
    PendingScore next;       // the score behind it, which the server takes
    QString server_now;      // the server's fixed UTC time after the device was named
    QStringList server_extra;
    bool server_gone;
    bool kept;
};

TEST_F(ServerTest, UploadOutcomesFollowTheRealServersAnswer) {
    const PendingScore endless{u"endless"_s, 700};
    const PendingScore tomorrow{u"daily"_s, 700, u"20241221"_s};
    const RealOutcomeCase cases[] = {
        {"400: a mode it does not know", {u"weekly"_s, 300}, endless, DEVICE_NOON_UTC, {}, false,
         false},
        {"413: a body above its cap", {QString(5000, u'x'), 300}, endless, DEVICE_NOON_UTC, {},
         false, false},
        // The server's day is two days on from the device's: today is past, tomorrow counts.
        {"422: a day it no longer counts", {u"daily"_s, 300, DEVICE_TODAY}, tomorrow,
         u"2024-12-22T08:30:00Z"_s, {}, false, false},
        {"429: its rate limit, spent", {u"daily"_s, 300, DEVICE_TODAY}, tomorrow, DEVICE_NOON_UTC,
         {u"--rate-limit"_s, u"1"_s}, false, true},
        {"no reply: it is gone", {u"daily"_s, 300, DEVICE_TODAY}, tomorrow, DEVICE_NOON_UTC, {},
         true, true},
    };
    for (const RealOutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        db_name = QString::fromUtf8(c.name).left(3) + u".db"_s;  // a server of its own
        ASSERT_TRUE(restart()) << server.error.toStdString();
        Device device;
        named(device, u"Sara"_s);
        device.close();
        const PendingScores queued = queue_of({c.head, c.next});
        {
            Store store(device.dir.path(), device.i18n, device.clock);
            store.pending_scores = queued;
            ASSERT_TRUE(store.save());
        }
        ASSERT_TRUE(restart(server.port, c.server_now, c.server_extra)) << server.error.toStdString();
        if (c.server_gone) server.stop();
        if (!c.server_extra.isEmpty()) {
            // Another client on this address spends the allowance first, so the device's probe
            // and upload, in whichever order they arrive, both find it spent.
            Device other;
            other.point_at(server.url);
            other.open_settled();
            ASSERT_EQ(other.network.sent.size(), 1);
        }
        device.network.sent.clear();
        Online& online = device.open_settled();

        if (c.kept) {
            // Each is tried on its own; both wait for a later try.
            EXPECT_EQ(device.saved_queue(), queued);
            EXPECT_EQ(uploads_of(device.network), queued.entries());
            EXPECT_EQ(online.last_rank, 0);
        } else {
            EXPECT_TRUE(device.saved_queue().isEmpty());
            EXPECT_EQ(uploads_of(device.network), queued.entries());
            EXPECT_EQ(online.last_rank, 1);  // from the reply to the next score
        }
    }
}

TEST_F(ServerTest, YesterdaysOfflineDailyScoreAndTodaysReachTheirOwnDays) {
    Device device;
    Online& online = named(device, u"Sara"_s);
    // Yesterday evening, offline: 900. Today, still offline: a lower 500, queued beside it.
    online.base_url = refused_url();
    device.clock.set(QDateTime(QDate(2024, 12, 19), QTime(21, 0)));
    online.submit(900, u"daily"_s);
    ASSERT_TRUE(device.settle());
    device.clock.set(QDateTime(QDate(2024, 12, 20), QTime(12, 0)));
    online.submit(500, u"daily"_s);
    ASSERT_TRUE(device.settle());
    const PendingScores both =
        queue_of({{u"daily"_s, 900, u"20241219"_s}, {u"daily"_s, 500, u"20241220"_s}});
    EXPECT_EQ(device.saved_queue(), both);

    // The next start of the app finds the server: each score goes up naming its day.
    device.close();
    device.network.sent.clear();
    device.open_settled();
    EXPECT_EQ(uploads_of(device.network), both.entries());
    EXPECT_TRUE(device.saved_queue().isEmpty());
    EXPECT_EQ(rows_of(device.board(u"daily"_s).second), QStringList{u"1 Sara 500"_s});

    // The server a day earlier shows yesterday's board.
    ASSERT_TRUE(restart(server.port, u"2024-12-19T08:30:00Z"_s)) << server.error.toStdString();
    EXPECT_EQ(rows_of(device.board(u"daily"_s).second), QStringList{u"1 Sara 900"_s});
}

TEST_F(ServerTest, AnOlderSavesUndatedDailyScoreUploadsAsBefore) {
    Device device;
    const QString id = named(device, u"Sara"_s).device_id;
    device.close();
    // The file as a version without dated daily scores wrote it.
    device.write_file(u"save.cfg"_s, "[game]\ndevice_id=\"" + id.toUtf8() +
                                         "\"\nnickname=\"Sara\"\n"
                                         "pending_scores={\"daily\": 900, \"endless\": 40}\n");
    device.network.sent.clear();
    device.open_settled();

    const QList<SentRequest> uploads = device.network.uploads();
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].body, (QJsonObject{{u"device_id"_s, id},
                                            {u"score"_s, 900},
                                            {u"mode"_s, u"daily"_s}}));  // no "day"
    EXPECT_EQ(uploads_of(device.network),
              (QList<PendingScore>{{u"daily"_s, 900}, {u"endless"_s, 40}}));
    EXPECT_TRUE(device.saved_queue().isEmpty());
    // The server counted it for its own day.
    EXPECT_EQ(rows_of(device.board(u"daily"_s).second), QStringList{u"1 Sara 900"_s});
}

TEST_F(ServerTest, NamesTheClientAcceptsTheServerTakes) {
    const QString names[] = {
        u"ab"_s,
        QString(18, u'x'),
        u"نیلوفر\u200Cآبی"_s,
        u"Sa ra"_s,
        u"ee\u0301"_s,
        QString(9, QChar(0x0958)),
        u"Sara "_s + QString::fromUcs4(U"\U0001F31F"),
        u"سارا ۱۳۷۰"_s,
    };
    // One device claims them all, more than the hourly claim limit allows.
    ASSERT_TRUE(restart(0, DEVICE_NOON_UTC, {u"--claim-limit"_s, u"0"_s})) << server.error.toStdString();
    Device device;
    start(device);
    for (const QString& name : names) {
        ASSERT_TRUE(Online::nickname_is_valid(name)) << name.toStdString();
        EXPECT_EQ(device.claim(name), QString()) << name.toStdString();
    }
}


// The proofs of two games, one endless with undos and today's daily, as the play screen
// submits them.
struct ProvedGame {
    qint64 score;
    QString mode;
    QString day;
    ScoreProof proof;
};

ProvedGame proved(const proof_games::PlayedGame& g) {
    const bool daily = g.mode == "daily";
    return {g.score, QString::fromStdString(g.mode), daily ? QString::number(g.seed) : QString(),
            {QString::fromStdString(g.moves), daily ? -1 : g.seed}};
}

const ProvedGame& endless_proved() {
    static const ProvedGame g = proved(proof_games::random_game(6'004'799'503'160'661, "endless", 5, 4));
    return g;
}
const ProvedGame& daily_proved() {
    static const ProvedGame g = proved(proof_games::random_game(DEVICE_TODAY.toLongLong(), "daily", 5));
    return g;
}

TEST_F(ServerTest, ProvedScoresGoUpWithTheirGamesAndRankWithTheirExactScores) {
    ASSERT_TRUE(restart(0, DEVICE_NOON_UTC, {u"--require-proof"_s})) << server.error.toStdString();
    Device device;
    Online& online = named(device, u"Sara"_s);
    // Offline first: the proofs wait in the save file beside their scores.
    online.base_url = refused_url();
    for (const ProvedGame* g : {&endless_proved(), &daily_proved()})
        online.submit(g->score, g->mode, g->day, g->proof);
    ASSERT_TRUE(device.settle());
    const PendingScores queued = device.saved_queue();
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued.entries()[0].proof, endless_proved().proof);
    EXPECT_EQ(queued.entries()[1].proof, daily_proved().proof);

    device.close();
    device.network.sent.clear();
    device.open_settled();
    const QList<SentRequest> uploads = device.network.uploads();
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].body.value(u"drops"_s).toString(), endless_proved().proof.drops);
    EXPECT_EQ(uploads[0].body.value(u"seed"_s).toInteger(), endless_proved().proof.seed);
    EXPECT_EQ(uploads[1].body.value(u"drops"_s).toString(), daily_proved().proof.drops);
    EXPECT_EQ(uploads[1].body.value(u"day"_s).toString(), DEVICE_TODAY);
    EXPECT_FALSE(uploads[1].body.contains(u"seed"_s));
    EXPECT_TRUE(device.saved_queue().isEmpty());
    EXPECT_EQ(rows_of(device.board(u"endless"_s).second),
              QStringList{u"1 Sara "_s + QString::number(endless_proved().score)});
    EXPECT_EQ(rows_of(device.board(u"daily"_s).second),
              QStringList{u"1 Sara "_s + QString::number(daily_proved().score)});
}

// A score whose proof does not make it is refused for good: it leaves the queue, nothing ranks.
TEST_F(ServerTest, AForgedProofLeavesTheQueue) {
    Device device;
    Online& online = named(device, u"Sara"_s);
    const ProvedGame& g = endless_proved();
    online.submit(g.score + 1, g.mode, g.day, g.proof);
    ASSERT_TRUE(device.settle());
    EXPECT_EQ(device.network.uploads().size(), 1);
    EXPECT_TRUE(device.saved_queue().isEmpty());
    EXPECT_TRUE(rows_of(device.board(u"endless"_s).second).isEmpty());
}

// The save of a version that queued scores without proofs: a server that takes such scores
// ranks them as before; one run with --require-proof refuses them, and the game lets them go.
TEST_F(ServerTest, AnOlderSavesScoresWithoutProofsGoUpOrAreRefusedByARequiringServer) {
    for (const bool required : {false, true}) {
        SCOPED_TRACE(required);
        db_name = required ? u"required.db"_s : u"open.db"_s;
        ASSERT_TRUE(restart(0, DEVICE_NOON_UTC, required ? QStringList{u"--require-proof"_s} : QStringList{}))
            << server.error.toStdString();
        Device device;
        const QString id = named(device, u"Sara"_s).device_id;
        device.close();
        device.write_file(u"save.cfg"_s, "[game]\ndevice_id=\"" + id.toUtf8() +
                                             "\"\nnickname=\"Sara\"\n"
                                             "pending_scores={\"endless\": 40}\n"
                                             "pending_daily={\"20241220\": 900}\n");
        device.network.sent.clear();
        device.open_settled();
        EXPECT_EQ(uploads_of(device.network),
                  (QList<PendingScore>{{u"endless"_s, 40}, {u"daily"_s, 900, DEVICE_TODAY}}));
        for (const SentRequest& r : device.network.uploads()) EXPECT_FALSE(r.body.contains(u"drops"_s));
        EXPECT_TRUE(device.saved_queue().isEmpty());
        EXPECT_EQ(rows_of(device.board(u"endless"_s).second),
                  required ? QStringList{} : QStringList{u"1 Sara 40"_s});
        EXPECT_EQ(rows_of(device.board(u"daily"_s).second),
                  required ? QStringList{} : QStringList{u"1 Sara 900"_s});
    }
}

TEST(GameSeed, ComesFromTheSecureSourceWithinTheProofsRange) {
    QSet<qint64> seen;
    for (int i = 0; i < 64; ++i) {
        const qint64 seed = Online::make_game_seed();
        EXPECT_GE(seed, 0);
        EXPECT_LE(seed, MAX_PROOF_SEED);
        seen.insert(seed);
    }
    EXPECT_EQ(seen.size(), 64);
}

}  // namespace
}  // namespace tilvana
