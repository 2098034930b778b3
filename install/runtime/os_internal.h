// Private state of the platform layer shared by its files: the drive map, the
// resolution of DOS paths to host paths and the errno translation.
// Used only inside install/runtime.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

#include "install/runtime/os_hostdir.h"

struct OsDrive {
    bool mapped = false;
    std::vector<std::string> roots; // absolute host directories of the set
    int kind = 0;                   // OS_DRV_*
    bool read_only = false;
    bool manual = false;
    bool has_size = false;
    unsigned long long capacity = 0;
    int member = 0;        // 1-based member in the drive, 0 = empty
    std::string cwd;       // "" for the root, else "DIR\SUB" as resolved
    long long used = -1;   // bytes the files take (size= drives), -1 unknown
    std::string used_root; // real host path of the root that figure was walked in
    // Faults for the tests of the Retry paths (options failwrite=, failread=, vanish=):
    // each strikes once, then the drive behaves again. -1 when not asked for.
    long long fail_write_at = -1; // a write crossing this many bytes written fails
    long long fail_read_at = -1;  // a read crossing this many bytes read fails
    long long vanish_after = -1;  // the open after this many opens finds no medium
    long long written = 0, read = 0, opens = 0;
    // The directory handle of the medium in the drive, opened at its first use after it
    // was put in, and the real host path of that root then.
    int root_fd = -1;
    std::string real_root;
    dev_t root_dev = 0; // which directory that handle is
    ino_t root_ino = 0;
    // The DISK.ID of the medium in the drive as last read: its label, and the file's
    // identity, size and times then. While the same file stands unchanged its label is
    // known without reading it again (see member_label).
    bool id_seen = false;
    struct stat id_st {};
    struct timespec id_read_at {};
    std::string id_label;
    std::string id_bytes;                    // the whole file
    std::string id_path;                     // its host path through the drive's path
    unsigned long long id_looked_at = ~0ULL; // os_resolutions when it was last found unchanged
    // Members that are disk images (os_image.cpp), and the partition asked for (part=N,
    // 0 for the first FAT one).
    std::vector<char> image;
    int part = 0;
    // Whether the medium's host makes files without a name (os_create_temp): -1 not
    // known yet, 0 no, 1 yes; and the device of the directories that figure is for
    // (another file system mounted below the root is asked again).
    int unnamed = -1;
    dev_t unnamed_dev = 0;
};

extern OsDrive os_drives[26];
extern char os_cur_drive; // 'A'..'Z'
// Counts the resolutions of DOS paths: a look at a file that no resolution has followed
// is as good as one taken now by the service that comes next.
extern unsigned long long os_resolutions;

// Sets the last error and returns it.
int os_fail(int code);
// Files may have changed (a medium went, an image was written): bytes read ahead of a
// handle are read again.
void os_files_changed(void);
// The vanish= fault, checked at every open of a file on the drive, host directory or
// image alike: once its count of opens is reached the medium is taken out (the drive
// stays empty until one is put in) and the open fails with 21.
bool os_medium_vanishes(OsDrive &drive);
// Last error from errno after a host call on host_path (2 or 3 for a missing name).
int os_errno_code(int err, const std::string &host_path);

// Index 0..25 of a drive argument (0 = current), or -1.
int os_drive_index(char drive);
// The current host root of a drive, with the empty medium and unmapped drive as errors.
int os_drive_root(int index, std::string &root);
// The directory handle of that root (kept while the medium stays in), or an error code.
int os_drive_handle(int index, int &fd);
// Forgets the handle of the drive's medium: another one is in, or the map is read again.
void os_drive_release(int index);
// The same when the drive's path no longer names the directory that handle is (or the
// drive counts its files, whose real place may have moved): the medium may have been
// changed behind the program's back. One status of the path when it has not.
void os_drive_recheck(int index);

// A DOS path split into its drive (0..25) and the components below the root, after
// the drive's current directory, "." and ".." (which stops at the root). 0, or an
// error code for a missing drive, an empty one or a path too long.
int os_split_dos(const char *path, int &index, std::vector<std::string> &comps);

