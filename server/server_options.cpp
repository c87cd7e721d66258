/*
 * Reads the server's arguments into a ServerOptions, starting from the defaults its members
 * declare. The parser walks the arguments once, splits off an inline value or takes the next
 * argument, and then stores it through the numeric table or a branch of its own. Problems are
 * reported as text in CommandLine::error rather than thrown, and the first one ends the walk. The
 * TLS pair is checked only after the walk, because its two options may come in either order.
 */
#include "server/server_options.h"

#include <charconv>

#include "core/civil_date.h"
#include "server/trusted_proxies.h"

namespace tilvana {

namespace {

// The whole text has to be the number: "80x" stops before the end and is refused, as are an empty
// string, a leading space or plus sign, and a value too big for int. Both bounds are inclusive.
std::optional<int> parse_int(const std::string& text, int min, int max) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < min || value > max) return std::nullopt;
    return value;
}

// Reads text[at] and text[at + 1] without a bounds check, so the caller must have checked the
// length first. The value is written to out even when it is above max, so out counts only after a
// true result.
bool two_digits(std::string_view text, std::size_t at, int max, int& out) {
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    out = (a - '0') * 10 + (b - '0');
    return out <= max;
}

// A pointer to member lets one branch of the parser store any numeric option. Adding one takes a
// ServerOptions field, a row in the table and a line in the usage text.
struct IntOption {
    const char* name;
    int ServerOptions::*field;
    int min;
    int max;
};

// The numeric options, each with its range.
constexpr IntOption INT_OPTIONS[] = {
    {"--port", &ServerOptions::port, 0, 65535},
    {"--rate-limit", &ServerOptions::rate_limit_per_minute, 0, 1'000'000},
    {"--claim-limit", &ServerOptions::claim_limit_per_hour, 0, 1'000'000},
    {"--threads", &ServerOptions::worker_threads, 1, 256},
    {"--db-pool", &ServerOptions::db_pool, 1, 256},
    {"--request-timeout", &ServerOptions::request_timeout_s, 1, 3600},
    {"--idle-timeout", &ServerOptions::idle_timeout_s, 1, 3600},
    {"--max-connections", &ServerOptions::max_connections, 1, 1'000'000},
    {"--max-connections-per-address", &ServerOptions::max_connections_per_address, 1, 1'000'000},
    {"--max-header-bytes", &ServerOptions::max_header_bytes, 1024, 1'048'576},
    {"--max-headers", &ServerOptions::max_headers, 8, 10'000},
    {"--max-body-bytes", &ServerOptions::max_body_bytes, 256, 1'048'576},
    {"--max-proof-drops", &ServerOptions::max_proof_drops, 1, 1'000'000},
};

// Names must match in full, with no abbreviations. A null result also tells the parser that the
// option is not numeric, so it goes on to the text options.
const IntOption* int_option(const std::string& name) {
    for (const IntOption& o : INT_OPTIONS)
        if (name == o.name) return &o;
    return nullptr;
}

}  // namespace

