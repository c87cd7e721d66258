#pragma once
// The save file's notation. The file is UTF-8 text in an INI-style layout:
//
//   [game]
//   best_score=1200
//   nickname="Sara \"S\"\tand \\ a backslash"
//   top_scores=[{"s": 1200, "d": "2024-12-20"}, {"s": 800, "d": "2024-12-19"}]
//
// A section header line, then one `key=value` line per field. Values are typed literals:
// 64-bit decimal integers ("-" before a negative one), true and false, texts in double quotes
// (escapes \" \\ \n \t \r and \uXXXX; the writer escapes every control character so a value
// stays on its line), lists in [ ] and maps in { } with text keys, nesting freely. Blanks
// (spaces, tabs, carriage returns) may stand around keys, values and separators, and lines
// may break inside a list or a map. Other sections are read too and handed back beside the
// wanted one, so that a write keeps them; keys before the first header are left out.
//
// Maps keep the order of their entries: the score upload queue is uploaded first entry first,
// and that order has to survive a restart.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>
#include <vector>

namespace tilvana {

struct SaveEntry;

// One value of the notation: an integer, a boolean, a text, a list or a map.
struct SaveValue {
    using List = std::vector<SaveValue>;
    using Map = std::vector<SaveEntry>;  // in order; the reader leaves every key once

    std::variant<qint64, bool, QString, List, Map> data;

    // Defined below SaveEntry: building the variant needs both element types complete.
    SaveValue();
    SaveValue(qint64 v);
    SaveValue(int v);
    SaveValue(bool v);
    SaveValue(QString v);
    SaveValue(const char*) = delete;  // would silently become a boolean
    SaveValue(List v);
    SaveValue(Map v);

    const qint64* integer() const { return std::get_if<qint64>(&data); }
    const bool* boolean() const { return std::get_if<bool>(&data); }
    const QString* text() const { return std::get_if<QString>(&data); }
    const List* list() const { return std::get_if<List>(&data); }
    const Map* map() const { return std::get_if<Map>(&data); }

    friend bool operator==(const SaveValue& a, const SaveValue& b);
};

struct SaveEntry {
    QString key;
    SaveValue value;

    friend bool operator==(const SaveEntry& a, const SaveEntry& b) {
        return a.key == b.key && a.value == b.value;
    }
};

inline SaveValue::SaveValue() : data(qint64{0}) {}
inline SaveValue::SaveValue(qint64 v) : data(v) {}
inline SaveValue::SaveValue(int v) : data(qint64{v}) {}
inline SaveValue::SaveValue(bool v) : data(v) {}
inline SaveValue::SaveValue(QString v) : data(std::move(v)) {}
inline SaveValue::SaveValue(List v) : data(std::move(v)) {}
inline SaveValue::SaveValue(Map v) : data(std::move(v)) {}

// The value under `key`, or nullptr.
const SaveValue* find(const SaveValue::Map& map, QStringView key);

// Why a save file could not be read. The numbers are what the developer log shows; keep them.
enum class ReadError : int {
    none = 0,
    cannot_open = 1,  // missing, a directory, no permission (reported by the file reader)
    too_large = 2,    // more than MAX_FILE_BYTES
    not_utf8 = 3,     // bytes that are not UTF-8
    bad_syntax = 4,   // a line that is not a section header, a blank or `key=value`
    no_section = 5,   // no header for the wanted section (an empty file, for one)
};

// A section of the file other than the wanted one: a newer version's, or another tool's.
struct SaveSection {
    QString name;
    SaveValue::Map fields;
    friend bool operator==(const SaveSection&, const SaveSection&) = default;
};

struct SaveText {
    ReadError error = ReadError::none;
    int error_line = 0;     // 1-based line of a syntax error
    SaveValue::Map fields;  // the wanted section's keys, in file order; a repeated key's last value
    // The other sections, in file order (a repeated one merged into its first), so that a write
    // can give them back.
    std::vector<SaveSection> other_sections;

    bool ok() const { return error == ReadError::none; }
};

inline constexpr qsizetype MAX_FILE_BYTES = 8 * 1024 * 1024;
// Lists and maps nest at most this deep; deeper input is refused instead of exhausting the stack.
inline constexpr int MAX_DEPTH = 64;

SaveText read_save_text(QByteArrayView bytes, QStringView section = u"game");
// Values must nest at most MAX_DEPTH deep, or the reader refuses the result.
// `others` follow the wanted section, each under its own header.
QByteArray write_save_text(const SaveValue::Map& fields, QStringView section = u"game",
                           const std::vector<SaveSection>& others = {});

// A single literal, as it stands after `=`: surrounding blanks allowed, nothing else.
std::optional<SaveValue> read_value(QByteArrayView literal);
QByteArray write_value(const SaveValue& value);

}  // namespace tilvana
