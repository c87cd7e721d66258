// The strict reader behind every request body, and the writer behind every reply.

#include "server/json.h"

#include <gtest/gtest.h>

namespace tilvana {
namespace {

class JsonAccepts : public ::testing::TestWithParam<const char*> {};
TEST_P(JsonAccepts, Document) { EXPECT_TRUE(parse_json(GetParam())) << GetParam(); }
// The last document is a raw string, so its backslashes reach the parser untouched. It covers a
// surrogate pair and the optional escape for a slash.
INSTANTIATE_TEST_SUITE_P(Table, JsonAccepts,
                         ::testing::Values("{}", " {\"a\" : 1 }\r\n", "[]", "[1,-0,2.5e+3,-1E-2]", "\"x\"", "true",
                                           "null", R"({"a":{"b":[{"c":null}]}})", R"("\u00e9\ud83d\ude00\/\b\f")"));

// Documents that must be turned down as a whole, including those that start well and then carry
// on, such as "{} {}" or "1 2".
class JsonRefuses : public ::testing::TestWithParam<const char*> {};
TEST_P(JsonRefuses, Document) { EXPECT_FALSE(parse_json(GetParam())) << GetParam(); }
// The byte cases are broken UTF-8 of different kinds: C3 28 lacks its continuation byte, C0 AF is
// an overlong slash, ED A0 80 encodes a surrogate, and F4 90 80 80 is U+110000, one past the last
// code point.
INSTANTIATE_TEST_SUITE_P(Table, JsonRefuses,
                         ::testing::Values("", " ", "{", "}", "{,}", R"({"a":1,})", R"({"a" 1})", R"({a:1})",
                                           R"({'a':1})", "[1,]", "[1 2]", "01", "1.", ".5", "-", "1e", "+1",
                                           "NaN", "Infinity", "tru", "nul", "\"abc", "\"\\x\"", "\"\\u12G4\"",
                                           "\"tab\there\"", R"({"a":1,"a":2})", "{} {}", "\xEF\xBB\xBF{}",
                                           "[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]", "\"\xC3\x28\"",
                                           "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
                                           R"("\ud800")", R"("\udc00\ud800")", R"({"a":1} x)", "1 2", "[1] [2]",
                                           "{\"a\":\"\x01\"}", "\"x\" y", "true false", "null x"));

TEST(Json, DecodesEscapesAndKeepsUtf8AsItIs) {
    const auto v = parse_json(R"({"s":"a\"\\\n\u0041\u00e9\ud83d\ude00)" "\xC3\xA9\"}");
    ASSERT_TRUE(v);
    // The pair d83d de00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8. The
    // accented e comes out as C3 A9 twice, once from its escape and once from raw bytes.
    EXPECT_EQ(v->find("s")->text, "a\"\\\nA\xC3\xA9\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(Json, NestingDeeperThanTheBoundIsRefused) {
    // A depth of 2 gives "[[]]", so the brackets always balance and depth alone can cause a
    // refusal.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_json(nested(JSON_MAX_DEPTH)));
    EXPECT_FALSE(parse_json(nested(JSON_MAX_DEPTH + 1)));
    EXPECT_FALSE(parse_json(nested(100000)));  // no stack to spare for a deep attack
}

struct IntegerCase {
    const char* literal;
    // Empty when the literal is valid JSON but has no exact integer within the range.
    std::optional<std::int64_t> value;
};

class SafeInteger : public ::testing::TestWithParam<IntegerCase> {};
TEST_P(SafeInteger, ExactValueOrNone) {
    const auto v = parse_json(GetParam().literal);
    // Parsing must succeed for the rows without a value too; the refusal belongs to
    // json_safe_integer, not to the reader.
    ASSERT_TRUE(v) << GetParam().literal;
    EXPECT_EQ(json_safe_integer(*v), GetParam().value) << GetParam().literal;
}
// The range ends at 2^53 = 9007199254740992, inclusive on both sides. Whole values count however
// they are written: 1500e-2 is 15. A zero stays zero under a huge exponent, and an exponent too
// long for 64 bits must give no value rather than wrap.
INSTANTIATE_TEST_SUITE_P(
    Table, SafeInteger,
    ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"-0", 0}, IntegerCase{"42", 42}, IntegerCase{"-42", -42},
                      IntegerCase{"9007199254740992", 9007199254740992}, IntegerCase{"-9007199254740992", -9007199254740992},
                      IntegerCase{"9007199254740993", std::nullopt}, IntegerCase{"12345678901234567890", std::nullopt},
                      IntegerCase{"1e3", 1000}, IntegerCase{"1.5e1", 15}, IntegerCase{"1500e-2", 15},
                      IntegerCase{"100.00", 100}, IntegerCase{"0.0", 0}, IntegerCase{"0e99999999999", 0},
                      IntegerCase{"1.5", std::nullopt}, IntegerCase{"1e-1", std::nullopt},
                      IntegerCase{"1e16", std::nullopt}, IntegerCase{"1e99999999999999999999", std::nullopt},
                      IntegerCase{"9.007199254740992e15", 9007199254740992}, IntegerCase{"\"5\"", std::nullopt},
                      IntegerCase{"true", std::nullopt}));

TEST(Json, WriterQuotesEverythingThatNeedsIt) {
    EXPECT_EQ(json_quote("a\"b\\c\nd\x01\x7F\xC3\xA9"), R"("a\"b\\c\nd\u0001\u007f)" "\xC3\xA9\"");
    // Fields come out in the order of the calls.
    const std::string object = JsonObjectWriter().field("n", std::int64_t(-3)).field("s", "x").flag("b", true).finish();
    EXPECT_EQ(object, R"({"n":-3,"s":"x","b":true})");
    EXPECT_EQ(JsonObjectWriter().finish(), "{}");
    // What the writer writes, the reader reads back.
    const auto back = parse_json(JsonObjectWriter().field("s", "\t\x1F\"").finish());
    ASSERT_TRUE(back);
    // The reader refuses raw control characters inside strings, so this holds only if the writer
    // escapes the tab and 1F.
    EXPECT_EQ(back->find("s")->text, "\t\x1F\"");
}

}  // namespace
}  // namespace tilvana
