// Directory search: DOS wildcards over the 8.3 names of one directory, letter case
// ignored, attribute masks, name order. The place of a search is kept in the
// caller's record, so searches nest without disturbing one another.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <dirent.h>
#include <sys/stat.h>

#include "install/runtime/os.h"
#include "install/runtime/os_internal.h"

// A name as the 11 characters of a directory entry: name and extension padded.
static void to_entry_form(const char *text, char out[11]) {
    std::memset(out, ' ', 11);
    int pos = 0;
    const char *p = text;
    if (std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) {
        std::memcpy(out, text, std::strlen(text));
        return;
    }
    for (; *p && *p != '.'; p++) {
        if (*p == '*') {
            while (pos < 8) out[pos++] = '?';
            while (*p && *p != '.') p++;
            break;
        }
        if (pos < 8) out[pos++] = (char)std::toupper((unsigned char)*p);
    }
    if (*p == '.') p++;
    for (pos = 8; *p; p++) {
        if (*p == '*') {
            while (pos < 11) out[pos++] = '?';
            break;
        }
        if (*p == '.') break;
        if (pos < 11) out[pos++] = (char)std::toupper((unsigned char)*p);
    }
}

int os_wild_match(const char *pattern, const char *name) {
    char p[11], n[11];
    to_entry_form(pattern, p);
    to_entry_form(name, n);
    // "." and ".." only match patterns that accept any name there.
    for (int i = 0; i < 11; i++)
        if (p[i] != '?' && p[i] != n[i]) return 0;
    return 1;
}

// Host names that DOS can show: 8.3, one dot at most, no blanks or reserved marks.
static bool dos_name(const char *name) {
    size_t len = std::strlen(name);
    if (len == 0 || len > 12) return false;
    const char *dot = std::strchr(name, '.');
    if (dot && std::strchr(dot + 1, '.')) return false;
    size_t base = dot ? (size_t)(dot - name) : len, ext = dot ? len - base - 1 : 0;
    if (base == 0 || base > 8 || ext > 3) return false;
    for (const char *p = name; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c <= ' ' || std::strchr("\"*+,/:;<=>?[\\]|", c)) return false;
    }
    return true;
}

static int fill_next(FindRecord *rec) {
    OsResolved r;
    int rc = os_resolve(rec->dir, r);
    if (rc) return rc;
    if (!r.last_exists || !os_is_dir(r.host)) return os_fail(OS_E_PATH_NOT_FOUND);
    DIR *dp = opendir(r.host.c_str());
    if (!dp) return os_fail(OS_E_PATH_NOT_FOUND);
    char real_root_buf[PATH_MAX];
    std::string real_root = realpath(r.root.c_str(), real_root_buf) ? real_root_buf : r.root;
    bool at_root = r.dos.size() <= 3;
    // DOS name -> host name; the smallest host spelling wins a clash of case.
    std::map<std::string, std::string> names;
    while (struct dirent *e = readdir(dp)) {
        bool dots = !std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..");
        if (dots ? at_root : !dos_name(e->d_name)) continue;
        std::string upper = os_upper(e->d_name);
        if (upper.compare(rec->last) <= 0 && rec->last[0]) continue;
        if (!os_wild_match(rec->pattern, upper.c_str())) continue;
        auto it = names.find(upper);
        if (it == names.end() || std::strcmp(e->d_name, it->second.c_str()) < 0)
            names[upper] = e->d_name;
    }
    closedir(dp);
    for (auto &entry : names) {
        std::string host = r.host == "/" ? "/" + entry.second : r.host + "/" + entry.second;
        struct stat st;
        if (lstat(host.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char real[PATH_MAX];
            // A link leading out of the drive is not part of the drive.
            if (!realpath(host.c_str(), real)) continue;
            std::string rs = real;
            if (real_root != "/" && (rs.compare(0, real_root.size(), real_root) != 0 ||
                                     (rs.size() > real_root.size() && rs[real_root.size()] != '/')))
                continue;
            if (stat(host.c_str(), &st) != 0) continue;
        }
        unsigned attr = 0;
        if (S_ISDIR(st.st_mode)) attr |= OS_A_SUBDIR;
        else if (!(st.st_mode & S_IWUSR)) attr |= OS_A_RDONLY;
        if (entry.first != "." && entry.first != "..") {
            unsigned a;
            std::string dos = std::string(rec->dir) + (at_root ? "" : "\\") + entry.first;
            if (os_get_attr(dos.c_str(), &a) == 0) attr = a;
        }
        // Hidden, system and directory entries only when the mask asks for them.
        if (attr & (OS_A_HIDDEN | OS_A_SYSTEM | OS_A_SUBDIR) & ~rec->mask) continue;
        unsigned long packed = os_pack_time((long long)st.st_mtime);
        rec->date = (unsigned short)(packed >> 16);
        rec->time = (unsigned short)(packed & 0xFFFF);
        rec->size = S_ISDIR(st.st_mode) ? 0 : (unsigned long)st.st_size;
        rec->attr = (unsigned char)attr;
        std::strcpy(rec->name, entry.first.c_str());
        std::strcpy(rec->last, entry.first.c_str());
        return 0;
    }
    std::strcpy(rec->last, "\xff");
    return os_fail(OS_E_NO_MORE_FILES);
}

int os_find_first(const char *pattern, FindRecord *rec, unsigned attr_mask) {
    if (!rec) return os_fail(OS_E_INVALID_PARAMETER);
    std::memset(rec, 0, sizeof *rec);
    if (!pattern) return os_fail(OS_E_INVALID_PARAMETER);
    const char *sep = std::strrchr(pattern, '\\');
    const char *slash = std::strrchr(pattern, '/');
    if (slash && (!sep || slash > sep)) sep = slash;
    std::string dir, name;
    if (sep) {
        dir.assign(pattern, (size_t)(sep - pattern) + 1);
        name = sep + 1;
    } else if (pattern[0] && pattern[1] == ':') {
        dir.assign(pattern, 2);
        name = pattern + 2;
    } else {
        name = pattern;
    }
    if (name.empty()) return os_fail(OS_E_NO_MORE_FILES);
    if (name.size() >= sizeof rec->pattern) return os_fail(OS_E_NAME_TOO_LONG);
    OsResolved r;
    int rc = os_resolve(dir.empty() ? "." : (dir.size() == 2 && dir[1] == ':') ? (dir + ".").c_str()
                                                                               : dir.c_str(), r);
    if (rc) return rc;
    if (!r.last_exists || !os_is_dir(r.host)) return os_fail(OS_E_PATH_NOT_FOUND);
    if (r.dos.size() >= sizeof rec->dir) return os_fail(OS_E_NAME_TOO_LONG);
    std::strcpy(rec->dir, r.dos.c_str());
    std::strcpy(rec->pattern, name.c_str());
    rec->mask = attr_mask;
    return fill_next(rec);
}

int os_find_next(FindRecord *rec) {
    if (!rec || !rec->dir[0]) return os_fail(OS_E_NO_MORE_FILES);
    if ((unsigned char)rec->last[0] == 0xFF) return os_fail(OS_E_NO_MORE_FILES);
    return fill_next(rec);
}

void os_find_close(FindRecord *rec) {
    if (rec) std::memset(rec, 0, sizeof *rec);
}
