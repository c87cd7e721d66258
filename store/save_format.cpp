/*
 * Turns the bytes of a save file into ordered, typed values and back. Reading checks the size,
 * then the encoding, then walks the lines with one Reader whose cursor moves forward only; an
 * entry goes to the MapBuilder of the section opened last, and the finished maps are taken out at
 * the end. Nested values recurse through value(), list() and map(), which pass the depth along. A
 * parse failure stops the read and reports a line. Writing recurses over the same kinds of value
 * and appends to one byte buffer.
 */
#include "store/save_format.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "core/json_string.h"

namespace tilvana {

// The variant compares kinds first, so integer 1 and true differ. Lists and maps compare element
// by element, so maps with the same entries in another order are unequal.
bool operator==(const SaveValue& a, const SaveValue& b) { return a.data == b.data; }

// A linear scan in which the first match wins. The pointer leads into the map itself and holds
// until the map is changed or destroyed.
const SaveValue* find(const SaveValue::Map& map, QStringView key) {
    for (const SaveEntry& e : map)
        if (e.key == key) return &e.value;
    return nullptr;
}

namespace {

// The carriage return is a blank, so lines ending in "\r\n" read like those ending in "\n". The
// line feed is kept out because it ends an entry outside lists and maps.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_space(char c) { return is_blank(c) || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_key_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
           c == '.';
}
// A number or a word must end where one of these does not follow: "12abc" and "truex" are errors.
bool is_word_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}

bool is_utf8(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end of the input an error, instead of a state kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: the conversion to QString is what runs it, so hasError() tells
    // nothing without this otherwise unused string.
    const QString ignored = decoder(bytes);
    return !decoder.hasError();
}

// U+00E7 becomes C3 A7 and U+20AC becomes E2 82 AC. Three bytes are enough because the caller
// passes the value of four hex digits, at most FFFF, with surrogates already refused.
void append_utf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Later values of a repeated key replace the earlier one where it stands.
class MapBuilder {
public:
    // The index gives a key's position without a scan: after a=1, b=2, a=3 the entries are a=3,
    // b=2. Positions stay right because entries are appended and never removed one by one.
    void put(QString key, SaveValue value) {
        const auto it = _index.constFind(key);
        if (it != _index.constEnd()) {
            _entries[*it].value = std::move(value);
            return;
        }
        // Must come before the push_back: it needs the size as the new entry's position, and the
        // key before it is moved away.
        _index.insert(key, _entries.size());
        _entries.push_back({std::move(key), std::move(value)});
    }
    // Takes the entries but leaves the index, so the builder must not be used again afterwards.
    SaveValue::Map take() { return std::move(_entries); }

private:
    SaveValue::Map _entries;
    QHash<QString, std::size_t> _index;
};

// Reads the notation from a cursor over the file's bytes. Every function either consumes what it
// recognises and returns it, or returns nothing; the caller then reports the whole text as bad.
class Reader {
public:
    Reader(QByteArrayView in, qsizetype pos) : _in(in), _pos(pos) {}

    qsizetype pos() const { return _pos; }
    bool at_end() const { return _pos >= _in.size(); }
    // The '\0' at the end matches no token, so callers can test a character without a bounds
    // check. A NUL byte in the input looks the same; at_end() tells the two apart.
    char peek() const { return at_end() ? '\0' : _in[_pos]; }
    void advance() { ++_pos; }
    void skip_blanks() {
        while (!at_end() && is_blank(_in[_pos])) ++_pos;
    }
    void skip_spaces() {
        while (!at_end() && is_space(_in[_pos])) ++_pos;
    }

    // The first character alone decides the kind. Leading blanks are not skipped here, so the
    // caller must have put the cursor on the value. `depth` is the number of lists and maps
    // already open around it.
    std::optional<SaveValue> value(int depth) {
        const char c = peek();
        if (c == '"') {
            std::optional<QString> t = text();
            if (!t) return std::nullopt;
            return SaveValue(std::move(*t));
        }
        if (c == '[') return list(depth);
        if (c == '{') return map(depth);
        if (c == 't' || c == 'f') return boolean();
        if (c == '-' || is_digit(c)) return integer();
        return std::nullopt;
    }

