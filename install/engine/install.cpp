// The install pass and the copy: distribution disks in script order, small files
// gathered in the copy buffer, large ones written in turns, compressed ones expanded,
// every written file read back for its CRC.
#include "install/engine/install.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "install/disks/distdisk.h"
#include "install/disks/reason.h"
#include "install/disks/target.h"
#include "install/engine/buffers.h"
#include "install/engine/decompress.h"
#include "install/engine/library.h"
#include "install/engine/output.h"
#include "install/format/crc.h"
#include "install/format/libformat.h"
#include "install/model/entries.h"
#include "install/model/hooks.h"
#include "install/model/project.h"
#include "install/runtime/exit.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/runtime/text.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/report.h"
#include "install/vars/store.h"
#include "install/vars/sysvars.h"

FileEntry *pending_list;
uint16_t completion_count;
DiskEntry *pass_disk;
FileEntry *pass_entry;
FileEntry *pass_library;
int pass_moved;

// The copy's handles and work buffers: the input of copy_file, the output of flushram,
// the label of the files pending, the progress line, the handle join opened last, the
// stream being expanded, the library the pass has open and the source being read.
struct CopyState {
    int copy_in = -1;   // input handle of copy_file
    int flush_out = -1; // output handle of flushram
    char *label_in_use; // target-disk label of the files pending ("copy_file")
    char *progress_buf; // "display_copy_progress"
    int joined_handle = -1;
    int expand_in = -1;            // the input of the stream being expanded
    const char *expand_out = "";   // and its destination, as a DOS path
    int pass_lib = -1;             // the library the pass has open
    const char *reading_name = ""; // the source named by the copy's read errors
};
static CopyState copying;

// The decompressor hands over its output 32 KB at a time; it goes to the file in writes
// of 128 KB, which the host takes in about two thirds of the time of four small ones.
// What is held is written before the file is closed; a failed write is reported as the
// decompressor reports its own. The same buffer, idle once the file is closed, takes the
// reads of its verification: a quarter of the reads of the CRC routine's own buffer.
enum { EXPANDED_HOLD = 131072 };
static struct ExpandedOutput {
    int out = -1;
    unsigned held = 0;
    unsigned char buf[EXPANDED_HOLD];
} expanded;

void engine_reset(void) {
    CopyState fresh{};
    fresh.label_in_use = copying.label_in_use;
    fresh.progress_buf = copying.progress_buf;
    if (fresh.label_in_use) fresh.label_in_use[0] = 0;
    copying = fresh;
    pending_list = nullptr;
    completion_count = 0;
    pass_disk = nullptr;
    pass_entry = nullptr;
    pass_library = nullptr;
    pass_moved = 0;
    split_project = nullptr;
    split_disk = nullptr;
    reset_join_state();
    reset_output_state();
    expanded.out = -1;
    expanded.held = 0;
}

static const unsigned TENTH = COPY_BUFFER_SIZE / 10;

// ---------------------------------------------------------------------------------
// small helpers

static int verifying(ProjectRecord *project, const FileEntry *e) {
    return (e->flags & FE_VERIFY) || (project && (project->flags & PF_VERIFY));
}

static int in_letter(ProjectRecord *project) {
    return project && project->indrive && project->indrive->letter ? project->indrive->letter : 'A';
}

static unsigned buffer_free(void) { return (unsigned)(copy_end - copy_fill); }

void free_entry(FileEntry *entry) {
    if (!entry) return;
    if (entry->name && entry->name != entry->dest) EMemFree(&entry->name);
    if (entry->dest) EMemFree(&entry->dest);
    EMemFree(&entry);
}

void free_entry_chain(FileEntry *entry) {
    while (entry) {
        FileEntry *next = entry->next;
        free_entry_chain(entry->members);
        free_entry(entry);
        entry = next;
    }
}

