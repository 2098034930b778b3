// The screen module: cell buffer, viewport and cursor, the character writer, the
// windows and their save stack, frames, colour sets, and the video state at start
// and exit. The console backend (console.h) shows the buffer; nothing here talks to
// the terminal directly.
#include "install/screen/screen.h"
#include "install/screen/screen_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/runtime/exit.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/screen/console.h"
#include "install/screen/dialogs.h"
#include "install/screen/keys.h"
#include "install/screen/transcript.h"

unsigned char screen_buf[SCR_ROWS][SCR_COLS][2];
uint16_t cursor_row, cursor_col;
uint16_t cursor_shape = CURSOR_HIDDEN;
Viewport viewport = {0, 0, SCR_LAST_ROW, SCR_LAST_COL};
uint8_t text_attr = 0x0F;
Window *window_table[WIN_SLOTS];
int last_handle;
ScreenSave save_stack[SAVE_DEPTH];
int save_depth;
const char *screen_error_msg = "No error";
unsigned long beep_count;

uint8_t display_class;
uint8_t mono_flag;
uint8_t start_attr = 0x07;
uint16_t start_cursor_shape = 0x0607;
uint16_t start_cursor_end = 7;
uint16_t video_card, video_monitor, video_ram, video_graph;
uint8_t video_mode;

// Stops at 7, 15, ... 79 for columns 0..78; column 79 has no further stop.
#define STOP8(c) (unsigned char)(((c) + 1) | 7)
#define STOP_ROW(b)                                                                               \
    STOP8(b), STOP8(b + 1), STOP8(b + 2), STOP8(b + 3), STOP8(b + 4), STOP8(b + 5), STOP8(b + 6), \
        STOP8(b + 7)
const unsigned char TAB_STOPS[SCR_COLS] = {STOP_ROW(0),
                                           STOP_ROW(8),
                                           STOP_ROW(16),
                                           STOP_ROW(24),
                                           STOP_ROW(32),
                                           STOP_ROW(40),
                                           STOP_ROW(48),
                                           STOP_ROW(56),
                                           STOP_ROW(64),
                                           STOP8(72),
                                           STOP8(73),
                                           STOP8(74),
                                           STOP8(75),
                                           STOP8(76),
                                           STOP8(77),
                                           STOP8(78),
                                           0};

// A window drawn although its background could not be saved (the error window, a
// menu) still has its scr_pop coming: these entries keep the state to restore then,
// without cells, so that the pop does not take the entry of the window beneath.
enum { UNSAVED_MAX = 8 };
struct UnsavedEntry {
    int depth;
    ScreenSave state;
};

// The screen module's own bookkeeping: the window records vinit starts with, the input
// box's quiet flag, the count of cell writes with the snapshot taken for the exit, and
// the windows drawn unsaved.
struct ScreenRecord {
    Window *window_block;            // the 10 records vinit starts with
    unsigned long window_generation; // mem_generation when they were made
    int quiet_window;                // the input box logs itself, not as a window
    unsigned long screen_writes;     // bumped by every cell write
    unsigned char exit_snapshot[SCR_ROWS][SCR_COLS][2];
    unsigned long snapshot_writes = ~0ul;
    UnsavedEntry unsaved[UNSAVED_MAX]; // see UnsavedEntry
    int unsaved_count;
};
static ScreenRecord screen;

void screen_reset(void) {
    keyscript_clear();
    edit_insert_mode = 1;
    screen.quiet_window = 0;
    screen.unsaved_count = 0;
}

// ---- cells ----

static void cell(unsigned row, unsigned col, int ch, unsigned attr) {
    if (row < SCR_ROWS && col < SCR_COLS) {
        screen_buf[row][col][0] = (unsigned char)ch;
        screen_buf[row][col][1] = (unsigned char)attr;
        screen.screen_writes++;
    }
}

void put_cell(unsigned row, unsigned col, int ch, unsigned attr) { cell(row, col, ch, attr); }

