// Output files and directories: opening destinations with their overwrite modes, append
// and reopen; creating missing directories; the copy verb's file copy. They
// build on the checked file operations (install/disks/checked.h).
// Called by the install pass, the disk requests, the verbs, built-ins and start-up edits.
#pragma once

#include "install/disks/checked.h"

struct ProjectRecord;
struct FileEntry;

enum {
    OUT_PATH_SIZE = 150,
    MKPATH_SIZE = 200,
    MKPATH_PARTS = 15,
    COPY_HANDLES_MAX = 30000,
    COPY_HANDLES_MIN = 512
};

// Opens the destination of entry for writing; -1 when the file is skipped (marked failed).
// A new or replaced file is written under a temporary name in its directory (the output
// under way, below) and takes its name only at finish_output; @APPENDTO output is
// added to the file itself and cut back to its old length if the run ends first.
int s_open_out(ProjectRecord *project, FileEntry *entry);

// The output under way: at most one file at a time, from s_open_out to finish_output.
// The name to open for path: the temporary name while path is the output under way.
const char *output_open_name(const char *path);
// checked_close of the output's handle, remembering that it is closed.
void close_output(int handle, const char *name);
// The output is complete (verified, or kept by the user's choice to skip it): it takes
// its final name, replacing the file it overwrites in the same step.
void finish_output(void);
// The run ends with the output unfinished: the temporary file goes, an appended file
// is cut back to its old length (or removed when the run made it). Run at every exit.
void discard_output(void);
// Creates every missing directory of dir on drive (letter or 0..25) and leaves the
// drive current in it. Returns the result of the last directory change.
int mkpath(ProjectRecord *project, int drive, const char *dir);

// Copies a file keeping its date and time: bytes copied, or -1.
long s_copy(const char *source, const char *destination);
// Copies length bytes (-1: the rest of the input) from input to output.
long copy_handles(int input, int output, long length);

// The drive letter of the copy verb's destination ('.' while no copy runs).
extern char copy_drive_letter;
// The output files' state as at the start of a run (engine_reset).
void reset_output_state(void);
