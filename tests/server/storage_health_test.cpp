// The database file as the server finds it at start, and the health probe while it runs.

#include <sqlite3.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>

#include "server/score_db.h"
#include "server/server_fixture.h"
#include "server/server_process.h"
#include "server/sqlite_file.h"

namespace tilvana {
namespace {

// Checks what happens to a database file when it is opened, and how a running server behaves when
// its storage stops taking writes. The start-up tests prepare a file with run_sql, with ScoreDb
// itself or by overwriting pages, then compare file_bytes taken before and after the attempt, so
// even a one-byte change shows. The health test keeps one server process running, withdraws its
// ability to write files through a resource limit, and follows the same client through failure and
// recovery.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the id through its own connection, so the answer comes from the file and not from ScoreDb.
// It gives -1 when the statement cannot be prepared or yields no row; finalizing a null statement
// does nothing, so the clean-up needs no branch.
std::int64_t application_id(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::int64_t id = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        id = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return id;
}

struct ForeignCase {
    const char* what;
    const char* sql;
};

// Failure messages show the description, because the generated test names carry only an index: the
// descriptions hold spaces and apostrophes, which gtest does not accept in names.
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.what; }

class ForeignFile : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignFile, IsRefusedAndLeftAsItIs) {
    TempDir dir;
    const std::string path = dir.file("other.db");
    run_sql(path, GetParam().sql);
    // Taken after run_sql has closed its connection, so it holds the finished file.
    const std::string before = file_bytes(path);
    std::string error;
    EXPECT_FALSE(ScoreDb::open(path, error));
    EXPECT_NE(error.find("left as it is"), std::string::npos) << error;
    EXPECT_EQ(file_bytes(path), before);
    // SQLite puts this file beside a database in WAL mode; its absence shows that the refusal left
    // no log behind.
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForeignFile,
    ::testing::Values(
        ForeignCase{"another program's tables", "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('hi');"},
        ForeignCase{"another program's id", "PRAGMA application_id = 1234; CREATE TABLE t (x);"},
        ForeignCase{"another id on tables named like ours",
                    "PRAGMA application_id = 99; CREATE TABLE devices (x); CREATE TABLE scores (y);"},
        ForeignCase{"tables named like ours but no version", "CREATE TABLE devices (x); CREATE TABLE scores (y);"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(OwnFile, ANewFileIsMarkedAsOurs) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    std::string error;
    ASSERT_TRUE(ScoreDb::open(path, error)) << error;
    EXPECT_EQ(application_id(path), ScoreDb::APPLICATION_ID);
    ASSERT_TRUE(ScoreDb::open(path, error)) << error;  // and taken again
}

// A file with damaged pages behind a sound header.
TEST(OwnFile, ADamagedFileStopsTheServerAtStartAndIsLeftAsItIs) {
    TempDir dir;
    const std::string path = dir.file("scores.db");
    {
        std::string error;
        auto db = ScoreDb::open(path, error);
        ASSERT_TRUE(db) << error;
        // A name and a score for each of 3000 devices make the file large enough for the damage
        // below.
        for (int i = 0; i < 3000; ++i) {
            ASSERT_EQ(db->claim_nickname(device(i), *nickname_forms("player" + std::to_string(i)), i),
                      ClaimResult::claimed);
            ASSERT_TRUE(db->submit_score(device(i), {"endless", 0}, 1000 + i, i));
        }
    }
    // The block above has ended db by now, so these are the bytes it left on disk.
    std::string bytes = file_bytes(path);
    // Guards the indexing below: the file must exceed 163840 bytes, well past the last byte
    // overwritten.
    ASSERT_GT(bytes.size(), 40u * 4096);
    // Overwrites bytes 81920 to 98303 and leaves the start of the file alone, so the header still
    // looks right. The first byte written is 13 and the next 20, wrapping at 256.
    for (std::size_t at = 20 * 4096; at < 24 * 4096; ++at) bytes[at] = static_cast<char>(at * 7 + 13);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    ServerProcess server({"--port", "0", "--db", path});
    EXPECT_EQ(server.wait_exit(), 1);
    // Nothing on stdout means the server stopped before announcing a port.
    EXPECT_EQ(server.rest_of_output(), "");
    EXPECT_EQ(file_bytes(path), bytes);
}

// Writes fail as on a full disk (a file size limit set on the running server); the probe says so
// and recovers with the storage, without a restart.
TEST(Health, AnswersServiceUnavailableWhileWritesFailAndRecovers) {
    TempDir dir;
    ServerProcess server({"--port", "0", "--db", dir.file("scores.db"), "--rate-limit", "0", "--claim-limit", "0"});
    GameClient client(port_of(server.first_line()));
    ASSERT_EQ(client.claim(device(1), "Ava").status, 200);
    ASSERT_EQ(client.upload(device(1), 1000).integer("rank"), 1);
    ASSERT_EQ(client.get("/healthz").status, 200);

    // Only the soft limit drops to one byte. The hard limit stays unlimited, so the soft one can
    // be raised again later. A write past the limit also raises SIGXFSZ, which ends a process by
    // default, so the server has to outlive that signal to answer at all.
    rlimit tiny{1, RLIM_INFINITY};
    ASSERT_EQ(prlimit(server.pid(), RLIMIT_FSIZE, &tiny, nullptr), 0);
    int failed = 0;
    // The first upload need not be the one that fails, so up to 50 devices try until one gets a
    // 503.
    for (int i = 0; i < 50 && failed == 0; ++i)
        if (client.upload(device(2 + i), 100 + i).status == 503) ++failed;
    EXPECT_EQ(failed, 1);
    const Reply health = client.get("/healthz");
    EXPECT_EQ(health.status, 503);
    EXPECT_TRUE(health.text("error").has_value());
    EXPECT_EQ(client.board().status, 200);  // reads go on
    // A score below the device's best has nothing to write and keeps being answered; a new best
    // cannot be written.
    EXPECT_EQ(client.upload(device(1), 10).integer("rank"), 1);
    EXPECT_EQ(client.upload(device(1), 2000).status, 503);

    rlimit room{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(server.pid(), RLIMIT_FSIZE, &room, nullptr), 0);
    EXPECT_EQ(client.get("/healthz").status, 200);
    EXPECT_EQ(client.upload(device(1), 5000).integer("rank"), 1);
    // Devices 2 and up never claimed a name, so any of their uploads that got through are not
    // listed.
    EXPECT_EQ(rows_of(client.board()), std::vector<std::string>{"1 Ava 5000"});
    // Zero means the server ended by itself on SIGTERM; death by the signal would give -15.
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace tilvana
