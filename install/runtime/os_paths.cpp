// DOS paths on the host: drive letter, per-drive current directory, components
// found without regard to letter case, ".." stopping at the root, and no link
// followed inside a drive.
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "install/runtime/os.h"
#include "install/runtime/os_hostdir.h"
#include "install/runtime/os_image.h"
#include "install/runtime/os_internal.h"

enum { DOS_PATH_MAX = 260, HOST_NAME_MAX_LEN = 255 };

// The bytes no name has: controls, wildcards and reserved marks.
struct NotInNames {
    bool bad[256] = {};
    constexpr NotInNames() {
        for (int c = 0; c < ' '; c++) bad[c] = true;
        for (const char *p = "*?<>|\":"; *p; p++) bad[(unsigned char)*p] = true;
    }
};
constexpr NotInNames NOT_IN_NAMES;

static bool plain_name(const std::string &name) {
    for (unsigned char ch : name)
        if (NOT_IN_NAMES.bad[ch]) return false;
    return true;
}

// Appends a name as DOS writes it: in capitals.
static void append_upper(std::string &to, const std::string &name) {
    size_t at = to.size();
    to += name;
    for (size_t i = at; i < to.size(); i++)
        if (to[i] >= 'a' && to[i] <= 'z') to[i] = (char)(to[i] - 'a' + 'A');
}

int os_split_dos(const char *path, int &index, std::vector<std::string> &comps) {
    comps.clear();
    if (!path) return os_fail(OS_E_INVALID_PARAMETER);
    if (std::strlen(path) >= DOS_PATH_MAX) return os_fail(OS_E_NAME_TOO_LONG);
    const char *p = path;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        index = os_drive_index(p[0]);
        p += 2;
    } else {
        index = os_drive_index(0);
    }
    if (index < 0 || index > 25 || !os_drives[index].mapped) return os_fail(OS_E_INVALID_DRIVE);
    if (os_drives[index].member == 0) return os_fail(OS_E_NOT_READY);
    auto split_into = [&comps](std::string_view text) {
        size_t i = 0;
        while (i <= text.size()) {
            size_t j = text.find_first_of("\\/", i);
            if (j == std::string_view::npos) j = text.size();
            std::string_view c = text.substr(i, j - i);
            i = j + 1;
            if (c.empty() || c == ".") continue;
            if (c == "..") {
                // DOS never climbs above the root of a drive.
                if (!comps.empty()) comps.pop_back();
                continue;
            }
            comps.emplace_back(c);
        }
    };
    comps.reserve(8);
    if (*p != '\\' && *p != '/') split_into(os_drives[index].cwd);
    split_into(p);
    return 0;
}

unsigned long long os_resolutions = 0;

