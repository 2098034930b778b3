// The script reader: one program-wide reader over the open script. Characters come
// from the push-back stack first, then from a 1,024-byte read buffer; comments are
// removed here so that nothing above ever sees them.
#include "install/script/reader.h"

#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/script/report.h"
#include "install/script/state.h"

#include <cstring>

uint32_t script_line = 1;
int16_t script_line_start = 1;
int32_t script_allowance = 134217727;

// The reader's place in the open script and its buffers.
struct ReaderState {
    unsigned char *read_buffer; // tag "readch"
    uint16_t read_fill;
    uint16_t read_pos;
    int16_t *unread_stack; // tag "readch"
    uint16_t unread_top;
    char *peek_buffer; // tag "peek_next"
    // Stack index of the carriage return that readch pushed after a line feed, or -1.
    int pushed_cr = -1;
    // The remembered place of close_script.
    int32_t closed_position;
    uint32_t closed_line;
    int32_t closed_allowance;
};
static ReaderState reader;

void reset_reader_state(void) {
    ReaderState fresh{};
    fresh.read_buffer = reader.read_buffer;
    fresh.unread_stack = reader.unread_stack;
    fresh.peek_buffer = reader.peek_buffer;
    reader = fresh;
    script_line = 1;
    script_line_start = 1;
    script_allowance = 134217727;
}

// A line feed on the push-back stack is owed to the line counter: pushing one back
// takes its count back, and reading it again counts it. So the counter always holds
// the line feeds really consumed, a token that ends at a line feed is reported on its
// own line, and a position taken before a pushed-back line feed (a label) gives the
// right numbers when the script is read again from there.
enum { UNCOUNTED_LF = 0x100 | '\n' };

// open.cpp: the dialogs of the reader.
void script_disk_error(unsigned code);
[[noreturn]] void script_comment_runaway(uint32_t first_line);