void put_attr(unsigned row, unsigned col, unsigned attr) {
    if (row < SCR_ROWS && col < SCR_COLS) {
        screen_buf[row][col][1] = (unsigned char)attr;
        screen.screen_writes++;
    }
}

static void text_at(unsigned row, unsigned col, const char *text, unsigned attr) {
    for (unsigned i = 0; text[i]; i++) cell(row, col + i, (unsigned char)text[i], attr);
    set_cursor_pos(row, col);
}

void put_text_at(unsigned row, unsigned col, const char *text, unsigned attr) {
    if (!text) return;
    text_at(row, col, text, attr);
    transcript_text(text);
    screen_flush();
}

uint8_t set_text_attr(unsigned attr) {
    uint8_t old = text_attr;
    text_attr = (uint8_t)attr;
    return old;
}

uint8_t get_text_attr(void) { return text_attr; }

void screen_flush(void) {
    if (console && console->flush) console->flush();
}

// ---- cursor ----

unsigned get_cursor_shape(void) { return cursor_shape; }

void set_cursor_shape(unsigned value) {
    if (value == CURSOR_HIDDEN)
        cursor_shape = CURSOR_HIDDEN;
    else
        cursor_shape = (uint16_t)((value & 0xFF00) | (value & 0x0F));
}

void hide_cursor(void) { set_cursor_shape(CURSOR_HIDDEN); }
void block_cursor(void) { set_cursor_shape(start_cursor_end & 0x0F); }
void underline_cursor(void) {
    set_cursor_shape(((start_cursor_end - 1) & 0xFF) << 8 | (start_cursor_end & 0x0F));
}

void get_cursor_pos(unsigned *row, unsigned *col) {
    if (row) *row = cursor_row;
    if (col) *col = cursor_col;
}

// The character writer moves the cursor as it writes; a wrapped line stays one
// transcript line.
static void move_to(unsigned row, unsigned col) {
    cursor_row = (uint16_t)row;
    cursor_col = (uint16_t)col;
}

// A move by anyone else starts text elsewhere on the screen, so the transcript's
// pending "> " line ends there: text put at row 4 and text put at row 16 are two lines.
void set_cursor_pos(unsigned row, unsigned col) {
    if (row != cursor_row || col != cursor_col) transcript_break();
    move_to(row, col);
}

// ---- viewport ----

int set_viewport(unsigned top, unsigned left, unsigned bottom, unsigned right) {
    if (bottom > SCR_LAST_ROW) bottom = SCR_LAST_ROW;
    if (right > SCR_LAST_COL) right = SCR_LAST_COL;
    if (bottom < top || right < left) return 0;
    viewport = {(uint16_t)top, (uint16_t)left, (uint16_t)bottom, (uint16_t)right};
    return 1;
}

// As cell() for each cell of the region, a row at a time (the screen is cleared several
// times before the first window opens).
static void fill(unsigned top, unsigned left, unsigned bottom, unsigned right, unsigned attr) {
    if (left >= SCR_COLS || left > right) return;
    unsigned end = right < SCR_COLS ? right + 1 : (unsigned)SCR_COLS;
    for (unsigned r = top; r <= bottom && r < SCR_ROWS; r++) {
        if (r == top) {
            for (unsigned c = left; c < end; c++) {
                screen_buf[r][c][0] = ' ';
                screen_buf[r][c][1] = (unsigned char)attr;
            }
        } else {
            memcpy(&screen_buf[r][left][0], &screen_buf[top][left][0], (end - left) * 2);
        }
        screen.screen_writes += end - left;
    }
}

void clear_region(unsigned top, unsigned left, unsigned bottom, unsigned right) {
    fill(top, left, bottom, right, text_attr);
    set_cursor_pos(top, left);
}

void clear_viewport(void) {
    clear_region(viewport.top, viewport.left, viewport.bottom, viewport.right);
}

