// The decompression spinner on the error stream. It is for a person watching: written
// only when the error stream is a terminal (looked at on each call, since the terminal
// console holds the stream in a file while it owns the screen), and a sign with its
// backspace go out together so that a slow terminal never shows them apart.
#include "install/runtime/spinner.h"

#include <unistd.h>

#include <cstdio>

void spinner_steps(unsigned count) {
    static const char signs[] = "-\\|/";
    static unsigned turn;
    // The question goes to the host once per call, not once per sign.
    if (count == 0 || !isatty(2)) return;
    while (count--) {
        char step[2] = {signs[turn++ & 3], '\b'};
        std::fflush(stderr);
        ssize_t done = write(2, step, sizeof step);
        (void)done; // a lost sign is no loss
    }
}
