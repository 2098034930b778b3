// The terminal console: the 80 x 25 cell buffer drawn through curses in the
// terminal's top-left corner with the PC's 16 colours and code page 437 glyphs, keys
// decoded to PC scan codes, and the terminal given back on every way out (exit,
// program start, SIGINT, SIGTERM, SIGHUP). The only file of the screen module that
// talks to the terminal. curses is linked into INSTALL, which is one static program: a
// headless run pays nothing for it, neither loading nor binding.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/runtime/exit.h"
#include "install/runtime/os_terminal.h"
#include "install/screen/console.h"
#include "install/screen/keys.h"
#include "install/screen/transcript.h"

enum { ROWS = 25, COLS_ = 80 };

// The terminal as curses has it: the screen, whether curses owns the terminal or the
// too-small message is up, the cells and cursor last shown, and the colours in use.
struct TerminalState {
    SCREEN *term;
    int active;    // curses owns the terminal now
    int too_small; // the message is up instead of the screen
    unsigned char shown[ROWS][COLS_][2];
    int shown_valid;
    int cursor_state = -1; // what show_cursor last asked for, -1 unknown
    int colour_mode;       // 0 none, 8 eight colours (+ bold), 16 sixteen
    short pair_of[256];
};
static TerminalState terminal;

// Control-left and friends arrive as sequences that not every terminal description
// names; these codes stand for them.
enum { K_CLEFT = KEY_MAX + 1, K_CRIGHT, K_CHOME, K_CEND };

int console_have_terminal(void) { return os_stdio_is_terminal(); }

// While curses owns the terminal, whatever goes to the error stream (a fatal
// report, the memory manager's message) would land on the screen that is about to
// vanish; it is held aside and written out once the terminal is back.

static void give_back(void) {
    if (!terminal.active) return;
    terminal.active = 0;
    endwin();
    fflush(stdout);
    os_release_error_stream();
}

