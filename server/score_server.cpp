#include "server/score_server.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace tilvana {

namespace {

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

void send(httplib::Response& res, const ApiReply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, JSON_TYPE);
}

void send_error(httplib::Response& res, int status, std::string_view message) {
    send(res, error_reply(status, message));
}

const char* status_message(int status) {
    switch (status) {
    case 400: return "bad request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 411: return "length required";
    case 413: return "body too large";
    case 414: return "request line too long";
    case 415: return "unsupported content encoding";
    case 416: return "range not satisfiable";
    case 429: return "too many requests";
    case 503: return "service unavailable";
    default: return status >= 500 ? "server error" : "request refused";
    }
}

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

bool is_json_content(const httplib::Request& req) {
    if (req.get_header_value_count("Content-Type") != 1) return false;
    const std::string value = req.get_header_value("Content-Type");
    const std::string_view media = trim_space(std::string_view(value).substr(0, value.find(';')));
    return lower(media) == "application/json";
}

bool method_has_body(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI";
}

// cpp-httplib reads a chunked body, or one that runs to the end of the connection, with no bound
// at all, and inflates compressed bodies with none either. Such requests are refused before the
// library reads the body, so a body in memory is never more than `max_body` bytes.
std::optional<ApiReply> unbounded_body_refusal(const httplib::Request& req, std::size_t max_body) {
    if (req.has_header("Transfer-Encoding"))
        return error_reply(411, "send the body with a Content-Length, not chunked");
    if (req.has_header("Content-Encoding") && lower(trim_space(req.get_header_value("Content-Encoding"))) != "identity")
        return error_reply(415, "compressed bodies are not accepted");
    const std::size_t lengths = req.get_header_value_count("Content-Length");
    if (lengths == 0) {
        if (!method_has_body(req.method)) return std::nullopt;
        return error_reply(411, "a Content-Length is required");
    }
    const std::string text = std::string(trim_space(req.get_header_value("Content-Length")));
    const bool digits = !text.empty() && text.size() <= 12 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (lengths > 1 || !digits) return error_reply(400, "malformed Content-Length");
    const auto length = std::stoull(text);
    if (length > max_body) return error_reply(413, "body too large");
    // The library would not read it and would parse it as the next request.
    if (!method_has_body(req.method) && length > 0) return error_reply(400, "this request takes no body");
    return std::nullopt;
}

// A request the pre-routing handler refused but let through so that the library reads its body.
bool refused_before_routing(const httplib::Response& res) { return res.status == 429; }

std::optional<std::string> single_param(const httplib::Request& req, const char* key, bool& duplicate) {
    const std::size_t count = req.get_param_value_count(key);
    if (count > 1) duplicate = true;
    if (count != 1) return std::nullopt;
    return req.get_param_value(key);
}

// Debian's cpp-httplib listens with a backlog of 5, fixed when it was built: a burst of new
// connections beyond that waits for the client's SYN retry, a whole second. Linux takes a second
// listen() on the bound socket as the new backlog.
template <class Base>
class WideBacklog final : public Base {
public:
    using Base::Base;
    void widen_backlog() { ::listen(this->svr_sock_, 1024); }
};

// Binds http as options ask; the port it got, or 0.
template <class Http>
int bind_listener(WideBacklog<Http>& http, const ServerOptions& options) {
    int port = 0;
    if (options.port == 0) port = http.bind_to_any_port(options.listen);
    else if (http.bind_to_port(options.listen, options.port)) port = options.port;
    if (port > 0) http.widen_backlog();
    return port;
}

