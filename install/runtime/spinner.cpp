// The decompression spinner on the error stream. It is for a person watching: written
// only when the error stream is a terminal, and a sign with its backspace go out together
// so that a slow terminal never shows them apart. Whether it is a terminal is asked of
// the host once, and again only after the terminal console has held the stream in a file
// or given it back (the only changes of the error stream's descriptor in a run).
#include "install/runtime/spinner.h"

#include <unistd.h>

#include <cstdio>

#include "install/runtime/os_terminal.h"

// What the host said of the error stream, and at which count of its changes.
static struct {
    bool known;
    bool terminal;
    unsigned changes;
} asked;

void spinner_reset(void) { asked.known = false; }

void spinner_steps(unsigned count) {
    static const char signs[] = "-\\|/";
    static unsigned turn;
    if (count == 0) return;
    unsigned changes = os_error_stream_changes();
    if (!asked.known || asked.changes != changes) {
        asked.terminal = isatty(2);
        asked.changes = changes;
        asked.known = true;
    }
    if (!asked.terminal) return;
    while (count--) {
        char step[2] = {signs[turn++ & 3], '\b'};
        std::fflush(stderr);
        ssize_t done = write(2, step, sizeof step);
        (void)done; // a lost sign is no loss
    }
}
