// The library reader: inputs of entries opened, libraries scanned header by header for
// their members, member patterns expanded in library order, every header checked.
#include "install/engine/library.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "install/disks/distdisk.h"
#include "install/engine/install.h"
#include "install/engine/output.h"
#include "install/format/libformat.h"
#include "install/model/entries.h"
#include "install/model/project.h"
#include "install/runtime/errtext.h"
#include "install/runtime/exit.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/runtime/text.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/report.h"
#include "install/vars/store.h"

ProjectRecord *split_project;
DiskEntry *split_disk;

static int in_letter(ProjectRecord *project) {
    return project && project->indrive && project->indrive->letter ? project->indrive->letter : 'A';
}

static char *dup_text(const char *text, const char *tag) {
    char *p = nullptr;
    EMemCalloc(&p, (unsigned)std::strlen(text) + 1, 1, tag);
    std::strcpy(p, text);
    return p;
}

// ---------------------------------------------------------------------------------
// names

static void split_83(const char *name, char *base, char *ext) {
    const char *dot = std::strrchr(name, '.');
    size_t b = dot ? (size_t)(dot - name) : std::strlen(name);
    if (b > 12) b = 12;
    std::memcpy(base, name, b);
    base[b] = 0;
    ext[0] = 0;
    if (dot) {
        std::strncpy(ext, dot + 1, 12);
        ext[12] = 0;
    }
}

static int match_part(const char *p, const char *n, size_t limit) {
    if (std::strlen(n) > limit) return 0;
    for (; *p; p++, n++) {
        if (*p == '*') return 1;
        if (!*n) return 0;
        if (*p == '?') continue;
        if (std::toupper((unsigned char)*p) != std::toupper((unsigned char)*n)) return 0;
    }
    return *n == 0;
}

int match_83(const char *pattern, const char *name) {
    char pb[16], pe[16], nb[16], ne[16];
    split_83(pattern, pb, pe);
    split_83(name, nb, ne);
    return match_part(pb, nb, 8) && match_part(pe, ne, 3);
}

// ---------------------------------------------------------------------------------
// headers

static void header_message(const char *first, const char *second, const char *routine, int type) {
    wputs(win_error, first, type);
    if (second) wputs(win_error, "%s", second);
    wputs(win_error, "%s", "");
    wputs(win_error, "Operation aborted.");
    wputs(win_error, "%s", "");
    wputs(win_error, "%s", routine);
    press_esc(win_error);
    note_run_damaged();
}

int read_header(int handle, LibHeader *header, const char *routine) {
    unsigned char raw[LIB_HEADER_LEN];
    if (checked_read(handle, raw, 4, nullptr) != 4) return 1;
    if (raw[LIBH_LEN] != LIB_HEADER_LEN || raw[LIBH_SIG0] != LIB_SIG || raw[LIBH_SIG1] != LIB_SIG) {
        header_message("Corrupted library file - Could not find sub-file header.", nullptr, routine,
                       0);
        return 1;
    }
    if (checked_read(handle, raw + 4, LIB_HEADER_LEN - 4, nullptr) != LIB_HEADER_LEN - 4) {
        header_message("Corrupted library file - The End Of File marker was encountered",
                       "before it should have (the file is probably severly damaged)", routine, 0);
        return 1;
    }
    if (raw[LIBH_TYPE] != LIB_RECORD_TYPE) {
        header_message("Corrupted library file - Unknown record type %d.  This compressed",
                       "file is unreadable beyond this point.", routine, raw[LIBH_TYPE]);
        return 1;
    }
    lib_header_unpack(raw, header);
    // A stored name that is not a plain 8.3 name could lead a file out of its
    // directory, and stored data longer than the file it holds would be installed with
    // the surplus: such headers count as damaged as much as a wrong check value.
    int stored = header->technique == TECH_STORED || header->technique == TECH_STORED_9;
    if (lib_header_valid(raw) != 0 || !lib_name_plain(header->name) ||
        (stored && header->stored_size > header->full_size)) {
        header_message("Corrupted library file header -- This compressed file",
                       "is corrupted and unreadable beyond this point.", routine, 0);
        return 1;
    }
    return 0;
}

