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
static bool return_value_set;

void set_return_value(short status) {
    exit_status = status;
    return_value_set = true;
}

void reset_return_value(void) {
    exit_status = 0;
    return_value_set = false;
}

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void program_exit(int way, int status) {
    if (ExitHook hook = exit_hook) hook(way, status);
    std::fflush(stdout);
    std::exit(status);
}

void program_abandon(void) {
    program_exit(EXIT_ABANDONED, return_value_set ? exit_status : EXIT_STATUS_ABANDONED);
}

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
