// The standard dialogs: the user-abandon exit, the continue, Esc-only, yes/no,
// ok/cancel and retry prompts, the Esc check of long work, and the input box. Each
// shows a pop-up window that the caller has filled with wputs.
#include "install/screen/dialogs.h"

#include <cstdlib>
#include <cstring>

#include "install/runtime/memory.h"
#include "install/screen/keys.h"
#include "install/screen/screen_state.h"
#include "install/screen/transcript.h"

static void show(int window) {
    if (Window *w = window_table[window]) w->flags |= WF_OPEN;
    put_window(window);
}

static void close_window(int window) {
    if (Window *w = window_table[window]) w->flags &= (uint8_t)~WF_OPEN;
    clear_window(window);
    scr_pop();
}

// A key as the letter dialogs compare it: an extended key's scan code, letters in
// upper case.
static int read_answer(void) {
    int k = get_key();
    if (k == 0) k = get_key();
    if (k >= 'a' && k <= 'z') k -= 32;
    return k;
}

void terminate_installation(int which) {
    int window = which ? win_error : win_anykey;
    if (!which) {
        if (Window *w = window_table[win_anykey]) w->flags &= (uint8_t)~WF_OPEN;
        clear_window(win_anykey);
    }
    wputs(window, "Execution terminated.");
    wputs(window, "Press any key to return to the operating system ...");
    show(window);
    if (get_key() == 0) get_key();
    program_abandon();
}

void wait_key(int window) {
    Window *w = window_table[window];
    char *title = nullptr;
    if (window == win_error && w) {
        title = w->title; // the error window asks for a key without its title
        w->title = nullptr;
    }
    show(window);
    int k = read_answer();
    close_window(window);
    if (title) w->title = title;
    if (k == K_ESC) terminate_installation(0);
}

void press_esc(int window) {
    wputs(window, "Press the [Esc] key...");
    show(window);
    while (read_answer() != K_ESC) beep();
    close_window(window);
}

static unsigned clamp(unsigned v, unsigned lo, unsigned hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

void esc_prompt(void) {
    unsigned row, col;
    get_cursor_pos(&row, &col);
    set_window_center(win_status, clamp(row + 1, 3, 22), clamp(col, 22, 57));
    wputs(win_status, "Press [Esc] to quit, any other key to continue ... ");
    show(win_status);
    int k = read_answer();
    close_window(win_status);
    if (k == K_ESC) terminate_installation(0);
}

int ask_yes_no(int window) {
    show(window);
    for (;;) {
        int k = read_answer();
        if (k == 'Y' || k == 'N') {
            close_window(window);
            return k == 'Y';
        }
        if (k == K_ESC) {
            close_window(window);
            terminate_installation(0);
        }
    }
}

void ask_ok_cancel(int window) {
    wputs(window, "Continue installation: Ok or Cancel (O/C)?");
    show(window);
    for (;;) {
        int k = read_answer();
        if (k == 'O') break;
        if (k == 'C' || k == K_ESC) {
            close_window(window);
            terminate_installation(0);
        }
        beep();
    }
    close_window(window);
}

int ask_abort_retry_ignore(int window) {
    wputs(window, "Do you want to Abort, Retry, or Ignore (A/R/I)?");
    show(window);
    for (;;) {
        int k = read_answer();
        if (k == 'R' || k == 'I') {
            close_window(window);
            return k == 'R' ? 2 : 0;
        }
        if (k == 'A' || k == K_ESC) {
            close_window(window);
            terminate_installation(0);
        }
        beep();
    }
}

void ask_retry_abort(int window) {
    wputs(window, "Do you want to Retry or Abort (R/A)?");
    show(window);
    for (;;) {
        int k = read_answer();
        if (k == 'R') break;
        if (k == 'A' || k == K_ESC) {
            close_window(window);
            terminate_installation(0);
        }
        beep();
    }
    close_window(window);
}

int ask_file_time_retry(const char *name, const char *problem, const char *path) {
    wputs(win_alert, "%s", name);
    wputs(win_alert, "%s", problem ? problem : "");
    wputs(win_alert, "Unable to change time/date information");
    if (path) wputs(win_alert, "for file: %s", path);
    // Retry tries again, Ignore gives up on the time only; Abort ends the run.
    return ask_abort_retry_ignore(win_alert) == 2;
}

int check_user_abort(void) {
    exit_if_signalled();
    if (!key_waiting()) return 0;
    // A key taken by this poll is left out of the recording: a replay has no poll to
    // give it to, and would hand it to the next question instead (after a Y that
    // abandons the run nothing more is recorded: no replay could follow it).
    record_pause(1);
    int k = get_key();
    if (k == 0) {
        get_key();
        record_pause(0);
        return 0;
    }
    if (k == K_ESC) {
        wputs(win_verify, "Do you wish to abort the installation (Y/N)?");
        if (ask_yes_no(win_verify)) terminate_installation(0);
    }
    record_pause(0);
    return 0;
}

int input_box(const char *prompt, char *buffer, unsigned maximum, int char_class) {
    Window *w = window_table[win_input];
    if (!prompt) prompt = "";
    char title[WIN_LINE_MAX + 1];
    unsigned plen = (unsigned)strlen(prompt);
    if (plen > WIN_LINE_MAX) plen = WIN_LINE_MAX;
    memcpy(title, prompt, plen);
    title[plen] = 0;
    unsigned width = 40;
    if (plen > 40) width = plen;
    unsigned blen = (unsigned)strlen(buffer);
    if (blen > width) width = blen > WIN_LINE_MAX ? (unsigned)WIN_LINE_MAX : blen;
    unsigned row = clamp(w->centre_row, 3, 21) + 1;
    int left = (int)w->centre_col - 30;
    if (left < 3) left = 3;
    int right = left + (int)width;
    if (right > 75) {
        right = 75;
        left = 75 - (int)width;
        if (left < 3) left = 3;
    }
    w->top = w->bottom = (uint16_t)row;
    w->left = (uint16_t)left;
    w->right = (uint16_t)right;
    if (w->title) EMemFree(&w->title);
    EMemCalloc(&w->title, plen + 1, 1, "input_box");
    strcpy(w->title, title);
    w->flags &= (uint8_t)~WF_AUTO_SIZE;
    w->flags |= WF_OPEN;
    screen_quiet_window(1);
    put_window(win_input);
    screen_quiet_window(0);
    transcript_input(title, buffer);
    int key = edit_field(row, (unsigned)left + 1, maximum, ' ', buffer, char_class, w->attr,
                         (unsigned)(right - left - 3));
    close_window(win_input);
    return key;
}
