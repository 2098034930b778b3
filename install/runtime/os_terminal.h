// The host's terminal as the terminal console needs it: whether standard input and
// output are terminals, the locale's character set, the error stream held aside while
// the screen is up, the signals after which the terminal must be given back, one byte
// read without echo once the screen is gone, and the wait for standard input.
// Used by the terminal console (screen/term_curses.cpp) and, for the signals, the one
// exit (runtime/exit.cpp).
#pragma once

// 1 when standard input and standard output are both terminals.
int os_stdio_is_terminal(void);
// 1 when the character set of the current locale is UTF-8.
int os_locale_is_utf8(void);

// While held, what is written to the error stream goes to a temporary file; released,
// that text follows on the real error stream. Releasing what is not held does nothing.
void os_hold_error_stream(void);
void os_release_error_stream(void);
// Counts the holds and releases: the error stream is the same descriptor (and so the
// same kind of file) for as long as this number stays the same.
unsigned os_error_stream_changes(void);

// SIGINT, SIGTERM and SIGHUP call handler(sig) for the rest of the process.
void os_catch_end_signals(void (*handler)(int));

// One byte from standard input without echo or line editing: 1 and the byte, or 0 at
// the end of input or on an error.
int os_read_byte_unechoed(unsigned char *byte);

// Waits until standard input is readable: 0 when it is, 1 when it has ended (hung up,
// closed, or the wait failed), -1 when a signal interrupted the wait.
int os_wait_input(void);
