// Drives, target disks and room: the drive records, their probe at start and the
// disk-type question, the space figures of a drive, the target-disk labels and the
// request for the labelled target disk of a removable drive, and the destinations of
// entries with the count of the existing files they would overwrite.
#include "install/disks/target.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "install/disks/distdisk.h"
#include "install/model/entries.h"
#include "install/model/hooks.h"
#include "install/model/project.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/report.h"
#include "install/script/variables.h"

// What the target-disk request keeps between calls (the drive and
// label files are going to now, the DISK.ID lines last read from the target); the
// buffers of dest_path and check_file and the labels in effect while existing files
// are counted.
struct DriveState {
    // Held as a letter ('A' + index), not as the 0..25 index that drive_table takes.
    int target_drive;
    // This pointer also tells whether the three DISK.ID buffers below exist, because new_out_disk
    // allocates all four together.
    char *target_label;
    char *t_product;
    char *t_version;
    char *t_label;
    char *dest_buf;               // "dest_path"
    char *check_buf;              // "check_file"
    // Filled only while account_existing walks the entries; it borrows the entries' own out_label
    // texts and owns nothing.
    const char *effect_label[26]; // account_existing's label in effect per drive
};
static DriveState drive_state;

// Clears the drive and the labels in effect but carries the six buffer pointers over. The buffers
// are allocated once and kept, and a lost pointer would make the next call allocate another.
void target_reset(void) {
    DriveState fresh{};
    fresh.target_label = drive_state.target_label;
    fresh.t_product = drive_state.t_product;
    fresh.t_version = drive_state.t_version;
    fresh.t_label = drive_state.t_label;
    fresh.dest_buf = drive_state.dest_buf;
    fresh.check_buf = drive_state.check_buf;
    drive_state = fresh;
}

// The record only points at text, so text must outlive the record and the drive's list that it may
// join.
LabelEntry *new_label(const char *text, const char *tag) {
    LabelEntry *l = nullptr;
    EMemCalloc(&l, 1, sizeof(LabelEntry), tag);
    l->label = const_cast<char *>(text);
    return l;
}

// Without a label the call matters only for a drive that has no current label. It then builds the
// default text, for drive 2 "INSTALL Drive C: first disk", and stores it in the entry's out_label.
// After such a call the drive is sure to have a current label, which new_out_disk relies on.
void process_label(FileEntry *entry, int drive, LabelEntry *label) {
    DriveRecord *d = drive_table(drive);
    if (!label) {
        if (!d->cur_label) {
            char text[40];
            std::snprintf(text, sizeof text, "INSTALL Drive %c: first disk", 'A' + drive);
            // The text gets memory of its own because both the entry and the label record go on
            // pointing at it after the local buffer is gone.
            EMemCalloc(&entry->out_label, (unsigned)std::strlen(text) + 1, 1, "permanent");
            std::strcpy(entry->out_label, text);
            label = new_label(entry->out_label, "process_label");
        }
        if (!label) return;
    }
    // Labels are matched exactly, case included, unlike the DISK.ID comparison through
    // ascii_equal.
    LabelEntry *found = d->labels;
    while (found && std::strcmp(found->label, label->label) != 0) found = found->next;
    if (found) {
        // Only the new record is released, not the text it points at, which the entry may still
        // use. The record passed in must not be one already in this list, or the listed record
        // itself would be freed here.
        EMemFree(&label);
        label = found;
    } else {
        label->next = d->labels;
        d->labels = label;
    }
    d->cur_label = label;
}

// Asks at most once per drive, since any answer replaces DT_UNKNOWN and later calls return at the
// first test. The assumed setting works by sign: negative means floppy, positive means hard disk,
// and zero leaves the question to the user.
void ask_disk_type(ProjectRecord *project, int drive) {
    DriveRecord *d = drive_table(drive);
    if (d->disk_type != DT_UNKNOWN) return;
    int32_t assume = assume_harddisk(project);
    if (assume) {
        d->disk_type = assume < 0 ? DT_FLOPPY : DT_HARD;
        return;
    }
    clear_viewport();
    set_cursor_pos(2, 18);
    wputs(win_screen, "  Please select the disk type of output disk %c:", 'A' + drive);
    set_cursor_pos(10, 1);
    wputs(win_screen,
          "  If you are installing onto a hard disk, RAM disk, or other NON-REMOVABLE\n");
    wputs(win_screen, "  disk please select \"Hard Disk\".  If you are installing onto a 5.25\"\n");
    wputs(win_screen, "  floppy diskette, 3.5\" microfloppy diskette, or other REMOVABLE disk\n");
    wputs(win_screen, "  please select \"Floppy Disk\".");
    static char hard[] = "Hard Disk";
    static char floppy[] = "Floppy Disk";
    char *items[] = {hard, floppy};
    // The chosen position is stored directly as the disk type, so the order of items must agree
    // with the values of DT_HARD and DT_FLOPPY. A negative choice means the menu was left without
    // an answer.
    int choice = list_menu(items, 5, 33, 6, 47, 1, 0, 0);
    if (choice < 0) terminate_installation(0);
    d->disk_type = (int16_t)choice;
    clear_viewport();
}

