// The client's nickname check against the server's own rules: a name the client lets through
// must be one the server takes (else the player reads "taken" for a name nobody holds), and a
// name the client refuses must be one the server would refuse too.
#include <gtest/gtest.h>

#include <QString>

#include "core/random.h"
#include "services/online.h"

#ifdef TILVANA_SERVER_RULES
#include "names/nickname_rules.h"
#endif

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

#ifdef TILVANA_SERVER_RULES

// What the server makes of the name the client sends (the trimmed text, as UTF-8).
bool server_takes(const QString& typed) {
    return nickname_forms(Online::trim_codes(typed).toUtf8().toStdString()).has_value();
}

TEST(NicknameAgreement, TheClientAcceptsExactlyWhatTheServerTakes) {
    const QString zwnj(QChar(0x200C));
    const QString emoji = QString::fromUcs4(U"\U0001F31F");
    const QString names[] = {
        u"ab"_s, u"a"_s, QString(18, u'x'), QString(19, u'x'), u"  Sara \r\n"_s, u"Sa\tra"_s,
        u"Sa\nra"_s, u"ab\x7f"_s, u"ab\u0085"_s, u"ab\u00a0"_s, u"Ali\u202E"_s, u"\u2066Ali"_s,
        u"Ali\u200F"_s, u"Ali\u200E"_s, u"Ali\u061C"_s, u"نیلوفر"_s + zwnj + u"آبی"_s,
        u"كيميا"_s, emoji.repeated(18), emoji.repeated(19), u"e\u0301"_s, u"ee\u0301"_s,
        QString(9, QChar(0x0958)), QString(10, QChar(0x0958)), u"\uFEFFab"_s, u"\u00ADab"_s,
        u"\u1100\u1161"_s, u"\u1100\u1161\u1100"_s,
    };
    for (const QString& name : names)
        EXPECT_EQ(Online::nickname_is_valid(name), server_takes(name)) << name.toStdString();
    // Text with a lone surrogate has no UTF-8 form: what would arrive is another name, so the
    // client refuses it whatever the server would make of the stand-in.
    EXPECT_FALSE(Online::nickname_is_valid(QString(1, QChar(0xDC00)) + u"ab"_s));
}

// Names drawn from the characters where the two could part: trimming, controls, direction
// marks, letters that NFC joins or splits, surrogate pairs. The draw is seeded, so a failure
// repeats.
TEST(NicknameAgreement, HoldsForDrawnNames) {
    const char32_t pool[] = {
        U'a',    U'Z',    U' ',    U'\t',   U'\n',   0x7F,    0x85,    0xA0,    0x301,
        U'e',    0x958,   0x915,   0x93C,   0x643,   0x6CC,   0x200C,  0x200D,  0x200E,
        0x202E,  0x2066,  0x061C,  0xFEFF,  0x00AD,  0x1100,  0x1161,  0x11A8,  0xFFFD,
        0x1F31F, 0x1F1EE, 0x1F1F7, 0x0627,  0x064B,  0x0041,  0x030A,  0x212B,  0xAC00,
    };
    Rng rng(20241220);
    int accepted = 0;
    for (int n = 0; n < 20000; ++n) {
        std::u32string text;
        const int length = int(rng.next_u32() % 24);
        for (int i = 0; i < length; ++i) text.push_back(pool[rng.next_u32() % std::size(pool)]);
        const QString name = QString::fromStdU32String(text);
        const bool client = Online::nickname_is_valid(name);
        ASSERT_EQ(client, server_takes(name)) << name.toStdString();
        accepted += client ? 1 : 0;
    }
    // Both answers occur, so the agreement says something.
    EXPECT_GT(accepted, 100);
    EXPECT_LT(accepted, 19500);
}

#else

TEST(NicknameAgreement, NeedsTheServer) { GTEST_SKIP() << "the score server is not part of this build"; }

#endif

}  // namespace
}  // namespace tilvana
