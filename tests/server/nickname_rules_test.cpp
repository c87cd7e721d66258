// When two names are the same name, and what a claim stores.

#include "server/nickname_rules.h"

#include "server/server_fixture.h"

namespace tilvana {
namespace {

std::string key_of(const std::string& name) {
    const auto forms = nickname_forms(name);
    return forms ? forms->key : "<refused>";
}

struct NamePair {
    const char* what;
    std::string first;
    std::string second;
};

void PrintTo(const NamePair& p, std::ostream* os) { *os << p.what; }

class SameName : public ::testing::TestWithParam<NamePair> {};

TEST_P(SameName, FoldsToOneKey) {
    EXPECT_NE(key_of(GetParam().first), "<refused>");
    EXPECT_EQ(key_of(GetParam().first), key_of(GetParam().second));
}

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
        NamePair{"white space around", "  Sara\t", "Sara"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

class DifferentNames : public ::testing::TestWithParam<NamePair> {};

TEST_P(DifferentNames, KeepApartKeys) { EXPECT_NE(key_of(GetParam().first), key_of(GetParam().second)); }

INSTANTIATE_TEST_SUITE_P(
    Table, DifferentNames,
    ::testing::Values(NamePair{"other letters", "Sara", "Dara"},
                      NamePair{"accent or none", "Rene", "Ren\u00E9"},
                      NamePair{"inner space", "Ali Reza", "AliReza"},
                      NamePair{"zero-width non-joiner", "\u0645\u06CC\u200C\u0631\u0648\u0645", "\u0645\u06CC\u0631\u0648\u0645"},
                      NamePair{"heh and teh marbuta", "\u0641\u0627\u0637\u0645\u0647", "\u0641\u0627\u0637\u0645\u0629"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(NicknameForms, DisplayIsTheTrimmedNameComposedWithItsCaseKept) {
    const auto forms = nickname_forms("\n Rene\u0301 \u0643\u0631\u064A\u0645 ");
    ASSERT_TRUE(forms);
    EXPECT_EQ(forms->display, "Ren\u00E9 \u0643\u0631\u064A\u0645");  // letters as typed, only composed
    EXPECT_EQ(forms->key, "ren\u00E9 \u06A9\u0631\u06CC\u0645");
}

TEST(NicknameForms, LengthCountsCodePointsOfTheTrimmedName) {
    EXPECT_TRUE(nickname_forms("\u0639\u0644"));                    // two letters, four bytes
    EXPECT_FALSE(nickname_forms("\u0639"));
    EXPECT_TRUE(nickname_forms(std::string(18, 'x') + "   "));
    EXPECT_TRUE(nickname_forms("\U0001F600\U0001F601"));            // two emoji, eight bytes
    // The stored (NFC) form must fit as well.
    EXPECT_FALSE(nickname_forms("e\u0301"));                        // composes to one letter
    EXPECT_TRUE(nickname_forms(std::string(9, 'x') + "\u0958"));     // NFC splits it: 11
    std::string eighteen;
    for (int i = 0; i < 18; ++i) eighteen += "\u0958";
    EXPECT_FALSE(nickname_forms(eighteen));                          // NFC: 36 code points
}

using FoldingOverHttp = ServerTest;

TEST_F(FoldingOverHttp, ANameAPlayerWouldReadAsTakenIsTaken) {
    ASSERT_EQ(client->claim(device(1), "\u06A9\u0631\u06CC\u0645").status, 200);
    EXPECT_EQ(client->claim(device(2), "\u0643\u0631\u064A\u0645").status, 409);
    EXPECT_EQ(client->claim(device(2), "\u0643\u0631\u0649\u0645").status, 409);
    ASSERT_EQ(client->claim(device(3), "Ren\u00E9").status, 200);
    EXPECT_EQ(client->claim(device(4), "RENE\u0301").status, 409);
    EXPECT_EQ(client->claim(device(4), "Rene").status, 200);
}

}  // namespace
}  // namespace tilvana
