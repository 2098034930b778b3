// The install pass and the copy: walks the disk chain, gathers small files in the
// 5,120-byte copy buffer and flushes them, expands compressed entries, verifies written
// files by CRC, checks the space before the pass and shows the progress lines.
// Called by the installation run (install), the disk reader in immediate processing
// (copy_file, flushram, expand), the library reader and the split-file reader.
//
// The copy buffer itself (copy_buffer, copy_fill, copy_end; 5,120 bytes, tag "init")
// is allocated by the installation run and used here as it stands (buffers.h).
#pragma once

#include <cstdint>

#include "install/disks/target.h" // the destinations of entries and the drives

struct ProjectRecord;
struct DiskEntry;
struct FileEntry;

enum {
    COPY_CHUNK_MAX = 61440, // most bytes one read of copy_file takes
    FLUSH_BLOCK = 30720,    // blocks of the flush's writes
    COPY_SLACK = 10,        // a read that fills the buffer leaves this much room
    PROGRESS_SIZE = 256,    // the progress line's buffer ("display_copy_progress")
    PROGRESS_COLON = 15,    // column (from 1) of the colon of a progress line
};

// The engine's state as at the start of a run (the copy's handles and pending list,
// the pass's place, the split-file reader, the output files), for a run started again
// in the same process (the tests' fixtures). The work buffers stay allocated; the
// decompressor keeps its own record.
void engine_reset(void);
// The split-file reader's part of it (join_count, immediate processing, continuation).
void reset_join_state(void);

// The install pass over the project's disks (deferred processing).
void install(ProjectRecord *project);
// Copies one entry into the copy buffer (writing through flushram as it fills) and
// returns the input handle; with three nulls only forgets the input handle (-1).
int copy_file(ProjectRecord *project, DiskEntry *disk, FileEntry *entry);
// Writes what the pending list holds; 1 when no pending file stays open, 0 when it
// stopped at a file still being written.
int flushram(ProjectRecord *project, FileEntry *pending);
// The pending list of copy_file (private copies of entries, tags "copy 1", "copy 2").
extern FileEntry *pending_list;
// Empties the pending list (releasing the copies) and resets the fill pointer.
void empty_pending(void);
// Installs one compressed entry from *handle (positioned at its data) through press.
void expand(ProjectRecord *project, DiskEntry *disk, FileEntry *entry, int *handle);
// The written-file check: CRC of the open file's first full_size bytes against crc_full
// (damaged-file question in win_verify when it differs; Yes marks the entry failed).
void check_damaged(ProjectRecord *project, int handle, FileEntry *entry);
// The free-space check before the pass.
void check_space(ProjectRecord *project);
// One progress line, its colon moved to column 15; silent under @TERSE. A null format
// releases the line buffer.
void display_copy_progress(ProjectRecord *project, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Releases name (unless it is dest), dest and the entry.
void free_entry(FileEntry *entry);
// Releases an entry with its members and their texts (a library entry of a disk).
void free_entry_chain(FileEntry *entry);

// The completion count of @COMPLETIONBAR: advanced once per copied file and handed to
// hook_completion before each increment.
extern uint16_t completion_count;

// The install pass's place, which the split-file reader advances to the next disk:
// the disk being installed and the entry (library or member) the pass goes on from.
extern DiskEntry *pass_disk;
extern FileEntry *pass_entry;
extern FileEntry *pass_library;
extern int pass_moved; // set by join when it moved the pass to another disk

// Immediate processing, where the script's disk reader hands each entry over as it is
// read: whether the disk block being read is processed so, and the handle of the
// library it has open (@BEGINLIB .. @ENDLIB), or -1. Set by the disk reader.
extern int disk_immediate;
extern int imm_lib_handle;
// How the split-file reader gets the next fragment in immediate processing: the disk
// reader reads on in the script to the next @FILE entry inside a library opened in
// immediate processing, returns that entry (released by the caller with free_entry)
// and stores the library's handle in *lib_handle; null when the script ends first.
// The disk reader registers it; none registered finds no fragment.
typedef FileEntry *(*DiskContinuation)(ProjectRecord *project, int *lib_handle);
void set_disk_continuation(DiskContinuation continuation);

// The split-file reader (the fragment callback of press): closes the current input,
// opens the next fragment at its data and gives its sizes and last-fragment flag.
// 0, or 1 when the fragment's technique is not 11.
int join(int *handle, long *compressed_size, long *expanded_size, int *last_fragment);
// The fragment count of join, started at 1 by expand for each compressed file.
extern unsigned join_count;
// The report of a fragment that is not the one expected (join_count); ends the run.
[[noreturn]] void out_of_order(int *handle, unsigned found);
// The project the split-file reader works for (set by the pass and the disk reader).
extern ProjectRecord *split_project;
// join tells expand the handle of the fragment it opened last.
void note_joined_handle(int handle);
// Makes handle the input of copy_file (the library the pass has open).
void set_copy_input(int handle);
