// The drive map of INSTALL_DRIVES with its disk sets and options, media change,
// free space, start-up settings, version, environment, time and the trace file.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "install/runtime/exit.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/runtime/os_hostdir.h"
#include "install/runtime/os_image.h"
#include "install/runtime/os_internal.h"

OsDrive os_drives[26];
char os_cur_drive = 'C';

// What the platform layer knows of this run: the last error code, the system version
// it reports, the drive asked for last, the program's own DOS path and the trace file
// this run has started.
struct PlatformState {
    unsigned last_error_code;
    int os_major = 10, os_minor = 30;
    char last_asked;
    std::string program_dos;
    std::string trace_file;
};
static PlatformState platform;
static const unsigned long long SIZE_CLAMP = 2147483647ULL;

// With INSTALL_TRACE the record exists from the start, empty until something is made.
// 0 when a record that cannot be written was asked for.
static int trace_begin(void) {
    const char *file = std::getenv("INSTALL_TRACE");
    if (!file || !*file || platform.trace_file == file) return 1;
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    close(fd);
    platform.trace_file = file;
    return 1;
}

unsigned os_last_error(void) { return platform.last_error_code; }
void os_set_last_error(unsigned code) { platform.last_error_code = code; }
int os_fail(int code) {
    platform.last_error_code = (unsigned)code;
    return code;
}

bool os_medium_vanishes(OsDrive &drive) {
    if (drive.vanish_after < 0 || drive.opens++ < drive.vanish_after) return false;
    drive.vanish_after = -1;
    drive.member = 0;
    return true;
}

int os_errno_code(int err, const std::string &host_path) {
    switch (err) {
    case 0: return 0;
    case ENOENT: {
        // DOS tells a missing file from a missing directory on the way to it.
        std::string parent = host_path;
        size_t slash = parent.find_last_of('/');
        if (slash != std::string::npos) parent.erase(slash ? slash : 1);
        return os_is_dir(parent) ? OS_E_FILE_NOT_FOUND : OS_E_PATH_NOT_FOUND;
    }
    case ENOTDIR: return OS_E_PATH_NOT_FOUND;
    // Links are never followed inside a drive: meeting one is the refusal of a name
    // that leads elsewhere.
    case ELOOP: return OS_E_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return OS_E_TOO_MANY_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY: return OS_E_ACCESS_DENIED;
    case EBADF: return OS_E_INVALID_HANDLE;
    case ENOMEM: return OS_E_NO_MEMORY;
    case ENODEV:
    case ENXIO: return OS_E_INVALID_DRIVE;
    case EXDEV: return OS_E_NOT_SAME_DEVICE;
    case EROFS: return OS_E_WRITE_PROTECT;
    case EIO: return OS_E_DATA;
    case EBUSY:
    case ETXTBSY: return OS_E_SHARING;
    case EEXIST: return OS_E_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return OS_E_DISK_FULL;
    case ENAMETOOLONG: return OS_E_NAME_TOO_LONG;
    default: return OS_E_INVALID_PARAMETER;
    }
}

std::string os_upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
}

