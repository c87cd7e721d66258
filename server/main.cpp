// tilvana-server: the reference score server of the game. See server/README.md.

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "server/score_server.h"
#include "server/server_options.h"
#include "server/wall_clock.h"

int main(int argc, char** argv) {
    using namespace tilvana;
    const CommandLine cl = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (cl.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (!cl.error.empty()) {
        std::fprintf(stderr, "tilvana-server: %s\n\n%s", cl.error.c_str(), usage_text().c_str());
        return 2;
    }

    // The stop signals are taken by one thread with sigwait, never by a handler, so stopping
    // the server happens in ordinary code; every thread started later inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up mid-reply is not a reason to die
    std::signal(SIGXFSZ, SIG_IGN);  // a file size limit fails the write, answered 503, instead

    const SystemWallClock system_clock;
    const FixedWallClock fixed_clock(cl.options.fixed_time_ms.value_or(0));
    const WallClock& clock = cl.options.fixed_time_ms ? static_cast<const WallClock&>(fixed_clock) : system_clock;
    std::string error;
    const auto server = ScoreServer::start(cl.options, clock, error);
    if (!server) {
        std::fprintf(stderr, "tilvana-server: %s\n", error.c_str());
        return 1;
    }

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        server->stop();
    });

    std::printf("listening on %s\n", server->url().c_str());
    std::fflush(stdout);
    const bool stopped = server->serve();

    // serve() only ends through stop(), which the stopper thread called; when it ended on its
    // own after all, this wakes the stopper so it can be joined.
    if (stopper.joinable()) {
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    if (!stopped) {
        std::fprintf(stderr, "tilvana-server: stopped accepting connections\n");
        return 1;
    }
    return 0;
}
