// The packaged poem catalogue: its shape, every verse line taken exactly from the committed
// excerpts, interpretations that read as a short fal, and that the catalogue tool rebuilds it
// byte for byte from the committed sources. Also the tool's numbering, its order and what it
// refuses.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <optional>

#include "store/store_fixture.h"
#include "support/child_process.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// Both macros must expand to string literals, because QStringLiteral works by putting a prefix
// directly before the literal; a variable or a computed path would not compile here.
const QString SOURCE_DIR = QStringLiteral(TILVANA_SOURCE_DIR);
const QString TOOL = QStringLiteral(FAL_CATALOGUE_PATH);

// An unreadable file comes back as an empty array, the same as a file with no bytes. Callers
// therefore check the content themselves, as the first catalogue test does with its ASSERT on
// empty excerpts.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent folder is made first because QFile::open creates a file but not its folders. The
// function returns void because ASSERT macros need that; a failed ASSERT leaves this helper and
// records the failure, while the calling test goes on.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct ToolRun {
    // Stays -1 when the tool times out or crashes. That fails the checks for exit code 0, and a
    // refusal test cannot mistake it for a refusal because the error text is then empty and its
    // expected message is not found.
    int exit_code = -1;
    QString errors;
};

// Waits up to 60 seconds instead of Qt's default 30. On a timeout the empty result is returned and
// the QProcess destructor kills the tool if it is still running.
ToolRun run_tool(const QString& poems_dir, const QString& output) {
    QProcess process;
    start_program(process, TOOL, {poems_dir, output});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// Loads the packaged catalogue and the committed excerpts once for the whole suite and shares them
// between its tests, which read them without changing them.
class FalCatalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QFile packaged(u":/assets/fal/fal.json"_s);
        ASSERT_TRUE(packaged.open(QIODevice::ReadOnly)) << "fal.json is not packaged";
        catalogue_bytes = new QByteArray(packaged.readAll());
        // A missing excerpts file does not fail here: it parses to an empty array, which the first
        // test reports with a message of its own.
        excerpts = new QJsonArray(
            QJsonDocument::fromJson(read_bytes(SOURCE_DIR + u"/assets-src/poems/excerpts.json"_s))
                .array());
    }
    static void TearDownTestSuite() {
        delete catalogue_bytes;
        delete excerpts;
        catalogue_bytes = nullptr;
        excerpts = nullptr;
    }

    // Parses the shared bytes anew on each call and returns the array by value. A range-for over
    // the call is fine, since the loop keeps the temporary alive until it ends.
    static QJsonArray catalogue() { return QJsonDocument::fromJson(*catalogue_bytes).array(); }

    // The excerpt whose lines are exactly these, in this order.
    static std::optional<QJsonObject> excerpt_with_lines(const QStringList& lines) {
        // Compares whole lists, so the number and order of lines count as well as their text. One
        // couplet taken out of a four-line excerpt finds no match.
        for (const QJsonValue& v : *excerpts) {
            QStringList theirs;
            for (const QJsonValue& l : v.toObject().value(u"lines").toArray())
                theirs << l.toString();
            if (theirs == lines) return v.toObject();
        }
        return std::nullopt;
    }

    static inline QByteArray* catalogue_bytes = nullptr;
    static inline QJsonArray* excerpts = nullptr;
};

TEST_F(FalCatalogue, IsAnArrayOfCompletePoemsWithUniqueLowerCaseIds) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*catalogue_bytes, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(doc.isArray());
    ASSERT_FALSE(excerpts->isEmpty()) << "the committed excerpts file is missing";

    // An id is a poet's slug, a hyphen and three digits, such as hafez-001, so this form has room
    // for 999 excerpts of a poet.
    const QRegularExpression id_form(u"^[a-z]+-[0-9]{3}$"_s);
    QSet<QString> ids;
    QMap<QString, int> per_poet;
    for (const QJsonValue& v : doc.array()) {
        ASSERT_TRUE(v.isObject());
        const QJsonObject poem = v.toObject();
        const QString id = poem.value(u"id").toString();
        SCOPED_TRACE(id.toStdString());
        // Both checks are needed for a clear report: toString() turns a number or a missing field
        // into an empty text, so the second alone could not tell a wrong type from a blank field.
        for (const char* field : {"id", "poet", "verse", "interp"}) {
            EXPECT_TRUE(poem.value(QLatin1String(field)).isString()) << field;
            EXPECT_FALSE(poem.value(QLatin1String(field)).toString().trimmed().isEmpty()) << field;
        }
        EXPECT_TRUE(id_form.match(id).hasMatch());
        EXPECT_FALSE(ids.contains(id)) << "duplicate id";
        ids.insert(id);
        ++per_poet[poem.value(u"poet").toString()];
    }
    // An exact count for Hafez, because the daily fal cycles through the Hafez poems and its
    // length is their number. The other poets need only a minimum.
    EXPECT_EQ(per_poet.value(u"حافظ"_s), 81);
    for (const QString& poet : {u"سعدی"_s, u"مولانا"_s, u"خیام"_s, u"عطار"_s, u"فردوسی"_s})
        EXPECT_GE(per_poet.value(poet), 8) << poet.toStdString();
}

