// Distribution disk identification: DISK.ID read and written, and the request that
// keeps asking until the right distribution disk is in the input drive.
#include "install/disks/distdisk.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "install/disks/checked.h"
#include "install/format/libformat.h"
#include "install/model/entries.h"
#include "install/model/hooks.h"
#include "install/model/project.h"
#include "install/runtime/errtext.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/variables.h"

char *in_product;
char *in_version;
char *in_label;

// The buffer of the DISK.ID file last read.
struct IdState {
    unsigned char *id_buf; // the file's contents ("read_id", later "read_id2")
    unsigned id_cap;
};
static IdState id_file;

static int id_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int ascii_equal(const char *a, const char *b) {
    for (;; a++, b++) {
        int x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return 0;
        if (!x) return 1;
    }
}

static int drive_letter(int drive) {
    if (drive <= 64) drive += 65;
    return std::toupper(drive);
}

int read_id(int drive, char *product, unsigned product_size, char *version, unsigned version_size,
            char *label, unsigned label_size) {
    unsigned long size = 0;
    // While the file stands as it was when the platform read it last (the disk request
    // just before looked at it), its bytes come from that reading, when they fit.
    unsigned kept = 0;
    if (id_file.id_buf &&
        os_kept_disk_id((char)drive_letter(drive), id_file.id_buf, id_file.id_cap, &kept)) {
        if (kept == 0) return 0;
        size = kept;
    } else {
        // The size comes from the open file itself: an open sees hidden, system and
        // read-only files alike, and costs no search of a crowded root directory.
        char path[16];
        std::snprintf(path, sizeof path, "%c:\\%s", drive_letter(drive), DISK_ID_NAME);
        int handle = -1;
        if (os_open(path, OS_READ, OS_OPEN_EXISTING, &handle) != 0) return 0;
        long end = 0;
        if (os_seek(handle, 0, OS_SEEK_END, &end) != 0 || end <= 0) {
            os_close(handle);
            return 0;
        }
        size = (unsigned long)end;
        if (size > DISK_ID_MAX) {
            os_close(handle);
            wputs(win_anykey, "DISK.ID file is too large.");
            wait_key(win_anykey);
            return 0;
        }
        os_seek(handle, 0, OS_SEEK_SET, &end);
        if (!id_file.id_buf || id_file.id_cap < size) {
            const char *tag = id_file.id_buf ? "read_id2" : "read_id";
            if (id_file.id_buf) EMemFree(&id_file.id_buf);
            EMemCalloc(&id_file.id_buf, (unsigned)size + 1, 1, tag);
            mem_keep(&id_file.id_buf);
            id_file.id_cap = (unsigned)size;
        }
        long got = checked_read(handle, id_file.id_buf, (unsigned)size, "new_in_disk");
        checked_close(handle, "new_in_disk");
        if (got != (long)size) return 0;
    }

    char *dest[3] = {product, version, label};
    unsigned cap[3] = {product_size, version_size, label_size};
    unsigned pos = 0;
    int more = 1; // the previous line ended with a carriage return
    for (int n = 1; n <= 3; n++) {
        if (!more) return 1;
        unsigned start = pos;
        while (pos < size && id_file.id_buf[pos] != '\r') pos++;
        unsigned end = pos;
        if (end == start) return 0;
        more = pos < size;
        if (more) {
            pos++; // the carriage return
            if (n < 3)
                while (pos < size && id_blank(id_file.id_buf[pos])) pos++;
        }
        while (end > start && id_blank(id_file.id_buf[end - 1])) end--;
        if (dest[n - 1]) {
            unsigned len = end - start;
            if (len >= cap[n - 1]) {
                wputs(win_anykey, "This disk contains a DISK.ID file, but the file contains");
                wputs(win_anykey, "data on line %d that is invalid (it is too long).", n);
                wait_key(win_anykey);
                return 0;
            }
            std::memcpy(dest[n - 1], id_file.id_buf + start, len);
            dest[n - 1][len] = 0;
        }
    }
    return 1;
}

