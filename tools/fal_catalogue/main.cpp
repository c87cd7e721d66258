// fal_catalogue: builds the packaged poem catalogue from the poem sources.
//
//   fal_catalogue <poems dir> <output file>
//   e.g. build/tools/fal_catalogue/fal_catalogue assets-src/poems assets/fal/fal.json
//
// <poems dir> holds excerpts.json (an array of {"poet", "source", "lines"}) and interp/*.json,
// each a JSON object {poem id: interpretation}. A poem id is the poet's slug and the poem's
// 1-based place among that poet's excerpts, three digits: hafez-001, saadi-012, ...
//
// Only excerpts with an interpretation go into the catalogue, as {"id", "poet", "verse" (the
// lines joined by "\n"), "interp", "source"}. Milestone poems unlock in catalogue order, so the
// poets are spread evenly through it instead of all of Hafez coming first. The output is
// pretty-printed UTF-8 and the same byte for byte on every run from the same sources.
//
// Refused, with every problem listed and nothing written: an interpretation for an id that no
// excerpt has, an id given twice (in one file or across files), an empty interpretation,
// malformed JSON, an excerpt by a poet without a slug.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <optional>

namespace {

struct PoetSlug {
    const char* poet;  // UTF-8, as excerpts.json writes it
    const char* slug;
};

constexpr PoetSlug SLUGS[] = {
    {"حافظ", "hafez"}, {"سعدی", "saadi"},     {"مولانا", "rumi"},
    {"خیام", "khayyam"}, {"عطار", "attar"}, {"فردوسی", "ferdowsi"},
};

struct Excerpt {
    QString id;
    QString poet;
    QString source;
    QStringList lines;
    int poet_rank = 0;  // the poet's place by first appearance in excerpts.json
    int ordinal = 0;    // 0-based place among the poet's excerpts
};

struct Entry {
    Excerpt excerpt;
    QString interp;
    int place = 0;  // 0-based place among the poet's poems in the catalogue
    int count = 0;  // the poet's poems in the catalogue
};

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

std::optional<QString> slug_for(const QString& poet) {
    for (const PoetSlug& s : SLUGS)
        if (poet == QString::fromUtf8(s.poet)) return QString::fromLatin1(s.slug);
    return std::nullopt;
}

std::optional<QJsonDocument> read_json(const QString& path, QByteArray* bytes, QStringList& errors) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errors << QStringLiteral("%1: cannot open: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    *bytes = file.readAll();
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        errors << QStringLiteral("%1: not valid JSON at byte %2: %3")
                      .arg(path)
                      .arg(parse_error.offset)
                      .arg(parse_error.errorString());
        return std::nullopt;
    }
    return doc;
}

// The keys of the top-level object in the order written, repeats included: QJsonObject keeps
// only the last of two equal keys, which would silently drop an interpretation.
QStringList top_level_keys(const QByteArray& json) {
    QStringList keys;
    int depth = 0;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const qsizetype start = i;
            for (++i; i < json.size() && json[i] != '"'; ++i)
                if (json[i] == '\\') ++i;
            if (depth != 1) continue;
            qsizetype next = i + 1;
            while (next < json.size() && QChar::isSpace(uchar(json[next]))) ++next;
            if (next < json.size() && json[next] == ':') {
                const QByteArray wrapped = '[' + json.mid(start, i - start + 1) + ']';
                keys << QJsonDocument::fromJson(wrapped).array().at(0).toString();
            }
        }
    }
    return keys;
}

QList<Excerpt> read_excerpts(const QString& path, QStringList& errors) {
    QByteArray bytes;
    const std::optional<QJsonDocument> doc = read_json(path, &bytes, errors);
    if (!doc) return {};
    if (!doc->isArray()) {
        errors << QStringLiteral("%1: not a JSON array").arg(path);
        return {};
    }
    QList<Excerpt> excerpts;
    QStringList poets;  // by first appearance
    QHash<QString, int> per_poet;
    const QJsonArray array = doc->array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject o = array.at(i).toObject();
        Excerpt e;
        e.poet = o.value(u"poet").toString();
        e.source = o.value(u"source").toString();
        for (const QJsonValue& line : o.value(u"lines").toArray()) e.lines << line.toString();
        const bool lines_ok =
            !e.lines.isEmpty() && std::none_of(e.lines.begin(), e.lines.end(),
                                               [](const QString& l) { return l.isEmpty(); });
        if (e.poet.isEmpty() || !lines_ok) {
            errors << QStringLiteral("%1: excerpt %2 lacks a poet or its lines").arg(path).arg(i);
            continue;
        }
        const std::optional<QString> slug = slug_for(e.poet);
        if (!slug) {
            errors << QStringLiteral("%1: excerpt %2: no slug for the poet %3")
                          .arg(path)
                          .arg(i)
                          .arg(e.poet);
            continue;
        }
        if (!poets.contains(e.poet)) poets << e.poet;
        e.poet_rank = int(poets.indexOf(e.poet));
        e.ordinal = per_poet[e.poet]++;
        e.id = QStringLiteral("%1-%2").arg(*slug).arg(e.ordinal + 1, 3, 10, QLatin1Char('0'));
        excerpts << e;
    }
    return excerpts;
}

