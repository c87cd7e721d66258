#include "server/score_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "server/pg_store.h"

namespace tilvana {

namespace {

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

// GnuTLS's form of the suites offered over HTTPS.
constexpr const char* TLS_PRIORITIES =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:+DHE-RSA:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:"
    "+GROUP-SECP384R1:+GROUP-FFDHE2048";

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim_space(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool method_has_body(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI";
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Every field of one kind (headers, query arguments) in the order they came, values with any
// NUL bytes they hold.
Fields fields_of(MHD_Connection* connection, MHD_ValueKind kind) {
    Fields out;
    MHD_get_connection_values_n(
        connection, kind,
        [](void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value, size_t value_size) {
            static_cast<Fields*>(cls)->emplace_back(std::string(key, key_size),
                                                    value ? std::string(value, value_size) : std::string());
            return MHD_YES;
        },
        &out);
    return out;
}

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::vector<std::string_view> values_named(const Fields& fields, std::string_view name, bool ignore_case) {
    std::vector<std::string_view> out;
    for (const auto& [key, value] : fields)
        if (ignore_case ? same_letters(key, name) : key == name) out.push_back(value);
    return out;
}

std::string address_text(const sockaddr* addr) {
    char text[INET6_ADDRSTRLEN] = "";
    if (!addr) return text;
    if (addr->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    else if (addr->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
    return text;
}

std::string host_for_url(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

bool read_file(const std::string& path, std::string& into) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    into = text.str();
    return in.good() || in.eof();
}

// A socket bound to address:port and listening, or -1 with error set.
int listen_socket(const std::string& address, int port, int& bound_port, std::string& error) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
    } else {
        error = "--listen needs a numeric IPv4 or IPv6 address, not " + address;
        return -1;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 1024) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        if (fd >= 0) ::close(fd);
        error = "cannot listen on " + address + " port " + std::to_string(port);
        return -1;
    }
    bound_port = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return fd;
}

// What the server knows of one connection: the watch's record and the client's address.
struct Peer {
    ConnectionWatch::Connection* watch = nullptr;
    std::string address;
    std::string counted_as;  // the key of AddressConnections
    bool over_share = false;  // beyond its address's share of connections: closed, never served
};

Peer* peer_of(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Peer*>(info->socket_context) : nullptr;
}

struct Reply {
    ApiReply api;
    Fields headers;
    bool close = false;  // the connection ends after it: the request's body was not read
};

// PostgreSQL for a postgresql:// URI, else the SQLite file at that path.
std::unique_ptr<ScoreStore> open_store(const ServerOptions& options, std::string& error) {
    if (PgStore::is_uri(options.db_path)) return PgStore::open(options.db_path, error, options.db_pool);
    return ScoreDb::open(options.db_path, error, options.worker_threads);
}

Reply plain(ApiReply api) { return {std::move(api), {}, false}; }

Reply refusal(int status, std::string_view message, bool close = false) {
    return {error_reply(status, message), {}, close};
}

}  // namespace

// One request from its head to its reply. A refusal decided from the head alone is either sent
// at once and the connection closed (the body cannot be read within bounds), or sent once the
// body has been read, so the connection stays in step for the client's next request.
class ScoreServer::Exchange {
public:
    Exchange(ScoreServer& server, MHD_Connection* connection, std::string method, std::string path)
        : _server(server), _connection(connection), _peer(peer_of(connection)), _method(std::move(method)),
          _path(std::move(path)) {}

    // The head has arrived; false when the reply has been queued already.
    bool begin() {
        _headers = fields_of(_connection, MHD_HEADER_KIND);
        if (std::optional<Reply> closing = _unreadable_body()) {
            _queue(*closing);
            return false;
        }
        if (!_server._limiter.allow(_address())) {
            Reply limited = refusal(429, "too many requests, slow down");
            limited.headers.emplace_back("Retry-After", std::to_string(_server._limiter.retry_after_seconds()));
            // Answered from the head: a client over its budget costs no reading of its body. The
            // connection then ends, so the unread body is never taken for a request.
            if (_declared_length > 0) {
                limited.close = true;
                _queue(limited);
                return false;
            }
            _pending = std::move(limited);
        } else if (const auto encodings = values_named(_headers, "Content-Encoding", true);
                   !encodings.empty() && (encodings.size() > 1 || lower(trim_space(encodings[0])) != "identity")) {
            _pending = refusal(415, "compressed bodies are not accepted");
        } else if (!method_has_body(_method) && _declared_length > 0) {
            _pending = refusal(400, "this request takes no body");
        }
        return true;
    }