// Any non-zero type counts, so a drive of unknown type or one marked -1 as absent is handled as
// removable too, unless the project requires a hard disk.
int removable_target(ProjectRecord *project, int drive) {
    return drive_table(drive)->disk_type != 0 && requires_harddisk(project) == 0;
}

// Returns total or available bytes, with -1 kept for a failed query.
static int32_t space_query(int drive, int total) {
    unsigned bps = 0, spu = 0;
    unsigned long units = 0, avail = 0;
    if (os_fs_info((char)std::toupper(drive), &bps, &spu, &units, &avail) != 0) return -1;
    // The cast makes the whole product 64 bits wide. With 512 bytes per sector, 8 sectors per unit
    // and 1,000,000 units it is 4,096,000,000, which the next step lowers to 2,147,483,647;
    // without that limit the signed result could turn negative and look like a failure.
    unsigned long long bytes = (unsigned long long)bps * spu * (total ? units : avail);
    if (bytes > 2147483647ULL) bytes = 2147483647ULL;
    return (int32_t)bytes;
}

int32_t read_total_space(int drive) {
    wputs(win_verify, "Reading total space from drive %c:", std::toupper(drive));
    wputs(win_verify, "%s", "");
    int32_t n = space_query(drive, 1);
    if (n >= 0) clear_window(win_verify);
    return n;
}

int32_t read_free_space(int drive) {
    wputs(win_verify, "Reading free space from drive %c:", std::toupper(drive));
    wputs(win_verify, "%s", "");
    wputs(win_verify, "%s", "");
    int32_t n = space_query(drive, 0);
    if (n >= 0) clear_window(win_verify);
    return n;
}

// Finds out which drives exist by selecting each letter and checking whether the selection took
// effect. For those present it asks whether they are remote and, if not, whether the medium is
// fixed. A query that fails leaves DT_UNKNOWN, which ask_disk_type settles later.
void init_drive_table(void) {
    // The probe changes the current drive for the whole process, so it is noted here and selected
    // again after the loop.
    char remembered = os_current_drive();
    for (int i = 0; i < 26; i++) {
        DriveRecord *d = drive_table(i);
        char letter = (char)('A' + i);
        os_select_drive(letter);
        if (os_current_drive() == letter) {
            d->flags |= DR_PRESENT;
            char dev[3] = {letter, ':', 0};
            int h = -1;
            unsigned type = 0;
            int remote = 0;
            if (os_open(dev, OS_READ, OS_OPEN_EXISTING, &h) == 0) {
                if (os_handle_type(h, &type) == 0 && (type & 0x8000)) remote = 1;
                os_close(h);
            }
            if (remote) {
                d->flags |= DR_REMOTE;
                d->disk_type = DT_UNKNOWN;
            } else {
                d->flags &= (uint8_t)~DR_REMOTE;
                unsigned char fixed = 0;
                d->disk_type = DT_UNKNOWN;
                if (os_open(dev, OS_READ, OS_OPEN_EXISTING, &h) == 0) {
                    if (os_removable_media(h, &fixed) == 0)
                        d->disk_type = fixed ? DT_HARD : DT_FLOPPY;
                    os_close(h);
                }
            }
            // Space is read at start only for drives known to be hard disks. A removable drive's
            // free space belongs to the disk in it, so new_out_disk reads it for each label when
            // that disk is wanted.
            if (d->disk_type == DT_HARD) {
                d->capacity = read_total_space(letter);
                d->free = read_free_space(letter);
            }
        } else {
            // An absent drive gets -1 in its type and space fields, which keeps it apart from a
            // hard disk (type 0) and from a full one (0 bytes free).
            d->flags &= (uint8_t) ~(DR_REMOTE | DR_PRESENT);
            d->disk_type = -1;
            d->capacity = -1;
            d->free = -1;
        }
        d->planned = 0;
        d->reclaim = 0;
        // Lists are emptied without releasing their records, so this has to run before
        // process_label registers anything.
        d->labels = nullptr;
        d->cur_label = nullptr;
    }
    os_select_drive(remembered);
}

