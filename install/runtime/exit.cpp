// The one way out of INSTALL and its host errors (see exit.h).
#include "install/runtime/exit.h"

#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "install/runtime/os.h"
#include "install/runtime/os_terminal.h"

namespace {

// The way out: the hook the program registers, the end signal noted and not yet taken
// up, whether program_exit is under way (both read by the signal handler), and whether
// the script set a return value and whether the run went on past damage.
struct ExitState {
    ExitHook hook = nullptr;
    ExitStop stop = nullptr;
    volatile sig_atomic_t end_signal = 0;
    volatile sig_atomic_t leaving = 0;
    bool return_value_set = false;
    bool damaged = false; // see note_run_damaged
};
ExitState way_out;

void note_end_signal(int sig) {
    if (way_out.end_signal && !way_out.leaving) _exit(128 + way_out.end_signal);
    if (!way_out.end_signal) way_out.end_signal = sig;
}

void vreport(const char *fmt, va_list ap) {
    std::fflush(stdout);
    std::fputs("INSTALL: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

short exit_status;

void set_return_value(short status) {
    exit_status = status;
    way_out.return_value_set = true;
}

void reset_return_value(void) {
    exit_status = 0;
    way_out.return_value_set = false;
    way_out.damaged = false;
}

void note_run_damaged(void) { way_out.damaged = true; }
bool run_damaged(void) { return way_out.damaged; }

void set_exit_hook(ExitHook hook) {
    way_out.hook = hook;
    way_out.leaving = 0;
}

void set_exit_stop(ExitStop stop) { way_out.stop = stop; }

void catch_end_signals(void) { os_catch_end_signals(note_end_signal); }

void exit_if_signalled(void) {
    if (way_out.end_signal && !way_out.leaving)
        program_exit(EXIT_SIGNALLED, 128 + way_out.end_signal);
}

void program_exit(int way, int status) {
    way_out.leaving = 1;
    if (ExitStop stop = way_out.stop) stop();
    os_ready_stop();
    // A signal that came before this end was taken up decides the status.
    if (way_out.end_signal && way != EXIT_SIGNALLED) {
        way = EXIT_SIGNALLED;
        status = 128 + way_out.end_signal;
    }
    if (ExitHook hook = way_out.hook) hook(way, status);
    std::fflush(stdout);
    std::exit(status);
}

void program_abandon(void) {
    program_exit(EXIT_ABANDONED,
                 way_out.return_value_set ? exit_status : (short)EXIT_STATUS_ABANDONED);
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
