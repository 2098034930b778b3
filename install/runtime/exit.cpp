// The one way out of INSTALL and its host errors (see exit.h).
#include "install/runtime/exit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

ExitHook exit_hook = nullptr;

void vreport(const char *fmt, va_list ap) {
    std::fflush(stdout);
    std::fputs("INSTALL: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

short exit_status;

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void program_exit(int way, int status) {
    if (ExitHook hook = exit_hook) hook(way, status);
    std::fflush(stdout);
    std::exit(status);
}

void program_abandon(void) { program_exit(EXIT_ABANDONED, exit_status); }

void host_report(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vreport(fmt, ap);
    va_end(ap);
}

void host_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vreport(fmt, ap);
    va_end(ap);
    program_exit(EXIT_FATAL, 1);
}
