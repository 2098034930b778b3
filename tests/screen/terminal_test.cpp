// The real terminal: the screen program runs in tmux; keys go in with send-keys and
// the pane is read back with its colours. Checks the blue background in its
// half-block frame, the red error window with its shadow, a menu move, the line
// editor's keys, the terminal given back clean on exit and on a signal, the message
// for a small terminal, and that a recorded terminal session replays headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/tmux_pane.h"

namespace {

using tmux_pane::quote;
using tmux_pane::sh;

// One cell of the pane: its text (one UTF-8 character) and colours (ANSI numbers,
// -1 for the default).
struct Cell {
    std::string ch;
    int fg = -1, bg = -1;
};
using Grid = std::vector<std::vector<Cell>>;

// Reads capture-pane -e output: text with SGR sequences.
Grid parse_pane(const std::string &text) {
    Grid pane;
    std::vector<Cell> row;
    int fg = -1, bg = -1;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\n') {
            pane.push_back(row);
            row.clear();
            i++;
        } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = text.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
            if (end == std::string::npos) break;
            if (text[end] == 'm') {
                std::vector<int> ps;
                std::stringstream ss(text.substr(i + 2, end - i - 2));
                for (std::string p; std::getline(ss, p, ';');)
                    ps.push_back(p.empty() ? 0 : atoi(p.c_str()));
                if (ps.empty()) ps.push_back(0);
                for (size_t k = 0; k < ps.size(); k++) {
                    int p = ps[k];
                    if (p == 0)
                        fg = bg = -1;
                    else if (p >= 30 && p <= 37)
                        fg = p - 30;
                    else if (p >= 90 && p <= 97)
                        fg = p - 90 + 8;
                    else if (p >= 40 && p <= 47)
                        bg = p - 40;
                    else if (p >= 100 && p <= 107)
                        bg = p - 100 + 8;
                    else if (p == 39)
                        fg = -1;
                    else if (p == 49)
                        bg = -1;
                    else if ((p == 38 || p == 48) && k + 2 < ps.size() && ps[k + 1] == 5) {
                        (p == 38 ? fg : bg) = ps[k + 2];
                        k += 2;
                    }
                }
            }
            i = end + 1;
        } else {
            size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            row.push_back({text.substr(i, len), fg, bg});
            i += len;
        }
    }
    if (!row.empty()) pane.push_back(row);
    return pane;
}

const Cell &at(const Grid &p, size_t r, size_t c) {
    static const Cell blank{" ", -1, -1};
    if (r >= p.size() || c >= p[r].size()) return blank;
    return p[r][c];
}

std::string row_text(const Grid &p, size_t r) {
    std::string s;
    if (r < p.size())
        for (const Cell &c : p[r]) s += c.ch;
    return s;
}

// The probe's own tmux server, and a scratch directory for what it writes.
struct Tmux : tmux_pane::Pane {
    std::string dir;

    Tmux() : Pane("screen_test") {
        dir = testing::TempDir();
        if (dir.empty() || dir.back() != '/') dir += '/';
        dir += sock;
        sh("rm -rf " + quote(dir) + " && mkdir -p " + quote(dir));
    }

    // Starts the probe with the given environment; after it ends the pane shows its
    // status and keeps running, so the pane can be read once the terminal is back.
    void start(const std::string &env, int cols = 80, int lines = 25,
               const std::string &term = "tmux-256color") {
        std::string inner =
            "echo $$ >" + quote(dir + "/pid") +
            "; exec env -u INSTALL_CONSOLE -u INSTALL_KEYS -u INSTALL_TRANSCRIPT -u INSTALL_RECORD"
            " TERM=" +
            term + " LC_ALL=C.UTF-8 " + env + " " + SCREEN_PROBE;
        std::string cmd = "sh -c " + quote(inner) + "; echo PROBE-EXIT-$?; exec sleep 300";
        tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(lines) + " " +
             quote(cmd));
    }

    std::string plain() { return text(); }
    Grid coloured() { return parse_pane(tmux("capture-pane -p -e")); }
    std::string format(const std::string &f) { return tmux("display -p " + quote(f)); }
};

