// The customisation hooks: empty procedures called at fixed points of a run.
// Called by the driver, system variables, disk request, copy and output files.
#pragma once

struct ProjectRecord;

void hook_program_start(void);
void hook_after_project(void);
void hook_after_screen(void);
void hook_before_install(void);
void hook_after_install(void);
void hook_before_exit_1(void);
void hook_before_exit_2(void);
void hook_variables_ready(ProjectRecord *project);
int hook_disk_check(ProjectRecord *project); // 0; non-zero ends the disk request
void hook_copy_file_a(void);
void hook_copy_file_b(void);
void hook_flush_a(void);
void hook_flush_b(void);
void hook_completion(unsigned short count);
void hook_target_disk(void);
void hook_builtin(void);
// Prints nothing; with INSTALL_TRACE set the line (fmt is "FILE %s\n", "DIR %s\n",
// "EDIT %s\n" or "BACKUP %s\n", each with a full DOS path)
// is appended to that file: the record of what an installation created.
void hook_trace(const char *fmt, const char *arg);
