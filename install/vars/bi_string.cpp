// The string functions of the script language (@STRLEN, @STRHEAD, @STRTAIL, @STRMID,
// @STRDEL, @STRINDEX, @STRFIND, @STRRFIND, @STRTOKEN, @STRTOINT) and the numbers
// (@MIN, @MAX, @EVAL, @SCRIPTLINE). Positions count from 0; the small integers are
// clamped to the text rather than refused, so a script cannot read past a text's end.
#include "install/vars/args.h"
#include "install/vars/builtins.h"

#include <cstring>

#include "install/runtime/memory.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/vars/store.h"

namespace {

// A small integer used as a position or count: 32,768 and more count as 0 (they are
// negative as 16-bit numbers), above the length as the length.
unsigned clamp_small(uint16_t n, unsigned len) {
    if (n >= 32768u) return 0;
    return n > len ? len : n;
}

// The start and length of @STRMID and @STRDEL, taken as signed 16-bit numbers.
void clamp_range(uint16_t start_arg, uint16_t len_arg, unsigned len, unsigned *start_out,
                 unsigned *count_out) {
    long start = (int16_t)start_arg;
    long count = (int16_t)len_arg;
    if (start < 0) start = 0;
    if (start > (long)len) start = (long)len;
    if (count < 0) {
        count = -count;
        start -= count;
        if (start < 0) start = 0;
    }
    if (start + count > (long)len) count = (long)len - start;
    *start_out = (unsigned)start;
    *count_out = (unsigned)count;
}

// The result text of a string function: a copy of len bytes of s.
void set_result(var_rec *self, const char *s, unsigned len) {
    char *t = nullptr;
    EMemCalloc(&t, 1, len + 1, "permanent");
    std::memcpy(t, s, len);
    set_var_text(self, t);
    EMemFree(&t);
}

void drop(char **s) {
    if (*s) EMemFree(s);
}

const char *text_of(const char *s) { return s ? s : ""; }

// Position of the first occurrence of t in s (letter case respected), or -1.
long find_text(const char *s, const char *t) {
    const char *p = std::strstr(s, t);
    return p ? (long)(p - s) : -1;
}

void reverse_copy(const char *s, char *out) {
    size_t n = std::strlen(s);
    for (size_t i = 0; i < n; ++i) out[i] = s[n - 1 - i];
    out[n] = 0;
}

} // namespace

void f_strlen(ProjectRecord *project, int handle, var_rec *self) {
    char *s = nullptr;
    get_args(project, handle, ARG_STRING, &s, ARG_END);
    self->value = (int32_t)std::strlen(text_of(s));
    drop(&s);
}

void f_strhead(ProjectRecord *project, int handle, var_rec *self) {
    char *s = nullptr;
    uint16_t n = 0;
    get_args(project, handle, ARG_STRING, &s, ARG_WORD, &n, ARG_END);
    const char *t = text_of(s);
    set_result(self, t, clamp_small(n, (unsigned)std::strlen(t)));
    drop(&s);
}

void f_strtail(ProjectRecord *project, int handle, var_rec *self) {
    char *s = nullptr;
    uint16_t n = 0;
    get_args(project, handle, ARG_STRING, &s, ARG_WORD, &n, ARG_END);
    const char *t = text_of(s);
    unsigned len = (unsigned)std::strlen(t);
    unsigned k = clamp_small(n, len);
    set_result(self, t + len - k, k);
    drop(&s);
}

void f_strmid(ProjectRecord *project, int handle, var_rec *self) {
    char *s = nullptr;
    uint16_t start = 0, count = 0;
    get_args(project, handle, ARG_STRING, &s, ARG_WORD, &start, ARG_WORD, &count, ARG_END);
    const char *t = text_of(s);
    unsigned from, n;
    clamp_range(start, count, (unsigned)std::strlen(t), &from, &n);
    set_result(self, t + from, n);
    drop(&s);
}

