// The screen module's own state, for its files and its tests; the program goes
// through the routines of screen.h. The cell grid and the cursor are declared with the
// console backends that show them (console.h).
#pragma once

#include "install/screen/console.h"
#include "install/screen/screen.h"

static_assert(int(CONSOLE_ROWS) == int(SCR_ROWS) && int(CONSOLE_COLS) == int(SCR_COLS),
              "one cell grid");

extern Viewport viewport;
extern uint8_t text_attr; // 0x0F until vinit chooses the colour set
extern Window *window_table[WIN_SLOTS];
extern int last_handle; // last handle given out by set_window
extern ScreenSave save_stack[SAVE_DEPTH];
extern int save_depth;               // 0..11
extern const char *screen_error_msg; // "No error" or the last failure of scr_push
extern const unsigned char TAB_STOPS[SCR_COLS];
