// The installation run: the phases of one run of INSTALL in their order, the buffers
// of the copy and their release, and the one exit of a run. Called by the entry in
// main.cpp; the install pass uses the buffers.
#pragma once

#include <cstdint>

enum {
    COPY_BUFFER_SIZE = 5120,    // the copy buffer ("init")
    WORK_BUFFER_SIZE = 4096,    // initial size of the second work buffer ("init 2")
};

int install_main(int argc, char **argv);

// The copy buffer and its three pointers (start, current fill position, end).
extern unsigned char *copy_buffer;
extern unsigned char *copy_fill;
extern unsigned char *copy_end;
// The second work buffer and its size (a program-wide setting, initially 4,096).
extern unsigned char *work_buffer;
extern unsigned work_buffer_size;
// The text attribute of the terse progress line: 0x1F, or 0x0F with the monochrome set.
extern uint8_t highlight_attr;
// The script path worked out from the program's own path ("X:\DIR\INSTALL.DAT").
extern char *default_script_path;

// Releases the copy buffer, the second work buffer and the decompressor's work areas,
// at most once per run (later calls do nothing).
void release_buffers(void);
// The release-and-exit step of a completed run: the program ends with the exit status
// of the run (@RETURNVALUE, default 0) through the one exit (install/runtime/exit.h),
// whose hook, registered by the run, releases the buffers first; the exit handlers
// then restore the screen and free the memory. The user-abandon path ends there too.
[[noreturn]] void exit_installation(void);