void scroll_viewport(unsigned lines) {
    unsigned height = viewport.bottom - viewport.top + 1;
    unsigned width = viewport.right - viewport.left + 1;
    if (lines >= height) {
        fill(viewport.top, viewport.left, viewport.bottom, viewport.right, text_attr);
        return;
    }
    for (unsigned r = viewport.top; r + lines <= viewport.bottom; r++)
        memmove(&screen_buf[r][viewport.left][0], &screen_buf[r + lines][viewport.left][0],
                width * 2);
    screen.screen_writes++;
    fill(viewport.bottom - lines + 1, viewport.left, viewport.bottom, viewport.right, text_attr);
}

// ---- the character writer ----

int scr_putc(int c) {
    unsigned char ch = (unsigned char)c;
    unsigned row = cursor_row, col = cursor_col;
    if (col < viewport.left) {
        col = viewport.left;
    } else if (col > viewport.right) {
        col = viewport.left;
        row++;
    }
    if (ch < 32 || ch == 127) {
        switch (ch) {
        case 8:
            if (col > viewport.left) col--;
            move_to(row, col);
            cell(row, col, ' ', text_attr);
            transcript_char(8);
            return c;
        case 3: return c;
        case 12:
            clear_viewport();
            transcript_char('\f');
            return c;
        case 9: {
            unsigned stop = col < SCR_COLS ? TAB_STOPS[col] : 0;
            if (stop == 0) {
                scr_putc('\r');
                scr_putc('\n');
            } else {
                move_to(row, stop);
                // The transcript line keeps the blank columns the tab leaves on screen.
                for (unsigned at = col; at < stop; at++) transcript_char(' ');
            }
            return c;
        }
        case 7: beep(); return c;
        default: break;
        }
    }
    if (row < viewport.bottom || (row == viewport.bottom && col < viewport.right && ch != '\n')) {
        if (ch == '\r') {
            move_to(row, viewport.left);
        } else if (ch == '\n') {
            move_to(row + 1, col);
            transcript_char('\n');
        } else {
            cell(row, col, ch, text_attr);
            move_to(row, col + 1);
            transcript_char(ch);
        }
    } else {
        // Scrolling first keeps the bottom-right cell of the viewport unwritten, so a
        // full last line never leaves the cursor outside the viewport.
        scroll_viewport(1);
        if (ch == '\r') {
            move_to(viewport.bottom, viewport.left);
        } else if (ch == '\n') {
            move_to(viewport.bottom, col);
            transcript_char('\n');
        } else {
            cell(viewport.bottom, viewport.left, ch, text_attr);
            move_to(viewport.bottom, viewport.left + 1);
            transcript_char(ch);
        }
    }
    return c;
}

static void puts_raw(const char *text) {
    for (; *text; text++)
        if (scr_putc((unsigned char)*text) == '\n') scr_putc('\r');
}

void scr_puts(const char *text) {
    if (!text) return;
    puts_raw(text);
    screen_flush();
}

// ---- formatted output ----

// Tabs go to the next stop of the column they stand in; a tab with no stop (index
// 79 and beyond) becomes one space, and nothing grows past the buffer.
static void expand_tabs(char *buf) {
    unsigned len = (unsigned)strlen(buf);
    for (unsigned i = 0; i < len; i++) {
        if (buf[i] != '\t') continue;
        unsigned stop = i < SCR_COLS ? TAB_STOPS[i] : 0;
        unsigned n = stop > i ? stop - i : 1;
        if (len + n - 1 > WPUTS_BUF - 1) n = WPUTS_BUF - len; // len < WPUTS_BUF, so n >= 1
        memmove(buf + i + n, buf + i + 1, len - i);           // with the terminator
        memset(buf + i, ' ', n);
        len += n - 1;
        buf[len] = 0;
        i += n - 1;
    }
}

