// Case-blind comparison of names as the system sees them: ASCII letters compare without
// their case, every other byte as it is. Used wherever a script name, a variable, a
// start-up line or a disk label is matched against another. And the copy of a text into
// a buffer of its own, for the paths each installed file passes on.
#pragma once

#include <cstddef>

// <0, 0 or >0 like strcmp, after folding A-Z to a-z.
int compare_blind(const char *a, const char *b);
// The same over at most n bytes.
int compare_blind_n(const char *a, const char *b, size_t n);
// Copies text into out (size bytes), cut to size - 1 bytes and ended, as snprintf's "%s"
// leaves it; a null text is copied as "".
void copy_text(char *out, size_t size, const char *text);
// Appends the first n bytes of text (all of it by default) to the text of length at in
// out (size bytes), cut and ended as snprintf leaves it; the length then.
size_t append_text(char *out, size_t size, size_t at, const char *text, size_t n = (size_t)-1);
