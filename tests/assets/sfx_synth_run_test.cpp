// The synthesiser itself: run into a scratch folder it must write the committed files again,
// byte for byte, and nothing else; given nowhere to write, it says so and fails.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "sfx_catalogue.h"

namespace tilvana::test {
namespace {

namespace fs = std::filesystem;

// Checks a command-line program from the outside, by its exit code, its stderr and the files it
// leaves. One run, made before the first test, serves the first two tests through the fixture's
// static members, while the last test makes a run of its own for each bad argument list. Each run
// sends stderr to a file inside the scratch folder, so that folder must exist before the program
// starts.
const fs::path ASSETS = SFX_ASSET_DIR;

// A file that cannot be opened reads as an empty string, not as an error.
std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct SynthRun {
    int exit_code = -1;
    std::string errors;  // what the program wrote to stderr
};

// Runs the synthesiser with `args` (already shell-quoted), its stderr kept in `scratch`.
SynthRun run_synth(const std::string& args, const fs::path& scratch) {
    const fs::path err = scratch / "stderr.txt";
    // The emulator variable stays unquoted so that the shell splits it into words and drops it
    // when unset.
    const std::string command =
        "${TILVANA_TEST_EMULATOR:-} '" + std::string(SFX_SYNTH_PATH) + "' " + args + " >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    SynthRun r;
    // std::system returns a wait status, not the exit code itself; -1 stands for a run that did
    // not exit normally and matches no expected code.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.errors = contents(err);
    return r;
}

// Keeps spaces and dollar signs literal in the shell; the path must not contain a single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class SfxSynthRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = fs::temp_directory_path() / ("tilvana_sfx_" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        // Not created here, so the program has to make it; stderr.txt stays beside it, outside the
        // listing of written files.
        out = scratch / "out";
        result = run_synth(quoted(out), scratch);
    }
    static void TearDownTestSuite() { fs::remove_all(scratch); }

    static inline fs::path scratch;
    static inline fs::path out;
    static inline SynthRun result;
};

TEST_F(SfxSynthRun, RewritesEveryPackagedFileByteForByte) {
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    for (const ExpectedSound& s : SFX) {
        const std::string fresh = contents(out / file_name(s));
        const std::string packaged = contents(ASSETS / file_name(s));
        // Two missing files would both read as empty and compare equal, so emptiness is ruled out
        // first.
        ASSERT_FALSE(fresh.empty()) << s.name << " was not written";
        ASSERT_FALSE(packaged.empty()) << s.name << " is not in assets/sfx/";
        // A plain comparison keeps the binary contents out of the failure message.
        EXPECT_TRUE(fresh == packaged)
            << s.name << " differs from the committed file: run sfx_synth on assets/sfx/";
    }
}

TEST_F(SfxSynthRun, WritesTheFourteenSoundsAndNothingElse) {
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    std::set<std::string> written, wanted;
    for (const fs::directory_entry& e : fs::directory_iterator(out))
        written.insert(e.path().filename().string());
    for (const ExpectedSound& s : SFX) wanted.insert(file_name(s));
    EXPECT_EQ(written, wanted);
}

TEST_F(SfxSynthRun, FailsWithAReasonWhereItCannotWrite) {
    struct Case {
        const char* what;
        std::string args;
        int exit_code;
        const char* says;
    };
    const fs::path blocker = scratch / "a_file";
    std::ofstream(blocker) << "not a folder";
    const fs::path occupied = scratch / "occupied";
    // Unlike removed permissions, this stops the write even for root.
    fs::create_directories(occupied / "drop.wav");  // a folder where the first sound must go
    const Case cases[] = {
        {"no folder given", "", 2, "usage: sfx_synth OUTDIR"},
        {"two folders given", quoted(scratch / "x") + " " + quoted(scratch / "y"), 2,
         "usage: sfx_synth OUTDIR"},
        {"a file stands where the folder should be", quoted(blocker / "sfx"), 1, "sfx_synth: "},
        {"the sound's path is taken by a folder", quoted(occupied), 1, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SynthRun r = run_synth(c.args, scratch);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
}

}  // namespace
}  // namespace tilvana::test
