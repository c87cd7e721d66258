// What the client settles without a server: names it accepts, the server address it takes from
// server.txt, the device id it makes and keeps, and what it sends (and does not) at start-up.
#include <gtest/gtest.h>

#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include "online/online_fixture.h"
#include "online/scripted_peer.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

struct NameCase {
    QString text;
    bool valid;
};

TEST(NicknameIsValid, CountsCodePointsAndRefusesWhatTheServerRefuses) {
    const QString zwnj = QString(QChar(0x200C));
    const QString emoji = QString::fromUcs4(U"\U0001F31F");
    const NameCase cases[] = {
        {u"ab"_s, true},
        {u"a"_s, false},
        {QString(18, u'x'), true},
        {QString(19, u'x'), false},
        {u"  \t Sara \r\n"_s, true},      // blanks and line breaks around are trimmed
        {u"   a   "_s, false},            // one character once trimmed
        {u"Sa\nra"_s, false},             // a line feed inside
        {u"Sa\tra"_s, false},             // a tab inside is a control character
        {QString(), false},
        {u"\x01\x1f ab \x20"_s, true},    // codes up to 32 go
        {u"ab\x7f"_s, false},             // 127 stays, and is a control character
        {u"ab\u0085"_s, false},           // so is a C1 control (next line)
        {u"Ali\u202E"_s, false},          // a right-to-left override
        {u"\u2066Ali"_s, false},          // an isolate
        {u"Ali\u200F"_s, false},          // an invisible direction mark
        {u"Ali\u061C"_s, false},          // the Arabic letter mark
        {QString(1, QChar(0xD800)) + u"ab"_s, false},  // a lone surrogate has no UTF-8 form
        {u"e\u0301"_s, false},            // two code points typed, one once composed
        {u"ee\u0301"_s, true},
        {QString(10, QChar(0x0958)), false},  // 10 typed, 20 composed: NFC splits U+0958
        {QString(9, QChar(0x0958)), true},
        {zwnj + u"ab"_s, false},          // a ZWNJ that stands between no two letters
        {QString(9, u'م') + zwnj + QString(8, u'ه'), true},  // 18 with the ZWNJ
        {QString(9, u'م') + zwnj + QString(9, u'ه'), false},
        {QString(17, u'x') + emoji, true},  // the emoji is one code point in two UTF-16 units
        {u"Sara "_s + emoji, true},
        {emoji.repeated(18), false},      // no letter or digit at all
        {u"Sa\u200Bra"_s, false},         // a zero-width space would make another "Sara"
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(Online::nickname_is_valid(c.text), c.valid) << c.text.toStdString();
}

TEST(TrimCodes, RemovesOnlyCodesUpTo32AtTheEnds) {
    EXPECT_EQ(Online::trim_codes(u"\x00\t\n\r \x1f" "a b\x1f \x20"_s), u"a b"_s);
    const QString nbsp(QChar(0x00A0));
    const QString zwnj(QChar(0x200C));
    EXPECT_EQ(Online::trim_codes(nbsp + u"x"_s + zwnj), nbsp + u"x"_s + zwnj);
    EXPECT_EQ(Online::trim_codes(u"  \n "_s), QString());
}

struct ServerFileCase {
    const char* name;
    std::optional<QByteArray> content;  // nothing: no server.txt at all
    QString expected;                   // empty: the build's default
};

TEST(BaseUrl, ComesFromServerTxtWhenItNamesAnHttpAddress) {
    const ServerFileCase cases[] = {
        {"no file", std::nullopt, {}},
        {"empty file", QByteArray(), {}},
        {"blanks only", QByteArray(" \t\r\n \n"), {}},
        {"a blank line", QByteArray("\n"), {}},
        {"trimmed", QByteArray("  http://127.0.0.1:9/ \r\n"), u"http://127.0.0.1:9"_s},
        {"control codes around", QByteArray("\x01https://scores.example\x1f\x00", 25),
         u"https://scores.example"_s},
        {"path prefix kept", QByteArray("https://example.org/games/tilvana"),
         u"https://example.org/games/tilvana"_s},
        {"other scheme", QByteArray("ftp://example.org"), {}},
        {"file scheme", QByteArray("file:///etc/passwd"), {}},
        {"no host", QByteArray("http://"), {}},
        {"not a url", QByteArray("scores tilvana app"), {}},
        {"two lines", QByteArray("http://a.example\nhttp://b.example"), {}},
        {"too long", QByteArray("http://a.example/") + QByteArray(5000, 'x'), {}},
    };
    for (const ServerFileCase& c : cases) {
        Device device;
        if (c.content) device.write_file(u"server.txt"_s, *c.content);
        // Closed before the first frame: the deferred probe never goes out.
        const Online& online = device.open();
        EXPECT_EQ(online.base_url, c.expected.isEmpty() ? Online::default_base_url() : c.expected)
            << c.name;
        device.close();
    }
}

TEST(BaseUrl, BuildDefaultIsAnHttpsOrigin) {
    EXPECT_TRUE(Online::default_base_url().startsWith(u"https://"_s));
    EXPECT_FALSE(Online::default_base_url().endsWith(u'/'));
}

TEST(DeviceId, IsMadeOnceSavedAtOnceAndKept) {
    Device device;
    const QString id = device.open().device_id;
    ASSERT_EQ(id.size(), Online::DEVICE_ID_LENGTH);
    for (QChar c : id) EXPECT_TRUE(Online::DEVICE_ID_ALPHABET.contains(c)) << id.toStdString();
    EXPECT_EQ(device.store->device_id, id);
    {
        // On disk before any frame has passed.
        I18n other;
        Store saved(device.dir.path(), other, device.clock);
        EXPECT_EQ(saved.device_id, id);
    }
    device.close();
    EXPECT_EQ(device.open().device_id, id);

    Device other;
    EXPECT_NE(other.open().device_id, id);
}

TEST(DeviceId, TakesTheStoredOne) {
    Device device;
    {
        Store store(device.dir.path(), device.i18n, device.clock);
        store.device_id = u"abcdefghijklmnopqrstuvwx"_s;
        ASSERT_TRUE(store.save());
    }
    EXPECT_EQ(device.open().device_id, u"abcdefghijklmnopqrstuvwx"_s);
}

// The server refuses every request made with an id of another form, so such an id is replaced.
TEST(DeviceId, OneTheServerWouldRefuseIsReplaced) {
    const QString good = u"abcdefghijklmnopqrstuvwx"_s;
    const QString cases[] = {u"abcdefghijklmnopqrstuvw"_s, good + u"y"_s,
                             u"ABCDEFGHIJKLMNOPQRSTUVWX"_s, u"abcdefghijklmnopqrstuv-x"_s,
                             u"abcdefghijklmnopqrstuvw\u00e9"_s};
    for (const QString& bad : cases) {
        SCOPED_TRACE(bad.toStdString());
        Device device;
        {
            Store store(device.dir.path(), device.i18n, device.clock);
            store.device_id = bad;
            ASSERT_TRUE(store.save());
        }
        const QString id = device.open().device_id;
        EXPECT_NE(id, bad);
        EXPECT_TRUE(protocol::is_device_id(id.toStdString()));
        I18n other;
        EXPECT_EQ(Store(device.dir.path(), other, device.clock).device_id, id);
    }
}

TEST(DeviceId, DrawsEveryCharacterOfTheAlphabet) {
    QSet<QChar> seen;
    for (int i = 0; i < 500; ++i) {
        const QString id = Online::make_device_id();
        ASSERT_EQ(id.size(), Online::DEVICE_ID_LENGTH);
        for (QChar c : id) {
            ASSERT_TRUE(Online::DEVICE_ID_ALPHABET.contains(c));
            seen.insert(c);
        }
    }
    EXPECT_EQ(seen.size(), Online::DEVICE_ID_ALPHABET.size());
}

TEST(StartUp, ProbesThenUploadsAtTheEndOfTheFrame) {
    ScriptedPeer peer(ScriptedPeer::reply(200, R"({"rank": 4})"));
    Device device;
    device.point_at(peer.url());
    {
        Store store(device.dir.path(), device.i18n, device.clock);
        store.nickname = u"Sara"_s;
        store.pending_scores.set(u"endless"_s, 700);
        ASSERT_TRUE(store.save());
    }
    Online& online = device.open();
    EXPECT_TRUE(device.network.sent.isEmpty());
    EXPECT_EQ(online.state, Net::UNKNOWN);
    EXPECT_EQ(online.last_rank, 0);
    EXPECT_EQ(online.nickname, u"Sara"_s);

    QCoreApplication::processEvents();
    ASSERT_EQ(device.network.sent.size(), 2);
    EXPECT_EQ(device.network.sent[0].method, u"GET"_s);
    EXPECT_EQ(device.network.sent[0].path, u"/healthz"_s);
    EXPECT_TRUE(device.network.sent[0].raw_body.isEmpty());
    const SentRequest& upload = device.network.sent[1];
    EXPECT_EQ(upload.method, u"POST"_s);
    EXPECT_EQ(upload.path, u"/api/kavoro/score"_s);
    EXPECT_EQ(upload.content_type, u"application/json"_s);
    EXPECT_EQ(upload.body, (QJsonObject{{u"device_id"_s, online.device_id},
                                        {u"score"_s, 700},
                                        {u"mode"_s, u"endless"_s}}));

    ASSERT_TRUE(device.settle());
    EXPECT_EQ(online.state, Net::ONLINE);
    EXPECT_EQ(online.last_rank, 4);
    EXPECT_TRUE(device.store->pending_scores.isEmpty());
    EXPECT_TRUE(device.saved_queue().isEmpty());
}

// The game's own client waits for its first frame: nothing goes before begin(), then the same
// probe and upload, once.
TEST(StartUp, AClientToldToWaitProbesAndUploadsOnlyAtBegin) {
    ScriptedPeer peer(ScriptedPeer::reply(200, R"({"rank": 4})"));
    Device device;
    device.point_at(peer.url());
    {
        Store store(device.dir.path(), device.i18n, device.clock);
        store.nickname = u"Sara"_s;
        store.pending_scores.set(u"endless"_s, 700);
        ASSERT_TRUE(store.save());
    }
    OnlineOptions options;
    options.wait_for_begin = true;
    Online& online = device.open(options);
    QCoreApplication::processEvents();
    EXPECT_TRUE(device.network.sent.isEmpty());

    online.begin();
    ASSERT_EQ(device.network.sent.size(), 2);
    EXPECT_EQ(device.network.sent[0].path, u"/healthz"_s);
    EXPECT_EQ(device.network.sent[1].path, u"/api/kavoro/score"_s);
    ASSERT_TRUE(device.settle());
    EXPECT_EQ(online.state, Net::ONLINE);
    online.begin();
    QCoreApplication::processEvents();
    EXPECT_EQ(device.network.sent.size(), 2);
}

TEST(BoardRequest, CarriesModeLimitAndDeviceInTheQuery) {
    ScriptedPeer peer(ScriptedPeer::reply(200, "{}"));
    Device device;
    device.point_at(peer.url() + u"/prefix"_s);
    Online& online = device.open_settled();
    device.board(u"daily"_s);
    const QList<PeerRequest>& got = peer.requests;
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.last().method, "GET");
    EXPECT_EQ(got.last().target,
              "/prefix/api/kavoro/board?mode=daily&limit=50&device_id=" + online.device_id.toUtf8());
    EXPECT_TRUE(got.last().body.isEmpty());
}