int os_resolve(const char *path, OsResolved &out) {
    os_resolutions++;
    out = OsResolved();
    int index;
    std::vector<std::string> comps;
    int rc = os_split_dos(path, index, comps);
    if (rc) return rc;
    const std::string &root = os_drives[index].roots[(size_t)os_drives[index].member - 1];
    // An image has no host path: its drive's services are os_image.cpp's.
    if (os_image_drive_index(index) >= 0) return os_fail(OS_E_ACCESS_DENIED);

    int root_fd;
    rc = os_drive_handle(index, root_fd);
    if (rc) return rc;

    // The host path, the path below the root and the DOS path, each grown in place.
    size_t room = std::strlen(path) + os_drives[index].cwd.size() + 8;
    std::string host, rel, dos;
    host.reserve(root.size() + room);
    rel.reserve(room);
    dos.reserve(room);
    host = root;
    dos += (char)('A' + index);
    dos += ':';
    bool exists = true, parent_exists = true;
    // The directory reached so far (null: the root) and its status, when known; depth
    // is how many components it stands for.
    HdDirRef dir;
    int dir_fd = root_fd;
    struct stat dir_st;
    bool have_dir_st = false;
    size_t depth = 0;
    for (size_t k = 0; k < comps.size(); k++) {
        const std::string &c = comps[k];
        bool last = k + 1 == comps.size();
        if (c.size() > HOST_NAME_MAX_LEN) return os_fail(OS_E_NAME_TOO_LONG);
        // Wildcards and reserved marks never name a file: no host file "*.TXT".
        if (!plain_name(c)) return os_fail(last ? OS_E_FILE_NOT_FOUND : OS_E_PATH_NOT_FOUND);
        std::string found;
        struct stat st;
        int err =
            exists ? hd_lookup_in(dir_fd, have_dir_st ? &dir_st : nullptr, c, found, st) : ENOENT;
        // No link is followed inside a drive, wherever it leads.
        if (err == ELOOP) return os_fail(OS_E_ACCESS_DENIED);
        if (err) {
            // New components are made as DOS writes them: in capitals.
            exists = false;
            found = os_upper(c);
        } else if (!last && !S_ISDIR(st.st_mode)) {
            exists = false; // nothing is below a file
        }
        if (!exists && !last) parent_exists = false;
        if (exists && last) {
            out.have_stat = true;
            out.st = st;
        }
        if (host != "/") host += '/';
        host += found;
        if (!rel.empty()) rel += '/';
        rel += found;
        dos += '\\';
        append_upper(dos, found);
        if (last) out.base = found;
        if (!exists || !S_ISDIR(st.st_mode)) continue;
        // The next step goes on from this directory's handle: the one kept from an earlier
        // resolution when it is still this directory.
        HdDirRef next;
        err = hd_dir(root_fd, rel, st, next);
        if (err == ELOOP) return os_fail(OS_E_ACCESS_DENIED);
        if (err) {
            if (!last) {
                exists = false;
                parent_exists = false;
            }
            continue;
        }
        if (last) {
            out.self = next;
        } else {
            dir = next;
            dir_fd = next->fd;
            dir_st = st;
            have_dir_st = next->dev == st.st_dev && next->ino == st.st_ino;
            depth = k + 1;
        }
    }
    if (comps.empty()) dos += "\\";
    out.drive = index;
    out.host = std::move(host);
    out.dos = std::move(dos);
    out.root_fd = root_fd;
    out.rel = std::move(rel);
    out.last_exists = exists;
    out.parent_exists = parent_exists;
    if (!comps.empty() && parent_exists && depth + 1 == comps.size()) {
        out.have_dir = true;
        out.dir = dir;
        out.have_dir_st = have_dir_st;
        if (have_dir_st) out.dir_st = dir_st;
    }
    return os_unnamed_met(out);
}

// Where the last name of a DOS path begins.
static size_t last_name_at(const char *path) {
    size_t at = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') at = i + 1;
    return at;
}

bool os_resolve_beside(const OsResolved &near, const char *near_path, const char *path,
                       OsResolved &out, int &rc) {
    rc = 0;
    if (!near.have_dir || near.rel.empty() || !near_path || !path ||
        std::strlen(path) >= DOS_PATH_MAX)
        return false;
    // Both last names are names: a "." or ".." would put the entry elsewhere than the
    // text before it says.
    auto plain = [](std::string_view n) { return !n.empty() && n != "." && n != ".."; };
    size_t cut = last_name_at(path);
    if (cut != last_name_at(near_path) || std::strncmp(path, near_path, cut) != 0 ||
        !plain(near_path + cut))
        return false;
    std::string name(path + cut);
    if (!plain(name) || name.size() > HOST_NAME_MAX_LEN) return false;
    if (!plain_name(name)) return false;
    int dir_fd = near.dir ? near.dir->fd : near.root_fd;
    std::string found;
    struct stat st;
    int err = hd_lookup_in(dir_fd, near.have_dir_st ? &near.dir_st : nullptr, name, found, st);
    if (err == ELOOP) {
        rc = os_fail(OS_E_ACCESS_DENIED);
        return true;
    }
    bool exists = err == 0;
    if (exists && S_ISDIR(st.st_mode)) return false;
    if (!exists) found = os_upper(name);
    out = OsResolved();
    out.drive = near.drive;
    out.root_fd = near.root_fd;
    size_t base = near.base.size();
    out.host = near.host.substr(0, near.host.size() - base) + found;
    out.rel = near.rel.substr(0, near.rel.size() - base) + found;
    out.dos = near.dos.substr(0, near.dos.size() - base);
    append_upper(out.dos, found);
    out.base = std::move(found);
    out.last_exists = exists;
    out.parent_exists = true;
    out.have_stat = exists;
    if (exists) out.st = st;
    out.have_dir = true;
    out.dir = near.dir;
    out.have_dir_st = near.have_dir_st;
    out.dir_st = near.dir_st;
    rc = os_unnamed_met(out);
    return true;
}

