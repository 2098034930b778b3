// Output files and directories: destinations opened with their overwrite modes,
// missing directories made on the way, and file operations that never fail silently.
#include "install/engine/output.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "install/disks/reason.h"
#include "install/disks/target.h"
#include "install/engine/install.h"
#include "install/model/entries.h"
#include "install/model/hooks.h"
#include "install/model/project.h"
#include "install/runtime/errtext.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/runtime/text.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/report.h"

char copy_drive_letter = '.';

// The output file under way (see output.h).
struct UnderWay {
    bool active = false;
    bool append = false;        // written into the file itself
    bool existed = false;       // append: the file was there before
    unsigned long old_size = 0; // append: its length then
    int handle = -1;            // -1 once closed
    char final_name[PATH_MAX_DOS] = "";
    char open_name[PATH_MAX_DOS] = ""; // the temporary name, or final_name for append
};

// The work buffers of the output files and the output under way.
struct OutputState {
    char *out_path;    // the destination as dest_path formed it ("s_open_out")
    char *out_message; // its copy for the messages
    char *mkpath_buf;  // "mkpath"
    UnderWay under_way;
};
static OutputState output;

void reset_output_state(void) {
    copy_drive_letter = '.';
    output.under_way = UnderWay();
}

// Existence by the path itself: cheaper than a directory search on a full directory.
static int is_file(const char *path) {
    unsigned attr = 0;
    return os_get_attr(path, &attr) == 0 && !(attr & OS_A_SUBDIR);
}

static int is_directory(const char *path) { return os_dir_exists(path); }

// Whether the last name of a path is one a file can have: a name with a wildcard or a
// reserved mark is "not found" wherever its directory is.
static bool plain_name(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    if (!*name) return false;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        if (*p < ' ' || std::strchr("*?<>|\"", *p)) return false;
    return true;
}

// ---------------------------------------------------------------------------------
// directories

int mkpath(ProjectRecord *project, int drive, const char *dir) {
    if (drive >= 'a' && drive <= 'z') drive -= 'a' - 'A';
    if (drive > 26) drive -= 'A';
    if (current_drive() != drive) {
        select_drive(drive);
        if (current_drive() != drive) {
            const char *problem = last_problem(nullptr);
            put_problem(win_error, problem);
            wputs(win_error, "Unable to change to drive: %c:", 'A' + drive);
            wputs(win_error, "%s", "");
            put_problem(win_error, problem);
            press_esc(win_error);
            terminate_installation(1);
        }
    }
    if (!output.mkpath_buf) {
        EMemCalloc(&output.mkpath_buf, MKPATH_SIZE, 1, "mkpath");
        mem_keep(&output.mkpath_buf);
    }
    std::snprintf(output.mkpath_buf, MKPATH_SIZE, "%s", dir ? dir : "");
    size_t len = std::strlen(output.mkpath_buf);
    if (len && output.mkpath_buf[len - 1] == '\\') output.mkpath_buf[--len] = 0;

    // The components after the first backslash, each ended in place.
    unsigned starts[MKPATH_PARTS + 1];
    unsigned count = 0;
    for (size_t i = 0; i < len; i++) {
        if (output.mkpath_buf[i] != '\\') continue;
        output.mkpath_buf[i] = 0;
        if (count == MKPATH_PARTS) error_exit("Unable to make new directory\nDirectory: %s", dir);
        starts[count++] = (unsigned)(i + 1);
    }
    starts[count] = (unsigned)len + 1;

    char here[8];
    std::snprintf(here, sizeof here, "%c:\\", 'A' + drive);
    int rc = os_chdir(here);
    char step[MKPATH_SIZE + 4];
    // The full DOS path of each component, for the trace and the reason line.
    char full[MKPATH_SIZE + 4];
    std::snprintf(full, sizeof full, "%c:", 'A' + drive);
    for (unsigned k = 0; k < count; k++) {
        const char *name = output.mkpath_buf + starts[k];
        if (!*name) continue;
        size_t at = std::strlen(full);
        std::snprintf(full + at, sizeof full - at, "\\%s", name);
        std::snprintf(step, sizeof step, "%c:%s", 'A' + drive, name);
        rc = os_chdir(step);
        if (rc == 0) continue;
        display_copy_progress(project, "Making: %s", name);
        if (os_mkdir(step) != 0) {
            // A name already taken by a file is refused as access denied; the reason
            // then says what is in the way.
            unsigned code = os_last_error(), attr = 0;
            if (code == OS_E_ACCESS_DENIED && os_get_attr(full, &attr) == 0)
                code = OS_E_FILE_EXISTS;
            error_exit("Unable to make new directory\nDirectory: %s\n%s", name,
                       reason_line(full, code));
        }
        hook_trace("DIR %s\n", full);
        rc = os_chdir(step);
        if (rc != 0) error_exit("Unable to change to new directory\nDirectory: %s", name);
    }
    return rc;
}

