// The host's terminal for the terminal console; see os_terminal.h.
#include "install/runtime/os_terminal.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

// Wraps the system calls for the terminal, the locale and the signals. Holding the error stream
// points descriptor 2 at a temporary file; releasing it points descriptor 2 back and copies the
// file there. The two share error_stream, whose held_stderr is null while nothing is held.
int os_stdio_is_terminal(void) { return isatty(0) && isatty(1); }

int os_locale_is_utf8(void) { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// The error stream while it is held: the real one's descriptor and the stream that
// collects what is written meanwhile.
static struct HeldErrorStream {
    int real_stderr = -1;
    FILE *held_stderr;
    unsigned changes;
} error_stream;

unsigned os_error_stream_changes(void) { return error_stream.changes; }

void os_hold_error_stream(void) {
    error_stream.held_stderr = tmpfile();
    if (!error_stream.held_stderr) return;
    // Text buffered before the hold must leave while descriptor 2 is still the real stream.
    fflush(stderr);
    error_stream.real_stderr = dup(2);
    // spinner_steps compares this count and asks isatty again once it differs.
    error_stream.changes++;
    if (error_stream.real_stderr < 0 || dup2(fileno(error_stream.held_stderr), 2) < 0) {
        fclose(error_stream.held_stderr);
        error_stream.held_stderr = nullptr;
    }
}

void os_release_error_stream(void) {
    if (!error_stream.held_stderr) return;
    fflush(stderr);
    dup2(error_stream.real_stderr, 2);
    error_stream.changes++;
    close(error_stream.real_stderr);
    error_stream.real_stderr = -1;
    int fd = fileno(error_stream.held_stderr);
    // The file offset is shared with the duplicate that collected the text, so it stands at the
    // end until rewound.
    lseek(fd, 0, SEEK_SET);
    char buf[1024];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        if (write(2, buf, (size_t)n) < 0) break;
    fclose(error_stream.held_stderr);
    error_stream.held_stderr = nullptr;
}

static const int signals_caught[3] = {SIGINT, SIGTERM, SIGHUP};

void os_catch_end_signals(void (*handler)(int)) {
    for (int i = 0; i < 3; i++) {
        struct sigaction sa;
        // Zeroed flags leave out SA_RESTART, so a signal can end a blocked read with EINTR instead
        // of resuming it.
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sigaction(signals_caught[i], &sa, nullptr);
    }
}

int os_read_byte_unechoed(unsigned char *byte) {
    struct termios old, t;
    // Fails when standard input is no terminal; the byte is then read with no settings to restore.
    int have = tcgetattr(0, &old) == 0;
    if (have) {
        t = old;
        // Without ICANON the read returns at the first byte and does not wait for Enter.
        t.c_lflag &= (tcflag_t) ~(ICANON | ECHO);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &t);
    }
    ssize_t n = read(0, byte, 1);
    if (have) tcsetattr(0, TCSANOW, &old);
    return n == 1;
}

int os_wait_input(void) {
    struct pollfd p;
    p.fd = 0;
    p.events = POLLIN;
    p.revents = 0;
    if (poll(&p, 1, -1) < 0) return errno == EINTR ? -1 : 1;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? 1 : 0;
}
