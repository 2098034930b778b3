// The one keyboard wait of faxconf: a single key, not echoed. With no terminal on
// standard input (an unattended run) there is nobody to press it, so it does not wait.
#include "faxconf/faxconf.h"

#include <termios.h>
#include <unistd.h>

void wait_key() {
    std::fflush(stdout);
    if (!isatty(STDIN_FILENO)) return;
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    unsigned char key = 0;
    ssize_t got = read(STDIN_FILENO, &key, 1);
    (void)got;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}