bool have_tmux() { return system("tmux -V >/dev/null 2>&1") == 0; }

} // namespace

TEST(TerminalTest, ScreenWindowsMenuEditorAndCleanHandBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    std::string out = t.dir + "/out.txt", rec = t.dir + "/rec.txt";
    std::string disks = t.dir + "/disk";
    sh("mkdir -p " + quote(disks + "1") + " " + quote(disks + "2"));
    std::string drives = "INSTALL_DRIVES=" + quote("A=" + disks + "1|" + disks + "2,floppy");
    std::string tr = t.dir + "/transcript.txt";
    t.start("SCREEN_PROBE_OUT=" + quote(out) + " INSTALL_RECORD=" + quote(rec) +
            " INSTALL_TRANSCRIPT=" + quote(tr) + " " + drives);
    ASSERT_TRUE(t.wait_text("Press the [Esc] key...")) << t.plain();
    ASSERT_TRUE(t.settle());

    Grid p = t.coloured();
    // The blue background inside the half-block frame, bright white on black.
    EXPECT_EQ(at(p, 0, 0).ch, "▄");
    EXPECT_EQ(at(p, 0, 79).ch, "▄");
    EXPECT_EQ(at(p, 24, 0).ch, "▀");
    EXPECT_EQ(at(p, 12, 0).ch, "█");
    EXPECT_EQ(at(p, 12, 79).ch, "█");
    EXPECT_EQ(at(p, 0, 0).fg, 15);
    EXPECT_EQ(at(p, 0, 0).bg, 0);
    EXPECT_EQ(at(p, 20, 40).bg, 4);
    EXPECT_NE(row_text(p, 1).find("Screen probe"), std::string::npos);
    EXPECT_EQ(at(p, 1, 1).fg, 15);
    // The error window: red, double frame, title in the top line, shadow at the right
    // and below.
    size_t title_row = 0;
    for (size_t r = 0; r < p.size(); r++)
        if (row_text(p, r).find(" ERROR ") != std::string::npos) title_row = r;
    ASSERT_GT(title_row, 0u) << t.plain();
    std::string title = row_text(p, title_row);
    EXPECT_NE(title.find("╔"), std::string::npos);
    EXPECT_NE(title.find("╗"), std::string::npos);
    size_t left = 0, right = 0;
    for (size_t c = 0; c < p[title_row].size(); c++) {
        if (p[title_row][c].ch == "╔") left = c;
        if (p[title_row][c].ch == "╗") right = c;
    }
    ASSERT_LT(left, right);
    EXPECT_EQ(at(p, title_row, left).bg, 1);
    EXPECT_EQ(at(p, title_row, left).fg, 15);
    EXPECT_EQ(at(p, title_row + 1, left + 2).bg, 1);
    EXPECT_EQ(at(p, title_row + 1, right).ch, "║");
    EXPECT_EQ(at(p, title_row + 1, right + 1).bg, 0); // shadow beside
    EXPECT_EQ(at(p, title_row + 1, right + 2).bg, 0);
    EXPECT_EQ(at(p, title_row, right + 1).bg, 4); // not beside the top line
    size_t bottom_row = title_row + 5;            // four lines of text
    EXPECT_EQ(at(p, bottom_row, left).ch, "╚");
    EXPECT_EQ(at(p, bottom_row + 1, left + 5).bg, 0); // shadow below
    EXPECT_EQ(at(p, bottom_row + 1, left).bg, 4);

    // Other keys beep; Esc goes on to the menu.
    t.keys("x Escape");
    ASSERT_TRUE(t.wait_text("Drive D:")) << t.plain();
    auto line_of = [&](const Grid &pane, const std::string &text) -> size_t {
        for (size_t r = 0; r < pane.size(); r++)
            if (row_text(pane, r).find(text) != std::string::npos) return r;
        return 0;
    };
    auto highlighted = [&](const std::string &text) {
        Grid q = t.coloured();
        size_t r = line_of(q, text);
        std::string row = row_text(q, r);
        size_t c = 0;
        while (c < q[r].size() && q[r][c].ch != "D") c++;
        return r && at(q, r, c).bg == 15 && at(q, r, c).fg == 0;
    };
    ASSERT_TRUE(t.settle());
    EXPECT_TRUE(highlighted("Drive A:"));
    EXPECT_FALSE(highlighted("Drive C:"));
    t.keys("Down");
    EXPECT_TRUE(t.wait_for([&] { return highlighted("Drive C:") && !highlighted("Drive A:"); }));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Enter Text:")) << t.plain();

    // The line editor: "abc"; Home Del gives "bc", End and typing "bcde"; Ins to
    // overwrite, two Left and X give "bcXe"; Ctrl+Left to the start, Z: "ZcXe".
    t.keys("Home DC End d e IC Left Left X C-Left Z");
    ASSERT_TRUE(t.wait_text("ZcXe")) << t.plain();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("All done.")) << t.plain();
    t.keys("F12 z"); // F12 puts the next disk of the set in; no key is delivered
    ASSERT_TRUE(t.wait_text("PROBE-EXIT-0")) << t.plain();

    // The terminal is given back: the normal screen, the cursor on, no trace left.
    EXPECT_EQ(t.format("#{alternate_on}"), "0\n");
    EXPECT_EQ(t.format("#{cursor_flag}"), "1\n");
    std::string after = t.plain();
    EXPECT_EQ(after.find("█"), std::string::npos) << after;
    EXPECT_EQ(after.find("ERROR"), std::string::npos) << after;
    Grid q = t.coloured();
    EXPECT_EQ(at(q, 0, 0).bg, -1);

    EXPECT_EQ(support::read_file(out), "menu=1\ninput=ZcXe key=13\ndrive A member=2\n");
    EXPECT_NE(support::read_file(rec).find("Insert:A:2\nz\n"), std::string::npos)
        << support::read_file(rec);
    // F12's change is one transcript line (the second disk has no DISK.ID).
    EXPECT_NE(support::read_file(tr).find("\n[DISK A: 2 \"\"]\n[KEY z]\n"), std::string::npos)
        << support::read_file(tr);

    // The person's session, recorded, replays headless to the same answers.
    std::string out2 = t.dir + "/out2.txt";
    std::string replay = "env INSTALL_CONSOLE=headless " + drives + " INSTALL_KEYS=@" + quote(rec) +
                         " SCREEN_PROBE_OUT=" + quote(out2) + " " + SCREEN_PROBE +
                         " </dev/null >/dev/null 2>&1";
    EXPECT_EQ(system(replay.c_str()), 0) << support::read_file(rec);
    EXPECT_EQ(support::read_file(out2), support::read_file(out)) << support::read_file(rec);
}

