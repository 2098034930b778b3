// The installation run: the phases of one run of INSTALL in their order (it allocates
// the copy's buffers, install/engine/buffers.h) and the one exit of a run. Called by
// the entry in main.cpp.
#pragma once

#include <cstdint>

int install_main(int argc, char **argv);
// After a run has ended through its exit hook without leaving the process: every
// module as at the program's start and every block of the memory manager given back,
// so that one process can run one installation after another (the fuzz targets).
void run_reset(void);

// The text attribute of the terse progress line: 0x1F, or 0x0F with the monochrome set.
extern uint8_t highlight_attr;
// The script path worked out from the program's own path ("X:\DIR\INSTALL.DAT").
extern char *default_script_path;

// The release-and-exit step of a completed run: the program ends with the exit status
// of the run (@RETURNVALUE, default 0) through the one exit (install/runtime/exit.h),
// whose hook, registered by the run, releases the buffers first; the exit handlers
// then restore the screen and free the memory. The user-abandon path ends there too.
[[noreturn]] void exit_installation(void);
