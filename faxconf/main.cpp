// Entry of faxconf: hands the command line to the run, whose result is the exit status.
// A command line of the wrong length (or --help) is still run as far as it goes, as
// the program always did; the usage line follows the program's own messages, on the
// error stream so that what the program prints stays as it is.
#include "faxconf/faxconf.h"

#include <cstdio>

int main(int argc, char **argv) {
    int status = faxconf_run(argc, argv);
    if (argc != 8) {
        std::fflush(stdout);
        std::fputs("\nUsage: faxconf country shutdown fax directory mode voice sender\n", stderr);
    }
    return status;
}
