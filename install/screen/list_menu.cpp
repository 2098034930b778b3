// The list menu: a scrolling selection list in a half-block frame, driven by the
// cursor keys, the keypad digits, the control-key diamond and the letters of the
// scan codes, with check marks (" YES" / " NO ") kept in a bit set for the run.
#include <cstring>

#include "install/runtime/memory.h"
#include "install/screen/dialogs.h"
#include "install/screen/keys.h"
#include "install/screen/transcript.h"

static unsigned char *marks; // MARK_BYTES, allocated on first use

static int mark_bytes(void) {
    if (!marks) {
        EMemCalloc(&marks, MARK_BYTES, 1, "list");
        mem_keep(&marks);
    }
    return marks != nullptr;
}

int is_marked(int i) {
    if (i < 0 || i >= MARK_BYTES * 8 || !mark_bytes()) return 0;
    return (marks[i / 8] >> (7 - i % 8)) & 1;
}

int set_mark(int i, int on) {
    if (i < 0 || i >= MARK_BYTES * 8 || !mark_bytes()) return 0;
    unsigned char bit = (unsigned char)(1 << (7 - i % 8));
    if (on)
        marks[i / 8] |= bit;
    else
        marks[i / 8] &= (unsigned char)~bit;
    return on ? 1 : 0;
}

void clear_marks(void) {
    if (mark_bytes()) memset(marks, 0, MARK_BYTES);
}

// The mark text goes at position d - 6 of the item; padded first when asked.
static void write_mark(char *item, int d, int pad, int on) {
    if (d < 6 || !item) return;
    if (pad) {
        size_t n = strlen(item);
        while ((int)n < d) item[n++] = ' ';
        if ((int)n == d) item[n] = 0;
    }
    size_t n = strlen(item);
    memcpy(item + d - 6, on ? " YES" : " NO ", 4);
    if (n < (size_t)(d - 2)) item[d - 2] = 0; // an unpadded short item stays terminated
}

// Trailing spaces, the mark word before them, and the spaces before that word.
static void strip_mark(char *item) {
    if (!item) return;
    size_t n = strlen(item);
    while (n > 0 && item[n - 1] == ' ') n--;
    while (n > 0 && item[n - 1] != ' ') n--;
    while (n > 0 && item[n - 1] == ' ') n--;
    item[n] = 0;
}

static void show_line(char **items, int index, int last, unsigned row, unsigned left,
                      unsigned width, int selected) {
    char line[81];
    if (width > 80) width = 80;
    memset(line, ' ', width);
    line[width] = 0;
    if (index <= last) {
        const char *t = items[index] ? items[index] : "";
        size_t n = strlen(t);
        if (n > width - 2) n = width > 2 ? width - 2 : 0;
        memcpy(line + 2, t, n);
    }
    for (unsigned i = 0; i < width; i++)
        put_cell(row, left + i, (unsigned char)line[i],
                 index <= last && index == selected ? 0xF0 : 0x0F);
}

int list_menu(char **items, unsigned top, unsigned left, unsigned bottom, unsigned right, int last,
              int initial, int check_mode) {
    // Without room to save what lies under it the menu is still shown; its pop at
    // the end must not take the entry of the window beneath.
    if (!scr_push(top - 1, left - 1, bottom + 1, right + 1)) scr_push_unsaved();
    hide_cursor();
    if (last < 0) {
        scr_pop();
        return -1;
    }
    int span = (int)bottom - (int)top;
    int rows = span + 1;
    int d = (int)right - (int)left;
    unsigned width = right - left + 1;
    int sel = initial, first = initial > span ? initial - span : 0;
    if (sel < 0) sel = 0;
    if (sel > last) sel = last;
    draw_box(top - 1, left - 1, bottom + 1, right + 1, 4, get_text_attr());
    if (check_mode)
        for (int i = 0; i <= last; i++) write_mark(items[i], d, 1, is_marked(i));
    int shown_first = -1, shown_sel = -1, bulk = 0;
    int result;
    for (;;) {
        if (first != shown_first || bulk) {
            for (int i = 0; i < rows; i++)
                show_line(items, first + i, last, top + (unsigned)i, left, width, sel);
        } else if (sel != shown_sel) {
            show_line(items, shown_sel, last, top + (unsigned)(shown_sel - first), left, width,
                      sel);
            show_line(items, sel, last, top + (unsigned)(sel - first), left, width, sel);
        }
        if (shown_first == -1) transcript_menu(items, last, sel);
        shown_first = first;
        shown_sel = sel;
        bulk = 0;
        int k = get_key();
        if (k == 0)
            k = get_key();
        else if (k >= 'a' && k <= 'z')
            k -= 32;
        if (k == K_ENTER) {
            result = sel;
            break;
        }
        if (k == K_ESC) {
            result = -1;
            break;
        }
        int down = 0;
        switch (k) {
        case 71:
        case 55:
        case 1: sel = first = 0; break;
        case 79:
        case 49:
        case 6:
            sel = last;
            first = last - span;
            break;
        case 72:
        case 56:
        case 5:
        case 19:
            if (sel > 0) {
                if (sel == first) first--;
                sel--;
            }
            break;
        case 80:
        case 50:
        case 4:
        case 24: down = 1; break;
        case 73:
        case 57:
        case 18:
        case 23:
            sel -= span;
            first -= span;
            break;
        case 81:
        case 51:
        case 3:
        case 26:
            sel += span;
            first += span;
            break;
        case 32:
        case 42:
            if (check_mode) write_mark(items[sel], d, 0, set_mark(sel, !is_marked(sel)));
            down = 1;
            break;
        case 43:
            if (check_mode) write_mark(items[sel], d, 0, set_mark(sel, 1));
            down = 1;
            break;
        case 45:
            if (check_mode) write_mark(items[sel], d, 0, set_mark(sel, 0));
            down = 1;
            break;
        case 78:
        case 85:
        case 83:
        case 84:
        case 89:
            if (check_mode) {
                for (int i = 0; i <= last; i++) {
                    int on = k == 83 ? !is_marked(i) : (k == 84 || k == 89);
                    write_mark(items[i], d, 1, set_mark(i, on));
                }
                bulk = 1;
            }
            break;
        default: break;
        }
        if (down && sel < last) {
            if (sel == first + span) first++;
            sel++;
        }
        if (first > last - span) first = last - span;
        if (first < 0) first = 0;
        if (sel < first) sel = first;
        if (sel > first + span) sel = first + span;
        if (sel > last) sel = last;
        // A mark changed on the last line, where the selection cannot move on.
        if (check_mode && (k == 32 || k == 42 || k == 43 || k == 45) && sel == shown_sel &&
            first == shown_first)
            bulk = 1;
    }
    if (check_mode)
        for (int i = 0; i <= last; i++) strip_mark(items[i]);
    scr_pop();
    return result;
}