void wputs(int handle, const char *format, ...) {
    char buf[WPUTS_BUF + 1];
    if (!format) {
        strcpy(buf, " ");
    } else {
        va_list ap;
        va_start(ap, format);
        vsnprintf(buf, WPUTS_BUF, format, ap);
        va_end(ap);
    }
    buf[WPUTS_BUF - 1] = 0;
    expand_tabs(buf);
    if (handle == win_screen) {
        scr_puts(buf);
        return;
    }
    if (handle < 0 || handle >= WIN_SLOTS || !window_table[handle]) return;
    Window *w = window_table[handle];
    unsigned len = (unsigned)strlen(buf);
    unsigned remaining = len ? len : 1;
    const char *p = buf;
    while (remaining > 0) {
        unsigned take = remaining < WIN_LINE_MAX ? remaining : (unsigned)WIN_LINE_MAX;
        unsigned n = 0;
        while (n < take && p[n] && p[n] != '\n') n++;
        unsigned consumed = (n < take && p[n] == '\n') ? n + 1 : (n < take ? take : n);
        if (w->line_count < WIN_LINES) {
            if (w->flags & WF_AUTO_SIZE) {
                char *line;
                EMemCalloc(&line, n + 1, 1, "wputs: Allocating space for formatted string");
                memcpy(line, p, n);
                w->lines[w->line_count] = line;
            }
            w->line_count++;
        }
        remaining -= consumed < remaining ? consumed : remaining;
        p += consumed;
    }
}

// ---- windows ----

int set_window(unsigned centre_row, unsigned centre_col, unsigned attr, unsigned border,
               unsigned shadow, const char *title) {
    if (last_handle + 1 >= WIN_SLOTS) fatal_screen_error("Not enough memory: screen.set_window");
    Window *w;
    EMemCalloc(&w, 1, sizeof(Window), "Not enough memory: screen.set_window");
    int handle = ++last_handle;
    window_table[handle] = w;
    w->top = w->bottom = w->centre_row = (uint16_t)centre_row;
    w->left = w->right = w->centre_col = (uint16_t)centre_col;
    w->attr = (uint8_t)attr;
    w->border = (uint16_t)border;
    if (shadow & 1) w->flags |= WF_SHADOW;
    w->flags |= WF_AUTO_SIZE;
    w->cursor_shape = CURSOR_HIDDEN;
    w->line_count = 0;
    if (title) {
        EMemCalloc(&w->title, (unsigned)strlen(title) + 1, 1,
                   "Not enough memory: screen.set_window 2");
        strcpy(w->title, title);
    }
    return handle;
}

static Window *win(int handle) {
    if (handle <= 0 || handle >= WIN_SLOTS) return nullptr;
    return window_table[handle];
}

void set_window_center(int handle, unsigned row, unsigned col) {
    if (Window *w = win(handle)) {
        w->centre_row = (uint16_t)row;
        w->centre_col = (uint16_t)col;
    }
}

unsigned get_window_center_row(int handle) {
    Window *w = win(handle);
    return w ? w->centre_row : 0;
}

unsigned get_window_center_col(int handle) {
    Window *w = win(handle);
    return w ? w->centre_col : 0;
}

void clear_window(int handle) {
    Window *w = win(handle);
    if (!w) return;
    if (w->flags & WF_OPEN) {
        fill(w->top, w->left, w->bottom, w->right, w->attr);
        set_cursor_pos(w->top, w->left);
        text_attr = w->attr;
        return;
    }
    for (int i = 0; i < WIN_LINES; i++)
        if (w->lines[i]) EMemFree(&w->lines[i]);
    w->line_count = 0;
}

// The input box shows itself in the transcript; this keeps put_window from doing so too.
void screen_quiet_window(int on) { screen.quiet_window = on; }

static void save_rect(const Window *w, int r[4]) {
    int s = (w->flags & WF_SHADOW) ? 1 : 0;
    r[0] = w->top;
    r[1] = w->left - 1;
    r[2] = w->bottom + s;
    r[3] = w->right + 2 * s;
    if (w->border != BORDER_NONE) {
        r[0]--;
        r[2]++;
        r[3]++;
    }
}