TEST(TerminalTest, InputBoxCursorIsShownOnTerminalsWithoutAVeryVisibleCursor) {
    // Where the "very visible" cursor has no sequence that turns the cursor on, the
    // insert-mode block falls back to the normal cursor instead of staying hidden.
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (const char *term : {"tmux-256color", "screen", "xterm-256color"}) {
        Tmux t;
        t.start("", 80, 25, term);
        ASSERT_TRUE(t.wait_text("Press the [Esc] key...")) << term << t.plain();
        EXPECT_EQ(t.format("#{cursor_flag}"), "0\n") << term; // no cursor in the window
        t.keys("Escape");
        ASSERT_TRUE(t.wait_text("Drive D:")) << term << t.plain();
        t.keys("Enter");
        ASSERT_TRUE(t.wait_text("Enter Text:")) << term << t.plain();
        // Insert mode, then overwrite, then insert again.
        for (int step = 0; step < 3; step++) {
            EXPECT_TRUE(t.wait_for([&] { return t.format("#{cursor_flag}") == "1\n"; }))
                << term << " after " << step << " Ins";
            t.keys("IC");
        }
        t.keys("Escape Escape");
        t.tmux("kill-server");
    }
}

TEST(TerminalTest, SignalsGiveTheTerminalBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    struct {
        const char *sig;
        int number;
    } cases[] = {{"TERM", 15}, {"HUP", 1}, {"INT", 2}};
    for (const auto &[sig, number] : cases) {
        Tmux t;
        t.start("");
        ASSERT_TRUE(t.wait_text("Press the [Esc] key...")) << t.plain();
        EXPECT_EQ(t.format("#{alternate_on}"), "1\n");
        std::string pid = support::read_file(t.dir + "/pid");
        ASSERT_FALSE(pid.empty());
        sh(std::string("kill -") + sig + " " + pid);
        // The wait for the key ends through the program's own exit, with 128 + signal.
        ASSERT_TRUE(t.wait_text("PROBE-EXIT-" + std::to_string(128 + number))) << sig << t.plain();
        EXPECT_EQ(t.format("#{alternate_on}"), "0\n") << sig;
        EXPECT_EQ(t.format("#{cursor_flag}"), "1\n") << sig;
        EXPECT_EQ(t.plain().find("ERROR"), std::string::npos) << sig;
        t.tmux("kill-server");
    }
}