// A certificate authority of no use beyond being recognised.
constexpr char FIXTURE_AUTHORITY[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBnjCCAUWgAwIBAgIUMK40HcYVFLDfGUgaVeBRWEHca4kwCgYIKoZIzj0EAwIw\n"
    "JDEiMCAGA1UEAwwZVGlsdmFuYSBmaXh0dXJlIGF1dGhvcml0eTAgFw0yNjEyMzAx\n"
    "MzAyMjFaGA8yMTI2MTIwNjEzMDIyMVowJDEiMCAGA1UEAwwZVGlsdmFuYSBmaXh0\n"
    "dXJlIGF1dGhvcml0eTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABK9Ai1t95aRu\n"
    "oNrzCWIl5vnbm/NC6b1ach66085fcv4/NUEydqFUhFTCRHYOlwzx8MWEesNucdjk\n"
    "+N4Hae2dxW2jUzBRMB0GA1UdDgQWBBTi6ZU/8LdzJcPixefQ6u1IpudUlDAfBgNV\n"
    "HSMEGDAWgBTi6ZU/8LdzJcPixefQ6u1IpudUlDAPBgNVHRMBAf8EBTADAQH/MAoG\n"
    "CCqGSM49BAMCA0cAMEQCIEFIOzk3m9eaKdMV5RfaVyFeQpWMRkSmgC+vEJhneTge\n"
    "AiB7FLBSWHWBK8Bu7/khvrtIzZeLx5lKpB+VLq3sczGV9g==\n"
    "-----END CERTIFICATE-----\n";

// Whatever the request, a client on https verifies its peer against the authorities it was given,
// the system's when none were.
TEST(Https, EveryRequestCarriesThePeerCheckAndTheAuthorities) {
    const QList<QSslCertificate> own = QSslCertificate::fromData(FIXTURE_AUTHORITY);
    ASSERT_EQ(own.size(), 1);
    struct Case {
        const char* what;
        QList<QSslCertificate> given;
    };
    for (const Case& c : {Case{"own authority", own}, Case{"system store", {}}}) {
        SCOPED_TRACE(c.what);
        Device device;
        // A closed port: every request fails at once, after it was made.
        device.point_at(u"https://127.0.0.1:9"_s);
        {
            Store store(device.dir.path(), device.i18n, device.clock);
            store.nickname = u"Sara"_s;
            store.pending_scores.set(u"endless"_s, 700);
            ASSERT_TRUE(store.save());
        }
        OnlineOptions options;
        options.extra_ca_certificates = c.given;
        Online& online = device.open_settled(options);
        device.board(u"daily"_s);
        EXPECT_EQ(online.state, Net::OFFLINE);
        const QList<QSslCertificate> expected =
            c.given.isEmpty() ? QSslConfiguration::defaultConfiguration().caCertificates() : c.given;
        ASSERT_EQ(device.network.sent.size(), 3);  // the probe, the upload, the board
        for (const SentRequest& r : device.network.sent) {
            SCOPED_TRACE(r.path.toStdString());
            EXPECT_EQ(r.scheme, u"https"_s);
            EXPECT_EQ(r.tls.peerVerifyMode(), QSslSocket::VerifyPeer);
            EXPECT_EQ(r.tls.caCertificates(), expected);
        }
    }
}

}  // namespace
}  // namespace tilvana

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// The queue as a restart reads it back: undated entries first, then the dated daily ones, each
// group in its order.
QList<PendingScore> as_loaded(const QList<PendingScore>& queue) {
    QList<PendingScore> out;
    for (const PendingScore& p : queue)
        if (p.day.isEmpty()) out.append(p);
    for (const PendingScore& p : queue)
        if (!p.day.isEmpty()) out.append(p);
    return out;
}

