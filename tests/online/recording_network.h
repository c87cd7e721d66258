#pragma once
// A real network access manager that also notes every request the client makes, so a test can
// tell what went out, in which order, and whether two uploads ever overlapped.

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <algorithm>
#include <functional>

namespace tilvana {

struct SentRequest {
    QString method;
    QString path;
    QUrlQuery query;
    QString content_type;
    QByteArray raw_body;
    QJsonObject body;
    QString scheme;
    QSslConfiguration tls;  // https only: what the request carries for its handshake
};

class RecordingNetwork : public QNetworkAccessManager {
public:
    QList<SentRequest> sent;
    int running = 0;
    int running_uploads = 0;
    int most_running_uploads = 0;
    // Runs as a request goes out, before any byte of it is sent.
    std::function<void(const SentRequest&)> on_send;

    QList<SentRequest> sent_to(const QString& path_end) const {
        QList<SentRequest> matching;
        for (const SentRequest& r : sent)
            if (r.path.endsWith(path_end)) matching.append(r);
        return matching;
    }
    QList<SentRequest> uploads() const { return sent_to(QStringLiteral("/api/kavoro/score")); }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* data) override {
        SentRequest r;
        r.method = op == GetOperation    ? QStringLiteral("GET")
                   : op == PostOperation ? QStringLiteral("POST")
                                         : QStringLiteral("OTHER");
        r.path = request.url().path();
        r.scheme = request.url().scheme();
        if (r.scheme == u"https") r.tls = request.sslConfiguration();
        r.query = QUrlQuery(request.url());
        r.content_type = request.header(QNetworkRequest::ContentTypeHeader).toString();
        if (data) r.raw_body = data->peek(data->size());
        r.body = QJsonDocument::fromJson(r.raw_body).object();
        sent.append(r);
        if (on_send) on_send(r);

        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
        const bool upload = r.path.endsWith(QStringLiteral("/score"));
        ++running;
        if (upload) most_running_uploads = std::max(most_running_uploads, ++running_uploads);
        // Connected before the client's own handler, so the count drops before it reacts.
        connect(reply, &QNetworkReply::finished, this, [this, upload] {
            --running;
            if (upload) --running_uploads;
        });
        return reply;
    }
};

}  // namespace tilvana
