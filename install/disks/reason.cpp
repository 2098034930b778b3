// Reason lines: the host's reason for a failed service in a user's words, naming the
// drive of the object where the reason is the drive's (full, write-protected, empty).
#include "install/disks/reason.h"

#include <cstdio>

#include "install/runtime/os.h"

// Turns a failed operation into one line that starts with the object's name. reason_line picks the
// wording from the platform's error code and adds the drive when the object's path shows one,
// while damage_line reports bad data and needs no code. Both format into this one buffer, so a
// caller must show or copy the text before calling either again, and must not pass a returned text
// back in as the object.
static char line[400];

const char *reason_line(const char *object, unsigned code) {
    if (!object) object = "";
    if (code == 0) code = os_last_error();
    char drive[3] = "";
    // Testing object[0] first keeps the look at object[1] inside the text when the object is
    // empty.
    if (object[0] && object[1] == ':') {
        drive[0] = object[0];
        drive[1] = ':';
    }
    // Supplies the blank before the drive only when there is one: C:\A.DAT gives "no disk in drive
    // C:", a bare A.DAT gives "no disk in drive".
    const char *on = drive[0] ? " " : "";
    char reason[120];
    switch (code) {
    case OS_E_DISK_FULL:
        std::snprintf(reason, sizeof reason, "no space left on drive%s%s", on, drive);
        break;
    case OS_E_WRITE_PROTECT:
        std::snprintf(reason, sizeof reason, "the disk in drive%s%s is write-protected", on, drive);
        break;
    case OS_E_NOT_READY:
        std::snprintf(reason, sizeof reason, "no disk in drive%s%s", on, drive);
        break;
    case OS_E_FILE_NOT_FOUND: std::snprintf(reason, sizeof reason, "no such file"); break;
    case OS_E_PATH_NOT_FOUND:
        std::snprintf(reason, sizeof reason, "no such directory on the way to it");
        break;
    case OS_E_TOO_MANY_FILES: std::snprintf(reason, sizeof reason, "too many files open"); break;
    case OS_E_ACCESS_DENIED:
        std::snprintf(reason, sizeof reason, "access denied by the host");
        break;
    case OS_E_NO_MEMORY: std::snprintf(reason, sizeof reason, "the host has no memory left"); break;
    case OS_E_INVALID_DRIVE: std::snprintf(reason, sizeof reason, "no such drive"); break;
    case OS_E_DATA:
        std::snprintf(reason, sizeof reason,
                      "the host cannot read or write it (input/output error)");
        break;
    case OS_E_SHARING: std::snprintf(reason, sizeof reason, "in use by another program"); break;
    case OS_E_FILE_EXISTS:
        std::snprintf(reason, sizeof reason, "a file of that name is in the way");
        break;
    case OS_E_NAME_TOO_LONG:
        std::snprintf(reason, sizeof reason, "the name is too long for the host");
        break;
    // The number is kept in the text so that codes without wording of their own can still be told
    // apart.
    default: std::snprintf(reason, sizeof reason, "the host refused it (error %u)", code); break;
    }
    // The object comes first, so when an overlong name fills the buffer it is the end of the
    // reason that is cut.
    std::snprintf(line, sizeof line, "%s: %s", object, reason);
    return line;
}

const char *damage_line(const char *object, unsigned long block) {
    if (block)
        std::snprintf(line, sizeof line, "%s: damaged data in block %lu", object ? object : "",
                      block);
    else
        std::snprintf(line, sizeof line, "%s: damaged data", object ? object : "");
    return line;
}
