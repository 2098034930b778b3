// The installation run (placeholder until the phases arrive).
#include "install/driver/run.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

int install_main(int argc, char **argv) {
    if (argc > 1 && strcasecmp(argv[1], "-v") == 0) {
        std::printf("INSTALL Version 3.20.20\n");
        return 0;
    }
    return 0;
}
