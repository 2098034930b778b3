// The one way out of INSTALL and its host errors (see exit.h).
#include "install/runtime/exit.h"

#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "install/runtime/os_terminal.h"

namespace {

ExitHook exit_hook = nullptr;
volatile sig_atomic_t end_signal = 0;   // the signal noted and not yet taken up
volatile sig_atomic_t leaving = 0;      // program_exit is under way

void note_end_signal(int sig) {
    if (end_signal && !leaving) _exit(128 + end_signal);
    if (!end_signal) end_signal = sig;
}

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
static bool damaged;   // see note_run_damaged

void set_return_value(short status) {
    exit_status = status;
    return_value_set = true;
}

void reset_return_value(void) {
    exit_status = 0;
    return_value_set = false;
    damaged = false;
}

void note_run_damaged(void) { damaged = true; }
bool run_damaged(void) { return damaged; }

void set_exit_hook(ExitHook hook) {
    exit_hook = hook;
    leaving = 0;
}

void catch_end_signals(void) { os_catch_end_signals(note_end_signal); }

void exit_if_signalled(void) {
    if (end_signal && !leaving) program_exit(EXIT_SIGNALLED, 128 + end_signal);
}

void program_exit(int way, int status) {
    leaving = 1;
    // A signal that came before this end was taken up decides the status.
    if (end_signal && way != EXIT_SIGNALLED) {
        way = EXIT_SIGNALLED;
        status = 128 + end_signal;
    }
    if (ExitHook hook = exit_hook) hook(way, status);
    std::fflush(stdout);
    std::exit(status);
}

void program_abandon(void) {
    program_exit(EXIT_ABANDONED, return_value_set ? exit_status : (short)EXIT_STATUS_ABANDONED);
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
