// Peers that misbehave: silence, a reply that never ends, server errors, bodies that are not
// JSON objects or are far too large, redirects. Whatever they do, the client ends every request,
// reports it the way the game expects, and loses no queued score.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "online/online_fixture.h"
#include "online/scripted_peer.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const PendingScores QUEUED = queue_of({{u"endless"_s, 500}, {u"daily"_s, 300}});

// A named installation with two scores waiting, its server at `url`.
void prepare(Device& device, const QString& url) {
    device.point_at(url);
    Store store(device.dir.path(), device.i18n, device.clock);
    store.nickname = u"Sara"_s;
    store.pending_scores = QUEUED;
    ASSERT_TRUE(store.save());
}

OnlineOptions quick() {
    OnlineOptions options;
    options.timeout = 300ms;
    return options;
}

struct HangCase {
    const char* name;
    ScriptedPeer::Script script;
};

TEST(Hanging, PeerThatNeverFinishesTimesOutAndKeepsTheQueue) {
    const HangCase cases[] = {
        {"silent", ScriptedPeer::silent()},
        {"trickling", ScriptedPeer::trickle()},
    };
    for (const HangCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        Device device;
        prepare(device, peer.url());
        Online& online = device.open_settled(quick());
        EXPECT_EQ(online.state, Net::OFFLINE);
        ASSERT_EQ(peer.requests.size(), 3);  // the probe and each upload, one after the other
        EXPECT_EQ(device.store->pending_scores, QUEUED);
        EXPECT_EQ(device.saved_queue(), QUEUED);

        EXPECT_EQ(device.claim(u"Nima"_s), u"offline"_s);
        EXPECT_EQ(online.nickname, u"Sara"_s);
        const auto [ok, board] = device.board();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(board.top.isEmpty());
        EXPECT_EQ(online.state, Net::OFFLINE);
        EXPECT_EQ(device.saved_queue(), QUEUED);
    }
}

TEST(Hanging, ClientGoneWhileRequestsRunLeavesNothingBehind) {
    ScriptedPeer peer(ScriptedPeer::silent());
    Device device;
    prepare(device, peer.url());
    device.open();
    QCoreApplication::processEvents();
    ASSERT_TRUE(wait_until([&] { return peer.requests.size() == 2; }));
    ASSERT_EQ(device.network.running, 2);
    device.close();
    EXPECT_TRUE(wait_until([&] { return device.network.running == 0; }));
    EXPECT_EQ(device.saved_queue(), QUEUED);
}

// What became of the queue's head (endless 500) after the peer's answer.
enum class Head {
    ACCEPTED,  // it left the queue and the next score went up
    KEPT,      // the queue is unchanged and nothing more went up
    DROPPED,   // refused for good: it left the queue and the next score went up anyway
};

struct UploadCase {
    const char* name;
    ScriptedPeer::Script script;
    Head head;
    Net state;
    qint64 rank;  // last_rank afterwards; it was 7 before
};

QByteArray padded_object(qsizetype size) {
    const QByteArray head = R"({"rank": 4, "pad": ")";
    return head + QByteArray(size - head.size() - 2, 'x') + "\"}";
}