// A private copy for the pending list: it owns its texts, so that releasing it leaves
// the script's entry intact for the accounting that may still read it.
static FileEntry *copy_entry(const FileEntry *e) {
    FileEntry *c = nullptr;
    EMemCalloc(&c, 1, sizeof(FileEntry), "copy 1");
    *c = *e;
    c->next = nullptr;
    c->members = nullptr;
    c->name = nullptr;
    c->dest = nullptr;
    if (e->name) {
        EMemCalloc(&c->name, (unsigned)std::strlen(e->name) + 1, 1, "copy 2");
        std::strcpy(c->name, e->name);
    }
    if (e->dest == e->name)
        c->dest = c->name;
    else if (e->dest) {
        EMemCalloc(&c->dest, (unsigned)std::strlen(e->dest) + 1, 1, "copy 2");
        std::strcpy(c->dest, e->dest);
    }
    return c;
}

void empty_pending(void) {
    while (pending_list) {
        FileEntry *next = pending_list->next;
        free_entry(pending_list);
        pending_list = next;
    }
    copy_fill = copy_buffer;
}

// The pending list made of this copy alone, its data at the start of the buffer.
static void keep_only(FileEntry *c) {
    FileEntry **p = &pending_list;
    while (*p) {
        if (*p == c) {
            p = &(*p)->next;
            continue;
        }
        FileEntry *dead = *p;
        *p = dead->next;
        free_entry(dead);
    }
    c->next = nullptr;
    pending_list = c;
}

static void unlink_pending(FileEntry *c) {
    for (FileEntry **p = &pending_list; *p; p = &(*p)->next)
        if (*p == c) {
            *p = c->next;
            return;
        }
}

void display_copy_progress(ProjectRecord *project, const char *fmt, ...) {
    if (!fmt) {
        if (copying.progress_buf) EMemFree(&copying.progress_buf);
        return;
    }
    if (project && (project->flags & PF_TERSE)) return;
    if (!copying.progress_buf) {
        EMemCalloc(&copying.progress_buf, PROGRESS_SIZE, 1, "display_copy_progress");
        mem_keep(&copying.progress_buf);
    }
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(copying.progress_buf, PROGRESS_SIZE, fmt, ap);
    va_end(ap);
    // The colons of "Reading:", "Writing:" and "Verifying:" line up in column 15.
    for (int i = 0; i < PROGRESS_COLON - 1 && copying.progress_buf[i]; i++) {
        if (copying.progress_buf[i] != ':') continue;
        int pad = PROGRESS_COLON - 1 - i;
        size_t len = std::strlen(copying.progress_buf);
        if (len + pad >= PROGRESS_SIZE) len = PROGRESS_SIZE - 1 - pad;
        std::memmove(copying.progress_buf + pad, copying.progress_buf, len);
        std::memset(copying.progress_buf, ' ', pad);
        copying.progress_buf[len + pad] = 0;
        break;
    }
    scr_puts(copying.progress_buf);
    scr_puts("\n");
}

// ---------------------------------------------------------------------------------
// verification

void check_damaged(ProjectRecord *project, int handle, FileEntry *entry) {
    if (entry->stored_size == 0) return;
    unsigned short crc = CRC_START;
    long here = checked_seek(handle, 0, CS_CUR, entry->name);
    calc_crc(&crc, handle, (long)entry->full_size, EXPANDED_HOLD, expanded.buf);
    checked_seek(handle, here, CS_SET, entry->name);
    if (!(entry->flags & (FE_VERIFY | FE_COMPRESSED)) && fe_kind(entry) != FE_KIND_MEMBER) {
        entry->crc_full = crc;
        entry->crc_stored = crc;
    }
    if ((entry->flags & FE_VERIFY) && crc != entry->crc_full) {
        wputs(win_verify, "File: %s", entry->name);
        wputs(win_verify, "%s", "");
        wputs(win_verify, "has been damaged.  You may either skip this file and attempt");
        wputs(win_verify, "to install the remaining files or abort the installation.");
        wputs(win_verify, "%s", "");
        wputs(win_verify, "Do you wish to skip this file (Y/N)?");
        if (!ask_yes_no(win_verify)) terminate_installation(0);
        entry->flags |= FE_FAILED;
        display_copy_progress(project, "Skipping: %s", entry->name);
    }
}

