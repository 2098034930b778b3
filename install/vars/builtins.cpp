// The table of computed names: every built-in function and procedure of the script
// language, and the computed system variables, found by name when the system
// variables are created. Sorted by name, so a lookup is a binary search.
#include "install/vars/builtins.h"

#include "install/vars/store.h"
#include "install/vars/sysvars.h"

// Maps each built-in name of the script language to the variable type of its record and the
// routine that computes it. find_builtin halves the table by name through compare_names, so the
// rows must stay in the order that function gives, and a row out of place can make itself or
// others unfindable. Several names may share one routine; f_minmax, f_strfind and f_movecstr then
// tell them apart by the name in the record they are given.
const BuiltinEntry builtin_table[] = {
    {"@BOOTDRIVE", VAR_DRIVE, f_bootdrive},
    {"@CLEARGROUP", VAR_PROC, f_cleargroup},
    {"@CLEAROPTION", VAR_PROC, f_clearoption},
    {"@COM", VAR_INTEGER, f_port},
    {"@CRCFILE", VAR_INTEGER, f_crcfile},
    {"@DATETOSTR", VAR_QSTRING, f_datetostr},
    {"@DIREXISTS", VAR_INTEGER, f_direxists},
    {"@DISKFREE", VAR_INTEGER, f_diskspace},
    {"@DISKSIZE", VAR_INTEGER, f_diskspace},
    {"@DRIVEEXISTS", VAR_INTEGER, f_drive},
    {"@DRIVEFREE", VAR_INTEGER, f_drive},
    {"@DRIVEREMOTE", VAR_INTEGER, f_drive},
    {"@DRIVESIZE", VAR_INTEGER, f_drive},
    {"@EVAL", VAR_INTEGER, f_eval},
    {"@EXISTS", VAR_INTEGER, f_exists},
    {"@EXIT", VAR_PROC, f_exit},
    {"@FILECRC", VAR_INTEGER, f_crcfile},
    {"@FILEDATE", VAR_INTEGER, f_filedate},
    {"@FILESIZE", VAR_INTEGER, f_getsize},
    {"@FLUSHGROUPS", VAR_PROC, f_flushgroups},
    {"@FLUSHKEYBOARD", VAR_PROC, f_flushkeyboard},
    {"@FLUSHOPTIONS", VAR_PROC, f_flushoptions},
    {"@GETENV", VAR_QSTRING, f_getenv},
    {"@LOCALWINDOW", VAR_PROC, f_localwindow},
    {"@LPT", VAR_INTEGER, f_port},
    {"@MAX", VAR_INTEGER, f_minmax},
    {"@MIN", VAR_INTEGER, f_minmax},
    {"@MOVE", VAR_PROC, f_move},
    {"@MOVECCSTR", VAR_PROC, f_movecstr},
    {"@MOVECSTR", VAR_PROC, f_movecstr},
    {"@REMOVABLE", VAR_INTEGER, f_removable},
    {"@RETURNVALUE", VAR_PROC, f_returnvalue},
    {"@SCRIPTLINE", VAR_INTEGER, f_scriptline},
    {"@SETENV", VAR_PROC, f_setenv},
    {"@SETGROUP", VAR_PROC, f_setgroup},
    {"@SETOPTION", VAR_PROC, f_setoption},
    {"@SPAWN", VAR_INTEGER, f_system},
    {"@STRDEL", VAR_QSTRING, f_strdel},
    {"@STRFIND", VAR_INTEGER, f_strfind},
    {"@STRHEAD", VAR_QSTRING, f_strhead},
    {"@STRINDEX", VAR_BYTE, f_strindex},
    {"@STRLEN", VAR_INTEGER, f_strlen},
    {"@STRMID", VAR_QSTRING, f_strmid},
    {"@STRRFIND", VAR_INTEGER, f_strfind},
    {"@STRTAIL", VAR_QSTRING, f_strtail},
    {"@STRTODATE", VAR_INTEGER, f_strtodate},
    {"@STRTOINT", VAR_INTEGER, f_strtoint},
    {"@STRTOKEN", VAR_QSTRING, f_strtoken},
    {"@SYSTEM", VAR_INTEGER, f_system},
    {"@SYSTEMDATE", VAR_INTEGER, f_systemdate},
    {"@WRITE", VAR_PROC, f_write},
};

const unsigned builtin_count = sizeof builtin_table / sizeof builtin_table[0];

namespace {

int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Orders names with letter case ignored, and a shorter name before a longer one that begins with
// it: "@MOVE" against "@MOVECSTR" gives 0 - 'C', which is -67.
int compare_names(const char *a, const char *b) {
    for (;; ++a, ++b) {
        int ca = upper((unsigned char)*a), cb = upper((unsigned char)*b);
        if (ca != cb || !ca) return ca - cb;
    }
}

} // namespace

// Looks in the half-open range lo to hi, which is empty when the two meet. With 51 rows, "@min"
// probes rows 25, 38, 32, 29, 27 and then 26, where it matches.
const BuiltinEntry *find_builtin(const char *name) {
    unsigned lo = 0, hi = builtin_count;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        int c = compare_names(name, builtin_table[mid].name);
        if (c == 0) return &builtin_table[mid];
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}