HdPlace os_place(const OsResolved &r) {
    HdPlace p;
    p.root = r.root_fd;
    p.rel = r.rel;
    if (r.have_dir && !r.rel.empty()) {
        p.dir_fd = r.dir ? r.dir->fd : r.root_fd;
        p.base = r.base;
    }
    if (r.self && r.last_exists) p.self_fd = r.self->fd;
    return p;
}

int os_missing_code(const OsResolved &r) {
    return r.parent_exists ? OS_E_FILE_NOT_FOUND : OS_E_PATH_NOT_FOUND;
}

int os_hd_code(int err, const OsResolved &r) {
    if (err == ENOENT) return os_missing_code(r);
    if (err == ENOTDIR) return OS_E_PATH_NOT_FOUND;
    return os_errno_code(err, r.host);
}

bool os_resolved_dir(const OsResolved &r) {
    if (r.have_stat) return S_ISDIR(r.st.st_mode);
    struct stat st;
    return r.last_exists && hd_stat(r.root_fd, r.rel, st) == 0 && S_ISDIR(st.st_mode);
}

std::string os_real_of(const OsResolved &r) {
    const std::string &real_root = os_drives[r.drive].real_root;
    if (real_root.empty()) return "";
    if (r.rel.empty()) return real_root;
    return (real_root == "/" ? "" : real_root) + "/" + r.rel;
}

int os_host_path(const char *path, char *host, unsigned size) {
    OsResolved r;
    int rc = os_resolve(path, r);
    if (rc) return rc;
    if (r.host.size() + 1 > size) return os_fail(OS_E_NAME_TOO_LONG);
    std::memcpy(host, r.host.c_str(), r.host.size() + 1);
    return 0;
}

int os_dos_path(const char *host, char *dos, unsigned size) {
    if (!host || !*host) return 1;
    std::string rel;
    int d = os_drive_holding(os_absolute_lexical(host), rel);
    if (d < 0) return 1;
    std::string text = std::string(1, (char)('A' + d)) + ":\\" + os_rel_to_dos(rel);
    if (text.size() + 1 > size) return os_fail(OS_E_NAME_TOO_LONG);
    std::memcpy(dos, text.c_str(), text.size() + 1);
    return 0;
}

int os_chdir(const char *path) {
    if (os_image_drive(path) >= 0) {
        std::string dos;
        int rc = img_dir(path, dos);
        if (rc) return rc;
        os_drives[os_drive_index(dos[0])].cwd = dos.substr(3);
        return 0;
    }
    OsResolved r;
    int rc = os_resolve(path, r);
    if (rc) return rc;
    if (!os_resolved_dir(r)) return os_fail(OS_E_PATH_NOT_FOUND);
    // Only the drive's own current directory moves, as in DOS.
    std::string rest = r.dos.substr(3);
    os_drives[r.drive].cwd = rest;
    return 0;
}

int os_current_dir(char drive, char *buf, unsigned size) {
    // The directory is remembered for the drive; the medium need not be in.
    int i = os_drive_index(drive);
    if (i < 0 || !os_drives[i].mapped) return os_fail(OS_E_INVALID_DRIVE);
    std::string text = "\\" + os_drives[i].cwd;
    if (text.size() + 1 > size) return os_fail(OS_E_NAME_TOO_LONG);
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 0;
}

char os_current_drive(void) { return os_cur_drive; }

int os_select_drive(char drive) {
    int i = os_drive_index(drive);
    if (i < 0 || !os_drives[i].mapped) return os_fail(OS_E_INVALID_DRIVE);
    os_cur_drive = (char)('A' + i);
    return 0;
}
