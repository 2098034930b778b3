// Where a file goes: the one rule that turns the output drive, the output directory and
// a destination into a full path, and a full path back into a destination relative to
// the output directory. Pure text work on the values given; the callers take the output
// drive from @OUTDRIVE and the directory from @SUBDIR (engine/install.h, output_place).
#pragma once

#include <cstddef>

// The output drive's letter and the output directory ("\" or "\PATH\").
struct OutputPlace {
    int letter;
    const char *dir;
};

// The place from the chosen drive letter (0 = none chosen: drive C) and the text of
// @SUBDIR (null = none: the root).
OutputPlace output_place(int chosen_letter, const char *subdir);

// The full path of an entry's destination: an absolute one as it is; a relative one
// (or, when it has none, the source name) after the output drive and directory.
void destination_path(char *out, size_t size, OutputPlace place, const char *dest, const char *name,
                      int absolute);

// A destination as written after an out-class keyword made full: letter is its own drive
// (0 = the output drive) and rest the text after it; a rest from the root ("\...") is
// taken as it is, any other goes under the output directory.
void written_destination(char *out, size_t size, OutputPlace place, int letter, const char *rest);

// The part of a full path below the output directory ("" for the directory itself), or
// null when the path lies elsewhere. Letters compare without case.
const char *below_output(const char *full, OutputPlace place);
