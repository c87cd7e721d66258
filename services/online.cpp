#include "services/online.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/civil_date.h"
#include "core/replay.h"
#include "names/nickname_rules.h"
#include "platform/clock.h"
#include "store/store.h"

// The build's server address comes from the TILVANA_SERVER_URL cache variable.
#ifndef TILVANA_SERVER_URL
#error "TILVANA_SERVER_URL must name the default score server"
#endif

namespace tilvana {

Q_LOGGING_CATEGORY(lc_online, "tilvana.online")

namespace {

// Ranks beyond this are not ranks (and would not survive a round trip through a double).
constexpr qint64 MAX_RANK = qint64(1) << 53;

bool is_http_url(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           !url.host().isEmpty();
}

// A whole, non-negative number that fits; anything else is as if the field were missing.
std::optional<qint64> rank_in(const QJsonObject& object) {
    const QJsonValue v = object.value(QStringLiteral("rank"));
    if (!v.isDouble()) return std::nullopt;
    const qint64 rank = v.toInteger(-1);
    if (rank < 0 || rank > MAX_RANK) return std::nullopt;
    return rank;
}

std::optional<QJsonObject> object_in(const QByteArray& body) {
    if (body.isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

QString board_of(const PendingScore& p) { return p.day.isEmpty() ? p.mode : p.mode + u'/' + p.day; }

// True when the reply ended with a whole HTTP response, whatever its status. Qt turns many
// statuses into errors of its own (400 even into a protocol error), so only the errors that mean
// the exchange itself broke count: the connection-level ones (refused, closed early, TLS,
// aborted by the time-out or the size cap) and a response that could not be parsed.
bool is_complete(const QNetworkReply& reply) {
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return false;
    const int e = reply.error();
    const bool broken = (e > QNetworkReply::NoError && e <= QNetworkReply::UnknownNetworkError) ||
                        e == QNetworkReply::ProtocolFailure;
    return !broken;
}

// A score the server refused for its content: sending it again can only be refused again. Every
// other failure (no reply, 408, 429, 5xx, a proxy's or a misplaced server's 4xx) says nothing
// about the score, so it waits for the next try.
bool refused_for_good(int status) { return status == 400 || status == 413 || status == 422; }

QString daily_mode() { return QString::fromLatin1(protocol::MODE_DAILY); }

}  // namespace

QString Online::default_base_url() { return QStringLiteral(TILVANA_SERVER_URL); }

Online::Online(Store& store, const Clock& clock, const QString& data_dir, OnlineOptions options,
               QObject* parent)
    : QObject(parent),
      _store(store),
      _clock(clock),
      _network(options.network),
      _timeout(options.timeout),
      _extra_ca_certificates(std::move(options.extra_ca_certificates)) {
    if (!_network) _network = new QNetworkAccessManager(this);

    _settle_base_url(data_dir);
    device_id = _store.device_id;
    // An id of another form (a damaged or edited save) is refused by the server with every
    // request, so it could never have held a name or a score there.
    if (!device_id.isEmpty() && !protocol::is_device_id(device_id.toStdString())) {
        qCWarning(lc_online) << "the saved device id is not one the server accepts; making a new one";
        device_id.clear();
    }
    if (device_id.isEmpty()) {
        device_id = make_device_id();
        _store.device_id = device_id;
        _store.save();
    }
    nickname = _store.nickname;
    if (_drop_past_days()) _store.save();
    if (!options.wait_for_begin) QTimer::singleShot(0, this, &Online::begin);
}

void Online::begin() {
    if (_begun) return;
    _begun = true;
    ping();
    flush();
}

// A reply still running must not call back into a client that is gone.
Online::~Online() {
    const QSet<QNetworkReply*> running = std::exchange(_replies, {});
    for (QNetworkReply* reply : running) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

QString Online::trim_codes(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

// Rejection sampling keeps every character equally likely: the four largest 32-bit values
// would otherwise favour the first four characters.
QString Online::make_device_id() {
    constexpr quint32 n = 36;
    constexpr quint32 limit = quint32((quint64(1) << 32) / n * n);
    QString id;
    id.reserve(DEVICE_ID_LENGTH);
    QRandomGenerator* source = QRandomGenerator::system();
    while (id.size() < DEVICE_ID_LENGTH) {
        const quint32 v = source->generate();
        if (v >= limit) continue;
        id.append(DEVICE_ID_ALPHABET[v % n]);
    }
    return id;
}

qint64 Online::make_game_seed() {
    return qint64(QRandomGenerator::system()->generate64() & quint64(MAX_PROOF_SEED));
}

std::optional<QString> Online::base_url_from_file(const QByteArray& content) {
    QString url = trim_codes(QString::fromUtf8(content));
    if (url.isEmpty()) return std::nullopt;
    // Paths are appended with their own slash.
    while (url.endsWith(u'/')) url.chop(1);
    if (!is_http_url(QUrl(url, QUrl::StrictMode))) return std::nullopt;
    return url;
}

void Online::_settle_base_url(const QString& data_dir) {
    base_url = default_base_url();
    QFile file(data_dir + QStringLiteral("/server.txt"));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray content = file.read(MAX_SERVER_FILE_BYTES + 1);
    if (content.size() > MAX_SERVER_FILE_BYTES) {
        qCWarning(lc_online) << "server.txt is too long; using the default server";
        return;
    }
    if (trim_codes(QString::fromUtf8(content)).isEmpty()) return;
    if (const std::optional<QString> url = base_url_from_file(content)) {
        base_url = *url;
    } else {
        qCWarning(lc_online) << "server.txt names no http or https address; using the default";
    }
}

bool Online::has_nickname() const { return !trim_codes(nickname).isEmpty(); }

bool Online::nickname_is_valid(const QString& text) { return nickname_refusal(text).isEmpty(); }

QString Online::nickname_refusal(const QString& text) {
    const QString name = trim_codes(text);
    if (!name.isValidUtf16()) return QStringLiteral("character");  // a lone surrogate has no UTF-8 form
    // The server's own rules: a name let through here is one the server takes.
    switch (tilvana::nickname_refusal(name.toUtf8().toStdString())) {
    case NameRefusal::none: return {};
    case NameRefusal::length: return QStringLiteral("length");
    case NameRefusal::character: return QStringLiteral("character");
    case NameRefusal::joiner: return QStringLiteral("joiner");
    case NameRefusal::no_letter: return QStringLiteral("no_letter");
    case NameRefusal::scripts: return QStringLiteral("scripts");
    case NameRefusal::digits: return QStringLiteral("digits");
    }
    return QStringLiteral("character");
}

void Online::claim_nickname(const QString& text) {
    const QString name = trim_codes(text);
    if (const QString refusal = nickname_refusal(name); !refusal.isEmpty()) {
        emit nickname_result(false, refusal);
        return;
    }
    QJsonObject body{{QStringLiteral("device_id"), device_id},
                     {QStringLiteral("nickname"), name}};
    _request(QStringLiteral("/api/%1/nickname").arg(GAME), {}, body,
             [this, name](const Reply& reply) { _on_claim(reply, name); });
}

void Online::_on_claim(const Reply& reply, const QString& asked) {
    if (!reply.ok) {
        emit nickname_result(false, reply.status == 409 ? QStringLiteral("taken")
                                                        : QStringLiteral("offline"));
        return;
    }
    // The server may store the name in its own form; a form we would not accept ourselves
    // does not go into the save file.
    const QJsonValue stored = reply.body.value(QStringLiteral("nickname"));
    const bool use_stored = stored.isString() && nickname_is_valid(stored.toString());
    nickname = use_stored ? trim_codes(stored.toString()) : asked;
    _store.nickname = nickname;
    _store.save();
    emit nickname_result(true, QString());
    flush();
}

void Online::submit(qint64 score, const QString& mode, const QString& day, const ScoreProof& proof) {
    if (score <= 0) return;
    QString board_day;
    if (mode == daily_mode())
        board_day = parse_day_key(day.toStdString()) ? day : _clock.today_key();
    bool changed = _drop_past_days();
    const PendingScore entry{mode, score, board_day};
    if (is_past_counting(entry)) {
        qCWarning(lc_online) << "daily score of" << board_day << "is past counting; not queued";
    } else if (_store.pending_scores.get(mode, board_day).value_or(0) < score) {
        _store.pending_scores.set(mode, score, board_day, proof);
        changed = true;
    }
    // Called at a game over, in the middle of the play screen's frames: the queue reaches the
    // disk on the store's writer, behind the game's own record, without holding the frame.
    if (changed) _store.save_in_background();
    flush();
}

bool Online::is_past_counting(const PendingScore& entry) const {
    if (entry.day.isEmpty()) return false;
    const std::optional<CivilDate> day = parse_day_key(entry.day.toStdString());
    if (!day) return true;
    const std::int64_t oldest = days_from_civil(_clock.today()) - protocol::DAILY_DAY_TOLERANCE;
    return days_from_civil(*day) < oldest;
}

bool Online::_drop_past_days() {
    const qsizetype dropped =
        _store.pending_scores.remove_if([this](const PendingScore& p) { return is_past_counting(p); });
    if (dropped > 0)
        qCInfo(lc_online) << "dropped" << dropped << "queued daily score(s) of days past counting";
    return dropped > 0;
}

bool Online::is_backing_off(const PendingScore& entry) const {
    const auto it = _backoff.constFind(board_of(entry));
    if (it == _backoff.constEnd()) return false;
    const qint64 now = _clock.unix_time();
    // A clock set back before the try ends the wait rather than making it longer.
    return now >= it->tried_at && now < it->tried_at + it->delay;
}

void Online::flush() {
    if (_upload_in_flight || !has_nickname()) return;
    // The day may have turned since the queue was last looked at.
    if (_drop_past_days()) _store.save();
    const auto& entries = _store.pending_scores.entries();
    const auto next = std::find_if(entries.begin(), entries.end(),
                                   [this](const PendingScore& p) { return !is_backing_off(p); });
    if (next == entries.end()) return;
    _upload_in_flight = true;
    const PendingScore sent = *next;
    QJsonObject body{{QStringLiteral("device_id"), device_id},
                     {QStringLiteral("score"), sent.score},
                     {QStringLiteral("mode"), sent.mode}};
    // An undated daily score (from an older save) goes without one, as it always did.
    if (!sent.day.isEmpty()) body.insert(QString::fromLatin1(protocol::DAY_FIELD), sent.day);
    // So does a score without the proof of its game.
    if (!sent.proof.isEmpty()) {
        body.insert(QString::fromLatin1(protocol::DROPS_FIELD), sent.proof.drops);
        if (sent.day.isEmpty() && sent.proof.seed >= 0)
            body.insert(QString::fromLatin1(protocol::SEED_FIELD), sent.proof.seed);
    }
    _request(QStringLiteral("/api/%1/score").arg(GAME), {}, body,
             [this, sent](const Reply& reply) { _on_upload(reply, sent); });
}

void Online::_on_upload(const Reply& reply, const PendingScore& sent) {
    _upload_in_flight = false;
    // Only the protocol's answer is an acceptance: a 2xx page of something else in the way (a
    // captive portal, a proxy) never reached the server.
    const bool accepted = reply.ok && reply.json;
    const QString board = board_of(sent);
    if (!accepted && !refused_for_good(reply.status)) {
        Backoff& wait = _backoff[board];
        wait.delay = wait.delay == 0 ? RETRY_FIRST_SECS : std::min(wait.delay * 2, RETRY_MAX_SECS);
        wait.tried_at = _clock.unix_time();
        qCInfo(lc_online).nospace() << "upload of " << board.left(40) << " failed (status " << reply.status
                                    << "); tried again after " << wait.delay << " s";
        flush();  // the entries behind it go on
        return;
    }
    _backoff.remove(board);
    if (accepted) {
        last_rank = rank_in(reply.body).value_or(0);
    } else {
        qCWarning(lc_online).nospace()
            << "the server refused the score " << sent.score << " of " << board.left(40)
            << " with status " << reply.status << " ("
            << reply.body.value(QStringLiteral("error")).toString().left(200)
            << "); dropped it from the queue";
    }
    // A game that ended meanwhile may have queued a higher score: that one still has to go up.
    if (_store.pending_scores.get(sent.mode, sent.day) == sent.score)
        _store.pending_scores.remove(sent.mode, sent.day);
    _store.save();
    emit score_uploaded(accepted);
    if (!_store.pending_scores.isEmpty()) flush();
}

BoardReply Online::board_in(bool ok, const QJsonObject& body) const {
    BoardReply board;
    board.ok = ok;
    if (!ok) return board;
    if (const QJsonValue you = body.value(QStringLiteral("you")); you.isObject())
        board.you = rank_in(you.toObject());
    for (const QJsonValue& row : body.value(QStringLiteral("top")).toArray()) {
        if (!row.isObject()) continue;
        const QJsonObject r = row.toObject();
        BoardEntry entry;
        entry.rank = rank_in(r).value_or(0);
        entry.nickname = r.value(QStringLiteral("nickname")).toString();
        entry.score = r.value(QStringLiteral("score")).toInteger();
        // Ties share a rank, so the rank alone does not tell the device's row.
        entry.own = board.you && entry.rank == *board.you && has_nickname() && entry.nickname == nickname;
        board.top.append(std::move(entry));
    }
    return board;
}

void Online::fetch_board(const QString& mode, int limit) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mode"), mode);
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    query.addQueryItem(QStringLiteral("device_id"), device_id);
    _request(QStringLiteral("/api/%1/board").arg(GAME), query, std::nullopt,
             [this](const Reply& reply) {
                 const BoardReply board = board_in(reply.ok, reply.body);
                 if (board.you) last_rank = *board.you;
                 emit board_result(board);
             });
}

void Online::ping() {
    _request(QStringLiteral("/healthz"), {}, std::nullopt, [](const Reply&) {});
}

// Made at the first https request: asking for the default configuration loads the TLS library
// and its certificate store, several megabytes a game that talks plain http never needs.
const QSslConfiguration& Online::_tls_configuration() {
    if (!_tls) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!_extra_ca_certificates.isEmpty()) tls.setCaCertificates(_extra_ca_certificates);
        _tls = std::move(tls);
    }
    return *_tls;
}

// A POST when there is a body, a GET otherwise.
void Online::_request(const QString& path, const QUrlQuery& query,
                      const std::optional<QJsonObject>& body, Handler done) {
    QUrl url(base_url + path, QUrl::StrictMode);
    if (!query.isEmpty()) url.setQuery(query);
    if (!is_http_url(url)) {
        state = Net::OFFLINE;
        done(Reply{});
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (url.scheme() == u"https") request.setSslConfiguration(_tls_configuration());
    QNetworkReply* reply = nullptr;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = _network->post(request, QJsonDocument(*body).toJson(QJsonDocument::Compact));
    } else {
        reply = _network->get(request);
    }
    _replies.insert(reply);

    // Qt's own transfer time-out restarts with every byte; this one covers the whole request.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(_timeout);

    auto received = std::make_shared<QByteArray>();
    auto too_big = [reply, received] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return received->size() > MAX_REPLY_BYTES ||
               (length.isValid() && length.toLongLong() > MAX_REPLY_BYTES);
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, too_big] {
        if (too_big()) reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, received, too_big] {
        received->append(reply->readAll());
        if (too_big()) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, deadline, received, too_big, done = std::move(done)] {
                _replies.remove(reply);
                deadline->stop();
                reply->deleteLater();
                Reply result;
                if (is_complete(*reply)) {
                    received->append(reply->readAll());
                    if (!too_big()) {
                        result.status =
                            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                        result.ok = result.status >= 200 && result.status <= 299;
                        const std::optional<QJsonObject> object = object_in(*received);
                        result.json = object.has_value();
                        result.body = object.value_or(QJsonObject());
                    }
                }
                state = result.status != 0 ? Net::ONLINE : Net::OFFLINE;
                done(result);
            });
}

}  // namespace tilvana