    // "[name]", the cursor on "[". The name may not span lines.
    std::optional<QString> section_header() {
        advance();
        const qsizetype start = _pos;
        while (!at_end() && peek() != ']' && peek() != '\n') advance();
        // The loop also stops at a line break or the end of the input; in both cases the bracket
        // was not closed.
        if (peek() != ']') return std::nullopt;
        const QByteArrayView name = _in.sliced(start, _pos - start);
        advance();
        // Blanks and byte-order marks around the name are no part of it (fromUtf8 drops a mark
        // that opens the text, so one after a blank goes too): a name reads back the same after
        // it was written.
        QString out = QString::fromUtf8(name);
        // Removing a mark can bare a blank and the reverse, so both are repeated until neither is
        // left. A round that does not return shortens the name, so the loop ends.
        for (;;) {
            out = out.trimmed();
            if (out.startsWith(QChar(0xfeff))) out.remove(0, 1);
            else if (out.endsWith(QChar(0xfeff))) out.chop(1);
            else return out;
        }
    }

    // "key =", the cursor on the key's first character. Keys are plain names (letters, digits,
    // "_", "-", "."): anything else could not be written back on a line of its own.
    std::optional<QString> key() {
        const qsizetype start = _pos;
        while (!at_end() && is_key_char(peek())) advance();
        // Noted before the blanks are skipped, so "best_score =" gives "best_score". An empty
        // name, as in "=5", is refused below.
        const qsizetype end = _pos;
        skip_blanks();
        if (end == start || peek() != '=') return std::nullopt;
        advance();
        return QString::fromLatin1(_in.sliced(start, end - start));
    }

private:
    bool word(std::string_view w) {
        // sliced() requires its range to lie inside the view, so the length is checked first.
        if (_in.size() - _pos < qsizetype(w.size())) return false;
        if (_in.sliced(_pos, w.size()) != QByteArrayView(w.data(), w.size())) return false;
        _pos += w.size();
        return !is_word_char(peek());
    }

    std::optional<SaveValue> boolean() {
        if (word("true")) return SaveValue(true);
        if (word("false")) return SaveValue(false);
        return std::nullopt;
    }

    std::optional<SaveValue> integer() {
        const bool negative = peek() == '-';
        if (negative) advance();
        if (!is_digit(peek())) return std::nullopt;
        // The digits are gathered unsigned because the smallest qint64 has a magnitude one larger
        // than the largest: 9223372036854775808 against 9223372036854775807.
        const quint64 limit = negative ? quint64{1} << 63 : (quint64{1} << 63) - 1;
        quint64 v = 0;
        while (is_digit(peek())) {
            const quint64 d = quint64(peek() - '0');
            // Tested before multiplying, so that v * 10 + d cannot wrap. For a positive number
            // with v at 922337203685477580, the digit 7 gives a bound equal to v and passes; the
            // digit 8 gives a bound one lower and is refused.
            if (v > (limit - d) / 10) return std::nullopt;  // beyond 64 bits
            v = v * 10 + d;
            advance();
        }
        if (is_word_char(peek())) return std::nullopt;
        if (!negative) return SaveValue(qint64(v));
        // This magnitude does not fit a positive qint64, so it cannot be converted and negated
        // like the others.
        if (v == limit) return SaveValue(std::numeric_limits<qint64>::min());
        return SaveValue(-qint64(v));
    }

