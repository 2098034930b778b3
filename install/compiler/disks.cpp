// Disk and file definitions: @DEFINEDISK blocks with their @FILE entries, libraries,
// destinations with out-class thresholds, and the target-disk labels of removable
// drives; immediate processing hands each entry to the engine as it is read.
#include "install/compiler/disks.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "install/compiler/compile.h"
#include "install/compiler/outdrive.h"
#include "install/disks/distdisk.h"
#include "install/disks/target.h"
#include "install/engine/install.h"
#include "install/engine/library.h"
#include "install/engine/output.h"
#include "install/model/entries.h"
#include "install/model/project.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/text.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/expr.h"
#include "install/vars/store.h"
#include "install/vars/sysvars.h"

// The disk reader: the block and library being read, the last entry of their chains, and
// what the reading of the run and of the current entry has found.
struct DiskReaderState {
    DiskEntry *cur_disk;        // the block being read
    int need_label;             // no @LABEL yet
    int in_lib;                 // inside @BEGINLIB
    FileEntry *cur_lib;         // the library entry
    FileEntry *last_entry;      // the last entry of the chain (or member of the library)
    int first_entry_seen;       // the first accepted entry of the run has been seen
    int outabs;                 // @OUTABS given in the current entry
    char *handed_label;         // label of a rejected entry, for the next destination
    int completion_total;       // script lines of the immediate disk block
    int joined_in_continuation; // set while a continuation crossed into a new disk
};
static DiskReaderState reading;

void reset_disk_reader(void) { reading = DiskReaderState{}; }

static char *dup_text(const char *text, const char *tag) {
    char *p = nullptr;
    EMemCalloc(&p, (unsigned)std::strlen(text) + 1, 1, tag);
    std::strcpy(p, text);
    return p;
}

// ---------------------------------------------------------------------------------
// destinations: read (the text after the keyword), resolve (the full path, the drive
// and its type, the label it brings), commit (into the entry and the drive's labels).
// Nothing is registered before the commit, so that a destination an out-class
// threshold turns down is only dropped.

static int dest_char(int c) {
    if (std::isalnum(c)) return 1;
    return c == 255 || (c && std::strchr("!#$%&'()-.^_{}~`", c) != nullptr);
}

// A destination as written, before anything is registered.
struct WrittenDest {
    char text[PARSE_OUT_SIZE + 1]; // upper case; "X:" first when had_drive
    unsigned len;
    int had_drive;
    int at_eof;  // the script ended inside it
    char *label; // the target-disk label written before it, or null
};

static void put_text(WrittenDest *w, const char *t, size_t n) {
    if (w->len + n >= PARSE_OUT_SIZE) error_exit("String too long: parse_out");
    for (size_t i = 0; i < n; i++) w->text[w->len++] = (char)std::toupper((unsigned char)t[i]);
    w->text[w->len] = 0;
}

// "LABEL": before the destination; the last one written counts.
static void read_label_prefix(int handle, ProjectRecord *project, WrittenDest *w) {
    char *text = get_str(handle, project);
    int colon = readch(handle, 1);
    if (colon != ':') {
        unreadch(colon);
        syntax_expected(":");
    }
    if (w->label) EMemFree(&w->label);
    w->label = text;
    w->len = 0;
    w->text[0] = 0;
    w->had_drive = 0;
}

// @name after the "@": a directory variable's text, or a drive variable's letter as the
// drive of the destination.
static void read_variable(int handle, ProjectRecord *project, WrittenDest *w) {
    int n = readch(handle, 1);
    if (n == '@') {
        put_text(w, "@", 1);
        return;
    }
    char name[TOKEN_TEXT_SIZE];
    unsigned k = 0;
    name[k++] = '@';
    while (n != SCRIPT_EOF && (std::isalnum(n) || n == '_') && k < sizeof name - 1) {
        name[k++] = (char)std::toupper(n);
        n = readch(handle, 1);
    }
    name[k] = 0;
    var_rec *v = find_var(project, handle, name);
    if (v && v->type == VAR_DIR) {
        unreadch(n);
        if (reading.outabs) syntax_unexpected("Subdirectory variable used with @OutAbs");
        const char *t = v->text ? v->text : "";
        if (w->len && w->text[w->len - 1] == '\\' && t[0] == '\\') t++;
        put_text(w, t, std::strlen(t));
        return;
    }
    if (v && v->type == VAR_DRIVE) {
        if (w->len != 0) error_exit("output drive override must be first");
        w->text[0] = (char)std::toupper(v->letter ? v->letter : 'C');
        w->text[1] = ':';
        w->len = 2;
        w->text[w->len] = 0;
        w->had_drive = 1;
        if (n != ':') {
            unreadch(n);
            syntax_expected(":");
        }
        return;
    }
    unreadch(n);
    syntax_unexpected("%s", name);
}

