// Finding and opening the script: its location rules, the input-drive menu, the
// request to put the script's disk back, and the reader's two dialogs (disk read
// error, a comment that never ends).
#include "install/model/drives.h"
#include "install/model/project.h"
#include "install/runtime/errtext.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/script/state.h"
#include "install/script/variables.h"

#include <cstdio>
#include <cstring>

// Also serves as the "buffers are allocated" flag of location_buffers, so nothing else may set it
// first. Once worked out, the path stays here for later opens, until another path is named or the
// drive menu replaces it.
char *script_path;  // the full path (tag "open_data")
char *script_label; // set by the compile (tag "compile")

// The script's location: work buffers of its path and whether it was opened before.
struct LocationState {
    char *cwd_buffer;   // work buffer for the current directory
    char *drive_buffer; // the drive letter of the script
    char *dir_buffer;   // the directory
    // Set by the first successful open. From then on a null path means the path already in
    // script_path, and a failed open on the input drive asks for the disk instead of showing the
    // drive menu.
    int opened_once;
};
static LocationState location;

// The buffers survive a reset; with the flag cleared, the next open_data works out the path afresh
// and sets the input drive again.
void reset_location_state(void) { location.opened_once = 0; }

// Returning means "try again": take_char_slow then repeats the same os_read.
void script_disk_error(unsigned code) {
    unsigned short c = (unsigned short)code;
    const char *text = dosprob(&c);
    if (text) wputs(win_alert, "%s\n", text);
    wputs(win_alert, "Unable to access disk drive.\n");
    wputs(win_alert, "\n");
    wputs(win_alert, "If you have removed or replaced the disk in this drive\n");
    wputs(win_alert, "when this operation was started, then please replace it.\n");
    wputs(win_alert, "Also, please make sure the disk drive door is shut.\n");
    wputs(win_alert, "\n");
    ask_retry_abort(win_alert);
}

// Must not return: reader.cpp declares it noreturn, and swallow_comment has no way out of its loop
// at the end of the script.
void script_comment_runaway(uint32_t first_line) {
    wputs(win_error, "A comment beginning on line %lu\n", (unsigned long)first_line);
    wputs(win_error, "swallowed the entire script file.\n");
    press_esc(win_error);
    terminate_installation(win_error);
}

static void location_buffers(void) {
    if (script_path) return;
    EMemCalloc(&script_path, SCRIPT_PATH_SIZE, 1, "open_data");
    mem_keep(&script_path);
    EMemCalloc(&location.cwd_buffer, SCRIPT_PATH_SIZE, 1, "open_data");
    mem_keep(&location.cwd_buffer);
    EMemCalloc(&location.drive_buffer, 5, 1, "open_data");
    mem_keep(&location.drive_buffer);
    EMemCalloc(&location.dir_buffer, SCRIPT_PATH_SIZE, 1, "open_data");
    mem_keep(&location.dir_buffer);
}

