// Entry of faxconf: hands the command line to the run, whose result is the exit status.
#include "faxconf/faxconf.h"

int main(int argc, char **argv) { return faxconf_run(argc, argv); }