void put_window(int handle) {
    Window *w = win(handle);
    if (!w) return;
    if (w->flags & WF_AUTO_SIZE) {
        unsigned width = 0;
        for (unsigned i = 0; i < w->line_count; i++) {
            if (i == 21) fatal_screen_error("Diagnostic Error: unterminated array, put_window");
            if (w->lines[i]) {
                unsigned n = (unsigned)strlen(w->lines[i]);
                if (n > width) width = n;
            }
        }
        if (w->title && strlen(w->title) > width) width = (unsigned)strlen(w->title);
        int left = (int)w->centre_col - (int)(width / 2);
        if (left < 1) left = 1;
        int top = (int)w->centre_row - (int)(w->line_count / 2);
        if (top < 0) top = 0;
        w->left = (uint16_t)left;
        w->right = (uint16_t)(left + width + 1);
        w->top = (uint16_t)top;
        w->bottom = (uint16_t)(top + (w->line_count ? w->line_count : 1) - 1);
    }
    // The save rectangle covers the window as placed and as clamped for drawing, so
    // that a window pushed against the screen's edge still comes off cleanly.
    int r[4];
    save_rect(w, r);
    Window clamped = *w;
    if (clamped.top < 2) clamped.top = 2;
    if (clamped.left < 2) clamped.left = 2;
    if (clamped.bottom > 23) clamped.bottom = 23;
    if (clamped.right > 77) clamped.right = 77;
    if (clamped.bottom < clamped.top) clamped.bottom = clamped.top;
    if (clamped.right < clamped.left) clamped.right = clamped.left;
    int c[4];
    save_rect(&clamped, c);
    int top = r[0] < c[0] ? r[0] : c[0], left = r[1] < c[1] ? r[1] : c[1];
    int bottom = r[2] > c[2] ? r[2] : c[2], right = r[3] > c[3] ? r[3] : c[3];
    if (!scr_push((unsigned)top, (unsigned)left, (unsigned)bottom, (unsigned)right)) {
        if (handle != win_error) fatal_screen_error(screen_error_msg);
        scr_push_unsaved();
    }
    text_attr = w->attr;
    set_cursor_shape(w->cursor_shape);
    set_viewport(w->top, w->left, w->bottom, w->right);
    w->flags |= WF_OPEN;
    w->top = clamped.top;
    w->left = clamped.left;
    w->bottom = clamped.bottom;
    w->right = clamped.right;
    if (w->flags & WF_SHADOW) draw_box(w->top - 2, w->left - 2, w->bottom + 2, w->right + 3, 5, 0);
    clear_window(handle);
    if (w->border != BORDER_NONE)
        draw_box(w->top - 1, w->left - 1, w->bottom + 1, w->right + 1, w->border, w->attr);
    if (w->title) {
        uint16_t col = (uint16_t)(w->left + (uint16_t)(w->right - w->left - strlen(w->title)) / 2);
        text_at(w->top - 1, col, w->title, w->attr);
    }
    unsigned limit = (unsigned)(w->right - w->left);
    for (unsigned i = 0; i < w->line_count && i < WIN_LINES; i++) {
        if (!w->lines[i]) continue;
        if (strlen(w->lines[i]) > limit) w->lines[i][limit] = 0;
        text_at(w->top + i, w->left + 1, w->lines[i], w->attr);
    }
    if (!screen.quiet_window && (w->flags & WF_AUTO_SIZE))
        transcript_window(w->title, w->lines,
                          w->line_count < WIN_LINES ? (int)w->line_count : (int)WIN_LINES);
    screen_flush();
}

// ---- save stack ----

