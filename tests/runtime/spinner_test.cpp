// The decompression spinner on a real terminal (a pseudo-terminal as the error stream):
// it turns there, stays silent while the terminal console holds the stream in a file,
// and turns again once the stream is given back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "install/runtime/os_terminal.h"
#include "install/runtime/spinner.h"

namespace {

// Everything the terminal has received so far.
std::string drain(int master) {
    std::string got;
    char buf[256];
    struct pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, (size_t)n);
    }
    return got;
}

TEST(Spinner, AsksAboutTheErrorStreamAgainWhenItIsHeldOrGivenBack) {
    int master = -1, slave = -1;
    struct termios raw;
    cfmakeraw(&raw);
    ASSERT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    int saved = dup(2);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(slave, 2), 2);
    spinner_reset();

    spinner_steps(2);
    std::string first = drain(master);
    // Held, the stream is a file: a sign written now would come out on the terminal
    // when the held text follows at the release.
    os_hold_error_stream();
    spinner_steps(1);
    os_release_error_stream();
    std::string while_held = drain(master);
    spinner_steps(1);
    std::string after = drain(master);

    dup2(saved, 2);
    close(saved);
    close(slave);
    close(master);
    spinner_reset();
    EXPECT_EQ(first, "-\b\\\b");
    EXPECT_EQ(while_held, "");
    EXPECT_EQ(after, "|\b");
}

} // namespace
