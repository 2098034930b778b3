// The reports of the platform layer and the memory manager that end the run. The
// last-resort report needs no screen; a failure the user should see in the program's
// error window goes through the hook the program registers at its start.
#pragma once

// "\n\nFATAL ERROR:" text "\n\n" on the error stream, status 1. Used where the
// window system cannot be relied on (the memory manager).
[[noreturn]] void fatal_error(const char *text);

// The program's error window for a failure the run cannot go on from (the script
// report's error_exit, registered by the installation run).
typedef void (*ErrorWindowHook)(const char *text);
void set_error_window_hook(ErrorWindowHook hook);
// text through the registered hook, or through fatal_error when there is none (or the
// hook returns).
[[noreturn]] void runtime_error(const char *text);
