// The version banner: what INSTALL -v shows about this build; and the usage that
// INSTALL --help shows a person starting it by hand.
#include "install/driver/banner.h"

#include <cstdio>

#include "install/runtime/os.h"

// The build switches this edition was made with, in the order they are listed.
static const char *const build_switches[] = {
    "FAPI_TARGET", "FLASHING",  "FREE",       "MIN_MEMORY", "MAX_OPTIONS",
    "NDEBUG",      "NO_BANNER", "OS2_TARGET", "VNL_STRICT",
};

void print_banner(void) {
    std::printf("INSTALL Version 3.20.20\n");
    std::printf("Version Created:   %s  %s\n", "May 01 1993", "17:23:26");
    std::printf("       Switches:\n");
    for (const char *s : build_switches) std::printf("%19s%s\n", "", s);
    std::printf("Compiler version 600\n");
    // The revision record of the main source module.
    std::printf("Work file:     main.c\n");
    std::printf("Archive:       \\SOURCE\\ARCHIVE\\main.c\n");
    std::printf("Revision:      1.8\n");
    std::printf("Checked in:    30 Jul 1991 04:42:44\n");
    std::printf("Last modified: 30 Jul 1991 04:42:40\n");
    std::fflush(stdout);
}

// The README of the source tree the program was built from, and where an installed
// copy finds its own, from the folder of the program.
#ifndef INSTALL_README_PATH
#define INSTALL_README_PATH "README.md"
#endif
#ifndef INSTALL_README_FROM_BIN
#define INSTALL_README_FROM_BIN "../share/doc/installer/README.md"
#endif

void print_usage(void) {
    std::fputs("Usage: INSTALL [-v | --help | MONO | BW]\n"
               "Carries out the installation script INSTALL.DAT found beside the program;\n"
               "-v shows the version banner, MONO and BW choose the monochrome or\n"
               "black-and-white colours.\n"
               "\n"
               "Environment settings:\n"
               "  INSTALL_DRIVES=MAP        drive letters as host directories, for example\n"
               "                            'A=disk1|disk2,floppy;C=/tmp/target,size=20M'\n"
               "                            (without it drive C: is the host's /)\n"
               "  INSTALL_CONSOLE=headless  no drawing; the keys come from INSTALL_KEYS\n"
               "  INSTALL_KEYS=KEYS|@FILE   the key script of an unattended run\n"
               "  INSTALL_RECORD=FILE       record the keys taken as a key script\n"
               "  INSTALL_TRANSCRIPT=FILE   write what was shown and done\n"
               "  INSTALL_TRACE=FILE        write the files and directories made and the\n"
               "                            start-up files changed\n"
               "  INSTALL_OSVERSION=X.Y     the system version scripts see (10.30)\n"
               "  INSTALL_MEMLIMIT=N        a cap on the bytes of the installer's memory\n"
               "  COMSPEC                   its drive holds AUTOEXEC.OS2 and CONFIG.OS2\n"
               "\n",
               stdout);
    std::printf("More in %s\n", os_beside_program(INSTALL_README_FROM_BIN, INSTALL_README_PATH));
    std::fflush(stdout);
}