// First settles which label the entry's drive should carry, then loops until a suitable disk is in
// place. Each round reads DISK.ID, stamps a disk that has none, recounts the files to be
// overwritten, checks the room and finally compares product, version and label. The loop ends with
// an accepted disk; otherwise the user is asked for another one and the round starts again.
void new_out_disk(ProjectRecord *project, FileEntry *entry) {
    if (!drive_state.target_label) {
        EMemCalloc(&drive_state.target_label, DISK_ID_LINE, 1, "new_out_disk");
        mem_keep(&drive_state.target_label);
        EMemCalloc(&drive_state.t_product, DISK_ID_LINE, 1, "new_out_disk");
        mem_keep(&drive_state.t_product);
        EMemCalloc(&drive_state.t_version, DISK_ID_LINE, 1, "new_out_disk");
        mem_keep(&drive_state.t_version);
        EMemCalloc(&drive_state.t_label, DISK_ID_LINE, 1, "new_out_disk");
        mem_keep(&drive_state.t_label);
    }
    int index = dest_drive(project, entry);
    int t = 'A' + index;
    drive_state.target_drive = t;
    DriveRecord *drive = drive_table(index);

    // An entry that names no label, or the one already wanted, changes nothing here. A different
    // label must have been registered for this drive by process_label beforehand, otherwise the
    // run ends with an error.
    if (entry->out_label && std::strcmp(entry->out_label, drive_state.target_label) != 0) {
        LabelEntry *l = drive->labels;
        while (l && std::strcmp(l->label, entry->out_label) != 0) l = l->next;
        if (!l)
            error_exit("ERROR: label \"%s\" for disk %c: not previously found", entry->out_label,
                       t);
        drive->cur_label = l;
        std::snprintf(drive_state.target_label, DISK_ID_LINE, "%s", l->label);
    }
    // A drive that became removable after its entries were read has no label yet:
    // it gets the default one now, so that its disk is stamped like any other.
    if (!drive->cur_label) process_label(entry, index, nullptr);
    // Never null here, because the call above creates a default label when the drive has none.
    LabelEntry *cur = drive->cur_label;
    // Falls back to the drive's current label on the first request, while the buffer is still
    // empty, and for entries without a label of their own.
    if (!drive_state.target_label[0] || !entry->out_label)
        std::snprintf(drive_state.target_label, DISK_ID_LINE, "%s", cur->label);
    if (drive->capacity == 0) drive->capacity = read_free_space(t);

    const char *product = project->name && project->name->text ? project->name->text : "";
    const char *version = project->version && project->version->text ? project->version->text : "";
    // A disk set puts in the disk with this label, or else its first blank disk.
    if (!want_medium((char)t, drive_state.target_label)) want_medium((char)t, nullptr);

    // reminder is cleared once the user has been told to label a disk, so the advice is not given
    // twice. prepared is set when a disk without DISK.ID has been stamped in this call; the loop
    // then ends after the room check without comparing the lines.
    int reminder = 1, prepared = 0;
    for (;;) {
        int r = read_id(t, drive_state.t_product, DISK_ID_LINE, drive_state.t_version, DISK_ID_LINE,
                        drive_state.t_label, DISK_ID_LINE);
        // A disk without an acceptable DISK.ID is taken as a fresh one: it is stamped and read
        // again, and this repeats until the reading succeeds.
        while (!r) {
            hook_target_disk();
            write_id(project, drive_state.target_label, t);
            if (reminder) {
                wputs(win_anykey, "If you have not already done so, please remember to label");
                wputs(win_anykey, "the disk in drive %c: as the \"%s\" disk.", t,
                      drive_state.target_label);
                wait_key(win_anykey);
            }
            prepared = 1;
            r = read_id(t, drive_state.t_product, DISK_ID_LINE, drive_state.t_version, DISK_ID_LINE,
                        drive_state.t_label, DISK_ID_LINE);
        }
        // Must come before the room check, which adds the label's reclaim figure to the free
        // space; the figure depends on the files of the disk now in the drive.
        account_existing(project, index);
        cur->free = read_free_space(t);
        // Room is checked only until the label has been accepted once. With 300,000 bytes free,
        // 50,000 to be overwritten and 400,000 planned, 350,000 is too little and another disk is
        // requested. The sum is made in 64 bits so it cannot wrap, and a failed free-space query
        // counts as zero.
        if (!cur->seen &&
            (uint64_t)cur->reclaim + (cur->free < 0 ? 0 : (uint64_t)cur->free) < cur->planned) {
            wputs(win_anykey, "The disk in output drive %c: does not have enough space.", t);
            wputs(win_anykey, "%s", "");
            wputs(win_anykey, "Drive %c: has only %lu bytes currently free,", t,
                  (unsigned long)(cur->free < 0 ? 0 : cur->free));
            wputs(win_anykey, "plus %lu bytes of files that will be overwritten.",
                  (unsigned long)cur->reclaim);
            wputs(win_anykey, "%s", "");
            wputs(win_anykey, "Please place a disk with at least %lu bytes free in drive %c:",
                  (unsigned long)cur->planned, t);
            wputs(win_anykey, "or press [Esc] to abort ...");
            wait_key(win_anykey);
            continue;
        }
        if (prepared) break;
        // Compared from the broadest line to the narrowest. A foreign product or version may be
        // accepted by the user, and the disk is then restamped with the wanted label; a refusal
        // falls through to the request for another disk. When only the label differs there is no
        // question, just the request.
        if (!ascii_equal(drive_state.t_product, product)) {
            wputs(win_verify, "The disk in drive %c: contains files for the product: %s", t,
                  drive_state.t_product);
            wputs(win_verify, "%s", "");
            wputs(win_verify, "Do you wish to add the files for %s to this disk (Y/N)?", product);
            if (ask_yes_no(win_verify)) {
                write_id(project, drive_state.target_label, t);
                break;
            }
        } else if (!ascii_equal(drive_state.t_version, version)) {
            wputs(win_verify, "The version of %s on the disk in drive %c: is: %s", product, t,
                  drive_state.t_version);
            wputs(win_verify, "The version of %s now being installed is: %s", product, version);
            wputs(win_verify, "Do you wish to overwrite the files now on drive %c: (Y/N)?", t);
            if (ask_yes_no(win_verify)) {
                write_id(project, drive_state.target_label, t);
                break;
            }
        } else if (ascii_equal(drive_state.t_label, drive_state.target_label)) {
            break;
        }
        // Another disk, please.
        if (cur->seen) {
            // A label already accepted once stands for a disk that exists and must come back; one
            // not yet seen needs a new disk.
            wputs(win_anykey, "Please replace the disk in drive %c with the disk", t);
            wputs(win_anykey, "labeled \"%s\".", drive_state.target_label);
        } else {
            reminder = 0;
            wputs(win_anykey, "Please label a blank, formatted %s",
                  sysvar_value(project, "@FORMATALLOWED") ? "(or unformatted)" : "");
            wputs(win_anykey, "disk \"%s\", and place it in drive %c:.", drive_state.target_label,
                  t);
        }
        wputs(win_anykey, "%s", "");
        wputs(win_anykey, "Press [Esc] to abort, any other key to continue...");
        if (sysvar_value(project, "@OUTDISKBELL")) beep();
        wait_key(win_anykey);
    }
    // From now on this label skips the room check and is asked for as an existing disk.
    cur->seen = 1;
}