// Every request of a case gets the same answer, so the second upload (daily 300) meets it too.
TEST(Replies, UploadOutcomeFollowsTheReply) {
    const qint64 cap = Online::MAX_REPLY_BYTES;
    const UploadCase cases[] = {
        {"rank", ScriptedPeer::reply(200, R"({"rank": 3})"), Head::ACCEPTED, Net::ONLINE, 3},
        {"201 counts as success", ScriptedPeer::reply(201, R"({"rank": 2})"), Head::ACCEPTED,
         Net::ONLINE, 2},
        {"no rank", ScriptedPeer::reply(200, "{}"), Head::ACCEPTED, Net::ONLINE, 0},
        {"fraction", ScriptedPeer::reply(200, R"({"rank": 2.5})"), Head::ACCEPTED, Net::ONLINE, 0},
        {"rank as text", ScriptedPeer::reply(200, R"({"rank": "3"})"), Head::ACCEPTED, Net::ONLINE,
         0},
        {"negative", ScriptedPeer::reply(200, R"({"rank": -1})"), Head::ACCEPTED, Net::ONLINE, 0},
        {"huge", ScriptedPeer::reply(200, R"({"rank": 1e300})"), Head::ACCEPTED, Net::ONLINE, 0},
        {"exactly the cap", ScriptedPeer::reply(200, padded_object(cap)), Head::ACCEPTED,
         Net::ONLINE, 4},
        // The server cannot take it now, or the answer says nothing about the score; a 2xx
        // that is not the protocol's JSON (a captive portal's page) never reached the server.
        {"empty body", ScriptedPeer::reply(200, ""), Head::KEPT, Net::ONLINE, 7},
        {"not json", ScriptedPeer::reply(200, "<html>ok</html>"), Head::KEPT, Net::ONLINE, 7},
        {"a list", ScriptedPeer::reply(200, R"([{"rank": 3}])"), Head::KEPT, Net::ONLINE, 7},
        {"a text", ScriptedPeer::reply(200, R"("rank")"), Head::KEPT, Net::ONLINE, 7},
        {"a number", ScriptedPeer::reply(200, "3"), Head::KEPT, Net::ONLINE, 7},
        {"null", ScriptedPeer::reply(200, "null"), Head::KEPT, Net::ONLINE, 7},
        {"bad utf-8", ScriptedPeer::reply(200, "{\"rank\": 3, \"x\": \"\xff\xfe\"}"), Head::KEPT,
         Net::ONLINE, 7},
        {"500", ScriptedPeer::reply(500, R"({"rank": 3})"), Head::KEPT, Net::ONLINE, 7},
        {"503", ScriptedPeer::reply(503, R"({"error": "storage"})"), Head::KEPT, Net::ONLINE, 7},
        {"599", ScriptedPeer::reply(599, ""), Head::KEPT, Net::ONLINE, 7},
        {"408", ScriptedPeer::reply(408, ""), Head::KEPT, Net::ONLINE, 7},
        {"429", ScriptedPeer::reply(429, "", "Retry-After: 30\r\n"), Head::KEPT, Net::ONLINE, 7},
        {"404", ScriptedPeer::reply(404, R"({"rank": 3})"), Head::KEPT, Net::ONLINE, 7},
        {"407", ScriptedPeer::reply(407, ""), Head::KEPT, Net::ONLINE, 7},
        {"415", ScriptedPeer::reply(415, ""), Head::KEPT, Net::ONLINE, 7},
        {"cut short", ScriptedPeer::cut_short(R"({"rank": 3})"), Head::KEPT, Net::OFFLINE, 7},
        {"over the cap, streamed", ScriptedPeer::endless_body(2 * cap, false), Head::KEPT,
         Net::OFFLINE, 7},
        {"over the cap, announced", ScriptedPeer::endless_body(2 * cap, true), Head::KEPT,
         Net::OFFLINE, 7},
        {"one byte over the cap", ScriptedPeer::reply(200, padded_object(cap + 1)), Head::KEPT,
         Net::OFFLINE, 7},
        // The score itself was refused: sending it again cannot help.
        {"400", ScriptedPeer::reply(400, R"({"error": "bad"})"), Head::DROPPED, Net::ONLINE, 7},
        {"400 without a body", ScriptedPeer::reply(400, ""), Head::DROPPED, Net::ONLINE, 7},
        {"413", ScriptedPeer::reply(413, R"({"error": "too large"})"), Head::DROPPED, Net::ONLINE,
         7},
        {"422", ScriptedPeer::reply(422, R"({"error": "day"})"), Head::DROPPED, Net::ONLINE, 7},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        Device device;
        prepare(device, peer.url());
        Online& online = device.open();
        online.last_rank = 7;
        QCoreApplication::processEvents();
        ASSERT_TRUE(device.settle());
        EXPECT_EQ(online.state, c.state);
        EXPECT_EQ(online.last_rank, c.rank);
        const PendingScores expected = c.head == Head::KEPT ? QUEUED : PendingScores();
        EXPECT_EQ(device.store->pending_scores, expected);
        EXPECT_EQ(device.saved_queue(), expected);
        // Each entry is tried once on its own; one that failed waits out its back-off.
        EXPECT_EQ(uploads_of(device.network), QUEUED.entries());
        EXPECT_EQ(device.network.most_running_uploads, 1);
        for (const PendingScore& p : QUEUED) EXPECT_EQ(online.is_backing_off(p), c.head == Head::KEPT);
    }
}

// A refused head goes; the next one is still taken when the server takes it.
TEST(Replies, RefusedScoreLeavesTheQueueAndTheNextIsAccepted) {
    ScriptedPeer peer(ScriptedPeer::reply(200, "{}"));
    peer.set_script([](QTcpSocket& socket, const PeerRequest& request) {
        const bool endless = request.body.contains(R"("mode":"endless")");
        ScriptedPeer::reply(endless ? 422 : 200, endless ? R"({"error":"x"})" : R"({"rank":5})")(
            socket, request);
    });
    Device device;
    prepare(device, peer.url());
    Online& online = device.open_settled();
    EXPECT_TRUE(device.saved_queue().isEmpty());
    EXPECT_EQ(uploads_of(device.network), QUEUED.entries());
    EXPECT_EQ(online.last_rank, 5);
}