// The handle a written file is read back through when it is verified: taken from its
// writer before that is closed, so that the file is not looked for by its name again;
// -1 when nothing is verified, or the file is to be opened by name.
static int reader_for(ProjectRecord *project, const FileEntry *entry, int writer) {
    int reader = -1;
    if (!verifying(project, entry) || os_open_reader(writer, &reader) != 0) return -1;
    return reader;
}

static void verify_written(ProjectRecord *project, FileEntry *entry, const char *path, int reader) {
    if (!verifying(project, entry)) return;
    char copy[PATH_MAX_DOS];
    copy_text(copy, sizeof copy, path);
    int h = reader;
    if (h < 0) {
        // The file is read back under the name it is being written as.
        const char *name = output_open_name(copy);
        if (os_open(name, OS_READ, OS_OPEN_EXISTING, &h) != 0)
            h = checked_open(name, CO_RDONLY | CO_BINARY, CP_READ);
    }
    display_copy_progress(project, "Verifying: %s", copy);
    // An appended file ends with what was installed: that part is what the CRC covers.
    if (entry->flags & FE_APPEND) {
        long end = checked_seek(h, 0, CS_END, copy);
        checked_seek(h, end > (long)entry->full_size ? end - (long)entry->full_size : 0, CS_SET,
                     copy);
    }
    check_damaged(project, h, entry);
    checked_close(h, copy);
}

// ---------------------------------------------------------------------------------
// flush

int flushram(ProjectRecord *project, FileEntry *pending) {
    FileEntry *c = pending;
    while (c) {
        FileEntry *next = c->next;
        if (c->buffered == 0 && !(c->flags & FE_FAILED) && c->stored_size != 0) break;
        check_user_abort();
        if ((c->flags & (FE_DONE | FE_FAILED)) || fe_kind(c) == FE_KIND_LIBRARY) {
            c = next;
            continue;
        }
        uint32_t n = c->buffered - c->written;
        char path[PATH_MAX_DOS];
        copy_text(path, sizeof path, dest_path(c, project));
        int drive = dest_drive(project, c);
        if (c->written == 0 || copying.flush_out == -1) {
            hook_flush_a();
            copying.flush_out = s_open_out(project, c);
            if (copying.flush_out == -1) {
                c->ram_data = nullptr;
                c = next;
                continue;
            }
        }
        const unsigned char *p = c->ram_data;
        uint32_t rest = n;
        while (rest > FLUSH_BLOCK) {
            checked_write('A' + drive, p, FLUSH_BLOCK, copying.flush_out);
            p += FLUSH_BLOCK;
            rest -= FLUSH_BLOCK;
        }
        if (rest > FLUSH_BLOCK) error_exit("Internal error in flushram");
        if (rest) checked_write('A' + drive, p, rest, copying.flush_out);
        c->written += n;
        c->ram_data = nullptr;

        if (c->written < c->stored_size && copying.flush_out != -1) {
            // The input drive may have to give up its disk before the next turn.
            if ('A' + drive == in_letter(project)) {
                close_output(copying.flush_out, path);
                copying.flush_out = -1;
            }
            return 0;
        }
        c->flags |= FE_DONE;
        set_file_time(copying.flush_out, c->date_time, path, "flushram");
        int reader = reader_for(project, c, copying.flush_out);
        close_output(copying.flush_out, path);
        copying.flush_out = -1;
        verify_written(project, c, path, reader);
        finish_output();
        hook_flush_b();
        if (!disk_immediate) {
            unlink_pending(c);
            free_entry(c);
        }
        c = next;
    }
    return 1;
}

// ---------------------------------------------------------------------------------
// copy

