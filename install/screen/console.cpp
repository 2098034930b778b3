// The keyboard of the screen module and the choice of console: get_key, key_waiting
// and beep on top of the backend in use, the headless backend fed by the key script,
// and the hand-over of the console at exit and at a program start.
#include "install/screen/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/runtime/exit.h"
#include "install/runtime/os.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"
#include "install/screen/transcript.h"

// ---- headless ----

static int headless_open(void) { return 0; }
static void headless_close(void) {}
static void headless_flush(void) {}
static int headless_read_key(int *ch, int *scan) { return keyscript_next(ch, scan); }
// Scripted keys belong to the questions they were written for; a poll for Esc during
// long work must not take them, so nothing ever waits here.
static int headless_key_waiting(void) { return 0; }
static void headless_beep(void) {}

const ConsoleBackend headless_console = {
    "headless",        headless_open,        headless_close, headless_flush,
    headless_read_key, headless_key_waiting, headless_beep,
};

const ConsoleBackend *console = &headless_console;

// Whether the console was prepared and started, whether the scripted keys ran out (the
// screen then went into the transcript), and the scan code owed after a character 0.
struct ConsoleState {
    int started;
    int keys_ran_out; // the screen went into the transcript when they did
    int pending_scan = -1;
    int prepared;
};
static ConsoleState console_state;

static void console_at_exit(int status, void *) {
    if (transcript_active()) {
        if (!console_state.keys_ran_out) transcript_screen();
        transcript_exit(status & 0xFF);
    }
    record_close();
    console_stop();
}

static void console_before_exec(const char *program, const char *args) {
    // The program that replaces us gets the terminal as we found it. The records are
    // written through as they go and close with the process; they stay open in case
    // the program cannot be started and the installation goes on.
    if (transcript_active()) {
        transcript_exec(program, args);
        transcript_screen();
        transcript_handed_over();
    }
    console_stop();
}

static void console_after_failed_exec(void) {
    // The installation goes on: the screen takes the terminal again.
    if (console->open() != 0) console = &headless_console;
}

// The headless console is the one in use when asked for, or when there is no terminal
// and the terminal is not insisted on.
static int wants_headless(void) {
    const char *forced = os_getenv("INSTALL_CONSOLE");
    if (forced && strcmp(forced, "terminal") == 0) return 0;
    return (forced && strcmp(forced, "headless") == 0) || !console_have_terminal();
}

void keyboard_check(void) {
    if (wants_headless() && !os_getenv("INSTALL_KEYS"))
        host_error("no terminal and no INSTALL_KEYS; run it in a terminal or give a key "
                   "script (see README)");
}

void console_prepare(void) {
    if (console_state.prepared) return;
    console_state.prepared = 1;
    int headless = wants_headless();
    if (const char *t = os_getenv("INSTALL_TRANSCRIPT"))
        if (*t) transcript_open(t);
    if (const char *r = os_getenv("INSTALL_RECORD"))
        if (*r) record_open(r);
    if (headless) keyscript_init();
    console = headless ? &headless_console : &terminal_console;
    static bool handlers_set;
    if (!handlers_set) {
        on_exit(console_at_exit, nullptr);
        catch_end_signals();
        handlers_set = true;
    }
    os_exec_hook = console_before_exec;
    os_media_hook = transcript_disk;
    os_exec_resume_hook = console_after_failed_exec;
}

void console_reset(void) {
    console_state = ConsoleState{};
    console = &headless_console;
}

void console_start(void) {
    if (console_state.started) return;
    console_state.started = 1;
    console_prepare();
    if (console->open() != 0) {
        console = &headless_console;
        program_exit(EXIT_FATAL, 1);
    }
}

void console_stop(void) {
    if (console) console->close();
}

void console_keystroke(int *ch, int *scan) {
    for (;;) {
        *ch = 0;
        *scan = 0;
        exit_if_signalled();
        int got = console->read_key(ch, scan);
        exit_if_signalled();
        if (got <= 0) {
            // The key script has no more keys (or a media token it cannot carry out),
            // or the terminal's input has ended.
            if (transcript_active()) transcript_screen();
            console_state.keys_ran_out = 1;
            console_stop();
            if (got < 0) host_error("%s", media_error);
            host_error(console == &headless_console ? "no more scripted keys"
                                                    : "the terminal gives no more keys");
        }
        if (*ch == 0 && *scan == SC_F12) {
            // F12 changes the medium of the drive last asked for; no key is delivered.
            char drive = last_asked_drive();
            if (drive) {
                int member = next_medium(drive);
                if (member) record_media(drive, member);
            }
            continue;
        }
        if (*ch == 0xE0) *ch = 0;
        record_key(*ch, *scan);
        transcript_key(*ch, *scan);
        return;
    }
}

int get_key(void) {
    if (console_state.pending_scan >= 0) {
        int s = console_state.pending_scan;
        console_state.pending_scan = -1;
        return s;
    }
    screen_flush();
    int ch, scan;
    console_keystroke(&ch, &scan);
    if (ch != 0 && ch != 0xE0) return ch;
    console_state.pending_scan = scan;
    return 0;
}

int key_waiting(void) {
    if (console_state.pending_scan >= 0) return 1;
    screen_flush();
    return console->key_waiting();
}

void beep(void) {
    beep_count++;
    console->beep();
    fputc(7, stdout);
    fflush(stdout);
}
