// The destination rule; see destination.h.
#include "install/model/destination.h"

#include <cstdio>
#include <cstring>

#include "install/runtime/text.h"

OutputPlace output_place(int chosen_letter, const char *subdir) {
    return OutputPlace{chosen_letter ? chosen_letter : 'C', subdir ? subdir : "\\"};
}

void destination_path(char *out, size_t size, OutputPlace place, const char *dest, const char *name,
                      int absolute) {
    if (absolute) {
        copy_text(out, size, dest);
        return;
    }
    const char *rest = dest && *dest ? dest : name;
    std::snprintf(out, size, "%c:%s%s", place.letter, place.dir, rest ? rest : "");
}

void written_destination(char *out, size_t size, OutputPlace place, int letter, const char *rest) {
    std::snprintf(out, size, "%c:%s%s", letter ? letter : place.letter,
                  rest[0] == '\\' ? "" : place.dir, rest);
}

const char *below_output(const char *full, OutputPlace place) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%c:", place.letter);
    if (compare_blind_n(full, prefix, 2) != 0) return nullptr;
    size_t dl = std::strlen(place.dir);
    if (compare_blind_n(full + 2, place.dir, dl) != 0) return nullptr;
    return full + 2 + dl;
}