static void fill_from_header(FileEntry *e, const LibHeader *h, uint32_t data_pos) {
    e->date_time = (uint32_t)h->date_time;
    e->stored_size = (uint32_t)h->stored_size;
    e->full_size = (uint32_t)h->full_size;
    e->crc_stored = h->crc_stored;
    e->crc_full = h->crc_full;
    e->technique = (uint8_t)h->technique;
    e->fragment = h->fragment;
    if (h->flags & LIB_FLAG_LAST)
        e->flags2 |= FE2_LAST_FRAGMENT;
    else
        e->flags2 &= (uint8_t)~FE2_LAST_FRAGMENT;
    if (h->technique == TECH_COMPRESSED)
        e->flags |= FE_COMPRESSED;
    else
        e->flags &= (uint8_t)~FE_COMPRESSED;
    e->in_pos = data_pos;
}

int read_entry_header(int handle, FileEntry *entry) {
    std::memset(entry, 0, sizeof *entry);
    LibHeader h;
    if (read_header(handle, &h, "join")) return 1;
    long pos = checked_seek(handle, 0, CS_CUR, "join");
    fill_from_header(entry, &h, (uint32_t)pos);
    fe_set_kind(entry, FE_KIND_MEMBER);
    entry->flags |= FE_VERIFY;
    return 0;
}

// ---------------------------------------------------------------------------------
// the scan

// The destination of an entry made from a pattern: the pattern's directory and the
// sub-file's own name.
static char *pattern_dest(const FileEntry *pat, const char *name) {
    if (!pat->dest) return dup_text(name, "s_openin");
    const char *d = pat->dest;
    char drive = 0;
    if ((pat->flags & FE_ABSOLUTE) && d[0] && d[1] == ':') {
        drive = d[0];
        d += 2;
    }
    const char *last = std::strrchr(d, '\\');
    char dir[PATH_MAX_DOS] = "";
    if (last) {
        size_t n = (size_t)(last - d);
        size_t o = 0;
        if (d[0] != '\\') dir[o++] = '\\';
        if (n > sizeof dir - 4) n = sizeof dir - 4;
        std::memcpy(dir + o, d, n);
        o += n;
        dir[o++] = '\\';
        dir[o] = 0;
    }
    char out[PATH_MAX_DOS * 2];
    size_t at = 0;
    if (pat->flags & FE_ABSOLUTE) {
        char head[3] = {drive ? drive : 'C', ':', 0};
        at = append_text(out, sizeof out, 0, head);
        at = append_text(out, sizeof out, at, dir[0] ? dir : "\\");
    } else if (std::strlen(dir) > 1) {
        at = append_text(out, sizeof out, 0, dir + 1);
    }
    append_text(out, sizeof out, at, name);
    return dup_text(out, "s_openin");
}

static void install_member_now(ProjectRecord *project, FileEntry *m, int *handle) {
    checked_seek(*handle, (long)m->in_pos, CS_SET, m->name);
    if (m->flags & FE_COMPRESSED) {
        flushram(project, pending_list);
        empty_pending();
        display_copy_progress(project, "Decompressing: %s", m->name);
        expand(project, split_disk, m, handle);
    } else {
        copy_file(project, split_disk, m);
    }
}

// Members a scan holds in its array (one memory block of links).
enum { SCAN_ARRAY_MAX = 8000 };

// One header met by the scan, against the members of the script.
struct ScanStep {
    ProjectRecord *project;
    int *handle;
    const LibHeader *hd;
    uint32_t data;    // where the header's data begins
    const char *name; // its name, without a trailing full stop
    int immediate;
    int single;       // a single compressed file: its member takes any header
    FileEntry *found; // the named member it matched, if any
};

