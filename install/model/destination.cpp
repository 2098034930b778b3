// The destination rule; see destination.h.
#include "install/model/destination.h"

#include <cstdio>
#include <cstring>

#include "install/runtime/text.h"

// The drive letter, a colon, the directory and the rest: "%c:%s%s", for every file.
static void drive_path(char *out, size_t size, int letter, const char *dir, const char *rest) {
    // Nothing is put between the parts, so dir must bring its own closing backslash: 'D', "\APP\"
    // and "X.TXT" make "D:\APP\X.TXT".
    char head[3] = {(char)letter, ':', 0};
    size_t at = append_text(out, size, 0, head);
    at = append_text(out, size, at, dir);
    append_text(out, size, at, rest);
}

OutputPlace output_place(int chosen_letter, const char *subdir) {
    // The place keeps the subdir pointer, not a copy, so that text must outlive it.
    return OutputPlace{chosen_letter ? chosen_letter : 'C', subdir ? subdir : "\\"};
}

void destination_path(char *out, size_t size, OutputPlace place, const char *dest, const char *name,
                      int absolute) {
    if (absolute) {
        copy_text(out, size, dest);
        return;
    }
    // An empty dest counts as none, just like a null one.
    const char *rest = dest && *dest ? dest : name;
    drive_path(out, size, place.letter, place.dir, rest);
}

void written_destination(char *out, size_t size, OutputPlace place, int letter, const char *rest) {
    // With output place C and "\APP\" and letter 0, "SUB\X" becomes "C:\APP\SUB\X" but "\X"
    // becomes "C:\X".
    drive_path(out, size, letter ? letter : place.letter, rest[0] == '\\' ? "" : place.dir, rest);
}

const char *below_output(const char *full, OutputPlace place) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%c:", place.letter);
    if (compare_blind_n(full, prefix, 2) != 0) return nullptr;
    size_t dl = std::strlen(place.dir);
    // The closing backslash of dir keeps "\APP\" from matching "C:\APPLE\X", while "C:\app\BIN\X"
    // passes and yields "BIN\X".
    if (compare_blind_n(full + 2, place.dir, dl) != 0) return nullptr;
    // The result points into full, so it lasts only as long as that text.
    return full + 2 + dl;
}
