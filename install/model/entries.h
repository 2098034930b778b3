// The records of what a run installs, shared by the script's disk reader (which makes
// them), the install pass, the library reader, the split-file reader and the target-disk
// requests (which walk them): distribution disks, their file entries, and the labels of
// the disks asked for in removable output drives.
#pragma once

#include <cstdint>

// A target-disk label registered for a removable output drive (tags "process_label",
// "parse_out"). The text is shared with the out_label of the entries that named it.
struct LabelEntry {
    char *label;
    uint32_t planned; // bytes of @SIZE files planned for this disk
    uint32_t reclaim; // bytes of existing files on it that will be overwritten
    int32_t free;     // free bytes, kept by the target-disk request
    uint16_t seen;    // a disk with this label has been accepted once
    LabelEntry *next; // next label of the same drive
};

// One file to install: plain file, library, library member or compressed file
// (tags "get_file", "get_disk", "s_openin"). All fields start at zero. The size is
// fixed: the copy routine and the library reader copy whole entries.
struct FileEntry {
    char *name;              // source name, upper case; library: dir + base + "." + ext
    uint32_t date_time;      // packed date (high 16) and time (low 16) of the source
    uint32_t full_size;      // installed size
    uint32_t stored_size;    // bytes on the distribution disk
    uint32_t in_pos;         // position of the data in its input, advanced while read
    uint32_t written;        // bytes written to the destination so far
    uint32_t buffered;       // bytes read from the source so far
    uint16_t crc_full;       // expected CRC of the installed file
    uint16_t crc_stored;     // CRC of the stored data
    char *out_label;         // target-disk label (removable output drives) or null
    char *dest;              // relative to the output directory, or a full path
    uint8_t technique;       // storage technique of the sub-file header
    uint8_t flags;           // FE_*
    uint8_t flags2;          // FE2_*
    uint16_t fragment;       // fragment number of a split file
    uint16_t overwrite;      // TK_OVERWRITE (82), TK_ASKOVERWRITE (83), TK_NOOVERWRITE (101)
    unsigned char *ram_data; // unwritten data of this file in the copy buffer, or null
    FileEntry *members;      // library: first member
    FileEntry *next;         // next entry of the disk, or next member of the library
};

enum {
    FE_APPEND = 0x01,
    FE_COMPRESSED = 0x02,
    FE_VERIFY = 0x04,
    FE_DONE = 0x08,
    FE_KIND_MASK = 0x30,
    FE_KIND_PLAIN = 0x00,
    FE_KIND_LIBRARY = 0x10,
    FE_KIND_MEMBER = 0x20,
    FE_ABSOLUTE = 0x40,
    FE_FAILED = 0x80,

    FE2_PATTERN = 0x02,
    FE2_LAST_FRAGMENT = 0x04,
};

static inline int fe_kind(const FileEntry *e) { return e->flags & FE_KIND_MASK; }
static inline void fe_set_kind(FileEntry *e, int kind) {
    e->flags = (uint8_t)((e->flags & ~FE_KIND_MASK) | kind);
}

// One distribution disk (tag "get_disk disk"), chained from the project in script order.
struct DiskEntry {
    char *label;
    FileEntry *files;
    DiskEntry *next;
};
