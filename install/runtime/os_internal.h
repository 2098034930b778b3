// Private state of the platform layer shared by its files: the drive map, the
// resolution of DOS paths to host paths and the errno translation.
// Used only inside install/runtime.
#pragma once

#include <string>
#include <vector>

struct OsDrive {
    bool mapped = false;
    std::vector<std::string> roots;   // absolute host directories of the set
    int kind = 0;                     // OS_DRV_*
    bool read_only = false;
    bool manual = false;
    bool has_size = false;
    unsigned long long capacity = 0;
    int member = 0;                   // 1-based member in the drive, 0 = empty
    std::string cwd;                  // "" for the root, else "DIR\SUB" as resolved
    long long used = -1;              // bytes the files take (size= drives), -1 unknown
    std::string used_root;            // real host path of the root that figure was walked in
    // Faults for the tests of the Retry paths (options failwrite=, failread=, vanish=):
    // each strikes once, then the drive behaves again. -1 when not asked for.
    long long fail_write_at = -1;     // a write crossing this many bytes written fails
    long long fail_read_at = -1;      // a read crossing this many bytes read fails
    long long vanish_after = -1;      // the open after this many opens finds no medium
    long long written = 0, read = 0, opens = 0;
};

extern OsDrive os_drives[26];
extern char os_cur_drive;             // 'A'..'Z'

// Sets the last error and returns it.
int os_fail(int code);
// Last error from errno after a host call on host_path (2 or 3 for a missing name).
int os_errno_code(int err, const std::string &host_path);

// Index 0..25 of a drive argument (0 = current), or -1.
int os_drive_index(char drive);
// The current host root of a drive, with the empty medium and unmapped drive as errors.
int os_drive_root(int index, std::string &root);

struct OsResolved {
    int drive = -1;          // 0..25
    std::string host;        // host path
    std::string dos;         // "X:\DIR\NAME" normalised, components as found
    std::string root;        // host root of the drive
    bool last_exists = false;
};
// Resolves a DOS path. 0 or an error code (15, 21, 5 for an escape, 206).
int os_resolve(const char *path, OsResolved &out);

// Rounds to the 512-byte units a size= drive counts.
inline unsigned long long os_units(unsigned long long n) { return (n + 511) / 512 * 512; }
// Bytes taken by the files of a size= drive: walked once, then kept by the layer's own
// changes through the routines below; walked again after a media change.
unsigned long long os_drive_used(int index);
void os_drive_dirty(int index);
void os_drive_dirty_all(void);
// True when some drive counts its files (size=): only then are real names followed.
bool os_drive_sized(void);
// The real host name of an existing entry: links resolved, the last one too when
// follow_last; "" when the host cannot say.
std::string os_real_name(const std::string &host, bool follow_last);
// True when a drive with a known figure counts the regular file at real path real.
bool os_drive_counts(const std::string &real);
// The regular file at real path real ("" = not known) has grown by delta bytes of
// 512-byte units (negative when it shrank or went).
void os_drive_adjust(const std::string &real, long long delta);
// An entry has moved from old_host (as resolved) / old_real to new_real: file_units for
// a regular file, the subtree's files for a directory (is_dir), nothing for a link.
void os_drive_moved(const std::string &old_host, const std::string &old_real,
                    const std::string &new_real, bool is_dir, unsigned long long file_units);

// Case-insensitive lookup of one name in a host directory; the host name or "".
std::string os_find_in_dir(const std::string &dir, const std::string &name);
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
