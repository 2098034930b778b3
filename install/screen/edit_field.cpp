// The line editor of the input box: a one-line field with insert and overwrite,
// word moves, character classes, and markers that show text scrolled out of sight.
#include <cstring>

#include "install/screen/dialogs.h"
#include "install/screen/keys.h"

// Edits one line of text in place in the caller's buffer. edit_field sets up ef, then loops:
// redraw scrolls and paints the field, the cursor is placed, and a key from get_key changes the
// buffer, cur or len. Enter, Up, Down and Esc on an empty field leave the loop, after the cursor
// shape found on entry is put back. The insert mode here outlives the call, so the next field
// starts in the mode last chosen.
int edit_insert_mode = 1;

// The field is modal: one instance.
static struct {
    // The text takes width cells from column + 1; the cells at column and column + 1 + width are
    // for the markers.
    unsigned row, column, maximum, width;
    int fill;
    char *buf;
    int cls;
    unsigned attr, marker_attr;
    // cur and offset are indexes into buf: the cursor, and the first character shown. Between keys
    // cur <= len <= maximum holds.
    unsigned len, cur, offset;
    // What the screen shows now, so that redraw paints a marker only when it changes.
    int left_marker, right_marker;
} ef;

static int is_digit(int c) { return c >= '0' && c <= '9'; }
static int is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static int is_alnum(int c) { return is_digit(c) || is_alpha(c); }

static int is_path_char(int c) {
    // strchr also finds the terminator, so 0 is ruled out first.
    return (c < 128 && is_alnum(c)) || (c != 0 && strchr(":$&#@!%'`(){}-_/\\.", c) != nullptr);
}

static int accepts(int c, int cls) {
    if (c >= 128) return cls == EC_ANY;
    switch (cls) {
    case EC_ANY: return c >= 32 && c != 127;
    case EC_DIGITS: return is_digit(c);
    case EC_PATH: return is_path_char(c);
    case EC_ALNUM: return is_alnum(c);
    case EC_ALPHA: return is_alpha(c);
    case EC_HEX: return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    case EC_PATH_NO_COLON: return c != ':' && is_path_char(c);
    default: return 0;
    }
}

static void redraw(void) {
    // The cursor may stand one cell past the text shown: with width 10, offset 0 and cur 12,
    // offset becomes 2, characters 2 to 11 show and the cursor follows them.
    if (ef.cur > ef.offset + ef.width - 1) ef.offset = ef.cur - ef.width;
    if (ef.cur < ef.offset) ef.offset = ef.cur;
    int left = ef.offset > 0, right = ef.len > ef.offset + ef.width;
    if (left != ef.left_marker) {
        put_cell(ef.row, ef.column, left ? 17 : ' ', left ? ef.marker_attr : ef.attr);
        ef.left_marker = left;
    }
    if (right != ef.right_marker) {
        put_cell(ef.row, ef.column + 1 + ef.width, right ? 16 : ' ',
                 right ? ef.marker_attr : ef.attr);
        ef.right_marker = right;
    }
    for (unsigned i = 0; i < ef.width; i++) {
        unsigned at = ef.offset + i;
        put_cell(ef.row, ef.column + 1 + i, at < ef.len ? (unsigned char)ef.buf[at] : ef.fill,
                 ef.attr);
    }
}

static void show_cursor_mode(void) {
    if (edit_insert_mode)
        block_cursor();
    else
        underline_cursor();
}

static int word_char(unsigned i) { return is_alnum((unsigned char)ef.buf[i]); }

