#pragma once
// The real tilvana-server program as a child process, started the way the game's integration
// tests start it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/dies_with_parent.h"

extern char** environ;

namespace tilvana {

// A child process running the server binary, its stdout on a pipe.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        // In a cross build the emulator named by TILVANA_TEST_EMULATOR (words split at spaces)
        // starts the server.
        std::vector<std::string> all;
        if (const char* emulator = std::getenv("TILVANA_TEST_EMULATOR")) {
            std::istringstream words(emulator);
            for (std::string w; words >> w;) all.push_back(w);
        }
        all.push_back(TILVANA_SERVER_BINARY);
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        _pid = fork();
        if (_pid == 0) {
            // Only calls that are safe between fork and exec; the server ends with the test.
            test::die_with_parent(parent);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        _out = out[0];
        if (_pid < 0) throw std::runtime_error("cannot start " + std::string(TILVANA_SERVER_BINARY));
    }
    ~ServerProcess() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        close(_out);
    }

    // The first line the program prints, waiting up to 10 s for it.
    std::string first_line() {
        std::string line;
        for (;;) {
            pollfd p{_out, POLLIN, 0};
            if (poll(&p, 1, 10'000) <= 0) return line;
            char c;
            if (read(_out, &c, 1) != 1 || c == '\n') return line;
            line.push_back(c);
        }
    }
    // Everything it prints until it closes its stdout.
    std::string rest_of_output() {
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = read(_out, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
        return text;
    }

    // Sends sig and returns the exit status (or -signal when a signal ended it).
    int stop(int sig) {
        kill(_pid, sig);
        return wait_exit();
    }
    int wait_exit() {
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    pid_t pid() const { return _pid; }

private:
    pid_t _pid = -1;
    int _out = -1;
};

inline int port_of(const std::string& listening_line) {
    const auto colon = listening_line.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(listening_line.c_str() + colon + 1);
}


// The resident memory of a process in KiB, from /proc; 0 when it cannot be read.
inline long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace tilvana
