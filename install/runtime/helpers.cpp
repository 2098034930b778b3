// Helper threads of a run: the setting and the processors, and a start that keeps the
// signals with the installer's thread.
#include "install/runtime/helpers.h"

#include <csignal>
#include <cstdlib>
#include <sched.h>

long threads_setting(void) {
    const char *e = std::getenv("INSTALL_THREADS");
    if (!e) return 0;
    char *end = nullptr;
    long n = std::strtol(e, &end, 10);
    return end != e && *end == 0 && n >= 1 ? n : 0;
}

unsigned processors_allowed(void) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n < 1 ? 1U : (unsigned)n;
}

bool start_helper(pthread_t *tid, void *(*routine)(void *), void *arg) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    bool made = pthread_create(tid, nullptr, routine, arg) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return made;
}
