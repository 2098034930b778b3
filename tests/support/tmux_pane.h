// Driving a program in a real terminal: a private tmux server per test process, keys
// sent with send-keys and the pane read back as text. Used by the terminal tests of
// the installation runs.
#pragma once

#include "tests/support/waiting.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace tmux_pane {

// The standard output of a shell command.
inline std::string sh(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The text as one single-quoted shell word.
inline std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// One tmux server on its own socket, named by the caller and the process; the server
// goes with the object.
struct Pane {
    std::string sock;
    explicit Pane(const std::string &name) : sock(name + "_" + std::to_string(getpid())) {}
    ~Pane() { sh("tmux -L " + sock + " kill-server >/dev/null 2>&1"); }
    Pane(const Pane &) = delete;
    Pane &operator=(const Pane &) = delete;
    std::string tmux(const std::string &args) {
        return sh("tmux -L " + sock + " -f /dev/null " + args + " 2>/dev/null");
    }
    std::string text() { return tmux("capture-pane -p -J"); }
    void keys(const std::string &k) { tmux("send-keys " + k); }
    // Looks at the pane until the text is on it (waiting::until's bound).
    bool wait_text(const std::string &t) {
        return waiting::until([&] { return text().find(t) != std::string::npos; });
    }
    // Looks until the condition holds (waiting::until's bound).
    template <class F> bool wait_for(F &&cond) { return waiting::until(cond); }
    // Waits until the pane, colours and all, stays the same between two looks a while
    // apart: a screen drawn in more than one write is then seen whole, not half-way.
    bool settle() {
        std::string before = tmux("capture-pane -p -e");
        return waiting::until([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string now = tmux("capture-pane -p -e");
            bool same = now == before;
            before = now;
            return same;
        });
    }
};

} // namespace tmux_pane
