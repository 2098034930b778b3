// The drive records: one per drive A..Z, what the run knows of each (present, remote,
// its disk type, size, free and planned bytes, its target-disk labels). The drive
// set-up and the target-disk requests fill them (install/disks/target.h); the
// script's input-drive menu, the variables and the built-ins read them.
#pragma once

#include <cstdint>

struct LabelEntry;

enum { DR_REMOTE = 0x01, DR_PRESENT = 0x02, DR_TYPE_ASKED = 0x04 };
enum { DT_UNKNOWN = -1, DT_HARD = 0, DT_FLOPPY = 1 };

struct DriveRecord {
    int32_t capacity;      // total bytes; -1 no drive; 0 not yet read
    uint32_t planned;      // bytes of @SIZE files planned for a fixed drive
    int32_t free;          // free bytes; -1 no drive
    uint32_t reclaim;      // bytes of existing files that will be overwritten
    int16_t disk_type;     // DT_*; any non-zero value is handled as removable
    uint8_t flags;         // DR_*
    LabelEntry *labels;    // target-disk labels of the drive
    LabelEntry *cur_label; // the label of the disk files are going to now
};

// The record of drive index 0..25; any other index is "Reference to drive_table() out
// of range" through the program's error window (runtime_error).
DriveRecord *drive_table(int index);
// Lowers a drive letter to the nearest present drive at or below it ('@' when none).
int lower_drive(int letter);
// The drive table's present flag of a letter ('A'..'Z', either case); 0 for others.
int drive_is_present(int letter);
