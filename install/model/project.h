// The installation project record: the one record of a run, the root of every list.
// Allocated by the entry, cleared and linked to the standard variables by the system
// variable set-up, filled by the compile, read by the install pass and the editors.
#pragma once

#include <cstdint>

struct var_rec;         // install/script/variables.h
struct OptionNode;      // install/vars/expr.h (script): one chosen option range
struct AutoexecRequest; // install/startup/startup.h (startup): the AUTOEXEC wishes
struct ConfigRequest;   // install/startup/startup.h (startup): the CONFIG wishes
struct DiskEntry;       // install/model/entries.h: one distribution disk and its files

enum {
    PF_VERIFY = 2, // copied files are read back and their CRC checked
    PF_TERSE = 4,  // one progress line instead of the per-file messages
};

// Fields in this order; a null pointer is an empty list or "not set".
struct ProjectRecord {
    var_rec *name;             // @NAME (text)
    var_rec *version;          // @VERSION (text)
    var_rec *indrive;          // @INDRIVE (letter of the drive the script came from)
    var_rec *outdrive;         // @OUTDRIVE (letter; 0 = not yet chosen)
    uint8_t flags;             // PF_VERIFY | PF_TERSE; other bits 0
    uint32_t required_space;   // @REQUIRES bytes; 0 = no free-space check
    OptionNode *options;       // chosen option ranges, newest first
    AutoexecRequest *autoexec; // AUTOEXEC edits; not null = the AUTOEXEC phase runs
    ConfigRequest *config;     // CONFIG edits; not null = the CONFIG phase runs
    var_rec *vars;             // every variable, system variable, built-in and label
    var_rec *subdir;           // @SUBDIR (directory text "\PATH\")
    char *groups;              // selected group letters "A".."Z", each once; null = none
    DiskEntry *disks;          // distribution disks; not null = the install pass runs
};
