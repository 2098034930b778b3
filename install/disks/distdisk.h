// Distribution disk identification: the DISK.ID reader and writer and the request for a
// particular distribution disk in the input drive. Called by the compiler (labels of
// the input drive), the install pass and library reader (new_in_disk) and the target
// disk request (read_id, write_id).
#pragma once

struct ProjectRecord;
struct DiskEntry;

enum { DISK_ID_LINE = 256 };

// 1 when the two texts are equal but for the case of the letters a-z (the product,
// version and label lines of DISK.ID are compared so).
int ascii_equal(const char *a, const char *b);
// 1 when DISK.ID of drive was read and every line present was accepted; 0 otherwise.
// Destinations may be null (capacity 0): the line must be there but is not kept.
int read_id(int drive, char *product, unsigned product_size, char *version, unsigned version_size,
            char *label, unsigned label_size);
// Writes DISK.ID (product, version, label, each CR LF) onto drive (letter, or a number
// 0..25 / up to 64).
void write_id(ProjectRecord *project, const char *label, int drive);
// Returns 0 once the disk with disk's label (project's product and version) is in the
// input drive; a non-zero hook_disk_check result is returned at once.
int new_in_disk(ProjectRecord *project, DiskEntry *disk);

// The lines of the DISK.ID last read by new_in_disk (null before the first request).
extern char *in_product;
extern char *in_version;
extern char *in_label;