// One finished game, or only a look at the queue (score 0), on a device that cannot reach its
// server, at a given local time.
struct QueueStep {
    const char* what;
    QDateTime at;
    qint64 score;
    QString mode;
    QString day;  // the day the game flow names; empty for today's
    QList<PendingScore> queue;  // the queue afterwards, in order, as the save file holds it
};

TEST(Queue, KeepsEachDaysBestAndDropsDaysPastCounting) {
    const QDateTime evening_19(QDate(2024, 12, 19), QTime(21, 0));
    const QDateTime noon_20(QDate(2024, 12, 20), QTime(12, 0));
    const QDateTime noon_21(QDate(2024, 12, 21), QTime(12, 0));
    const QDateTime noon_22(QDate(2024, 12, 22), QTime(12, 0));
    const PendingScore d19{u"daily"_s, 900, u"20241219"_s};
    const PendingScore d19_higher{u"daily"_s, 950, u"20241219"_s};
    const PendingScore d20{u"daily"_s, 500, u"20241220"_s};
    const PendingScore d20_higher{u"daily"_s, 800, u"20241220"_s};
    const PendingScore endless{u"endless"_s, 700};
    const QueueStep steps[] = {
        {"yesterday's 900", evening_19, 900, u"daily"_s, {}, {d19}},
        {"today's lower 500 waits beside it", noon_20, 500, u"daily"_s, {}, {d19, d20}},
        {"a lower one of today changes nothing", noon_20, 400, u"daily"_s, {}, {d19, d20}},
        {"yesterday's board finished after midnight", noon_20, 950, u"daily"_s, u"20241219"_s,
         {d19_higher, d20}},
        {"an endless score goes to the back", noon_20, 700, u"endless"_s, {}, {d19_higher, d20, endless}},
        {"a day that is no day key counts as today", noon_20, 800, u"daily"_s, u"2024-12-19"_s,
         {d19_higher, d20_higher, endless}},
        {"an endless score names no day", noon_20, 10, u"endless"_s, u"20241219"_s,
         {d19_higher, d20_higher, endless}},
        {"the next day the 19th is past, the 20th still counts", noon_21, 0, {}, {},
         {d20_higher, endless}},
        {"two days on the 20th is past too", noon_22, 0, {}, {}, {endless}},
        {"a game of a past day is not queued", noon_22, 990, u"daily"_s, u"20241220"_s, {endless}},
    };
    Device device;
    device.point_at(refused_url());
    {
        Store store(device.dir.path(), device.i18n, device.clock);
        store.nickname = u"Sara"_s;
        ASSERT_TRUE(store.save());
    }
    Online& online = device.open_settled();
    for (const QueueStep& step : steps) {
        SCOPED_TRACE(step.what);
        device.clock.set(step.at);
        if (step.score > 0) online.submit(step.score, step.mode, step.day);
        else online.flush();
        ASSERT_TRUE(device.settle());
        EXPECT_EQ(device.store->pending_scores.entries(), step.queue);
        EXPECT_EQ(device.saved_queue().entries(), as_loaded(step.queue));
    }
    EXPECT_EQ(online.state, Net::OFFLINE);
}

TEST(Queue, StartUpDropsDaysPastCountingAndKeepsUndatedScores) {
    Device device;
    device.write_file(u"save.cfg"_s, "[game]\npending_scores={\"daily\": 900}\n"
                                     "pending_daily={\"20241217\": 300, \"20241218\": 400, "
                                     "\"20241219\": 500, \"20241221\": 600}\n");
    device.point_at(refused_url());
    device.open();  // no nickname: nothing is sent, the queue is still looked after
    const QList<PendingScore> kept{{u"daily"_s, 900},
                                   {u"daily"_s, 500, u"20241219"_s},
                                   {u"daily"_s, 600, u"20241221"_s}};
    EXPECT_EQ(device.store->pending_scores.entries(), kept);
    EXPECT_EQ(device.saved_queue().entries(), kept);
}

}  // namespace
}  // namespace tilvana
