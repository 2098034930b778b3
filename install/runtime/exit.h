// The one way out of INSTALL: every end of a run, whatever its cause, passes through
// program_exit, and the one-line host errors ("INSTALL: ...") through host_error.
// Called by every subsystem that ends a run; the program registers its exit hook
// (the run's buffers, half-written output, start-up edits) at its start.
#pragma once

// How a run ends; the hook tidies up according to it.
enum ExitWay {
    EXIT_COMPLETED = 0, // the run did what it was asked (or @EXIT, the version banner)
    EXIT_ABANDONED = 1, // the user, or an error window with no other way on, gave it up
    EXIT_FATAL = 2,     // a fatal report or a host error
    EXIT_SIGNALLED = 3, // SIGTERM, SIGINT or SIGHUP: status 128 + the signal
};

// The script's @RETURNVALUE (16-bit, initially 0): the status of a completed run, and
// of an abandoned one once the script has set it (set_return_value).
extern short exit_status;
// An abandoned run whose script set no @RETURNVALUE ends with this, so that no failure
// reads as success.
enum { EXIT_STATUS_ABANDONED = 2 };
void set_return_value(short status);
void reset_return_value(void); // 0, not set: as at the start of a run (and no damage)

// A damaged library was reported ("Operation aborted.") and the run went on past it
// with what it could still read: it installed less than the script asked for, so its
// end is that of an abandoned run, not of a completed one (run_damaged).
void note_run_damaged(void);
bool run_damaged(void);

// Called by program_exit before the ordinary exit runs the exit handlers; it may also
// leave by other means (the fuzz harness returns to its next input).
typedef void (*ExitHook)(int way, int status);
void set_exit_hook(ExitHook hook);

// Threads the program runs beside its own (the decompressor's helper that reads a library
// ahead) are stopped and joined by this routine at the start of every end of the run,
// before the hook and the exit handlers; set by whoever starts them (null: none).
typedef void (*ExitStop)(void);
void set_exit_stop(ExitStop stop);

// Ends the program with status through the hook and then the ordinary exit, so that
// the exit handlers restore the screen and free memory.
[[noreturn]] void program_exit(int way, int status);
// The end of an abandoned run: @RETURNVALUE when the script set one, else 2.
[[noreturn]] void program_abandon(void);

// SIGTERM, SIGINT and SIGHUP end the run through program_exit like any other end, so
// that the hook and the exit handlers undo a start-up edit, remove half-written output
// and give the terminal back; the status is 128 + the signal. The handler only notes
// the signal: the run ends at its next safe point (exit_if_signalled, called where the
// program waits for a key and between units of its work), or at its own end if that
// comes first. A second signal before the first is taken up ends the process at once.
void catch_end_signals(void);
void exit_if_signalled(void);

// "INSTALL: " + the text + a line feed on the error stream (host_report), then, for
// host_error, the end of the run with status 1.
void host_report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void host_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
