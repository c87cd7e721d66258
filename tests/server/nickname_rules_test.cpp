// When two names are the same name, and what a claim stores.

#include "names/nickname_rules.h"

#include "server/server_fixture.h"

namespace tilvana {
namespace {

// Two refused names would give the same text here and look equal, so the tables below first check
// that neither side is "<refused>".
std::string key_of(const std::string& name) {
    const auto forms = nickname_forms(name);
    return forms ? forms->key : "<refused>";
}

struct NamePair {
    // Label for the failure output; it plays no part in the check.
    const char* what;
    std::string first;
    std::string second;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes, which would be hard to read for names with invisible or combining characters.
void PrintTo(const NamePair& p, std::ostream* os) { *os << p.what; }

// Whether the two names would be taken for one: either of their keys is equal.
bool collide(const std::string& a, const std::string& b) {
    // A refused name has no forms and so collides with nothing. A false result therefore means
    // either different or refused, and callers must rule out the second.
    const auto x = nickname_forms(a);
    const auto y = nickname_forms(b);
    // One equal key is enough. A pair that passes does not tell which of the two keys matched.
    return x && y && (x->key == y->key || x->look_key == y->look_key);
}

class SameName : public ::testing::TestWithParam<NamePair> {};

TEST_P(SameName, FoldsToOneKey) {
    // collide would fail for a refused name anyway; these two checks show which side was refused.
    EXPECT_NE(key_of(GetParam().first), "<refused>");
    EXPECT_NE(key_of(GetParam().second), "<refused>");
    EXPECT_TRUE(collide(GetParam().first, GetParam().second));
}

// Each row holds two spellings of one name. Sharp s folds to "ss", so both sides become "strasse";
// the digits U+0664, U+06F4 and 4 count as one digit. In the last row the non-joiner follows reh,
// which never joins the letter after it, so the mark changes nothing on screen. Tests are named by
// index because GoogleTest allows no spaces in such names; a row inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, SameName,
    ::testing::Values(
        NamePair{"upper and lower case", "Sara", "sARA"},
        NamePair{"full case folding", "Stra\u00DFe", "STRASSE"},
        NamePair{"Greek final sigma", "\u03A3\u039F\u03A3", "\u03C3\u03BF\u03C2"},
        NamePair{"composed and decomposed", "Ren\u00E9", "Rene\u0301"},
        NamePair{"decomposed capital", "\u00C9mile", "E\u0301MILE"},
        NamePair{"Arabic kaf and Persian keheh", "\u0643\u0627\u0645\u0631\u0627\u0646", "\u06A9\u0627\u0645\u0631\u0627\u0646"},
        NamePair{"Arabic yeh and Persian yeh", "\u0639\u0644\u064A", "\u0639\u0644\u06CC"},
        NamePair{"alef maksura and Persian yeh", "\u0645\u0648\u0633\u0649", "\u0645\u0648\u0633\u06CC"},
        NamePair{"kaf and yeh together", "\u0643\u0631\u064A\u0645", "\u06A9\u0631\u06CC\u0645"},
        NamePair{"white space around", "  Sara\t", "Sara"},
        NamePair{"Arabic presentation forms", "\uFB90\uFEAE\uFBFF\uFEE2", "\u06A9\u0631\u06CC\u0645"},
        NamePair{"full-width Latin", "\uFF33\uFF41\uFF52\uFF41", "Sara"},
        NamePair{"kashida", "\u0639\u0644\u0640\u0640\u06CC", "\u0639\u0644\u06CC"},
        NamePair{"Arabic-Indic and Persian digits", "\u0639\u0644\u06CC\u0664", "\u0639\u0644\u06CC\u06F4"},
        NamePair{"Persian and ASCII digits", "\u0639\u0644\u06CC\u06F1\u06F2", "\u0639\u0644\u06CC12"},
        NamePair{"Cyrillic look-alike", "\u0430\u0440\u0435", "ape"},
        NamePair{"Greek capitals", "\u03A4\u039F\u039C", "TOM"},
        NamePair{"Latin look-alikes", "rnary", "mary"},
        NamePair{"doubled space", "Ali  Reza", "Ali Reza"},
        NamePair{"a vowel mark", "\u0633\u064E\u0627\u0631\u0627", "\u0633\u0627\u0631\u0627"},
        NamePair{"vowel marks, shadda and tanwin", "\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F\u064C",
                 "\u0645\u062D\u0645\u062F"},
        NamePair{"superscript alef", "\u0645\u0648\u0633\u0649\u0670", "\u0645\u0648\u0633\u06CC"},
        NamePair{"kirghiz oe and waw", "\u0646\u06C5\u0631", "\u0646\u0648\u0631"},
        NamePair{"alef wasla and alef", "\u0671\u0631\u0634", "\u0627\u0631\u0634"},
        NamePair{"non-joiner where nothing would join", "\u0646\u06CC\u0644\u0648\u0641\u0631\u200C\u0622\u0628\u06CC",
                 "\u0646\u06CC\u0644\u0648\u0641\u0631\u0622\u0628\u06CC"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

class DifferentNames : public ::testing::TestWithParam<NamePair> {};

TEST_P(DifferentNames, KeepApartKeys) {
    // Needed here, not just helpful: collide is false for a refused name, so without these two
    // checks a row would pass although its name was never compared.
    EXPECT_NE(key_of(GetParam().first), "<refused>");
    EXPECT_NE(key_of(GetParam().second), "<refused>");
    // Both keys must differ, so folding that is too broad in either one shows up here.
    EXPECT_FALSE(collide(GetParam().first, GetParam().second));
}

// These rows limit the folding above. The non-joiner here stands after yeh, which would otherwise
// join to reh, so it changes the shape of the word and must count. Alef wasla folds to plain alef,
// but alef with madda does not, and accents on Latin letters stay significant.
INSTANTIATE_TEST_SUITE_P(
    Table, DifferentNames,
    ::testing::Values(NamePair{"other letters", "Sara", "Dara"},
                      NamePair{"accent or none", "Rene", "Ren\u00E9"},
                      NamePair{"inner space", "Ali Reza", "AliReza"},
                      NamePair{"zero-width non-joiner", "\u0645\u06CC\u200C\u0631\u0648\u0645", "\u0645\u06CC\u0631\u0648\u0645"},
                      NamePair{"heh and teh marbuta", "\u0641\u0627\u0637\u0645\u0647", "\u0641\u0627\u0637\u0645\u0629"},
                      NamePair{"alef with madda and plain alef", "\u0622\u0631\u0634", "\u0627\u0631\u0634"},
                      NamePair{"other digits", "\u0639\u0644\u06CC\u06F1", "\u0639\u0644\u06CC\u06F2"},
                      NamePair{"Greek and Latin that look apart", "\u03A9\u03BC\u03B5\u03B3\u03B1", "Omega"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct NameCase {
    const char* what;
    std::string name;
};

// Same purpose as the printer for NamePair: the label is shown instead of the name.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

// Names that could pass for another name, or for no name at all, and the reason each is refused
// for: the game tells the player that reason.
struct RefusedCase {
    const char* what;
    std::string name;
    // The one reason expected. A name may break several rules, so the table also fixes which of
    // them is reported.
    NameRefusal why;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class RefusedName : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedName, IsRefusedForItsReason) {
    EXPECT_FALSE(nickname_forms(GetParam().name));
    // The two functions must agree: whatever nickname_forms turns down, nickname_refusal has to
    // explain. A rule added to one alone breaks this pair of checks.
    EXPECT_EQ(nickname_refusal(GetParam().name), GetParam().why);
}

// Short names to keep the table rows readable. The reasons for digits and length are written in
// full below.
constexpr NameRefusal CHARACTER = NameRefusal::character, JOINER = NameRefusal::joiner,
                      NO_LETTER = NameRefusal::no_letter, SCRIPTS = NameRefusal::scripts;

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedName,
    ::testing::Values(RefusedCase{"zero-width space", "Sa\u200Bra", CHARACTER},
                      RefusedCase{"zero-width joiner", "Sa\u200Dra", CHARACTER},
                      RefusedCase{"word joiner", "Sa\u2060ra", CHARACTER},
                      RefusedCase{"byte order mark", "Sa\uFEFFra", CHARACTER},
                      RefusedCase{"soft hyphen", "Sa\u00ADra", CHARACTER},
                      RefusedCase{"grapheme joiner", "Sa\u034Fra", CHARACTER},
                      RefusedCase{"Mongolian vowel separator", "Sa\u180Era", CHARACTER},
                      RefusedCase{"Hangul filler", "Sa\u3164ra", CHARACTER},
                      RefusedCase{"tag characters", "Sara\U000E0041\U000E0042", CHARACTER},
                      RefusedCase{"variation selector", "Sara\uFE0F", CHARACTER},
                      RefusedCase{"line separator", "Sa\u2028ra", CHARACTER},
                      RefusedCase{"paragraph separator", "Sa\u2029ra", CHARACTER},
                      RefusedCase{"no-break space inside", "Ali\u00A0Reza", CHARACTER},
                      RefusedCase{"two no-break spaces", "\u00A0\u00A0", CHARACTER},
                      RefusedCase{"two wide spaces", "\u3000\u3000", CHARACTER},
                      RefusedCase{"a mark on nothing", "\u0301Sara", CHARACTER},
                      RefusedCase{"a mark stacked twice", "Sa\u0301\u0301ra", CHARACTER},
                      RefusedCase{"a line feed inside", "Sa\nra", CHARACTER},
                      RefusedCase{"two zero-width non-joiners", "\u200C\u200C", JOINER},
                      RefusedCase{"leading non-joiner", "\u200C\u0639\u0644\u06CC", JOINER},
                      RefusedCase{"trailing non-joiner", "\u0639\u0644\u06CC\u200C", JOINER},
                      RefusedCase{"doubled non-joiner", "\u0645\u06CC\u200C\u200C\u062E\u0648\u0627\u0645", JOINER},
                      RefusedCase{"non-joiner before a space", "\u0639\u0644\u06CC\u200C \u0631\u0636\u0627", JOINER},
                      RefusedCase{"non-joiner in a Latin name", "Sa\u200Cra", JOINER},
                      RefusedCase{"two Braille blanks", "\u2800\u2800", CHARACTER},
                      RefusedCase{"a Braille blank inside", "Sa\u2800ra", CHARACTER},
                      RefusedCase{"a null notehead inside", "Sa\U0001D159ra", CHARACTER},
                      RefusedCase{"an object replacement character", "Sara\uFFFC", CHARACTER},
                      RefusedCase{"lone combining marks", "\u064B\u064E", NO_LETTER},
                      RefusedCase{"only kashidas", "\u0640\u0640\u0640", NO_LETTER},
                      RefusedCase{"only symbols", "\U0001F600\U0001F601", NO_LETTER},
                      RefusedCase{"Latin with a Cyrillic letter", "S\u0430ra", SCRIPTS},
                      RefusedCase{"Latin with a Greek letter", "Sar\u03B1", SCRIPTS},
                      RefusedCase{"Persian and Latin", "Ali \u0639\u0644\u06CC", SCRIPTS},
                      RefusedCase{"digits of two systems", "\u0639\u0644\u06CC\u06F12", NameRefusal::digits},
                      RefusedCase{"one letter", "x", NameRefusal::length},
                      RefusedCase{"nineteen letters", std::string(19, 'x'), NameRefusal::length}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Real names as players type them: Persian with non-joiners, Persian digits and spaces, Latin.
class AcceptedName : public ::testing::TestWithParam<NameCase> {};

TEST_P(AcceptedName, IsKeptAsTyped) {
    const auto forms = nickname_forms(GetParam().name);
    ASSERT_TRUE(forms);
    // The comparison is byte for byte, so a row added to the table must already be composed (NFC)
    // and have no white space around it.
    EXPECT_EQ(forms->display, GetParam().name);
}

// These rows are the near neighbours of refused ones: Persian letters with ASCII digits pass,
// because one digit system is used, and an emoji passes beside letters though emoji alone do not.
// Arabic kaf and yeh stay as typed, and so does the non-joiner after reh, although the keys treat
// such spellings as equal to others.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedName,
    ::testing::Values(NameCase{"Ali", "\u0639\u0644\u06CC"},
                      NameCase{"Mohammadreza", "\u0645\u062D\u0645\u062F\u0631\u0636\u0627"},
                      NameCase{"Fatemeh", "\u0641\u0627\u0637\u0645\u0647"},
                      NameCase{"Aliakbar with a non-joiner", "\u0639\u0644\u06CC\u200C\u0627\u06A9\u0628\u0631"},
                      NameCase{"Nikname with a non-joiner", "\u0646\u06CC\u06A9\u200C\u0646\u0627\u0645"},
                      NameCase{"Hasanzadeh with a non-joiner", "\u062D\u0633\u0646\u200C\u0632\u0627\u062F\u0647"},
                      NameCase{"Kazemipour with a non-joiner", "\u06A9\u0627\u0638\u0645\u06CC\u200C\u067E\u0648\u0631"},
                      NameCase{"Sara and Persian digits", "\u0633\u0627\u0631\u0627\u06F1\u06F3\u06F7\u06F0"},
                      NameCase{"Ali and ASCII digits", "\u0639\u0644\u06CC24"},
                      NameCase{"first and last name", "\u0645\u0631\u06CC\u0645 \u0645\u06CC\u0631\u0632\u0627\u062E\u0627\u0646\u06CC"},
                      NameCase{"Arabic kaf and yeh as typed", "\u0643\u0631\u064A\u0645"},
                      NameCase{"Zhaleh with zhe", "\u0698\u0627\u0644\u0647"},
                      NameCase{"Niloofar-abi with a non-joiner between its parts",
                               "\u0646\u06CC\u0644\u0648\u0641\u0631\u200C\u0622\u0628\u06CC"},
                      NameCase{"Latin", "Sara"}, NameCase{"Latin with a space", "Ali Reza"},
                      NameCase{"Latin and digits", "Ava99"}, NameCase{"accented Latin", "Ren\u00E9"},
                      NameCase{"with an emoji", "Sara\U0001F600"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(NicknameForms, DisplayIsTheTrimmedNameComposedWithItsCaseKept) {
    // The outer line feed and spaces go, the inner space stays, and e followed by U+0301 becomes
    // the single U+00E9.
    const auto latin = nickname_forms("\n Rene\u0301 Ali ");
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->display, "Ren\u00E9 Ali");  // letters as typed, only composed
    const auto persian = nickname_forms(" \u0643\u0631\u064A\u0645\t");
    ASSERT_TRUE(persian);
    EXPECT_EQ(persian->display, "\u0643\u0631\u064A\u0645");
    // The display keeps the Arabic letters while the key equals that of the Persian spelling, so
    // folding must never leak into what is shown.
    EXPECT_EQ(persian->key, key_of("\u06A9\u0631\u06CC\u0645"));
}

TEST(NicknameForms, LengthCountsCodePointsOfTheTrimmedName) {
    EXPECT_TRUE(nickname_forms("\u0639\u0644"));                    // two letters, four bytes
    EXPECT_FALSE(nickname_forms("\u0639"));
    // 21 characters typed, 18 after trimming, which is the longest length allowed.
    EXPECT_TRUE(nickname_forms(std::string(18, 'x') + "   "));
    EXPECT_TRUE(nickname_forms("x\U0001F600"));                     // a letter and an emoji, five bytes
    // The stored (NFC) form must fit as well.
    EXPECT_FALSE(nickname_forms("e\u0301"));                        // composes to one letter
    // Now the other direction: NFC can also make a name longer. U+0958 is excluded from
    // composition, so it always becomes the two code points U+0915 and U+093C.
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += "\u0915";
    // Ten code points as typed, 9 + 2 = 11 once normalized, still within the limit of 18.
    EXPECT_TRUE(nickname_forms(nine + "\u0958"));                     // NFC splits it: 11
    std::string eighteen;
    for (int i = 0; i < 18; ++i) eighteen += "\u0958";
    // The typed name would just fit at 18; the doubled, normalized form is what fails.
    EXPECT_FALSE(nickname_forms(eighteen));                          // NFC: 36 code points
}

using FoldingOverHttp = StoreTest;

// The same rules seen through the claim request. The order matters: each 409 depends on a name
// stored by an earlier 200, which is why those claims use ASSERT.
TEST_P(FoldingOverHttp, ANameAPlayerWouldReadAsTakenIsTaken) {
    ASSERT_EQ(client->claim(device(1), "\u06A9\u0631\u06CC\u0645").status, 200);
    EXPECT_EQ(client->claim(device(2), "\u0643\u0631\u064A\u0645").status, 409);
    // Alef maksura in place of yeh, a third spelling of the name device 1 holds.
    EXPECT_EQ(client->claim(device(2), "\u0643\u0631\u0649\u0645").status, 409);
    ASSERT_EQ(client->claim(device(3), "Ren\u00E9").status, 200);
    EXPECT_EQ(client->claim(device(4), "RENE\u0301").status, 409);
    // Device 4 was just turned down and can still claim. The name without the accent is a
    // different one, so it is free.
    EXPECT_EQ(client->claim(device(4), "Rene").status, 200);
    // Look-alikes and names with invisible characters in them.
    ASSERT_EQ(client->claim(device(5), "Sara").status, 200);
    // The four get there by different routes: an invisible character that nickname_forms refuses
    // outright, full-width letters, an all-Cyrillic look-alike, and plain case. The first shows
    // that a 409 is not limited to names that have valid forms.
    for (const char* alike : {"Sa\u200Bra", "\uFF33\uFF41\uFF52\uFF41", "\u0405\u0430\u0433\u0430", "SARA"}) {
        // Names the spelling in a failure message, since the check below is the same line for all
        // four.
        SCOPED_TRACE(alike);
        EXPECT_EQ(client->claim(device(6), alike).status, 409);
    }
    // Device 6 is still without a name after four refusals. The Persian spelling sounds the same
    // but does not look the same, so it is not taken.
    EXPECT_EQ(client->claim(device(6), "\u0633\u0627\u0631\u0627").status, 200);  // Sara in Persian letters
}

INSTANTIATE_ON_BOTH_STORES(FoldingOverHttp);

}  // namespace
}  // namespace tilvana