// The full path of a script named by the caller: drive, directory, name and
// extension, each defaulted. Naming a drive makes it the current drive.
static void path_of(const char *path) {
    char upper[SCRIPT_PATH_SIZE];
    std::strncpy(upper, path, sizeof upper - 1);
    // strncpy leaves no terminator when the path fills the buffer.
    upper[sizeof upper - 1] = 0;
    for (char *p = upper; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p -= 'a' - 'A';
    char drive[3], name[PATH_MAX_DOS], ext[PATH_MAX_DOS];
    split_path(upper, drive, location.dir_buffer, name, ext);
    char letter;
    if (drive[0]) {
        // Comes before the directory default below, which asks for the current directory of the
        // current drive and so gets that of the drive just named.
        os_select_drive(drive[0]);
        letter = drive[0];
    } else {
        letter = os_current_drive();
    }
    if (!location.dir_buffer[0] && os_current_dir(0, location.dir_buffer, SCRIPT_PATH_SIZE) != 0)
        std::strcpy(location.dir_buffer, "\\");
    if (!name[0]) std::strcpy(name, "INSTALL");
    if (!ext[0]) std::strcpy(ext, "DAT");
    size_t n = std::strlen(location.dir_buffer);
    // The format below puts in its own separator, so one at the end is dropped: "\" becomes empty
    // and drive A gives "A:\INSTALL.DAT", not "A:\\INSTALL.DAT".
    if (n > 0 && location.dir_buffer[n - 1] == '\\') location.dir_buffer[n - 1] = 0;
    std::snprintf(script_path, SCRIPT_PATH_SIZE, "%c:%s\\%s.%s", letter, location.dir_buffer, name,
                  ext);
}

static void default_path(void) {
    EGetCWD(location.cwd_buffer, SCRIPT_PATH_SIZE);
    size_t n = std::strlen(location.cwd_buffer);
    if (n > 0 && location.cwd_buffer[n - 1] == '\\') location.cwd_buffer[n - 1] = 0;
    std::snprintf(script_path, SCRIPT_PATH_SIZE, "%s\\INSTALL.DAT", location.cwd_buffer);
}

// The script is not where it was looked for: the user names the input drive.
static void get_in_drive(unsigned code) {
    unsigned short c = (unsigned short)code;
    const char *problem = dosprob(&c);
    if (problem) {
        unsigned len = (unsigned)std::strlen(problem);
        // Centred on 80 columns: a message of 20 characters starts at column 30, one of 80 or more
        // at column 0.
        put_text_at(1, len < 80 ? (80 - len) / 2 : 0, problem, 0xCF);
    }
    set_cursor_pos(2, 12);
    wputs(win_screen, "INSTALL.EXE could not find the software you are installing.\n");
    set_cursor_pos(4, 24);
    wputs(win_screen, "Please select the INPUT disk drive:");
    set_cursor_pos(16, 1);
    wputs(win_screen, "\tThe INPUT disk drive is the disk drive (usually a floppy disk drive)\n");
    wputs(win_screen, "\tcontaining the first disk of the software you are now installing.\n");

    char *items[26];
    char letters[26];
    int n = 0;
    int initial = 0;
    // items and letters are filled in step, so the index list_menu returns also finds the drive
    // letter.
    for (int d = 'A'; d <= 'Z'; d++) {
        if (!drive_is_present(d)) continue;
        items[n] = nullptr;
        EMemCalloc(&items[n], sizeof("Drive %c:") + 1, 1, "get_in_drive");
        std::snprintf(items[n], sizeof("Drive %c:") + 1, "Drive %c:", d);
        letters[n] = (char)d;
        // Ends on the last present drive not beyond the one just tried: with A, C and D present
        // and a path on B, the menu starts on A.
        if (d <= (unsigned char)script_path[0]) initial = n;
        n++;
    }
    // The menu grows by one row for each further drive up to a limit: 3 drives give rows 7 to 9, 8
    // or more give rows 7 to 14.
    unsigned rows = n > 0 ? (unsigned)(n - 1 < 7 ? n - 1 : 7) : 0;
    int choice = list_menu(items, 7, 34, 7 + rows, 45, n - 1, initial, 0);
    char letter = choice >= 0 && choice < n ? letters[choice] : 0;
    // Freed before the cancel check, so both outcomes release the texts.
    for (int i = 0; i < n; i++) EMemFree(&items[i]);
    if (choice < 0) terminate_installation(0);
    // Only the drive is kept from the choice; any directory or other file name tried before is
    // replaced by INSTALL.DAT in the root.
    std::snprintf(script_path, SCRIPT_PATH_SIZE, "%c:\\INSTALL.DAT", letter);
    clear_viewport();
}

// Gives back an open handle or does not return: each failure leads to a dialog and another try.
// reopen_script passes a null path to get the same script again.
int open_data(ProjectRecord *project, const char *path) {
    location_buffers();
    if (!(location.opened_once && (!path || std::strcmp(path, script_path) == 0))) {
        if (path)
            path_of(path);
        else
            default_path();
    }
    int asked_medium = 0;
    for (;;) {
        int handle = -1;
        int rc = os_open(script_path, OS_READ, OS_OPEN_EXISTING, &handle);
        if (rc == 0) {
            // Only the first success fixes the input drive; a script opened later from elsewhere
            // leaves it alone.
            if (!location.opened_once) {
                if (project && project->indrive) project->indrive->letter = (uint8_t)script_path[0];
                location.drive_buffer[0] = script_path[0];
                location.drive_buffer[1] = 0;
            }
            location.opened_once = 1;
            var_rec *file = project ? lookup_var(project, "@SCRIPTFILE") : nullptr;
            if (file) set_var_text(file, script_path);
            return handle;
        }
        clear_viewport();
        // Without a project or an input drive this is 0, which matches no drive letter, so the
        // failure goes to the drive menu.
        char indrive = project && project->indrive ? (char)project->indrive->letter : 0;
        if (location.opened_once && script_path[0] == indrive) {
            // The disk with the script has been taken out: ask for it back.
            const char *label = script_label ? script_label : "";
            // want_medium gets one chance per call. A nonzero result retries the open at once; if
            // that fails too, or the result is zero, the window below asks on every further round.
            if (!asked_medium) {
                asked_medium = 1;
                if (want_medium(indrive, label)) continue;
            }
            wputs(win_anykey, "Please remove the disk in drive %c:\n", indrive);
            wputs(win_anykey, "and replace it with the disk labeled:\n");
            wputs(win_anykey, "\n");
            wputs(win_anykey, "%s\n", label);
            wputs(win_anykey, "\n");
            wputs(win_anykey, "Press the [Esc] key to abort\n");
            wputs(win_anykey, "Any other key to continue...\n");
            wait_key(win_anykey);
            continue;
        }
        // Rewrites script_path, which the next round of the loop then tries to open.
        get_in_drive((unsigned)rc);
    }
}
