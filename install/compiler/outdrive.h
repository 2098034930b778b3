// The blocks that talk to the user about where the product goes: @GETOUTDRIVE with
// @SUPPRESS, @GETSUBDIR with its answer normalisation, @DISPLAY (@WELCOME), and the
// question for the output drive. Called by the compile driver. The disk-type question
// belongs to the drive records (install/disks/target.h); local_window itself lives with
// the built-ins (install/vars/builtins.h).
#pragma once

struct ProjectRecord;

enum { SUBDIR_EDIT_MAX = 100, SUBDIR_ANSWER_MAX = 255 };

void get_out_drive(int handle, ProjectRecord *project);
void get_subdir(int handle, ProjectRecord *project);
void display_block(int handle, ProjectRecord *project);

// The normalisation of a subdirectory answer (upper case, blanks trimmed, one leading
// and one trailing backslash) into out (at least size bytes).
void normalise_subdir_answer(const char *answer, char *out, unsigned size);
