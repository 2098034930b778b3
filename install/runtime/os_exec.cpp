// Program start: the installer hands the process over to another program, which
// keeps the terminal and the environment (with the drive map).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "install/runtime/os.h"
#include "install/runtime/os_hostdir.h"
#include "install/runtime/os_internal.h"

void (*os_exec_hook)(const char *program, const char *args) = nullptr;
void (*os_exec_resume_hook)(void) = nullptr;

// The command-line rule of the DOS C run time: blanks separate, double quotes
// group, 2n backslashes before a quote give n and the quote counts, 2n+1 give n
// and a literal quote, other backslashes are plain characters.
static std::vector<std::string> split_line(const char *text) {
    std::vector<std::string> out;
    const char *p = text ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') {
                    n++;
                    p++;
                }
                if (*p == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        p++;
                    }
                } else {
                    arg.append(n, '\\');
                }
                continue;
            }
            if (*p == '"') {
                // "" inside a quoted part stands for one quote.
                if (quoted && p[1] == '"') {
                    arg += '"';
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                p++;
                continue;
            }
            arg += *p++;
        }
        out.push_back(arg);
    }
    return out;
}

int os_split_args(const char *args, char ***argv_out) {
    std::vector<std::string> v = split_line(args);
    char **argv = (char **)std::calloc(v.size() + 1, sizeof(char *));
    if (!argv) return -1;
    for (size_t i = 0; i < v.size(); i++) argv[i] = strdup(v[i].c_str());
    *argv_out = argv;
    return (int)v.size();
}

void os_free_args(char **argv) {
    if (!argv) return;
    for (char **p = argv; *p; p++) std::free(*p);
    std::free(argv);
}

static bool is_program(const std::string &host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A program on a drive: a regular file there, not a link.
static bool is_program(const OsResolved &r) {
    struct stat st;
    return r.last_exists && hd_stat(r.root_fd, r.rel, st) == 0 && S_ISREG(st.st_mode);
}

static bool dos_extension_droppable(const std::string &name) {
    if (name.size() < 4) return false;
    std::string ext = os_upper(name.substr(name.size() - 4));
    return ext == ".EXE" || ext == ".COM";
}

// A bare name through the host PATH, letter case ignored.
static std::string search_path(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    std::vector<std::string> tries = {name};
    if (dos_extension_droppable(name)) tries.push_back(name.substr(0, name.size() - 4));
    for (const std::string &t : tries) {
        size_t i = 0;
        while (i <= all.size()) {
            size_t j = all.find(':', i);
            if (j == std::string::npos) j = all.size();
            std::string dir = all.substr(i, j - i);
            i = j + 1;
            if (dir.empty()) dir.assign(1, '.');
            std::string found = hd_find_in_host_dir(dir, t);
            if (!found.empty() && is_program(dir + "/" + found) &&
                access((dir + "/" + found).c_str(), X_OK) == 0)
                return dir + "/" + found;
        }
    }
    return "";
}

// The started program reads the drive map again, from its own current directory:
// roots given relative to where the installer started would point elsewhere then.
// Each entry keeps its options; only its paths become the absolute roots in use.
static void export_absolute_drives(void) {
    const char *setting = std::getenv("INSTALL_DRIVES");
    if (!setting || !*setting) return;
    std::string all = setting, out;
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos) end = all.size();
        std::string entry = all.substr(pos, end - pos);
        pos = end + 1;
        size_t a = entry.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        entry = entry.substr(a, entry.find_last_not_of(" \t") - a + 1);
        int index = entry.size() > 2 && entry[1] == '=' ? os_drive_index(entry[0]) : -1;
        if (index >= 0 && os_drives[index].mapped) {
            size_t comma = entry.find(',');
            std::string roots;
            for (const std::string &r : os_drives[index].roots)
                roots += (roots.empty() ? "" : "|") + r;
            entry = entry.substr(0, 2) + roots +
                    (comma == std::string::npos ? "" : entry.substr(comma));
        }
        out += (out.empty() ? "" : ";") + entry;
    }
    setenv("INSTALL_DRIVES", out.c_str(), 1);
}