    void add_body(const char* data, std::size_t size) {
        // The declared length was checked against the cap; this holds even if it lied.
        if (_body.size() + size > _body_limit()) {
            if (!_pending) _pending = refusal(413, "body too large");
            return;
        }
        _body.append(data, size);
    }

    void finish() {
        if (_answered) return;
        if (_waiting) {
            // Resumed: the store has answered.
            std::optional<Reply> reply;
            {
                std::lock_guard lock(_later_mutex);
                reply.swap(_later);
            }
            if (reply) _queue(*reply);
            return;
        }
        if (_peer) _server._watch.request_complete(_peer->watch);
        Reply reply;
        try {
            if (!_pending && _is_score_upload() &&
                _answer_later([this](ScoreApi::ReplyTo reply) {
                    std::size_t replayed = 0;
                    // The exchange is not touched after the answer may have come: the address goes first.
                    const std::string address = _address();
                    ScoreServer& server = _server;
                    server._api.upload_score(_body, std::move(reply), &replayed);
                    server._charge_replay(address, replayed);
                }))
                return;
            if (!_pending && _server._store->boards_answer_later() && _is_board_get())
                if (const auto query = _board_query(); query && _answer_later([&](ScoreApi::ReplyTo reply) {
                        _server._api.board(*query, std::move(reply));
                    }))
                    return;
            reply = _pending ? std::move(*_pending) : _route();
        } catch (const std::exception&) {
            std::fprintf(stderr, "tilvana-server: a request failed with an exception\n");
            reply = refusal(500, "server error");
        }
        _queue(reply);
    }

private:
    // The client's address: the peer's, or behind a trusted proxy the one it forwarded.
    std::string _address() const {
        const std::string peer = _peer ? _peer->address : std::string();
        if (_server._proxies.empty()) return peer;
        return _server._proxies.client_address(peer, values_named(_headers, "X-Forwarded-For", true));
    }

    // A score upload may carry its game's proof, one byte per move beyond the usual body.
    std::size_t _body_limit() const {
        const ServerOptions& o = _server._options;
        if (_path == "/api/" + std::string(GAME) + "/score") return o.score_body_limit();
        return static_cast<std::size_t>(o.max_body_bytes);
    }

    // A refusal for a request whose body cannot be read within bounds, or whose head is over its
    // limits; the connection is closed after it, so nothing of that request is taken for the next.
    std::optional<Reply> _unreadable_body() {
        const ServerOptions& o = _server._options;
        std::size_t head_bytes = _method.size() + _path.size();
        for (const auto& [key, value] : fields_of(_connection, MHD_GET_ARGUMENT_KIND))
            head_bytes += key.size() + value.size() + 2;
        for (const auto& [key, value] : _headers) head_bytes += key.size() + value.size() + 4;
        if (_headers.size() > static_cast<std::size_t>(o.max_headers) ||
            head_bytes > static_cast<std::size_t>(o.max_header_bytes))
            return refusal(431, "request header fields too large", true);
        if (!values_named(_headers, "Transfer-Encoding", true).empty())
            return refusal(411, "send the body with a Content-Length, not chunked", true);
        const auto lengths = values_named(_headers, "Content-Length", true);
        if (lengths.empty()) {
            if (method_has_body(_method)) return refusal(411, "a Content-Length is required", true);
            return std::nullopt;
        }
        const std::string_view text = trim_space(lengths[0]);
        const bool digits = !text.empty() && text.size() <= 12 &&
                            std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
        if (lengths.size() > 1 || !digits) return refusal(400, "malformed Content-Length", true);
        _declared_length = std::stoull(std::string(text));
        if (_declared_length > _body_limit()) return refusal(413, "body too large", true);
        return std::nullopt;
    }

