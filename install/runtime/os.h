// The platform layer: every service the installer asks of the operating system
// (files, directories, drives and media, search, times, environment, version,
// program start) emulated on the host. Called by all of install/; nothing else
// in install/ talks to the host directly. Paths are DOS paths ("C:\DIR\NAME.EXT",
// drive and directory optional; '/' counts as '\'). Drive arguments are letters
// 'A'..'Z' (either case); 0 means the current drive.
#pragma once

#include <cstddef>

// ---- error codes returned by failed services (0 = success) ----
enum {
    OS_OK = 0,
    OS_E_FILE_NOT_FOUND = 2,
    OS_E_PATH_NOT_FOUND = 3,
    OS_E_TOO_MANY_FILES = 4,
    OS_E_ACCESS_DENIED = 5,
    OS_E_INVALID_HANDLE = 6,
    OS_E_NO_MEMORY = 8,
    OS_E_INVALID_DRIVE = 15,
    OS_E_CURRENT_DIR = 16,
    OS_E_NOT_SAME_DEVICE = 17,
    OS_E_NO_MORE_FILES = 18,
    OS_E_WRITE_PROTECT = 19,
    OS_E_NOT_READY = 21,
    OS_E_DATA = 23,
    OS_E_SHARING = 32,
    OS_E_FILE_EXISTS = 80,
    OS_E_INVALID_PARAMETER = 87,
    OS_E_DISK_FULL = 112,
    OS_E_NAME_TOO_LONG = 206,
};

// The code of the most recent failed service (what dosprob reads with no code).
unsigned os_last_error(void);
void os_set_last_error(unsigned code);

// ---- start ----
// Parses INSTALL_DRIVES, INSTALL_MEMLIMIT and INSTALL_OSVERSION, sets the current
// drive and directory from the host's, and remembers the program's own path
// (argv0 as given, made absolute, links not followed). A malformed setting prints
// one line "INSTALL: ..." to the error stream and ends with status 1. Calling it
// again re-reads the settings (tests use this).
void platform_init(const char *argv0 = nullptr);
// Stops and joins the layer's own helper thread (the one making temporary files ahead),
// closing what it made: every end of the run calls it before the exit handlers, and so
// does platform_init. The next temporary file starts it again.
void os_ready_stop(void);
// Waits until the helper has made the files it keeps ready (or the host refused one):
// how many are ready now (tests).
int os_ready_idle(void);

// ---- files ----
enum { OS_READ = 0, OS_WRITE = 1, OS_READWRITE = 2 }; // access
enum {
    OS_OPEN_EXISTING = 1,
    OS_CREATE_REPLACE = 2,
    OS_CREATE_NEW = 3, // disposition
    OS_OPEN_OR_CREATE = 4
};
enum { OS_SEEK_SET = 0, OS_SEEK_CUR = 1, OS_SEEK_END = 2 };

