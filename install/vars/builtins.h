// The built-in functions of the script language: computed variables whose refresh
// routine reads its arguments from the script, computes, and leaves the result in its
// own record. init_system_vars finds each routine by name in builtin_table; the
// compiler and the input blocks read the state kept here (exit status, local window).
#pragma once

#include <cstdint>

struct ProjectRecord;
struct var_rec;

// A refresh routine: (project record, script handle, the function's own record).
typedef void (*builtin_fn)(ProjectRecord *project, int handle, var_rec *self);

// One entry of the table from name to routine; type is the variable type of the
// function's record (VAR_PROC for procedures, VAR_INTEGER, VAR_QSTRING, VAR_BYTE).
struct BuiltinEntry {
    const char *name; // as the script writes it, upper case with its "@"
    int type;
    builtin_fn routine;
};

// The whole table (sorted by name) and its length.
extern const BuiltinEntry builtin_table[];
extern const unsigned builtin_count;
// The entry of a name (letter case ignored), or null.
const BuiltinEntry *find_builtin(const char *name);

// ---- state of the run kept by the built-ins ----
// @RETURNVALUE sets exit_status (install/runtime/exit.h, the status of the run).
// Where @LOCALWINDOW placed the next menu or input box: row 1..25, column 1..80;
// 0, 0 when unset. The compile driver resets it before every statement.
struct LocalWindow {
    uint16_t row, col;
};
extern LocalWindow local_window;
enum { ENV_AREA_SIZE = 512 };
// Bytes of the 512-byte environment area used so far by @SETENV.
unsigned env_area_used(void);
// Takes the names set by @SETENV out of the environment and empties the area, as at
// the program's start (a process that runs one installation after another).
void env_reset(void);

// ---- the date number: seconds with the system's own calendar ----
// value = (Y-70)*31,536,000 + ((Y-72)/4)*86,400 + MONTHS[M] + D*86,400 + h*3,600
//         + m*60 + s, Y the year minus 1900 (a year of 1900 or more is reduced).
int32_t date_number(int year, int month, int day, int hour, int minute, int second);
// The exact inverse, as the six fields (year minus 1900).
void date_fields(int32_t value, int *year, int *month, int *day, int *hour, int *minute,
                 int *second);
// "%02d/%02d/%02d %02d:%02d:%02d" of a date number into buf (at least 24 bytes).
void date_text(int32_t value, char *buf);
// The number of a date text as @STRTODATE reads it (up to six numbers).
int32_t text_to_date(const char *text);
// Packed file time (date high 16 bits) to a date number and back.
int32_t packed_to_date(unsigned long packed);
unsigned long date_to_packed(int32_t value);

// ---- string functions ----
void f_strlen(ProjectRecord *project, int handle, var_rec *self);
void f_strhead(ProjectRecord *project, int handle, var_rec *self);
void f_strtail(ProjectRecord *project, int handle, var_rec *self);
void f_strmid(ProjectRecord *project, int handle, var_rec *self);
void f_strdel(ProjectRecord *project, int handle, var_rec *self);
void f_strindex(ProjectRecord *project, int handle, var_rec *self);
void f_strfind(ProjectRecord *project, int handle, var_rec *self); // also @STRRFIND
void f_strtoken(ProjectRecord *project, int handle, var_rec *self);
void f_strtoint(ProjectRecord *project, int handle, var_rec *self);
// ---- numbers ----
void f_minmax(ProjectRecord *project, int handle, var_rec *self); // @MIN and @MAX
void f_eval(ProjectRecord *project, int handle, var_rec *self);
void f_scriptline(ProjectRecord *project, int handle, var_rec *self);
// ---- files ----
void f_getsize(ProjectRecord *project, int handle, var_rec *self); // @FILESIZE
void f_exists(ProjectRecord *project, int handle, var_rec *self);
void f_direxists(ProjectRecord *project, int handle, var_rec *self);
void f_filedate(ProjectRecord *project, int handle, var_rec *self);
void f_crcfile(ProjectRecord *project, int handle, var_rec *self); // also @FILECRC
// ---- dates ----
void f_systemdate(ProjectRecord *project, int handle, var_rec *self);
void f_strtodate(ProjectRecord *project, int handle, var_rec *self);
void f_datetostr(ProjectRecord *project, int handle, var_rec *self);
// ---- drives ----
void f_diskspace(ProjectRecord *project, int handle, var_rec *self); // @DISKSIZE, @DISKFREE
void f_drive(ProjectRecord *project, int handle, var_rec *self); // @DRIVEEXISTS/SIZE/FREE/REMOTE
// @GETCWD inside a quoted string: its optional drive argument, then the current
// directory of that drive (or of the current one) into out. init_system_vars
// registers it with the literal reader (set_cwd_text_reader).
void cwd_text(ProjectRecord *project, int handle, char *out, unsigned size);
void f_removable(ProjectRecord *project, int handle, var_rec *self);
// ---- environment ----
void f_getenv(ProjectRecord *project, int handle, var_rec *self);
void f_setenv(ProjectRecord *project, int handle, var_rec *self);
// ---- screen ----
void f_move(ProjectRecord *project, int handle, var_rec *self);
void f_movecstr(ProjectRecord *project, int handle, var_rec *self); // also @MOVECCSTR
void f_localwindow(ProjectRecord *project, int handle, var_rec *self);
void f_flushkeyboard(ProjectRecord *project, int handle, var_rec *self);
// ---- program control ----
void f_returnvalue(ProjectRecord *project, int handle, var_rec *self);
void f_exit(ProjectRecord *project, int handle, var_rec *self);
void f_system(ProjectRecord *project, int handle, var_rec *self); // also @SPAWN
void f_write(ProjectRecord *project, int handle, var_rec *self);

// ---- the group and option procedures, owned by the groups and options module ----
// (@FLUSHOPTIONS, @SETOPTION, @CLEAROPTION, @FLUSHGROUPS, @SETGROUP, @CLEARGROUP)
void f_flushoptions(ProjectRecord *project, int handle, var_rec *self);
void f_setoption(ProjectRecord *project, int handle, var_rec *self);
void f_clearoption(ProjectRecord *project, int handle, var_rec *self);
void f_flushgroups(ProjectRecord *project, int handle, var_rec *self);
void f_setgroup(ProjectRecord *project, int handle, var_rec *self);
void f_cleargroup(ProjectRecord *project, int handle, var_rec *self);
