// Disk and file definitions: the @DEFINEDISK block reader, its @FILE entries with their
// destinations and out-class thresholds, and the target-disk labels of removable drives.
// Called by the compile driver (get_disk); the records it makes (install/model/entries.h)
// are walked by the install pass, the library reader and the output files. For split
// files in immediate processing it registers continue_disk with the split-file reader.
#pragma once

struct ProjectRecord;
struct FileEntry;

enum { PARSE_OUT_SIZE = 500 };

// Reads a @DEFINEDISK block after the keyword, up to @ENDDISK (or a @GOTO, pushed back
// with goto_pending set).
void get_disk(int handle, ProjectRecord *project);
// Reads one @FILE entry after the keyword; null when it is not to be installed.
FileEntry *get_file(int handle, ProjectRecord *project);
// Reads one destination after an out-class keyword into the entry.
void parse_out(int handle, ProjectRecord *project, FileEntry *entry);

// The disk reader's state as at the start of a run (compiler_reset).
void reset_disk_reader(void);

// The continuation of get_disk for split files in immediate processing: reads on in the
// script (across @ENDDISK and, through compile_until_disk, into the next @DEFINEDISK),
// processing what it meets, until a @FILE entry inside a library opened in immediate
// processing. Returns that entry (the caller releases it with free_entry) and stores the
// open library's handle in *lib_handle; null when the script ends first.
FileEntry *continue_disk(int handle, ProjectRecord *project, int *lib_handle);