void write_id(ProjectRecord *project, const char *label, int drive) {
    int letter = drive_letter(drive);
    char path[16], temp[16];
    std::snprintf(path, sizeof path, "%c:\\%s", letter, DISK_ID_NAME);
    // Written under a temporary name and put in place whole: a disk never carries a
    // label cut short.
    std::snprintf(temp, sizeof temp, "%c:\\DISK.$$$", letter);
    int handle =
        checked_open(temp, CO_WRONLY | CO_CREAT | CO_TRUNC | CO_BINARY, CP_READ | CP_WRITE);
    const char *lines[3] = {project->name && project->name->text ? project->name->text : "",
                            project->version && project->version->text ? project->version->text
                                                                       : "",
                            label ? label : ""};
    for (const char *line : lines) {
        checked_write(letter, line, (unsigned)std::strlen(line), handle);
        checked_write(letter, "\r\n", 2, handle);
    }
    checked_close(handle, path);
    while (os_replace(temp, path) != 0) {
        if (const char *problem = dosprob(nullptr)) wputs(win_alert, "%s", problem);
        wputs(win_alert, "Unable to open file: %s", path);
        ask_retry_abort(win_alert);
    }
    // A label the installation gave a target disk is one of the files it created.
    hook_trace("FILE %s\n", path);
}

static const char *project_text(var_rec *v) { return v && v->text ? v->text : ""; }

int new_in_disk(ProjectRecord *project, DiskEntry *disk) {
    int r = hook_disk_check(project);
    if (r) return r;
    if (!in_product) {
        EMemCalloc(&in_product, DISK_ID_LINE, 1, "new_in_disk");
        mem_keep(&in_product);
        EMemCalloc(&in_version, DISK_ID_LINE, 1, "new_in_disk");
        mem_keep(&in_version);
        EMemCalloc(&in_label, DISK_ID_LINE, 1, "new_in_disk");
        mem_keep(&in_label);
    }
    int d = project->indrive ? project->indrive->letter : 'A';
    const char *label = disk && disk->label ? disk->label : "";
    const char *product = project_text(project->name);
    const char *version = project_text(project->version);
    // A disk set brings the labelled disk itself; the checks below run all the same.
    want_medium((char)d, label);
    for (;;) {
        r = read_id(d, in_product, DISK_ID_LINE, in_version, DISK_ID_LINE, in_label, DISK_ID_LINE);
        while (r == 0) {
            wputs(win_alert, "Unable to read disk ID file \"%c:\\DISK.ID\"", d);
            wputs(win_alert, "The disk in drive %c: is not the Master Distribution Disk", d);
            wputs(win_alert, "\"%s\" or a complete copy", label);
            wputs(win_alert, "Please place the distribution disk labeled");
            wputs(win_alert, "\"%s\" in drive %c:", label, d);
            if (sysvar_value(project, "@INDISKBELL")) beep();
            ask_retry_abort(win_alert);
            r = read_id(d, in_product, DISK_ID_LINE, in_version, DISK_ID_LINE, in_label,
                        DISK_ID_LINE);
        }
        if (!ascii_equal(in_product, product)) {
            wputs(win_error, "The disk in drive %c: contains files for", d);
            wputs(win_error, "the product: \"%s\"", in_product);
            press_esc(win_error);
        } else if (!ascii_equal(in_version, version)) {
            wputs(win_error, "The version of the disk in drive %c: is: \"%s\"", d, in_version);
            wputs(win_error, "The version of \"%s\" which is now being installed is: \"%s\"",
                  product, version);
            press_esc(win_error);
        } else if (ascii_equal(in_label, label)) {
            return 0;
        }
        if (sysvar_value(project, "@INDISKBELL")) beep();
        wputs(win_anykey, "Please place the Master Distribution Disk for");
        wputs(win_anykey, "the product %s, version %s\n", product, version);
        wputs(win_anykey, "labeled %s in drive %c:", label, d);
        wputs(win_anykey, "Press the [Esc] key to abort, any other key to continue...");
        wait_key(win_anykey);
    }
}
