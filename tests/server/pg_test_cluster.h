#pragma once
// PostgreSQL for the server's tests: clusters started by pg_cluster.sh, and a fresh database on
// one of them for each test. Under CTest one shared cluster is started before the server's tests
// and stopped after them (TILVANA_PG_ROOT names its folder, and every cluster a test starts
// goes there too, so whatever happens to a test the cleanup stops them all); a test program run
// on its own starts its own shared cluster and stops it when it exits.

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace tilvana {

inline std::string pg_script(const std::string& args) {
    const std::string command = std::string(TILVANA_PG_CLUSTER_SCRIPT) + " " + args;
    FILE* out = popen(command.c_str(), "r");
    if (!out) throw std::runtime_error("cannot run " + command);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out)) text += buf;
    if (pclose(out) != 0) throw std::runtime_error(command + " failed");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A cluster of its own in a new folder, stopped and removed with the object.
class PgCluster {
public:
    PgCluster() {
        const char* root = std::getenv("TILVANA_PG_ROOT");
        std::string pattern = root ? std::string(root) + "/cluster-XXXXXX"
                                   : (std::filesystem::temp_directory_path() / "tilvana-pg-XXXXXX").string();
        if (root) std::filesystem::create_directories(root);
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        _dir = pattern;
        _uri = pg_script("start " + _dir);
    }
    ~PgCluster() {
        try {
            pg_script("stop " + _dir);
        } catch (const std::exception&) {
        }
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // postgresql://tilvana@127.0.0.1:PORT/postgres
    const std::string& uri() const { return _uri; }
    // Stops it as a crash would (every connection cut, nothing flushed on the way out).
    void halt() { pg_script("halt " + _dir); }
    void resume() { pg_script("resume " + _dir); }

private:
    std::string _dir;
    std::string _uri;
};

// The cluster the tests of this process share.
inline const std::string& shared_pg_uri() {
    static const std::string uri = [] {
        if (const char* root = std::getenv("TILVANA_PG_ROOT")) {
            std::ifstream shared(std::string(root) + "/shared.uri");
            std::string line;
            if (std::getline(shared, line) && !line.empty()) return line;
        }
        static PgCluster own;  // stopped when the program exits
        return own.uri();
    }();
    return uri;
}

inline void pg_exec(const std::string& uri, const std::string& sql) {
    PGconn* conn = PQconnectdb(uri.c_str());
    const bool connected = PQstatus(conn) == CONNECTION_OK;
    PGresult* r = connected ? PQexec(conn, sql.c_str()) : nullptr;
    const bool ok = r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
    const std::string error = PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    if (!ok) throw std::runtime_error(sql + ": " + error);
}

// The first column of the first row a query answers.
inline std::string pg_value(const std::string& uri, const std::string& sql) {
    PGconn* conn = PQconnectdb(uri.c_str());
    PGresult* r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.c_str()) : nullptr;
    const bool ok = r && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
    const std::string value = ok ? PQgetvalue(r, 0, 0) : "";
    const std::string error = PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    if (!ok) throw std::runtime_error(sql + ": " + error);
    return value;
}

// A new, empty database on a cluster, dropped with the object.
class PgDatabase {
public:
    explicit PgDatabase(const std::string& cluster_uri = shared_pg_uri()) : _admin(cluster_uri) {
        static std::atomic<int> counter{0};
        _name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        pg_exec(_admin, "CREATE DATABASE " + _name);
        _uri = _admin.substr(0, _admin.rfind('/') + 1) + _name;
    }
    ~PgDatabase() {
        try {
            pg_exec(_admin, "DROP DATABASE IF EXISTS " + _name + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
    }
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    const std::string& uri() const { return _uri; }

private:
    std::string _admin;
    std::string _name;
    std::string _uri;
};

}  // namespace tilvana
