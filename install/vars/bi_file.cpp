// The file functions of the script language: @FILESIZE, @EXISTS, @DIREXISTS, @FILEDATE
// (reading and setting a file's date) and @CRCFILE / @FILECRC. A missing file gives
// -1 (0 for the existence tests) without a message; open and close failures go
// through the Retry/Abort dialogs of the checked file operations.
#include "install/vars/args.h"
#include "install/vars/builtins.h"

#include "install/disks/checked.h"
#include "install/format/crc.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/vars/store.h"

namespace {

void upcase(char *s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

char *file_argument(ProjectRecord *project, int handle) {
    char *name = nullptr;
    get_args(project, handle, ARG_STRING, &name, ARG_END);
    if (!name) EMemStrDup(&name, "");
    return name;
}

// A file that can be opened: an entry that exists and is not a directory. A
// directory would only lead into an endless Retry/Abort at its open.
int is_file(const char *name) { return file_exists(name) && !dir_exists(name); }

} // namespace

void f_getsize(ProjectRecord *project, int handle, var_rec *self) {
    char *name = file_argument(project, handle);
    self->value = -1;
    if (is_file(name)) {
        int h = checked_open(name, CO_RDONLY | CO_BINARY, CP_READ);
        self->value = (int32_t)checked_seek(h, 0, CS_END, name);
        checked_close(h, "f_getsize");
    }
    EMemFree(&name);
}

void f_exists(ProjectRecord *project, int handle, var_rec *self) {
    char *name = nullptr;
    // Besides the argument list, a quoted name may follow the function's name directly.
    if (peek_next(handle) == '"')
        name = get_str(handle, project);
    else
        name = file_argument(project, handle);
    self->value = name && file_exists(name) ? 1 : 0;
    if (name) EMemFree(&name);
}

void f_direxists(ProjectRecord *project, int handle, var_rec *self) {
    char *name = file_argument(project, handle);
    self->value = dir_exists(name) ? 1 : 0;
    EMemFree(&name);
}

void f_filedate(ProjectRecord *project, int handle, var_rec *self) {
    char *name = nullptr;
    int32_t date = -1;
    get_args(project, handle, ARG_STRING, &name, ARG_OPTIONAL, ARG_LONG, &date, ARG_END);
    if (!name) EMemStrDup(&name, "");
    self->value = -1;
    if (is_file(name)) {
        if (date == -1) {
            int h = checked_open(name, CO_RDONLY | CO_BINARY, CP_READ);
            self->value = packed_to_date(get_file_time(h));
            checked_close(h, "f_filedate");
        } else {
            // Opened for writing without truncation: only the date changes.
            int h = checked_open(name, CO_WRONLY | CO_BINARY, CP_READ | CP_WRITE);
            set_file_time(h, date_to_packed(date), name, "f_filedate");
            checked_close(h, "f_filedate");
            self->value = date;
        }
    }
    EMemFree(&name);
}

void f_crcfile(ProjectRecord *project, int handle, var_rec *self) {
    char *name = file_argument(project, handle);
    upcase(name);
    self->value = -1;
    if (is_file(name)) {
        long length = file_size(name);
        int h = checked_open(name, CO_RDONLY | CO_BINARY, CP_READ);
        void *buf = nullptr;
        unsigned size = 0;
        EMemCallocBuffer(&buf, 512, 30720, &size, "f_crcfile");
        unsigned short crc = CRC_START;
        if (length > 0) calc_crc(&crc, h, length, size, buf);
        EMemFree(&buf);
        checked_close(h, "f_crcfile");
        self->value = crc;
    }
    EMemFree(&name);
}