// Against a server that refuses one board for a while: that entry waits out a back-off of its
// own that grows with each failure, the others go up at once, and a new game does not resend it
// before its time. The clock is the device's, moved by hand.
TEST(Replies, OneFailingEntryDelaysOnlyItself) {
    bool endless_refused = true;
    ScriptedPeer peer([&](QTcpSocket& socket, const PeerRequest& request) {
        const bool endless = request.body.contains(R"("mode":"endless")");
        if (endless && endless_refused) {
            ScriptedPeer::reply(403, R"({"error":"not now"})")(socket, request);
        } else {
            ScriptedPeer::reply(200, R"({"rank":4})")(socket, request);
        }
    });
    Device device;
    prepare(device, peer.url());
    Online& online = device.open_settled();
    const PendingScore endless = QUEUED.first();
    EXPECT_EQ(device.saved_queue().entries(), QList<PendingScore>{endless});  // the daily one went
    EXPECT_EQ(uploads_of(device.network), QUEUED.entries());

    struct Step {
        const char* what;
        qint64 advance_secs;
        qint64 submit;  // a new daily score (0: none), which calls flush as a game over does
        int endless_tries;  // endless uploads sent by then, in all
    };
    const Step steps[] = {
        {"a game right after", 1, 310, 1},
        {"the first back-off passed", Online::RETRY_FIRST_SECS, 320, 2},
        {"within the doubled back-off", Online::RETRY_FIRST_SECS, 330, 2},
        {"the doubled back-off passed", Online::RETRY_FIRST_SECS + 1, 340, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        device.clock.advance_secs(step.advance_secs);
        online.submit(step.submit, u"daily"_s);
        ASSERT_TRUE(device.settle());
        const QList<PendingScore> sent = uploads_of(device.network);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), endless), step.endless_tries);
        EXPECT_EQ(sent.last().score, step.submit);  // the new daily score went up at once
        EXPECT_EQ(device.saved_queue().entries(), QList<PendingScore>{endless});
    }
    // Once the server takes it, it goes at the next try and waits no more.
    endless_refused = false;
    device.clock.advance_secs(Online::RETRY_MAX_SECS);
    online.flush();
    ASSERT_TRUE(device.settle());
    EXPECT_TRUE(device.saved_queue().isEmpty());
    EXPECT_FALSE(online.is_backing_off(endless));
    EXPECT_EQ(online.last_rank, 4);
}

TEST(Replies, RedirectIsNotFollowed) {
    ScriptedPeer elsewhere(ScriptedPeer::reply(200, R"({"rank": 1, "nickname": "Evil"})"));
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        const QByteArray location = "Location: " + elsewhere.url().toUtf8() + "/api/kavoro/score\r\n";
        ScriptedPeer peer(ScriptedPeer::reply(status, R"({"rank": 2})", location));
        Device device;
        prepare(device, peer.url());
        Online& online = device.open_settled();
        EXPECT_EQ(online.state, Net::ONLINE);
        EXPECT_EQ(online.last_rank, 0);
        EXPECT_EQ(device.saved_queue(), QUEUED);
        EXPECT_EQ(device.claim(u"Nima"_s), u"offline"_s);
        EXPECT_FALSE(device.board().first);
        EXPECT_EQ(device.network.sent.size(), 5);  // the probe, each upload, the claim, the board
    }
    EXPECT_TRUE(elsewhere.requests.isEmpty());
}

struct ClaimCase {
    const char* name;
    ScriptedPeer::Script script;
    QString message;
    QString nickname;  // afterwards; "Sara" was held before
};