int scr_push(unsigned top, unsigned left, unsigned bottom, unsigned right) {
    if (save_depth >= SAVE_DEPTH) {
        screen_error_msg = "Not enough array storage for screen save";
        return 0;
    }
    // Rectangles that reach past the screen (a tall window near the top) are
    // clipped to it; only what is on the screen needs to come back.
    int t = (int)top, l = (int)left, b = (int)bottom, r = (int)right;
    if (t < 0) t = 0;
    if (l < 0) l = 0;
    if (b > SCR_LAST_ROW) b = SCR_LAST_ROW;
    if (r > SCR_LAST_COL) r = SCR_LAST_COL;
    unsigned char *cells = nullptr;
    if (b >= t && r >= l) {
        if (EMemCalloc(&cells, (unsigned)((b - t + 1) * (r - l + 1)), 2, nullptr) || !cells) {
            screen_error_msg = "Not enough memory: screen.scr_push";
            return 0;
        }
        unsigned char *p = cells;
        for (int row = t; row <= b; row++) {
            memcpy(p, &screen_buf[row][l][0], (size_t)(r - l + 1) * 2);
            p += (r - l + 1) * 2;
        }
    } else {
        b = t - 1; // nothing saved
    }
    ScreenSave *s = &save_stack[save_depth];
    s->vp_top = viewport.top;
    s->vp_left = viewport.left;
    s->vp_bottom = viewport.bottom;
    s->vp_right = viewport.right;
    s->top = (uint16_t)t;
    s->left = (uint16_t)l;
    s->bottom = (uint16_t)(b < t ? t : b);
    s->right = (uint16_t)r;
    s->cursor_row = cursor_row;
    s->cursor_col = cursor_col;
    s->cursor_shape = cursor_shape;
    s->text_attr = text_attr;
    s->cells = cells;
    return ++save_depth;
}

void scr_push_unsaved(void) {
    if (screen.unsaved_count >= UNSAVED_MAX) return;
    ScreenSave *s = &screen.unsaved[screen.unsaved_count].state;
    screen.unsaved[screen.unsaved_count++].depth = save_depth;
    s->vp_top = viewport.top;
    s->vp_left = viewport.left;
    s->vp_bottom = viewport.bottom;
    s->vp_right = viewport.right;
    s->cursor_row = cursor_row;
    s->cursor_col = cursor_col;
    s->cursor_shape = cursor_shape;
    s->text_attr = text_attr;
    s->cells = nullptr;
}

// The cursor, text colour and viewport a push kept, shown again.
static void restore_state(const ScreenSave *s) {
    cursor_row = s->cursor_row;
    cursor_col = s->cursor_col;
    cursor_shape = s->cursor_shape;
    text_attr = s->text_attr;
    viewport = {s->vp_top, s->vp_left, s->vp_bottom, s->vp_right};
    screen_flush();
}

void scr_pop(void) {
    if (screen.unsaved_count > 0 && screen.unsaved[screen.unsaved_count - 1].depth == save_depth) {
        // The most recent push was one that saved nothing: only the state comes back.
        ScreenSave *s = &screen.unsaved[--screen.unsaved_count].state;
        restore_state(s);
        return;
    }
    if (save_depth == 0) fatal_screen_error("Internal Error - scr_pop");
    ScreenSave *s = &save_stack[--save_depth];
    if (s->cells) {
        unsigned width = s->right - s->left + 1;
        unsigned char *p = s->cells;
        for (unsigned row = s->top; row <= s->bottom; row++) {
            memcpy(&screen_buf[row][s->left][0], p, width * 2);
            p += width * 2;
        }
        screen.screen_writes++;
        EMemFree(&s->cells);
    }
    restore_state(s);
}

// ---- frames ----