// The header against the member *link: a pattern it matches makes a new entry (installed
// at once in immediate processing, else put in before the pattern); a member of its name
// (or a single compressed file) takes its fields. Returns the link that now leads to the
// member.
static FileEntry **visit_member(ScanStep &step, FileEntry **link) {
    FileEntry *m = *link;
    if (m->flags2 & FE2_PATTERN) {
        if (!match_83(m->name, step.name)) return link;
        FileEntry *ne = nullptr;
        EMemCalloc(&ne, 1, sizeof(FileEntry), "s_openin");
        *ne = *m;
        ne->flags2 &= (uint8_t)~FE2_PATTERN;
        fill_from_header(ne, step.hd, step.data);
        fe_set_kind(ne, FE_KIND_MEMBER);
        ne->flags |= FE_VERIFY;
        ne->name = dup_text(step.name, "s_openin");
        ne->dest = pattern_dest(m, step.name);
        ne->members = nullptr;
        if (step.immediate) {
            ne->next = nullptr;
            if ((ne->flags & FE_COMPRESSED) && ne->fragment != 0)
                error_exit("Internal error: Split files in @Immediate mode");
            install_member_now(step.project, ne, step.handle);
            free_entry(ne);
            return link;
        }
        ne->next = m;
        *link = ne;
        return &ne->next;
    }
    if (step.single || compare_blind(m->name, step.name) == 0) {
        fill_from_header(m, step.hd, step.data);
        // A single compressed file whose sub-file is stored is copied as a member is,
        // and checked as one against its header's CRC: no frame guards stored data.
        if (step.single && !(m->flags & FE_COMPRESSED)) m->flags |= FE_VERIFY;
        if (!m->dest || !*m->dest) {
            if (m->dest && m->dest != m->name) EMemFree(&m->dest);
            m->dest = dup_text(step.name, "s_openin");
        }
        step.found = m;
    }
    return link;
}

// The scan of scan_library and scan_single_file; single_file: the library is a single
// compressed file opened as one.
static FileEntry *scan(ProjectRecord *project, FileEntry *first, int *handle, const char *libname,
                       const char *path, bool single_file) {
    int h = *handle;
    long start = checked_seek(h, 0, CS_CUR, path);
    long length = checked_seek(h, 0, CS_END, path);
    if (length == 0) {
        wputs(win_error, "Library file has a length of 0");
        wputs(win_error, "Library name: %s", libname);
        press_esc(win_error);
        terminate_installation(1);
    }
    int immediate = disk_immediate;
    // A single compressed file is a library of one sub-file whatever its stored name, in
    // both processing modes.
    int single = first && (fe_kind(first) == FE_KIND_PLAIN || single_file);
    // In deferred processing each header is compared with the members the script named,
    // held in an array, not with the list that grows by the entries the patterns make:
    // a library of many sub-files read through a pattern then costs the same per header
    // at its end as at its start. (Immediate processing makes no entries to pass over.)
    // (The array holds the link that leads to each of them; a new entry put in before
    // one takes over its link.)
    FileEntry ***script_links = nullptr;
    unsigned script_count = 0;
    if (!immediate && !single) {
        for (FileEntry *m = first; m; m = m->next) script_count++;
        if (script_count && script_count <= SCAN_ARRAY_MAX) {
            EMemCalloc(&script_links, script_count, sizeof(FileEntry **), "s_openin");
            FileEntry **link = &first;
            for (unsigned k = 0; k < script_count; k++, link = &(*link)->next)
                script_links[k] = link;
        }
    }
    long pos;
    if (immediate) {
        if (start >= length) start = 0;
        pos = start;
    } else {
        pos = 0;
    }
    FileEntry *found = nullptr;
    int any_found = 0;
    int first_round = 1;
    while (first_round || pos != start) {
        first_round = 0;
        checked_seek(h, pos, CS_SET, path);
        LibHeader hd;
        if (read_header(h, &hd, "s_openin")) break;
        if (hd.technique != TECH_STORED && hd.technique != TECH_STORED_9 &&
            hd.technique != TECH_COMPRESSED)
            break;
        long data = pos + LIB_HEADER_LEN;
        if ((unsigned long)(length - data) < hd.stored_size) {
            // A size that runs past the end is a damaged header, not a reason to read on.
            header_message("Corrupted library file - The End Of File marker was encountered",
                           "before it should have (the file is probably severly damaged)",
                           "s_openin", 0);
            break;
        }
        char name[LIBH_NAME_LEN];
        copy_text(name, sizeof name, hd.name);
        size_t nl = std::strlen(name);
        if (nl && name[nl - 1] == '.') name[nl - 1] = 0;

        ScanStep step{project, handle, &hd, (uint32_t)data, name, immediate, single, nullptr};
        if (script_links) {
            for (unsigned k = 0; k < script_count; k++)
                script_links[k] = visit_member(step, script_links[k]);
        } else {
            for (FileEntry **link = &first; *link; link = &(*link)->next) {
                link = visit_member(step, link);
                if (single) break;
            }
        }
        h = *handle;
        if (step.found) {
            found = step.found;
            any_found = 1;
        }
        long next = data + (long)hd.stored_size;
        if (next >= length) {
            if (!immediate) break;
            next = 0;
        }
        pos = next;
        if (immediate && any_found) break;
    }

    if (script_links) EMemFree(&script_links);
    if (immediate) {
        if (found)
            install_member_now(project, found, handle);
        else
            // The scan went round the whole library: the next one begins where this one
            // did, at a header.
            checked_seek(h, start, CS_SET, path);
        return first;
    }
    // Patterns have done their work; every named member must have been found.
    for (FileEntry **link = &first; *link;) {
        FileEntry *m = *link;
        if (m->flags2 & FE2_PATTERN) {
            *link = m->next;
            free_entry(m);
            continue;
        }
        if (m->in_pos == 0) {
            wputs(win_error, "File expected but not found in library");
            wputs(win_error, "%s", "");
            wputs(win_error, "File: %s", m->name);
            wputs(win_error, "Library : %c:\\%s", in_letter(project), libname);
            press_esc(win_error);
            terminate_installation(1);
        }
        link = &m->next;
        if (single) break;
    }
    return first;
}