TEST(TerminalTest, ErrorStreamReportsAppearOnTheGivenBackTerminal) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    t.start("INSTALL_MEMLIMIT=300000 SCREEN_PROBE_HOG=1");
    ASSERT_TRUE(t.wait_text("FATAL ERROR: Out of memory in EMemCalloc, caller: probe hog"))
        << t.plain();
    EXPECT_EQ(t.format("#{alternate_on}"), "0\n");
    ASSERT_TRUE(t.wait_text("Press any key to continue ...")) << t.plain();
    EXPECT_EQ(t.plain().find("PROBE-EXIT-"), std::string::npos); // it waits for the key
    t.keys("q");
    ASSERT_TRUE(t.wait_text("PROBE-EXIT-1")) << t.plain();
}

TEST(TerminalTest, SmallTerminalGetsAClearMessage) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    t.start("", 60, 20);
    ASSERT_TRUE(t.wait_text("PROBE-EXIT-1")) << t.plain();
    std::string text = t.plain();
    EXPECT_NE(text.find("needs at least 80 columns and 25 lines"), std::string::npos) << text;
    EXPECT_EQ(text.find("▄"), std::string::npos) << text;
    EXPECT_EQ(t.format("#{alternate_on}"), "0\n");
}

TEST(TerminalTest, ShrinkingDuringTheRunShowsTheMessageUntilTheSizeIsBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    t.start("");
    ASSERT_TRUE(t.wait_text("Press the [Esc] key...")) << t.plain();
    t.tmux("set -g window-size manual");
    t.tmux("resize-window -x 60 -y 20");
    ASSERT_TRUE(t.wait_text("needs a terminal of at least 80 columns and 25 lines")) << t.plain();
    // Esc is not taken while nobody can see the question. The size comes back only
    // once the probe has read the key and had the time to tell a lone Esc from the
    // start of a sequence; else a busy machine could hand it the new size first.
    std::string pid = support::read_file(t.dir + "/pid");
    ASSERT_FALSE(pid.empty());
    std::string io = "/proc/" + std::to_string(std::stoi(pid)) + "/io";
    auto bytes_read = [&] {
        std::string s = support::read_file(io);
        size_t at = s.find("rchar: ");
        return at == std::string::npos ? -1L : std::stol(s.substr(at + 7));
    };
    long before = bytes_read();
    ASSERT_GE(before, 0) << io;
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for([&] { return bytes_read() > before; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.tmux("resize-window -x 80 -y 25");
    ASSERT_TRUE(t.wait_text("Press the [Esc] key...")) << t.plain();
    EXPECT_NE(t.plain().find("═ ERROR ═"), std::string::npos);
}

TEST(TerminalTest, InputThatEndsStopsTheWaitForAKey) {
    // A terminal whose input is gone (here: at the end of a file) would be waited on
    // for ever; the run ends with status 1 and says why.
    std::string err = testing::TempDir() + "/terminal_eof_err.txt";
    std::string cmd = "TERM=xterm LINES=25 COLUMNS=80 INSTALL_CONSOLE=terminal INSTALL_KEYS= "
                      "timeout 20 " SCREEN_PROBE " </dev/null >/dev/null 2>" +
                      quote(err) + "; echo $?";
    EXPECT_EQ(sh(cmd), "1\n");
    EXPECT_NE(support::read_file(err).find("INSTALL: the terminal gives no more keys"),
              std::string::npos)
        << support::read_file(err);
}
