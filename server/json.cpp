/*
 * Turns request text into a JsonValue tree and writes flat reply objects. parse_json() opens the
 * text with simdjson and read_value() descends through it, copying strings and number literals
 * into the tree so that it outlives the parser's buffers. Numbers stay text until
 * json_safe_integer() works out their value in decimal digits, without floating point.
 * JsonObjectWriter appends to one string, which finish() closes with a brace.
 */
#include "server/json.h"

#include <simdjson.h>

#include <algorithm>
#include <type_traits>

#include "core/json_string.h"

namespace tilvana {

namespace {

namespace od = simdjson::ondemand;

// The number grammar of RFC 8259. The on-demand reader hands numbers over as their raw text and
// only checks them when asked for a machine number, which would lose exactness.
bool is_json_number(std::string_view s) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '-') ++i;
    // A leading zero stands alone: for "012" the scan stops after the 0, and the length check at
    // the end refuses the rest.
    if (i < s.size() && s[i] == '0') ++i;
    else if (!digits()) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

std::string_view trim_trailing_space(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Builds the tree of one value; false on any error, a duplicate key or nesting beyond max_depth.
template <class Value>
bool read_value(Value&& v, JsonValue& out, int depth, int max_depth) {
    od::json_type type;
    if (v.type().get(type)) return false;
    switch (type) {
    case od::json_type::object: {
        // Only containers count towards the depth: with a max_depth of 16, sixteen nested arrays
        // (depths 0 to 15) pass and a seventeenth is refused, while a scalar inside the sixteenth
        // is still read.
        if (depth >= max_depth) return false;
        od::object object;
        if (v.get_object().get(object)) return false;
        out.type = JsonValue::Type::object;
        for (auto field : object) {
            std::string_view key;
            if (field.unescaped_key().get(key)) return false;
            JsonMember member{std::string(key), {}};
            if (out.find(member.key)) return false;  // duplicate keys are refused here
            od::value child;
            // A failure leaves out partly filled; parse_json() then discards the whole tree.
            if (field.value().get(child) || !read_value(child, member.value, depth + 1, max_depth)) return false;
            out.members.push_back(std::move(member));
        }
        return true;
    }
    case od::json_type::array: {
        if (depth >= max_depth) return false;
        od::array array;
        if (v.get_array().get(array)) return false;
        out.type = JsonValue::Type::array;
        for (auto element : array) {
            od::value child;
            JsonValue item;
            if (element.get(child) || !read_value(child, item, depth + 1, max_depth)) return false;
            out.items.push_back(std::move(item));
        }
        return true;
    }
    case od::json_type::number: {
        // A value hands over its token as it is, a document (a lone number) as a result.
        auto token = v.raw_json_token();
        std::string_view raw;
        if constexpr (std::is_same_v<decltype(token), std::string_view>) raw = token;
        else if (std::move(token).get(raw)) return false;
        // The raw token can carry the white space that follows it, which the grammar check would
        // refuse.
        raw = trim_trailing_space(raw);
        if (!is_json_number(raw)) return false;
        out.type = JsonValue::Type::number;
        out.text = std::string(raw);
        return true;
    }
    case od::json_type::string: {
        std::string_view text;
        if (v.get_string().get(text)) return false;
        out.type = JsonValue::Type::string;
        out.text = std::string(text);
        return true;
    }
    case od::json_type::boolean: {
        bool value = false;
        if (v.get_bool().get(value)) return false;
        out.type = JsonValue::Type::boolean;
        out.boolean = value;
        return true;
    }
    case od::json_type::null: {
        bool is_null = false;
        if (v.is_null().get(is_null) || !is_null) return false;
        out.type = JsonValue::Type::null;
        return true;
    }
    }
    return false;
}

constexpr std::uint64_t MAX_SAFE = std::uint64_t(1) << 53;

}  // namespace

const JsonValue* JsonValue::find(std::string_view key) const {
    for (const JsonMember& m : members)
        if (m.key == key) return &m.value;
    return nullptr;
}

std::optional<JsonValue> parse_json(std::string_view text, int max_depth) {
    // A byte order mark is not part of JSON text (the reader would skip it).
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    // One parser per thread lets its buffers be reused between calls without a lock; the document
    // read from it must be finished before the next iterate().
    thread_local od::parser parser;
    // simdjson may read a little past the end of its input, hence the padded copy.
    const simdjson::padded_string padded(text);
    od::document doc;
    if (parser.iterate(padded).get(doc)) return std::nullopt;
    JsonValue value;
    bool scalar = false;
    if (doc.is_scalar().get(scalar)) return std::nullopt;
    if (scalar) {
        // A lone string, number, true, false or null must be all the text there is.
        std::string_view token;
        if (doc.raw_json_token().get(token)) return std::nullopt;
        std::string_view all = trim_trailing_space(text);
        while (!all.empty() && (all.front() == ' ' || all.front() == '\t' || all.front() == '\n' || all.front() == '\r'))
            all.remove_prefix(1);
        // Comparing the token with the whole trimmed text refuses a second value: for "1 2" the
        // token is "1", which differs from "1 2".
        if (all != trim_trailing_space(token) || !read_value(doc, value, 0, max_depth)) return std::nullopt;
        return value;
    }
    od::value root;
    if (doc.get_value().get(root) || !read_value(root, value, 0, max_depth)) return std::nullopt;
    // Exactly one value: anything after it but white space is refused.
    const char* rest = nullptr;
    // After the last token current_location() reports an error, so success here means that
    // something is left, as in "{} 1".
    if (doc.current_location().get(rest) == simdjson::SUCCESS) return std::nullopt;
    return value;
}

// Collects the digits without the point and keeps a power of ten beside them. "1.2e3" gives digits
// 12 and scale -1 + 3 = 2, so 1200; "1200.0" gives 12000 and scale -1, and dropping one zero
// leaves 1200.
std::optional<std::int64_t> json_safe_integer(const JsonValue& v) {
    if (!v.is_number()) return std::nullopt;
    std::string_view s = v.text;
    const bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);