void draw_box(unsigned top, unsigned left, unsigned bottom, unsigned right, unsigned style,
              unsigned attr) {
    static const unsigned char chars[5][7] = {
        // top-left, top-right, bottom-left, bottom-right, vertical, top, bottom
        {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4, 0xC4}, {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD, 0xCD},
        {0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD, 0xCD}, {0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4, 0xC4},
        {0xDC, 0xDC, 0xDF, 0xDF, 0xDB, 0xDC, 0xDF},
    };
    int t = (int)top, l = (int)left, b = (int)bottom, r = (int)right;
    int w = r - l;
    if (style == 5) {
        for (int row = t + 2; row <= b - 1; row++) {
            put_attr((unsigned)row, (unsigned)(r - 1), 0x07);
            put_attr((unsigned)row, (unsigned)r, 0x07);
        }
        for (int i = 0; i < w - 3; i++) put_attr((unsigned)b, (unsigned)(l + 4 + i), 0x0F);
        return;
    }
    if (style > 4 || w < 1) return;
    const unsigned char *k = chars[style];
    cell(t, l, k[0], attr);
    for (int i = 1; i < w; i++) cell(t, l + i, k[5], attr);
    cell(t, r, k[1], attr);
    for (int row = t + 1; row < b; row++) {
        cell(row, l, k[4], attr);
        cell(row, r, k[4], attr);
    }
    cell(b, l, k[2], attr);
    for (int i = 1; i < w; i++) cell(b, l + i, k[6], attr);
    cell(b, r, k[3], attr);
}

// ---- start and end ----

void save_video_state(void) {
    // The console is always taken as a VGA colour adapter in 80 x 25 text mode, the
    // same in the terminal and headless, so that a recorded run replays alike.
    unsigned adapter = 3, display = 2;
    unsigned long memory = 256ul * 1024;
    start_attr = 0x07;
    start_cursor_end = 7;
    start_cursor_shape = 0x0607;
    video_ram = (uint16_t)(memory / 1024);
    switch (adapter) {
    case 0:
        video_card = 'M';
        video_mode = 7;
        video_graph = 0;
        break;
    case 1:
        video_card = 'C';
        video_mode = 3;
        video_graph = 6;
        break;
    case 2:
        video_card = 'E';
        video_mode = 3;
        video_graph = 3;
        break;
    case 3:
    case 8:
        video_card = 'V';
        video_mode = 3;
        video_graph = 3;
        break;
    default:
        video_card = 'U';
        video_mode = 7;
        video_graph = 0;
        break;
    }
    display_class = video_mode;
    switch (display) {
    case 0: video_monitor = 'M'; break;
    case 1: video_monitor = 'C'; break;
    case 2:
    case 13: video_monitor = 'E'; break;
    default: video_monitor = 'U'; break;
    }
}

static int same_word(const char *a, const char *b) {
    for (; *a && *b; a++, b++) {
        char x = *a >= 'a' && *a <= 'z' ? (char)(*a - 32) : *a;
        if (x != *b) return 0;
    }
    return *a == *b;
}

// Gives back the windows, their texts and the saved screens of an earlier start; after
// EMemFreeAll (the end of an earlier run) they are gone already and are only dropped.
static void forget_windows(void) {
    bool live = screen.window_generation == mem_generation;
    for (int i = 0; i < WIN_SLOTS; i++) {
        Window *w = window_table[i];
        window_table[i] = nullptr;
        if (!w || !live) continue;
        for (int j = 0; j < WIN_LINES; j++)
            if (w->lines[j]) EMemFree(&w->lines[j]);
        if (w->title) EMemFree(&w->title);
        if (!(screen.window_block && w >= screen.window_block &&
              w < screen.window_block + WIN_SLOTS))
            EMemFree(&w);
    }
    if (screen.window_block && live) EMemFree(&screen.window_block);
    screen.window_block = nullptr;
    screen.unsaved_count = 0;
    while (save_depth > 0) {
        ScreenSave *s = &save_stack[--save_depth];
        if (s->cells && live) EMemFree(&s->cells);
        s->cells = nullptr;
    }
}

// The memory manager's report has gone to the error stream; the terminal is handed
// back first so that the report can be read while the key is awaited.
static void wait_one_key(void) {
    console_stop();
    get_key();
}

