// Directory search: DOS wildcards over the 8.3 names of one directory, letter case
// ignored, attribute masks, name order. The place of a search is kept in the
// caller's record, so searches nest without disturbing one another.
#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "install/runtime/os.h"
#include "install/runtime/os_hostdir.h"
#include "install/runtime/os_image.h"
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

// The capitals every name matching the pattern begins with: its name part up to the
// first wildcard. The kept listing is ordered by capitals, so a search for one name or
// for "AB*.*" starts where those names are instead of reading past all the others.
static std::string literal_prefix(const char *pattern) {
    std::string prefix;
    if (!std::strcmp(pattern, ".") || !std::strcmp(pattern, "..")) return prefix;
    for (const char *p = pattern; *p && *p != '.' && *p != '*' && *p != '?' && prefix.size() < 8;
         p++)
        prefix += (char)std::toupper((unsigned char)*p);
    return prefix;
}

static std::string join_rel(const std::string &rel, const std::string &name) {
    return rel.empty() ? name : rel + "/" + name;
}

static int fill_next(FindRecord *rec) {
    if (os_image_drive(rec->dir) >= 0) return img_find(rec);
    OsResolved r;
    int rc = os_resolve(rec->dir, r);
    if (rc) return rc;
    if (!os_resolved_dir(r)) return os_fail(OS_E_PATH_NOT_FOUND);
    bool at_root = r.rel.empty();
    std::string prefix = literal_prefix(rec->pattern);
    std::string after = rec->last;
    for (;;) {
        // The next name in order: of the host's names (the smallest spelling of a clash
        // of case), and of "." and ".." below the root.
        std::string host_name, upper;
        bool more = hd_next_name(r.root_fd, r.rel, after, prefix, host_name) == 0;
        if (more) upper = os_upper(host_name);
        bool dots = false;
        if (!at_root) {
            for (const char *d : {".", ".."})
                if (after.compare(d) < 0 && (!more || upper.compare(d) > 0)) {
                    upper = host_name = d;
                    more = dots = true;
                    break;
                }
        }
        if (!more) break;
        after = upper;
        if (!dots && !dos_name(host_name.c_str())) continue;
        if (!os_wild_match(rec->pattern, upper.c_str())) continue;
        // Links are no part of the drive; nor is what cannot be looked at.
        std::string rel = r.rel;
        if (!dots) {
            rel = join_rel(r.rel, host_name);
        } else if (upper == "..") {
            size_t slash = r.rel.rfind('/');
            rel = slash == std::string::npos ? "" : r.rel.substr(0, slash);
        }
        struct stat st;
        if (hd_stat(r.root_fd, rel, st) != 0) continue;
        unsigned attr = 0;
        if (dots)
            attr = OS_A_SUBDIR;
        else
            attr = os_attr_of(r.root_fd, rel, st);
        // Hidden, system and directory entries only when the mask asks for them.
        if (attr & (OS_A_HIDDEN | OS_A_SYSTEM | OS_A_SUBDIR) & ~rec->mask) continue;
        unsigned long packed = os_pack_time((long long)st.st_mtime);
        rec->date = (unsigned short)(packed >> 16);
        rec->time = (unsigned short)(packed & 0xFFFF);
        rec->size = S_ISDIR(st.st_mode) ? 0 : (unsigned long)st.st_size;
        rec->attr = (unsigned char)attr;
        std::strcpy(rec->name, upper.c_str());
        std::strcpy(rec->last, upper.c_str());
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
    std::string where = dir.empty() ? "." : (dir.size() == 2 && dir[1] == ':') ? dir + "." : dir;
    std::string found;
    if (os_image_drive(where.c_str()) >= 0) {
        int rc = img_dir(where.c_str(), found);
        if (rc) return rc;
    } else {
        OsResolved r;
        int rc = os_resolve(where.c_str(), r);
        if (rc) return rc;
        if (!os_resolved_dir(r)) return os_fail(OS_E_PATH_NOT_FOUND);
        found = r.dos;
    }
    if (found.size() >= sizeof rec->dir) return os_fail(OS_E_NAME_TOO_LONG);
    std::strcpy(rec->dir, found.c_str());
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
