#pragma once
// A loopback HTTP peer that answers each request as its script says: a fixed reply, silence,
// a reply that trickles out a byte at a time, or an endless body. It notes every request it
// read, so a test can tell whether the client came at all.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

namespace tilvana {

struct PeerRequest {
    QByteArray method;
    QByteArray target;  // path and query
    QByteArray body;
};

class ScriptedPeer : public QObject {
public:
    using Script = std::function<void(QTcpSocket&, const PeerRequest&)>;

    explicit ScriptedPeer(Script script) : _script(std::move(script)) {
        connect(&_server, &QTcpServer::newConnection, this, &ScriptedPeer::accept);
        _server.listen(QHostAddress::LocalHost);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    void set_script(Script script) { _script = std::move(script); }

    QList<PeerRequest> requests;

    // A whole reply, then the connection closes.
    static Script reply(int status, QByteArray body, QByteArray extra_headers = {}) {
        return [=](QTcpSocket& socket, const PeerRequest&) {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n" +
                              "Content-Type: application/json\r\n" +
                              "Content-Length: " + QByteArray::number(body.size()) + "\r\n" +
                              extra_headers + "Connection: close\r\n\r\n";
            socket.write(head + body);
            socket.disconnectFromHost();
        };
    }

    // Announces a longer body than it sends, then closes.
    static Script cut_short(QByteArray body) {
        return [=](QTcpSocket& socket, const PeerRequest&) {
            socket.write("HTTP/1.1 200 OK\r\nContent-Length: " +
                         QByteArray::number(body.size() + 100) + "\r\n\r\n" + body);
            socket.disconnectFromHost();
        };
    }

    // Reads the request and never says a word.
    static Script silent() {
        return [](QTcpSocket&, const PeerRequest&) {};
    }

    // Headers at once, then one byte of a long body every 50 ms: the connection never idles.
    static Script trickle() {
        return [](QTcpSocket& socket, const PeerRequest&) {
            socket.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            auto* drip = new QTimer(&socket);
            QObject::connect(drip, &QTimer::timeout, &socket, [&socket] { socket.write(" "); });
            drip->start(50);
        };
    }

    // A 200 reply whose body is `total` bytes of an open JSON list, sent as fast as the client
    // takes it; with `declare_length` the size is announced in Content-Length first.
    static Script endless_body(qint64 total, bool declare_length) {
        return [=](QTcpSocket& socket, const PeerRequest&) {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
            if (declare_length) head += "Content-Length: " + QByteArray::number(total) + "\r\n";
            socket.write(head + "Connection: close\r\n\r\n[");
            auto left = std::make_shared<qint64>(total - 1);
            auto more = [&socket, left] {
                if (*left <= 0 || socket.state() != QAbstractSocket::ConnectedState) return;
                if (socket.bytesToWrite() > 256 * 1024) return;
                const QByteArray chunk(int(std::min<qint64>(*left, 64 * 1024)), '0');
                *left -= chunk.size();
                socket.write(chunk);
                if (*left <= 0) socket.disconnectFromHost();
            };
            QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, more);
            more();
        };
    }

private:
    void accept() {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
                buffer->append(socket->readAll());
                if (*answered) return;
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                PeerRequest request;
                const QList<QByteArray> head = buffer->left(end).split('\n');
                const QList<QByteArray> first = head.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.target = first.value(1);
                qsizetype length = 0;
                for (const QByteArray& line : head) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                if (buffer->size() < end + 4 + length) return;
                request.body = buffer->mid(end + 4, length);
                *answered = true;
                requests.append(request);
                _script(*socket, request);
            });
        }
    }

    QTcpServer _server;
    Script _script;
};

}  // namespace tilvana

namespace tilvana {

// An address where nothing listens: connecting is refused.
inline QString refused_url() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

}  // namespace tilvana
