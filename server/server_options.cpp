#include "server/server_options.h"

#include <charconv>

#include "core/civil_date.h"

namespace tilvana {

namespace {

std::optional<int> parse_int(const std::string& text, int min, int max) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < min || value > max) return std::nullopt;
    return value;
}

bool two_digits(std::string_view text, std::size_t at, int max, int& out) {
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    out = (a - '0') * 10 + (b - '0');
    return out <= max;
}

}  // namespace

std::optional<std::int64_t> parse_utc_time(std::string_view text) {
    if (text.size() != 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto date = parse_iso_date(text.substr(0, 10));
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (!date || !two_digits(text, 11, 23, hours) || !two_digits(text, 14, 59, minutes) ||
        !two_digits(text, 17, 59, seconds))
        return std::nullopt;
    const std::int64_t secs = days_from_civil(*date) * 86'400 + hours * 3'600 + minutes * 60 + seconds;
    return secs * 1000;
}

std::string usage_text() {
    return "Usage: tilvana-server [options]\n"
           "The Tilvana score server: nicknames, scores and boards over HTTP(S) with JSON bodies.\n"
           "\n"
           "  --listen ADDR         address to listen on (default 127.0.0.1; 0.0.0.0 or :: for all)\n"
           "  --port N              TCP port (default 8787; 0 picks a free one)\n"
           "  --db PATH             SQLite database file, created when missing\n"
           "                        (default ./tilvana-scores.db)\n"
           "  --tls-cert FILE       PEM certificate chain: serve HTTPS (needs --tls-key)\n"
           "  --tls-key FILE        PEM private key of that certificate\n"
           "  --day-offset +HH:MM   UTC offset whose local date decides the day of a daily score\n"
           "                        (default +03:30, from -12:00 to +14:00)\n"
           "  --rate-limit N        requests per minute per client address, with bursts up to N\n"
           "                        (default 120; 0 turns the limit off)\n"
           "  --require-proof       rank only scores that carry their game (drops and seed or day),\n"
           "                        replayed by the server; without it a score without one is\n"
           "                        taken as it is (a score with one is always replayed)\n"
           "  --max-proof-drops N   most drops and undos a proof may hold (default 100000)\n"
           "  --fixed-time YYYY-MM-DDTHH:MM:SSZ\n"
           "                        for tests: the clock stands still at this UTC time\n"
           "  --help                show this text\n"
           "\n"
           "When ready it prints one line, \"listening on http://ADDR:PORT\" (https with TLS),\n"
           "and it stops cleanly on SIGTERM or SIGINT.\n";
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    ServerOptions& o = cl.options;
    for (std::size_t i = 0; i < args.size() && cl.error.empty() && !cl.help; ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "--help" || name == "-h") {
            cl.help = true;
            break;
        }
        if (name == "--require-proof") {
            if (value) cl.error = "--require-proof takes no value";
            o.proofs.required = true;
            continue;
        }
        const bool known = name == "--listen" || name == "--port" || name == "--db" || name == "--tls-cert" ||
                           name == "--tls-key" || name == "--day-offset" || name == "--rate-limit" ||
                           name == "--max-proof-drops" || name == "--fixed-time";
        if (!known) {
            cl.error = "unknown option " + name;
            break;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                cl.error = name + " needs a value";
                break;
            }
            value = args[++i];
        }
        if (name == "--listen") {
            o.listen = *value;
            if (o.listen.empty()) cl.error = "--listen needs an address";
        } else if (name == "--port") {
            const auto port = parse_int(*value, 0, 65535);
            if (port) o.port = *port;
            else cl.error = "--port must be 0 to 65535";
        } else if (name == "--db") {
            o.db_path = *value;
            if (o.db_path.empty()) cl.error = "--db needs a path";
        } else if (name == "--tls-cert") {
            o.tls_cert = *value;
        } else if (name == "--tls-key") {
            o.tls_key = *value;
        } else if (name == "--day-offset") {
            const auto offset = parse_day_offset(*value);
            if (offset) o.day_offset_minutes = *offset;
            else cl.error = "--day-offset must look like +03:30, from -12:00 to +14:00";
        } else if (name == "--rate-limit") {
            const auto limit = parse_int(*value, 0, 1'000'000);
            if (limit) o.rate_limit_per_minute = *limit;
            else cl.error = "--rate-limit must be 0 to 1000000";
        } else if (name == "--max-proof-drops") {
            const auto most = parse_int(*value, 1, 10'000'000);
            if (most) o.proofs.max_moves = static_cast<std::size_t>(*most);
            else cl.error = "--max-proof-drops must be 1 to 10000000";
        } else if (name == "--fixed-time") {
            o.fixed_time_ms = parse_utc_time(*value);
            if (!o.fixed_time_ms) cl.error = "--fixed-time must look like 2024-12-20T08:30:00Z";
        }
    }
    if (cl.error.empty() && !cl.help && o.tls_cert.empty() != o.tls_key.empty())
        cl.error = "--tls-cert and --tls-key go together";
    return cl;
}

}  // namespace tilvana
