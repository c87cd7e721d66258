// The wire protocol as the game speaks it: every request, its statuses and the shape of replies.

#include "server/server_fixture.h"

namespace tilvana {
namespace {

using ProtocolTest = StoreTest;

// Goes through the raw HTTP client because the header and the exact bytes matter: the body is
// compared as text, so even an added space would fail.
TEST_P(ProtocolTest, HealthProbeAnswersWithATinyJsonObject) {
    const auto res = client->http().Get("/healthz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res->body, R"({"ok":true})");
}

// The letter e followed by the two bytes CC 81 (U+0301) must come back as the single character C3
// A9, so a six-byte name is stored as five bytes.
TEST_P(ProtocolTest, ClaimAnswersWithTheNameAsStored) {
    // Trimmed of codes 0..32 at both ends and composed (e + combining acute -> é).
    const Reply r = client->claim(device(1), " \t Rene\xCC\x81\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text("nickname"), "Ren\xC3\xA9");
    // A score is needed before the board has a row to show; that row proves the composed name was
    // stored and not just echoed in the reply.
    client->upload(device(1), 10);
    EXPECT_EQ(rows_of(client->board()), std::vector<std::string>{"1 Ren\xC3\xA9 10"});
}

// Claims in turn, each answered 200 with the name as shown or 409 with an error; then the
// uploads, and the board they make (only named devices are listed).
TEST_P(ProtocolTest, ClaimsTakeFreeNamesKeepHeldOnesAndReleaseOldOnes) {
    struct Claim {
        int device;
        std::string name;
        int status;
    };
    // Claims run first, then uploads, each in list order; a board row is written as rank, name and
    // score, so "1 Sara 7" is Sara in first place with 7.
    struct Case {
        const char* what;
        std::vector<Claim> claims;
        std::vector<std::pair<int, std::int64_t>> uploads;
        std::vector<std::string> board;
    };
    const Case cases[] = {
        {"a name another device holds is 409",
         {{1, "Sara", 200}, {2, "Sara", 409}},
         {{1, 3}, {2, 1}},
         {"1 Sara 3"}},
        // Another spelling of the same name only changes how it is shown.
        {"the held name again succeeds",
         {{1, "Sara", 200}, {1, "Sara", 200}, {1, "SARA", 200}},
         {{1, 5}},
         {"1 SARA 5"}},
        {"a new name releases the old one",
         {{1, "Sara", 200}, {1, "Dara", 200}, {2, "Sara", 200}, {2, "Dara", 409}},
         {{1, 5}, {2, 7}},
         {"1 Sara 7", "2 Dara 5"}},
    };
    int fresh = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a database of its own.
        server.reset();
        // The server is dropped before the database it was using, and options() is asked only
        // afterwards. Names and scores left by one case would otherwise still be there for the
        // next.
        pg.reset();
        ServerOptions o = options();
        if (store() == Store::sqlite) o.db_path = dir.file("claims" + std::to_string(++fresh) + ".db");
        start(o);
        for (const Claim& claim : c.claims) {
            const Reply r = client->claim(device(claim.device), claim.name);
            // A wrong status ends the whole test here, since the later claims of a case build on
            // the earlier ones.
            ASSERT_EQ(r.status, claim.status) << claim.device << " " << claim.name;
            if (claim.status == 200) EXPECT_EQ(r.text("nickname"), claim.name);
            else EXPECT_TRUE(r.text("error").has_value());
        }
        // Uploading needs no name: in the first case device 2 was refused "Sara", yet its score of
        // 1 is accepted and simply gets no row.
        for (const auto& [d, score] : c.uploads) ASSERT_EQ(client->upload(device(d), score).status, 200);
        EXPECT_EQ(rows_of(client->board()), c.board);
    }
}

// No device claims a name here, so unnamed devices count towards ranks: 400 falls between 500 and
// 300 and is second. Device 1's 50 is first on the daily board because the boards rank separately.
TEST_P(ProtocolTest, UploadAnswersWithTheRankOnThatBoard) {
    EXPECT_EQ(client->upload(device(1), 300).integer("rank"), 1);
    EXPECT_EQ(client->upload(device(2), 500).integer("rank"), 1);
    EXPECT_EQ(client->upload(device(3), 400).integer("rank"), 2);
    EXPECT_EQ(client->upload(device(1), 50, "daily").integer("rank"), 1);
}

TEST_P(ProtocolTest, BoardRowsCarryRankNicknameAndScoreAsTypedFields) {
    client->claim(device(1), "Ava");
    client->upload(device(1), 120);
    const Reply r = client->board("endless", 50, device(1));
    ASSERT_EQ(r.status, 200);
    const JsonValue* top = r.field("top");
    ASSERT_TRUE(top && top->type == JsonValue::Type::array);
    ASSERT_EQ(top->items.size(), 1u);
    const JsonValue& row = top->items[0];
    // Exactly three members: a row that also carried, say, a device id would fail here.
    EXPECT_EQ(row.members.size(), 3u);
    EXPECT_EQ(json_safe_integer(*row.find("rank")), 1);
    EXPECT_TRUE(row.find("nickname")->is_string());
    EXPECT_EQ(json_safe_integer(*row.find("score")), 120);
    const JsonValue* you = r.field("you");
    ASSERT_TRUE(you && you->is_object());
    EXPECT_EQ(json_safe_integer(*you->find("rank")), 1);
}

// Three ways to have no "you": a device with no score, a device with a score on the other board
// only, and a request that names no device.
TEST_P(ProtocolTest, YouIsLeftOutUntilTheDeviceHasAScoreThere) {
    client->claim(device(1), "Ava");
    client->upload(device(1), 120);
    EXPECT_EQ(client->board("endless", 50, device(2)).field("you"), nullptr);
    EXPECT_EQ(client->board("daily", 50, device(1)).field("you"), nullptr);
    EXPECT_EQ(client->board("endless").field("you"), nullptr);
    const Reply empty = client->board("daily");
    ASSERT_NE(empty.field("top"), nullptr);
    EXPECT_TRUE(empty.field("top")->items.empty());
}

TEST_P(ProtocolTest, UnknownPathsAndOtherGamesAre404WithAJsonError) {
    for (const char* path : {"/", "/api", "/api/kavoro", "/api/other/board?mode=endless", "/api/kavoro/board/",
                             "/api/KAVORO/board?mode=endless", "/healthz/x", "/api/kavoro/boards", "/%00"}) {
        SCOPED_TRACE(path);
        const Reply r = client->get(path);
        EXPECT_EQ(r.status, 404);
        EXPECT_TRUE(r.text("error").has_value()) << r.body;
    }
    // The body lacks the other score fields, yet the answer is 404 and not 400: the unknown game
    // decides.
    const Reply post = client->post("/api/other/score", R"({"device_id":"x"})");
    EXPECT_EQ(post.status, 404);
    EXPECT_TRUE(post.text("error").has_value());
}

TEST_P(ProtocolTest, KnownPathsAskedWithTheWrongMethodAre405) {
    auto& http = client->http();
    const auto get_score = http.Get("/api/kavoro/score");
    ASSERT_TRUE(get_score);
    EXPECT_EQ(get_score->status, 405);
    EXPECT_EQ(get_score->get_header_value("Allow"), "POST");
    const auto post_board = http.Post("/api/kavoro/board", "{}", "application/json");
    ASSERT_TRUE(post_board);
    EXPECT_EQ(post_board->status, 405);
    EXPECT_EQ(post_board->get_header_value("Allow"), "GET, HEAD");
    const auto del = http.Delete("/api/kavoro/nickname");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->status, 405);
}

TEST_P(ProtocolTest, AskingForAWideBoardGetsAtMostAHundredRows) {
    for (int i = 0; i < 105; ++i) {
        ASSERT_EQ(client->claim(device(i), "player" + std::to_string(i)).status, 200);
        ASSERT_EQ(client->upload(device(i), 1000 + i).status, 200);
    }
    // A reply without "top" counts as 0 rows and so fails the comparison. EXPECT is used because
    // ASSERT cannot return from a lambda that yields a value.
    const auto count = [&](const std::string& query) {
        const Reply r = client->get("/api/kavoro/board?mode=endless" + query);
        EXPECT_EQ(r.status, 200) << query;
        return r.field("top") ? r.field("top")->items.size() : 0u;
    };
    EXPECT_EQ(count(""), 50u);  // the default
    EXPECT_EQ(count("&limit=50"), 50u);
    EXPECT_EQ(count("&limit=7"), 7u);
    EXPECT_EQ(count("&limit=100"), 100u);
    EXPECT_EQ(count("&limit=101"), 100u);
    // Twenty digits do not fit in 64 bits; the limit must still end up at 100, neither wrapped nor
    // refused. Zero is raised to 1 in the same spirit.
    EXPECT_EQ(count("&limit=99999999999999999999"), 100u);
    EXPECT_EQ(count("&limit=0"), 1u);
}

INSTANTIATE_ON_BOTH_STORES(ProtocolTest);

}  // namespace
}  // namespace tilvana