// "*": the source name's base, or after a full stop its extension.
static void put_source_part(WrittenDest *w, const FileEntry *entry) {
    if (reading.outabs) syntax_unexpected("* used with @OutAbs");
    const char *src = entry->name ? entry->name : "";
    const char *slash = std::strrchr(src, '\\');
    if (slash) src = slash + 1;
    const char *dot = std::strrchr(src, '.');
    char part[PATH_MAX_DOS];
    if (w->len && w->text[w->len - 1] == '.')
        std::snprintf(part, sizeof part, "%s", dot ? dot + 1 : "");
    else
        std::snprintf(part, sizeof part, "%.*s", (int)(dot ? dot - src : (long)std::strlen(src)),
                      src);
    size_t pl = std::strlen(part);
    if (w->len + pl >= PARSE_OUT_SIZE) error_exit("String too long: parse_out");
    std::memcpy(w->text + w->len, part, pl);
    w->len += (unsigned)pl;
    w->text[w->len] = 0;
}

static void read_dest(int handle, ProjectRecord *project, const FileEntry *entry, WrittenDest *w) {
    w->len = 0;
    w->text[0] = 0;
    w->had_drive = w->at_eof = 0;
    w->label = nullptr;
    int c = readch(handle, 1);
    while (c == ' ' || c == '\t') c = readch(handle, 1);
    for (;; c = readch(handle, 1)) {
        if (w->len >= PARSE_OUT_SIZE) error_exit("String too long: parse_out");
        if (c == SCRIPT_EOF) {
            unreadch(c);
            w->at_eof = 1;
            return;
        }
        if (c == '"') {
            unreadch(c);
            read_label_prefix(handle, project, w);
        } else if (c == ':') {
            if (w->len != 1 || !std::isalpha((unsigned char)w->text[0])) syntax_unexpected(":");
            put_text(w, ":", 1);
            w->had_drive = 1;
        } else if (c == '@') {
            read_variable(handle, project, w);
        } else if (c == '*') {
            put_source_part(w, entry);
        } else if (c == '\\') {
            if (!w->len || w->text[w->len - 1] != '\\') put_text(w, "\\", 1);
        } else if (dest_char(c)) {
            char ch = (char)c;
            put_text(w, &ch, 1);
        } else {
            return; // a blank or the line end ends the destination
        }
    }
}

// A destination resolved against the project: where it goes and what it brings.
struct ResolvedDest {
    char full[(int)PARSE_OUT_SIZE + (int)PATH_MAX_DOS + 4];
    const char *relative; // the part below the output directory (into full), or null
    int drive;            // 0..25
    char *label;          // the label it brings: its own or one handed on; or null
    int registers;        // the label goes to the drive's list (a removable target,
                          // and the script goes on after the destination)
};