// id -> interpretation from every interp/*.json, in file-name order.
QHash<QString, QString> read_interps(const QString& dir, const QHash<QString, int>& known,
                                     QStringList& errors) {
    QHash<QString, QString> interps;
    QHash<QString, QString> file_of;
    const QStringList names =
        QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = QDir(dir).filePath(name);
        QByteArray bytes;
        const std::optional<QJsonDocument> doc = read_json(path, &bytes, errors);
        if (!doc) continue;
        if (!doc->isObject()) {
            errors << QStringLiteral("%1: not a JSON object").arg(path);
            continue;
        }
        const QJsonObject object = doc->object();
        for (const QString& id : top_level_keys(bytes)) {
            if (file_of.contains(id)) {
                errors << QStringLiteral("%1: %2 is given again (first in %3)")
                              .arg(path, id, file_of.value(id));
                continue;
            }
            file_of.insert(id, path);
            const QString interp = object.value(id).toString().trimmed();
            if (!known.contains(id))
                errors << QStringLiteral("%1: %2 is not an excerpt id").arg(path, id);
            else if (interp.isEmpty())
                errors << QStringLiteral("%1: %2 has an empty interpretation").arg(path, id);
            else
                interps.insert(id, interp);
        }
    }
    return interps;
}

// Each poet's poems sit at the middles of equal slices of the catalogue, (2 * place + 1) /
// (2 * count); the poets interleave by those positions, ties going to the earlier poet.
bool catalogue_before(const Entry& a, const Entry& b) {
    const qint64 left = qint64(2 * a.place + 1) * b.count;
    const qint64 right = qint64(2 * b.place + 1) * a.count;
    if (left != right) return left < right;
    return a.excerpt.poet_rank < b.excerpt.poet_rank;
}

QList<Entry> catalogue_order(const QList<Excerpt>& excerpts,
                             const QHash<QString, QString>& interps) {
    QList<Entry> entries;
    QHash<int, int> count;
    for (const Excerpt& e : excerpts) {
        if (!interps.contains(e.id)) continue;
        entries.append({e, interps.value(e.id), count[e.poet_rank]++, 0});
    }
    for (Entry& entry : entries) entry.count = count.value(entry.excerpt.poet_rank);
    std::stable_sort(entries.begin(), entries.end(), catalogue_before);
    return entries;
}

// A JSON string literal as Qt writes it: UTF-8, only quotes, backslashes and controls escaped.
QByteArray json_string(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray catalogue_json(const QList<Entry>& entries) {
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const Excerpt& e = entry.excerpt;
        out += "  {\n";
        out += "    \"id\": " + json_string(e.id) + ",\n";
        out += "    \"poet\": " + json_string(e.poet) + ",\n";
        out += "    \"verse\": " + json_string(e.lines.join(u'\n')) + ",\n";
        out += "    \"interp\": " + json_string(entry.interp) + ",\n";
        out += "    \"source\": " + json_string(e.source) + "\n";
        out += i + 1 < entries.size() ? "  },\n" : "  }\n";
    }
    out += "]\n";
    return out;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        err() << "fal_catalogue: cannot write " << path << ": " << file.errorString() << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        err() << "usage: fal_catalogue <poems dir> <output file>\n"
                 "  e.g. fal_catalogue assets-src/poems assets/fal/fal.json\n";
        return 2;
    }
    const QDir poems_dir(args.at(1));
    const QString output = args.at(2);

    QStringList errors;
    const QList<Excerpt> excerpts =
        read_excerpts(poems_dir.filePath(QStringLiteral("excerpts.json")), errors);
    QHash<QString, int> known;
    for (qsizetype i = 0; i < excerpts.size(); ++i) known.insert(excerpts[i].id, int(i));
    const QHash<QString, QString> interps =
        read_interps(poems_dir.filePath(QStringLiteral("interp")), known, errors);
    if (errors.isEmpty() && interps.isEmpty())
        errors << QStringLiteral("%1: no interpretations found")
                      .arg(poems_dir.filePath(QStringLiteral("interp")));
    if (!errors.isEmpty()) {
        for (const QString& e : errors) err() << "fal_catalogue: " << e << '\n';
        err() << "fal_catalogue: nothing written\n";
        return 1;
    }

    const QList<Entry> entries = catalogue_order(excerpts, interps);
    if (!write_file(output, catalogue_json(entries))) return 1;

    QStringList counts;
    QHash<QString, int> per_poet;
    QStringList poets;
    for (const Entry& entry : entries) {
        if (!per_poet.contains(entry.excerpt.poet)) poets << entry.excerpt.poet;
        ++per_poet[entry.excerpt.poet];
    }
    for (const QString& poet : poets) counts << QStringLiteral("%1 %2").arg(*slug_for(poet)).arg(per_poet[poet]);
    QTextStream(stdout) << "fal_catalogue: " << entries.size() << " poems (" << counts.join(u", ")
                        << ") written to " << output << "; " << excerpts.size() - entries.size()
                        << " excerpts without an interpretation left out\n";
    return 0;
}
