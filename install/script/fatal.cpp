// fatal_error: the last-resort report, written where no window can be trusted.
#include "install/script/report.h"

#include "install/runtime/exit.h"

#include <cstdio>
#include <cstdlib>

void fatal_error(const char *text) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n\nFATAL ERROR:%s\n\n", text ? text : "");
    std::fflush(stderr);
    program_exit(EXIT_FATAL, 1);
}