bool os_is_dir(const std::string &host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int os_drive_index(char drive) {
    if (drive == 0) drive = os_cur_drive;
    if (drive >= 'a' && drive <= 'z') drive = (char)(drive - 'a' + 'A');
    if (drive < 'A' || drive > 'Z') return -1;
    return drive - 'A';
}

int os_drive_root(int index, std::string &root) {
    if (index < 0 || index > 25 || !os_drives[index].mapped) return os_fail(OS_E_INVALID_DRIVE);
    const OsDrive &d = os_drives[index];
    if (d.member == 0) return os_fail(OS_E_NOT_READY);
    root = d.roots[(size_t)d.member - 1];
    return 0;
}

// Opens the handle of the medium's root when there is none: 0 or the host's error.
static int open_root(OsDrive &d, const std::string &root) {
    if (d.root_fd >= 0) return 0;
    int err = hd_open_root(root, d.root_fd);
    if (err) return err;
    struct stat st;
    if (fstat(d.root_fd, &st) != 0) {
        err = errno;
        os_drive_release((int)(&d - os_drives));
        return err;
    }
    d.root_dev = st.st_dev;
    d.root_ino = st.st_ino;
    // Where the root really is matters only to drives that count their files.
    if (os_drive_sized()) {
        char real[PATH_MAX];
        d.real_root = realpath(root.c_str(), real) ? real : "";
    }
    return 0;
}

int os_drive_handle(int index, int &fd) {
    if (index < 0 || index > 25 || !os_drives[index].mapped) return os_fail(OS_E_INVALID_DRIVE);
    OsDrive &d = os_drives[index];
    if (d.member == 0) return os_fail(OS_E_NOT_READY);
    if (os_image_drive_index(index) >= 0) return os_fail(OS_E_ACCESS_DENIED);
    // A root that is not there (yet) is looked for again at the next use.
    if (d.root_fd < 0) {
        const std::string &root = d.roots[(size_t)d.member - 1];
        int err = open_root(d, root);
        if (err)
            return os_fail(err == ENOENT || err == ENOTDIR ? OS_E_PATH_NOT_FOUND
                                                           : os_errno_code(err, root));
    }
    fd = d.root_fd;
    return 0;
}

void os_drive_release(int index) {
    os_files_changed();
    os_unnamed_release(index);
    OsDrive &d = os_drives[index];
    if (d.root_fd >= 0) {
        hd_forget_root(d.root_fd);
        close(d.root_fd);
    }
    d.root_fd = -1;
    d.real_root.clear();
    d.id_seen = false;
    d.unnamed = -1;
}

void os_drive_recheck(int index) {
    OsDrive &d = os_drives[index];
    if (d.root_fd < 0) return;
    struct stat st;
    if (os_drive_sized() || d.member == 0 || os_member_is_image(index, d.member) ||
        stat(d.roots[(size_t)d.member - 1].c_str(), &st) != 0 || st.st_dev != d.root_dev ||
        st.st_ino != d.root_ino)
        os_drive_release(index);
}

// ---- start-up settings ----

[[noreturn]] static void bad_setting(const char *name, const std::string &value,
                                     const std::string &why) {
    host_error("bad %s setting \"%s\": %s", name, value.c_str(), why.c_str());
}

std::string os_absolute_lexical(const std::string &path) {
    std::string abs = path;
    if (abs.empty() || abs[0] != '/') {
        char buf[PATH_MAX];
        if (!getcwd(buf, sizeof buf)) return path;
        abs = std::string(buf) + "/" + path;
    }
    // Drop "." and empty components and fold "..", without following links.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= abs.size()) {
        size_t j = abs.find('/', i);
        if (j == std::string::npos) j = abs.size();
        std::string c = abs.substr(i, j - i);
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.push_back(c);
        }
        i = j + 1;
    }
    std::string out;
    for (auto &p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// Parses a number with an optional K or M; false when malformed or too large.
static bool parse_size(const std::string &text, bool allow_suffix, unsigned long long &out) {
    if (text.empty()) return false;
    unsigned long long n = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        n = n * 10 + (unsigned)(text[i] - '0');
        if (n > (1ULL << 50)) return false;
    }
    if (i == 0) return false;
    if (i < text.size()) {
        if (!allow_suffix || i + 1 != text.size()) return false;
        char s = text[i];
        if (s == 'K' || s == 'k')
            n *= 1024;
        else if (s == 'M' || s == 'm')
            n *= 1048576;
        else
            return false;
    }
    out = n;
    return true;
}