    bool _is_json_content() const {
        const auto types = values_named(_headers, "Content-Type", true);
        if (types.size() != 1) return false;
        const std::string_view media = trim_space(types[0].substr(0, types[0].find(';')));
        return lower(media) == "application/json";
    }

    bool _is_score_upload() const {
        return _method == "POST" && _path == "/api/" + std::string(GAME) + "/score" && _is_json_content();
    }

    bool _is_board_get() const {
        return (_method == "GET" || _method == "HEAD") && _path == "/api/" + std::string(GAME) + "/board";
    }

    // Hands the request to the store (start asks it) and suspends the connection until the
    // store answers, so the thread goes on with other connections meanwhile; false when it is
    // to be answered here.
    bool _answer_later(const std::function<void(ScoreApi::ReplyTo)>& start) {
        if (!_server._begin_later_answer()) return false;
        // Counted until the answer has been given or can no longer come (the callback is gone).
        const std::shared_ptr<void> counted(nullptr, [&server = _server](void*) { server._end_later_answer(); });
        _waiting = true;
        start([this, counted](ApiReply api) {
            MHD_Connection* connection = _connection;
            bool suspended = false;
            {
                std::lock_guard lock(_later_mutex);
                _later = plain(std::move(api));
                suspended = _suspended;
            }
            // The exchange may be gone as soon as its connection goes on: nothing of it is
            // touched after this.
            if (suspended) MHD_resume_connection(connection);
        });
        std::lock_guard lock(_later_mutex);
        if (_later) {
            // Answered already (refused, or written while this thread was still here).
            _waiting = false;
            Reply reply = std::move(*_later);
            _later.reset();
            _queue(reply);
            return true;
        }
        MHD_suspend_connection(_connection);
        _suspended = true;
        return true;
    }

    Reply _wrong_method(const char* allow) const {
        Reply r = refusal(405, "method not allowed");
        r.headers.emplace_back("Allow", allow);
        return r;
    }

    Reply _route() {
        const std::string api = "/api/" + std::string(GAME);
        const bool get = _method == "GET" || _method == "HEAD";
        if (_path == "/healthz") return get ? plain(_server._api.health()) : _wrong_method("GET, HEAD");
        if (_path == api + "/board") return get ? _board() : _wrong_method("GET, HEAD");
        const bool claim = _path == api + "/nickname";
        if (!claim && _path != api + "/score") return refusal(404, "not found");
        if (_method != "POST") return _wrong_method("POST");
        if (!_is_json_content()) return refusal(400, "Content-Type must be application/json");
        if (!claim) {
            std::size_t replayed = 0;
            Reply r = plain(_server._api.upload_score(_body, &replayed));
            _server._charge_replay(_address(), replayed);
            return r;
        }
        if (!_server._claim_limiter.allow(_address())) {
            Reply r = refusal(429, "too many name claims from this address, try again later");
            r.headers.emplace_back("Retry-After", std::to_string(_server._claim_limiter.retry_after_seconds()));
            return r;
        }
        Reply r = plain(_server._api.claim_nickname(_body));
        // Only a name actually given counts against the address: a player trying names that are
        // taken holds none of them.
        if (r.api.status != 200) _server._claim_limiter.refund(_address());
        return r;
    }

    // The board's query; nothing when a parameter appears twice.
    std::optional<BoardQuery> _board_query() const {
        const Fields args = fields_of(_connection, MHD_GET_ARGUMENT_KIND);
        bool duplicate = false;
        const auto single = [&](const char* key) -> std::optional<std::string> {
            const auto values = values_named(args, key, false);
            if (values.size() > 1) duplicate = true;
            if (values.size() != 1) return std::nullopt;
            return std::string(values[0]);
        };
        BoardQuery query{single("mode"), single("limit"), single("device_id")};
        if (duplicate) return std::nullopt;
        return query;
    }

    Reply _board() {
        const auto query = _board_query();
        if (!query) return refusal(400, "each query parameter may appear once");
        return plain(_server._api.board(*query));
    }

