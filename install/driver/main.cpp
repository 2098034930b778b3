// Entry of INSTALL: hands the command line to the installation run.
#include "install/driver/run.h"

int main(int argc, char **argv) { return install_main(argc, argv); }