    std::optional<char32_t> hex4() {
        if (_in.size() - _pos < 4) return std::nullopt;
        char32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = _in[_pos++];
            int d;
            if (is_digit(c)) d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return std::nullopt;
            // For "00e7" cp goes 0, 0, 14, then 14 * 16 + 7 = 231.
            cp = cp * 16 + char32_t(d);
        }
        return cp;
    }

    std::optional<QString> text() {
        advance();  // the opening quote
        QByteArray out;
        for (;;) {
            if (at_end()) return std::nullopt;
            // Unsigned, because where char is signed the bytes of a multi-byte character would be
            // negative and fail the control character test below.
            const uchar c = uchar(_in[_pos++]);
            if (c == '"') break;
            if (c < 0x20) return std::nullopt;  // a raw line break or control: a torn value
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (at_end()) return std::nullopt;
            switch (_in[_pos++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'u': {
                const std::optional<char32_t> cp = hex4();
                // A lone surrogate half is no character; the writer never produces one.
                if (!cp || (*cp >= 0xD800 && *cp <= 0xDFFF)) return std::nullopt;
                append_utf8(out, *cp);
                break;
            }
            default: return std::nullopt;
            }
        }
        // Decoded in one go at the end, since a multi-byte character is collected one byte per
        // round.
        return QString::fromUtf8(out);
    }

    std::optional<SaveValue> list(int depth) {
        // The outermost list has depth 0, so 64 nested levels are read and the 65th is refused
        // before its contents are looked at.
        if (depth >= MAX_DEPTH) return std::nullopt;
        advance();
        SaveValue::List items;
        skip_spaces();
        if (peek() == ']') {
            advance();
            return SaveValue(std::move(items));
        }
        for (;;) {
            // A comma must be followed by another item: in "[1, ]" value() meets the "]" and
            // fails.
            std::optional<SaveValue> v = value(depth + 1);
            if (!v) return std::nullopt;
            items.push_back(std::move(*v));
            skip_spaces();
            const char c = peek();
            advance();
            if (c == ']') return SaveValue(std::move(items));
            if (c != ',') return std::nullopt;
            skip_spaces();
        }
    }

    std::optional<SaveValue> map(int depth) {
        if (depth >= MAX_DEPTH) return std::nullopt;
        advance();
        MapBuilder entries;
        skip_spaces();
        if (peek() == '}') {
            advance();
            return SaveValue(entries.take());
        }
        for (;;) {
            // Also refuses a comma before the closing brace. Keys here are quoted texts, so they
            // may hold characters that key() does not accept.
            if (peek() != '"') return std::nullopt;
            std::optional<QString> k = text();
            if (!k) return std::nullopt;
            skip_spaces();
            if (peek() != ':') return std::nullopt;
            advance();
            skip_spaces();
            std::optional<SaveValue> v = value(depth + 1);
            if (!v) return std::nullopt;
            entries.put(std::move(*k), std::move(*v));
            skip_spaces();
            const char c = peek();
            advance();
            if (c == '}') return SaveValue(entries.take());
            if (c != ',') return std::nullopt;
            skip_spaces();
        }
    }

    QByteArrayView _in;
    qsizetype _pos;
};

int line_at(QByteArrayView bytes, qsizetype pos) {
    // The line is one more than the line feeds before the cursor. The clamp is needed because
    // list() and map() step over the character they expect even at the end, which leaves the
    // cursor one past the size.
    return 1 + int(std::count(bytes.begin(), bytes.begin() + std::min(pos, bytes.size()), '\n'));
}

qsizetype after_bom(QByteArrayView bytes) { return bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0; }

void write_text(QByteArray& out, const QString& s) {
    std::string quoted;
    append_json_string(quoted, s.toStdString());
    out.append(quoted.data(), qsizetype(quoted.size()));
}

// Exactly one getter gives a pointer, since the variant holds one kind at a time. An empty list
// comes out as "[]" and an empty map as "{}".
void write_to(QByteArray& out, const SaveValue& v) {
    if (const qint64* i = v.integer()) {
        out += QByteArray::number(*i);
    } else if (const bool* b = v.boolean()) {
        out += *b ? "true" : "false";
    } else if (const QString* t = v.text()) {
        write_text(out, *t);
    } else if (const SaveValue::List* l = v.list()) {
        out += '[';
        for (std::size_t i = 0; i < l->size(); ++i) {
            if (i > 0) out += ", ";
            write_to(out, (*l)[i]);
        }
        out += ']';
    } else if (const SaveValue::Map* m = v.map()) {
        out += '{';
        for (std::size_t i = 0; i < m->size(); ++i) {
            if (i > 0) out += ", ";
            write_text(out, (*m)[i].key);
            out += ": ";
            write_to(out, (*m)[i].value);
        }
        out += '}';
    }
}

}  // namespace