TEST_F(FalCatalogue, EveryVerseIsOneExcerptCopiedExactly) {
    for (const QJsonValue& v : catalogue()) {
        const QJsonObject poem = v.toObject();
        SCOPED_TRACE(poem.value(u"id").toString().toStdString());
        // The tool joins an excerpt's lines with a newline, so splitting there gives back the list
        // to look up: two lines for one couplet, four for two.
        const QStringList lines = poem.value(u"verse").toString().split(u'\n');
        EXPECT_TRUE(lines.size() == 2 || lines.size() == 4) << lines.size() << " lines";
        const std::optional<QJsonObject> excerpt = excerpt_with_lines(lines);
        ASSERT_TRUE(excerpt.has_value()) << "verse not found as one excerpt's lines";
        EXPECT_EQ(excerpt->value(u"poet").toString(), poem.value(u"poet").toString());
        EXPECT_EQ(excerpt->value(u"source").toString(), poem.value(u"source").toString());
    }
}

TEST_F(FalCatalogue, InterpretationsAreDistinctShortAndInPersianLetters) {
    // Sentences end in a full stop, an exclamation or a question mark, Latin or Persian.
    const QRegularExpression sentence_end(u"[.!?؟…]+"_s);
    QSet<QString> seen;
    for (const QJsonValue& v : catalogue()) {
        const QJsonObject poem = v.toObject();
        const QString interp = poem.value(u"interp").toString();
        SCOPED_TRACE(poem.value(u"id").toString().toStdString());
        EXPECT_FALSE(seen.contains(interp)) << "the same interpretation twice";
        seen.insert(interp);
        qsizetype sentences = 0;
        for (const QString& part : interp.split(sentence_end))
            if (!part.trimmed().isEmpty()) ++sentences;
        EXPECT_GE(sentences, 2);
        EXPECT_LE(sentences, 4);
        // U+064A and U+0643 look much like the Persian letters U+06CC and U+06A9 but are different
        // code points, so mixed text would look right and still fail comparison or search.
        EXPECT_FALSE(interp.contains(QChar(0x064A))) << "Arabic yeh instead of ی";
        EXPECT_FALSE(interp.contains(QChar(0x0643))) << "Arabic kaf instead of ک";
    }
}

TEST_F(FalCatalogue, ToolRebuildsTheCommittedCatalogueByteForByte) {
    const QByteArray committed = read_bytes(SOURCE_DIR + u"/assets/fal/fal.json"_s);
    // Compares the packaged copy with the committed file before the tool runs, so a stale resource
    // and a stale catalogue show up as separate failures. EXPECT_TRUE keeps a mismatch from
    // printing both files in full.
    EXPECT_TRUE(committed == *catalogue_bytes) << "the packaged catalogue is not the committed one";
    QTemporaryDir out;
    const QString output = out.filePath(u"fal.json"_s);
    const ToolRun run = run_tool(SOURCE_DIR + u"/assets-src/poems"_s, output);
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    EXPECT_TRUE(read_bytes(output) == committed)
        << "assets/fal/fal.json is out of date: run fal_catalogue assets-src/poems "
           "assets/fal/fal.json";
}

// A small set of sources in a temporary folder.
class FalCatalogueTool : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString poems() const { return dir.filePath(u"poems"_s); }
    // Nothing in the fixture makes the out folder, so a successful run also shows that the tool
    // creates it.
    QString output() const { return dir.filePath(u"out/fal.json"_s); }

    // The poets are mixed on purpose: numbering runs per poet in file order, so h1, h2, h3 are
    // hafez-001 to 003, s1 and s2 are saadi-001 and 002, and k1 is khayyam-001.
    void SetUp() override {
        write_bytes(poems() + u"/excerpts.json"_s, R"([
 {"poet": "حافظ", "source": "h1", "lines": ["ha", "hb", "hc", "hd"]},
 {"poet": "سعدی", "source": "s1", "lines": ["sa", "sb"]},
 {"poet": "حافظ", "source": "h2", "lines": ["he", "hf", "hg", "hh"]},
 {"poet": "حافظ", "source": "h3", "lines": ["hi", "hj", "hk", "hl"]},
 {"poet": "خیام", "source": "k1", "lines": ["ka", "kb", "kc", "kd"]},
 {"poet": "سعدی", "source": "s2", "lines": ["sc", "sd", "se", "sf"]}
])"_ba);
    }
    void interp(const QString& name, const QByteArray& json) {
        write_bytes(poems() + u"/interp/"_s + name, json);
    }
};

