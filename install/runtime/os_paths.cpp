// DOS paths on the host: drive letter, per-drive current directory, components
// found without regard to letter case, ".." stopping at the root, and nothing
// reaching outside a drive's root, through links neither.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "install/runtime/os.h"
#include "install/runtime/os_dircache.h"
#include "install/runtime/os_internal.h"

enum { DOS_PATH_MAX = 260, HOST_NAME_MAX_LEN = 255 };

std::string os_find_in_dir(const std::string &dir, const std::string &name) {
    struct stat st;
    std::string exact = dir + (dir == "/" ? "" : "/") + name;
    if (lstat(exact.c_str(), &st) == 0) return name;
    // The listing is kept between lookups: a directory of thousands of new files is
    // not read once for each of them.
    return os_dircache_lookup(dir, name);
}

static bool inside(const std::string &real_root, const std::string &real) {
    if (real_root == "/") return true;
    return real.compare(0, real_root.size(), real_root) == 0 &&
           (real.size() == real_root.size() || real[real_root.size()] == '/');
}

static std::string join(const std::string &dir, const std::string &name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

int os_resolve(const char *path, OsResolved &out) {
    out = OsResolved();
    if (!path) return os_fail(OS_E_INVALID_PARAMETER);
    if (std::strlen(path) >= DOS_PATH_MAX) return os_fail(OS_E_NAME_TOO_LONG);
    const char *p = path;
    int index;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        index = os_drive_index(p[0]);
        p += 2;
    } else {
        index = os_drive_index(0);
    }
    std::string root;
    int rc = os_drive_root(index, root);
    if (rc) return rc;

    std::vector<std::string> comps;
    auto split_into = [&comps](const std::string &text) {
        size_t i = 0;
        while (i <= text.size()) {
            size_t j = text.find_first_of("\\/", i);
            if (j == std::string::npos) j = text.size();
            std::string c = text.substr(i, j - i);
            i = j + 1;
            if (c.empty() || c == ".") continue;
            if (c == "..") {
                // DOS never climbs above the root of a drive.
                if (!comps.empty()) comps.pop_back();
                continue;
            }
            comps.push_back(c);
        }
    };
    if (*p != '\\' && *p != '/') split_into(os_drives[index].cwd);
    split_into(p);

    char real_root_buf[PATH_MAX];
    std::string real_root = realpath(root.c_str(), real_root_buf) ? real_root_buf : root;
    std::string host = root, dos = std::string(1, (char)('A' + index)) + ":";
    bool exists = true;
    for (size_t k = 0; k < comps.size(); k++) {
        const std::string &c = comps[k];
        if (c.size() > HOST_NAME_MAX_LEN) return os_fail(OS_E_NAME_TOO_LONG);
        // Wildcards and reserved marks never name a file: no host file "*.TXT".
        for (unsigned char ch : c)
            if (ch < ' ' || std::strchr("*?<>|\":", ch))
                return os_fail(k + 1 == comps.size() ? OS_E_FILE_NOT_FOUND : OS_E_PATH_NOT_FOUND);
        std::string found = exists ? os_find_in_dir(host, c) : "";
        if (found.empty()) {
            // New components are made as DOS writes them: in capitals.
            exists = false;
            host = join(host, os_upper(c));
            dos += "\\" + os_upper(c);
            continue;
        }
        host = join(host, found);
        dos += "\\" + os_upper(found);
        struct stat st;
        if (lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char real[PATH_MAX];
            // A link may lead anywhere on the host: only targets below the root count.
            if (!realpath(host.c_str(), real) || !inside(real_root, real))
                return os_fail(OS_E_ACCESS_DENIED);
        }
    }
    if (comps.empty()) dos += "\\";
    out.drive = index;
    out.host = host;
    out.dos = dos;
    out.root = root;
    out.last_exists = exists;
    return 0;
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
    OsResolved r;
    int rc = os_resolve(path, r);
    if (rc) return rc;
    if (!r.last_exists || !os_is_dir(r.host)) return os_fail(OS_E_PATH_NOT_FOUND);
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
