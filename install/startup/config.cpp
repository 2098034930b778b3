// The CONFIG editor: applies the @SETCONFIG request to CONFIG.OS2 on the boot drive (or
// to a prototype, or lists the changes): FILES, BUFFERS and LASTDRIVE raised to what the
// product needs, older lines for the requested device drivers turned into remarks.
#include "install/startup/startup.h"

#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/runtime/text.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/vars/sysvars.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Rewrites the CONFIG file line by line to meet a ConfigRequest. modify_config opens the files and
// passes each line read to edit_line, which picks a handler by the line's first word; the handler
// decides what goes out in its place. Whatever the request still lacks is added at the end, before
// the files are closed and the result is reported. One ConfigRun carries the request, the open
// files and the notes on what was met or changed through all these steps.
const char *const FILE_NAME = "CONFIG.OS2";
enum { WORK_SIZE = 512 };

struct ConfigRun {
    ConfigRequest *rq;
    StartupFiles files;
    int changed;
    // Set when a line of that kind turns up, raised or not; modify_config adds a line only for a
    // kind not met.
    int files_met, buffers_met, lastdrive_met;
};

bool is_ws(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// startup_vreport prints only when changes are merely listed, or in verbose overwrite mode, so
// callers report without testing the mode.
void report(ConfigRun *r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void report(ConfigRun *r, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    startup_vreport(r->rq->mode, r->rq->flags, fmt, ap);
    va_end(ap);
}

// The last argument is 0 because lines with an unread rest never come this way; edit_line sends
// those to finish_bytes.
void write_line(ConfigRun *r, const char *text) { finish_line(&r->files, text, r->rq->mode, 0); }

// The file name and extension of a driver path: the text up to the first blank, without
// drive and directory.
void driver_name(const char *text, char *out, size_t size) {
    // For "C:\DOS\ANSI.SYS /X" the blank is at 15 and the last separator at 6, so the 8 characters
    // from 7 on give "ANSI.SYS".
    size_t n = std::strcspn(text, " \t\n");
    const char *start = text;
    for (size_t i = 0; i < n; i++)
        if (text[i] == '\\' || text[i] == '/' || text[i] == ':') start = text + i + 1;
    std::snprintf(out, size, "%.*s", static_cast<int>(text + n - start), start);
}

// The test for the closing zero byte is needed: strchr also finds that byte in the set, and the
// loop would run past the end.
const char *skip_set(const char *p, const char *set) {
    while (*p && std::strchr(set, *p) != nullptr) p++;
    return p;
}

void device_line(ConfigRun *r, const char *o, const char *u, size_t cmd) {
    const char *p = skip_set(u + cmd + 6, "=; \t");
    char have[WORK_SIZE];
    driver_name(p, have, sizeof have);
    for (int i = 0; r->rq->devices[i] != nullptr; i++) {
        char want[WORK_SIZE];
        driver_name(r->rq->devices[i], want, sizeof want);
        // Only file names are compared, so a driver requested from one directory also matches an
        // old line that loads it from another.
        if (compare_blind(want, have) != 0) continue;
        int major = 0, minor = 0;
        os_version(&major, &minor);
        if (major > 3) {
            char rem[WORK_SIZE + 8];
            // changed is not set here; the DEVICE line that modify_config adds for this driver
            // sets it.
            std::snprintf(rem, sizeof rem, "REM %s", o);
            write_line(r, rem);
        }
        return; // on older systems the line goes
    }
    write_line(r, o);
}

void lastdrive_line(ConfigRun *r, char *o, const char *u, size_t cmd) {
    r->lastdrive_met = 1;
    const char *p = u + cmd + 9;
    if (*p != '=' && *p != ' ' && *p != '\t') {
        write_line(r, o);
        return;
    }
    p = skip_set(p, "= \t");
    // Without a letter this is 0, which is below any wanted letter. With K wanted, "lastdrive=e"
    // becomes LASTDRIVE=K, while a line with Z stays as written.
    int old = static_cast<unsigned char>(*p);
    if (old < r->rq->last_drive) {
        report(r, "The LASTDRIVE= letter %s increased from %c to %c\n", r->files.verb,
               old ? old : ' ', r->rq->last_drive);
        std::snprintf(o, WORK_SIZE, "LASTDRIVE=%c", r->rq->last_drive);
        r->changed = 1;
    }
    write_line(r, o);
}

// BUFFERS and FILES: a missing number counts as 0.
void count_line(ConfigRun *r, char *o, const char *u, size_t cmd, const char *word, unsigned wanted,
                const char *message) {
    const char *p = skip_set(u + cmd + std::strlen(word), "=; \t");
    unsigned old = 0;
    bool number = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Further digits are skipped once the value reaches 100000, so a long number cannot
        // overflow; the largest result is 999999.
        if (old < 100000) old = old * 10 + static_cast<unsigned>(*p - '0');
        number = true;
        p++;
    }
    // With 20 wanted, "BUFFERS=30,8" stays whole because reading stops at the comma, while
    // "BUFFERS=10,8" is replaced by "BUFFERS=20".
    if (!number || old < wanted) {
        report(r, message, r->files.verb, old, wanted);
        std::snprintf(o, WORK_SIZE, "%s=%u", word, wanted);
        r->changed = 1;
    }
    write_line(r, o);
}

void edit_line(ConfigRun *r, char *line, unsigned length) {
    ConfigRequest *rq = r->rq;
    // Beyond the reader's limit, or holding a zero byte: passed through as it came.
    if (r->files.rest || std::memchr(line, 0, length) != nullptr) {
        // The 1 makes finish_bytes copy the unread rest as well; otherwise the next read would
        // start in the middle of this line.
        finish_bytes(&r->files, line, length, rq->mode, 1);
        return;
    }
    // o is the text that goes out, u an upper-case copy used only for matching, so untouched lines
    // keep their case.
    char o[WORK_SIZE], u[WORK_SIZE];
    std::snprintf(o, sizeof o, "%s", line);
    size_t len = std::strlen(o);
    if (len > 0 && is_ws(static_cast<unsigned char>(o[len - 1]))) o[len - 1] = '\0';
    std::snprintf(u, sizeof u, "%s", o);
    for (char *c = u; *c; c++) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    size_t cmd = std::strspn(u, " \t\n\v\f\r");
    const char *word = u + cmd;

    if (rq->devices[0] != nullptr && std::strncmp(word, "DEVICE", 6) == 0)
        device_line(r, o, u, cmd);
    else if (rq->last_drive != 0 && std::strncmp(word, "LASTDRIVE", 9) == 0)
        lastdrive_line(r, o, u, cmd);
    else if (rq->buffers != 0 && std::strncmp(word, "BUFFERS", 7) == 0) {
        r->buffers_met = 1;
        count_line(r, o, u, cmd, "BUFFERS", rq->buffers,
                   "The BUFFERS= size %s increased from %u to %u\n");
    } else if (rq->files != 0 && std::strncmp(word, "FILES", 5) == 0) {
        r->files_met = 1;
        count_line(r, o, u, cmd, "FILES", rq->files,
                   "The FILES= size %s increased from %u to %u\n");
    } else
        write_line(r, o);
}

void add_line(ConfigRun *r, const char *line) {
    report(r, "The line \"%s\" %s added.\n", line, r->files.verb);
    write_line(r, line);
    r->changed = 1;
}

} // namespace

