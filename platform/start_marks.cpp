#include "platform/start_marks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tilvana {

namespace {

double monotonic_ms(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

const bool marks_on = std::getenv("TILVANA_START_MARKS") != nullptr;
// When the process began, near enough: until static initialisation it has only been loading
// (on the CPU, one thread), so its CPU time so far is the wall time since exec().
const double started_ms = monotonic_ms(CLOCK_MONOTONIC) - monotonic_ms(CLOCK_PROCESS_CPUTIME_ID);

}  // namespace

void start_mark(const char* what) {
    if (!marks_on) return;
    std::fprintf(stderr, "start %7.1f ms  %s\n", monotonic_ms(CLOCK_MONOTONIC) - started_ms, what);
}

}  // namespace tilvana
