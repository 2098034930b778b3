// The installer's own file and drive helpers: drive numbers from 0, existence and
// size by directory search, file times with their retry dialog, the current
// directory, path splitting, rename, delete and search.
#include "install/runtime/files.h"

#include <cstring>

#include "install/runtime/errtext.h"
#include "install/runtime/fatal.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"

int (*file_time_retry_hook)(const char *name, const char *problem, const char *path);

// The existence tests share one search record, as they always have; iterations of
// the callers keep their own, so the two never meet.
// The search record of file_exists (dir_exists reads its attributes) and the shared
// buffer of trim_dir ("trim_dir").
static struct FilesState {
    FindRecord exist_record;
    char *trim_buf;
} files_state;

int current_drive(void) { return os_current_drive() - 'A'; }

void select_drive(int drive) {
    if (drive >= 0 && drive < 26) (void)os_select_drive((char)('A' + drive));
}

int file_exists(const char *path) {
    return os_find_first(path, &files_state.exist_record, 0x37) == 0 ? 1 : 0;
}

int dir_exists(const char *path) {
    return file_exists(path) && (files_state.exist_record.attr & OS_A_SUBDIR) ? 1 : 0;
}

long file_size(const char *path) {
    FindRecord rec;
    if (os_find_first(path, &rec, 0x27) != 0) return -1;
    return (long)rec.size;
}

unsigned long get_file_time(int handle) {
    unsigned long packed;
    return os_get_handle_time(handle, &packed) == 0 ? packed : 0;
}

int set_file_time(int handle, unsigned long packed, const char *path, const char *name) {
    for (;;) {
        if (os_set_handle_time(handle, packed) == 0) return 0;
        if (!name || !file_time_retry_hook) return 0;
        unsigned short code = (unsigned short)os_last_error();
        const char *problem = dosprob(&code);
        if (!file_time_retry_hook(name, problem, path)) return -1;
    }
}

void EGetCWD(char *text, unsigned size) {
    char dir[260];
    if (os_current_dir(0, dir, sizeof dir) != 0)
        runtime_error("EGetCWD(): Could not get current directory.");
    char full[264];
    full[0] = os_current_drive();
    full[1] = ':';
    std::strcpy(full + 2, dir);
    if (size == 0) return;
    std::strncpy(text, full, size - 1);
    text[size - 1] = 0;
}

void split_path(const char *path, char *drive, char *dir, char *name, char *ext) {
    if (drive) drive[0] = 0;
    if (dir) dir[0] = 0;
    if (name) name[0] = 0;
    if (ext) ext[0] = 0;
    if (!path) return;
    const char *p = path;
    if (p[0] && p[1] == ':') {
        if (drive) {
            drive[0] = p[0];
            drive[1] = 0;
        }
        p += 2;
    }
    // The directory runs to the last separator; either slash counts.
    const char *last = nullptr;
    for (const char *q = p; *q; q++)
        if (*q == '\\' || *q == '/') last = q;
    const char *file = p;
    if (last) {
        size_t n = (size_t)(last - p) + 1;
        if (n > PATH_MAX_DOS - 3) n = PATH_MAX_DOS - 3;
        if (dir) {
            size_t o = 0;
            if (p[0] != '\\' && p[0] != '/') dir[o++] = '\\';
            std::memcpy(dir + o, p, n);
            dir[o + n] = 0;
            // A path written with forward slashes still begins and ends with a backslash.
            if (dir[0] == '/') dir[0] = '\\';
            if (dir[o + n - 1] == '/') dir[o + n - 1] = '\\';
        }
        file = last + 1;
    }
    size_t len = std::strlen(file);
    if (len >= PATH_MAX_DOS) len = PATH_MAX_DOS - 1;
    const char *dot = nullptr;
    for (size_t i = 0; i < len; i++)
        if (file[i] == '.') dot = file + i;
    // "." and ".." are names, not extensions.
    if (std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0) dot = nullptr;
    size_t base = dot ? (size_t)(dot - file) : len;
    if (name) {
        std::memcpy(name, file, base);
        name[base] = 0;
        if (base >= 2 && name[base - 1] == '.') name[base - 1] = 0;
    }
    if (ext && dot) {
        size_t e = len - base - 1;
        std::memcpy(ext, dot + 1, e);
        ext[e] = 0;
    }
}

// The names go through 260-byte buffers; a longer name is refused rather than cut,
// since a cut name could be another file's.
static int copy_name(char *buf, const char *name) {
    size_t len = name ? std::strlen(name) : 0;
    if (len >= PATH_MAX_DOS) return OS_E_NAME_TOO_LONG;
    std::memcpy(buf, name ? name : "", len + 1);
    return 0;
}

int rename_file(const char *old_name, const char *new_name) {
    char a[PATH_MAX_DOS], b[PATH_MAX_DOS];
    if (copy_name(a, old_name) || copy_name(b, new_name)) {
        os_set_last_error(OS_E_NAME_TOO_LONG);
        return OS_E_NAME_TOO_LONG;
    }
    return os_rename(a, b);
}

int delete_file(const char *path) {
    char a[PATH_MAX_DOS];
    if (copy_name(a, path)) {
        os_set_last_error(OS_E_NAME_TOO_LONG);
        return OS_E_NAME_TOO_LONG;
    }
    return os_delete(a);
}

int find_first(const char *pattern, FindRecord *rec, unsigned attr) {
    return os_find_first(pattern, rec, attr);
}

int find_next(FindRecord *rec) { return os_find_next(rec); }

char *trim_dir(const char *dir) {
    if (!dir) return nullptr;
    if (!files_state.trim_buf) {
        EMemCalloc(&files_state.trim_buf, TRIM_SIZE, 1, "trim_dir");
        mem_keep(&files_state.trim_buf);
    }
    std::strncpy(files_state.trim_buf, dir, TRIM_SIZE - 1);
    files_state.trim_buf[TRIM_SIZE - 1] = 0;
    size_t len = std::strlen(files_state.trim_buf);
    if (len > 1 && files_state.trim_buf[len - 1] == '\\') files_state.trim_buf[len - 1] = 0;
    return files_state.trim_buf;
}
