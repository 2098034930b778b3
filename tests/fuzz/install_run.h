// One headless run of the installer in the fuzzer's own process: the drive map, the key
// script and the program's path on the first disk, then the run's entry as the
// program's own main calls it, and every module put back for the next input. Used by the
// targets that fuzz what a run reads from its disks.
#pragma once

#include <stdlib.h>

#include <string>

#include "install/driver/run.h"
#include "install/startup/startup.h"
#include "tests/fuzz/in_process.h"

namespace fuzz {

struct InstallRun {
    std::string drives;  // INSTALL_DRIVES
    std::string keys;    // INSTALL_KEYS
    std::string program; // host path of INSTALL on the first disk
};

inline void install_body(void *arg) {
    InstallRun *r = (InstallRun *)arg;
    setenv("INSTALL_DRIVES", r->drives.c_str(), 1);
    setenv("INSTALL_CONSOLE", "headless", 1);
    setenv("INSTALL_KEYS", r->keys.c_str(), 1);
    // Nothing a fuzzed script names may be found on the host's own search path.
    setenv("PATH", "/nonexistent", 1);
    unsetenv("INSTALL_TRANSCRIPT");
    unsetenv("INSTALL_RECORD");
    unsetenv("INSTALL_TRACE");
    char *argv[] = {(char *)r->program.c_str(), nullptr};
    exit(install_main(1, argv));
}

// Runs the installation and returns its exit status; a start-up edit under way is undone
// as the exit handlers would, while its record stands.
inline int install_in_process(InstallRun &run) {
    int status = run_in_process(install_body, &run, undo_startup_edit);
    run_reset();
    return status;
}

// The answers of a run: Esc and Enter, and enough of them for the dialogs a damaged disk
// raises; when they run out the run ends as the key script's end says.
inline const char *esc_enter_keys() {
    return "Esc Enter Esc Enter Esc Enter Esc Enter Space Esc Enter Esc Enter Esc Enter";
}

} // namespace fuzz
