// Output files and directories: opening destinations with their overwrite modes, append
// and reopen; creating missing directories; the checked file operations that ask Retry
// or Abort instead of failing silently; the copy verb's file copy; trim_dir.
// Called by the install pass, the disk requests, the verbs, built-ins and start-up edits.
#pragma once

struct ProjectRecord;
struct FileEntry;

// Open flags of checked_open (the run-time library's bits).
enum {
    CO_RDONLY = 0x0000,
    CO_WRONLY = 0x0001,
    CO_RDWR = 0x0002,
    CO_APPEND = 0x0008,
    CO_CREAT = 0x0100,
    CO_TRUNC = 0x0200,
    CO_EXCL = 0x0400,
    CO_BINARY = 0x8000,
};
// Permission of checked_open: read only when CP_READ is given without CP_WRITE.
enum { CP_WRITE = 0x0080, CP_READ = 0x0100 };
// Methods of checked_seek.
enum { CS_SET = 0, CS_CUR = 1, CS_END = 2 };

enum { OUT_PATH_SIZE = 150, MKPATH_SIZE = 200, MKPATH_PARTS = 15, TRIM_SIZE = 255,
       COPY_HANDLES_MAX = 30000, COPY_HANDLES_MIN = 512 };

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

int checked_open(const char *path, int flags, int permission);
// Bytes read (always the full length); with a null name an error gives -1 instead.
long checked_read(int handle, void *buffer, unsigned length, const char *name);
// drive: letter or number below 65 (for the free-space message); 0 on success.
int checked_write(int drive, const void *buffer, unsigned length, int handle);
long checked_seek(int handle, long distance, int method, const char *name);
void checked_close(int handle, const char *name);

// Copies a file keeping its date and time: bytes copied, or -1.
long s_copy(const char *source, const char *destination);
// Copies length bytes (-1: the rest of the input) from input to output.
long copy_handles(int input, int output, long length);
// The directory without one trailing backslash (a lone "\" stays); shared buffer.
char *trim_dir(const char *dir);

// The drive letter of the copy verb's destination ('.' while no copy runs).
extern char copy_drive_letter;
// The output files' state as at the start of a run (engine_reset).
void reset_output_state(void);
