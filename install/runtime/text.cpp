// Case-blind comparison of names, and text copies (see text.h).
#include "install/runtime/text.h"

#include <cstring>

// Compares and copies byte strings without using the locale; both comparisons pass their bytes
// through fold, which works on unsigned values so that bytes above 127 sort after ASCII.
static unsigned char fold(char c) {
    unsigned char u = (unsigned char)c;
    return u >= 'A' && u <= 'Z' ? (unsigned char)(u + ('a' - 'A')) : u;
}

int compare_blind_n(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        unsigned char x = fold(a[i]), y = fold(b[i]);
        if (x != y || x == 0) return x - y;
    }
    return 0;
}

int compare_blind(const char *a, const char *b) {
    for (;; a++, b++) {
        unsigned char x = fold(*a), y = fold(*b);
        if (x != y || x == 0) return x - y;
    }
}

void copy_text(char *out, size_t size, const char *text) {
    if (size == 0) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

size_t append_text(char *out, size_t size, size_t at, const char *text, size_t n) {
    if (size == 0) return 0;
    if (at > size - 1) at = size - 1;
    // The test against n comes first, so text needs no terminator within its first n bytes.
    size_t len = 0;
    while (len < n && text && text[len]) len++;
    // With size 8, at 5 and four bytes to add, 2 fit and the result is 7.
    if (len > size - 1 - at) len = size - 1 - at;
    if (len) std::memcpy(out + at, text, len);
    out[at + len] = 0;
    return at + len;
}
