// The checked file operations: open, read, write, seek and close that ask Retry or
// Abort (with the system's explanation first) instead of failing silently. Called by
// the disk requests, the install pass and the output files, the built-ins, the verbs
// and the start-up edits.
#pragma once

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

int checked_open(const char *path, int flags, int permission);
// Bytes read (always the full length); with a null name an error gives -1 instead.
long checked_read(int handle, void *buffer, unsigned length, const char *name);
// drive: letter or number below 65 (for the free-space message); 0 on success.
int checked_write(int drive, const void *buffer, unsigned length, int handle);
long checked_seek(int handle, long distance, int method, const char *name);
void checked_close(int handle, const char *name);

// The system's explanation of the last failure of the platform layer, or null when it
// has none; *mark (when given) gets the explanation's retry mark.
const char *last_problem(unsigned short *mark);
// The explanation as the first line of the window, when there is one.
void put_problem(int window, const char *problem);