// Opens a file; *handle gets a handle >= 0. "X:" alone opens the drive as a device
// (only for os_handle_type and os_removable_media); "KBD$" does not open (2).
int os_open(const char *path, int access, int disposition, int *handle);
int os_read(int handle, void *buf, unsigned count, unsigned *done);
// A write that does not fit a size= drive writes nothing and returns 112.
int os_write(int handle, const void *buf, unsigned count, unsigned *done);
int os_seek(int handle, long offset, int whence, long *new_pos);
int os_close(int handle);
// A second handle that reads the file an open handle has just made (created new with
// os_open), as an open of it for reading would, without finding it by its name again:
// for reading a written file back before its writer is closed. Counts as an open of the
// drive (vanish=). Fails (6) for any other handle: the caller opens the file by name.
int os_open_reader(int handle, int *reader);
// A temporary file: as os_open(path, OS_WRITE, OS_CREATE_NEW), for a file that takes
// another name once it is complete (os_replace, os_rename) or is deleted. Where the host
// can, it is made without a name of its own and its handles share one host descriptor;
// it is there under path all the same: any service that asks for that name, or for the
// directory that holds it, finds it there (it takes the name then), as does a media
// change; only os_replace/os_rename onto a name no file has give it that name at once,
// and os_delete drops it. A run that ends without either leaves nothing behind.
int os_create_temp(const char *path, int *handle);
// For a reader beside the layer that reads a file ahead with pread on a descriptor of its
// own (the decompressor's helper, a library's next members): the host descriptor of a
// handle open for reading a host file with positions, the handle's position and the
// number of its open (each open has its own, never used again). Changes nothing, not
// even the last error. 0, or 6 for any other handle (a device, a file of an image, a
// pipe, a handle for writing only).
int os_handle_host(int handle, int *fd, long long *pos, unsigned long long *open_number);
// The temporary file temp_path for a new file final_path beside it, with one look for
// both: *final_rc gets what os_get_attr(final_path) returns (0 when it is there, 2 when
// it is not, another code when its directory is not there either), and only for 2 is
// temp_path made as os_create_temp makes it. The create's code; 80 when final_path is
// there, *final_rc when its directory is not.
int os_create_temp_for(const char *final_path, const char *temp_path, int *handle, int *final_rc);
// The DOS path of the file an open handle reads or writes (for the object of a reason
// line); 1 when no drive holds it or the handle is not a file.
int os_handle_dos_path(int handle, char *dos, unsigned size);
// Packed last-write time (date high 16 bits, time low 16 bits) of an open file.
int os_get_handle_time(int handle, unsigned long *packed);
// Sets it; a zero date half or zero time half leaves that half unchanged.
int os_set_handle_time(int handle, unsigned long packed);
// Bit 15 of the type marks a network drive (handles opened on "X:").
int os_handle_type(int handle, unsigned *type);
// Data byte 0 for removable media, 1 for fixed (handles opened on "X:"); fails
// (21) on drives with the option unknown.
int os_removable_media(int handle, unsigned char *fixed);

// ---- attributes, names, directories ----
enum {
    OS_A_RDONLY = 0x01,
    OS_A_HIDDEN = 0x02,
    OS_A_SYSTEM = 0x04,
    OS_A_VOLID = 0x08,
    OS_A_SUBDIR = 0x10,
    OS_A_ARCH = 0x20
};
int os_get_attr(const char *path, unsigned *attr);
// 1 when path names a directory (not a link to one), else 0: whether a directory is
// there, without reading its attributes.
int os_dir_exists(const char *path);
int os_set_attr(const char *path, unsigned attr);          // directory bit ignored
int os_rename(const char *old_path, const char *new_path); // same drive only (17)
// The rename of a finished temporary file onto its final name: an existing file of
// that name (not read-only, not a directory) is replaced in the same step, so that
// one or the other is always there whole.
int os_replace(const char *old_path, const char *new_path);
// Cuts an open file back (or extends it) to size bytes.
int os_set_size(int handle, unsigned long size);
int os_delete(const char *path); // one file, no wildcards
int os_mkdir(const char *path);
int os_rmdir(const char *path);
// Changes the current directory of the path's drive (not the current drive).
int os_chdir(const char *path);
// Current directory of a drive, without drive and colon: "\" or "\DIR\SUB".
int os_current_dir(char drive, char *buf, unsigned size);
char os_current_drive(void);     // 'A'..'Z'
int os_select_drive(char drive); // 15 and no change for a missing drive

// ---- directory search ----
// Caller-owned search record: each record keeps its own place, so searches may
// nest freely; no close is needed (os_find_close only clears it).
struct FindRecord {
    unsigned short date; // packed last-write date
    unsigned short time; // packed last-write time
    unsigned long size;
    unsigned char attr;
    char name[13]; // 8.3 name in capitals
    // the layer's own state
    char pattern[262];
    char dir[262];
    unsigned mask;
    char last[13];
};
// 0 for an entry found; 18 when nothing (more) matches, 3 for a missing
// directory, 15/21 for a missing drive or medium. Entries with hidden, system or
// directory bits only when the mask has them; names in order; DOS wildcards.
int os_find_first(const char *pattern, FindRecord *rec, unsigned attr_mask);
int os_find_next(FindRecord *rec);
void os_find_close(FindRecord *rec);
// The DOS wildcard rule by itself: pattern and name as 8.3 texts.
int os_wild_match(const char *pattern, const char *name);

