#pragma once
// JSON for the score server. Request bodies are read with simdjson's on-demand reader into a small
// tree, strictly: RFC 8259 grammar, well-formed UTF-8 throughout (unpaired surrogate escapes
// included), no duplicate keys, bounded nesting, and numbers kept as their literal text until a
// handler asks for an exact integer. Replies are tiny objects written by JsonObjectWriter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tilvana {

struct JsonMember;

struct JsonValue {
    enum class Type { null, boolean, number, string, array, object };

    Type type = Type::null;
    bool boolean = false;
    std::string text;  // a string's decoded bytes, or a number's literal
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;  // in the order of the text

    bool is_object() const { return type == Type::object; }
    bool is_string() const { return type == Type::string; }
    bool is_number() const { return type == Type::number; }
    const JsonValue* find(std::string_view key) const;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

inline constexpr int JSON_MAX_DEPTH = 16;

// The value of text, or nullopt when text is not exactly one JSON value (surrounding white space
// allowed) in well-formed UTF-8. Thread-safe.
std::optional<JsonValue> parse_json(std::string_view text, int max_depth = JSON_MAX_DEPTH);

// The exact value of a number whose magnitude is at most 2^53 and which is an integer, however
// it is written ("1200", "1.2e3", "1200.0"); nullopt for anything else.
std::optional<std::int64_t> json_safe_integer(const JsonValue& v);

// text as a JSON string literal, quotes included. Bytes >= 0x80 are copied as they are.
std::string json_quote(std::string_view text);

// Builds one JSON object field by field.
class JsonObjectWriter {
public:
    JsonObjectWriter& field(std::string_view key, std::string_view text);
    JsonObjectWriter& field(std::string_view key, const char* text) {
        return field(key, std::string_view(text));
    }
    JsonObjectWriter& field(std::string_view key, std::int64_t number);
    JsonObjectWriter& flag(std::string_view key, bool value);
    JsonObjectWriter& raw_field(std::string_view key, std::string_view json);
    std::string finish() const { return _out + '}'; }

private:
    void _key(std::string_view key);
    std::string _out = "{";
};

}  // namespace tilvana