// Excerpts without an interpretation are left out but keep their number: saadi-001 and khayyam-001
// are missing from the result, and Saadi's second excerpt is still saadi-002. The k-th of a poet's
// n chosen poems sits at (2k-1)/2n, which gives the fractions below.
TEST_F(FalCatalogueTool, NumbersEachPoetsExcerptsAndSpreadsThePoets) {
    interp(u"set_a.json"_s, R"({"hafez-001": "h one.", "hafez-002": " h two. ", "saadi-002": "s two."})"_ba);
    interp(u"set_b.json"_s, R"({"hafez-003": "h three."})"_ba);
    const ToolRun run = run_tool(poems(), output());
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();

    const QByteArray first = read_bytes(output());
    const QJsonArray out = QJsonDocument::fromJson(first).array();
    QStringList ids;
    for (const QJsonValue& v : out) ids << v.toObject().value(u"id").toString();
    // Hafez at 1/6, 3/6, 5/6 of the catalogue, Saadi's one poem at 3/6: after Hafez's tie.
    EXPECT_EQ(ids, (QStringList{u"hafez-001"_s, u"hafez-002"_s, u"saadi-002"_s, u"hafez-003"_s}));
    const QJsonObject saadi = out.at(2).toObject();
    EXPECT_EQ(saadi.value(u"poet").toString(), u"سعدی"_s);
    EXPECT_EQ(saadi.value(u"verse").toString(), u"sc\nsd\nse\nsf"_s);
    EXPECT_EQ(saadi.value(u"interp").toString(), u"s two."_s);
    EXPECT_EQ(saadi.value(u"source").toString(), u"s2"_s);
    EXPECT_EQ(out.at(1).toObject().value(u"interp").toString(), u"h two."_s);
    // Pins the indentation, the unescaped UTF-8 and the key order. QJsonObject sorts its keys and
    // would put interp before poet, so writing the catalogue through it would change the bytes.
    EXPECT_TRUE(first.startsWith("[\n  {\n    \"id\": \"hafez-001\",\n    \"poet\": \"حافظ\","));

    ASSERT_EQ(run_tool(poems(), output()).exit_code, 0);
    EXPECT_EQ(read_bytes(output()), first) << "a second run writes the same bytes";
}

// The cases share one folder and overwrite the same two files, so a file left by an earlier case
// would fail the later ones too. An empty object is a valid file that adds nothing, which confines
// the fault to the other file.
TEST_F(FalCatalogueTool, RefusesBadInterpretationsAndWritesNothing) {
    struct Case {
        const char* what;
        QByteArray set_a, set_b;
        const char* message;
    };
    const Case cases[] = {
        {"unknown id", R"({"hafez-001": "a.", "hafez-004": "b."})", "{}",
         "hafez-004 is not an excerpt id"},
        {"id in two files", R"({"saadi-001": "a."})", R"({"saadi-001": "b."})",
         "saadi-001 is given again"},
        {"id twice in one file", R"({"khayyam-001": "a.", "khayyam-001": "b."})", "{}",
         "khayyam-001 is given again"},
        {"empty interpretation", R"({"hafez-002": "  "})", "{}",
         "hafez-002 has an empty interpretation"},
        {"not text", R"({"hafez-002": 7})", "{}", "hafez-002 has an empty interpretation"},
        {"broken JSON", R"({"hafez-002": "a.",)", "{}", "not valid JSON"},
        {"not an object", R"(["hafez-002"])", "{}", "not a JSON object"},
        {"no interpretations at all", "{}", "{}", "no interpretations found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        interp(u"set_a.json"_s, c.set_a);
        interp(u"set_b.json"_s, c.set_b);
        const ToolRun run = run_tool(poems(), output());
        EXPECT_NE(run.exit_code, 0);
        // The exit code alone would also accept a crash; the message shows that the tool refused
        // for the reason under test.
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message))) << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(output()));
    }
}

TEST_F(FalCatalogueTool, RefusesAPoetWithoutASlug) {
    write_bytes(poems() + u"/excerpts.json"_s,
                R"([{"poet": "رودکی", "source": "r1", "lines": ["ra", "rb"]}])"_ba);
    // This id is not in the replaced excerpt list either, yet the error expected is the one about
    // the poet's missing slug.
    interp(u"set_a.json"_s, R"({"hafez-001": "a."})"_ba);
    const ToolRun run = run_tool(poems(), output());
    EXPECT_NE(run.exit_code, 0);
    EXPECT_TRUE(run.errors.contains(u"no slug for the poet رودکی"_s)) << run.errors.toStdString();
    EXPECT_FALSE(QFile::exists(output()));
}

}  // namespace
}  // namespace tilvana