SaveText read_save_text(QByteArrayView bytes, QStringView section) {
    SaveText result;
    if (bytes.size() > MAX_FILE_BYTES) {
        result.error = ReadError::too_large;
        return result;
    }
    if (!is_utf8(bytes)) {
        result.error = ReadError::not_utf8;
        return result;
    }
    Reader in(bytes, after_bom(bytes));
    const auto fail = [&] {
        result.error = ReadError::bad_syntax;
        result.error_line = line_at(bytes, in.pos());
        result.fields.clear();
        return result;
    };
    MapBuilder fields;
    std::vector<MapBuilder> others;
    QHash<QString, std::size_t> other_index;
    MapBuilder* current = nullptr;  // the section the lines belong to; none before a header
    bool section_seen = false;
    for (;;) {
        in.skip_blanks();
        if (in.at_end()) break;
        if (in.peek() == '\n') {
            in.advance();
            continue;
        }
        if (in.peek() == '[') {
            const std::optional<QString> name = in.section_header();
            if (!name) return fail();
            if (*name == section) {
                current = &fields;
                section_seen = true;
            } else {
                auto it = other_index.constFind(*name);
                if (it == other_index.constEnd()) {
                    it = other_index.insert(*name, others.size());
                    others.emplace_back();
                    // Grows in step with `others`, so one index serves both; the loop that fills
                    // in the fields at the end relies on it.
                    result.other_sections.push_back({*name, {}});
                }
                // Taken after emplace_back(), which may move the builders and leave an older
                // pointer dangling.
                current = &others[*it];
            }
        } else {
            // Entries before the first header are parsed in full although they are dropped, so a
            // bad line there still fails the read.
            std::optional<QString> key = in.key();
            if (!key) return fail();
            in.skip_blanks();
            std::optional<SaveValue> value = in.value(0);
            if (!value) return fail();
            if (current) current->put(std::move(*key), std::move(*value));
        }
        in.skip_blanks();
        // One header or entry per line: "a=1 b=2" stops here at the "b".
        if (!in.at_end() && in.peek() != '\n') return fail();
    }
    // A header with no entries under it is a success with empty fields; this error is for a header
    // that did not appear.
    if (!section_seen) {
        result.error = ReadError::no_section;
        return result;
    }
    result.fields = fields.take();
    for (std::size_t i = 0; i < others.size(); ++i) result.other_sections[i].fields = others[i].take();
    return result;
}

// Section names and top-level keys go out unquoted and unchecked. The caller must keep keys to the
// characters of is_key_char() and names free of "]" and line breaks for the text to read back.
QByteArray write_save_text(const SaveValue::Map& fields, QStringView section,
                           const std::vector<SaveSection>& others) {
    QByteArray out;
    const auto write_section = [&](QStringView name, const SaveValue::Map& entries) {
        out += '[';
        out += name.toUtf8();
        out += "]\n";
        for (const SaveEntry& e : entries) {
            out += e.key.toUtf8();
            out += '=';
            write_to(out, e.value);
            out += '\n';
        }
    };
    write_section(section, fields);
    // A section with the wanted name is skipped because the reader would merge it into the first,
    // and its values would replace those just written.
    for (const SaveSection& other : others)
        if (other.name != section) write_section(other.name, other.fields);
    return out;
}

// Blanks do not include the line feed, so "12 " gives 12 while "12" followed by a line break gives
// nothing.
std::optional<SaveValue> read_value(QByteArrayView literal) {
    if (literal.size() > MAX_FILE_BYTES || !is_utf8(literal)) return std::nullopt;
    Reader in(literal, 0);
    in.skip_blanks();
    std::optional<SaveValue> v = in.value(0);
    in.skip_blanks();
    if (!v || !in.at_end()) return std::nullopt;
    return v;
}

QByteArray write_value(const SaveValue& value) {
    QByteArray out;
    write_to(out, value);
    return out;
}

}  // namespace tilvana