// ---------------------------------------------------------------------------------
// where entries go

OutputPlace project_output(const ProjectRecord *project) {
    return output_place(project->outdrive ? project->outdrive->letter : 0,
                        project->subdir ? project->subdir->text : nullptr);
}

char *dest_path(FileEntry *entry, ProjectRecord *project) {
    if (!drive_state.dest_buf) {
        EMemCalloc(&drive_state.dest_buf, PATH_MAX_DOS, 1, "dest_path");
        mem_keep(&drive_state.dest_buf);
    }
    // Absolute entries are marked by the flag, so the project's output place is passed for every
    // entry alike.
    destination_path(drive_state.dest_buf, PATH_MAX_DOS, project_output(project), entry->dest,
                     entry->name, entry->flags & FE_ABSOLUTE);
    return drive_state.dest_buf;
}

// Gives an index, so an absolute "D:\X" yields 3. new_out_disk passes it straight to drive_table,
// so the letter has to lie between A and Z.
int dest_drive(ProjectRecord *project, const FileEntry *entry) {
    if (entry->flags & FE_ABSOLUTE) {
        if (!entry->dest || entry->dest[1] != ':') error_exit("assert failed");
        return std::toupper((unsigned char)entry->dest[0]) - 'A';
    }
    return project_output(project).letter - 'A';
}