int is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int is_alnum_char(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

unsigned unread_count(void) { return reader.unread_top; }

static void ensure_buffers(void) {
    if (!reader.read_buffer) {
        EMemCalloc(&reader.read_buffer, READ_BUFFER_SIZE, 1, "readch");
        mem_keep(&reader.read_buffer);
    }
    if (!reader.unread_stack) {
        EMemCalloc(&reader.unread_stack, UNREAD_LIMIT, sizeof(int16_t), "readch");
        mem_keep(&reader.unread_stack);
    }
}

// Steps 1 and 2 of readch: one character from the stack or the file, Ctrl-Z at the
// end of a buffer read as the end. *from_file: it came from the file or is a line
// feed owed to the counter (see UNCOUNTED_LF).
static int __attribute__((noinline)) take_char_slow(int handle, int *from_file) {
    ensure_buffers();
    *from_file = 0;
    if (reader.unread_top > 0) {
        int c = reader.unread_stack[--reader.unread_top];
        if (reader.pushed_cr == reader.unread_top) reader.pushed_cr = -1;
        if (c == UNCOUNTED_LF) {
            *from_file = 1;
            return '\n';
        }
        return c < 0 ? SCRIPT_EOF : c;
    }
    if (reader.read_pos >= reader.read_fill) {
        if (script_allowance <= 0) return SCRIPT_EOF;
        unsigned want = READ_BUFFER_SIZE;
        if (script_allowance < READ_BUFFER_SIZE) want = (unsigned)script_allowance;
        unsigned done = 0;
        for (;;) {
            int rc = os_read(handle, reader.read_buffer, want, &done);
            if (rc == 0) break;
            script_disk_error((unsigned)rc);
        }
        if (done == 0) return SCRIPT_EOF;
        reader.read_fill = (uint16_t)done;
        reader.read_pos = 0;
    }
    int c = reader.read_buffer[reader.read_pos++];
    script_allowance--;
    *from_file = 1;
    // Editors end a text with Ctrl-Z; only at the very end of a buffer is it taken
    // for the end of the script, elsewhere it is an ordinary character.
    if (c == 0x1A && reader.read_pos >= reader.read_fill) return SCRIPT_EOF;
    return c;
}

// Most characters come straight from the buffer, nothing pushed back: that way first and
// inline (the same steps as the last ones above, the buffers being there).
static inline int take_char(int handle, int *from_file) {
    if (reader.unread_top == 0 && reader.read_pos < reader.read_fill && reader.read_buffer &&
        reader.unread_stack) {
        int c = reader.read_buffer[reader.read_pos++];
        script_allowance--;
        *from_file = 1;
        if (c == 0x1A && reader.read_pos >= reader.read_fill) return SCRIPT_EOF;
        return c;
    }
    return take_char_slow(handle, from_file);
}

static void push_raw(int value) {
    ensure_buffers();
    if (reader.unread_top + 1 >= UNREAD_LIMIT)
        error_exit("Internal error: Unread too many characters in unreadch()");
    reader.unread_stack[reader.unread_top++] = (int16_t)value;
}

int unreadch(int c) {
    if (c == '\n') {
        // The line feed brings its carriage return back when it is read again; the
        // one still lying above it would be a second, and would put every position
        // taken now (a label's) a byte too early in a file of bare line feeds.
        if (reader.pushed_cr >= 0 && reader.pushed_cr == reader.unread_top - 1) {
            reader.unread_top--;
            reader.pushed_cr = -1;
        }
        push_raw(UNCOUNTED_LF);
        script_line--;
        return c;
    }
    push_raw(c < 0 ? SCRIPT_EOF : (c & 0xFF));
    return c;
}

void unreadstr(const char *text) {
    ensure_buffers();
    size_t n = std::strlen(text);
    if (reader.unread_top + n >= UNREAD_LIMIT)
        error_exit("Internal error: unread too many characters in unreadstr()");
    while (n > 0) {
        unsigned char c = (unsigned char)text[--n];
        if (c == '\n') {
            reader.unread_stack[reader.unread_top++] = UNCOUNTED_LF;
            script_line--;
        } else {
            reader.unread_stack[reader.unread_top++] = (int16_t)c;
        }
    }
}

// The body of a block comment, its opening "/*" already taken. Comments do not nest.
static void swallow_comment(int handle) {
    uint32_t first_line = script_line;
    int from_file;
    int prev = 0;
    for (;;) {
        int c = take_char(handle, &from_file);
        if (c == SCRIPT_EOF) {
            // The whole rest of the script has gone into the comment: nothing can be
            // read any more, so the run cannot go on.
            script_comment_runaway(first_line);
        }
        if (c == '\n') script_line++;
        if (prev == '*' && c == '/') return;
        prev = c;
    }
}

static int __attribute__((noinline)) readch_slow(int handle, int comments) {
    int from_file;
    int c = take_char(handle, &from_file);

    if (c == '\r' || c == '\n') {
        script_line_start = 1;
        if (c == '\n' && from_file) script_line++;
    } else if (c == SCRIPT_EOF) {
        return SCRIPT_EOF;
    } else if (!is_alnum_char(c)) {
        script_line_start = 0;
    }

    if (comments && c == '/') {
        int next_from_file;
        int n = take_char(handle, &next_from_file);
        if (n == '*') {
            swallow_comment(handle);
            return ' ';
        }
        if (n == '/') {
            do n = take_char(handle, &next_from_file);
            while (n != '\n' && n != SCRIPT_EOF);
            script_line_start = 1;
            if (n == SCRIPT_EOF || next_from_file) script_line++;
            c = n;
            if (c == SCRIPT_EOF) return SCRIPT_EOF;
        } else {
            push_raw(n == '\n' && next_from_file ? UNCOUNTED_LF : (n < 0 ? SCRIPT_EOF : n));
            return '/';
        }
    }

    if (c == '\n') {
        unreadch('\r');
        reader.pushed_cr = reader.unread_top - 1;
    }
    return c;
}

// An ordinary character (no line end, no "/", no Ctrl-Z), straight from the buffer or
// pushed back, makes no other step than these: that way first, without a call.
int readch(int handle, int comments) {
    if (reader.read_buffer && reader.unread_stack) {
        if (reader.unread_top == 0) {
            if (reader.read_pos < reader.read_fill) {
                int c = reader.read_buffer[reader.read_pos];
                if (c != '\r' && c != '\n' && c != '/' && c != 0x1A) {
                    reader.read_pos++;
                    script_allowance--;
                    if (!is_alnum_char(c)) script_line_start = 0;
                    return c;
                }
            }
        } else {
            // the same for an ordinary character pushed back (never the end, a line feed
            // owed to the counter or one of the characters above)
            int c = reader.unread_stack[reader.unread_top - 1];
            if (c >= 0 && c <= 0xFF && c != '\r' && c != '\n' && c != '/') {
                reader.unread_top--;
                if (reader.pushed_cr == reader.unread_top) reader.pushed_cr = -1;
                if (!is_alnum_char(c)) script_line_start = 0;
                return c;
            }
        }
    }
    return readch_slow(handle, comments);
}

int peek(int handle) { return unreadch(readch(handle, 1)); }

void skip_blanks(int handle) {
    int c;
    do c = readch(handle, 1);
    while (c != SCRIPT_EOF && is_blank(c));
    unreadch(c);
}

int next_char(int handle) {
    skip_blanks(handle);
    return readch(handle, 1);
}

int peek_next(int handle) {
    if (!reader.peek_buffer) {
        EMemCalloc(&reader.peek_buffer, PEEK_BUFFER_SIZE, 1, "peek_next");
        mem_keep(&reader.peek_buffer);
    }
    unsigned n = 0;
    int c = SCRIPT_EOF;
    while (n < PEEK_BUFFER_SIZE - 1) {
        c = readch(handle, 1);
        if (c == SCRIPT_EOF) break;
        reader.peek_buffer[n++] = (char)c;
        if (!is_blank(c)) break;
    }
    reader.peek_buffer[n] = 0;
    // A byte 0 in the script would end the text early; push back what was read
    // exactly instead, last character first.
    if (std::strlen(reader.peek_buffer) == n) {
        unreadstr(reader.peek_buffer);
    } else {
        while (n > 0) unreadch((unsigned char)reader.peek_buffer[--n]);
    }
    return c;
}

int32_t script_position(int handle) {
    long offset = 0;
    os_seek(handle, 0, OS_SEEK_CUR, &offset);
    return (int32_t)(offset - (long)(reader.read_fill - reader.read_pos) - (long)reader.unread_top);
}

void reset_reader(void) {
    reader.read_fill = 0;
    reader.read_pos = 0;
    reader.unread_top = 0;
    reader.pushed_cr = -1;
    script_line = 0;
    script_allowance = 2147483647;
}

void close_script(int *handle) {
    reader.closed_position = script_position(*handle);
    reader.closed_line = script_line;
    reader.closed_allowance = script_allowance;
    os_close(*handle);
    *handle = -1;
}

void reopen_script(ProjectRecord *project, int *handle) {
    *handle = open_data(project, nullptr);
    reset_reader();
    long where = 0;
    if (os_seek(*handle, reader.closed_position, OS_SEEK_SET, &where) != 0 ||
        where != reader.closed_position)
        error_exit("Unable to reopen script file \"INSTALL.DAT\"");
    script_line = reader.closed_line;
    script_allowance = reader.closed_allowance;
}