// Fails (ending the run) on a drive that does not exist; asks the drive's type once.
static void resolve_dest(ProjectRecord *project, const FileEntry *entry, WrittenDest *w,
                         ResolvedDest *r) {
    r->label = w->label;
    w->label = nullptr;
    // A label handed on from a rejected entry goes to the next destination read.
    if (!r->label && reading.handed_label && !entry->out_label) r->label = reading.handed_label;
    reading.handed_label = nullptr;

    OutputPlace place = project_output(project);
    written_destination(r->full, sizeof r->full, place, w->had_drive ? w->text[0] : 0,
                        w->had_drive ? w->text + 2 : w->text);
    r->relative = below_output(r->full, place);

    r->drive = std::toupper((unsigned char)r->full[0]) - 'A';
    if (r->drive < 0 || r->drive > 25 || !(drive_table(r->drive)->flags & DR_PRESENT)) {
        wputs(win_error, "The output drive letter %c: does not exist", r->full[0]);
        wputs(win_error, "and the install script specified that one");
        wputs(win_error, "or more files are to be installed onto this drive.");
        wputs(win_error, "The installation process cannot continue.");
        wputs(win_error, "%s", "");
        press_esc(win_error);
        terminate_installation(1);
    }
    DriveRecord *d = drive_table(r->drive);
    if (!(d->flags & DR_TYPE_ASKED)) {
        ask_disk_type(project, r->drive);
        d->flags |= DR_TYPE_ASKED;
    }
    r->registers = !w->at_eof && d->disk_type != 0 && requires_harddisk(project) == 0;
}

// The destination becomes the entry's (the one it replaces released) and its label is
// registered with the drive.
static void commit_dest(FileEntry *entry, ResolvedDest *r) {
    char *old = entry->dest;
    if (!r->relative) {
        entry->dest = dup_text(r->full, "parse_out");
        entry->flags |= FE_ABSOLUTE;
    } else {
        if (!*r->relative || (entry->name && compare_blind(r->relative, entry->name) == 0))
            entry->dest = entry->name;
        else
            entry->dest = dup_text(r->relative, "parse_out");
        entry->flags &= (uint8_t)~FE_ABSOLUTE;
    }
    if (old && old != entry->name && old != entry->dest) EMemFree(&old);
    if (r->label) entry->out_label = r->label;
    if (r->registers)
        process_label(entry, r->drive, r->label ? new_label(r->label, "parse_out") : nullptr);
}

static void drop_dest(ResolvedDest *r) {
    if (r->label) EMemFree(&r->label);
}

void parse_out(int handle, ProjectRecord *project, FileEntry *entry) {
    WrittenDest w;
    ResolvedDest r;
    read_dest(handle, project, entry, &w);
    resolve_dest(project, entry, &w, &r);
    commit_dest(entry, &r);
}

// ---------------------------------------------------------------------------------
// file entries

static int threshold_of(int token) {
    switch (token) {
    case TK_OUT:
    case TK_OUT0K:
    case TK_APPENDTO:
    case TK_OUTABS: return 0;
    case TK_OUT128K: return 128;
    case TK_OUT360K: return 350;
    case TK_OUT512K: return 512;
    case TK_OUT720K: return 710;
    case TK_OUT1M: return 1000;
    case TK_OUT1440K: return 1430;
    case TK_OUT5M: return 5000;
    case TK_OUT10M: return 10000;
    case TK_OUT20M: return 20000;
    case TK_OUT30M: return 30000;
    default: return -1;
    }
}

static int selected_by_groups(ProjectRecord *project, const char *letters) {
    for (const char *p = letters; *p; p++)
        if (std::isalpha((unsigned char)*p) && f_setgroups(project, *p, SET_TEST)) return 1;
    return 0;
}

// What the reading of one entry has found besides the entry itself.
struct EntryRead {
    int by_groups = 1, by_options = 1; // selected by its @GROUP and @OPTION lines
    int outs = 0;                      // out-class keywords read
    int last_threshold = -1;
    int accepted = 0; // a destination met its threshold
};

// The name after @FILE: upper case, a trailing full stop dropped; patterns only in a
// library, whose members are verified.
static FileEntry *read_entry_name(int handle, ProjectRecord *project) {
    FileEntry *e = nullptr;
    EMemCalloc(&e, 1, sizeof(FileEntry), "get_file");
    e->overwrite = TK_OVERWRITE;
    char *name = get_fname(project, handle);
    if (!name) name = dup_text("", "get_file");
    for (char *p = name; *p; p++) *p = (char)std::toupper((unsigned char)*p);
    size_t nl = std::strlen(name);
    if (nl && name[nl - 1] == '.') name[nl - 1] = 0;
    e->name = name;
    if (std::strpbrk(name, "?*")) {
        if (!reading.in_lib)
            error_exit("Ambiguous filenames may only be used for files in a library");
        e->flags2 |= FE2_PATTERN;
    }
    fe_set_kind(e, FE_KIND_PLAIN);
    if (reading.in_lib) {
        fe_set_kind(e, FE_KIND_MEMBER);
        e->flags |= FE_VERIFY;
    }
    return e;
}