// PC colour number to curses colour number.
static short curses_colour(int pc) {
    static const short base[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    short c = base[pc & 7];
    if ((pc & 8) && terminal.colour_mode == 16) c = (short)(c + 8);
    return c;
}

static int size_ok(void) { return LINES >= ROWS && COLS >= COLS_; }

static void show_too_small(void) {
    terminal.too_small = 1;
    erase();
    attrset(A_NORMAL);
    mvaddstr(0, 0, "INSTALL needs a terminal of at least 80 columns and 25 lines.");
    mvaddstr(1, 0, "Please enlarge this window.");
    refresh();
}

static void define_sequences(void) {
    static const struct {
        const char *cap;
        const char *seq;
        int code;
    } keys[] = {
        {"kLFT5", "\033[1;5D", K_CLEFT},
        {"kRIT5", "\033[1;5C", K_CRIGHT},
        {"kHOM5", "\033[1;5H", K_CHOME},
        {"kEND5", "\033[1;5F", K_CEND},
    };
    for (const auto &k : keys) {
        define_key(k.seq, k.code);
        char *s = tigetstr((char *)k.cap);
        if (s && s != (char *)-1) define_key(s, k.code);
    }
    define_key("\033Od", K_CLEFT);
    define_key("\033Oc", K_CRIGHT);
}

static int terminal_open(void) {
    if (terminal.active) return 0;
    setlocale(LC_CTYPE, "");
    if (!os_locale_is_utf8()) setlocale(LC_CTYPE, "C.UTF-8");
    if (!terminal.term) terminal.term = newterm(nullptr, stdout, stdin);
    if (!terminal.term) {
        const char *t = getenv("TERM");
        host_report("cannot use the terminal (TERM=%s)", t ? t : "");
        return -1;
    }
    set_term(terminal.term);
    terminal.active = 1;
    if (!size_ok()) {
        give_back();
        host_report("the terminal has %d columns and %d lines; INSTALL needs at least "
                    "80 columns and 25 lines.",
                    COLS, LINES);
        return -1;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    define_sequences();
    terminal.colour_mode = 0;
    if (has_colors()) {
        start_color();
        terminal.colour_mode = COLORS >= 16 ? 16 : 8;
        memset(terminal.pair_of, 0, sizeof terminal.pair_of);
    }
    terminal.shown_valid = 0;
    terminal.cursor_state = -1;
    terminal.too_small = 0;
    erase();
    os_hold_error_stream();
    return 0;
}

static void terminal_close(void) {
    if (!terminal.active) return;
    give_back();
}

static short pair_for(unsigned attr) {
    // The top bit is a bright background, as on a VGA with blinking switched off;
    // with eight colours it falls back to the plain one.
    attr &= 0xFF;
    if (terminal.pair_of[attr]) return terminal.pair_of[attr];
    int p = alloc_pair(curses_colour(attr & 0x0F), curses_colour((attr >> 4) & 0x0F));
    terminal.pair_of[attr] = (short)(p > 0 ? p : 0);
    return terminal.pair_of[attr];
}

static void draw_cell(int r, int c) {
    unsigned char ch = screen_buf[r][c][0], attr = screen_buf[r][c][1];
    wchar_t wc[2] = {(wchar_t)cp437_unicode(ch), 0};
    attr_t a = A_NORMAL;
    short pair = 0;
    if (terminal.colour_mode) {
        pair = pair_for(attr);
        if (terminal.colour_mode == 8 && (attr & 0x08)) a |= A_BOLD;
    } else {
        if (attr & 0x70) a |= A_REVERSE;
        if (attr & 0x08) a |= A_BOLD;
    }
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    mvadd_wch(r, c, &cc);
}

// The cursor as hidden (0), normal (1) or very visible (2, the block of insert mode).
// Several terminal descriptions give "very visible" only as a change of the shown
// cursor's looks (a blink mode) that does not turn a hidden cursor on, or give it no
// sequence at all; so the cursor is first made normal, which every description turns
// on, and the very visible looks are asked for on top where the terminal has them.
static void show_cursor(int want) {
    if (want == terminal.cursor_state) return;
    if (want == 0) {
        curs_set(0);
    } else {
        curs_set(1);
        if (want == 2) curs_set(2);
    }
    terminal.cursor_state = want;
}

static void terminal_flush(void) {
    if (!terminal.active) return;
    if (!size_ok()) {
        if (!terminal.too_small) show_too_small();
        return;
    }
    if (terminal.too_small) {
        terminal.too_small = 0;
        terminal.shown_valid = 0;
        erase();
    }
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS_; c++)
            if (!terminal.shown_valid || memcmp(terminal.shown[r][c], screen_buf[r][c], 2) != 0) {
                draw_cell(r, c);
                memcpy(terminal.shown[r][c], screen_buf[r][c], 2);
            }
    terminal.shown_valid = 1;
    if (cursor_shape == 0xAAAA || cursor_row >= ROWS || cursor_col >= COLS_) {
        show_cursor(0);
        move(ROWS - 1, COLS_ - 1);
    } else {
        show_cursor((cursor_shape >> 8) == 0 ? 2 : 1);
        move(cursor_row, cursor_col);
    }
    refresh();
}

// One wide character or key code into the PC's character code or scan code; 0 for
// a key the installer has no use for.
static int decode(int kind, wint_t wc, int *ch, int *scan) {
    *ch = 0;
    *scan = 0;
    if (kind == KEY_CODE_YES) {
        switch ((int)wc) {
        case KEY_UP: *scan = SC_UP; return 1;
        case KEY_DOWN: *scan = SC_DOWN; return 1;
        case KEY_LEFT: *scan = SC_LEFT; return 1;
        case KEY_RIGHT: *scan = SC_RIGHT; return 1;
        case KEY_HOME: *scan = SC_HOME; return 1;
        case KEY_END: *scan = SC_END; return 1;
        case KEY_PPAGE: *scan = SC_PGUP; return 1;
        case KEY_NPAGE: *scan = SC_PGDN; return 1;
        case KEY_IC: *scan = SC_INS; return 1;
        case KEY_DC: *scan = SC_DEL; return 1;
        case KEY_BACKSPACE: *ch = K_BACKSPACE; return 1;
        case KEY_ENTER: *ch = K_ENTER; return 1;
        case KEY_BTAB: *ch = K_TAB; return 1;
        case K_CLEFT: *scan = SC_CTRL_LEFT; return 1;
        case K_CRIGHT: *scan = SC_CTRL_RIGHT; return 1;
        case K_CHOME: *scan = SC_CTRL_HOME; return 1;
        case K_CEND: *scan = SC_CTRL_END; return 1;
        default:
            if ((int)wc >= KEY_F(1) && (int)wc <= KEY_F(10)) {
                *scan = SC_F1 + ((int)wc - KEY_F(1));
                return 1;
            }
            if ((int)wc == KEY_F(12)) {
                *scan = SC_F12;
                return 1;
            }
            return 0;
        }
    }
    if (wc == 127) {
        *ch = K_BACKSPACE;
        return 1;
    }
    if (wc == '\n') {
        *ch = K_ENTER;
        return 1;
    }
    if (wc < 128) {
        *ch = (int)wc;
        return *ch != 0;
    }
    int b = unicode_to_cp437(wc);
    if (b < 0) return 0;
    *ch = b;
    return 1;
}

// After the terminal was given back (a fatal report on the error stream), one key
// is still wanted: a byte from the terminal without echo.
static int cooked_read(int *ch, int *scan) {
    unsigned char b = 0;
    int got = os_read_byte_unechoed(&b);
    *scan = 0;
    *ch = got ? (b ? b : ' ') : K_ESC;
    return 1;
}

// After a read that gave nothing: 1 when standard input has ended (hung up, closed,
// or readable yet giving nothing again and again), so that the wait would never end.
static int input_ended(int *empty_reads) {
    int wait = os_wait_input();
    if (wait != 0) return wait > 0;
    return ++*empty_reads >= 3;
}

static int terminal_read_key(int *ch, int *scan) {
    if (!terminal.active) return cooked_read(ch, scan);
    terminal_flush();
    int empty_reads = 0;
    for (;;) {
        wint_t wc;
        int kind = get_wch(&wc);
        if (kind == ERR) {
            // A signal breaks the wait: the run ends through its exit, which gives
            // the terminal back.
            exit_if_signalled();
            if (input_ended(&empty_reads)) return 0;
            continue;
        }
        empty_reads = 0;
        if (kind == KEY_CODE_YES && wc == KEY_RESIZE) {
            terminal_flush();
            continue;
        }
        if (terminal.too_small) continue; // keys are not for a screen nobody can see
        if (decode(kind, wc, ch, scan)) return 1;
    }
}

static int terminal_key_waiting(void) {
    if (!terminal.active) return 0;
    nodelay(stdscr, TRUE);
    wint_t wc;
    int kind = get_wch(&wc);
    nodelay(stdscr, FALSE);
    if (kind == ERR) return 0;
    if (kind == KEY_CODE_YES)
        ungetch((int)wc);
    else
        unget_wch((wchar_t)wc);
    if (kind == KEY_CODE_YES && wc == KEY_RESIZE) return 0;
    return 1;
}

static void terminal_beep(void) {}

const ConsoleBackend terminal_console = {
    "terminal",        terminal_open,        terminal_close, terminal_flush,
    terminal_read_key, terminal_key_waiting, terminal_beep,
};
