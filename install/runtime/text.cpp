// Case-blind comparison of names, and text copies (see text.h).
#include "install/runtime/text.h"

#include <cstring>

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