// The total bytes of a drive, asking for a formatted disk until one can be read.
static int64_t drive_capacity(int drive) {
    DriveRecord *d = drive_table(drive);
    while (d->capacity < 1) {
        d->capacity = read_total_space('A' + drive);
        if (d->capacity >= 1) break;
        wputs(win_message, "Please place a blank, formatted disk in drive %c:", 'A' + drive);
        ask_ok_cancel(win_message);
    }
    return d->capacity;
}

// An out-class keyword and its destination, taken when the drive's capacity reaches the
// keyword's threshold (in KB).
static void read_out_class(int handle, ProjectRecord *project, FileEntry *e, int t, EntryRead *s) {
    int threshold = threshold_of(t);
    if (s->outs > 0 && (threshold == 0 || threshold <= s->last_threshold))
        syntax_unexpected("@Outxxx commands are not in ascending order");
    s->outs++;
    s->last_threshold = threshold;
    if (t == TK_APPENDTO) e->flags |= FE_APPEND;
    if (t == TK_OUTABS) reading.outabs = 1;

    WrittenDest w;
    ResolvedDest r;
    read_dest(handle, project, e, &w);
    resolve_dest(project, e, &w, &r);
    if (drive_capacity(r.drive) >= (int64_t)threshold * 1024) {
        s->accepted = 1;
        commit_dest(e, &r);
    } else {
        drop_dest(&r);
    }
}

// Any other line of the entry.
static void read_attribute(int handle, ProjectRecord *project, FileEntry *e, int t, EntryRead *s) {
    switch (t) {
    case TK_CRC: {
        int32_t n = read_number(handle, "@CRC", 0, 65535);
        if (fe_kind(e) != FE_KIND_MEMBER) {
            e->crc_full = e->crc_stored = (uint16_t)(n < 0 ? 0 : n);
            if (n <= 0) syntax_expected("CRC number");
        }
        e->flags |= FE_VERIFY;
        break;
    }
    case TK_GROUP: {
        char *letters = read_word(handle);
        if (!letters) {
            syntax_expected("group letter(s)");
            break;
        }
        for (char *p = letters; *p; p++) *p = (char)std::toupper((unsigned char)*p);
        if (s->by_groups) s->by_groups = selected_by_groups(project, letters);
        EMemFree(&letters);
        break;
    }
    case TK_OPTION: {
        int32_t n = read_number(handle, "@OPTION", 0, 65535);
        if (s->by_options)
            s->by_options = set_option(project, (unsigned)n, (unsigned)n, SET_TEST) ? 1 : 0;
        break;
    }
    case TK_SIZE: {
        int32_t n = read_number(handle, "@SIZE", 0, 2147483647);
        if (n < 0) {
            syntax_expected("a file size");
            n = 0;
        }
        e->full_size = e->stored_size = (uint32_t)n;
        break;
    }
    case TK_DECOMPRESS:
        if (fe_kind(e) != FE_KIND_MEMBER) e->flags |= FE_COMPRESSED;
        break;
    case TK_OVERWRITE:
    case TK_ASKOVERWRITE:
    case TK_NOOVERWRITE: e->overwrite = (uint16_t)t; break;
    default: syntax_unexpected("%s", token_text);
    }
}