    void _queue(const Reply& reply) {
        _answered = true;
        MHD_Response* response = MHD_create_response_from_buffer(reply.api.body.size(),
                                                                 const_cast<char*>(reply.api.body.data()),
                                                                 MHD_RESPMEM_MUST_COPY);
        if (!response) return;
        MHD_add_response_header(response, "Content-Type", JSON_TYPE);
        for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        if (reply.close) {
            MHD_add_response_header(response, "Connection", "close");
            if (_peer) _server._watch.linger_on_close(_peer->watch);
        }
        MHD_queue_response(_connection, static_cast<unsigned int>(reply.api.status), response);
        MHD_destroy_response(response);
    }

    ScoreServer& _server;
    MHD_Connection* _connection;
    Peer* _peer;
    std::string _method;
    std::string _path;
    Fields _headers;
    std::size_t _declared_length = 0;
    std::string _body;
    std::optional<Reply> _pending;
    bool _answered = false;
    bool _waiting = false;  // the request went to the store, whose answer comes into _later
    std::mutex _later_mutex;
    std::optional<Reply> _later;
    bool _suspended = false;
};

namespace {

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* upload_data, size_t* upload_data_size, void** request) {
    auto* exchange = static_cast<ScoreServer::Exchange*>(*request);
    if (!exchange) {
        if (const Peer* peer = peer_of(connection); peer && peer->over_share) return MHD_NO;
        exchange = new ScoreServer::Exchange(*static_cast<ScoreServer*>(cls), connection, method, url);
        *request = exchange;
        exchange->begin();
        return MHD_YES;
    }
    if (*upload_data_size > 0) {
        exchange->add_body(upload_data, *upload_data_size);
        *upload_data_size = 0;
        return MHD_YES;
    }
    exchange->finish();
    return MHD_YES;
}

}  // namespace

ScoreServer::ScoreServer(const ServerOptions& options, const WallClock& clock, std::unique_ptr<ScoreStore> store)
    : _options(options),
      _store(std::move(store)),
      _api(*_store, clock, options.day_offset_minutes, options.proof_rules()),
      _limiter(options.rate_limit_per_minute, clock),
      _claim_limiter(options.claim_limit_per_hour, clock, RateLimiter::HOUR_MS),
      _watch(std::chrono::seconds(options.request_timeout_s)),
      _per_address(options.max_connections_per_address),
      _proxies(options.trusted_proxies) {}

ScoreServer::~ScoreServer() { stop(); }

void ScoreServer::_charge_replay(const std::string& address, std::size_t replayed_moves) {
    _limiter.charge(address, static_cast<std::int64_t>(replayed_moves / PROOF_MOVES_PER_REQUEST));
}

bool ScoreServer::_begin_later_answer() {
    std::lock_guard lock(_later_mutex);
    if (_stopping) return false;
    ++_answers_later;
    return true;
}

void ScoreServer::_end_later_answer() {
    std::lock_guard lock(_later_mutex);
    if (--_answers_later == 0) _later_done.notify_all();
}

std::unique_ptr<ScoreServer> ScoreServer::start(const ServerOptions& options, const WallClock& clock,
                                                std::string& error) {
    std::unique_ptr<ScoreServer> server;
    if (options.uses_tls()) {
        std::string cert, key;
        if (!read_file(options.tls_cert, cert) || !read_file(options.tls_key, key)) {
            error = "cannot read the TLS certificate " + options.tls_cert + " or the key " + options.tls_key;
            return nullptr;
        }
        if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
            error = "this build of libmicrohttpd has no TLS";
            return nullptr;
        }
        auto db = open_store(options, error);
        if (!db) return nullptr;
        server.reset(new ScoreServer(options, clock, std::move(db)));
        server->_tls_cert = std::move(cert);
        server->_tls_key = std::move(key);
    } else {
        auto db = open_store(options, error);
        if (!db) return nullptr;
        server.reset(new ScoreServer(options, clock, std::move(db)));
    }
    const int fd = listen_socket(options.listen, options.port, server->_port, error);
    if (fd < 0 || !server->_start_daemon(fd, error)) return nullptr;
    return server;
}