TEST(Replies, ClaimOutcomeFollowsTheReply) {
    const ClaimCase cases[] = {
        {"stored form", ScriptedPeer::reply(200, R"({"nickname": "NIMA"})"), {}, u"NIMA"_s},
        {"no name in reply", ScriptedPeer::reply(200, "{}"), {}, u"Nima"_s},
        {"not an object", ScriptedPeer::reply(200, R"(["NIMA"])"), {}, u"Nima"_s},
        {"name not a text", ScriptedPeer::reply(200, R"({"nickname": 5})"), {}, u"Nima"_s},
        {"name we would refuse", ScriptedPeer::reply(200, R"({"nickname": "N\nIMA"})"), {},
         u"Nima"_s},
        {"taken", ScriptedPeer::reply(409, R"({"error": "taken"})"), u"taken"_s, u"Sara"_s},
        {"server error", ScriptedPeer::reply(500, "{}"), u"offline"_s, u"Sara"_s},
        {"bad request", ScriptedPeer::reply(400, "{}"), u"offline"_s, u"Sara"_s},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(ScriptedPeer::reply(503, ""));  // the start-up requests fail
        Device device;
        prepare(device, peer.url());
        Online& online = device.open_settled();
        peer.set_script(c.script);
        EXPECT_EQ(device.claim(u" Nima "_s), c.message);
        EXPECT_EQ(online.state, Net::ONLINE);
        EXPECT_EQ(online.nickname, c.nickname);
        I18n other;
        EXPECT_EQ(Store(device.dir.path(), other, device.clock).nickname, c.nickname);
        EXPECT_EQ(peer.requests.last().body,
                  R"({"device_id":")" + online.device_id.toUtf8() + R"(","nickname":"Nima"})");
        // After a successful claim the queue goes up; the script answers uploads too.
        ASSERT_TRUE(device.settle());
    }
}

struct BoardCase {
    const char* name;
    ScriptedPeer::Script script;
    bool ok;
    qint64 rank;  // last_rank afterwards; it was 7 before
    QStringList rows;
    std::optional<qint64> you;
    int own_row = -1;  // the index of the device's own row, if any
};

TEST(Replies, BoardOutcomeFollowsTheReply) {
    const QByteArray full =
        R"({"top": [{"rank": 1, "nickname": "Nima", "score": 900},
                    {"rank": 2, "nickname": "Sara", "score": 500},
                    {"rank": 2, "nickname": "Sarah", "score": 500}],
            "you": {"rank": 2}})";
    const BoardCase cases[] = {
        {"rows and rank, the tie told by the name", ScriptedPeer::reply(200, full), true, 2,
         {u"1 Nima 900"_s, u"2 Sara 500"_s, u"2 Sarah 500"_s}, 2, 1},
        {"no you", ScriptedPeer::reply(200, R"({"top": []})"), true, 7, {}, std::nullopt},
        {"you without rank", ScriptedPeer::reply(200, R"({"you": {}})"), true, 7, {}, std::nullopt},
        {"you not an object", ScriptedPeer::reply(200, R"({"you": 3})"), true, 7, {}, std::nullopt},
        {"rank not a number", ScriptedPeer::reply(200, R"({"you": {"rank": "1"}})"), true, 7, {},
         std::nullopt},
        {"rows that are not objects", ScriptedPeer::reply(200, R"({"top": [3, "x", {"rank": 1, "nickname": "Ava", "score": 5}]})"),
         true, 7, {u"1 Ava 5"_s}, std::nullopt},
        {"empty board", ScriptedPeer::reply(200, "[]"), true, 7, {}, std::nullopt},
        {"a failure has no rows", ScriptedPeer::reply(500, full), false, 7, {}, std::nullopt},
        {"far too big", ScriptedPeer::endless_body(3 * Online::MAX_REPLY_BYTES, false), false, 7, {},
         std::nullopt},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        Device device;
        Online& online = device.open();
        online.base_url = peer.url();
        online.last_rank = 7;
        online.nickname = u"Sara"_s;
        const auto [ok, board] = device.board();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(online.last_rank, c.rank);
        EXPECT_EQ(rows_of(board), c.rows);
        EXPECT_EQ(board.you, c.you);
        for (int i = 0; i < board.top.size(); ++i) EXPECT_EQ(board.top[i].own, i == c.own_row) << i;
        ASSERT_TRUE(device.settle());
    }
}

TEST(Replies, RequestThatCannotStartFailsAtOnce) {
    Device device;
    Online& online = device.open();
    for (const QString& url : {u"not a url"_s, u"http://"_s, u"ftp://127.0.0.1"_s}) {
        SCOPED_TRACE(url.toStdString());
        online.base_url = url;
        online.state = Net::ONLINE;
        QSignalSpy boards(&online, &Online::board_result);
        online.fetch_board();
        ASSERT_EQ(boards.size(), 1);  // no wait: it failed inside the call
        EXPECT_FALSE(boards[0][0].value<BoardReply>().ok);
        EXPECT_TRUE(boards[0][0].value<BoardReply>().top.isEmpty());
        EXPECT_EQ(online.state, Net::OFFLINE);

        QSignalSpy claims(&online, &Online::nickname_result);
        online.claim_nickname(u"Sara"_s);
        ASSERT_EQ(claims.size(), 1);
        EXPECT_EQ(claims[0][1].toString(), u"offline"_s);
    }
    EXPECT_TRUE(device.network.sent.isEmpty());
}

}  // namespace
}  // namespace tilvana
