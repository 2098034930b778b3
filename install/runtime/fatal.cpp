// fatal_error, the last-resort report written where no window can be trusted, and the
// hook through which the platform layer reaches the program's error window.
#include "install/runtime/fatal.h"

#include "install/runtime/exit.h"

#include <cstdio>
#include <cstdlib>

static ErrorWindowHook error_window_hook;

void fatal_error(const char *text) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n\nFATAL ERROR:%s\n\n", text ? text : "");
    std::fflush(stderr);
    program_exit(EXIT_FATAL, 1);
}

void set_error_window_hook(ErrorWindowHook hook) { error_window_hook = hook; }

void runtime_error(const char *text) {
    if (error_window_hook) error_window_hook(text);
    fatal_error(text);
}