// ---- drives and media ----
enum { OS_DRV_HARD = 0, OS_DRV_FLOPPY = 1, OS_DRV_REMOTE = 2, OS_DRV_UNKNOWN = 3 };
struct DriveInfo {
    int exists;    // letter is mapped
    int kind;      // OS_DRV_*
    int read_only; // option ro
    int present;   // a medium is in the drive (not empty)
    int manual;    // option manual
    int members;   // paths of its disk set (1 without a set)
    int member;    // member in the drive, 1-based; 0 = empty
};
int os_drive_info(char drive, DriveInfo *info); // 15 when not mapped
int os_drive_exists(char drive);                // 1/0
// Free and total bytes of the medium, each clamped to 2,147,483,647. With size=
// the total is the capacity and free is it less the files in 512-byte units.
int os_disk_space(char drive, unsigned long *free_bytes, unsigned long *total_bytes);
// The same as the file-system query: 512 bytes per sector, 1 sector per unit.
int os_fs_info(char drive, unsigned *bytes_per_sector, unsigned *sectors_per_unit,
               unsigned long *total_units, unsigned long *avail_units);
// The installer wants the disk labelled label in the drive (null/empty label: a
// target disk, the first member without DISK.ID). A disk set without manual inserts
// that member; returns 1 when it did (or it was already in), else 0. Remembers the
// drive as the one last asked for.
int want_medium(char drive, const char *label);
// The DISK.ID of the medium in the drive, from the layer's last reading of it, while that
// file stands unchanged (the same file, size and times, changed well before that
// reading): 1 and its bytes, counted as an open and a read of them would be (vanish=,
// failread=); 0 when it is to be opened and read by its name: not read yet, another
// file or changed since, larger than cap, or a fault set for the drive would strike.
int os_kept_disk_id(char drive, unsigned char *buf, unsigned cap, unsigned *size);
// Puts member (1-based) of the drive's set in; 0 empties the drive. 0 on success,
// 87 for a member the set does not have, 15 for an unmapped drive.
int insert_medium(char drive, int member);
// The next member of the set (after the last, the first) in the given drive, or
// with 0 in the drive last asked for; returns the new member, 0 when nothing changed.
int next_medium(char drive);
char last_asked_drive(void); // 0 before any request
// Told of every medium put into a drive (member 1-based, 0 when the drive is emptied;
// label: the disk's DISK.ID label, null without one), so that the transcript can show
// it; null by default.
extern void (*os_media_hook)(char drive, int member, const char *label);

// ---- paths ----
// Host path of a DOS path (resolved case-insensitively below its drive's root).
int os_host_path(const char *path, char *host, unsigned size);
// DOS path ("X:\DIR\NAME") of an absolute host path; 1 when no drive holds it.
int os_dos_path(const char *host, char *dos, unsigned size);
// The program's own path as a DOS path (the root of the first hard disk's
// INSTALL when it lies on no mapped drive).
const char *os_program_path(void);

// ---- time ----
unsigned long os_local_time(void);               // now, packed
unsigned long os_pack_time(long long unix_time); // local time, 2 s
long long os_unpack_time(unsigned long packed);

// ---- environment, version, programs ----
const char *os_getenv(const char *name); // null when not set
// text "NAME=VALUE" stays owned by the caller; "NAME=" removes it.
int os_putenv(char *text);
void os_version(int *major, int *minor); // 10.30 by default
int os_machine_mode(void);               // 1: protected mode, always
// Replaces the process with the program (DOS name through the drive map, .EXE/.COM
// dropped when absent, bare names through PATH); the argument text is split as a
// DOS command line. Returns only on failure, with the error code.
int os_exec(const char *program, const char *args);
// Called just before the process is replaced, with the program and the argument text
// as os_exec was given them, so that the screen can hand the terminal back and the
// transcript record the hand-over; null by default.
extern void (*os_exec_hook)(const char *program, const char *args);
// Called when the program could not be started after os_exec_hook ran, so that the
// screen takes the terminal back; null by default.
extern void (*os_exec_resume_hook)(void);
// The host path of a document installed with the program: the program's own folder
// (the host's, links followed) joined with rel, when that file is there; else
// fallback. For the usage to tell where the README of an installed copy is.
const char *os_beside_program(const char *rel, const char *fallback);
// The splitting of a command line into arguments (exposed for tests).
int os_split_args(const char *args, char ***argv_out); // count; free with os_free_args
void os_free_args(char **argv);

// ---- trace ----
// Appends a line to the INSTALL_TRACE file when set.
void os_trace(const char *line);
// Whether INSTALL_TRACE asks for those lines at all.
int os_tracing(void);