struct OsResolved {
    int drive = -1;   // 0..25
    std::string host; // host path (for messages and the host's own view)
    std::string dos;  // "X:\DIR\NAME" normalised, components as found
    int root_fd = -1; // its handle: what every operation starts from
    std::string rel;  // the path below the root, host spellings, "" for the root
    bool last_exists = false;
    bool parent_exists = false; // every component before the last is a directory
    bool have_stat = false;     // st is the status of the last component when it was found
    struct stat st {};
    // The handles the resolution went through: of the directory holding the last
    // component (null for the root's own, or when that directory is not there), and of
    // the last component itself when it is a directory; base is its name there.
    bool have_dir = false;
    HdDirRef dir, self;
    std::string base;
    // That directory's status as the resolution saw it, when it did.
    bool have_dir_st = false;
    struct stat dir_st {};
    // The name is that of the temporary file that has no name on the host yet (resolved
    // with os_keep_unnamed set; see os_create_temp).
    bool unnamed = false;
};
// Resolves a DOS path, finding each existing component without regard to case, one at a
// time from the root's handle, none of them a link. 0 or an error code (15, 21, 5 for a
// link on the way, 206). The operation then acts through the handle of the directory
// the resolution ended in (os_place), or where it has none resolves rel beneath
// root_fd again, atomically.
int os_resolve(const char *path, OsResolved &out);
// The resolution of path when it names an entry of the directory another resolution,
// of near, has just ended in (the same text up to the last name): that directory is
// taken as near found it, and only the last name is looked up in it. False when the
// paths do not share it that way, or the entry is a directory: path is then resolved
// from the root (os_resolve). True with 0 or an error code in rc otherwise.
bool os_resolve_beside(const OsResolved &near, const char *near_path, const char *path,
                       OsResolved &out, int &rc);
// The temporary file without a name on the host (os_create_temp) stands for its name:
// a resolution that finds the name, or the directory meant to hold it, gives it that
// name first (os_unnamed_met), unless the service asking sets os_keep_unnamed because it
// puts the file in place or deletes it itself (OsResolved::unnamed tells it so). 0, or
// the error the resolution then ends with (5: another entry has taken the name).
extern bool os_keep_unnamed;
int os_unnamed_met(OsResolved &r);
// The medium of a drive goes: a file without a name there takes its name first.
void os_unnamed_release(int index);

// Unnamed files made ahead by a helper thread (os_ready.cpp) for the directory of
// dir_fd, whose status a resolution has just seen as dir_st: the descriptor of one, made
// with hd_open_unnamed's flags and mode and carrying the archive attribute, or -1 (none
// ready; the first ask for a directory, or the first after its owner, group or
// permissions changed, only sets the helper to it). Dropped (closed, so gone) at every
// release of a drive and when the helper is stopped (os_ready_stop).
int os_ready_take(int dir_fd, const struct stat &dir_st);
void os_ready_drop(void);
// Where a resolved entry is, for the services of os_hostdir.h.
HdPlace os_place(const OsResolved &r);
// The code of a resolved name that is not there: 2, or 3 when its directory is missing.
int os_missing_code(const OsResolved &r);
// The code of a failed host directory operation on a resolved name.
int os_hd_code(int err, const OsResolved &r);
// The attribute byte of an entry below a root, its status given.
unsigned os_attr_of(int root_fd, const std::string &rel, const struct stat &st);
unsigned os_attr_of(const HdPlace &p, const struct stat &st);
// True when the resolved name is an existing directory (not a link to one).
bool os_resolved_dir(const OsResolved &r);
// Where the resolved entry really is on the host ("" when the root's is not known).
std::string os_real_of(const OsResolved &r);

// Rounds to the 512-byte units a size= drive counts.
inline unsigned long long os_units(unsigned long long n) { return (n + 511) / 512 * 512; }
// Bytes taken by the files of a size= drive: walked once, then kept by the layer's own
// changes through the routines below; walked again after a media change.
unsigned long long os_drive_used(int index);
void os_drive_dirty(int index);
void os_drive_dirty_all(void);
// True when some drive counts its files (size=): only then are real names worked out.
bool os_drive_sized(void);
// True when a drive with a known figure counts the regular file at real path real.
bool os_drive_counts(const std::string &real);
// The regular file at real path real ("" = not known) has grown by delta bytes of
// 512-byte units (negative when it shrank or went).
void os_drive_adjust(const std::string &real, long long delta);
// An entry has moved from old_host (as resolved) / old_real to new_real: file_units for
// a regular file, the subtree's files for a directory (dir_fd, its handle; -1 for
// anything else).
void os_drive_moved(const std::string &old_host, const std::string &old_real,
                    const std::string &new_real, int dir_fd, unsigned long long file_units);

std::string os_upper(std::string s);
bool os_is_dir(const std::string &host);

// "/x/./y/../z" made absolute against the host's directory, links not followed.
std::string os_absolute_lexical(const std::string &path);
// The drive whose current root holds an absolute host path (longest root wins),
// -1 for none; rel gets the part below the root ("" or "/A/B").
int os_drive_holding(const std::string &host, std::string &rel);
int os_first_hard_drive(void);
// "/a/b" below a root as DOS components: "A\B".
std::string os_rel_to_dos(const std::string &rel);
