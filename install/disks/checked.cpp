// The checked file operations; see checked.h.
#include "install/disks/checked.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "install/disks/target.h"
#include "install/runtime/errtext.h"
#include "install/runtime/exit.h"
#include "install/runtime/os.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"

// The system's explanation of the last failure, or null when it has none.
const char *last_problem(unsigned short *mark) {
    // dosprob gets the code by address, and what it leaves there is handed on as the retry mark.
    // Call this straight after the failure, since another platform call may replace the last
    // error.
    unsigned short code = (unsigned short)os_last_error();
    const char *text = dosprob(&code);
    if (mark) *mark = code;
    return text;
}

void put_problem(int window, const char *problem) {
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // literally.
    if (problem && *problem) wputs(window, "%s", problem);
}

int checked_open(const char *path, int flags, int permission) {
    int access = flags & 3;
    if (flags & CO_APPEND) access = (access == CO_RDONLY) ? OS_WRITE : access;
    int os_access = access == CO_WRONLY ? OS_WRITE : access == CO_RDWR ? OS_READWRITE : OS_READ;
    int disposition;
    // Exclusive creation is tested before truncation, so with both flags an existing file makes
    // the open fail instead of being emptied.
    if ((flags & CO_CREAT) && (flags & CO_EXCL))
        disposition = OS_CREATE_NEW;
    else if (flags & CO_TRUNC)
        disposition = OS_CREATE_REPLACE;
    else
        disposition = OS_OPEN_OR_CREATE;
    // The loop is left only with an open handle, so callers have no error value to test. Coming
    // back from ask_retry_abort means another attempt.
    for (;;) {
        unsigned attr0 = 0;
        // Whether the file existed has to be found out before the open, which may create it. A
        // file that was already there keeps its attributes.
        int existed = os_get_attr(path, &attr0) == 0;
        int handle = -1;
        if (os_open(path, os_access, disposition, &handle) == 0) {
            // A file made readable only keeps that after its writer is done with it.
            if (!existed && (permission & CP_READ) && !(permission & CP_WRITE)) {
                unsigned attr = 0;
                if (os_get_attr(path, &attr) == 0) os_set_attr(path, attr | OS_A_RDONLY);
            }
            // The move to the end happens once, at opening; later writes simply go on from the
            // current position.
            if (flags & CO_APPEND) {
                long pos;
                os_seek(handle, 0, OS_SEEK_END, &pos);
            }
            return handle;
        }
        put_problem(win_alert, last_problem(nullptr));
        wputs(win_alert, "Unable to open file: %s", path);
        ask_retry_abort(win_alert);
    }
}

// Reaching the end of the file early counts as a failure too, because success needs the full
// length. With 200 of 512 bytes read, a retry asks for the other 312. A null name returns -1
// without asking, and the buffer may then be partly filled.
long checked_read(int handle, void *buffer, unsigned length, const char *name) {
    unsigned got = 0;
    for (;;) {
        unsigned done = 0;
        int rc = os_read(handle, (unsigned char *)buffer + got, length - got, &done);
        got += done;
        if (rc == 0 && got == length) return (long)length;
        if (!name) return -1;
        // A retry reads what is still missing, so nothing is read twice.
        put_problem(win_alert, last_problem(nullptr));
        wputs(win_alert, "Unable to read file");
        ask_retry_abort(win_alert);
    }
}

int checked_write(int drive, const void *buffer, unsigned length, int handle) {
    // Numbers and letters both end up as a capital letter: 2 becomes 67, which is C, and a small c
    // becomes the same.
    if (drive < 65) drive += 65;
    drive = std::toupper(drive);
    unsigned put = 0;
    exit_if_signalled();
    for (;;) {
        unsigned done = 0;
        int rc = os_write(handle, (const unsigned char *)buffer + put, length - put, &done);
        put += done;
        if (rc == 0 && put == length) return 0;
        put_problem(win_error, last_problem(nullptr));
        int32_t free_bytes = read_free_space(drive);
        wputs(win_error, "Unable to write file");
        // Too little free space ends the installation with status 1 instead of offering a retry. A
        // negative figure also falls under this test and is shown as 0.
        if (free_bytes < (int32_t)length) {
            wputs(win_error, "Drive %c: only has %lu bytes free", drive,
                  (unsigned long)(free_bytes < 0 ? 0 : free_bytes));
            press_esc(win_error);
            terminate_installation(1);
        }
        // Retry writes the rest of the buffer: the part already on the disk stays.
        ask_retry_abort(win_error);
    }
}

long checked_seek(int handle, long distance, int method, const char *name) {
    // A method other than CS_CUR and CS_END counts from the start of the file.
    int whence = method == CS_CUR ? OS_SEEK_CUR : method == CS_END ? OS_SEEK_END : OS_SEEK_SET;
    for (;;) {
        long pos = 0;
        if (os_seek(handle, distance, whence, &pos) == 0) return pos;
        put_problem(win_alert, last_problem(nullptr));
        wputs(win_alert, "Unable to seek to proper file position: %s", name ? name : "");
        ask_retry_abort(win_alert);
    }
}

void checked_close(int handle, const char *name) {
    for (;;) {
        // Clearing errno first keeps an older error from being reported for this close. The value
        // is copied at once, because the output calls that follow may change it.
        errno = 0;
        if (os_close(handle) == 0) return;
        int rt_error = errno;
        put_problem(win_alert, last_problem(nullptr));
        // The run-time library's own words for the failure follow the system's.
        if (rt_error) wputs(win_alert, "%s", std::strerror(rt_error));
        wputs(win_alert, "Unable to close file: %s", name ? name : "");
        ask_retry_abort(win_alert);
    }
}
