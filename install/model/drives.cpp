// The drive records (see drives.h).
#include "install/model/drives.h"

#include "install/runtime/fatal.h"

static DriveRecord drives[26];

DriveRecord *drive_table(int index) {
    if (index < 0 || index > 25) runtime_error("Reference to drive_table() out of range");
    return &drives[index];
}

int drive_is_present(int letter) {
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    if (letter < 'A' || letter > 'Z') return 0;
    return (drive_table(letter - 'A')->flags & DR_PRESENT) != 0;
}

int lower_drive(int letter) {
    // Only a letter from "A" on is lowered; walking off the bottom of the drives
    // leaves the character before "A". A value below "A" is kept as it was given.
    while (letter >= 'A' && !drive_is_present(letter)) letter--;
    return letter;
}