std::string host_for_url(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

ScoreServer::ScoreServer(const ServerOptions& options, const WallClock& clock, std::unique_ptr<ScoreDb> db)
    : _options(options),
      _db(std::move(db)),
      _api(*_db, clock, options.day_offset_minutes, options.proofs),
      _limiter(options.rate_limit_per_minute, clock) {}

ScoreServer::~ScoreServer() { stop(); }

std::unique_ptr<ScoreServer> ScoreServer::start(const ServerOptions& options, const WallClock& clock,
                                                std::string& error) {
    auto db = ScoreDb::open(options.db_path, error);
    if (!db) return nullptr;
    std::unique_ptr<ScoreServer> server(new ScoreServer(options, clock, std::move(db)));

    if (options.uses_tls()) {
        auto tls = std::make_unique<WideBacklog<httplib::SSLServer>>(options.tls_cert.c_str(), options.tls_key.c_str());
        if (!tls->is_valid()) {
            error = "cannot load the TLS certificate " + options.tls_cert + " with the key " + options.tls_key;
            return nullptr;
        }
        SSL_CTX_set_min_proto_version(tls->ssl_context(), TLS1_2_VERSION);
        server->_configure(*tls);
        server->_port = bind_listener(*tls, options);
        server->_http = std::move(tls);
    } else {
        auto plain = std::make_unique<WideBacklog<httplib::Server>>();
        server->_configure(*plain);
        server->_port = bind_listener(*plain, options);
        server->_http = std::move(plain);
    }
    if (server->_port <= 0) {
        error = "cannot listen on " + options.listen + " port " + std::to_string(options.port);
        return nullptr;
    }
    return server;
}

void ScoreServer::_configure(httplib::Server& http) {
    _install_routes(http);
    const int threads = std::max(1, _options.worker_threads);
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    http.set_payload_max_length(std::max(MAX_BODY_BYTES, score_body_limit(_options)));
    // A game sends its requests in short bursts (start-up, end of a game, a board visit); one
    // idle second covers a burst and gives the worker back soon after.
    http.set_keep_alive_max_count(1000);
    http.set_keep_alive_timeout(1);
    http.set_read_timeout(5);
    http.set_write_timeout(5);
    http.set_tcp_nodelay(true);  // set on the listening socket, so before binding
}

std::string ScoreServer::url() const {
    return std::string(_options.uses_tls() ? "https://" : "http://") + host_for_url(_options.listen) + ":" +
           std::to_string(_port);
}

bool ScoreServer::serve() {
    _serving = true;
    if (!_stop_requested) _http->listen_after_bind();
    const bool stopped = _stop_requested;
    _serving = false;
    return stopped;
}

void ScoreServer::stop() {
    _stop_requested = true;
    // httplib's stop() does nothing before its accept loop has begun and must be called only
    // once after, so wait for the loop to run, stop it once, and wait for serve() to return.
    while (_serving) {
        if (_http->is_running() && !_stop_sent.exchange(true)) _http->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ScoreServer::_install_routes(httplib::Server& http) {
    const std::string score_path = "/api/" + std::string(GAME) + "/score";
    http.set_pre_routing_handler([this, score_path](const httplib::Request& req, httplib::Response& res) {
        const std::size_t max_body = req.path == score_path ? score_body_limit(_options) : MAX_BODY_BYTES;
        const std::optional<ApiReply> refusal = unbounded_body_refusal(req, max_body);
        if (!_limiter.allow(req.remote_addr)) {
            send_error(res, 429, "too many requests, slow down");
            res.set_header("Retry-After", std::to_string(_limiter.retry_after_seconds()));
            // The library keeps the connection open after any reply, and a body left unread would
            // be parsed as the client's next request. A body it can read within bounds is read
            // first; the routes then leave this reply as it is.
            const bool body_follows = !refusal && method_has_body(req.method);
            return body_follows ? httplib::Server::HandlerResponse::Unhandled
                                : httplib::Server::HandlerResponse::Handled;
        }
        if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
        send(res, *refusal);
        return httplib::Server::HandlerResponse::Handled;
    });

    // Replies the library makes by itself (unknown path, bad request line) get a JSON body too.
    // Handled in every case: only then does the library give a reply that found no route a
    // Content-Length.
    http.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty()) send_error(res, res.status, status_message(res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));

    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        std::fprintf(stderr, "tilvana-server: a request failed with an exception\n");
        send_error(res, 500, "server error");
    });

    const std::string api = "/api/" + std::string(GAME);
    const auto json_post = [this](auto call) {
        return [this, call](const httplib::Request& req, httplib::Response& res) {
            if (refused_before_routing(res)) return;
            if (!is_json_content(req)) return send_error(res, 400, "Content-Type must be application/json");
            send(res, (_api.*call)(req.body));
        };
    };

    http.Get("/healthz", [this](const httplib::Request&, httplib::Response& res) { send(res, _api.health()); });
    http.Post(api + "/nickname", json_post(&ScoreApi::claim_nickname));
    http.Post(api + "/score", json_post(&ScoreApi::upload_score));
    http.Get(api + "/board", [this](const httplib::Request& req, httplib::Response& res) {
        bool duplicate = false;
        BoardQuery query{single_param(req, "mode", duplicate), single_param(req, "limit", duplicate),
                         single_param(req, "device_id", duplicate)};
        if (duplicate) return send_error(res, 400, "each query parameter may appear once");
        send(res, _api.board(query));
    });

    // A known path asked with the wrong method says so instead of "not found".
    const auto wrong_method = [](const char* allow) {
        return [allow](const httplib::Request&, httplib::Response& res) {
            if (refused_before_routing(res)) return;
            send_error(res, 405, "method not allowed");
            res.set_header("Allow", allow);
        };
    };
    for (const std::string& path : {std::string("/healthz"), api + "/board"}) {
        http.Post(path, wrong_method("GET, HEAD"));
        http.Put(path, wrong_method("GET, HEAD"));
        http.Patch(path, wrong_method("GET, HEAD"));
        http.Delete(path, wrong_method("GET, HEAD"));
        http.Options(path, wrong_method("GET, HEAD"));
    }
    for (const std::string& path : {api + "/nickname", api + "/score"}) {
        http.Get(path, wrong_method("POST"));
        http.Put(path, wrong_method("POST"));
        http.Patch(path, wrong_method("POST"));
        http.Delete(path, wrong_method("POST"));
        http.Options(path, wrong_method("POST"));
    }
}

}  // namespace tilvana