std::optional<std::int64_t> parse_utc_time(std::string_view text) {
    // The exact length is tested first because the fixed positions read here and by two_digits
    // rely on it. The dashes of the date are left to parse_iso_date.
    if (text.size() != 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto date = parse_iso_date(text.substr(0, 10));
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    // Each limit is the highest value allowed, so 24:00:00 and a leap second written as :60 are
    // both refused.
    if (!date || !two_digits(text, 11, 23, hours) || !two_digits(text, 14, 59, minutes) ||
        !two_digits(text, 17, 59, seconds))
        return std::nullopt;
    // For 1970-01-02T00:00:01Z this is 1 * 86,400 + 1 = 86,401 seconds, returned as 86,401,000 ms.
    const std::int64_t secs = days_from_civil(*date) * 86'400 + hours * 3'600 + minutes * 60 + seconds;
    return secs * 1000;
}

// The defaults and ranges quoted here are plain text, apart from the proof limit, which is built
// from its constant. A changed default in ServerOptions or a changed day offset range has to be
// repeated here by hand.
std::string usage_text() {
    return "Usage: tilvana-server [options]\n"
           "The Tilvana score server: nicknames, scores and boards over HTTP(S) with JSON bodies.\n"
           "\n"
           "  --listen ADDR         address to listen on (default 127.0.0.1; 0.0.0.0 or :: for all)\n"
           "  --port N              TCP port (default 8787; 0 picks a free one)\n"
           "  --db PATH|URI         SQLite database file, created when missing\n"
           "                        (default ./tilvana-scores.db), or a PostgreSQL URI,\n"
           "                        postgresql://USER@HOST:PORT/DBNAME (password from\n"
           "                        PGPASSWORD or ~/.pgpass, never in the URI)\n"
           "  --db-pool N           connections to PostgreSQL (default 4)\n"
           "  --trusted-proxy ADDR/PREFIX\n"
           "                        a reverse proxy whose X-Forwarded-For names the client;\n"
           "                        repeatable (default none: the header is ignored)\n"
           "  --tls-cert FILE       PEM certificate chain: serve HTTPS (needs --tls-key)\n"
           "  --tls-key FILE        PEM private key of that certificate\n"
           "  --day-offset +HH:MM   UTC offset whose local date decides the day of a daily score\n"
           "                        (default +03:30, from -12:00 to +14:00)\n"
           "  --rate-limit N        requests per minute per client address, with bursts up to N\n"
           "                        (default 120; 0 turns the limit off)\n"
           "  --fixed-time YYYY-MM-DDTHH:MM:SSZ\n"
           "                        for tests: the clock stands still at this UTC time\n"
           "  --claim-limit N       nickname claims per hour per client address, with bursts up\n"
           "                        to N (default 6; 0 turns the limit off)\n"
           "  --threads N           threads answering requests (default 8)\n"
           "  --request-timeout S   seconds a request's head and body may take to arrive, counted\n"
           "                        from the connection opening or the previous reply (default 10)\n"
           "  --idle-timeout S      seconds a quiet connection is kept open (default 5)\n"
           "  --max-connections N   open connections in total (default 10000)\n"
           "  --max-connections-per-address N\n"
           "                        open connections from one client address (default 64)\n"
           "  --max-header-bytes N  bytes of request line and headers, 431 above (default 8192)\n"
           "  --max-headers N       header fields of a request, 431 above (default 64)\n"
           "  --max-body-bytes N    bytes of a request body, 413 above (default 4096)\n"
           "  --require-proof       rank only scores that carry their game (drops and seed or day),\n"
           "                        replayed by the server; without it a score without one is\n"
           "                        taken as it is (a score with one is always replayed)\n"
           "  --max-proof-drops N   most drops and undos a proof may hold (default " +
           std::to_string(DEFAULT_MAX_PROOF_MOVES) + "); the\n"
           "                        score request may be larger by that many bytes\n"
           "  --help                show this text\n"
           "\n"
           "When ready it prints one line, \"listening on http://ADDR:PORT\" (https with TLS),\n"
           "and it stops cleanly on SIGTERM or SIGINT.\n";
}

// Expects the arguments without the program name, which would be reported as an unknown option.
// Callers should look at error and help before using options: on an early stop it holds whatever
// had been stored up to then.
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
            // The continue returns to the loop condition, which sees the error and stops. As a
            // plain switch it leaves the next argument alone, so "--require-proof --port 80" still
            // reads the port.
            if (value) cl.error = "--require-proof takes no value";
            o.require_proof = true;
            continue;
        }
        const IntOption* numeric = int_option(name);
        // Names are checked before values are fetched, so a misspelt option at the end of the line
        // is called unknown rather than said to lack a value. A new text option must be listed
        // here as well as given a branch below.
        const bool known = numeric || name == "--listen" || name == "--db" || name == "--tls-cert" ||
                           name == "--tls-key" || name == "--day-offset" || name == "--fixed-time" ||
                           name == "--trusted-proxy";
        if (!known) {
            cl.error = "unknown option " + name;
            break;
        }
        // "--db=" counts as having a value, an empty one, and so does not swallow the next
        // argument; the option's own branch decides whether empty is acceptable.
        if (!value) {
            if (i + 1 >= args.size()) {
                cl.error = name + " needs a value";
                break;
            }
            // Takes the next argument whatever it looks like, dashes included, and moves i past it
            // so that it is not read as an option.
            value = args[++i];
        }
        if (numeric) {
            const auto parsed = parse_int(*value, numeric->min, numeric->max);
            // Given twice, a numeric option keeps the later value; --trusted-proxy is the one that
            // accumulates.
            if (parsed) o.*(numeric->field) = *parsed;
            else cl.error = name + " must be " + std::to_string(numeric->min) + " to " + std::to_string(numeric->max);
        } else if (name == "--listen") {
            o.listen = *value;
            if (o.listen.empty()) cl.error = "--listen needs an address";
        } else if (name == "--db") {
            o.db_path = *value;
            if (o.db_path.empty()) cl.error = "--db needs a path";
        } else if (name == "--trusted-proxy") {
            // Parsed here only to refuse bad input at startup. The text itself is stored, and
            // TrustedProxies parses it again when it is built.
            if (parse_network(*value)) o.trusted_proxies.push_back(*value);
            else cl.error = "--trusted-proxy must be an address with a prefix, like 10.0.0.0/8 or fd00::/8";
        } else if (name == "--tls-cert") {
            o.tls_cert = *value;
        } else if (name == "--tls-key") {
            o.tls_key = *value;
        } else if (name == "--day-offset") {
            const auto offset = parse_day_offset(*value);
            if (offset) o.day_offset_minutes = *offset;
            else cl.error = "--day-offset must look like +03:30, from -12:00 to +14:00";
        } else if (name == "--fixed-time") {
            // The result is stored before it is tested: a malformed time leaves the field empty,
            // and that is what the next line reports.
            o.fixed_time_ms = parse_utc_time(*value);
            if (!o.fixed_time_ms) cl.error = "--fixed-time must look like 2024-12-20T08:30:00Z";
        }
    }
    // Comparing the two empty() results catches exactly one being set. An earlier error is left in
    // place, and a request for help is not spoiled by a lone certificate.
    if (cl.error.empty() && !cl.help && o.tls_cert.empty() != o.tls_key.empty())
        cl.error = "--tls-cert and --tls-key go together";
    return cl;
}

}  // namespace tilvana