void modify_config(ProjectRecord *project) {
    ConfigRequest *rq = project->config;
    if (rq == nullptr) return;
    // An empty request ends here, before any question is put to the user or a file is opened.
    if (rq->devices[0] == nullptr && rq->last_drive == 0 && rq->files == 0 && rq->buffers == 0)
        return;

    ConfigRun r{};
    r.rq = rq;
    char drive = boot_drive(project);
    // Both mode and drive may be changed by this call, for instance when the user declines, so
    // later steps use rq->mode as it stands afterwards.
    open_startup_files(project, &rq->mode, &drive, FILE_NAME, "CONFIG.BAK", "CONFIG.NEW", &r.files);

    char line[STARTUP_READ_CONFIG + 1];
    unsigned length = 0;
    // If there is no input file the first read returns 0, and the output consists only of the
    // added lines.
    while (read_startup_line(&r.files, line, STARTUP_READ_CONFIG, &length))
        edit_line(&r, line, length);

    char text[WORK_SIZE + 8];
    // Added without a met test, because edit_line has already taken older lines for these drivers
    // out of use.
    for (int i = 0; rq->devices[i] != nullptr; i++) {
        std::snprintf(text, sizeof text, "DEVICE=%s", rq->devices[i]);
        add_line(&r, text);
    }
    // The request outlives this call and get_config frees entries that are not null, so this
    // relies on EMemFree clearing each pointer.
    for (int i = 0; i < CONFIG_MAX_DEVICES && rq->devices[i] != nullptr; i++)
        EMemFree(&rq->devices[i]);
    rq->device_count = 0;
    if (!r.files_met && rq->files != 0) {
        std::snprintf(text, sizeof text, "FILES=%u", rq->files);
        add_line(&r, text);
    }
    if (!r.lastdrive_met && rq->last_drive != 0) {
        std::snprintf(text, sizeof text, "LASTDRIVE=%c", rq->last_drive);
        add_line(&r, text);
    }
    if (!r.buffers_met && rq->buffers != 0) {
        std::snprintf(text, sizeof text, "BUFFERS=%u", rq->buffers);
        add_line(&r, text);
    }

    // Has to follow the last added line, since closing also moves the new text to its final name.
    close_startup_files(&r.files, "CONFIG");
    report_startup_result(project, r.changed, 0, rq->mode, &r.files, FILE_NAME, "CONFIG.NEW",
                          "CONFIG.BAK");
}
