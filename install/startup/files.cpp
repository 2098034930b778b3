// What the AUTOEXEC and CONFIG editors share: the choice of mode and the opening of the
// files, the boot-floppy question, the line reader and writer, the reporting rule and
// the closing report.
//
// The user's file is never written over: the new text is written under a temporary
// name while the original stays where it is; only when the text is complete does the
// original become the backup (replacing an older one) and the new text take its name.
// A run killed at any moment leaves the original under its name, or, between those two
// renames, as the backup beside the complete new text; one that ends on its way out (a
// full disk, the user abandoning, a signal) removes the new text and has the original
// under its own name.
#include "install/startup/startup.h"

#include "install/disks/target.h"
#include "install/engine/output.h"
#include "install/model/hooks.h"
#include "install/model/project.h"
#include "install/runtime/errtext.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/vars/store.h"
#include "install/vars/sysvars.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum { READ_CHUNK = 1024 };

namespace {

int boot_answer = -1; // boot_files_reachable: -1 not yet asked

// The edit under way while its text is being written under the temporary name.
StartupFiles *editing = nullptr;

// At exit with an edit unfinished: the new text goes, the original is under its name.
void undo_unfinished_edit() {
    StartupFiles *f = editing;
    editing = nullptr;
    if (f == nullptr || f->temp_name[0] == '\0') return;
    if (f->output >= 0) os_close(f->output);
    if (f->input >= 0) os_close(f->input);
    f->output = f->input = -1;
    if (f->swapping && !file_exists(f->final_name)) os_rename(f->backup_name, f->final_name);
    os_delete(f->temp_name);
    f->temp_name[0] = '\0';
    f->swapping = 0;
}

void watch_edit(StartupFiles *f) {
    static bool registered = false;
    if (!registered) {
        std::atexit(undo_unfinished_edit);
        registered = true;
    }
    editing = f;
}

void root_path(char *out, unsigned size, char drive, const char *name) {
    std::snprintf(out, size, "%c:\\%s", drive, name);
}

// A plain create: a failure is the caller's to handle (it falls back), not a dialog.
int create_file(const char *path) {
    int handle = -1;
    if (os_open(path, OS_WRITE, OS_CREATE_REPLACE, &handle) != OS_OK) return -1;
    return handle;
}

int open_input(const char *path) { return checked_open(path, CO_RDONLY | CO_BINARY, CP_READ); }

void show_problem() {
    const char *problem = dosprob(nullptr);
    if (problem != nullptr) {
        wputs(win_alert, "%s", problem);
        put_window(win_alert);
    }
}

char output_drive(ProjectRecord *project) {
    if (project->outdrive != nullptr && project->outdrive->letter != 0)
        return static_cast<char>(project->outdrive->letter);
    return boot_drive(project);
}

const char *subdir_text(ProjectRecord *project) { return project_output(project).dir; }

// The temporary name of a start-up file: its path with the extension $$$.
void temp_path(char *out, unsigned size, const char *final) {
    std::snprintf(out, size, "%s", final);
    char *name = out;
    for (char *p = out; *p; p++)
        if (*p == '\\' || *p == ':') name = p + 1;
    if (char *dot = std::strchr(name, '.')) *dot = '\0';
    std::strncat(out, ".$$$", size - std::strlen(out) - 1);
}

// Starts writing the new text of final (its backup, or "" for none) under the
// temporary name beside it. The handle, or -1.
int begin_new_text(StartupFiles *f, const char *final, const char *backup) {
    char temp[PATH_MAX_DOS];
    temp_path(temp, sizeof temp, final);
    f->output = create_file(temp);
    if (f->output < 0) return -1;
    std::snprintf(f->temp_name, sizeof f->temp_name, "%s", temp);
    std::snprintf(f->final_name, sizeof f->final_name, "%s", final);
    std::snprintf(f->backup_name, sizeof f->backup_name, "%s", backup);
    std::snprintf(f->written_name, sizeof f->written_name, "%s", final);
    f->swapping = 0;
    watch_edit(f);
    return f->output;
}

// Whether the backup's name can be taken when the edit is done: free, or a file that
// may be replaced. Otherwise the last error says why not.
bool backup_name_free(const char *backup) {
    unsigned attr = 0;
    if (os_get_attr(backup, &attr) != OS_OK) return true;
    if (attr & (OS_A_SUBDIR | OS_A_RDONLY)) {
        os_set_last_error(OS_E_ACCESS_DENIED);
        return false;
    }
    return true;
}

// One byte of the input, or -1 at its end.
int take_byte(StartupFiles *f) {
    if (f->input < 0) return -1;
    if (f->rpos >= f->rfill) {
        if (f->rbuf == nullptr) EMemCalloc(&f->rbuf, READ_CHUNK, 1, "startup: read buffer");
        for (;;) {
            unsigned done = 0;
            int rc = os_read(f->input, f->rbuf, READ_CHUNK, &done);
            if (rc == OS_OK) {
                f->rfill = done;
                f->rpos = 0;
                break;
            }
            // A file that cannot be read is not edited on half its text.
            show_problem();
            wputs(win_alert, "Unable to read file: %s",
                  f->final_name[0] ? f->final_name : "start-up file");
            ask_retry_abort(win_alert);
        }
        if (f->rfill == 0) return -1;
    }
    f->rdone++;
    return f->rbuf[f->rpos++];
}

int peek_byte(StartupFiles *f) {
    int c = take_byte(f);
    if (c >= 0) {
        f->rpos--;
        f->rdone--;
    }
    return c;
}

// The next character of a line: carriage returns before a line feed or at the end
// are dropped, a Ctrl+Z that is the last byte of the file is its end.
int line_char(StartupFiles *f) {
    for (;;) {
        int c = take_byte(f);
        if (c == 26 && f->rdone >= f->rsize) return -1;
        if (c != '\r') return c;
        int next = peek_byte(f);
        if (next == '\n' || next < 0 || (next == 26 && f->rdone + 1 >= f->rsize)) continue;
        return c;
    }
}

void write_bytes(StartupFiles *f, const void *data, unsigned length) {
    if (length > 0) checked_write(f->drive, data, length, f->output);
}

} // namespace

