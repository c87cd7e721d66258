#include "server/json.h"

#include <limits>

#include "server/utf8.h"

namespace tilvana {

namespace {

class Reader {
public:
    Reader(std::string_view text, int max_depth) : _s(text), _max_depth(max_depth) {}

    std::optional<JsonValue> document() {
        JsonValue v;
        _skip_space();
        if (!_value(v, 0)) return std::nullopt;
        _skip_space();
        if (_i != _s.size()) return std::nullopt;
        return v;
    }

private:
    bool _at_end() const { return _i >= _s.size(); }
    char _peek() const { return _s[_i]; }

    void _skip_space() {
        while (!_at_end() && (_peek() == ' ' || _peek() == '\t' || _peek() == '\n' || _peek() == '\r')) ++_i;
    }

    bool _literal(std::string_view word) {
        if (_s.substr(_i, word.size()) != word) return false;
        _i += word.size();
        return true;
    }

    bool _value(JsonValue& v, int depth) {
        if (_at_end()) return false;
        switch (_peek()) {
        case '{': return _object(v, depth + 1);
        case '[': return _array(v, depth + 1);
        case '"': v.type = JsonValue::Type::string; return _string(v.text);
        case 't': v.type = JsonValue::Type::boolean; v.boolean = true; return _literal("true");
        case 'f': v.type = JsonValue::Type::boolean; v.boolean = false; return _literal("false");
        case 'n': v.type = JsonValue::Type::null; return _literal("null");
        default: v.type = JsonValue::Type::number; return _number(v.text);
        }
    }

    bool _object(JsonValue& v, int depth) {
        if (depth > _max_depth) return false;
        v.type = JsonValue::Type::object;
        ++_i;  // '{'
        _skip_space();
        if (!_at_end() && _peek() == '}') return ++_i, true;
        for (;;) {
            _skip_space();
            if (_at_end() || _peek() != '"') return false;
            std::string key;
            if (!_string(key)) return false;
            if (v.find(key)) return false;  // a duplicate key has no single meaning
            _skip_space();
            if (_at_end() || _peek() != ':') return false;
            ++_i;
            _skip_space();
            JsonValue member;
            if (!_value(member, depth)) return false;
            v.members.push_back(JsonMember{std::move(key), std::move(member)});
            _skip_space();
            if (_at_end()) return false;
            if (_peek() == '}') return ++_i, true;
            if (_peek() != ',') return false;
            ++_i;
        }
    }

    bool _array(JsonValue& v, int depth) {
        if (depth > _max_depth) return false;
        v.type = JsonValue::Type::array;
        ++_i;  // '['
        _skip_space();
        if (!_at_end() && _peek() == ']') return ++_i, true;
        for (;;) {
            _skip_space();
            JsonValue item;
            if (!_value(item, depth)) return false;
            v.items.push_back(std::move(item));
            _skip_space();
            if (_at_end()) return false;
            if (_peek() == ']') return ++_i, true;
            if (_peek() != ',') return false;
            ++_i;
        }
    }

    bool _digits() {
        const std::size_t start = _i;
        while (!_at_end() && _peek() >= '0' && _peek() <= '9') ++_i;
        return _i > start;
    }

    bool _number(std::string& out) {
        const std::size_t start = _i;
        if (!_at_end() && _peek() == '-') ++_i;
        if (_at_end()) return false;
        if (_peek() == '0') {
            ++_i;
        } else if (!_digits()) {
            return false;
        }
        if (!_at_end() && _peek() == '.') {
            ++_i;
            if (!_digits()) return false;
        }
        if (!_at_end() && (_peek() == 'e' || _peek() == 'E')) {
            ++_i;
            if (!_at_end() && (_peek() == '+' || _peek() == '-')) ++_i;
            if (!_digits()) return false;
        }
        out.assign(_s.substr(start, _i - start));
        return true;
    }

    bool _hex4(char32_t& unit) {
        if (_s.size() - _i < 4) return false;
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = _s[_i++];
            unit <<= 4;
            if (c >= '0' && c <= '9') unit |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f') unit |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') unit |= char32_t(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    bool _unicode_escape(std::string& out) {
        char32_t unit = 0;
        if (!_hex4(unit)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF && _s.substr(_i, 2) == "\\u") {
            const std::size_t back = _i;
            _i += 2;
            char32_t low = 0;
            if (!_hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                return true;
            }
            _i = back;  // not a pair: the high half stands alone, the next escape is read anew
        }
        append_utf8(out, unit);
        return true;
    }

    bool _string(std::string& out) {
        ++_i;  // opening quote
        for (;;) {
            if (_at_end()) return false;
            const char c = _s[_i++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (_at_end()) return false;
            switch (_s[_i++]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u':
                if (!_unicode_escape(out)) return false;
                break;
            default: return false;
            }
        }
    }

    std::string_view _s;
    std::size_t _i = 0;
    int _max_depth;
};

constexpr std::uint64_t MAX_SAFE = std::uint64_t(1) << 53;

}  // namespace

const JsonValue* JsonValue::find(std::string_view key) const {
    for (const JsonMember& m : members)
        if (m.key == key) return &m.value;
    return nullptr;
}

std::optional<JsonValue> parse_json(std::string_view text, int max_depth) {
    return Reader(text, max_depth).document();
}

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
        for (; i < s.size(); ++i) exp = std::min<std::int64_t>(exp * 10 + (s[i] - '0'), 1'000'000);
        scale += exp_negative ? -exp : exp;
    }

    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    digits.erase(0, first);
    while (scale < 0) {
        if (digits.back() != '0') return std::nullopt;  // a fraction remains
        digits.pop_back();
        ++scale;
    }
    if (static_cast<std::int64_t>(digits.size()) + scale > 16) return std::nullopt;
    std::uint64_t value = 0;
    for (char d : digits) value = value * 10 + std::uint64_t(d - '0');
    for (std::int64_t k = 0; k < scale; ++k) value *= 10;
    if (value > MAX_SAFE) return std::nullopt;
    const auto signed_value = static_cast<std::int64_t>(value);
    return negative ? -signed_value : signed_value;
}

std::string json_quote(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\u00";
                out.push_back(HEX[u >> 4]);
                out.push_back(HEX[u & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

void JsonObjectWriter::_key(std::string_view key) {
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

JsonObjectWriter& JsonObjectWriter::raw_field(std::string_view key, std::string_view json) {
    _key(key);
    _out += json;
    return *this;
}

}  // namespace tilvana
