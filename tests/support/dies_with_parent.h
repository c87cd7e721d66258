#pragma once
// Programs a test starts end with the test: a test process that crashes or is killed takes the
// servers and helpers it started with it, instead of leaving them running. The kernel sends the
// child SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG); a parent that was gone
// before the child could ask for that ends the child at once.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tilvana::test {

// In the child, between fork and exec: only calls that are safe there.
inline void die_with_parent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
}

}  // namespace tilvana::test
