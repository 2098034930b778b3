// The screen module: the 80 x 25 cell screen with its viewport and cursor, the pop-up
// windows, the screen-save stack, frames, colour sets and the video state at start and
// exit. Called by every subsystem that shows text; dialogs.h builds on it.
#pragma once

#include <cstdint>

enum { SCR_ROWS = 25, SCR_COLS = 80, SCR_LAST_ROW = 24, SCR_LAST_COL = 79 };

// Window handles. vinit creates the seven pop-ups in this order, so they always get 1..7.
enum {
    win_screen = 0, // the current viewport: wputs writes straight into it
    win_error = 1,  // " ERROR "
    win_anykey = 2, // " PRESS ANY KEY "
    win_verify = 3, // " VERIFY " (green)
    win_alert = 4,  // " VERIFY " (red)
    win_status = 5,
    win_input = 6,
    win_message = 7,
};
enum { WIN_SLOTS = 10, WIN_LINES = 25, SAVE_DEPTH = 11, WPUTS_BUF = 200, WIN_LINE_MAX = 72 };

// Window flags.
enum { WF_AUTO_SIZE = 0x01, WF_OPEN = 0x02, WF_SHADOW = 0x10 };
enum { CURSOR_HIDDEN = 0xAAAA, BORDER_NONE = 6 };

struct Window {
    uint16_t top, left, bottom, right; // interior (border and shadow lie outside)
    uint16_t centre_row, centre_col;   // the point an auto-sized window is placed about
    uint8_t flags;                     // WF_*
    uint8_t attr;                      // text, border and title
    uint16_t cursor_shape;             // CURSOR_HIDDEN at creation
    uint16_t border;                   // draw_box style 0..5, BORDER_NONE
    uint8_t line_count;
    char *title;            // private copy, or null
    char *lines[WIN_LINES]; // private copies of the stored lines
};

struct ScreenSave {
    uint16_t vp_top, vp_left, vp_bottom, vp_right; // viewport in force at the push
    uint16_t top, left, bottom, right;             // the saved rectangle
    uint16_t cursor_row, cursor_col;
    uint16_t cursor_shape;
    uint8_t text_attr;
    unsigned char *cells; // row after row, char + attribute
};

struct Viewport {
    uint16_t top, left, bottom, right; // inclusive
};

// The module's own state (cells, cursor, viewport, windows, save stack) is kept in
// screen_state.h for the module and its tests; the program goes through the routines.

// Start-up facts (save_video_state); the system variables @VIDEO... publish the video_*.
extern uint8_t display_class; // 7 monochrome, 2 black-and-white, else colour
extern uint8_t mono_flag;     // 1 for the monochrome and black-and-white sets
extern uint8_t start_attr;    // the user's attribute found at start
extern uint16_t start_cursor_shape;
extern uint16_t start_cursor_end;
extern uint16_t video_card;    // @VIDEOCARD  'M' 'C' 'E' 'V' 'U'
extern uint16_t video_monitor; // @VIDEOMONITOR 'M' 'C' 'E' 'U'
extern uint16_t video_ram;     // @VIDEORAM in KB
extern uint8_t video_mode;     // @VIDEOMODE
extern uint16_t video_graph;   // @VIDEOGRAPH

// ---- start and end ----
// The keyboard before the screen, for the program's entry. keyboard_check ends the run
// with one line and status 1 when no key could ever come (no terminal and no
// INSTALL_KEYS at all); keyboard_init opens the key script, the recording and the
// transcript and lets the memory manager's reports wait for their key before vinit.
void keyboard_check(void);
void keyboard_init(void);
void vinit(const char *arg); // arg: the display-mode argument or null
// The screen module's bookkeeping as at the start of a run, for a run started again in
// the same process (the tests' fixtures, after vinit): no scripted keys left, insert
// mode, no window drawn unsaved, no quiet window.
void screen_reset(void);
void save_video_state(void);
void draw_background(void);
void restore_screen_at_exit(void); // the exit handler registered after vinit
[[noreturn]] void fatal_screen_error(const char *message);

// ---- viewport and text ----
int set_viewport(unsigned top, unsigned left, unsigned bottom, unsigned right); // 1 ok, 0 refused
void clear_viewport(void);
void clear_region(unsigned top, unsigned left, unsigned bottom, unsigned right);
void scroll_viewport(unsigned lines);
int scr_putc(int c); // returns c
void scr_puts(const char *text);
// Writes text without wrapping or clipping from (row, col), then the cursor goes to (row, col).
void put_text_at(unsigned row, unsigned col, const char *text, unsigned attr);
void put_cell(unsigned row, unsigned col, int ch, unsigned attr);
void put_attr(unsigned row, unsigned col, unsigned attr);
uint8_t set_text_attr(unsigned attr); // returns the previous value
uint8_t get_text_attr(void);

// ---- windows ----
// Formatted output into a window (win_screen: straight into the viewport). A null
// format stands for " ". Texts from the script or the user go in as arguments.
void wputs(int handle, const char *format, ...) __attribute__((format(printf, 2, 3)));
int set_window(unsigned centre_row, unsigned centre_col, unsigned attr, unsigned border,
               unsigned shadow, const char *title);
void put_window(int handle);
void clear_window(int handle);
void set_window_center(int handle, unsigned row, unsigned col);
unsigned get_window_center_row(int handle);
unsigned get_window_center_col(int handle);

// ---- save stack and frames ----
int scr_push(unsigned top, unsigned left, unsigned bottom, unsigned right); // depth 1..11, 0 failed
void scr_pop(void);
// For a window drawn after scr_push failed: keeps the viewport, cursor and attribute
// for its scr_pop, which then restores them and leaves the entries beneath alone.
void scr_push_unsaved(void);
// Styles: 0 single, 1 double, 2 single vertical/double horizontal, 3 double
// vertical/single horizontal, 4 half blocks, 5 shadow (attributes only).
void draw_box(unsigned top, unsigned left, unsigned bottom, unsigned right, unsigned style,
              unsigned attr);

// ---- cursor ----
unsigned get_cursor_shape(void);
void set_cursor_shape(unsigned value);
void hide_cursor(void);
void block_cursor(void);
void underline_cursor(void);
void get_cursor_pos(unsigned *row, unsigned *col);
void set_cursor_pos(unsigned row, unsigned col);

// ---- keyboard (see keys.h for the scan codes) ----
// A character code, or 0 and then on the next call the scan code of an extended key.
int get_key(void);
int key_waiting(void); // a complete keystroke is waiting (not consumed)
void beep(void);       // BEL to the standard output

// Shows the cell buffer on the console now (the module does this itself before it
// waits for a key and after each output routine; long work may call it).
void screen_flush(void);

// ---- for the dialogs, the console and tests ----
extern unsigned long beep_count; // bells rung so far
// The input box logs itself in the transcript; on suppresses put_window's record.
void screen_quiet_window(int on);
// The screen as the transcript shows it at exit (before restore_screen_at_exit cleared it).
const unsigned char (*screen_rows_at_exit(void))[SCR_COLS][2];
