// The installer's own file and drive helpers on top of the platform layer:
// drive numbers 0 (A) to 25 (Z), existence, size, times, current directory,
// path splitting, rename, delete and directory search. Called by most subsystems.
#pragma once

#include "install/runtime/os.h"

enum { PATH_MAX_DOS = 260, TRIM_SIZE = 255 };

int current_drive(void);                 // 0..25
void select_drive(int drive);            // 0..25; callers compare current_drive after
int file_exists(const char *path);       // 1 when a search with 0x37 finds it
int dir_exists(const char *path);        // 1 when that entry is a directory
long file_size(const char *path);        // size of the first entry (0x27), or -1
unsigned long get_file_time(int handle); // packed, 0 on failure
// 0, or -1 when the user chose Ignore in the retry dialog (only with a name).
int set_file_time(int handle, unsigned long packed, const char *path, const char *name);
// The retry dialog of set_file_time: the caller's name, the system's explanation (may
// be null) and the path (may be null); nonzero tries again, 0 gives up on the time.
// The screen registers it when it starts; without it a failure passes as it does
// without a name.
extern int (*file_time_retry_hook)(const char *name, const char *problem, const char *path);
// "X:\DIR" of the current drive into text (at most size characters).
void EGetCWD(char *text, unsigned size);
// Any output may be null. drive needs 3 bytes, the others PATH_MAX_DOS.
void split_path(const char *path, char *drive, char *dir, char *name, char *ext);
int rename_file(const char *old_name, const char *new_name);
int delete_file(const char *path);
int find_first(const char *pattern, FindRecord *rec, unsigned attr);
int find_next(FindRecord *rec);
// The directory without one trailing backslash (a lone "\" stays); shared buffer.
char *trim_dir(const char *dir);