int edit_field(unsigned row, unsigned column, unsigned maximum, int fill, char *buffer,
               int char_class, unsigned attr, unsigned width) {
    unsigned saved_shape = get_cursor_shape();
    ef.row = row;
    ef.column = column;
    ef.maximum = maximum;
    ef.width = width ? width : 1;
    ef.fill = fill;
    ef.buf = buffer;
    ef.cls = char_class;
    ef.attr = attr;
    // The background colour, brightened, becomes the foreground: attr 0x17 gives 0x19.
    ef.marker_attr = (attr & 0xF0) | ((attr >> 4) & 0x0F) | 0x08;
    ef.offset = 0;
    ef.left_marker = ef.right_marker = 0;
restart:
    ef.len = (unsigned)strlen(buffer);
    if (ef.len > maximum) ef.len = maximum;
    buffer[ef.len] = 0;
    // A text wider than the field opens at its start, any other with the cursor after its last
    // character.
    ef.cur = ef.len > ef.width ? 0 : ef.len;
    hide_cursor();
    for (unsigned c = column + 1 + ef.len; c <= column + ef.width; c++)
        put_cell(row, c, fill, attr);
    redraw();
    show_cursor_mode();
    for (;;) {
        redraw();
        // redraw must run first: it brings offset down to cur or below, so the column cannot fall
        // left of the text.
        set_cursor_pos(row, column + 1 - ef.offset + ef.cur);
        int k = get_key();
        if (k == K_ENTER) {
            buffer[ef.len] = 0;
            set_cursor_shape(saved_shape);
            return K_ENTER;
        }
        if (k == K_ESC) {
            if (ef.len > 0) {
                // Esc on a filled field only empties it; restart measures it again, and redraw
                // then brings offset back to 0.
                buffer[0] = 0;
                goto restart;
            }
            set_cursor_shape(saved_shape);
            return K_ESC;
        }
        if (k == K_BACKSPACE) {
            if (ef.cur == 0) {
                beep();
                continue;
            }
            memmove(buffer + ef.cur - 1, buffer + ef.cur, ef.len - ef.cur);
            ef.cur--;
            ef.len--;
            buffer[ef.len] = 0;
            continue;
        }
        if (k != 0) {
            if (!accepts(k, char_class) || ef.len >= maximum) {
                beep();
                continue;
            }
            if (edit_insert_mode) {
                // len is below maximum here, so the longer text and its terminator fit in maximum
                // + 1 bytes.
                memmove(buffer + ef.cur + 1, buffer + ef.cur, ef.len - ef.cur);
                buffer[ef.cur] = (char)k;
                ef.len++;
            } else {
                buffer[ef.cur] = (char)k;
                if (ef.cur == ef.len) ef.len++;
            }
            buffer[ef.len] = 0;
            ef.cur++;
            continue;
        }
        // A 0 announces an extended key; its scan code is the next value get_key returns.
        int scan = get_key();
        switch (scan) {
        case SC_HOME:
        case SC_CTRL_HOME: ef.cur = 0; break;
        case SC_END:
        case SC_CTRL_END: ef.cur = ef.len; break;
        case SC_LEFT:
            if (ef.cur == 0)
                beep();
            else
                ef.cur--;
            break;
        case SC_RIGHT:
            if (ef.cur >= ef.len)
                beep();
            else
                ef.cur++;
            break;
        case SC_INS:
            edit_insert_mode = !edit_insert_mode;
            show_cursor_mode();
            break;
        case SC_DEL:
            if (ef.cur < ef.len) {
                memmove(buffer + ef.cur, buffer + ef.cur + 1, ef.len - ef.cur - 1);
                ef.len--;
                buffer[ef.len] = 0;
            } else {
                beep();
            }
            break;
        case SC_CTRL_LEFT: {
            if (ef.cur == 0) {
                beep();
                break;
            }
            // From the end of "foo bar" this stops at 4, and from there at 0.
            unsigned i = ef.cur;
            while (i > 0 && !word_char(i - 1)) i--;
            while (i > 0 && word_char(i - 1)) i--;
            ef.cur = i;
            break;
        }
        case SC_CTRL_RIGHT: {
            if (ef.cur >= ef.len) {
                beep();
                break;
            }
            // From 0 in "foo bar" this passes the word and the space and stops at 4.
            unsigned i = ef.cur;
            while (i < ef.len && word_char(i)) i++;
            while (i < ef.len && !word_char(i)) i++;
            ef.cur = i;
            break;
        }
        case SC_UP:
        case SC_DOWN: {
            // Up and Down keep the text as Enter does, but return their scan code so the caller
            // can tell them apart.
            buffer[ef.len] = 0;
            set_cursor_shape(saved_shape);
            return scan;
        }
        default: break;
        }
    }
}