FileEntry *scan_library(ProjectRecord *project, FileEntry *first, int *handle, const char *libname,
                        const char *path) {
    return scan(project, first, handle, libname, path, false);
}

FileEntry *scan_single_file(ProjectRecord *project, FileEntry *member, int *handle,
                            const char *libname, const char *path) {
    return scan(project, member, handle, libname, path, true);
}

// ---------------------------------------------------------------------------------
// inputs

int s_open_in(ProjectRecord *project, DiskEntry *disk, FileEntry *entry, int *handle) {
    int kind = fe_kind(entry);
    // A member is found in its library's open handle: its own path is never asked for.
    char path[PATH_MAX_DOS] = "";
    if (kind != FE_KIND_MEMBER)
        std::snprintf(path, sizeof path, "%c:\\%s", in_letter(project), entry->name);
    split_project = project;
    split_disk = disk;
    if (disk) new_in_disk(project, disk);

    int h = handle ? *handle : -1;
    if (kind != FE_KIND_MEMBER) {
        for (;;) {
            if (os_open(path, OS_READ, OS_OPEN_EXISTING, &h) == 0) break;
            unsigned short code = (unsigned short)os_last_error();
            const char *problem = dosprob(&code);
            if (problem && *problem) wputs(win_alert, "%s", problem);
            wputs(win_alert, "Unable to open input file: %s", path);
            ask_retry_abort(win_alert);
        }
    }
    if (kind == FE_KIND_PLAIN && !(entry->flags & FE_COMPRESSED)) {
        unsigned long stamp = get_file_time(h);
        while (stamp == 0) {
            wputs(win_alert, "WARNING: Unable to read file date/time information");
            wputs(win_alert, "from input file: %s", path);
            ask_retry_abort(win_alert);
            stamp = get_file_time(h);
        }
        entry->date_time = (uint32_t)stamp;
        long size = checked_seek(h, 0, CS_END, path);
        checked_seek(h, 0, CS_SET, path);
        entry->full_size = entry->stored_size = (uint32_t)size;
        entry->in_pos = 0;
    } else if (kind == FE_KIND_PLAIN) {
        // A single compressed file: a library of one sub-file, whatever its stored name.
        scan_library(project, entry, &h, entry->name, path);
        checked_seek(h, (long)entry->in_pos, CS_SET, path);
    } else if (kind == FE_KIND_MEMBER) {
        checked_seek(h, (long)entry->in_pos, CS_SET, entry->name);
    } else if (kind == FE_KIND_LIBRARY) {
        if (!disk_immediate) {
            if (!entry->members) {
                checked_close(h, path);
                wputs(win_screen, "Skipping Lib: %s\n", entry->name);
                if (handle) *handle = -1;
                return -1;
            }
            entry->members = scan_library(project, entry->members, &h, entry->name, path);
        }
    } else {
        error_exit("Diagnostic error: s_open_in, error 1");
    }
    if (handle) *handle = h;
    return h;
}