static void parse_drives(const char *setting) {
    os_ready_stop();
    for (int i = 0; i < 26; i++) {
        os_drive_release(i);
        os_drives[i] = OsDrive();
    }
    os_images_reset();
    std::string all = setting;
    size_t pos = 0;
    int count = 0;
    while (pos <= all.size()) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos) end = all.size();
        std::string entry = all.substr(pos, end - pos);
        pos = end + 1;
        // Blanks around an entry are only layout.
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.pop_back();
        while (!entry.empty() && (entry[0] == ' ' || entry[0] == '\t')) entry.erase(0, 1);
        if (entry.empty()) continue;
        if (entry.size() < 3 || entry[1] != '=' ||
            !((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z')))
            bad_setting("INSTALL_DRIVES", entry,
                        "an entry must be LETTER=PATH[|PATH...][,OPTION...]");
        int index = os_drive_index(entry[0]);
        OsDrive &d = os_drives[index];
        if (d.mapped) bad_setting("INSTALL_DRIVES", entry, "drive mapped twice");
        std::string rest = entry.substr(2);
        size_t comma = rest.find(',');
        std::string paths = rest.substr(0, comma);
        std::string options = comma == std::string::npos ? "" : rest.substr(comma + 1);
        size_t p = 0;
        std::vector<std::string> given;
        while (p <= paths.size()) {
            size_t bar = paths.find('|', p);
            if (bar == std::string::npos) bar = paths.size();
            std::string one = paths.substr(p, bar - p);
            p = bar + 1;
            if (one.empty()) bad_setting("INSTALL_DRIVES", entry, "empty path");
            std::string abs = os_absolute_lexical(one);
            // A regular file is a disk image.
            bool dir = os_is_dir(abs);
            bool image = !dir && os_path_is_image(abs);
            if (!dir && !image) bad_setting("INSTALL_DRIVES", entry, "no such directory: " + one);
            d.roots.push_back(abs);
            d.image.push_back(image);
            given.push_back(one);
        }
        bool kind_given = false, empty = false;
        size_t o = 0;
        while (comma != std::string::npos && o <= options.size()) {
            size_t c2 = options.find(',', o);
            if (c2 == std::string::npos) c2 = options.size();
            std::string opt = options.substr(o, c2 - o);
            o = c2 + 1;
            std::string low = opt;
            for (char &ch : low) ch = (char)std::tolower((unsigned char)ch);
            int kind = -1;
            if (low == "hard")
                kind = OS_DRV_HARD;
            else if (low == "floppy")
                kind = OS_DRV_FLOPPY;
            else if (low == "remote")
                kind = OS_DRV_REMOTE;
            else if (low == "unknown")
                kind = OS_DRV_UNKNOWN;
            if (kind >= 0) {
                if (kind_given && d.kind != kind)
                    bad_setting("INSTALL_DRIVES", entry, "more than one drive kind");
                kind_given = true;
                d.kind = kind;
            } else if (low == "ro") {
                d.read_only = true;
            } else if (low == "empty") {
                empty = true;
            } else if (low == "manual") {
                d.manual = true;
            } else if (low.compare(0, 10, "failwrite=") == 0 ||
                       low.compare(0, 9, "failread=") == 0 || low.compare(0, 7, "vanish=") == 0) {
                // Faults on demand, so that the Retry paths can be proven end to end:
                //   failwrite=N  the write that would take the bytes written on this
                //                drive past N writes up to N and fails (23), once;
                //   failread=N   the read that would take the bytes read from this drive
                //                past N fails (23) with nothing read, once;
                //   vanish=N     after N files have been opened on the drive its medium
                //                is gone (21), until a medium is put in again.
                size_t eq = low.find('=');
                unsigned long long n;
                if (!parse_size(opt.substr(eq + 1), true, n))
                    bad_setting("INSTALL_DRIVES", entry,
                                low.substr(0, eq + 1) + " wants a number with an optional K or M");
                if (low[0] == 'f' && low[4] == 'w')
                    d.fail_write_at = (long long)n;
                else if (low[0] == 'f')
                    d.fail_read_at = (long long)n;
                else
                    d.vanish_after = (long long)n;
            } else if (low.compare(0, 5, "part=") == 0) {
                // The entry of an image's partition table that holds the volume.
                if (low.size() != 6 || low[5] < '1' || low[5] > '4')
                    bad_setting("INSTALL_DRIVES", entry,
                                "part= wants an entry of the partition table, 1 to 4");
                d.part = low[5] - '0';
            } else if (low.compare(0, 5, "size=") == 0) {
                unsigned long long n;
                if (!parse_size(opt.substr(5), true, n) || n == 0)
                    bad_setting("INSTALL_DRIVES", entry,
                                "size= wants a positive number with an optional K or M");
                d.has_size = true;
                d.capacity = n;
            } else {
                bad_setting("INSTALL_DRIVES", entry, "unknown option \"" + opt + "\"");
            }
        }
        // An image that is no volume the drive can hold stops the run at once.
        for (size_t m = 0; m < d.roots.size(); m++) {
            std::string why;
            if (d.image[m] && !os_image_check(d.roots[m], d.part, !d.read_only, why))
                bad_setting("INSTALL_DRIVES", entry, given[m] + ": " + why);
        }
        d.mapped = true;
        d.member = empty ? 0 : 1;
        count++;
    }
    if (count == 0) bad_setting("INSTALL_DRIVES", all, "no drive given");
}

// Where each drive's current root really is ("" for an image, an empty drive or a root
// that cannot be resolved): what os_drive_holding compares a host path with besides
// the root as given.
namespace {
struct RealRoots {
    std::string of[26];
    RealRoots() {
        for (int i = 0; i < 26; i++) {
            const OsDrive &d = os_drives[i];
            if (!d.mapped || d.member == 0 || os_member_is_image(i, d.member)) continue;
            char real[PATH_MAX];
            if (realpath(d.roots[(size_t)d.member - 1].c_str(), real)) of[i] = real;
        }
    }
};
} // namespace

static int drive_holding(const std::string &host, std::string &rel, const RealRoots &reals) {
    int best = -1;
    size_t best_len = 0;
    for (int i = 0; i < 26; i++) {
        const OsDrive &d = os_drives[i];
        // An image holds no host path.
        if (!d.mapped || d.member == 0 || os_member_is_image(i, d.member)) continue;
        const std::string *roots[2] = {&d.roots[(size_t)d.member - 1], &reals.of[i]};
        for (const std::string *root : roots) {
            const std::string &r = *root;
            if (r.empty()) continue;
            bool inside = r == "/" ? host[0] == '/'
                                   : host.compare(0, r.size(), r) == 0 &&
                                         (host.size() == r.size() || host[r.size()] == '/');
            size_t len = r == "/" ? 0 : r.size();
            if (inside && (best < 0 || len > best_len)) {
                best = i;
                best_len = len;
                rel = host.substr(len);
            }
        }
    }
    return best;
}

// The drive whose current root holds host (longest root wins); -1 for none.
// Sets rel to the path below that root.
int os_drive_holding(const std::string &host, std::string &rel) {
    return drive_holding(host, rel, RealRoots());
}

int os_first_hard_drive(void) {
    for (int i = 0; i < 26; i++)
        if (os_drives[i].mapped && os_drives[i].kind == OS_DRV_HARD) return i;
    for (int i = 0; i < 26; i++)
        if (os_drives[i].mapped) return i;
    return 2;
}

// "/A/b" below a root -> "A\B" (DOS spelling, no leading backslash).
std::string os_rel_to_dos(const std::string &rel) {
    std::string out;
    for (char c : rel) out += c == '/' ? '\\' : c;
    while (!out.empty() && out[0] == '\\') out.erase(0, 1);
    return os_upper(out);
}

// The TZ setting the C library last read the time zone for (see os_unpack_time): it
// reads it again in tzset, mktime and localtime, never in localtime_r.
static struct {
    bool set = false;
    std::string value;
    // The last time unpacked by those rules alone, and what it gave: the files of one
    // installation mostly carry the same few times.
    bool have_last = false;
    unsigned long last_packed = 0;
    long long last_time = 0;
} zone_read;

static void zone_was_read(void) {
    const char *tz = std::getenv("TZ");
    zone_read.set = tz != nullptr;
    zone_read.value = tz ? tz : "";
    zone_read.have_last = false;
}

void platform_init(const char *argv0) {
    tzset(); // packed times are local time as TZ says
    zone_was_read();
    const char *drives = std::getenv("INSTALL_DRIVES");
    parse_drives(drives && *drives ? drives : "C=/");

    mem_limit = MEM_NO_LIMIT;
    const char *limit = std::getenv("INSTALL_MEMLIMIT");
    if (limit) {
        unsigned long long n;
        if (!parse_size(limit, false, n) || n > 0xFFFFFFFFULL)
            bad_setting("INSTALL_MEMLIMIT", limit, "expected a number of bytes");
        mem_limit = (unsigned long)n;
    }
    // An unattended run whose record could not be kept would look like one that
    // made nothing.
    if (!trace_begin())
        bad_setting("INSTALL_TRACE", std::getenv("INSTALL_TRACE"), "cannot write the file");

    platform.os_major = 10;
    platform.os_minor = 30;
    const char *ver = std::getenv("INSTALL_OSVERSION");
    if (ver) {
        std::string v = ver;
        size_t dot = v.find('.');
        unsigned long long ma, mi = 0;
        if (!parse_size(v.substr(0, dot), false, ma) || ma > 255 ||
            (dot != std::string::npos && (!parse_size(v.substr(dot + 1), false, mi) || mi > 255)))
            bad_setting("INSTALL_OSVERSION", ver, "expected MAJOR.MINOR, for example 20.0");
        platform.os_major = (int)ma;
        platform.os_minor = (int)mi;
    }

    // The current drive and directory are the host's, where a drive holds it. The roots
    // are resolved once for both questions of the start.
    const RealRoots reals;
    char cwd[PATH_MAX];
    std::string rel;
    int cur = -1;
    if (getcwd(cwd, sizeof cwd)) cur = drive_holding(cwd, rel, reals);
    if (cur < 0) {
        cur = os_first_hard_drive();
        rel.clear();
    }
    os_cur_drive = (char)('A' + cur);
    os_drives[cur].cwd = os_rel_to_dos(rel);
    if (!os_drives[cur].cwd.empty()) {
        // Keep it only when it resolves back below the root (no link escapes).
        OsResolved r;
        std::string back = std::string(1, os_cur_drive) + ":\\" + os_drives[cur].cwd;
        if (os_resolve(back.c_str(), r) != 0 || !os_resolved_dir(r)) os_drives[cur].cwd.clear();
    }

    // The program's own path, as given and made absolute; links are not followed
    // so that a link to INSTALL on a distribution disk acts as the program there.
    platform.program_dos.clear();
    platform.last_asked = 0;
    if (argv0 && *argv0) {
        std::string abs = argv0;
        if (abs.find('/') == std::string::npos) {
            // A bare name came through PATH; the host knows where it is.
            char exe[PATH_MAX];
            ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
            if (n > 0) {
                exe[n] = 0;
                abs = exe;
            }
        }
        abs = os_absolute_lexical(abs);
        int d = drive_holding(abs, rel, reals);
        std::string base = abs.substr(abs.find_last_of('/') + 1);
        if (d < 0)
            platform.program_dos =
                std::string(1, (char)('A' + os_first_hard_drive())) + ":\\" + os_upper(base);
        else
            platform.program_dos = std::string(1, (char)('A' + d)) + ":\\" + os_rel_to_dos(rel);
    }
    if (platform.program_dos.empty())
        platform.program_dos = std::string(1, (char)('A' + os_first_hard_drive())) + ":\\INSTALL";
}

const char *os_program_path(void) { return platform.program_dos.c_str(); }

// ---- drives, media, space ----

int os_drive_exists(char drive) {
    int i = os_drive_index(drive);
    return i >= 0 && os_drives[i].mapped;
}

int os_drive_info(char drive, DriveInfo *info) {
    int i = os_drive_index(drive);
    std::memset(info, 0, sizeof *info);
    if (i < 0 || !os_drives[i].mapped) return os_fail(OS_E_INVALID_DRIVE);
    const OsDrive &d = os_drives[i];
    info->exists = 1;
    info->kind = d.kind;
    info->read_only = d.read_only;
    info->present = d.member != 0;
    info->manual = d.manual;
    info->members = (int)d.roots.size();
    info->member = d.member;
    return 0;
}

// The figure is walked once; from then on the layer's own creations, writes,
// truncations, renames and deletions adjust it, so an installation of thousands of
// files does not stat the whole drive again for each of them. What the layer does not
// see (a medium put in, a disk asked for) makes it walk again.
unsigned long long os_drive_used(int index) {
    OsDrive &d = os_drives[index];
    if (d.used < 0) {
        int fd;
        // A root that is not there yet holds nothing; it is looked at again next time,
        // as the layer may make it meanwhile.
        if (!d.member || os_drive_handle(index, fd) != 0 || d.real_root.empty()) return 0;
        d.used = (long long)hd_tree_units(fd, 0);
        d.used_root = d.real_root;
    }
    return (unsigned long long)d.used;
}

void os_drive_dirty(int index) {
    if (index >= 0 && index < 26) os_drives[index].used = -1;
}

void os_drive_dirty_all(void) {
    for (OsDrive &d : os_drives) d.used = -1;
}

bool os_drive_sized(void) {
    for (const OsDrive &d : os_drives)
        if (d.mapped && d.has_size) return true;
    return false;
}

// True when path is root or below it.
static bool at_or_below(const std::string &path, const std::string &root) {
    if (root.empty() || path.empty()) return false;
    if (root == "/") return path[0] == '/';
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// The depth the walk of a drive reaches real at (0 for an entry of the root), or -1
// when real is not strictly below the root the figure was walked in.
static int walk_level(const OsDrive &d, const std::string &real) {
    if (!at_or_below(real, d.used_root) || real == d.used_root) return -1;
    int level = -1;
    for (size_t i = d.used_root == "/" ? 0 : d.used_root.size(); i < real.size(); i++)
        if (real[i] == '/') level++;
    return level;
}

static bool kept(const OsDrive &d) { return d.mapped && d.has_size && d.member && d.used >= 0; }

bool os_drive_counts(const std::string &real) {
    for (const OsDrive &d : os_drives)
        if (kept(d) && walk_level(d, real) >= 0) return true;
    return false;
}

void os_drive_adjust(const std::string &real, long long delta) {
    if (delta == 0) return;
    if (real.empty()) {
        os_drive_dirty_all();
        return;
    }
    for (OsDrive &d : os_drives) {
        // The walk lists directories 64 deep and no deeper.
        int level = kept(d) ? walk_level(d, real) : -1;
        if (level < 0 || level > 64) continue;
        d.used += delta;
        if (d.used < 0) d.used = -1; // cannot be: look again
    }
}

void os_drive_moved(const std::string &old_host, const std::string &old_real,
                    const std::string &new_real, int dir_fd, unsigned long long file_units) {
    for (int i = 0; i < 26; i++) {
        OsDrive &d = os_drives[i];
        if (!kept(d)) continue;
        const std::string &root = d.roots[(size_t)d.member - 1];
        // Unknown whereabouts, or the drive's own root (or the way to it) moved.
        if (old_real.empty() || at_or_below(root, old_host) || at_or_below(d.used_root, old_real) ||
            at_or_below(d.used_root, new_real)) {
            d.used = -1;
            continue;
        }
        int before = walk_level(d, old_real), after = walk_level(d, new_real);
        if (before == after) continue; // the same files counted as before
        long long was = 0, now = 0;
        if (dir_fd >= 0) {
            // Its files as the walk finds them at each place: the walk lists a
            // directory one deeper than the entry naming it, down to 64.
            if (before >= 0) was = (long long)hd_tree_units(dir_fd, before + 1);
            if (after >= 0) now = (long long)hd_tree_units(dir_fd, after + 1);
        } else {
            if (before >= 0 && before <= 64) was = (long long)file_units;
            if (after >= 0 && after <= 64) now = (long long)file_units;
        }
        d.used += now - was;
        if (d.used < 0) d.used = -1;
    }
}

int os_disk_space(char drive, unsigned long *free_bytes, unsigned long *total_bytes) {
    int i = os_drive_index(drive);
    std::string root;
    int rc = os_drive_root(i, root);
    if (rc) return rc;
    unsigned long long total, avail;
    const OsDrive &d = os_drives[i];
    if (os_image_drive_index(i) >= 0) {
        // An image's space is its allocation table's.
        rc = img_disk_space(i, avail, total);
        if (rc) return rc;
    } else if (d.has_size) {
        total = d.capacity;
        unsigned long long used = os_drive_used(i);
        avail = used >= total ? 0 : total - used;
    } else {
        struct statvfs sv;
        int fd;
        if (os_drive_handle(i, fd) != 0 || hd_statvfs(fd, sv) != 0) return os_fail(OS_E_NOT_READY);
        total = (unsigned long long)sv.f_blocks * sv.f_frsize;
        avail = (unsigned long long)sv.f_bavail * sv.f_frsize;
    }
    // The installer's figures are signed 32-bit: large disks must not turn negative.
    if (total > SIZE_CLAMP) total = SIZE_CLAMP;
    if (avail > SIZE_CLAMP) avail = SIZE_CLAMP;
    if (free_bytes) *free_bytes = (unsigned long)avail;
    if (total_bytes) *total_bytes = (unsigned long)total;
    return 0;
}

int os_fs_info(char drive, unsigned *bytes_per_sector, unsigned *sectors_per_unit,
               unsigned long *total_units, unsigned long *avail_units) {
    unsigned long fr, tot;
    int rc = os_disk_space(drive, &fr, &tot);
    if (rc) return rc;
    if (bytes_per_sector) *bytes_per_sector = 512;
    if (sectors_per_unit) *sectors_per_unit = 1;
    if (total_units) *total_units = tot / 512;
    if (avail_units) *avail_units = fr / 512;
    return 0;
}

// The label line of DISK.ID text.
static std::string label_of(const char *buf, size_t n) {
    // Lines end with CR; whitespace after the CR of a line is skipped.
    std::string lines[3];
    size_t i = 0;
    for (int line = 0; line < 3 && i < n; line++) {
        while (i < n && buf[i] != '\r' && buf[i] != '\n') lines[line] += buf[i++];
        while (i < n && (buf[i] == '\r' || buf[i] == '\n' || buf[i] == ' ' || buf[i] == '\t' ||
                         buf[i] == '\v' || buf[i] == '\f'))
            i++;
    }
    std::string label = lines[2];
    while (!label.empty() && std::isspace((unsigned char)label.back())) label.pop_back();
    return label;
}

static long long ns_of(const struct timespec &t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

// Whether a file's status is the one it had when it was read at read_at: the same file,
// of the same size, unchanged since. File times may be as coarse as a clock tick, so a
// file changed within a tick or two of that reading does not count as unchanged.
static bool unchanged(const struct stat &was, const struct stat &now,
                      const struct timespec &read_at) {
    const long long RACY_NS = 20 * 1000 * 1000LL;
    return S_ISREG(now.st_mode) && now.st_dev == was.st_dev && now.st_ino == was.st_ino &&
           now.st_size == was.st_size && ns_of(now.st_mtim) == ns_of(was.st_mtim) &&
           ns_of(now.st_ctim) == ns_of(was.st_ctim) &&
           std::max(ns_of(now.st_mtim), ns_of(now.st_ctim)) + RACY_NS < ns_of(read_at);
}

// The label line of a member's DISK.ID: 1 and the label when the file is there. The
// medium in the drive is looked at through the drive's own handle, and its DISK.ID is
// read again only when the file is another or has changed since it was last read.
static int member_label(int index, int member, std::string &label) {
    if (os_member_is_image(index, member)) return img_member_label(index, member, label);
    OsDrive &d = os_drives[index];
    const std::string &root = d.roots[(size_t)member - 1];
    bool current = member == d.member;
    int root_fd, fd;
    if (current) {
        if (open_root(d, root) != 0) return 0;
        root_fd = d.root_fd;
    } else if (hd_open_root(root, root_fd) != 0) {
        return 0;
    }
    std::string name;
    struct stat st;
    int err = hd_lookup(root_fd, "", "DISK.ID", name, st);
    if (!err && current && d.id_seen && unchanged(d.id_st, st, d.id_read_at)) {
        label = d.id_label;
        d.id_looked_at = os_resolutions;
        return 1;
    }
    struct timespec read_at;
    clock_gettime(CLOCK_REALTIME, &read_at);
    if (!err) err = hd_open(root_fd, name, O_RDONLY, 0, fd);
    if (!current) close(root_fd);
    if (current) d.id_seen = false;
    if (err) return 0;
    char buf[1001];
    size_t n = 0;
    while (n < 1000) {
        ssize_t got = read(fd, buf + n, 1000 - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += (size_t)got;
    }
    // What was read is the file of that status only when it still has it.
    struct stat after;
    bool steady = fstat(fd, &after) == 0 && unchanged(st, after, read_at);
    close(fd);
    label = label_of(buf, n);
    if (current && steady && n < 1000) {
        d.id_seen = true;
        d.id_st = after;
        d.id_read_at = read_at;
        d.id_label = label;
        d.id_bytes.assign(buf, n);
        d.id_path = root + (root == "/" ? "" : "/") + name;
        d.id_looked_at = os_resolutions;
    }
    return 1;
}

// Whether the medium in the drive is the one whose DISK.ID was last read, unchanged, by
// one look at that file through the drive's path: a file of one link, unchanged since it
// was found in the directory of the drive's handle (a rename or a new link would have
// changed it), is in that directory alone, so the path still names that directory; and
// its label is the one read. The look a disk request takes (os_drive_recheck and
// member_label) in one step.
static bool same_disk_at_path(int index) {
    OsDrive &d = os_drives[index];
    if (!d.member || !d.id_seen || d.root_fd < 0 || d.id_st.st_nlink != 1 || os_drive_sized() ||
        os_member_is_image(index, d.member))
        return false;
    struct stat st;
    return fstatat(AT_FDCWD, d.id_path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_nlink == 1 && unchanged(d.id_st, st, d.id_read_at);
}

int os_kept_disk_id(char drive, unsigned char *buf, unsigned cap, unsigned *size) {
    int i = os_drive_index(drive);
    if (i < 0 || !os_drives[i].mapped) return 0;
    OsDrive &d = os_drives[i];
    if (!d.id_seen || d.member == 0 || d.root_fd < 0 || os_member_is_image(i, d.member) ||
        d.id_bytes.size() > cap)
        return 0;
    // A fault that the open or the read would meet is left to them.
    long long n = (long long)d.id_bytes.size();
    if ((d.vanish_after >= 0 && d.opens >= d.vanish_after) ||
        (d.fail_read_at >= 0 && d.read + n > d.fail_read_at))
        return 0;
    // The disk request just before this reading (nothing resolved since) has looked.
    std::string name;
    struct stat st;
    if (d.id_looked_at != os_resolutions && (hd_lookup(d.root_fd, "", "DISK.ID", name, st) != 0 ||
                                             !unchanged(d.id_st, st, d.id_read_at)))
        return 0;
    d.id_looked_at = ~0ULL;
    os_medium_vanishes(d); // counts the open; it cannot strike here
    d.read += n;
    std::memcpy(buf, d.id_bytes.data(), (size_t)n);
    *size = (unsigned)n;
    return 1;
}

static bool member_fits(int index, int member, const char *label) {
    std::string have;
    int has_id = member_label(index, member, have);
    if (!label || !*label) return !has_id;
    return has_id && strcasecmp(have.c_str(), label) == 0;
}

void (*os_media_hook)(char drive, int member, const char *label) = nullptr;

// by_hand: the user's own change (F12, a key script's Insert), told even when the
// same disk goes back in; the drive map's changes are told only when they change.
static void put_member(int index, int member, bool by_hand = false) {
    OsDrive &d = os_drives[index];
    bool changed = d.member != member;
    if (changed) {
        d.member = member;
        d.cwd.clear();
    }
    os_drive_release(index);
    d.used = -1;
    if (os_media_hook && (changed || by_hand)) {
        std::string label;
        bool has_id = member && member_label(index, member, label);
        os_media_hook((char)('A' + index), member, has_id ? label.c_str() : nullptr);
    }
}

int want_medium(char drive, const char *label) {
    int i = os_drive_index(drive);
    if (i < 0 || !os_drives[i].mapped) return 0;
    platform.last_asked = (char)('A' + i);
    OsDrive &d = os_drives[i];
    // A disk asked for may be another one by now, whatever the set says: its files
    // are counted afresh, and its root is opened again unless the drive's path still
    // names that same directory.
    d.used = -1;
    if (label && *label && same_disk_at_path(i) && strcasecmp(d.id_label.c_str(), label) == 0) {
        d.id_looked_at = os_resolutions;
        return 1;
    }
    os_drive_recheck(i);
    if (d.member && member_fits(i, d.member, label)) return 1;
    if (d.manual || d.roots.size() < 2) return 0;
    for (size_t m = 0; m < d.roots.size(); m++)
        if (member_fits(i, (int)m + 1, label)) {
            put_member(i, (int)m + 1);
            return 1;
        }
    return 0;
}

int insert_medium(char drive, int member) {
    int i = os_drive_index(drive);
    if (i < 0 || !os_drives[i].mapped) return os_fail(OS_E_INVALID_DRIVE);
    if (member < 0 || member > (int)os_drives[i].roots.size())
        return os_fail(OS_E_INVALID_PARAMETER);
    put_member(i, member, true);
    return 0;
}

int next_medium(char drive) {
    if (drive == 0) drive = platform.last_asked;
    if (drive == 0) return 0;
    int i = os_drive_index(drive);
    if (i < 0 || !os_drives[i].mapped) return 0;
    OsDrive &d = os_drives[i];
    int n = (int)d.roots.size();
    int next = d.member % n + 1;
    if (next == d.member) return 0;
    put_member(i, next, true);
    return next;
}

char last_asked_drive(void) { return platform.last_asked; }

// ---- time ----

unsigned long os_pack_time(long long unix_time) {
    time_t t = (time_t)unix_time;
    struct tm tm;
    if (!localtime_r(&t, &tm)) return 0;
    int year = tm.tm_year + 1900;
    // The packed form starts in 1980 and ends in 2107.
    if (year < 1980) return (1UL << 5 | 1UL) << 16;
    if (year > 2107)
        return ((127UL << 9 | 12UL << 5 | 31UL) << 16) | (23UL << 11 | 59UL << 5 | 29UL);
    unsigned long date = (unsigned long)(year - 1980) << 9 | (unsigned long)(tm.tm_mon + 1) << 5 |
                         (unsigned long)tm.tm_mday;
    unsigned long tim = (unsigned long)tm.tm_hour << 11 | (unsigned long)tm.tm_min << 5 |
                        (unsigned long)(tm.tm_sec / 2);
    return date << 16 | tim;
}

long long os_unpack_time(unsigned long packed) {
    unsigned date = (unsigned)(packed >> 16) & 0xFFFF, tim = (unsigned)packed & 0xFFFF;
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_year = (int)(date >> 9) + 80;
    tm.tm_mon = (int)((date >> 5) & 15) - 1;
    tm.tm_mday = (int)(date & 31);
    tm.tm_hour = (int)(tim >> 11);
    tm.tm_min = (int)((tim >> 5) & 63);
    tm.tm_sec = (int)(tim & 31) * 2;
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0) tm.tm_mon = 0;
    if (tm.tm_mday == 0) tm.tm_mday = 1;
    // mktime reads the host's time zone again at every call (a status of its rules'
    // file for every file installed). The zone read at the start answers instead, where
    // its offset is the same for a day on either side; near a change of offset, or after
    // TZ itself was changed, mktime's own rules for the gap and the overlap apply.
    const char *tz = std::getenv("TZ");
    if ((tz != nullptr) == zone_read.set && (!tz || zone_read.value == tz)) {
        if (zone_read.have_last && zone_read.last_packed == packed) return zone_read.last_time;
        struct tm as_utc = tm;
        time_t fields = timegm(&as_utc);
        auto offset = [](time_t t, long &off) {
            struct tm lt;
            if (!localtime_r(&t, &lt)) return false;
            off = lt.tm_gmtoff;
            return true;
        };
        long guess, at, before, after;
        if (fields != (time_t)-1 && offset(fields, guess)) {
            time_t t = fields - guess;
            if (offset(t, at) && at == guess && offset(t - 86400, before) && before == at &&
                offset(t + 86400, after) && after == at) {
                zone_read.have_last = true;
                zone_read.last_packed = packed;
                zone_read.last_time = (long long)t;
                return (long long)t;
            }
        }
    }
    long long t = (long long)mktime(&tm);
    zone_was_read();
    return t;
}

unsigned long os_local_time(void) { return os_pack_time((long long)time(nullptr)); }

// ---- environment, version, trace ----

const char *os_getenv(const char *name) { return std::getenv(name); }

int os_putenv(char *text) {
    // The text stays the caller's, so the layer keeps its own copy of the entry:
    // a caller that frees its text later must not leave the environment dangling.
    const char *eq = text ? std::strchr(text, '=') : nullptr;
    if (!eq || eq == text) return os_fail(OS_E_INVALID_PARAMETER);
    std::string name(text, (size_t)(eq - text));
    int rc = eq[1] ? setenv(name.c_str(), eq + 1, 1) : unsetenv(name.c_str());
    if (rc != 0) return os_fail(OS_E_NO_MEMORY);
    // Another zone: read now, so that no routine goes on with the rules of one read
    // for an earlier setting (os_unpack_time).
    if (name == "TZ") {
        tzset();
        zone_was_read();
    }
    return 0;
}

void os_version(int *major, int *minor) {
    if (major) *major = platform.os_major;
    if (minor) *minor = platform.os_minor;
}

int os_machine_mode(void) { return 1; }

int os_tracing(void) {
    const char *file = std::getenv("INSTALL_TRACE");
    return file && *file ? 1 : 0;
}

void os_trace(const char *line) {
    const char *file = std::getenv("INSTALL_TRACE");
    if (!file || !*file || !line) return;
    // A new record for each run (and for each file named): no lines of an
    // earlier installation mixed in.
    int mode = platform.trace_file == file ? O_APPEND : O_TRUNC;
    platform.trace_file = file;
    int fd = open(file, O_WRONLY | O_CREAT | mode | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t n = std::strlen(line);
    while (n > 0) {
        ssize_t w = write(fd, line, n);
        if (w <= 0) break;
        line += w;
        n -= (size_t)w;
    }
    close(fd);
}
