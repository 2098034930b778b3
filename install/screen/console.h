// The console backends behind the screen module: the terminal (ncurses, the PC's 16
// colours and code page 437 glyphs) and the headless console fed by the key script.
// Only the screen module calls these.
#pragma once

#include <cstdint>

// What the backends show: the screen module's cells ([row][col][0 char, 1 attribute])
// and its cursor (shape start * 256 + end; 0xAAAA when hidden).
enum { CONSOLE_ROWS = 25, CONSOLE_COLS = 80 };
extern unsigned char screen_buf[CONSOLE_ROWS][CONSOLE_COLS][2];
extern uint16_t cursor_row, cursor_col;
extern uint16_t cursor_shape;

struct ConsoleBackend {
    const char *name;                    // "terminal" or "headless"
    int (*open)(void);                   // 0 when the console is ready
    void (*close)(void);                 // give the terminal back; may run twice
    void (*flush)(void);                 // show screen_buf and the cursor
    int (*read_key)(int *ch, int *scan); // wait for a keystroke: ch, or ch 0 and scan
    int (*key_waiting)(void);            // 1 when a keystroke is waiting
    void (*beep)(void);
};

extern const ConsoleBackend terminal_console;
extern const ConsoleBackend headless_console;
extern const ConsoleBackend *console; // the one in use; headless until started

// Chooses the backend (terminal when standard input and output are terminals,
// headless otherwise or with INSTALL_CONSOLE=headless; INSTALL_CONSOLE=terminal insists
// on the terminal) and opens the key script, the recording and the transcript, without
// taking the terminal yet: a key can then be read for a report made before vinit.
// Called by keyboard_init and console_start; calling again is harmless.
void console_prepare(void);
// console_prepare, then opens the backend. Called by vinit; calling again is harmless.
void console_start(void);
void console_stop(void); // hands the terminal back
// Neither prepared nor started, as at the program's start; the exit handler and the
// signals stay as the first preparation set them.
void console_reset(void);
// One keystroke through the backend, recorded and put in the transcript.
void console_keystroke(int *ch, int *scan);
// 1 when stdin and stdout are terminals (isatty); lives with the terminal backend.
int console_have_terminal(void);
