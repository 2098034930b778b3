// The installation run (placeholder until the phases arrive).
#include "install/driver/run.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "install/driver/banner.h"
#include "install/driver/hooks.h"
#include "install/runtime/os.h"

int install_main(int argc, char **argv) {
    hook_program_start();
    if (argc > 1 && strcasecmp(argv[1], "-v") == 0) {
        print_banner();
        std::exit(0);
    }
    // The drive map and the other settings are checked before the screen starts,
    // so that a bad one is reported on a plain error stream.
    platform_init(argc > 0 ? argv[0] : nullptr);
    return 0;
}