int copy_file(ProjectRecord *project, DiskEntry *disk, FileEntry *entry) {
    if (!project && !disk && !entry) {
        copying.copy_in = -1;
        return -1;
    }
    if (!copying.label_in_use) {
        EMemCalloc(&copying.label_in_use, 100, 1, "copy_file");
        mem_keep(&copying.label_in_use);
    }

    int drive = dest_drive(project, entry);
    if (removable_target(project, drive) && entry->out_label &&
        compare_blind(entry->out_label, copying.label_in_use) != 0) {
        if (copying.label_in_use[0] && pending_list) {
            hook_copy_file_b();
            flushram(project, pending_list);
            empty_pending();
        }
        std::snprintf(copying.label_in_use, 100, "%s", entry->out_label);
        if (!pending_list) copy_fill = copy_buffer;
    }

    FileEntry *c = copy_entry(entry);
    if (!pending_list) {
        copy_fill = copy_buffer;
        pending_list = c;
    } else {
        FileEntry *t = pending_list;
        while (t->next) t = t->next;
        t->next = c;
    }
    char source[PATH_MAX_DOS];
    std::snprintf(source, sizeof source, "%c:\\%s", in_letter(project), entry->name);
    int kind = fe_kind(entry);
    if (!(disk_immediate && kind == FE_KIND_LIBRARY)) hook_copy_file_a();

    if (disk_immediate && kind == FE_KIND_MEMBER) {
        copying.copy_in = imm_lib_handle;
    } else if (kind == FE_KIND_LIBRARY && !entry->members && !disk_immediate) {
        return copying.copy_in;
    } else {
        copying.copy_in = s_open_in(project, disk, entry, &copying.copy_in);
    }
    if (kind == FE_KIND_LIBRARY) {
        if (disk_immediate) {
            if (copying.copy_in >= 0) checked_close(copying.copy_in, entry->name);
            copying.copy_in = -1;
        }
        return copying.copy_in;
    }
    // The copy carries what opening the input found out.
    c->date_time = entry->date_time;
    c->full_size = entry->full_size;
    c->stored_size = entry->stored_size;
    c->in_pos = entry->in_pos;
    c->crc_full = entry->crc_full;
    c->crc_stored = entry->crc_stored;

    hook_completion(completion_count);
    completion_count++;
    c->written = 0;
    c->buffered = 0;
    if (c->stored_size > 0) c->ram_data = copy_fill;
    if (kind == FE_KIND_MEMBER)
        display_copy_progress(project, "Reading: Library File --> %s", entry->name);
    else
        display_copy_progress(project, "Reading: %s", source);
    copying.reading_name = entry->name;

    int shown = 0;
    while (c->buffered < c->stored_size) {
        check_user_abort();
        uint32_t left = c->stored_size - c->buffered;
        uint32_t chunk = left < (uint32_t)COPY_CHUNK_MAX ? left : (uint32_t)COPY_CHUNK_MAX;
        if (left > buffer_free()) {
            uint32_t room = buffer_free() > COPY_SLACK ? buffer_free() - COPY_SLACK : 0;
            if (chunk > room) chunk = room;
        }
        if (chunk) checked_read(copying.copy_in, copy_fill, chunk, copying.reading_name);
        if (verifying(project, entry) && !shown) {
            display_copy_progress(project, "Verifying: %s", entry->name);
            shown = 1;
        }
        copy_fill += chunk;
        entry->in_pos += chunk;
        c->in_pos += chunk;
        c->buffered += chunk;
        if (buffer_free() >= TENTH) continue;

        int r = flushram(project, pending_list);
        if (disk_immediate && (c->flags & FE_DONE)) {
            empty_pending();
            c = nullptr;
        } else if (!disk_immediate && r == 1) {
            // Completed or skipped: the rest of a skipped file is not read.
            empty_pending();
            c = nullptr;
            copy_fill = copy_buffer;
            break;
        } else {
            keep_only(c);
            c->ram_data = copy_buffer;
        }
        copy_fill = copy_buffer;
        if (!c) break;
    }

    int keep_open = kind == FE_KIND_MEMBER && (entry->next || disk_immediate);
    if (!keep_open && copying.copy_in >= 0) {
        checked_close(copying.copy_in, entry->name);
        copying.copy_in = -1;
    }

    FileEntry *nx = entry->next;
    int more = nx && !(fe_kind(nx) == FE_KIND_LIBRARY && !nx->members && !nx->next);
    if (more && buffer_free() >= TENTH) return copying.copy_in;
    int r = flushram(project, pending_list);
    if (r == 1) {
        empty_pending();
    } else if (c && pending_list) {
        if (c->flags & FE_DONE)
            empty_pending();
        else {
            keep_only(c);
            c->ram_data = copy_buffer;
        }
    }
    copy_fill = copy_buffer;
    return copying.copy_in;
}

