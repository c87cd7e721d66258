// Every rule the server holds untrusted requests to, one table per request.

#include <sstream>

#include "server/raw_http.h"
#include "server/server_fixture.h"

namespace tilvana {
namespace {

// Sends one request per table row to a running server and compares the status with the one the row
// expects. The claim and score tables build their bodies around one shared device id, so a row
// differs from a valid request in the point it tests; malformed bodies are written out by hand.
// After a refused claim or score the tests also look at the board, to show that nothing was
// stored. The framing tests keep the JSON valid and vary the headers, the size and the transfer
// coding, the last one over a raw socket so that it controls each write.
struct BodyCase {
    const char* what;
    std::string body;
    int status;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.what; }

// A valid id has 24 characters: the rows below drop the first one to get 23 and append an a to get
// 25.
const std::string ID = device(1);

// The nickname goes in as a string_view with its length, so a NUL inside does not cut it short.
// Control characters have to leave here as JSON escapes: sent raw they would make the body invalid
// JSON, and those rows would get 400 instead of the 409 they expect.
std::string claim_body(const std::string& nickname) {
    return JsonObjectWriter().field("device_id", std::string_view(ID)).field("nickname", std::string_view(nickname)).finish();
}

class ClaimValidation : public ServerTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(ClaimValidation, AnswersWithTheStatusOfTheRule) {
    const Reply r = client->post("/api/kavoro/nickname", GetParam().body);
    EXPECT_EQ(r.status, GetParam().status) << r.body;
    if (r.status != 200) {
        EXPECT_TRUE(r.text("error").has_value()) << r.body;
        // A refused claim leaves the device without a name.
        client->upload(ID, 10);
        // A score from a device without a name is not listed, so an empty list shows that no name
        // was kept; had the refused claim been stored, the 10 just uploaded would appear here.
        EXPECT_TRUE(client->board().field("top")->items.empty());
    }
}

// A nickname that breaks a naming rule gets 409; a body that is not valid JSON, or whose fields
// are missing, mistyped or malformed, gets 400. Length is counted in code points after trimming,
// from 2 to 18: "  A \n" trims to one and is refused, while eighteen Persian letters pass although
// they take 36 bytes. The zero-width non-joiner is allowed because Persian spelling uses it,
// unlike the invisible direction controls. A repeated key is refused instead of letting one value
// win.
INSTANTIATE_TEST_SUITE_P(
    Table, ClaimValidation,
    ::testing::Values(
        BodyCase{"two code points", claim_body("Al"), 200},
        BodyCase{"eighteen code points", claim_body("abcdefghijklmnopqr"), 200},
        BodyCase{"eighteen Persian letters", claim_body("\u0622\u0628\u067E\u062A\u062B\u062C\u0686\u062D\u062E\u062F\u0630\u0631\u0632\u0698\u0633\u0634\u0635\u0636"), 200},
        BodyCase{"zero-width non-joiner inside", claim_body("\u0645\u06CC\u200C\u062E\u0648\u0627\u0645"), 200},
        BodyCase{"space inside", claim_body("Ali Reza"), 200},
        BodyCase{"extra fields are ignored", R"({"device_id":")" + ID + R"(","nickname":"Ali","x":[1,{}]})", 200},
        BodyCase{"one code point", claim_body("A"), 409},
        BodyCase{"one code point after trimming", claim_body("  A \n"), 409},
        BodyCase{"nineteen code points", claim_body("abcdefghijklmnopqrs"), 409},
        BodyCase{"only white space", claim_body(" \t\r\n "), 409},
        BodyCase{"empty", claim_body(""), 409},
        BodyCase{"line feed inside", claim_body("Ali\nReza"), 409},
        BodyCase{"tab inside", claim_body("Ali\tReza"), 409},
        BodyCase{"NUL inside", claim_body(std::string("Ali\0Reza", 8)), 409},
        BodyCase{"DEL inside", claim_body("Ali\x7FReza"), 409},
        BodyCase{"C1 control inside", claim_body("Ali\u0085Reza"), 409},
        BodyCase{"right-to-left override", claim_body("Ali\u202EazeR"), 409},
        BodyCase{"left-to-right embedding", claim_body("\u202AAli"), 409},
        BodyCase{"pop directional formatting", claim_body("Ali\u202C"), 409},
        BodyCase{"first strong isolate", claim_body("Ali\u2068x"), 409},
        BodyCase{"pop directional isolate", claim_body("Ali\u2069x"), 409},
        BodyCase{"left-to-right mark", claim_body("Ali\u200E"), 409},
        BodyCase{"right-to-left mark", claim_body("\u200FAli"), 409},
        BodyCase{"Arabic letter mark", claim_body("Ali\u061C"), 409},
        // A body that is not UTF-8 is not JSON text at all.
        BodyCase{"invalid UTF-8", claim_body("Ali\xC3\x28"), 400},
        BodyCase{"overlong UTF-8", claim_body("Ali\xC0\xAF"), 400},
        BodyCase{"encoded surrogate", claim_body("Ali\xED\xA0\x80"), 400},
        BodyCase{"unpaired surrogate escape", R"({"device_id":")" + ID + R"(","nickname":"Ali\ud800"})", 400},
        BodyCase{"nickname missing", R"({"device_id":")" + ID + R"("})", 400},
        BodyCase{"nickname a number", R"({"device_id":")" + ID + R"(","nickname":12345})", 400},
        BodyCase{"nickname null", R"({"device_id":")" + ID + R"(","nickname":null})", 400},
        BodyCase{"device_id missing", R"({"nickname":"Ali"})", 400},
        BodyCase{"device_id 23 characters", R"({"device_id":")" + ID.substr(1) + R"(","nickname":"Ali"})", 400},
        BodyCase{"device_id 25 characters", R"({"device_id":")" + ID + R"(a","nickname":"Ali"})", 400},
        BodyCase{"device_id upper case", R"({"device_id":"DEVICE1AAAAAAAAAAAAAAAAA","nickname":"Ali"})", 400},
        BodyCase{"device_id with a dash", R"({"device_id":"device1-aaaaaaaaaaaaaaaa","nickname":"Ali"})", 400},
        BodyCase{"device_id a number", R"({"device_id":123456789012345678901234,"nickname":"Ali"})", 400},
        BodyCase{"duplicate key", R"({"device_id":")" + ID + R"(","nickname":"Ali","nickname":"Bob"})", 400},
        BodyCase{"an array", R"(["Ali"])", 400},
        BodyCase{"a string", R"("Ali")", 400},
        BodyCase{"truncated", R"({"device_id":")" + ID + R"(","nickname":"Al)", 400},
        BodyCase{"trailing garbage", claim_body("Ali") + "x", 400},
        BodyCase{"empty body", "", 400}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Both arguments are pasted in as raw JSON text, which lets a row send spellings no JSON writer
// would produce, such as 0100 or NaN. A string therefore brings its own quotes: score_body("10",
// "1") gives a mode that is the number 1.
std::string score_body(const std::string& score, const std::string& mode = R"("endless")") {
    return R"({"device_id":")" + ID + R"(","score":)" + score + R"(,"mode":)" + mode + "}";
}

class ScoreValidation : public ServerTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(ScoreValidation, AnswersWithTheStatusOfTheRule) {
    // The device needs a name first, or a score stored by mistake would stay off the board and the
    // checks for empty lists would prove nothing.
    client->claim(ID, "Ali");
    const Reply r = client->post("/api/kavoro/score", GetParam().body);
    EXPECT_EQ(r.status, GetParam().status) << r.body;
    if (r.status == 200) {
        // The named device is alone on a fresh server, so an accepted score ranks first.
        EXPECT_EQ(r.integer("rank"), 1);
    } else {
        EXPECT_TRUE(r.text("error").has_value()) << r.body;
        // Both boards are checked, so a score filed under the wrong mode is noticed too.
        EXPECT_TRUE(client->board("endless").field("top")->items.empty());
        EXPECT_TRUE(client->board("daily").field("top")->items.empty());
    }
}

// A score is judged by its value, not its spelling: 1.2e3 and 1200.000 both count as 1200. The
// range is 1 to 9007199254740992. The row one above that needs exact handling, since as a double
// 9007199254740993 rounds down to the limit and would pass. Huge exponents must be refused without
// overflowing. The last row nests 40 arrays in a field the request does not need, so its depth
// alone is the reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, ScoreValidation,
    ::testing::Values(
        BodyCase{"one", score_body("1"), 200},
        BodyCase{"two to the 53rd", score_body("9007199254740992"), 200},
        BodyCase{"daily", score_body("10", R"("daily")"), 200},
        BodyCase{"integer written with an exponent", score_body("1.2e3"), 200},
        BodyCase{"integer written with a zero fraction", score_body("1200.000"), 200},
        BodyCase{"zero", score_body("0"), 400},
        BodyCase{"negative", score_body("-5"), 400},
        BodyCase{"above two to the 53rd", score_body("9007199254740993"), 400},
        BodyCase{"huge", score_body("123456789012345678901234567890"), 400},
        BodyCase{"huge exponent", score_body("1e999999999999"), 400},
        BodyCase{"fraction", score_body("10.5"), 400},
        BodyCase{"tiny", score_body("1e-9"), 400},
        BodyCase{"a string", score_body(R"("100")"), 400},
        BodyCase{"true", score_body("true"), 400},
        BodyCase{"null", score_body("null"), 400},
        BodyCase{"leading zero", score_body("0100"), 400},
        BodyCase{"plus sign", score_body("+100"), 400},
        BodyCase{"hexadecimal", score_body("0x10"), 400},
        BodyCase{"NaN", score_body("NaN"), 400},
        BodyCase{"missing", R"({"device_id":")" + ID + R"(","mode":"endless"})", 400},
        BodyCase{"mode upper case", score_body("10", R"("Endless")"), 400},
        BodyCase{"mode unknown", score_body("10", R"("weekly")"), 400},
        BodyCase{"mode a number", score_body("10", "1"), 400},
        BodyCase{"mode missing", R"({"device_id":")" + ID + R"(","score":10})", 400},
        BodyCase{"device_id missing", R"({"score":10,"mode":"endless"})", 400},
        BodyCase{"device_id invalid", R"({"device_id":"short","score":10,"mode":"endless"})", 400},
        BodyCase{"nested too deep", R"({"device_id":")" + ID + R"(","score":10,"mode":"endless","x":)" +
                                        std::string(40, '[') + std::string(40, ']') + "}", 400}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct QueryCase {
    const char* what;
    // Appended to the path unchanged, so it includes the question mark and any percent-encoding.
    std::string query;
    int status;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.what; }

class BoardValidation : public ServerTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(BoardValidation, AnswersWithTheStatusOfTheRule) {
    const Reply r = client->get("/api/kavoro/board" + GetParam().query);
    EXPECT_EQ(r.status, GetParam().status) << r.body;
    // Even with no scores stored, an accepted request must be answered with a "top" field.
    if (r.status == 200) EXPECT_NE(r.field("top"), nullptr) << r.body;
    else EXPECT_TRUE(r.text("error").has_value()) << r.body;
}

// The mode is required, while limit and device_id may be left out. Once given, they must be valid:
// "limit=" is refused although no limit at all is fine. %00 decodes to a NUL, which must not end
// the id early and hide itself from the check. A repeated mode is refused instead of picking one
// of the two.
INSTANTIATE_TEST_SUITE_P(
    Table, BoardValidation,
    ::testing::Values(QueryCase{"as the game asks", "?mode=endless&limit=50&device_id=" + ID, 200},
                      QueryCase{"daily", "?mode=daily&limit=50&device_id=" + ID, 200},
                      QueryCase{"no device", "?mode=endless&limit=50", 200},
                      QueryCase{"no limit", "?mode=endless", 200},
                      QueryCase{"no mode", "?limit=50", 400},
                      QueryCase{"no query", "", 400},
                      QueryCase{"unknown mode", "?mode=weekly", 400},
                      QueryCase{"empty mode", "?mode=", 400},
                      QueryCase{"limit not a number", "?mode=endless&limit=ten", 400},
                      QueryCase{"negative limit", "?mode=endless&limit=-1", 400},
                      QueryCase{"empty limit", "?mode=endless&limit=", 400},
                      QueryCase{"device id invalid", "?mode=endless&device_id=ABC", 400},
                      QueryCase{"device id with a NUL", "?mode=endless&device_id=device1aaaaaaaaaaaaaaaa%00", 400},
                      QueryCase{"mode twice", "?mode=endless&mode=daily", 400}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// How a body is framed: type, size, encoding. The JSON inside is a valid claim each time.
class FramingTest : public ServerTest {
protected:
    // The content type has its own parameter because httplib's Post takes it apart from the other
    // headers.
    Reply send(const httplib::Headers& headers, const std::string& body, const char* type = "application/json") {
        return to_reply(client->http().Post("/api/kavoro/nickname", headers, body, type));
    }
};

TEST_F(FramingTest, ContentTypeMustBeJson) {
    EXPECT_EQ(send({}, claim_body("Ali"), "text/plain").status, 400);
    EXPECT_EQ(send({}, claim_body("Ali"), "application/x-www-form-urlencoded").status, 400);
    EXPECT_EQ(send({}, claim_body("Ali"), "").status, 400);
    // The type is compared without regard to case, and a parameter after the semicolon does not
    // matter.
    EXPECT_EQ(send({}, claim_body("Ali"), "Application/JSON; charset=utf-8").status, 200);
}

TEST_F(FramingTest, BodiesAboveTheCapAre413) {
    std::string big = claim_body("Ali");
    // Index 1 is just after the opening brace, so the padding becomes an extra first field and the
    // body stays valid JSON. The padding alone is as long as the cap, so the whole is above it and
    // size is the only ground for refusal.
    big.insert(1, R"("pad":")" + std::string(MAX_BODY_BYTES, 'x') + R"(",)");
    const Reply r = send({}, big);
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(r.text("error").has_value());
    // The cap leaves plenty of room for any real claim.
    std::string padded = claim_body("Ali");
    // The same extra field, only shorter, is accepted, which shows that the refusal above was not
    // about the field.
    padded.insert(1, R"("pad":")" + std::string(3000, 'x') + R"(",)");
    EXPECT_EQ(send({}, padded).status, 200);
}

TEST_F(FramingTest, ChunkedAndCompressedBodiesAreRefused) {
    // The body is plain JSON in both requests; the header alone is enough for a 415.
    EXPECT_EQ(send({{"Content-Encoding", "gzip"}}, claim_body("Ali")).status, 415);
    EXPECT_EQ(send({{"Content-Encoding", "br"}}, claim_body("Ali")).status, 415);

    // Head and chunks in separate writes, as an HTTP client streams a body. The reply comes
    // before the body is read, and the server keeps reading until the client is done, so the
    // client's writes never meet a closed socket whatever the timing; what the client receives
    // is checked, not whether its writes went through.
    const std::string body = claim_body("Ali");
    std::ostringstream chunk;
    // Chunked coding gives the length in hexadecimal on a line of its own: a body of 57 bytes is
    // announced as 39.
    chunk << std::hex << body.size() << "\r\n" << body << "\r\n";
    RawConnection chunked(server->port());
    chunked.send("POST /api/kavoro/nickname HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n");
    chunked.send(chunk.str());
    // A chunk of size zero ends the body, so the request is complete and well formed.
    chunked.send("0\r\n\r\n");
    const std::string replies = chunked.read_to_end(10'000);
    // Exactly one status is expected. A second one would mean that the chunk data had been taken
    // for another request on the same connection.
    EXPECT_EQ(statuses_in(replies), std::vector<int>{411}) << replies;
    EXPECT_EQ(client->board().field("top")->items.size(), 0u);
}

}  // namespace
}  // namespace tilvana
