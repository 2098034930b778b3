// The variable records of the run: typed records in one list hanging from the project
// record, their creation and lookup, and the values of the system variables and
// internal switches by name. The language's readers (literal texts substitute
// variables), the store, the system variables, the built-ins and the layers above read
// them; the built-ins create their records with insert_var / insert_func.
#pragma once

#include <cstdint>

struct ProjectRecord;
struct var_rec;

// Type codes.
enum {
    VAR_PROC = 1,    // built-in procedure: referencing it runs its refresh routine
    VAR_INTEGER = 2, // value (32-bit signed)
    VAR_QSTRING = 3, // text
    VAR_DIR = 4,     // text, "\PATH\"
    VAR_DRIVE = 5,   // letter, an upper-case drive letter
    VAR_LABEL = 6,   // value (position), letter (block), line, allowance
    VAR_BYTE = 7,    // letter (unsigned 8-bit value)
};

// Flags.
enum {
    VF_COMPUTED = 1, // refresh runs at each lookup
    VF_READONLY = 2, // assignment in the script refused
    VF_SIMULATE = 4, // ... except inside a @SIMULATE block
};

// The computed-variable routine: called at every find_var with the project, the
// script handle and the record; it may read the function's arguments from the script.
typedef void (*var_refresh_fn)(ProjectRecord *project, int handle, var_rec *var);

struct var_rec {
    int16_t type;
    char *name;             // own copy, upper case (script names with their "@")
    int32_t value;          // integer; label: script position after the definition
    uint8_t letter;         // drive letter; byte value; label: block where it stands
    uint32_t line;          // label: reader's line counter at the label
    int32_t allowance;      // label: reader's byte allowance at the label
    char *text;             // own copy of the string (string, directory) or null
    var_refresh_fn refresh; // computed variables
    uint8_t flags;          // VF_*
    var_rec *next;
};

// Appends a zero-filled record (name copied and upper-cased); no duplicate check.
var_rec *insert_var(ProjectRecord *project, const char *name, int type, int flags);
// insert_var with VF_COMPUTED | VF_READONLY and the refresh routine.
var_rec *insert_func(ProjectRecord *project, const char *name, int type, var_refresh_fn refresh);
// Looks a name up (letter case ignored); runs a computed record's refresh. Null if absent.
var_rec *find_var(ProjectRecord *project, int handle, const char *name);
// Looks a name up without refreshing; null when absent.
var_rec *lookup_var(ProjectRecord *project, const char *name);
// Records were taken out of the list (or it was changed other than by insert_var): the
// store's index of it is made again at its next use.
void var_list_changed(ProjectRecord *project);
// Looks a name up without refreshing; absent is fatal ("Nonexistant variable ...").
var_rec *get_var(ProjectRecord *project, const char *name);
// Replaces the record's text with a copy of text (null frees it).
void set_var_text(var_rec *var, const char *text);
// Integer / byte / drive values as the expression reader sees them.
int32_t var_int_value(const var_rec *var);

// Value of an integer (or byte/drive) system variable or internal switch by name,
// without running a refresh routine; a missing name ends the run through get_var.
int32_t sysvar_value(ProjectRecord *project, const char *name);
// Sets an integer system variable or internal switch (e.g. "SIMULATE") by name.
void set_sysvar_value(ProjectRecord *project, const char *name, int32_t value);

// The value of @IMMEDIATE (non-zero: each disk's files are copied as its block is read).
int32_t immediate_mode(ProjectRecord *project);
// The value of the internal switch REQUIRES_HARDDISK.
int32_t requires_harddisk(ProjectRecord *project);
// The value of @ASSUMEHARDDISK.
int32_t assume_harddisk(ProjectRecord *project);