// ---------------------------------------------------------------------------------
// expand

// The decompressor's errors: the system's text first, then, where it names no reason a
// user can act on (a write that failed, a damaged stream), the object and the reason.
// A fault of the disks (the target full or failing, the stream or its next fragment
// damaged) leaves the user no way on but to give the run up, and the run ends as an
// abandoned one; the decompressor's complaints about its own use stay fatal reports.
static void expand_failed(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void expand_failed(const char *fmt, ...) {
    char text[300];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    bool corrupt = std::strcmp(text, PRESS_E_CORRUPT) == 0;
    bool bad_table = std::strcmp(text, PRESS_E_TABLE) == 0;
    bool write = std::strcmp(text, PRESS_E_WRITE) == 0;
    bool read = std::strcmp(text, PRESS_E_READ) == 0;
    if (!(write || read || corrupt || bad_table || std::strcmp(text, PRESS_E_MAKETABLE) == 0))
        error_exit("%s", text);
    const char *why = nullptr;
    if (write) {
        why = reason_line(copying.expand_out, 0);
    } else if (corrupt || bad_table) {
        char in[PATH_MAX_DOS];
        int h = copying.joined_handle != -1 ? copying.joined_handle : copying.expand_in;
        if (os_handle_dos_path(h, in, sizeof in) == 0)
            why = damage_line(in, corrupt ? press_damaged_block() : 0);
    }
    if (why)
        wputs(win_error, "%s\n%s", text, why);
    else
        wputs(win_error, "%s", text);
    press_esc(win_error);
    program_abandon();
}

static bool write_expanded(void) {
    unsigned n = expanded.held, done = 0;
    expanded.held = 0;
    return n == 0 || (os_write(expanded.out, expanded.buf, n, &done) == 0 && done == n);
}

static long hold_expanded(const unsigned char *data, unsigned n) {
    if (expanded.held + n > EXPANDED_HOLD && !write_expanded()) return -1;
    if (n > EXPANDED_HOLD) {
        unsigned done = 0;
        return os_write(expanded.out, data, n, &done) == 0 ? (long)done : -1;
    }
    std::memcpy(expanded.buf + expanded.held, data, n);
    expanded.held += n;
    return (long)n;
}

// Moves the input past the stored data of a compressed file that is not expanded (and
// past its later fragments), so that what follows it is found where it lies.
static void pass_over(FileEntry *entry, int *handle, const char *tag) {
    checked_seek(*handle, (long)entry->stored_size, CS_CUR, tag);
    if (!(entry->flags2 & FE2_LAST_FRAGMENT)) {
        int last = 0;
        while (!last) {
            long cs = 0, es = 0;
            if (join(handle, &cs, &es, &last)) break;
            if (last) checked_seek(*handle, cs, CS_CUR, "expand_file");
        }
    }
}

void expand(ProjectRecord *project, DiskEntry *, FileEntry *entry, int *handle) {
    // A compressed file of no bytes still becomes an empty file with its date; one that
    // claims bytes without any stored data is left to the decompressor to refuse.
    if (!(entry->flags & FE_COMPRESSED) || (entry->flags & FE_FAILED)) return;
    join_count = 1;
    copying.joined_handle = -1;
    // A later fragment met on its own cannot be expanded: its stream starts mid-way.
    if (entry->fragment > 1) out_of_order(handle, entry->fragment);
    char path[PATH_MAX_DOS];
    copy_text(path, sizeof path, dest_path(entry, project));
    int out = s_open_out(project, entry);
    if (out == -1) {
        pass_over(entry, handle, "expand:skip");
        return;
    }
    copying.expand_in = *handle;
    copying.expand_out = path;
    expanded.out = out;
    expanded.held = 0;
    // The members after this one in the library are decoded ahead while this one is
    // written: from the next member's header, or the one behind this member's data.
    if (fe_kind(entry) == FE_KIND_MEMBER && entry->fragment == 0) {
        const FileEntry *n = entry->next;
        long next = (long)entry->in_pos + (long)entry->stored_size;
        if (n && fe_kind(n) == FE_KIND_MEMBER && n->in_pos >= LIB_HEADER_LEN)
            next = (long)n->in_pos - LIB_HEADER_LEN;
        press_ahead(*handle, next);
    }
    int r = press(PRESS_DECOMPRESS, 0, *handle, out, join, hold_expanded, expand_failed,
                  expand_failed, (long)entry->stored_size, (long)entry->full_size, nullptr, nullptr,
                  (entry->flags2 & FE2_LAST_FRAGMENT) ? 1 : 0, 1);
    if (r == 0 && !write_expanded()) expand_failed("%s", PRESS_E_WRITE);
    copying.expand_out = "";
    if (copying.joined_handle != -1) *handle = copying.joined_handle;
    if (r) error_exit("Decompression error: %d", r);
    // A file of no bytes is made without reading its stream (a packer may still have
    // stored one, its padding say): the members behind it are read from here on.
    if (entry->full_size == 0) pass_over(entry, handle, "expand");
    set_file_time(out, entry->date_time, path, "expand");
    int reader = reader_for(project, entry, out);
    close_output(out, path);
    verify_written(project, entry, path, reader);
    finish_output();
}

// join records the handle of each fragment it opens, for expand to hand back.
void note_joined_handle(int handle) { copying.joined_handle = handle; }

// ---------------------------------------------------------------------------------
// space

static void shortage(int drive, uint32_t required) {
    DriveRecord *d = drive_table(drive);
    wputs(win_error, "The disk in output drive %c: does not have enough space.", 'A' + drive);
    wputs(win_error, "%s", "");
    wputs(win_error, "The minimum required free space is %lu bytes.", (unsigned long)required);
    wputs(win_error, "Drive %c: has only %lu bytes currently free,", 'A' + drive,
          (unsigned long)(d->free < 0 ? 0 : d->free));
    wputs(win_error, "plus %lu bytes of files that will be overwritten.",
          (unsigned long)d->reclaim);
    press_esc(win_error);
    terminate_installation(1);
}

void check_space(ProjectRecord *project) {
    if (project->required_space) {
        int out = project_output(project).letter - 'A';
        account_existing(project, out);
        DriveRecord *d = drive_table(out);
        uint64_t have = (uint64_t)(d->free < 0 ? 0 : d->free) + d->reclaim;
        if (have >= project->required_space) return;
        shortage(out, project->required_space);
    }
    account_existing(project, -1);
    for (int i = 0; i < 26; i++) {
        DriveRecord *d = drive_table(i);
        if (!(d->flags & DR_PRESENT) || !d->planned) continue;
        d->free = read_free_space('A' + i);
        if (removable_target(project, i)) continue;
        uint64_t have = (uint64_t)(d->free < 0 ? 0 : d->free) + d->reclaim;
        if (have < d->planned) shortage(i, d->planned);
    }
}

// ---------------------------------------------------------------------------------
// the pass

static void close_pass_library(const char *name) {
    if (copying.pass_lib >= 0) {
        press_ahead(copying.pass_lib, -1); // nothing more of it is decoded ahead
        checked_close(copying.pass_lib, name);
        copy_file(nullptr, nullptr, nullptr);
    }
    copying.pass_lib = -1;
}

void install(ProjectRecord *project) {
    split_project = project;
    check_space(project);
    copying.pass_lib = -1;
    DiskEntry *disk = project->disks;
    while (disk) {
        pass_disk = disk;
        FileEntry *e = disk->files;
        while (e) {
            pass_entry = e;
            pass_library = nullptr;
            pass_moved = 0;
            if (e->flags & FE_COMPRESSED) {
                flushram(project, pending_list);
                empty_pending();
                close_pass_library("install 1");
                copy_file(nullptr, nullptr, nullptr);
                int h = -1;
                h = s_open_in(project, disk, e, &h);
                if (!(e->flags & FE_COMPRESSED)) {
                    // Its one sub-file holds the data as it is (packers store what does
                    // not shrink): copied like any stored member.
                    fe_set_kind(e, FE_KIND_MEMBER);
                    set_copy_input(h);
                    h = copy_file(project, disk, e);
                    flushram(project, pending_list);
                    empty_pending();
                    fe_set_kind(e, FE_KIND_PLAIN);
                    if (h >= 0) checked_close(h, e->name);
                    copy_file(nullptr, nullptr, nullptr);
                    e = e->next;
                    continue;
                }
                display_copy_progress(project, "Decompressing: %s", e->name);
                expand(project, disk, e, &h);
                if (h >= 0) checked_close(h, e->name);
                if (pass_moved) {
                    // Go on after the library that held the last fragment.
                    disk = pass_disk;
                    e = pass_library;
                }
                e = e->next;
                continue;
            }
            if (fe_kind(e) != FE_KIND_LIBRARY) {
                close_pass_library("install 1");
                copy_file(project, disk, e);
                e = e->next;
                continue;
            }
            close_pass_library("install 1");
            copying.pass_lib = copy_file(project, disk, e);
            if (!e->members) {
                // Patterns that matched nothing leave the library open with no work.
                if (copying.pass_lib >= 0) close_pass_library("install 1");
                copying.pass_lib = -1;
            }
            FileEntry *m = e->members;
            // The first compressed member is decoded ahead while those before it are
            // copied and the installer comes to it.
            // Not a first member of more than one read: the installer is at it at once, and
            // would decode it beside the helper still decoding it (the helper's head start
            // covers a small one only).
            for (const FileEntry *c = m; c && copying.pass_lib >= 0; c = c->next)
                if ((c->flags & FE_COMPRESSED) && c->fragment == 0 && c->in_pos >= LIB_HEADER_LEN) {
                    if (c != m || c->stored_size <= PRESS_READ)
                        press_ahead(copying.pass_lib, (long)c->in_pos - LIB_HEADER_LEN);
                    break;
                }
            while (m) {
                if (m->flags & FE_COMPRESSED) {
                    flushram(project, pending_list);
                    empty_pending();
                    s_open_in(project, disk, m, &copying.pass_lib);
                    display_copy_progress(project, "Decompressing: %s", m->name);
                    pass_library = e;
                    pass_entry = m;
                    expand(project, disk, m, &copying.pass_lib);
                    if (pass_moved) {
                        // The split file ended in the first member of a later disk's
                        // library: the pass goes on after it, there.
                        pass_moved = 0;
                        disk = pass_disk;
                        e = pass_library;
                        m = pass_entry;
                    }
                    set_copy_input(copying.pass_lib);
                } else {
                    int r = copy_file(project, disk, m);
                    flushram(project, pending_list);
                    empty_pending();
                    if (r == -1) copying.pass_lib = -1;
                }
                m = m->next;
            }
            e = e->next;
        }
        close_pass_library("install 2");
        copy_file(nullptr, nullptr, nullptr);
        disk = disk->next;
    }
    flushram(project, pending_list);
    empty_pending();
    display_copy_progress(nullptr, nullptr);
}

void set_copy_input(int handle) { copying.copy_in = handle; }