    // Significant digits and the power of ten that scales them.
    std::string digits;
    std::size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) digits.push_back(s[i]);
    std::int64_t scale = 0;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            digits.push_back(s[i]);
            --scale;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        std::int64_t exp = 0;
        // Capped at each digit, so that an exponent of any length cannot overflow.
        for (; i < s.size(); ++i) exp = std::min<std::int64_t>(exp * 10 + (s[i] - '0'), 1'000'000);
        scale += exp_negative ? -exp : exp;
    }

    const auto first = digits.find_first_not_of('0');
    // Zero in any form, such as "-0.0" or "0e999", is settled before scaling.
    if (first == std::string::npos) return 0;
    digits.erase(0, first);
    while (scale < 0) {
        // The first digit is not zero by now, so this returns before digits can run empty: "5e-1"
        // stops at the 5.
        if (digits.back() != '0') return std::nullopt;  // a fraction remains
        digits.pop_back();
        ++scale;
    }
    // 2^53 is 9007199254740992, 16 digits long, so anything longer is too large. The check also
    // bounds both loops below: 16 digits fit in 64 bits, and "1e1000000" is refused before any
    // multiplication.
    if (static_cast<std::int64_t>(digits.size()) + scale > 16) return std::nullopt;
    std::uint64_t value = 0;
    for (char d : digits) value = value * 10 + std::uint64_t(d - '0');
    for (std::int64_t k = 0; k < scale; ++k) value *= 10;
    if (value > MAX_SAFE) return std::nullopt;
    const auto signed_value = static_cast<std::int64_t>(value);
    return negative ? -signed_value : signed_value;
}

std::string json_quote(std::string_view text) { return json_string(text); }

void JsonObjectWriter::_key(std::string_view key) {
    // Longer than the opening brace means that a field is already there and needs a comma after
    // it.
    if (_out.size() > 1) _out.push_back(',');
    _out += json_quote(key);
    _out.push_back(':');
}

JsonObjectWriter& JsonObjectWriter::field(std::string_view key, std::string_view text) {
    _key(key);
    _out += json_quote(text);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::field(std::string_view key, std::int64_t number) {
    _key(key);
    _out += std::to_string(number);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::flag(std::string_view key, bool value) {
    _key(key);
    _out += value ? "true" : "false";
    return *this;
}

// Only the key is quoted here: json goes in as it is, so the caller must pass one complete JSON
// value, such as the array from board_rows_json().
JsonObjectWriter& JsonObjectWriter::raw_field(std::string_view key, std::string_view json) {
    _key(key);
    _out += json;
    return *this;
}

}  // namespace tilvana
