// The real tilvana-server program, started the way the game's integration tests start it.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/server_fixture.h"
#include "server/server_process.h"
#include "server/sqlite_file.h"

namespace tilvana {
namespace {

// Runs the server as a child process and judges it from outside, by its exit code, its standard
// output and its answers over HTTP and TLS. Servers are started on port 0, so a test has to read
// the first output line to learn the real port before it can connect a client. The database lies
// in the fixture's temporary directory and outlives a single server, which lets a second run read
// what a killed one had written. Unusable options end the program with code 2, while a database or
// certificate that cannot be used ends it with code 1.
class BinaryTest : public ::testing::Test {
protected:
    std::vector<std::string> args(std::vector<std::string> extra = {}) {
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // The database path is the same at each call within a test, so two servers started in turn
        // share their data.
        std::vector<std::string> a{"--port", "0", "--db", dir.file("scores.db"), "--rate-limit", "0"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    TempDir dir;
};

TEST_F(BinaryTest, PrintsWhereItListensServesAndStopsCleanlyOnSigterm) {
    ServerProcess server(args());
    const std::string line = server.first_line();
    // rfind with position 0 only looks at the start of the line, which makes it a prefix test; the
    // port after it differs from run to run.
    ASSERT_EQ(line.rfind("listening on http://127.0.0.1:", 0), 0u) << line;
    GameClient client(port_of(line));
    EXPECT_EQ(client.get("/healthz").status, 200);
    EXPECT_EQ(client.claim(device(1), "Ava").status, 200);
    EXPECT_EQ(client.upload(device(1), 42).integer("rank"), 1);
    EXPECT_EQ(server.stop(SIGTERM), 0);
    EXPECT_EQ(server.rest_of_output(), "");  // exactly one line on stdout
}

TEST_F(BinaryTest, StopsCleanlyOnSigintWhileAClientHoldsAConnection) {
    ServerProcess server(args());
    GameClient client(port_of(server.first_line()));
    ASSERT_EQ(client.get("/healthz").status, 200);  // the connection stays open for more
    // The idle connection must not keep the server from ending, nor turn its exit code into a
    // failure.
    EXPECT_EQ(server.stop(SIGINT), 0);
}

TEST_F(BinaryTest, AKilledServerLosesNoAnsweredWrite) {
    // Both runs on one server day, so the daily score is read back from the day it was sent on
    // even when the test runs across the server's midnight.
    const std::vector<std::string> noon = {"--fixed-time", "2024-12-20T08:30:00Z"};
    {
        ServerProcess server(args(noon));
        GameClient client(port_of(server.first_line()));
        ASSERT_EQ(client.claim(device(1), "Ava").status, 200);
        ASSERT_EQ(client.upload(device(1), 4242).status, 200);
        ASSERT_EQ(client.upload(device(1), 77, "daily").status, 200);
        // A negative result is the number of the signal that ended the process. SIGKILL cannot be
        // caught, so the server has no chance to write anything on the way out: what it had
        // answered must already be stored.
        EXPECT_EQ(server.stop(SIGKILL), -SIGKILL);
    }
    // The same database file and the same fixed time as the first run.
    ServerProcess again(args(noon));
    GameClient client(port_of(again.first_line()));
    EXPECT_EQ(rows_of(client.board()), std::vector<std::string>{"1 Ava 4242"});
    EXPECT_EQ(rows_of(client.board("daily")), std::vector<std::string>{"1 Ava 77"});
    // The nickname survived as well, and it is compared without regard to case: another device
    // asking for AVA collides with Ava.
    EXPECT_EQ(client.claim(device(2), "AVA").status, 409);
}

TEST_F(BinaryTest, RefusesUnusableOptionsWithExitCode2) {
    // The options are passed without args(), so that each server sees only the faulty ones.
    // Besides values out of range there are options lacking something: --port without a value, a
    // certificate without its key and a fixed time without a time of day.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--port", "70000"}, {"--port"}, {"--day-offset", "3:30"},
                                               {"--rate-limit", "-1"}, {"--tls-cert", "x.pem"}, {"--bogus"},
                                               {"--claim-limit", "-1"}, {"--threads", "0"}, {"--request-timeout", "0"},
                                               {"--max-headers", "x"}, {"--max-header-bytes", "10"},
                                               {"--max-body-bytes", "100"},
                                               {"--fixed-time", "2024-12-20"}}) {
        SCOPED_TRACE(bad.front());
        ServerProcess server(bad);
        EXPECT_EQ(server.wait_exit(), 2);
        // Nothing may appear on standard output, where a caller would look for the listening line.
        EXPECT_EQ(server.rest_of_output(), "");
    }
}

TEST_F(BinaryTest, HelpDocumentsEveryOption) {
    ServerProcess server({"--help"});
    EXPECT_EQ(server.wait_exit(), 0);
    // The help text goes to standard output, and the server ends by itself without ever listening.
    const std::string text = server.rest_of_output();
    for (const char* option : {"--listen", "--port", "--db", "--tls-cert", "--tls-key", "--day-offset", "--rate-limit",
                               "--claim-limit", "--threads", "--request-timeout", "--idle-timeout", "--max-connections",
                               "--max-connections-per-address", "--max-header-bytes", "--max-headers", "--max-body-bytes",
                               "--fixed-time"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST_F(BinaryTest, ADatabaseItCannotOpenIsAnErrorNotAnEmptyBoard) {
    {
        // The inner block closes the stream, so the whole content is in the file before the server
        // opens it.
        std::ofstream junk(dir.file("junk.db"));
        junk << std::string(8192, 'j');
    }
    ServerProcess server({"--port", "0", "--db", dir.file("junk.db")});
    EXPECT_EQ(server.wait_exit(), 1);
    EXPECT_EQ(server.rest_of_output(), "");

    // A file of ours with a schema number no server wrote.
    const std::string odd = dir.file("odd.db");
    // A readable SQLite file with tables, so unlike the junk file it can only be refused for its
    // numbers.
    run_sql(odd, "CREATE TABLE devices (device_id TEXT); CREATE TABLE scores (device_id TEXT);"
                 "PRAGMA application_id = 1416394323; PRAGMA user_version = -1;");
    ServerProcess refused({"--port", "0", "--db", odd});
    EXPECT_EQ(refused.wait_exit(), 1);
    EXPECT_EQ(refused.rest_of_output(), "");
}

// A self-signed certificate for 127.0.0.1, written as PEM files; returns false on any failure.
bool write_self_signed(const std::string& cert_path, const std::string& key_path) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // Both objects may be null after a failure; the flag then skips all further steps up to the
    // clean-up at the end.
    bool ok = key && cert;
    if (ok) {
        X509_set_version(cert, X509_VERSION_3);  // extensions need a version 3 certificate
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from one minute ago until one hour from now, so a small difference between clocks
        // does not make it invalid.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer and subject are the same name, which is what makes the certificate self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // The client connects to an IP address, so the address has to be in subjectAltName for
        // verification to succeed. CA:TRUE lets the same certificate serve as the client's trusted
        // authority.
        for (const char* ext : {"subjectAltName=IP:127.0.0.1", "basicConstraints=critical,CA:TRUE"}) {
            const std::string text(ext);
            // Splits at the first equals sign: the second entry becomes the name basicConstraints
            // and the value critical,CA:TRUE.
            const auto eq = text.find('=');
            X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &ctx, text.substr(0, eq).c_str(), text.substr(eq + 1).c_str());
            ok = ok && e && X509_add_ext(cert, e, -1);
            // X509_add_ext stores a copy, so the extension is freed here whether or not it was
            // added; freeing null does nothing.
            X509_EXTENSION_free(e);
        }
        // Signing comes last because the signature covers the fields and extensions set above.
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    FILE* c = ok ? std::fopen(cert_path.c_str(), "w") : nullptr;
    FILE* k = ok ? std::fopen(key_path.c_str(), "w") : nullptr;
    // The key is written without a cipher, so the server can read it without a passphrase.
    ok = ok && c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    // Both free functions accept null, so this also serves the case where creating the key or
    // certificate failed.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

TEST_F(BinaryTest, ServesHttpsWithTheGivenCertificate) {
    const std::string cert = dir.file("cert.pem");
    const std::string key = dir.file("key.pem");
    ASSERT_TRUE(write_self_signed(cert, key));
    ServerProcess server(args({"--tls-cert", cert, "--tls-key", key}));
    const std::string line = server.first_line();
    ASSERT_EQ(line.rfind("listening on https://127.0.0.1:", 0), 0u) << line;

    httplib::SSLClient trusting("127.0.0.1", port_of(line));
    // The server's own certificate is the only authority given, so the request succeeds only if
    // the server presents that one.
    trusting.set_ca_cert_path(cert.c_str());
    trusting.enable_server_certificate_verification(true);
    const auto res = trusting.Post("/api/kavoro/nickname",
                                   R"({"device_id":")" + device(1) + R"(","nickname":"Ava"})", "application/json");
    // The result is empty when no response came, and has to be checked before it is dereferenced.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"nickname":"Ava"})");

    // Plain HTTP to the TLS port gets no reply.
    GameClient plain(port_of(line));
    // A status of 0 stands for no HTTP answer at all.
    EXPECT_EQ(plain.get("/healthz").status, 0);
    // The failed handshake before it must not spoil the clean stop.
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Whether a TLS client limited to one protocol version (and, for TLS 1.2 and older, to the
// given cipher suites) completes a handshake with the server.
bool handshakes(int port, int version, const char* ciphers) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // Setting minimum and maximum to the same version leaves the client no other to fall back on.
    SSL_CTX_set_min_proto_version(ctx, version);
    SSL_CTX_set_max_proto_version(ctx, version);
    if (ciphers) SSL_CTX_set_cipher_list(ctx, ciphers);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each wait for the server to five seconds, so a silent server makes the handshake fail
    // instead of hanging the test.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        ok = SSL_connect(ssl) == 1;
        // Only after a completed handshake; OpenSSL does not allow a shutdown on a connection that
        // failed.
        if (ok) SSL_shutdown(ssl);
        // SSL_set_fd does not hand over the socket, so the socket is closed separately below.
        SSL_free(ssl);
    }
    ::close(fd);
    SSL_CTX_free(ctx);
    return ok;
}

// The suites of the usual "intermediate" server configuration: TLS 1.3, and TLS 1.2 with
// forward secrecy and authenticated encryption only.
TEST_F(BinaryTest, TlsOffersOnlyModernSuites) {
    const std::string cert = dir.file("cert.pem");
    const std::string key = dir.file("key.pem");
    ASSERT_TRUE(write_self_signed(cert, key));
    ServerProcess server(args({"--tls-cert", cert, "--tls-key", key}));
    const int port = port_of(server.first_line());
    // The TLS 1.2 suites name ECDSA because the test certificate has an elliptic-curve key. The
    // ones ending in plain SHA, and the ECDHE ones with SHA256 or SHA384 but no GCM or CHACHA20,
    // use CBC without authenticated encryption. For TLS 1.1 the client's security level is lowered
    // to 0, so that the client itself does not rule out the old version.
    const struct {
        int version;
        const char* ciphers;
        bool accepted;
    } cases[] = {
        {TLS1_3_VERSION, nullptr, true},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES256-GCM-SHA384", true},
        {TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA", false},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA", false},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", false},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA384", false},
        {TLS1_2_VERSION, "AES128-GCM-SHA256", false},  // no forward secrecy
        {TLS1_1_VERSION, "ALL:@SECLEVEL=0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handshakes(port, c.version, c.ciphers), c.accepted) << std::hex << c.version << " " << (c.ciphers ? c.ciphers : "");
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(BinaryTest, AMissingCertificateIsAnError) {
    // The options are complete and well formed, so this is a failure at start with code 1, not a
    // refused command line with code 2.
    ServerProcess server(args({"--tls-cert", dir.file("none.pem"), "--tls-key", dir.file("none.key")}));
    EXPECT_EQ(server.wait_exit(), 1);
}

// Whether a process is gone or only waits to be reaped.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // Linux removes the entry once the process has been reaped, so a file that cannot be read
    // means it is gone.
    if (!std::getline(stat, text)) return true;
    // The program name stands in parentheses and may itself contain spaces or a closing one, so
    // the last one is searched for. In "1234 (name) Z 1" the state letter is two characters after
    // it. Z is a process waiting to be reaped and X a dead one.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

// A test process that crashes takes the server it started with it.
TEST_F(BinaryTest, AServerStartedByATestEndsWhenTheTestProcessDies) {
    // The server is started by the child, so its process id has to come back to this process
    // through a pipe.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t test_process = fork();
    ASSERT_GE(test_process, 0);
    if (test_process == 0) {
        close(report[0]);
        ServerProcess server(args());
        server.first_line();  // up and listening
        const pid_t pid = server.pid();
        // _exit ends the child at once, without running the rest of the test program in the copy.
        if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(2);
        abort();  // as a failing test would crash, without the fixture's clean-up
    }
    // With this end closed, the read below sees the end of the pipe if the child dies before it
    // reports, instead of waiting forever.
    close(report[1]);
    pid_t server = -1;
    const bool reported = read(report[0], &server, sizeof server) == sizeof server;
    close(report[0]);
    // Reaps the child before the assertion, so that it is not left behind when the report failed.
    waitpid(test_process, nullptr, 0);
    ASSERT_TRUE(reported);
    bool gone = false;
    // The server's end may come a little after the child's, so this polls every 10 ms, up to 3000
    // times or about 30 seconds, and stops as soon as the process has ended.
    for (int i = 0; i < 3000 && !(gone = ended(server)); ++i) usleep(10'000);
    EXPECT_TRUE(gone) << "the server outlived the test that started it";
    // A server that did survive is killed here, so that a failing test does not leave it running.
    if (!gone) kill(server, SIGKILL);
}


}  // namespace
}  // namespace tilvana