// The end of an entry: none when every destination was turned down or it is not
// selected; else its destination defaults to its name, and the first entry of the run
// registers the default label of a removable drive.
static FileEntry *finish_entry(ProjectRecord *project, FileEntry *e, const EntryRead *s) {
    if (s->outs > 0 && !s->accepted) {
        reading.handed_label = e->out_label;
        free_entry(e);
        return nullptr;
    }
    if (!e->dest || !*e->dest) {
        if (e->dest && e->dest != e->name) EMemFree(&e->dest);
        e->dest = e->name;
    }
    int drive = dest_drive(project, e);
    DriveRecord *d = drive_table(drive);
    if (!(d->flags & DR_TYPE_ASKED)) {
        ask_disk_type(project, drive);
        d->flags |= DR_TYPE_ASKED;
    }
    if (!reading.first_entry_seen) {
        reading.first_entry_seen = 1;
        if (d->disk_type != 0 && !e->out_label && requires_harddisk(project) == 0)
            process_label(e, drive, nullptr);
    }
    if (s->by_groups && s->by_options) return e;
    free_entry(e);
    return nullptr;
}

static int ends_entry(int t) {
    return t == TK_EOF || t == TK_FILE || t == TK_ENDDISK || t == TK_BEGINLIB || t == TK_ENDLIB ||
           t == TK_DISPLAY;
}

FileEntry *get_file(int handle, ProjectRecord *project) {
    FileEntry *e = read_entry_name(handle, project);
    EntryRead s;
    reading.outabs = 0;
    for (;;) {
        int t = get_token(handle, project);
        if (ends_entry(t)) {
            unget_token(t);
            break;
        }
        if (do_conditional(handle, project, t)) continue;
        if (threshold_of(t) >= 0)
            read_out_class(handle, project, e, t, &s);
        else
            read_attribute(handle, project, e, t, &s);
    }
    return finish_entry(project, e, &s);
}

// ---------------------------------------------------------------------------------
// disk blocks

static void unlink_disk(ProjectRecord *project, DiskEntry *disk) {
    for (DiskEntry **p = &project->disks; *p; p = &(*p)->next)
        if (*p == disk) {
            *p = disk->next;
            break;
        }
    if (disk->label) EMemFree(&disk->label);
    free_entry_chain(disk->files);
    EMemFree(&disk);
}

static void start_disk(ProjectRecord *project) {
    DiskEntry *d = nullptr;
    EMemCalloc(&d, 1, sizeof(DiskEntry), "get_disk disk");
    DiskEntry **p = &project->disks;
    while (*p) p = &(*p)->next;
    *p = d;
    reading.cur_disk = d;
    reading.need_label = 1;
    reading.in_lib = 0;
    reading.cur_lib = nullptr;
    reading.last_entry = nullptr;
    disk_immediate = 0;
}

static void count_completion(int handle, ProjectRecord *project) {
    int32_t pos = script_position(handle);
    uint32_t line = script_line;
    int32_t allowance = script_allowance;
    var_rec *tag = find_var(project, handle, "COMPLETIONTAG");
    if (tag) tag->value = pos;
    for (;;) {
        // A continuation may have walked on into another script (@CHAIN) meanwhile.
        if (compile_handle() >= 0) handle = compile_handle();
        int t = get_token(handle, project);
        if (t == TK_EOF) syntax_unexpected("EOF inside @DefineDisk block");
        if (t == TK_ENDDISK) break;
    }
    reading.completion_total = (int)(script_line - line);
    completion_count = 0;
    clear_token_pushback();
    checked_seek(handle, pos, CS_SET, "The INSTALL script");
    reset_reader();
    script_line = line;
    script_allowance = allowance;
}

static void read_label(int handle, ProjectRecord *project, int continuation) {
    expect_text(handle, "=");
    char *text = get_str(handle, project);
    if (reading.cur_disk->label) EMemFree(&reading.cur_disk->label);
    reading.cur_disk->label = text;
    reading.need_label = 0;
    if (script_label && !script_label[0])
        std::snprintf(script_label, SCRIPT_LABEL_SIZE, "%s", text);
    if (continuation) {
        // A split file goes on with the next disk of the set: that disk is the one
        // wanted now, so it is asked for and taken in immediately.
        new_in_disk(project, reading.cur_disk);
        disk_immediate = 1;
        return;
    }
    if (!immediate_mode(project)) return;
    char in[DISK_ID_LINE];
    in[0] = 0;
    int letter = project->indrive && project->indrive->letter ? project->indrive->letter : 'A';
    if (read_id(letter, nullptr, 0, nullptr, 0, in, sizeof in) && compare_blind(in, text) == 0) {
        disk_immediate = 1;
        if (sysvar_value(project, "@COMPLETIONBAR")) count_completion(handle, project);
    }
}

