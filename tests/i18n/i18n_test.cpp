// The text table and the lookup around it: every key has both texts in the right shape, Persian
// texts are written in Persian letters and digits, and `t`, `digits` and `set_locale` behave in
// both languages.
#include "i18n/i18n.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <limits>
#include <ostream>
#include <vector>

// Failure messages show texts as text, not as lists of UTF-16 units.

namespace tilvana {
namespace {

// One row with its texts decoded to QString, so the checks below look at UTF-16 units instead of
// UTF-8 bytes.
struct Text {
    QString key, en, fa;
};

// Reads the raw rows instead of going through `t`, which shows one language at a time and would
// hide a key that is listed twice.
std::vector<Text> whole_table() {
    std::vector<Text> all;
    for (int i = 0; i < I18n::table_size(); ++i) {
        const I18n::Entry& e = I18n::table()[i];
        all.push_back({QString::fromUtf8(e.key), QString::fromUtf8(e.en), QString::fromUtf8(e.fa)});
    }
    return all;
}

// A new object for each call, so no test sees another's locale. The check is EXPECT because ASSERT
// cannot be used in a function that returns a value; after a refusal the test goes on in the
// starting locale, with the failure recorded.
I18n in_locale(const char* locale) {
    I18n i18n;
    EXPECT_TRUE(i18n.set_locale(QString::fromLatin1(locale)));
    return i18n;
}

// Every '%' starts a "%s"; a "%d" or a lone '%' would show to the player as it stands.
bool only_s_placeholders(const QString& text) {
    // The search resumes one past each '%', so "%%s" fails at its first '%'. The size test must
    // come before text[i + 1], or a '%' at the very end would be read past.
    for (qsizetype i = text.indexOf(u'%'); i >= 0; i = text.indexOf(u'%', i + 1))
        if (i + 1 >= text.size() || text[i + 1] != u's') return false;
    return true;
}

TEST(I18nTable, HasEveryKeyOnceWithBothTexts) {
    const auto all = whole_table();
    // The exact count must be changed along with the table when a row is added or removed.
    ASSERT_EQ(all.size(), 181u);
    // Groups of lowercase letters and digits joined by single underscores: "tutorial_2" matches,
    // "a__b" and "_a" do not.
    const QRegularExpression key_form(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)*$"));
    QSet<QString> keys;
    for (const Text& e : all) {
        EXPECT_TRUE(key_form.match(e.key).hasMatch()) << e.key.toStdString();
        // Has to come before the insert, or every key would count as its own duplicate.
        EXPECT_FALSE(keys.contains(e.key)) << "twice: " << e.key.toStdString();
        keys.insert(e.key);
        EXPECT_FALSE(e.en.isEmpty()) << e.key.toStdString();
        EXPECT_FALSE(e.fa.isEmpty()) << e.key.toStdString();
    }
}

TEST(I18nTable, PersianKeepsTheEnglishPlaceholders) {
    for (const Text& e : whole_table()) {
        const auto en = e.en.count(QLatin1String("%s"));
        EXPECT_EQ(e.fa.count(QLatin1String("%s")), en) << e.key.toStdString();
        // Values go in by position, so a text with two placeholders cannot swap them to suit its
        // word order; one key alone is allowed two.
        EXPECT_LE(en, e.key == QLatin1String("tasks_done_count") ? 2 : 1) << e.key.toStdString();
        EXPECT_TRUE(only_s_placeholders(e.en)) << e.key.toStdString();
        EXPECT_TRUE(only_s_placeholders(e.fa)) << e.key.toStdString();
    }
    // The limit above would also accept fewer, so this pins the count at two. Without values `t`
    // leaves each "%s" in place, and a new I18n reads the Persian column.
    EXPECT_EQ(I18n().t(u"tasks_done_count").count(QLatin1String("%s")), 2);
}

TEST(I18nTable, PersianIsWrittenInPersianLettersAndDigits) {
    // Arabic-Indic digits and the Arabic kaf and yeh look almost alike but break search,
    // sorting and some fonts; Persian has its own.
    const auto is_foreign = [](QChar c) {
        const char16_t u = c.unicode();
        // ASCII digits count as foreign too. Persian digits start at U+06F0 and pass, and so do
        // Latin letters, which names and "%s" need.
        return (u >= u'0' && u <= u'9') || (u >= 0x0660 && u <= 0x0669) || u == 0x0643 ||
               u == 0x064A;
    };
    for (const Text& e : whole_table()) {
        for (QChar c : e.fa)
            EXPECT_FALSE(is_foreign(c))
                << e.key.toStdString() << " has U+" << std::hex << int(c.unicode());
        for (QChar c : e.en)  // a swapped pair of columns shows here
            EXPECT_FALSE(c.unicode() >= 0x0600 && c.unicode() <= 0x06FF) << e.key.toStdString();
    }
}

TEST(I18nTable, LongPersianTextsBreakIntoTheirLines) {
    // The count is one more than the line breaks: 4 lines means three '\n'. A mistyped key fails
    // too, since `t` gives back the key itself, which is a single line.
    const struct {
        const char* key;
        int fa_lines;
    } cases[] = {{"daily_rules", 2},  {"tutorial_2", 2},   {"tutorial_3", 2},
                 {"about_text", 2},   {"privacy_text", 4}, {"credits_text", 5}};
    QSet<QString> multi_line;
    // These keys are exempt from the one-line check at the end, so a new text with line breaks
    // must be listed in the cases.
    for (const auto& c : cases) multi_line.insert(QString::fromLatin1(c.key));
    const I18n fa = in_locale("fa");
    const I18n en = in_locale("en");
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // split keeps empty parts, so a doubled line break both raises the count and fails the
        // blank-line check below.
        const QStringList lines = fa.t(key).split(u'\n');
        EXPECT_EQ(lines.size(), c.fa_lines) << c.key;
        for (const QString& line : lines) EXPECT_FALSE(line.trimmed().isEmpty()) << c.key;
        EXPECT_FALSE(en.t(key).contains(u'\n')) << c.key;
    }
    for (const Text& e : whole_table()) {
        if (multi_line.contains(e.key)) continue;
        EXPECT_FALSE(e.fa.contains(u'\n')) << e.key.toStdString();
        EXPECT_FALSE(e.en.contains(u'\n')) << e.key.toStdString();
    }
}

TEST(I18nTable, PersianWordsKeepTheirZeroWidthNonJoiner) {
    const struct {
        const char* key;
        const char16_t* word;
    } cases[] = {
        {"item_undo_desc", u"برگرداندن\u200cهای"},
        {"theme_desc", u"کاشی\u200cها"},
        {"theme_desc", u"پس\u200cزمینه"},
        {"daily_rules", u"سنگ\u200cها"},
        {"tutorial_2", u"می\u200cشوند"},
        {"tutorial_3", u"نمی\u200cشوند"},
        {"tutorial_3", u"ردیف\u200cهای"},
        {"tutorial_3", u"می\u200cآیند"},
        {"notif_comeback_body", u"گنجینه\u200cات"},
        {"missions", u"مأموریت\u200cهای"},
    };
    const I18n fa = in_locale("fa");
    for (const auto& c : cases)
        EXPECT_TRUE(fa.t(QString::fromLatin1(c.key)).contains(QString::fromUtf16(c.word)))
            << c.key;

    // A joiner belongs between two letters: beside a space, a line break or the text's edge it
    // is a stray left from editing.
    const QRegularExpression stray(QStringLiteral("(^|[\\s])\u200c|\u200c($|[\\s])"));
    for (const Text& e : whole_table()) {
        EXPECT_FALSE(stray.match(e.fa).hasMatch()) << e.key.toStdString();
        EXPECT_FALSE(e.en.contains(QChar(0x200C))) << e.key.toStdString();
    }
}

TEST(I18nTable, DisplayNameChainSignAndHeartAreWrittenAsTheirLanguageWants) {
    const I18n fa = in_locale("fa");
    const I18n en = in_locale("en");
    EXPECT_TRUE(en.t(u"share_store_line").contains(QStringLiteral("\"Tilvana\"")));
    EXPECT_TRUE(fa.t(u"share_store_line").contains(QStringLiteral("«Tilvana»")));
    EXPECT_TRUE(fa.t(u"about_text").startsWith(QStringLiteral("Tilvana — ")));
    // U+FE0F after the heart asks for its emoji form. Both code units must be the last in the
    // text, so not even a trailing space may follow.
    EXPECT_TRUE(fa.t(u"about_text").endsWith(QStringLiteral("\u2764\ufe0f")));
    // The sign must stand directly before the number: the multiplication sign in Persian, a plain
    // letter x in English.
    for (const char16_t* key : {u"m_chain", u"combo"}) {
        EXPECT_TRUE(fa.t(QStringView(key)).contains(QStringLiteral("×%s")));
        EXPECT_TRUE(en.t(QStringView(key)).contains(QStringLiteral("x%s")));
    }
}

TEST(I18nLookup, StartsInPersian) {
    const I18n i18n;
    EXPECT_EQ(i18n.locale, QStringLiteral("fa"));
    EXPECT_EQ(i18n.t(u"play"), QStringLiteral("بازی"));
    EXPECT_EQ(i18n.digits(7), QStringLiteral("۷"));
}

TEST(I18nLookup, MissingKeyShowsAsTheKeyInBothLocales) {
    // Near misses of the real key "title" show that lookup is exact: neither case nor a trailing
    // space is forgiven, and the empty key comes back empty.
    const char16_t* missing[] = {u"no_such_key", u"", u"Title", u"title ", u"ach_tile4096"};
    for (const char* locale : {"fa", "en"}) {
        const I18n i18n = in_locale(locale);
        for (const char16_t* key : missing) {
            EXPECT_EQ(i18n.t(QStringView(key)), QString::fromUtf16(key)) << locale;
            // The text from `t` alone does not tell a missing key from a real one; `has` does.
            EXPECT_FALSE(i18n.has(QStringView(key)));
        }
    }
}

TEST(I18nLookup, NamesAndIconsAreTheSameInBothLocales) {
    const struct {
        const char16_t* key;
        const char* text;
    } cases[] = {{u"title", "Tilvana"},           {u"item_undo_icon", "undo"},
                 {u"item_shield_icon", "shield"}, {u"item_key_icon", "key"},
                 {u"item_reroll_icon", "dice"}};
    // Both columns must hold the same Latin text here, so translating one of these values in the
    // Persian column fails.
    for (const char* locale : {"fa", "en"}) {
        const I18n i18n = in_locale(locale);
        for (const auto& c : cases)
            EXPECT_EQ(i18n.t(QStringView(c.key)), QString::fromLatin1(c.text)) << locale;
    }
}

TEST(I18nLookup, EachLocaleReadsItsOwnColumn) {
    const I18n fa = in_locale("fa");
    const I18n en = in_locale("en");
    EXPECT_EQ(en.t(u"back"), QStringLiteral("Back"));
    EXPECT_EQ(fa.t(u"back"), QStringLiteral("بازگشت"));
    EXPECT_EQ(en.t(u"sound"), QStringLiteral("Sound"));
    EXPECT_EQ(fa.t(u"sound"), QStringLiteral("صدای افکت\u200cها"));
}

TEST(I18nDigits, WritesDecimalInTheLocaleDigits) {
    // Only the digits change: the minus sign stays ASCII and in front, and 10000 gets no grouping
    // mark. The lowest qint64 has no positive counterpart, so code that negates first would
    // overflow on it.
    const struct {
        qint64 n;
        const char16_t* fa;
        const char* en;
    } cases[] = {
        {1403, u"۱۴۰۳", "1403"},
        {0, u"۰", "0"},
        {-12, u"-۱۲", "-12"},
        {10000, u"۱۰۰۰۰", "10000"},
        {std::numeric_limits<qint64>::min(), u"-۹۲۲۳۳۷۲۰۳۶۸۵۴۷۷۵۸۰۸", "-9223372036854775808"},
    };
    const I18n fa = in_locale("fa");
    const I18n en = in_locale("en");
    for (const auto& c : cases) {
        EXPECT_EQ(fa.digits(c.n), QString::fromUtf16(c.fa)) << c.en;
        EXPECT_EQ(en.digits(c.n), QString::fromLatin1(c.en)) << c.en;
    }
}

TEST(I18nFill, PlaceholdersTakeTheValuesInOrder) {
    const I18n fa = in_locale("fa");
    const I18n en = in_locale("en");
    // Values arrive as finished strings, so the caller picks the digits with `digits` first. The
    // plus sign belongs to the text: it is stored after the number in Persian and before it in
    // English.
    EXPECT_EQ(fa.t(u"mission_done", {fa.digits(150)}),
              QStringLiteral("مأموریت انجام شد! ۱۵۰+ سکه"));
    EXPECT_EQ(en.t(u"mission_done", {en.digits(150)}), QStringLiteral("Mission done! +150 coins"));
    EXPECT_EQ(fa.t(u"tasks_done_count", {fa.digits(2), fa.digits(3)}),
              QStringLiteral("۲ از ۳ انجام شد"));
    EXPECT_EQ(en.t(u"tasks_done_count", {en.digits(2), en.digits(3)}), QStringLiteral("2 of 3 done"));
}

TEST(I18nFill, ValuesAndPlaceholdersThatDoNotPairUp) {
    // Too few values leave the remaining "%s" as it stands, and extra ones are dropped. In the
    // "%s-%s" row, replacing the first "%s" found each time would put x into the value just
    // inserted and give "x-%s"; filling must go on after the inserted text.
    const struct {
        const char* text;
        QStringList values;
        const char* filled;
    } cases[] = {
        {"%s of %s", {QStringLiteral("1")}, "1 of %s"},
        {"Level %s", {QStringLiteral("4"), QStringLiteral("5")}, "Level 4"},
        {"no value", {QStringLiteral("4")}, "no value"},
        {"%s-%s", {QStringLiteral("%s"), QStringLiteral("x")}, "%s-x"},  // a value is not re-read
        {"%s%s", {QStringLiteral("a"), QStringLiteral("b")}, "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(I18n::fill(QString::fromLatin1(c.text), c.values), QString::fromLatin1(c.filled))
            << c.text;
}

TEST(I18nLocale, TakesOnlyFaOrEn) {
    I18n i18n;
    // Starts from English because Persian is the default: a refused call that fell back to the
    // default would otherwise go unnoticed.
    ASSERT_TRUE(i18n.set_locale(QStringLiteral("en")));
    // The match is exact, so other case, a trailing space, a region suffix or a full language name
    // is refused, and the locale set before stays.
    for (const char* rejected : {"", "FA", "de", "fa ", "en_US", "english"}) {
        EXPECT_FALSE(i18n.set_locale(QString::fromLatin1(rejected))) << rejected;
        EXPECT_EQ(i18n.locale, QStringLiteral("en")) << rejected;
    }
    EXPECT_TRUE(i18n.set_locale(QStringLiteral("fa")));
    EXPECT_EQ(i18n.t(u"play"), QStringLiteral("بازی"));
}

}  // namespace
}  // namespace tilvana
