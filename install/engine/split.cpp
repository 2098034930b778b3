// The split-file reader: when the decompressor has used up one fragment of a split
// file, the next one is found on the next disk (deferred processing) or further on in
// the script (immediate processing), checked for its order and handed over.
#include <cstring>

#include "install/engine/install.h"
#include "install/engine/library.h"
#include "install/engine/output.h"
#include "install/format/libformat.h"
#include "install/model/entries.h"
#include "install/runtime/memory.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"

unsigned join_count;

// The split-file reader's header of a fragment met in immediate processing and the
// continuation the disk reader registered.
struct JoinState {
    FileEntry *join_entry;         // the header of a fragment met in immediate processing
    DiskContinuation continuation; // registered by the disk reader
};
static JoinState joining;

int disk_immediate;
int imm_lib_handle = -1;

void set_disk_continuation(DiskContinuation c) { joining.continuation = c; }

void reset_join_state(void) {
    joining.continuation = nullptr;
    join_count = 0;
    disk_immediate = 0;
    imm_lib_handle = -1;
}

[[noreturn]] void out_of_order(int *handle, unsigned found) {
    if (*handle >= 0) checked_close(*handle, "join");
    *handle = -1;
    wputs(win_error, "Error: Restoring split files out of order.");
    wputs(win_error, "This file contains fragement: %u", found);
    wputs(win_error, "Expecting fragement: %u", join_count);
    press_esc(win_error);
    terminate_installation(1);
}

int join(int *handle, long *compressed_size, long *expanded_size, int *last_fragment) {
    ProjectRecord *project = split_project;
    if (*handle >= 0) checked_close(*handle, "press");
    *handle = -1;
    FileEntry *fragment = nullptr;
    join_count++;

    if (!disk_immediate) {
        // The next disk must begin with the library that holds the next fragment as its
        // first member; anything else cannot continue the file.
        DiskEntry *next = pass_disk ? pass_disk->next : nullptr;
        FileEntry *lib = next ? next->files : nullptr;
        if (!lib || fe_kind(lib) != FE_KIND_LIBRARY || !lib->members) out_of_order(handle, 0);
        pass_disk = next;
        pass_library = lib;
        pass_moved = 1;
        int h = -1;
        h = s_open_in(project, next, lib, &h);
        fragment = lib->members;
        pass_entry = fragment;
        checked_seek(h, (long)fragment->in_pos, CS_SET, fragment->name);
        *handle = h;
    } else {
        imm_lib_handle = -1; // closed above: it was the input of the fragment before
        if (!joining.join_entry) {
            EMemCalloc(&joining.join_entry, 1, sizeof(FileEntry), "join");
            mem_keep(&joining.join_entry);
        }
        std::memset(joining.join_entry, 0, sizeof *joining.join_entry);
        int lib = -1;
        FileEntry *e = joining.continuation ? joining.continuation(project, &lib) : nullptr;
        if (e) free_entry(e);
        *handle = lib;
        if (lib >= 0) read_entry_header(lib, joining.join_entry);
        fragment = joining.join_entry;
    }
    note_joined_handle(*handle);

    if (fragment->fragment != join_count) out_of_order(handle, fragment->fragment);
    if (fragment->technique != TECH_COMPRESSED) {
        if (*handle >= 0) checked_close(*handle, "join");
        *handle = -1;
        if (disk_immediate) imm_lib_handle = -1;
        wputs(win_error, "Unknown compression technique");
        press_esc(win_error);
        return 1;
    }
    *compressed_size = (long)fragment->stored_size;
    if (expanded_size) *expanded_size = (long)fragment->full_size;
    *last_fragment = (fragment->flags2 & FE2_LAST_FRAGMENT) ? 1 : 0;
    return 0;
}