int os_exec(const char *program, const char *args) {
    if (!program || !*program) return os_fail(OS_E_FILE_NOT_FOUND);
    std::string prog = program, host;
    bool bare = prog.find_first_of("\\/:") == std::string::npos;
    if (bare) {
        host = search_path(prog);
        if (host.empty()) return os_fail(OS_E_FILE_NOT_FOUND);
    } else {
        OsResolved r;
        int rc = os_resolve(program, r);
        if (rc) return rc;
        if (!is_program(r) && dos_extension_droppable(prog)) {
            // The host has no .EXE or .COM: the same name without it is the program.
            std::string shorter = prog.substr(0, prog.size() - 4);
            rc = os_resolve(shorter.c_str(), r);
            if (rc) return rc;
        }
        if (!is_program(r)) return os_fail(os_missing_code(r));
        host = r.host;
    }
    std::vector<std::string> v = split_line(args);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(host.c_str()));
    for (std::string &s : v) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string drives_before = std::getenv("INSTALL_DRIVES") ? std::getenv("INSTALL_DRIVES") : "";
    bool had_drives = std::getenv("INSTALL_DRIVES") != nullptr;
    export_absolute_drives();
    // The program starts in the current directory of the current drive.
    OsResolved cwd;
    int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (os_resolve(".", cwd) == 0 && os_resolved_dir(cwd)) {
        if (chdir(cwd.host.c_str()) != 0) { /* it starts where the installer was */
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // A program the host will not run is refused before the screen lets go of the
    // terminal; what execv still refuses hands the terminal back to the installer.
    int err = EACCES;
    bool runnable = access(host.c_str(), X_OK) == 0;
    if (runnable) {
        // A machine program or a script naming its interpreter; anything else the
        // host refuses to start.
        char head[256] = {0};
        int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = fd >= 0 ? read(fd, head, sizeof head - 1) : -1;
        if (fd >= 0) close(fd);
        bool elf = n >= 4 && std::memcmp(head,
                                         "\x7f"
                                         "ELF",
                                         4) == 0;
        bool script = n >= 2 && head[0] == '#' && head[1] == '!';
        if (!elf && !script) {
            runnable = false;
            err = ENOEXEC;
        } else if (script) {
            // The interpreter it names must be there too: once the hand-over is
            // announced (the transcript's [EXIT 0]) the start should not fail.
            std::string interp(head + 2, (size_t)(n > 2 ? n - 2 : 0));
            size_t a = interp.find_first_not_of(" \t");
            interp = a == std::string::npos ? "" : interp.substr(a);
            interp = interp.substr(0, interp.find_first_of(" \t\r\n"));
            if (interp.empty() || access(interp.c_str(), X_OK) != 0) {
                runnable = false;
                err = interp.empty() ? ENOEXEC : ENOENT;
            }
        }
    }
    if (runnable) {
        if (os_exec_hook) os_exec_hook(program, args);
        execv(host.c_str(), argv.data());
        err = errno;
    }
    int code = os_errno_code(err, host);
    // Still here: the installer goes on where it was.
    if (back >= 0) {
        if (fchdir(back) != 0) { /* nothing better to do */
        }
        close(back);
    }
    if (had_drives) setenv("INSTALL_DRIVES", drives_before.c_str(), 1);
    if (runnable && os_exec_resume_hook) os_exec_resume_hook();
    return os_fail(code);
}

const char *os_beside_program(const char *rel, const char *fallback) {
    static std::string found;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return fallback;
    exe[n] = 0;
    std::string dir(exe);
    dir.erase(dir.find_last_of('/'));
    std::string up(rel);
    while (up.rfind("../", 0) == 0 && dir.find('/') != std::string::npos) {
        dir.erase(dir.find_last_of('/'));
        up.erase(0, 3);
    }
    found = dir + "/" + up;
    struct stat st;
    if (stat(found.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fallback;
    return found.c_str();
}