bool ScoreServer::_start_daemon(int listen_fd, std::string& error) {
    const ServerOptions& o = _options;
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;

    if (o.listen.find(':') != std::string::npos) flags |= MHD_USE_IPv6;
    if (o.uses_tls()) flags |= MHD_USE_TLS;

    const auto notify_connection = [](void* cls, MHD_Connection* connection, void** context,
                                      MHD_ConnectionNotificationCode code) {
        auto& server = *static_cast<ScoreServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const MHD_ConnectionInfo* addr = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            auto* peer = new Peer;
            peer->watch = server._watch.opened(fd ? fd->connect_fd : -1);
            peer->address = address_text(addr ? addr->client_addr : nullptr);
            bool within = true;
            peer->counted_as = server._per_address.opened(peer->address, within);
            // One beyond its address's share is closed as it comes: shut down here, the library
            // sees the end of the socket and closes it.
            peer->over_share = !within;
            if (!within && fd) ::shutdown(fd->connect_fd, SHUT_RDWR);
            *context = peer;
        } else if (auto* peer = static_cast<Peer*>(*context)) {
            server._per_address.closed(peer->counted_as);
            server._watch.closed(peer->watch);
            delete peer;
            *context = nullptr;
        }
    };
    // The library explains why it cannot start; once serving, what it would say is about single
    // clients (a closed connection, a malformed request) and each of those got its answer.
    const auto log = [](void* cls, const char* format, va_list args) {
        if (!static_cast<ScoreServer*>(cls)->_serving) std::vfprintf(stderr, format, args);
    };
    const auto request_done = [](void* cls, MHD_Connection* connection, void** request, MHD_RequestTerminationCode) {
        delete static_cast<Exchange*>(*request);
        *request = nullptr;
        if (Peer* peer = peer_of(connection)) static_cast<ScoreServer*>(cls)->_watch.reply_sent(peer->watch);
    };

    // The library keeps a request's head and body in a pool of this size: twice the header limit leaves
    // room for the reply, so the handler sees and refuses a head somewhat above the limit, and
    // one far above it never fits in memory (the library answers 431 itself).
    const auto pool_bytes = static_cast<size_t>(2 * o.max_header_bytes + o.max_body_bytes + 8192);
    const auto threads = static_cast<unsigned int>(o.worker_threads);
    std::vector<MHD_OptionItem> items{
        {MHD_OPTION_LISTEN_SOCKET, listen_fd, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(threads), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, std::max(o.max_connections, o.worker_threads), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, o.idle_timeout_s, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(pool_bytes), nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(+notify_connection), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(+request_done), this},
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
    };
    if (o.uses_tls()) {
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(_tls_cert.c_str())});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(_tls_key.c_str())});
        // The widely used "intermediate" server configuration: TLS 1.3, and TLS 1.2 only with
        // forward secrecy (ECDHE, DHE) and AEAD ciphers, on the usual groups.
        items.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(TLS_PRIORITIES)});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    _daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &answer, this, MHD_OPTION_EXTERNAL_LOGGER, +log, this,
                               MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    if (!_daemon) {
        ::close(listen_fd);
        error = o.uses_tls() ? "cannot serve HTTPS with the certificate " + o.tls_cert + " and the key " + o.tls_key
                             : "cannot start serving on " + o.listen + " port " + std::to_string(_port);
        return false;
    }
    _serving = true;
    return true;
}

std::string ScoreServer::url() const {
    return std::string(_options.uses_tls() ? "https://" : "http://") + host_for_url(_options.listen) + ":" +
           std::to_string(_port);
}

bool ScoreServer::serve() {
    std::unique_lock lock(_mutex);
    _stopped_cv.wait(lock, [this] { return _stopped; });
    return true;
}

void ScoreServer::stop() {
    std::lock_guard lock(_mutex);
    if (_stopped) return;
    _stopped = true;
    {
        // Every suspended connection is resumed before the library closes them all.
        std::unique_lock later(_later_mutex);
        _stopping = true;
        _later_done.wait(later, [this] { return _answers_later == 0; });
    }
    if (_daemon) MHD_stop_daemon(_daemon);
    _daemon = nullptr;
    _stopped_cv.notify_all();
}

}  // namespace tilvana
