// The customisation hooks: empty on purpose, so that a product build can fill them
// in at the points where the run calls them. Only the trace hook has a body here.
#include "install/model/hooks.h"

#include <cstdio>

#include "install/runtime/os.h"

void hook_program_start(void) {}
void hook_after_project(void) {}
void hook_after_screen(void) {}
void hook_before_install(void) {}
void hook_after_install(void) {}
void hook_before_exit_1(void) {}
void hook_before_exit_2(void) {}
void hook_variables_ready(ProjectRecord *) {}
int hook_disk_check(ProjectRecord *) { return 0; }
void hook_copy_file_a(void) {}
void hook_copy_file_b(void) {}
void hook_flush_a(void) {}
void hook_flush_b(void) {}
void hook_completion(unsigned short) {}
void hook_target_disk(void) {}
void hook_builtin(void) {}

void hook_trace(const char *fmt, const char *arg) {
    // The screen never sees it; with INSTALL_TRACE the line becomes the record
    // of what this installation created; without it there is nothing to write.
    if (!os_tracing()) return;
    char line[600];
    std::snprintf(line, sizeof line, fmt, arg ? arg : "");
    os_trace(line);
}
