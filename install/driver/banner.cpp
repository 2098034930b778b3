// The version banner: what INSTALL -v shows about this build.
#include "install/driver/banner.h"

#include <cstdio>

// The build switches this edition was made with, in the order they are listed.
static const char *const build_switches[] = {
    "FAPI_TARGET", "FLASHING", "FREE", "MIN_MEMORY", "MAX_OPTIONS",
    "NDEBUG", "NO_BANNER", "OS2_TARGET", "VNL_STRICT",
};

void print_banner(void) {
    std::printf("INSTALL Version 3.20.20\n");
    std::printf("Version Created:   %s  %s\n", "May 01 1993", "17:23:26");
    std::printf("       Switches:\n");
    for (const char *s : build_switches)
        std::printf("%19s%s\n", "", s);
    std::printf("Compiler version 600\n");
    // The revision record of the main source module.
    std::printf("Work file:     main.c\n");
    std::printf("Archive:       \\SOURCE\\ARCHIVE\\main.c\n");
    std::printf("Revision:      1.8\n");
    std::printf("Checked in:    30 Jul 1991 04:42:44\n");
    std::printf("Last modified: 30 Jul 1991 04:42:40\n");
    std::fflush(stdout);
}
