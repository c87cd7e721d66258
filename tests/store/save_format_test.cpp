// The save file's notation: every literal form reads back as written, malformed input is refused
// with the right error and never crashes, and whatever the reader accepts the writer writes
// again unchanged.
#include "store/save_format.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <iterator>
#include <limits>
#include <ostream>
#include <string>

#include "core/random.h"
#include "store/store_fixture.h"

namespace tilvana {

namespace {

using namespace Qt::StringLiterals;
using List = SaveValue::List;
using Map = SaveValue::Map;

constexpr qint64 MAX = std::numeric_limits<qint64>::max();
constexpr qint64 MIN = std::numeric_limits<qint64>::min();

// Builds a list nested to the given depth by wrapping it once per round: depth 1 is [], depth 3 is
// [[[]]].
SaveValue nested_lists(int depth) {
    SaveValue v = List{};
    for (int i = 1; i < depth; ++i) v = List{std::move(v)};
    return v;
}

TEST(SaveFormat, ReadsEveryLiteralForm) {
    struct Case {
        const char* literal;
        SaveValue expected;
    };
    // The smallest integer is a case of its own, because its digits without the sign are one more
    // than MAX and would not fit. A repeated key keeps its first place and takes the last value,
    // so a, b, a reads as a = 3 followed by b = 2.
    const Case cases[] = {
        {"0", 0},
        {"-17", -17},
        {"007", 7},
        {"-0", 0},
        {"9223372036854775807", MAX},
        {"-9223372036854775808", MIN},
        {"true", true},
        {"false", false},
        {R"("")", u""_s},
        {R"("plain")", u"plain"_s},
        {R"("q\"b\\n\nt\tr\r")", u"q\"b\\n\nt\tr\r"_s},
        {R"("\u0001\u00e9\u06F1")", u"\u0001\u00e9\u06f1"_s},
        {R"("\u0000")", QString(QChar(0))},
        {"\"سارا\u200cجان\"", u"سارا\u200cجان"_s},
        {"[]", List{}},
        {"{}", Map{}},
        {"[1, \"a\", true, [], {}]", List{1, u"a"_s, true, List{}, Map{}}},
        {"  [ 1 ,2 ]\t", List{1, 2}},
        {"[\n  1,\r\n  2\n]", List{1, 2}},
        {R"({"s": 5, "d": "2024-01-02"})", Map{{u"s"_s, 5}, {u"d"_s, u"2024-01-02"_s}}},
        {R"({"b":1,"a":2})", Map{{u"b"_s, 1}, {u"a"_s, 2}}},  // order as written
        {R"({"a": 1, "b": 2, "a": 3})", Map{{u"a"_s, 3}, {u"b"_s, 2}}},
        {R"({"list": [{"x": [[-1]]}]})",
         Map{{u"list"_s, List{Map{{u"x"_s, List{SaveValue(List{-1})}}}}}}},  // no copy-init ambiguity
    };
    for (const Case& c : cases) {
        const std::optional<SaveValue> v = read_value(c.literal);
        ASSERT_TRUE(v.has_value()) << c.literal;
        EXPECT_EQ(*v, c.expected) << c.literal;
    }
}

TEST(SaveFormat, RefusesMalformedLiterals) {
    // Numbers are plain integers with at most a minus sign, and one past either end of the range
    // is refused, not clamped. Strings take no raw control characters, unknown escapes or lone
    // surrogate escapes. Lists and maps allow no trailing comma, and nothing may follow a complete
    // value. The last row holds bytes that are not valid UTF-8.
    const char* const cases[] = {
        "", " ", "-", "+1", "1.5", "12a", "0x10", "1 2", "--1",
        "9223372036854775808", "-9223372036854775809", "99999999999999999999999",
        "tru", "truex", "True", "null", "nan",
        "\"open", "\"a\\q\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\uD800\"", "\"\\uDFFF\"", "\"\\",
        "\"raw\nbreak\"", "\"raw\ttab\"", "'single'", "\"a\"\"b\"",
        "[", "[1,", "[1 2]", "[1,]", "[,]", "]", "[1]]",
        "{", "{1: 2}", "{\"a\" 1}", "{\"a\":}", "{\"a\": 1,}", "{\"a\": 1 \"b\": 2}", "{a: 1}",
        "\xff", "\"\xc3\x28\"",
    };
    for (const char* c : cases) EXPECT_FALSE(read_value(c).has_value()) << c;
}

TEST(SaveFormat, NestingIsCappedAtMaxDepth) {
    // The limit is inclusive: MAX_DEPTH levels read back equal and one more is refused. The writer
    // has no such cap here, as it produces the text of the deeper value too.
    const QByteArray deepest_allowed = write_value(nested_lists(MAX_DEPTH));
    ASSERT_TRUE(read_value(deepest_allowed).has_value());
    EXPECT_EQ(*read_value(deepest_allowed), nested_lists(MAX_DEPTH));
    EXPECT_FALSE(read_value(write_value(nested_lists(MAX_DEPTH + 1))).has_value());
    EXPECT_FALSE(read_value(QByteArray(MAX_DEPTH + 1, '{')).has_value());
    // Far deeper than any stack could recurse: refused at the cap, not by a crash.
    EXPECT_FALSE(read_value(QByteArray(1'000'000, '[')).has_value());
    // Inside a file the same nesting is an ordinary syntax error, so the caller needs no special
    // case for it.
    const QByteArray in_file = "[game]\nx=" + QByteArray(1'000'000, '[') + "\n";
    EXPECT_EQ(read_save_text(in_file).error, ReadError::bad_syntax);
}

TEST(SaveFormat, WriterKeepsEveryValueOnOneLineAndReadsItBack) {
    // Covers 0x00 to 0x1F and also 0x7F, including the NUL that would end a C string early.
    QString every_control;
    for (char16_t c = 0; c < 0x20; ++c) every_control += QChar(c);
    every_control += QChar(0x7f);
    const SaveValue cases[] = {
        MAX,
        MIN,
        u"a \"quoted\" \\ back\\slash\n"_s,
        every_control,
        u"نیما \u200c 😀 \u2028 end"_s,
        List{Map{{u"id"_s, u"m_score"_s}, {u"done"_s, false}, {u"n"_s, List{1, -2, List{}}}}},
        Map{{u"\"key\"\n"_s, u"v"_s}, {u""_s, Map{}}},
    };
    for (const SaveValue& v : cases) {
        const QByteArray written = write_value(v);
        // The cast matters where char is signed: the bytes of Persian text and emoji are above
        // 0x7F and would compare as negative.
        for (const char c : written)
            EXPECT_GE(uchar(c), 0x20) << "raw control in " << written.toStdString();
        const std::optional<SaveValue> back = read_value(written);
        ASSERT_TRUE(back.has_value()) << written.toStdString();
        EXPECT_EQ(*back, v);
    }
    // Pins the exact notation, not just the round trip: a newline gets its short escape, a control
    // character without one gets four hex digits, and separators are followed by a single space.
    EXPECT_EQ(write_value(u"a\"b\\c\nd\u0001"_s), R"("a\"b\\c\nd\u0001")");
    EXPECT_EQ(write_value(Map{{u"s"_s, 5}, {u"ok"_s, true}, {u"l"_s, List{1, 2}}}),
              R"({"s": 5, "ok": true, "l": [1, 2]})");
}

TEST(SaveFormat, ReadsOneSectionAndToleratesBlanks) {
    // Fields before the first header and under [other] are skipped, and a second [game] carries on
    // with the same map: coins goes from 12 to 13 in its first place. The byte order mark is a
    // literal of its own because the hex escape would otherwise swallow the letters b, e and f
    // that follow.
    const QByteArray text =
        "\xEF\xBB\xBF"
        "before=1\n"
        "\n"
        "  [ game ]  \r\n"
        " coins = 12 \r\n"
        "\t\n"
        "name=\"a=b\"\n"
        "[other]\n"
        "coins=99\n"
        "[game]\n"
        "list=[1,\n 2]\n"
        "coins=13\n";
    const SaveText r = read_save_text(text);
    ASSERT_TRUE(r.ok()) << int(r.error) << " line " << r.error_line;
    const Map expected = {{u"coins"_s, 13}, {u"name"_s, u"a=b"_s}, {u"list"_s, List{1, 2}}};
    EXPECT_EQ(SaveValue(r.fields), SaveValue(expected));
}

TEST(SaveFormat, RefusesBadFilesWithTheirError) {
    struct Case {
        QByteArray text;
        ReadError error;
        int line;
    };
    const Case cases[] = {
        {"", ReadError::no_section, 0},
        {"\n  \n", ReadError::no_section, 0},
        {"[other]\ncoins=1\n", ReadError::no_section, 0},
        {"coins=1\n", ReadError::no_section, 0},
        {"[game]\ncoins=12\ngarbage\n", ReadError::bad_syntax, 3},
        {"[game]\ncoins=1 2\n", ReadError::bad_syntax, 2},
        {"[game]\ncoins=\n", ReadError::bad_syntax, 2},
        {"[game]\n=5\n", ReadError::bad_syntax, 2},
        // Keys are plain names: one that could not be written back on its own line is refused.
        {"[game]\n\xEF\xBB\xBF[ x=1\n", ReadError::bad_syntax, 2},
        {"[game]\nmy key=1\n", ReadError::bad_syntax, 2},
        {"[game\ncoins=1\n", ReadError::bad_syntax, 1},
        {"[game] x\n", ReadError::bad_syntax, 1},
        {"[game]\nlist=[1,\n2,\ncoins=3\n", ReadError::bad_syntax, 4},
        {"[game]\nname=\"cut", ReadError::bad_syntax, 2},
        {"[game]\nname=\"caf\xc3\"\n", ReadError::not_utf8, 0},
        {QByteArray("[game]\n\0\0\0", 10), ReadError::bad_syntax, 2},
        {"[game]\nx=" + QByteArray(MAX_FILE_BYTES, '1') + "\n", ReadError::too_large, 0},
    };
    for (const Case& c : cases) {
        const SaveText r = read_save_text(c.text);
        EXPECT_EQ(r.error, c.error) << c.text.left(40).toStdString();
        EXPECT_EQ(r.error_line, c.line) << c.text.left(40).toStdString();
        // A refused file yields no fields at all, not even the valid coins=12 read ahead of the
        // garbage line.
        EXPECT_TRUE(r.fields.empty());
    }
}

TEST(SaveFormat, FileRoundTripKeepsKeysAndMapEntriesInOrder) {
    // Neither the keys nor the entries of zeta are in alphabetical order, so a writer or reader
    // that sorted them would be caught.
    const Map fields = {
        {u"zeta"_s, Map{{u"endless"_s, 10}, {u"daily"_s, 20}}},
        {u"alpha"_s, List{u"x"_s}},
        {u"nickname"_s, u"مهسا"_s},
    };
    const QByteArray text = write_save_text(fields);
    EXPECT_TRUE(text.startsWith("[game]\nzeta={\"endless\": 10, \"daily\": 20}\nalpha="));
    EXPECT_TRUE(text.endsWith("\n"));
    const SaveText r = read_save_text(text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(SaveValue(r.fields), SaveValue(fields));
}

// The short version of the fuzz target: bytes of a real file, damaged at random. The reader must
// refuse or accept without crashing, and what it accepts must write and read back the same.
TEST(SaveFormat, RandomlyDamagedFilesReadSafelyAndRoundTrip) {
    const Map fields = {
        {u"best_score"_s, 4096},
        {u"sound_on"_s, true},
        {u"achievements"_s, List{u"merge1"_s, u"chain3"_s}},
        {u"top_scores"_s,
         List{Map{{u"s"_s, 4096}, {u"d"_s, u"2024-12-20"_s}},
              Map{{u"s"_s, -1}, {u"d"_s, u"2024-12-19"_s}}}},
        {u"nickname"_s, u"سارا \"S\" \\ \t"_s},
        {u"missions"_s,
         Map{{u"date"_s, u"20241220"_s},
             {u"list"_s, List{Map{{u"id"_s, u"m_tile"_s}, {u"done"_s, false}}}}}},
    };
    const QByteArray original = write_save_text(fields);
    // Mostly pieces that mean something to the reader, so that damage reaches deep into the
    // parser. The long number is above the integer range, and the last but one is a UTF-8 lead
    // byte without its follower.
    const QByteArray inserts[] = {"[", "]", "{", "}", "\"", "\\", ",", ":", "\n", "=", "-",
                                  "\\u", "9999999999999999999", "true", "\xd8", "\t"};
    // A fixed seed makes every run damage the files in the same way, so a failure can be repeated.
    Rng rng(20241220);
    int accepted = 0;
    for (int round = 0; round < 10000; ++round) {
        QByteArray bytes = original;
        const int edits = 1 + int(rng.next_u32() % 4);
        // Each round makes one to four edits. Removing or cutting can leave nothing, and the loop
        // has to stop then because the position is taken modulo the size.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const qsizetype at = qsizetype(rng.next_u32() % quint32(bytes.size()));
            // The edits overwrite a byte, remove up to 8, insert a token, cut off the rest, or
            // repeat a stretch of up to 32 bytes in place.
            switch (rng.next_u32() % 5) {
            case 0: bytes[at] = char(rng.next_u32()); break;
            case 1: bytes.remove(at, 1 + qsizetype(rng.next_u32() % 8)); break;
            case 2: bytes.insert(at, inserts[rng.next_u32() % std::size(inserts)]); break;
            case 3: bytes.truncate(at); break;
            case 4: bytes.insert(at, bytes.mid(at, 1 + qsizetype(rng.next_u32() % 32))); break;
            }
        }
        const SaveText r = read_save_text(bytes);
        if (!r.ok()) continue;
        ++accepted;
        // The comparison is with the fields read, not with the damaged bytes, which may hold
        // blanks or repeated keys that the writer does not reproduce. Writing a second time must
        // give identical bytes, so saving a loaded file again does not alter it.
        const QByteArray again = write_save_text(r.fields);
        const SaveText r2 = read_save_text(again);
        ASSERT_TRUE(r2.ok()) << again.toStdString();
        ASSERT_EQ(SaveValue(r2.fields), SaveValue(r.fields)) << bytes.toStdString();
        ASSERT_EQ(write_save_text(r2.fields), again);
    }
    // Both outcomes must have been exercised, or the damage was too mild or too harsh to test.
    EXPECT_GT(accepted, 100);
    EXPECT_LT(accepted, 9900);
}

}  // namespace
}  // namespace tilvana
