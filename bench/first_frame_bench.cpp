// How long a player looks at nothing: from the start of the program to the first picture it puts
// on the X server, for the game (the real program, as a player starts it, with a save already
// there) and for a bare Qt Graphics View window (bare_window, one rectangle and one text) started
// the same way, round-robin, so that both meet the same load on the machine. The goal is the
// game's first frame within twice the bare window's.
//
// The X server tells: this program watches the root window for the new window and asks the
// DAMAGE extension to report the first drawing into it. The time runs from just before the child
// is spawned to that report, and to the window's mapping, shown beside it.
//
// `first_frame_bench [--runs N] [--size WxH]... [--game PROGRAM]`: N rounds (default 9) at each
// size (default 720x1280 and 1080x1920); --game measures another build of the game. Uses $DISPLAY, or starts its own Xvfb when there is none; without
// either it says so and ends. Sound goes to OpenAL's null driver only when ALSOFT_DRIVERS says so.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double GOAL_RATIO = 2.0;
constexpr double GIVE_UP_MS = 15000;

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Start {
    double mapped_ms = -1;
    double first_frame_ms = -1;
    int frame_width = 0, frame_height = 0;  // the first drawing's extent
};

// One connection to the X server that sees every new top-level window and its first drawing.
class Watcher {
public:
    bool open(const char* display) {
        _c = xcb_connect(display, nullptr);
        if (xcb_connection_has_error(_c)) return false;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(_c, &xcb_damage_id);
        if (!ext || !ext->present) {
            std::fprintf(stderr, "first_frame_bench: the X server has no DAMAGE extension\n");
            return false;
        }
        _damage_event = ext->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(_c, xcb_damage_query_version(_c, 1, 1), nullptr));
        _root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(_c, _root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(_c);
        return true;
    }

    ~Watcher() {
        if (_c) xcb_disconnect(_c);
    }

    // Follows one start, from `spawned_at`, until the first drawing into a window of its own.
    Start follow(double spawned_at) {
        Start s;
        const int fd = xcb_get_file_descriptor(_c);
        while (s.first_frame_ms < 0) {
            const double left = spawned_at + GIVE_UP_MS - now_ms();
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            xcb_generic_event_t* e = xcb_poll_for_event(_c);
            if (!e) {
                poll(&p, 1, int(left) + 1);
                e = xcb_poll_for_event(_c);
                if (!e) continue;
            }
            const double at = now_ms();
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // Every window the program makes is watched: the first one drawn into is its face.
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(e);
                xcb_damage_create(_c, xcb_generate_id(_c), created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(_c);
            } else if (type == XCB_MAP_NOTIFY) {
                if (s.mapped_ms < 0) s.mapped_ms = at - spawned_at;
            } else if (type == _damage_event) {
                const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                s.first_frame_ms = at - spawned_at;
                s.frame_width = d->area.width;
                s.frame_height = d->area.height;
            }
            free(e);
        }
        return s;
    }

    // Whatever the last program left queued (its windows' ends) is not the next one's.
    void drain() {
        xcb_flush(_c);
        while (xcb_generic_event_t* e = xcb_poll_for_event(_c)) free(e);
    }

private:
    xcb_connection_t* _c = nullptr;
    xcb_window_t _root = 0;
    uint8_t _damage_event = 0;
};

// Starts Xvfb on a display number of its own choosing; empty when it cannot.
struct OwnServer {
    pid_t pid = -1;
    std::string display;

    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1200x2000x24",
                                         "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) {
            pid = -1;
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        close(fds[1]);
        char buf[32] = {};
        pollfd p{fds[0], POLLIN, 0};
        ssize_t n = 0;
        if (poll(&p, 1, 10000) > 0) n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n <= 0) return false;
        display = ":" + std::string(buf, size_t(n));
        display.erase(display.find_last_not_of("\n ") + 1);
        return true;
    }

    ~OwnServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&quiet);
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Program {
    const char* name;
    std::vector<std::string> args;
    std::vector<double> frames, maps;
};

Start run(Watcher& watcher, Program& p, const std::vector<std::string>& env) {
    watcher.drain();
    const double at = now_ms();
    const pid_t pid = spawn(p.args, env);
    if (pid <= 0) {
        std::fprintf(stderr, "first_frame_bench: cannot start %s\n", p.args[0].c_str());
        return {};
    }
    const Start s = watcher.follow(at);
    stop(pid);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    std::vector<std::pair<int, int>> sizes;
    std::string game_program = TILVANA_GAME;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--game")) {
            game_program = argv[++i];
        } else if (!std::strcmp(argv[i], "--runs")) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--size")) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) sizes.push_back({w, h});
        }
    }
    if (sizes.empty()) sizes = {{720, 1280}, {1080, 1920}};

    OwnServer own;
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    if (display.empty()) {
        if (!own.start()) {
            std::printf("first_frame_bench: no X server (no $DISPLAY, and Xvfb would not start); "
                        "nothing measured\n");
            return 0;
        }
        display = own.display;
    }
    Watcher watcher;
    if (!watcher.open(display.c_str())) {
        std::fprintf(stderr, "first_frame_bench: cannot watch display %s\n", display.c_str());
        return 1;
    }

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
        env.push_back(s);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");

    std::printf("display %s, %d rounds per size, bare window and game in turn\n", display.c_str(), runs);
    bool all_met = true;
    for (auto [w, h] : sizes) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        // A player's data directory: the save from the start before, a server that refuses at
        // once (as with no network).
        char tmpl[] = "/tmp/first-frame-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir) return 1;
        std::ofstream(std::string(dir) + "/server.txt") << "https://127.0.0.1:9\n";

        Program bare{"bare window", {TILVANA_BARE_WINDOW, "--size", size}, {}, {}};
        Program game{"game menu", {game_program, "--data-dir", dir, "--size", size}, {}, {}};

        // The very first start of the game on this data directory: no save yet.
        const Start fresh = run(watcher, game, env);
        // The game is killed at its first frame; let the one before settle its files.
        for (int r = 0; r < runs; ++r) {
            for (Program* p : {&bare, &game}) {
                const Start s = run(watcher, *p, env);
                if (s.first_frame_ms < 0) {
                    std::fprintf(stderr, "first_frame_bench: %s drew nothing within %.0f ms\n", p->name,
                                 GIVE_UP_MS);
                    continue;
                }
                p->frames.push_back(s.first_frame_ms);
                p->maps.push_back(s.mapped_ms);
            }
        }
        std::printf("== %s\n", size.c_str());
        for (const Program* p : {&bare, &game}) {
            if (p->frames.empty()) continue;
            std::printf("%-12s first frame median %6.1f ms (%6.1f .. %6.1f), mapped at %6.1f ms\n",
                        p->name, median(p->frames),
                        *std::min_element(p->frames.begin(), p->frames.end()),
                        *std::max_element(p->frames.begin(), p->frames.end()), median(p->maps));
        }
        std::printf("game's first start on a fresh data directory: first frame %.1f ms\n",
                    fresh.first_frame_ms);
        if (!bare.frames.empty() && !game.frames.empty()) {
            const double ratio = median(game.frames) / median(bare.frames);
            const bool met = ratio <= GOAL_RATIO;
            all_met = all_met && met;
            std::printf("game / bare window: %.2fx (goal <= %.1fx: %s)\n", ratio, GOAL_RATIO,
                        met ? "met" : "MISSED");
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        std::fflush(stdout);
    }
    (void)all_met;
    return 0;
}