// Recounts from zero, first clearing the totals that check_file adds to and then walking every
// entry of every disk. For a single removable drive the total cleared is the one on its current
// label, otherwise the one on the drive record.
void account_existing(ProjectRecord *project, int drive) {
    for (int i = 0; i < 26; i++) {
        if (drive != -1 && i != drive) continue;
        DriveRecord *d = drive_table(i);
        if (drive == -1 || d->disk_type == 0 || requires_harddisk(project))
            d->reclaim = 0;
        else if (d->cur_label)
            d->cur_label->reclaim = 0;
    }
    // An empty text means no label has been met yet. check_file updates the slot of the drive
    // being counted, so entries must be visited in list order.
    for (int i = 0; i < 26; i++) drive_state.effect_label[i] = "";
    for (DiskEntry *disk = project->disks; disk; disk = disk->next)
        for (FileEntry *e = disk->files; e; e = e->next) {
            // A library is represented by its members, each with a destination of its own; the
            // library entry itself is not counted.
            if (fe_kind(e) == FE_KIND_LIBRARY) {
                for (FileEntry *m = e->members; m; m = m->next) check_file(project, m, drive);
            } else {
                check_file(project, e, drive);
            }
        }
}

void check_file(ProjectRecord *project, FileEntry *entry, int drive) {
    // A member pattern names no file of its own until its library is scanned.
    if (entry->flags2 & FE2_PATTERN) return;
    if (!drive_state.check_buf) {
        EMemCalloc(&drive_state.check_buf, PATH_MAX_DOS, 1, "check_file");
        mem_keep(&drive_state.check_buf);
    }
    // Copied because dest_path hands out a shared buffer that its next call overwrites.
    std::snprintf(drive_state.check_buf, PATH_MAX_DOS, "%s", dest_path(entry, project));
    // A label stays in effect for the entries that follow: if the first names "Disk 1" and the
    // next two name none, all three are counted under "Disk 1".
    if (drive >= 0 && drive < 26 && entry->out_label)
        drive_state.effect_label[drive] = entry->out_label;
    // Path "C:\PROD\A.DAT" gives 2; a path that does not begin with a capital letter is left out
    // of the count.
    int pd = drive_state.check_buf[0] - 'A';
    if (pd < 0 || pd > 25) return;
    if (drive >= 0 && pd != drive) return;
    // Nothing can be overwritten in a directory that is not there yet; asking costs a
    // search of the directory where a fresh installation has nothing to find.
    char drv[4], dir[PATH_MAX_DOS];
    split_path(drive_state.check_buf, drv, dir, nullptr, nullptr);
    // The root directory needs no probe, since it exists on any formatted disk.
    if (dir[0] && std::strcmp(dir, "\\") != 0) {
        char probe[PATH_MAX_DOS + 4];
        std::snprintf(probe, sizeof probe, "%s:%s", drv, trim_dir(dir));
        unsigned attr = 0;
        if (os_get_attr(probe, &attr) != 0 || !(attr & OS_A_SUBDIR)) return;
    }
    // A negative size means there is no file to overwrite at this path.
    long size = file_size(drive_state.check_buf);
    if (size < 0) return;
    DriveRecord *d = drive_table(pd);
    if (removable_target(project, pd)) {
        // On a removable drive only files meant for the disk now wanted can free room on it, so
        // the label in effect must equal the drive's current one. When all drives are counted at
        // once, no label is put into effect and the empty text is compared.
        if (d->cur_label && drive_state.effect_label[pd] &&
            std::strcmp(drive_state.effect_label[pd], d->cur_label->label) == 0)
            d->cur_label->reclaim += (uint32_t)size;
    } else {
        // A drive not handled as removable has one total for all its files, whatever labels the
        // entries carry.
        d->reclaim += (uint32_t)size;
    }
}
