// The library reader: opens the input of an entry (plain file, library, member or single
// compressed file), scans libraries for the 41-byte sub-file headers of their members,
// expands member patterns (8.3 matching) and checks each header.
// Called by the install pass, the copy routine, the disk reader in immediate processing
// and the split-file reader.
#pragma once

struct ProjectRecord;
struct DiskEntry;
struct FileEntry;
struct LibHeader;

// The disk whose input s_open_in opened last (the split-file reader continues from it).
extern DiskEntry *split_disk;

// Opens the input of entry (asking for the disk first) and returns its handle; -1 for a
// library without members. A member takes *handle (immediate processing: the open
// library's handle) and is positioned at its data.
int s_open_in(ProjectRecord *project, DiskEntry *disk, FileEntry *entry, int *handle);
// Scans the library open at *handle for the members from first on; returns the first
// member (a new one when patterns were expanded). In immediate processing it installs
// the member it finds. libname and path name the library in messages.
FileEntry *scan_library(ProjectRecord *project, FileEntry *first, int *handle, const char *libname,
                        const char *path);
// The scan of a single compressed file opened as a library of one member (immediate
// processing): its one sub-file is the member whatever name it was stored under.
FileEntry *scan_single_file(ProjectRecord *project, FileEntry *member, int *handle,
                            const char *libname, const char *path);
// Reads and checks one header at the handle's position: 0 valid, 1 otherwise (with a
// message in win_error naming routine, except for a read that got nothing).
int read_header(int handle, LibHeader *header, const char *routine);
// Reads the header at the handle's position into a zeroed entry (routine "join").
int read_entry_header(int handle, FileEntry *entry);
// The 8.3 pattern match: "?" one character, "*" the rest of its part; case ignored.
int match_83(const char *pattern, const char *name);
