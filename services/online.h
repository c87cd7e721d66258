#pragma once
// The game's only link to the score server: the installation's anonymous device id, the
// claimed nickname, the upload queue of each mode's best score (Store::pending_scores), the
// global board, and two facts the screens read: the last rank the server reported and whether
// the server was reachable.
//
// Every request goes to `base_url` + path over HTTP(S) with JSON bodies and ends within
// `timeout` from its start, whatever the peer does. Replies are untrusted: redirects are not
// followed, TLS peers are always verified, bodies above MAX_REPLY_BYTES count as no reply, and
// anything that is not a JSON object reads as an empty object.
//
// The server address is the build's default (TILVANA_SERVER_URL) unless server.txt in the data
// directory names another http or https address.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSslCertificate>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

#include "core/protocol.h"
#include "store/pending_scores.h"

class QNetworkAccessManager;
class QNetworkReply;
class QUrlQuery;

namespace tilvana {

Q_DECLARE_LOGGING_CATEGORY(lc_online)

class Clock;
class Store;

enum class Net { UNKNOWN, ONLINE, OFFLINE };

struct OnlineOptions {
    // Requests go through this manager when given (it must outlive the client); otherwise the
    // client makes its own.
    QNetworkAccessManager* network = nullptr;
    std::chrono::milliseconds timeout{8000};  // Online::TIMEOUT; tests shorten it
    // When given, the only certificate authorities trusted (a test's own); empty means the
    // system's trust store, which is what the game uses. Peers are verified either way.
    QList<QSslCertificate> extra_ca_certificates;
    // The first probe and upload go at the end of the frame that made the client, or, with
    // this, only at begin() (the game calls it after its first frame: the TLS library they load
    // is not the menu's to wait for).
    bool wait_for_begin = false;
};

// One row of a board as the server sent it.
struct BoardEntry {
    qint64 rank = 0;
    QString nickname;
    qint64 score = 0;
    bool own = false;  // the asking device's row: the player's own name at the device's rank
    friend bool operator==(const BoardEntry&, const BoardEntry&) = default;
};

// A board as fetched: ok false when it could not be (then it has no rows).
struct BoardReply {
    bool ok = false;
    QList<BoardEntry> top;      // best first, as the server ranked them
    std::optional<qint64> you;  // the device's rank on that board, when it has a score there
};

class Online : public QObject {
    Q_OBJECT

public:
    static inline const QString GAME = QString::fromLatin1(protocol::GAME);
    static constexpr std::chrono::milliseconds TIMEOUT{8000};
    static constexpr qint64 MAX_REPLY_BYTES = 1 << 20;
    // server.txt holds one address; anything longer than this is not one.
    static constexpr qint64 MAX_SERVER_FILE_BYTES = 4096;
    static constexpr qsizetype DEVICE_ID_LENGTH = qsizetype(protocol::DEVICE_ID_LENGTH);
    static inline const QString DEVICE_ID_ALPHABET = QString::fromLatin1(protocol::DEVICE_ID_ALPHABET);
    // The build's server address.
    static QString default_base_url();

    // Settles the base address, takes or makes the device id (a new one is saved at once) and
    // the nickname, and leaves a probe and a first upload to the end of the current frame.
    // `clock` gives the day of a daily score and tells which queued days are past counting.
    Online(Store& store, const Clock& clock, const QString& data_dir, OnlineOptions options = {},
           QObject* parent = nullptr);
    ~Online() override;

    QString base_url;
    QString device_id;
    QString nickname;
    qint64 last_rank = 0;
    Net state = Net::UNKNOWN;

