// Preloaded into the test programs of a cross build under qemu-user. Qt starts a child process
// with clone(CLONE_PIDFD) once the kernel answers its probe, waitid(P_PIDFD), as Linux 5.4 and
// later do; qemu-user 7.2 passes that probe on to the real kernel but refuses the clone, so
// every child a test starts failed to fork. Answering the probe "not supported" makes Qt fall
// back to a plain fork, which qemu runs.

#include <dlfcn.h>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <sys/syscall.h>

namespace {

constexpr long P_PIDFD_TYPE = 3;

using Syscall = long (*)(long, ...);

// The preload is for this program only: its children get the emulator's own -E again.
__attribute__((constructor)) void forget_the_preload() { unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" long syscall(long number, ...) {
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long& arg : a) arg = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_waitid && a[0] == P_PIDFD_TYPE) {
        errno = ENOSYS;
        return -1;
    }
    static const Syscall real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