void startup_reset(void) { boot_answer = -1; }

void undo_startup_edit(void) { undo_unfinished_edit(); }

bool startup_reports(int mode, uint8_t flags) {
    return mode == TK_SCREENPROTO || ((flags & STARTUP_VERBOSE) && mode == TK_OVERWRITE);
}

void startup_vreport(int mode, uint8_t flags, const char *fmt, va_list ap) {
    if (!startup_reports(mode, flags)) return;
    char text[WPUTS_BUF + 1];
    std::vsnprintf(text, sizeof text, fmt, ap);
    wputs(win_screen, "%s", text);
}

int read_startup_line(StartupFiles *f, char *line, unsigned keep, unsigned *length) {
    unsigned n = 0;
    bool any = false;
    f->rest = 0;
    f->ended_lf = 0;
    for (;;) {
        int c = line_char(f);
        if (c < 0) break;
        any = true;
        if (c == '\n') {
            f->ended_lf = 1;
            break;
        }
        if (n >= keep) {
            f->rpos--; // the byte stays for the copy of the rest
            f->rdone--;
            f->rest = 1;
            break;
        }
        line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    *length = n;
    return any ? 1 : 0;
}

void finish_bytes(StartupFiles *f, const char *text, unsigned length, int mode, int how) {
    bool write = mode != TK_SCREENPROTO && f->output >= 0;
    if (write) write_bytes(f, text, length);
    if (how && f->rest) {
        // The part of an over-long line beyond what was read goes out as it came;
        // the line's end is taken too so the next line stays a line of its own.
        char chunk[256];
        unsigned n = 0;
        for (;;) {
            int c = line_char(f);
            if (c < 0 || c == '\n') {
                f->ended_lf = c == '\n';
                break;
            }
            chunk[n++] = static_cast<char>(c);
            if (n == sizeof chunk) {
                if (write) write_bytes(f, chunk, n);
                n = 0;
            }
        }
        if (write) write_bytes(f, chunk, n);
        f->rest = 0;
    }
    if (write) write_bytes(f, "\r\n", 2);
}

void finish_line(StartupFiles *f, const char *text, int mode, int how) {
    finish_bytes(f, text, static_cast<unsigned>(std::strlen(text)), mode, how);
}

bool boot_files_reachable(ProjectRecord *project) {
    if (boot_answer >= 0) return boot_answer != 0;
    char comspec[PATH_MAX_DOS + 1] = "";
    if (const char *cs = os_getenv("COMSPEC")) std::snprintf(comspec, sizeof comspec, "%s", cs);
    for (char *p = comspec; *p; p++)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (comspec[0] != '\0' && file_exists(comspec)) {
        boot_answer = 1;
        return true;
    }
    char boot = boot_drive(project);
    ask_disk_type(project, boot - 'A');
    char out = output_drive(project);
    if (boot == out && drive_table(boot - 'A')->disk_type == DT_HARD) {
        boot_answer = 1;
        return true;
    }
    wputs(win_verify, "This system boots from drive %c:, which is a removable (floppy)", boot);
    wputs(win_verify, "drive.  However, that drive does not currently contain the boot");
    wputs(win_verify, "floppy.  In order for INSTALL to modify the system files correctly,");
    wputs(win_verify, "you must now insert the boot floppy which contains the file:");
    wputs(win_verify, "    %s", comspec);
    wputs(win_verify, "into drive %c:.", boot);
    wputs(win_verify, "%s", "");
    wputs(win_verify, "Otherwise, you may instead have INSTALL create sample system");
    wputs(win_verify, "files in the directory");
    wputs(win_verify, "    %c:%s", out, subdir_text(project));
    wputs(win_verify, "rather than modifying the system files directly.");
    wputs(win_verify, "%s", "");
    wputs(win_verify, "Press  Y  after inserting the boot diskette into drive %c:", boot);
    wputs(win_verify, "Press  N  to create sample system files on drive %c: instead", out);
    boot_answer = ask_yes_no(win_verify) ? 1 : 0;
    return boot_answer != 0;
}

void open_startup_files(ProjectRecord *project, int *mode, char *drive, const char *file,
                        const char *backup, const char *proto, StartupFiles *f) {
    std::memset(f, 0, sizeof *f);
    f->input = -1;
    f->output = -1;
    f->proto_dir = "\\";
    ask_disk_type(project, *drive - 'A');
    clear_viewport();

    if (*mode == TK_ASKOVERWRITE) {
        wputs(win_verify, "May I create/modify your %s file if needed (Y/N)?", file);
        *mode = ask_yes_no(win_verify) ? TK_OVERWRITE : TK_SCREENPROTO;
    }
    if (!boot_files_reachable(project)) {
        f->unreachable = 1;
        if (*mode != TK_SCREENPROTO) *mode = TK_DISKPROTO;
        *drive = output_drive(project);
    }
    f->drive = *drive;
    f->verb = "has been";

    char path_f[PATH_MAX_DOS], path_k[PATH_MAX_DOS], path_n[PATH_MAX_DOS];
    root_path(path_f, sizeof path_f, *drive, file);
    root_path(path_k, sizeof path_k, *drive, backup);
    root_path(path_n, sizeof path_n, *drive, proto);

    if (*mode == TK_OVERWRITE) {
        if (file_exists(path_f)) {
            if (backup_name_free(path_k)) {
                if (begin_new_text(f, path_f, path_k) >= 0) {
                    f->input = open_input(path_f);
                    f->rsize = file_size(path_f);
                    return;
                }
                // No room for the new text: the original stays as it is.
                show_problem();
                char temp[PATH_MAX_DOS];
                temp_path(temp, sizeof temp, path_f);
                wputs(win_anykey, "Unable to open %s", temp);
                wputs(win_anykey, "INSTALL will attempt to create a disk prototype file");
                wait_key(win_anykey);
            } else {
                show_problem();
                wputs(win_anykey, "Unable to rename %s to %s", path_f, path_k);
                wputs(win_anykey, "INSTALL will attempt to create a disk prototype file");
                wait_key(win_anykey);
            }
            *mode = TK_DISKPROTO;
        } else {
            if (begin_new_text(f, path_f, "") >= 0) {
                wputs(win_anykey, "File %s will be created on drive %c:", file, *drive);
                wait_key(win_anykey);
                return;
            }
            wputs(win_anykey, "Unable to open %s", path_f);
            wputs(win_anykey, "INSTALL will attempt to create a disk prototype file");
            wait_key(win_anykey);
            *mode = TK_DISKPROTO;
        }
    }

    if (*mode == TK_DISKPROTO) {
        if (file_exists(path_n) && !f->unreachable) {
            if (backup_name_free(path_k) && begin_new_text(f, path_n, path_k) >= 0) {
                if (file_exists(path_f)) {
                    f->input = open_input(path_f);
                    f->rsize = file_size(path_f);
                }
                return;
            }
            show_problem();
            *mode = TK_SCREENPROTO;
        } else {
            char where[PATH_MAX_DOS];
            if (!f->unreachable) {
                std::snprintf(where, sizeof where, "%s", path_n);
                begin_new_text(f, where, "");
            }
            if (f->output < 0) {
                std::snprintf(where, sizeof where, "%c:%s%s", *drive, subdir_text(project), proto);
                begin_new_text(f, where, "");
                f->proto_dir = subdir_text(project);
            }
            if (f->output >= 0) {
                wputs(win_anykey, "File %s will be created on drive %c:", where + 3, *drive);
                wait_key(win_anykey);
                return;
            }
            f->proto_dir = "\\";
            *mode = TK_SCREENPROTO;
        }
    }

    // @SCREENPROTO: the changes are only listed.
    f->verb = "should be";
    if (file_exists(path_f)) {
        f->input = open_input(path_f);
        f->rsize = file_size(path_f);
    }
    clear_viewport();
    wputs(win_screen, "\n The following changes need to be incorporated into: %s\n\n", file);
    draw_box(1, 1, 3, 78, 0, 0x1F);
}

void close_startup_files(StartupFiles *f, const char *name) {
    if (f->input >= 0) checked_close(f->input, name);
    f->input = -1;
    if (f->output >= 0) checked_close(f->output, name);
    f->output = -1;
    if (f->rbuf != nullptr) EMemFree(&f->rbuf);
    if (f->temp_name[0] != '\0') {
        // The new text is complete: the original becomes the backup (an older backup
        // goes only now), then the new text takes the original's name.
        bool placed = true;
        if (f->backup_name[0] != '\0' && file_exists(f->final_name)) {
            f->swapping = 1;
            if (os_replace(f->final_name, f->backup_name) != OS_OK) {
                f->swapping = 0;
                placed = false;
                show_problem();
                wputs(win_anykey, "Unable to rename %s to %s", f->final_name, f->backup_name);
                wait_key(win_anykey);
            } else {
                hook_trace("BACKUP %s\n", f->backup_name);
            }
        }
        if (placed && rename_file(f->temp_name, f->final_name) != 0) {
            show_problem();
            wputs(win_anykey, "Unable to rename %s to %s", f->temp_name, f->final_name);
            wait_key(win_anykey);
            if (f->swapping) os_rename(f->backup_name, f->final_name);
            placed = false;
        }
        if (!placed) os_delete(f->temp_name);
        f->temp_name[0] = '\0';
        f->swapping = 0;
    }
    editing = nullptr;
}

void report_startup_result(ProjectRecord *project, int changed, int path_result, int mode,
                           const StartupFiles *f, const char *file, const char *proto,
                           const char *backup) {
    (void)project;
    char b = f->drive;
    if (changed && f->written_name[0] && (mode == TK_OVERWRITE || mode == TK_DISKPROTO))
        hook_trace("EDIT %s\n", f->written_name);
    if (!changed && path_result != 2) {
        wputs(win_anykey, "No changes need to be made to %s.", file);
        wait_key(win_anykey);
    } else if (!changed) {
        wputs(win_anykey, "No changes have been made to %s, but please", file);
        wputs(win_anykey, "remember to reduce the size of and insert ");
        wputs(win_anykey, "the new node(s) into your PATH statement.");
        wait_key(win_anykey);
    } else if (mode == TK_OVERWRITE) {
        wputs(win_anykey, "The %s file on drive %c: has been created/modified.", file, b);
        wputs(win_anykey, "The original %s file has been renamed to %s", file, backup);
        wputs(win_anykey, "If you have any problems with the new %s file when", file);
        wputs(win_anykey, "you reboot your computer, you should restore the original file.");
        wait_key(win_anykey);
    } else if (mode == TK_DISKPROTO) {
        const char *d = f->proto_dir;
        wputs(win_anykey, "The file %c:%s%s has been created containing a prototype", b, d, proto);
        wputs(win_anykey, "%s file.  You should incorporate the %c:%s%s", file, b, d, proto);
        wputs(win_anykey, "file into any existing %s file on your boot disk.", file);
        wait_key(win_anykey);
    } else {
        wputs(win_screen, "\n");
        esc_prompt();
    }
}
