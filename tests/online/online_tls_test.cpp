// HTTPS to the real server with a certificate made for this test run: a client that trusts the
// test's own authority talks to it; a client that does not is refused and keeps its queue.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSslCertificate>

#include "online/online_fixture.h"
#include "online/score_server.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// A throw-away certificate authority and a server certificate it signed for 127.0.0.1.
class TestCertificates {
public:
    // The body runs after all members are initialized, so make() already has the temporary
    // directory and error string; if it fails, ok() stays false for the fixture to check.
    TestCertificates() { _ok = make(); }
    bool ok() const { return _ok; }
    const QString& error() const { return _error; }
    QString path(const QString& name) const { return _dir.filePath(name); }

private:
    // Runs one openssl command inside the temporary directory, so bare file names in the arguments
    // refer to files there. Merged channels let readAll() pick up openssl's own messages for the
    // error text.
    bool run(const QStringList& args) {
#ifdef OPENSSL_PROGRAM
        QProcess openssl;
        openssl.setWorkingDirectory(_dir.path());
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral(OPENSSL_PROGRAM), args);
        // waitForFinished() is false when the program could not start or ran past 60 seconds; a
        // crash shows in the exit status, so the exit code counts only after a normal exit.
        if (openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
            openssl.exitCode() == 0)
            return true;
        _error = u"openssl "_s + args.join(u' ') + u": "_s + QString::fromUtf8(openssl.readAll());
        return false;
#else
        (void)args;
        _error = u"no openssl program found at configure time"_s;
        return false;
#endif
    }

    bool make() {
        // Shared by both key-making commands: -nodes leaves the keys unencrypted, so nothing stops
        // to ask for a passphrase.
        const QStringList ec{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                             u"-nodes"_s};
        QFile ext(path(u"server.ext"_s));
        if (!ext.open(QIODevice::WriteOnly)) return false;
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1\n");
        ext.close();
        // Order matters: the first command makes ca.key and ca.pem, the second server.key and
        // server.csr, and the third signs that request with the authority's key. The && chain
        // stops at the first failure, so the error names that command.
        return run(QStringList{u"req"_s, u"-x509"_s} + ec +
                   QStringList{u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s,
                               u"2"_s, u"-subj"_s, u"/CN=Tilvana test authority"_s, u"-addext"_s,
                               u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
                               u"keyUsage=critical,keyCertSign,cRLSign"_s}) &&
               run(QStringList{u"req"_s} + ec +
                   QStringList{u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.csr"_s,
                               u"-subj"_s, u"/CN=127.0.0.1"_s}) &&
               run({u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s,
                    u"-CAkey"_s, u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s, u"server.pem"_s,
                    u"-days"_s, u"2"_s, u"-extfile"_s, u"server.ext"_s});
    }

    QTemporaryDir _dir;
    QString _error;
    bool _ok = false;
};

// The certificates are made once and shared by the suite, while each test gets its own server and
// empty database, so no score carries over.
class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates = new TestCertificates; }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }

    void SetUp() override {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can
        // count on a listening https server.
        if (!ScoreServer::available()) GTEST_SKIP() << "tilvana-server is not part of this build";
        ASSERT_TRUE(certificates->ok()) << certificates->error().toStdString();
        ASSERT_TRUE(server.start(db_dir.filePath(u"scores.db"_s), 0,
                                 {u"--tls-cert"_s, certificates->path(u"server.pem"_s),
                                  u"--tls-key"_s, certificates->path(u"server.key"_s)}))
            << server.error.toStdString();
        ASSERT_TRUE(server.url.startsWith(u"https://"_s)) << server.url.toStdString();
    }

    static OnlineOptions trusting() {
        OnlineOptions options;
        options.extra_ca_certificates = QSslCertificate::fromPath(certificates->path(u"ca.pem"_s));
        return options;
    }

    static inline TestCertificates* certificates = nullptr;
    // Declared before the server and so destroyed after it: the process is stopped before the
    // folder holding its database is removed.
    QTemporaryDir db_dir;
    ScoreServer server;
};

TEST_F(TlsTest, TrustedServerTakesClaimsUploadsAndBoards) {
    // fromPath() returns an empty list when it finds no certificate, which would otherwise surface
    // only later as a refused connection.
    ASSERT_EQ(trusting().extra_ca_certificates.size(), 1);
    Device device;
    device.point_at(server.url);
    Online& online = device.open_settled(trusting());
    EXPECT_EQ(online.state, Net::ONLINE);
    EXPECT_EQ(device.claim(u"Sara"_s), QString());
    online.submit(640);
    ASSERT_TRUE(device.settle());
    EXPECT_TRUE(device.saved_queue().isEmpty());
    // The database started empty, so the single score of 640 ranks first.
    EXPECT_EQ(online.last_rank, 1);
    const auto [ok, data] = device.board();
    EXPECT_TRUE(ok);
    EXPECT_EQ(data.top.size(), 1);
}

TEST_F(TlsTest, UntrustedServerIsRefusedAndTheQueueKept) {
    Device device;
    device.point_at(server.url);
    {
        // Puts a queued score on disk before the client opens, in a scope that ends this store
        // first.
        Store store(device.dir.path(), device.i18n, device.clock);
        store.nickname = u"Sara"_s;
        store.pending_scores.set(u"endless"_s, 640);
        ASSERT_TRUE(store.save());
    }
    // Without the extra authority the server's certificate does not verify, so the client stays
    // offline.
    Online& online = device.open_settled();
    EXPECT_EQ(online.state, Net::OFFLINE);
    EXPECT_EQ(device.claim(u"Nima"_s), u"offline"_s);
    EXPECT_FALSE(device.board().first);
    EXPECT_EQ(device.saved_queue(), queue_of({{u"endless"_s, 640}}));

    // Nothing got through: a client that trusts the server sees an empty board.
    Device witness;
    witness.point_at(server.url);
    witness.open_settled(trusting());
    const auto [ok, data] = witness.board();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(data.top.isEmpty());
}

}  // namespace
}  // namespace tilvana
