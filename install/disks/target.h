// Drives, target disks and room: the set-up of the drive records (install/model/drives.h)
// at start and the disk-type question, the total and free space of a drive,
// the target-disk labels and the request for the labelled target disk of a removable
// output drive, and where each entry goes with the existing files it would overwrite.
// Called by the system variables (set-up), the compiler, the built-ins, the install pass
// and the output files.
#pragma once

#include <cstdint>

#include "install/model/destination.h"
#include "install/model/drives.h"

struct ProjectRecord;
struct FileEntry;
struct LabelEntry;

// Fills the table once at start-up (called by the system variables).
void init_drive_table(void);
// The target disk and the labels in effect as at the program's start.
void target_reset(void);
// Total and free bytes of the disk in the drive (letter), or -1; the "Reading ..." lines
// stay in win_verify when the query fails.
int32_t read_total_space(int drive);
int32_t read_free_space(int drive);
// A new target-disk label record for text (which it keeps, not copies).
LabelEntry *new_label(const char *text, const char *tag);
// Registers a target-disk label (or, without one, the default label) with drive 0..25:
// a label the drive already has is used instead (the new record released) and becomes
// the drive's current label.
void process_label(FileEntry *entry, int drive, LabelEntry *label);
// Makes sure the right target disk, with room, is in the entry's destination drive.
void new_out_disk(ProjectRecord *project, FileEntry *entry);
// Makes sure the drive's (0..25) disk_type is known: @ASSUMEHARDDISK decides, or the
// user is asked "Hard Disk"/"Floppy Disk" (Esc ends the run).
void ask_disk_type(ProjectRecord *project, int drive);
// A drive handled as removable for the target-disk request (disk_type non-zero and
// REQUIRES_HARDDISK zero).
int removable_target(ProjectRecord *project, int drive);

// ---- where entries go
// The output drive and directory of the project: @OUTDRIVE (C until one is chosen) and
// @SUBDIR (the root until one is given).
OutputPlace project_output(const ProjectRecord *project);
// The destination path of an entry (destination_path with the project's output place).
// The text lives in a shared buffer until the next call.
char *dest_path(FileEntry *entry, ProjectRecord *project);
// The destination drive (0..25) of an entry: the first letter of dest when absolute
// ("assert failed" when its second character is not a colon), else the output drive.
int dest_drive(ProjectRecord *project, const FileEntry *entry);
// Accounting of existing destination files (drive 0..25, or -1 for all drives): the
// bytes of files that will be overwritten count as room, on the drive or on the
// target-disk label in effect for them. check_file counts one entry.
void account_existing(ProjectRecord *project, int drive);
void check_file(ProjectRecord *project, FileEntry *entry, int drive);