void keyboard_init(void) {
    console_prepare();
    mem_wait_key_hook = wait_one_key;
}

void vinit(const char *arg) {
    forget_windows(); // a second start (tests) begins from nothing
    EMemCalloc(&screen.window_block, WIN_SLOTS, sizeof(Window), "vinit");
    screen.window_generation = mem_generation;
    for (int i = 0; i < WIN_SLOTS; i++) window_table[i] = &screen.window_block[i];
    save_video_state();
    last_handle = 0;
    mono_flag = 0;
    if (arg) {
        if (*arg == '-' || *arg == '/') arg++;
        if (same_word(arg, "BW80") || same_word(arg, "BW")) {
            display_class = 2;
            mono_flag = 1;
        }
        if (same_word(arg, "MONO")) {
            display_class = 7;
            mono_flag = 1;
        }
    }
    int set = display_class == 7 ? 1 : display_class == 2 ? 2 : 0; // colour, mono, bw
    if (set) {
        mono_flag = 1;
        text_attr = 0x0F;
    } else {
        text_attr = 0x1F;
    }
    struct Std {
        unsigned row, col_colour, col_other;
        const char *title;
        uint8_t attr[3];
    };
    static const Std table[7] = {
        {9, 39, 40, " ERROR ", {0x4F, 0x0F, 0x78}},
        {15, 39, 40, " PRESS ANY KEY ", {0x2F, 0x0F, 0x78}},
        {13, 39, 40, " VERIFY ", {0x2F, 0x0F, 0x78}},
        {13, 39, 40, " VERIFY ", {0x4F, 0x0F, 0x78}},
        {20, 0, 0, nullptr, {0x2F, 0x0F, 0x78}},
        {0, 0, 0, nullptr, {0x2F, 0x0F, 0x0F}},
        {9, 39, 39, nullptr, {0x4F, 0x0F, 0x0F}},
    };
    for (const Std &s : table)
        set_window(s.row, set ? s.col_other : s.col_colour, s.attr[set], 1, set ? 0 : 1, s.title);
    set_viewport(0, 0, SCR_LAST_ROW, SCR_LAST_COL);
    set_cursor_pos(0, 0);
    screen_error_msg = "No error";
    console_start();
    mem_wait_key_hook = wait_one_key;
    file_time_retry_hook = ask_file_time_retry;
}

void draw_background(void) {
    set_viewport(0, 0, SCR_LAST_ROW, SCR_LAST_COL);
    unsigned attr = mono_flag ? 0x0F : 0x1F;
    clear_viewport();
    text_attr = (uint8_t)attr;
    clear_viewport();
    draw_box(0, 0, SCR_LAST_ROW, SCR_LAST_COL, 4, 0x0F);
    set_cursor_pos(1, 1);
    set_viewport(1, 1, 23, 78);
    screen_flush();
}

void restore_screen_at_exit(void) {
    // What was on the screen just before it is cleared is what the transcript shows
    // at exit; it stays valid until something is written again.
    memcpy(screen.exit_snapshot, screen_buf, sizeof screen_buf);
    text_attr = start_attr;
    set_viewport(0, 0, SCR_LAST_ROW, SCR_LAST_COL);
    clear_viewport();
    set_cursor_shape(start_cursor_shape);
    screen.snapshot_writes = screen.screen_writes;
    screen_flush();
}

// The rows to show as the screen at exit: the snapshot taken by the last restore
// when nothing was written since, else the screen as it stands.
const unsigned char (*screen_rows_at_exit(void))[SCR_COLS][2] {
    if (screen.snapshot_writes == screen.screen_writes) return screen.exit_snapshot;
    return screen_buf;
}

void fatal_screen_error(const char *message) {
    console_stop();
    fprintf(stderr, "\n%s\n", message);
    fputs("Press any key to continue ...", stderr);
    fflush(stderr);
    get_key();
    program_exit(EXIT_FATAL, 1);
}