void f_strdel(ProjectRecord *project, int handle, var_rec *self) {
    char *s = nullptr;
    uint16_t start = 0, count = 0;
    get_args(project, handle, ARG_STRING, &s, ARG_WORD, &start, ARG_WORD, &count, ARG_END);
    const char *t = text_of(s);
    unsigned len = (unsigned)std::strlen(t);
    unsigned from, n;
    clamp_range(start, count, len, &from, &n);
    char *r = nullptr;
    EMemCalloc(&r, 1, len + 1, "permanent");
    std::memcpy(r, t, from);
    std::memcpy(r + from, t + from + n, len - from - n);
    set_var_text(self, r);
    EMemFree(&r);
    drop(&s);
}

void f_strindex(ProjectRecord *project, int handle, var_rec *self) {
    char *s = nullptr;
    uint16_t i = 0;
    get_args(project, handle, ARG_STRING, &s, ARG_WORD, &i, ARG_END);
    const char *t = text_of(s);
    // At the length the terminating zero is the answer.
    self->letter = (uint8_t)t[clamp_small(i, (unsigned)std::strlen(t))];
    drop(&s);
}

void f_strfind(ProjectRecord *project, int handle, var_rec *self) {
    char *s = nullptr, *t = nullptr;
    get_args(project, handle, ARG_STRING, &s, ARG_STRING, &t, ARG_END);
    const char *a = text_of(s), *b = text_of(t);
    if (std::strcmp(self->name, "@STRRFIND") == 0) {
        // The last occurrence is the first one in the reversed texts.
        size_t la = std::strlen(a), lb = std::strlen(b);
        char *ra = nullptr, *rb = nullptr;
        EMemCalloc(&ra, 1, (unsigned)la + 1, "permanent");
        EMemCalloc(&rb, 1, (unsigned)lb + 1, "permanent");
        reverse_copy(a, ra);
        reverse_copy(b, rb);
        long p = find_text(ra, rb);
        self->value = p < 0 ? -1 : (int32_t)((long)la - p - (long)lb);
        EMemFree(&ra);
        EMemFree(&rb);
    } else {
        self->value = (int32_t)find_text(a, b);
    }
    drop(&s);
    drop(&t);
}

void f_strtoken(ProjectRecord *project, int handle, var_rec *self) {
    char *s = nullptr, *delims = nullptr;
    uint16_t n = 0;
    get_args(project, handle, ARG_STRING, &s, ARG_WORD, &n, ARG_OPTIONAL, ARG_STRING, &delims,
             ARG_END);
    const char *t = text_of(s);
    const char *d = delims ? delims : " \t";
    const char *found = "";
    size_t found_len = 0;
    unsigned index = 0;
    const char *p = t;
    for (;;) {
        p += std::strspn(p, d);
        if (!*p) break;
        size_t len = std::strcspn(p, d);
        if (index == n) {
            found = p;
            found_len = len;
            break;
        }
        ++index;
        p += len;
    }
    set_result(self, found, (unsigned)found_len);
    drop(&s);
    drop(&delims);
}

void f_strtoint(ProjectRecord *project, int handle, var_rec *self) {
    char *s = nullptr;
    get_args(project, handle, ARG_STRING, &s, ARG_END);
    const unsigned char *p = (const unsigned char *)text_of(s);
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    while (*p && !digit(*p) && !(*p == '-' && digit(p[1]))) ++p;
    if (!*p) {
        self->value = -1;
    } else {
        int negative = 0;
        if (*p == '-') {
            negative = 1;
            ++p;
        }
        uint32_t v = 0;
        while (digit(*p)) v = v * 10 + (uint32_t)(*p++ - '0');
        self->value = (int32_t)(negative ? 0u - v : v);
    }
    drop(&s);
}

void f_minmax(ProjectRecord *project, int handle, var_rec *self) {
    int32_t a = 0, b = 0;
    get_args(project, handle, ARG_LONG, &a, ARG_LONG, &b, ARG_END);
    // Equal values give b in both.
    if (std::strcmp(self->name, "@MIN") == 0)
        self->value = a < b ? a : b;
    else
        self->value = a > b ? a : b;
}

void f_eval(ProjectRecord *project, int handle, var_rec *self) {
    int32_t e = 0;
    get_args(project, handle, ARG_LONG, &e, ARG_END);
    self->value = e;
}

void f_scriptline(ProjectRecord *, int, var_rec *self) { self->value = (int32_t)script_line; }
