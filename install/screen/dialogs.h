// The dialogs: the user-abandon exit, continue / Esc / yes-no / retry prompts, the
// Esc check of long work, the input box with its line editor, and the list menu with
// check marks. Called by every subsystem that asks the user something.
#pragma once

#include "install/screen/screen.h"

#include "install/runtime/exit.h"

// Ends the installation: "Execution terminated." into win_error (which != 0) or
// win_anykey, waits for any key and ends the run as abandoned (program_abandon).
[[noreturn]] void terminate_installation(int which);
void wait_key(int window);              // any key continues; Esc abandons
void press_esc(int window);             // "Press the [Esc] key..."; only Esc continues
void esc_prompt(void);                  // win_status; Esc abandons, other keys continue
int ask_yes_no(int window);             // Y 1, N 0, Esc abandons, others ignored
void ask_ok_cancel(int window);         // O continues, C or Esc abandons
int ask_abort_retry_ignore(int window); // R 2, I 0, A or Esc abandons
void ask_retry_abort(int window);       // R continues, A or Esc abandons
int check_user_abort(void);             // Esc while work runs asks whether to abort; 0
// set_file_time's retry (win_alert): 1 Retry, 0 Ignore; Abort ends the run.
int ask_file_time_retry(const char *name, const char *problem, const char *path);

// Character classes of the line editor.
enum {
    EC_ANY = 0,
    EC_DIGITS = 1,
    EC_PATH = 2,
    EC_ALNUM = 3,
    EC_ALPHA = 4,
    EC_HEX = 5,
    EC_PATH_NO_COLON = 6
};
// Both return the key that ended the edit: 13 Enter, 27 Esc on an empty field,
// 72 Up, 80 Down. The buffer holds at least maximum + 1 bytes.
int input_box(const char *prompt, char *buffer, unsigned maximum, int char_class);
int edit_field(unsigned row, unsigned column, unsigned maximum, int fill, char *buffer,
               int char_class, unsigned attr, unsigned width);
extern int edit_insert_mode; // 1 insert (initial), 0 overwrite; kept between fields

// The list menu: the chosen index, or -1 for Esc or a negative last index. In check
// mode the item buffers carry the mark texts " YES" / " NO " while the menu runs and
// must hold right - left + 1 bytes.
int list_menu(char **items, unsigned top, unsigned left, unsigned bottom, unsigned right, int last,
              int initial, int check_mode);
enum { MARK_BYTES = 500 };
int is_marked(int i);
int set_mark(int i, int on); // returns the new bit
void clear_marks(void);