static void begin_lib(int handle, ProjectRecord *project) {
    if (reading.in_lib) syntax_unexpected("@BEGINLIB");
    char *raw = get_fname(project, handle);
    if (!raw || !*raw) {
        syntax_expected("a library filename");
        if (raw) EMemFree(&raw);
        return;
    }
    char dir[PATH_MAX_DOS], base[PATH_MAX_DOS], ext[PATH_MAX_DOS];
    split_path(raw, nullptr, dir, base, ext);
    char name[3 * PATH_MAX_DOS];
    // The drive of the name is dropped: libraries come from the input drive.
    std::snprintf(name, sizeof name, "%s%s.%s", dir, base, ext[0] ? ext : "RED");
    const char *n = name;
    if (n[0] == '\\') n++;
    EMemFree(&raw);
    FileEntry *lib = nullptr;
    EMemCalloc(&lib, 1, sizeof(FileEntry), "get_disk");
    lib->name = dup_text(n, "get_disk");
    for (char *p = lib->name; *p; p++) *p = (char)std::toupper((unsigned char)*p);
    lib->overwrite = TK_OVERWRITE;
    fe_set_kind(lib, FE_KIND_LIBRARY);
    lib->flags |= FE_VERIFY;
    reading.in_lib = 1;
    reading.cur_lib = lib;
    if (disk_immediate) {
        imm_lib_handle = -1;
        imm_lib_handle = s_open_in(project, reading.cur_disk, lib, &imm_lib_handle);
        return;
    }
    if (!reading.cur_disk->files)
        reading.cur_disk->files = lib;
    else
        reading.last_entry->next = lib;
    reading.last_entry = lib;
}

static void end_lib(void) {
    reading.in_lib = 0;
    if (disk_immediate) {
        copy_file(nullptr, nullptr, nullptr);
        if (imm_lib_handle >= 0)
            checked_close(imm_lib_handle, reading.cur_lib ? reading.cur_lib->name : "");
        imm_lib_handle = -1;
        free_entry(reading.cur_lib);
    } else {
        reading.last_entry = reading.cur_lib;
    }
    reading.cur_lib = nullptr;
}

// An entry of a disk processed immediately goes to the engine at once.
static void install_now(ProjectRecord *project, FileEntry *e) {
    split_project = project;
    split_disk = reading.cur_disk;
    if (reading.in_lib) {
        char path[PATH_MAX_DOS];
        std::snprintf(path, sizeof path, "%s", reading.cur_lib->name);
        scan_library(project, e, &imm_lib_handle, reading.cur_lib->name, path);
        free_entry(e);
        return;
    }
    if (e->flags & FE_COMPRESSED) {
        // A single compressed file is a library of one member.
        FileEntry *member = nullptr;
        EMemCalloc(&member, 1, sizeof(FileEntry), "get_disk");
        *member = *e;
        member->name = dup_text(e->name, "get_disk");
        member->dest = (e->dest == e->name) ? member->name
                                            : (e->dest ? dup_text(e->dest, "get_disk") : nullptr);
        member->next = nullptr;
        fe_set_kind(member, FE_KIND_MEMBER);
        fe_set_kind(e, FE_KIND_LIBRARY);
        e->flags &= (uint8_t)~FE_COMPRESSED;
        imm_lib_handle = -1;
        imm_lib_handle = s_open_in(project, reading.cur_disk, e, &imm_lib_handle);
        reading.joined_in_continuation = 0;
        scan_single_file(project, member, &imm_lib_handle, e->name, e->name);
        flushram(project, pending_list);
        empty_pending();
        if (!reading.joined_in_continuation) {
            if (imm_lib_handle >= 0) checked_close(imm_lib_handle, e->name);
            imm_lib_handle = -1;
            copy_file(nullptr, nullptr, nullptr);
        }
        free_entry(member);
        free_entry(e);
        return;
    }
    copy_file(project, reading.cur_disk, e);
    free_entry(e);
}