    bool has_nickname() const;
    // The trimmed text is a name the server accepts: 2 to 18 code points as typed and composed
    // (NFC), no control characters (line feeds included), no bidirectional controls or invisible
    // direction marks.
    static bool nickname_is_valid(const QString& text);
    // Why the server would refuse the trimmed text as a name: "length", "character", "joiner",
    // "no_letter", "scripts" or "digits" (see NameRefusal); "" for a name it takes.
    static QString nickname_refusal(const QString& text);
    // Answers through nickname_result: "" on success, else the refusal of nickname_refusal,
    // "taken" or "offline" (no answer, or one that is not about the name).
    void claim_nickname(const QString& text);
    // Queues a finished game's score when it beats the one queued for its board, then tries to
    // upload. A daily score belongs to `day`, the day key of the challenge played (today's when
    // empty); an endless score has no day. `proof` is the game that made the score (its moves,
    // and an endless game's seed; a daily game's board is the one of `day`), which goes with the
    // score for the server to replay.
    void submit(qint64 score, const QString& mode = QStringLiteral("endless"),
                const QString& day = {}, const ScoreProof& proof = {});
    // Uploads the queue front first, one request at a time. Each entry is tried on its own: one
    // the server cannot take now (no reply, time-out, 408, 429, 5xx, any other refusal that is
    // not about the score, or a 2xx whose body is not a JSON object, such as a captive portal's
    // page) stays queued and is left out of the next tries for a back-off of its own, from
    // RETRY_FIRST doubling up to RETRY_MAX, while the entries behind it go on. A score the server
    // refused as malformed (400, 413, 422) can never go up; it leaves the queue.
    void flush();
    static constexpr qint64 RETRY_FIRST_SECS = 30;
    static constexpr qint64 RETRY_MAX_SECS = 3600;
    // Whether the entry waits out the back-off of an earlier failed upload.
    bool is_backing_off(const PendingScore& entry) const;
    // Queued daily scores of days before yesterday: the server no longer counts them.
    bool is_past_counting(const PendingScore& entry) const;
    // Answers through board_result, failures included.
    void fetch_board(const QString& mode = QStringLiteral("endless"), int limit = 50);
    // Only the connectivity state changes.
    void ping();
    // The first probe and upload of a client made with wait_for_begin; nothing the second time
    // or for a client that sent them on its own.
    void begin();

    // Leading and trailing characters with codes 0 to 32 removed; everything else stays.
    static QString trim_codes(const QString& text);
    // 24 characters of DEVICE_ID_ALPHABET from the operating system's secure random source.
    static QString make_device_id();
    // A seed for a new endless board, 0 to MAX_PROOF_SEED, from the same source: the seed is
    // part of the game's proof, and a player must not be able to foresee a game's tiles.
    static qint64 make_game_seed();
    // The base address named by server.txt's content, or nothing when it names none usable.
    static std::optional<QString> base_url_from_file(const QByteArray& content);

signals:
    void nickname_result(bool ok, QString message);
    void board_result(const tilvana::BoardReply& reply);
    // A queued score has reached the server (ok) or been refused for good; either way the
    // queue is shorter, and a board fetched now shows what the server holds.
    void score_uploaded(bool ok);

private:
    struct Reply {
        bool ok = false;  // a complete reply with a status from 200 to 299
        int status = 0;   // 0 when no complete reply arrived
        QJsonObject body;
        bool json = false;  // the body was a JSON object (body is empty otherwise)
    };
    using Handler = std::function<void(const Reply&)>;

    void _request(const QString& path, const QUrlQuery& query,
                  const std::optional<QJsonObject>& body, Handler done);
    void _settle_base_url(const QString& data_dir);
    const QSslConfiguration& _tls_configuration();
    void _on_claim(const Reply& reply, const QString& asked);
    // A board reply's rows, its "you" and which row is the device's own.
    BoardReply board_in(bool ok, const QJsonObject& body) const;
    void _on_upload(const Reply& reply, const PendingScore& sent);
    // Drops the entries no server would count any more; true when the queue changed.
    bool _drop_past_days();

    Store& _store;
    const Clock& _clock;
    QNetworkAccessManager* _network = nullptr;
    std::chrono::milliseconds _timeout;
    QList<QSslCertificate> _extra_ca_certificates;
    std::optional<QSslConfiguration> _tls;  // made by _tls_configuration()
    bool _begun = false;  // the first probe and upload have gone
    QSet<QNetworkReply*> _replies;  // running requests
    bool _upload_in_flight = false;
    // The boards whose last upload failed: when it was tried (Unix time) and how long it waits.
    struct Backoff {
        qint64 tried_at = 0;
        qint64 delay = 0;
    };
    QHash<QString, Backoff> _backoff;
};

}  // namespace tilvana
Q_DECLARE_METATYPE(tilvana::BoardReply)