// ---------------------------------------------------------------------------------
// the output under way

static int open_append(const char *path) {
    int handle = -1;
    if (os_open(path, OS_WRITE, OS_OPEN_EXISTING, &handle) != 0) return -1;
    long pos;
    os_seek(handle, 0, OS_SEEK_END, &pos);
    return handle;
}

static int remember_output(const char *final_name, int handle) {
    output.under_way.active = true;
    output.under_way.handle = handle;
    copy_text(output.under_way.final_name, sizeof output.under_way.final_name, final_name);
    return handle;
}

// Output added to the file itself; its length now is what a failure cuts it back to.
static int remember_append(const char *final_name, int handle, bool existed) {
    long pos = 0;
    os_seek(handle, 0, OS_SEEK_END, &pos);
    output.under_way.append = true;
    output.under_way.existed = existed;
    output.under_way.old_size = existed && pos > 0 ? (unsigned long)pos : 0;
    copy_text(output.under_way.open_name, sizeof output.under_way.open_name, final_name);
    return remember_output(final_name, handle);
}

// A new file beside final_name under the first free name "~INSTnnn.$$$" of its
// directory: 0 and the handle, or the error code of the create. With have, final_name
// itself is looked for in the same step (see os_create_temp_for): *have gets what
// os_get_attr would have said of it, and only where it is missing is anything made.
static int create_temporary(const char *final_name, int *handle, int *have = nullptr) {
    const char *cut = final_name;
    for (const char *p = final_name; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') cut = p + 1;
    int dir_len = (int)(cut - final_name);
    int rc = OS_E_FILE_EXISTS;
    char *name = output.under_way.open_name;
    const size_t size = sizeof output.under_way.open_name;
    size_t at = append_text(name, size, 0, final_name, (size_t)dir_len);
    for (unsigned n = 0; n < 1000; n++) {
        // "%.*s~INST%03u.$$$"
        char own[] = {'~',
                      'I',
                      'N',
                      'S',
                      'T',
                      (char)('0' + n / 100),
                      (char)('0' + n / 10 % 10),
                      (char)('0' + n % 10),
                      '.',
                      '$',
                      '$',
                      '$',
                      0};
        append_text(name, size, at, own);
        if (have && n == 0) {
            rc = os_create_temp_for(final_name, output.under_way.open_name, handle, have);
            if (*have != OS_E_FILE_NOT_FOUND) break; // nothing made
        } else {
            rc = os_create_temp(output.under_way.open_name, handle);
        }
        if (rc == 0) {
            output.under_way.append = false;
            remember_output(final_name, *handle);
            return 0;
        }
        if (rc != OS_E_FILE_EXISTS && rc != OS_E_ACCESS_DENIED) break;
    }
    output.under_way.open_name[0] = 0;
    return rc;
}

// Whether the new file of size bytes must have the room of the file it replaces: it
// fits only where that file is gone. Then the old file gives way before the new one is
// written, as the space check that counts overwritten files as room expects; where the
// new file fits beside it, or would not fit even without it, the old file stays.
static bool needs_the_room_of(const char *path, unsigned long long size) {
    unsigned long free_bytes = 0, total = 0;
    char drive = path[0] && path[1] == ':' ? path[0] : os_current_drive();
    long old_size = file_size(path);
    if (old_size < 0 || os_disk_space(drive, &free_bytes, &total) != 0) return false;
    auto units = [](unsigned long long n) { return (n + 511) / 512 * 512; };
    unsigned long long need = units(size);
    return free_bytes < need && free_bytes + units((unsigned long long)old_size) >= need;
}

// Before a file is replaced: it must be one that can be written over (its refusal is
// the caller's to report, now rather than after the copy), and where the new file of
// size bytes does not fit beside it, it gives way first. 0 or the error code.
static int prepare_replace(const char *path, unsigned long long size) {
    if (is_directory(path)) {
        os_set_last_error(OS_E_ACCESS_DENIED);
        return OS_E_ACCESS_DENIED;
    }
    if (!is_file(path)) return 0;
    int probe = -1;
    int rc = os_open(path, OS_WRITE, OS_OPEN_EXISTING, &probe);
    if (rc != 0) return rc;
    os_close(probe);
    if (needs_the_room_of(path, size)) os_delete(path);
    return 0;
}

const char *output_open_name(const char *path) {
    if (output.under_way.active && path && std::strcmp(path, output.under_way.final_name) == 0 &&
        output.under_way.open_name[0])
        return output.under_way.open_name;
    return path;
}

void close_output(int handle, const char *name) {
    if (output.under_way.active && handle == output.under_way.handle) output.under_way.handle = -1;
    checked_close(handle, name);
}

static void forget_output(void) {
    output.under_way.active = false;
    output.under_way.append = false;
    output.under_way.handle = -1;
    output.under_way.final_name[0] = 0;
    output.under_way.open_name[0] = 0;
}

void finish_output(void) {
    if (!output.under_way.active) return;
    if (output.under_way.handle >= 0)
        close_output(output.under_way.handle, output.under_way.final_name);
    if (!output.under_way.append) {
        for (;;) {
            if (os_replace(output.under_way.open_name, output.under_way.final_name) == 0) break;
            unsigned short mark = 0;
            const char *problem = last_problem(&mark);
            wputs(win_alert, "Unable to open file: %s.  If this file cannot be opened",
                  output.under_way.final_name);
            wputs(win_alert, "then the installation process cannot continue.");
            if (problem && *problem) {
                wputs(win_alert, "%s", "");
                wputs(win_alert, "%s", problem);
            }
            ask_retry_abort(win_alert);
        }
    }
    forget_output();
}

void discard_output(void) {
    if (!output.under_way.active) return;
    // Whatever fails here, the run is ending: nothing is asked.
    if (output.under_way.handle >= 0) os_close(output.under_way.handle);
    output.under_way.handle = -1;
    if (!output.under_way.append) {
        os_delete(output.under_way.open_name);
    } else if (!output.under_way.existed) {
        os_delete(output.under_way.final_name);
    } else {
        int h = -1;
        if (os_open(output.under_way.final_name, OS_WRITE, OS_OPEN_EXISTING, &h) == 0) {
            os_set_size(h, output.under_way.old_size);
            os_close(h);
        }
    }
    forget_output();
}

// ---------------------------------------------------------------------------------
// destinations

int s_open_out(ProjectRecord *project, FileEntry *entry) {
    if (!output.out_path) {
        EMemCalloc(&output.out_path, OUT_PATH_SIZE, 1, "s_open_out");
        mem_keep(&output.out_path);
        EMemCalloc(&output.out_message, OUT_PATH_SIZE, 1, "s_open_out");
        mem_keep(&output.out_message);
    }
    copy_text(output.out_path, OUT_PATH_SIZE, dest_path(entry, project));
    copy_text(output.out_message, OUT_PATH_SIZE, output.out_path);

    int drive = dest_drive(project, entry);
    if (removable_target(project, drive)) new_out_disk(project, entry);

    int compressed = entry->flags & FE_COMPRESSED;
    int append = entry->flags & FE_APPEND;
    int handle = -1;

    // A file that is partly written goes on where it is, under its temporary name.
    if (entry->written != 0 && output.under_way.active &&
        std::strcmp(output.under_way.final_name, output.out_path) == 0) {
        handle = open_append(output.under_way.open_name);
        if (handle < 0) error_exit("Unable to reopen output file: \"%s\"", output.out_message);
        output.under_way.handle = handle;
        if (append) display_copy_progress(project, "Appending: %s", output.out_message);
        hook_trace("FILE %s\n", output.out_path);
        return handle;
    }
    // One that is added to must be there already.
    if (entry->written != 0 || (append && !compressed)) {
        if (!is_file(output.out_path))
            error_exit("Unable to reopen output file: \"%s\"", output.out_message);
        handle = open_append(output.out_path);
        if (handle < 0) error_exit("Unable to reopen output file: \"%s\"", output.out_message);
        remember_append(output.out_path, handle, true);
        if (append) display_copy_progress(project, "Appending: %s", output.out_message);
        hook_trace("FILE %s\n", output.out_path);
        return handle;
    }

    if (!(append && compressed)) {
        // The common case, a new file in a directory that is there: its temporary file
        // is made by the same look that finds the file missing.
        int have = -1;
        bool tried = plain_name(output.out_path);
        if (tried && create_temporary(output.out_path, &handle, &have) == 0) {
            display_copy_progress(project, "Writing: %s", output.out_message);
            hook_trace("FILE %s\n", output.out_path);
            return handle;
        }
        // Missing directories are made first, so that the "Making" lines come before
        // the "Writing" line of the file that needs them. The file's own lookup tells
        // when its directory is there: the file is, or is missing from it alone.
        unsigned attr = 0;
        if (have < 0) have = os_get_attr(output.out_path, &attr);
        if ((have != 0 && have != OS_E_FILE_NOT_FOUND) || !plain_name(output.out_path)) {
            char drv0[4], dir0[PATH_MAX_DOS];
            split_path(output.out_path, drv0, dir0, nullptr, nullptr);
            if (drv0[0] && dir0[0] && std::strcmp(dir0, "\\") != 0) {
                char probe[PATH_MAX_DOS + 4];
                std::snprintf(probe, sizeof probe, "%s:%s", drv0, trim_dir(dir0));
                if (!is_directory(probe)) mkpath(project, drv0[0], dir0);
            }
            have = os_get_attr(output.out_path, &attr);
            tried = false;
        }
        // A new file whose directory was made just now (one whose temporary file could
        // not be made above is not tried again: what failed is reported below).
        if (have != 0 && !(tried && have == OS_E_FILE_NOT_FOUND) &&
            create_temporary(output.out_path, &handle) == 0) {
            display_copy_progress(project, "Writing: %s", output.out_message);
            hook_trace("FILE %s\n", output.out_path);
            return handle;
        }
        if (is_file(output.out_path)) {
            if (entry->overwrite == TK_ASKOVERWRITE) {
                wputs(win_verify, "The file \"%s\" already exists and is about",
                      output.out_message);
                wputs(win_verify,
                      "to be overwritten.  Are you sure you want to overwrite this file?");
                wputs(win_verify, "%s", "");
                wputs(win_verify, "Overwrite (Y/N)?");
                if (!ask_yes_no(win_verify)) {
                    display_copy_progress(project, "Skipping: %s", output.out_message);
                    entry->flags |= FE_FAILED;
                    return -1;
                }
            } else if (entry->overwrite == TK_NOOVERWRITE) {
                display_copy_progress(project, "Skipping: %s", output.out_message);
                entry->flags |= FE_FAILED;
                return -1;
            } else {
                display_copy_progress(project, "Writing: %s", output.out_message);
            }
        } else {
            display_copy_progress(project, "Writing: %s", output.out_message);
        }
        for (;;) {
            // The file being replaced stays until the new one is complete.
            unsigned long long size =
                entry->full_size > entry->stored_size ? entry->full_size : entry->stored_size;
            int rc = prepare_replace(output.out_path, size);
            if (rc == 0 && create_temporary(output.out_path, &handle) == 0) {
                hook_trace("FILE %s\n", output.out_path);
                return handle;
            }
            unsigned short mark = 0;
            const char *problem = last_problem(&mark);
            if (!(mark & DOSPROB_RETRY)) break; // a missing directory: made below
            wputs(win_alert, "Unable to open file: %s.  If this file cannot be opened",
                  output.out_message);
            wputs(win_alert, "then the installation process cannot continue.");
            if (problem && *problem) {
                wputs(win_alert, "%s", "");
                wputs(win_alert, "%s", problem);
            }
            ask_retry_abort(win_alert);
        }
    } else {
        display_copy_progress(project, "Appending: %s", output.out_message);
    }

    char drv[4], dir[PATH_MAX_DOS];
    split_path(output.out_path, drv, dir, nullptr, nullptr);
    if (!dir[0] || !drv[0]) error_exit("Unable to open output file: \"%s\"", output.out_message);
    mkpath(project, drv[0], dir);
    for (;;) {
        int rc;
        if (append) {
            int existed = is_file(output.out_path);
            rc = os_open(output.out_path, OS_WRITE, OS_OPEN_OR_CREATE, &handle);
            if (rc == 0) remember_append(output.out_path, handle, existed);
        } else {
            rc = create_temporary(output.out_path, &handle);
        }
        if (rc == 0) {
            hook_trace("FILE %s\n", output.out_path);
            return handle;
        }
        put_problem(win_alert, last_problem(nullptr));
        wputs(win_alert, "Unable to open output file");
        wputs(win_alert, "Filename: %s", output.out_message);
        ask_retry_abort(win_alert);
    }
}

// ---------------------------------------------------------------------------------
// the copy verb's file copy

long copy_handles(int input, int output, long length) {
    unsigned char *buf = nullptr;
    unsigned size = 0;
    EMemCallocBuffer(&buf, COPY_HANDLES_MIN, COPY_HANDLES_MAX, &size, "s_copy_handles_len");
    if (length == -1) {
        long here = checked_seek(input, 0, CS_CUR, "s_copy");
        long end = checked_seek(input, 0, CS_END, "s_copy");
        checked_seek(input, here, CS_SET, "s_copy");
        length = end - here;
    }
    long count = 0;
    while (count < length) {
        unsigned chunk = (length - count) < (long)size ? (unsigned)(length - count) : size;
        checked_read(input, buf, chunk, "s_copy");
        checked_write(copy_drive_letter, buf, chunk, output);
        count += chunk;
    }
    EMemFree(&buf);
    return count;
}

long s_copy(const char *source, const char *destination) {
    if (!file_exists(source)) {
        wputs(win_screen, "s_copy: input file \"%s\" does not exist\n", source);
        return -1;
    }
    int in = -1, out = -1;
    if (os_open(source, OS_READ, OS_OPEN_EXISTING, &in) != 0) {
        in = -1;
        wputs(win_screen, "s_copy: input file \"%s\" cannot be opened for copying\n", source);
    }
    while (*destination == ' ' || *destination == '\t') destination++;
    copy_drive_letter = (destination[0] && destination[1] == ':')
                            ? (char)std::toupper((unsigned char)destination[0])
                            : os_current_drive();
    // Without a source there is nothing to copy: the destination, which may be a file
    // the user already has, is left as it is instead of being emptied. The copy is
    // written under a temporary name and replaces the destination when it is complete.
    if (in >= 0) {
        long size = file_size(source);
        if (prepare_replace(destination, size > 0 ? (unsigned long long)size : 0) != 0 ||
            create_temporary(destination, &out) != 0) {
            out = -1;
            wputs(win_screen, "s_copy: Unable to open output file \"%s\" for copying\n",
                  destination);
        }
    }
    long result = -1;
    if (in >= 0 && out >= 0) {
        unsigned long stamp = get_file_time(in);
        result = copy_handles(in, out, -1);
        if (stamp)
            set_file_time(out, stamp, destination, "s_copy");
        else
            wputs(win_screen, "s_copy: Unable to read file date/time information: %s\n", source);
    }
    if (in >= 0) checked_close(in, "s_copy: Unable to close input file for copying");
    if (out >= 0) {
        close_output(out, "s_copy: Unable to close output file for copying");
        if (result != -1 &&
            os_replace(output.under_way.open_name, output.under_way.final_name) != 0)
            result = -1;
        if (result == -1) discard_output();
        forget_output();
    }
    if (result == -1)
        wputs(win_screen, "s_copy: Could not copy file \"%s\" to file \"%s\"\n", source,
              destination);
    copy_drive_letter = '.';
    return result;
}
