// The drive functions of the script language: @DISKSIZE and @DISKFREE ask the file
// system now; @DRIVEEXISTS, @DRIVESIZE, @DRIVEFREE and @DRIVEREMOTE read the drive
// table as it stands; @REMOVABLE asks the user for the disk type once when unknown;
// @GETCWD inside a quoted string reads the current directory of a drive.
#include "install/vars/builtins.h"

#include "install/disks/target.h"
#include "install/model/drives.h"
#include "install/model/project.h"
#include "install/runtime/os.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/args.h"
#include "install/vars/store.h"

#include <cstring>

namespace {

int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int is_letter(int c) { return c >= 'A' && c <= 'Z'; }

} // namespace

void f_diskspace(ProjectRecord *project, int handle, var_rec *self) {
    int c = peek_next(handle);
    if (c == '(') {
        char letter = 0;
        get_args(project, handle, ARG_CHAR, &letter, ARG_END);
        c = (unsigned char)letter;
    } else if (c == '@') {
        int token = get_token(handle, project);
        var_rec *v = token == TK_VARIABLE ? find_var(project, handle, token_text) : nullptr;
        if (!v || v->type != VAR_DRIVE)
            syntax_unexpected("%s as argument for %s", token_text, self->name);
        c = v->letter;
    } else {
        c = next_char(handle);
    }
    c = upper(c);
    if (!is_letter(c)) syntax_unexpected("%c as an argument for %s", c, self->name);
    // The size of the last reference stays in the record for the next one.
    if (self->name[5] == 'S')
        self->value = read_total_space(c);
    else
        self->value = read_free_space(c);
}

void f_drive(ProjectRecord *project, int handle, var_rec *self) {
    int32_t d = 0;
    get_args(project, handle, ARG_LONG, &d, ARG_END);
    int c = upper(d & 0xFF);
    // @DRIVEEXISTS, @DRIVESIZE, @DRIVEFREE, @DRIVEREMOTE differ from their sixth letter.
    int which = self->name[6];
    if (!is_letter(c)) {
        syntax_expected("A drive letter between A and Z in %s", self->name);
        self->value = which == 'E' ? 0 : -1;
        return;
    }
    DriveRecord *r = drive_table(c - 'A');
    int present = (r->flags & DR_PRESENT) != 0;
    if (which == 'E')
        self->value = present;
    else if (!present)
        self->value = -1;
    else if (which == 'S')
        self->value = r->capacity;
    else if (which == 'F')
        self->value = r->free;
    else
        self->value = (r->flags & DR_REMOTE) ? 1 : 0;
}

void f_removable(ProjectRecord *project, int handle, var_rec *self) {
    int c;
    if (peek_next(handle) == '(') {
        int32_t d = 0;
        get_args(project, handle, ARG_LONG, &d, ARG_END);
        c = upper(d & 0xFF);
    } else {
        c = project->outdrive ? upper(project->outdrive->letter) : 0;
    }
    DriveRecord *r = is_letter(c) ? drive_table(c - 'A') : nullptr;
    if (!r || !(r->flags & DR_PRESENT))
        error_exit("Reference to unavailable drive %c: by @Removable", c ? c : '?');
    if (r->disk_type == DT_UNKNOWN) ask_disk_type(project, c - 'A');
    self->value = drive_table(c - 'A')->disk_type;
}

void cwd_text(ProjectRecord *project, int handle, char *out, unsigned size) {
    int32_t drive = -1;
    get_args(project, handle, ARG_OPTIONAL, ARG_LONG, &drive, ARG_END);
    char letter = 0;
    if (drive != -1) {
        int c = drive & 0xFF;
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (!(c >= 'A' && c <= 'Z'))
            error_exit("Drive specified in @GetCwd() is not a valid drive");
        if (!drive_is_present(c)) error_exit("Drive specified in @GetCwd() is not available");
        letter = (char)c;
    }
    char previous = os_current_drive();
    if (letter) os_select_drive(letter);
    if (os_current_dir(0, out, size) != 0) std::strcpy(out, "\\");
    if (letter) os_select_drive(previous);
}