static void keep_entry(ProjectRecord *project, FileEntry *e) {
    if (project->required_space && e->full_size)
        syntax_unexpected("@Size commands cannot be used when @Requires is specified");
    int drive = dest_drive(project, e);
    DriveRecord *d = drive_table(drive);
    if (d->disk_type != 0 && requires_harddisk(project) == 0 && d->cur_label)
        d->cur_label->planned += e->full_size;
    else
        d->planned += e->full_size;
    if (reading.in_lib) {
        if (reading.last_entry == reading.cur_lib)
            reading.cur_lib->members = e;
        else
            reading.last_entry->next = e;
    } else if (!reading.cur_disk->files) {
        reading.cur_disk->files = e;
    } else {
        reading.last_entry->next = e;
    }
    reading.last_entry = e;
}

static void end_disk(ProjectRecord *project) {
    if (disk_immediate) unlink_disk(project, reading.cur_disk);
    reading.cur_disk = nullptr;
    disk_immediate = 0;
    reading.in_lib = 0;
    reading.cur_lib = nullptr;
    reading.last_entry = nullptr;
}

// The token loop of a disk block. In a continuation it also crosses @ENDDISK into the
// next block and returns the first @FILE entry of a library opened there.
static FileEntry *disk_loop(int handle, ProjectRecord *project, int continuation, int *lib_handle) {
    for (;;) {
        // A continuation may have walked on into another script (@CHAIN) meanwhile.
        if (compile_handle() >= 0) handle = compile_handle();
        int t = get_token(handle, project);
        if (t == TK_EOF) syntax_unexpected("EOF inside @DefineDisk block");
        if (do_conditional(handle, project, t)) continue;
        switch (t) {
        case TK_LABEL: read_label(handle, project, continuation); break;
        case TK_FILE: {
            FileEntry *e = get_file(handle, project);
            if (!e) break;
            if (continuation && reading.in_lib && disk_immediate) {
                if (lib_handle) *lib_handle = imm_lib_handle;
                return e;
            }
            if (disk_immediate)
                install_now(project, e);
            else
                keep_entry(project, e);
            break;
        }
        case TK_BEGINLIB: begin_lib(handle, project); break;
        case TK_ENDLIB:
            if (!reading.in_lib) syntax_unexpected("@ENDLIB");
            end_lib();
            break;
        case TK_DISPLAY:
            if (!disk_immediate) syntax_unexpected("@DISPLAY");
            display_block(handle, project);
            break;
        case TK_GOTO:
            unget_token(t);
            goto_pending = 1;
            if (reading.in_lib) end_lib();
            if (!continuation) {
                end_disk(project);
                return nullptr;
            }
            end_disk(project);
            compile_until_disk(handle, project);
            start_disk(project);
            break;
        case TK_ENDDISK:
            if (reading.in_lib) {
                syntax_expected("@ENDLIB");
                end_lib();
            }
            if (reading.need_label) syntax_expected("@LABEL");
            end_disk(project);
            if (!continuation) return nullptr;
            compile_until_disk(handle, project);
            if (compile_handle() < 0) return nullptr;
            start_disk(project);
            reading.joined_in_continuation = 1;
            break;
        default: syntax_unexpected("%s", token_text);
        }
    }
}

// The continuation the split-file reader calls in immediate processing: it reads on
// from wherever the compile has got to (possibly a chained script).
static FileEntry *continue_in_script(ProjectRecord *project, int *lib_handle) {
    return continue_disk(compile_handle(), project, lib_handle);
}

void get_disk(int handle, ProjectRecord *project) {
    set_disk_continuation(continue_in_script);
    start_disk(project);
    disk_loop(handle, project, 0, nullptr);
}

FileEntry *continue_disk(int handle, ProjectRecord *project, int *lib_handle) {
    if (lib_handle) *lib_handle = -1;
    return disk_loop(handle, project, 1, lib_handle);
}
