// A two-disk installation in a real terminal (tmux): the disk request is answered by
// changing the medium with F12 and a key, and the files land as in a headless run.
#include "tests/engine/engine_util.h"
#include "tests/support/tmux_pane.h"

using namespace engine;

using tmux_pane::quote;

TEST(Terminal, ADiskRequestIsAnsweredWithF12) {
    if (system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    Tree t;
    t.write("a1/ONE.TXT", "one\r\n");
    t.write("a2/TWO.TXT", "two\r\n");
    disk_id(t, "a2", "DISK2");
    first_disk(t, "a1", "DISK1",
               script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE ONE.TXT\r\n@ENDDISK\r\n"
                      "@DEFINEDISK\r\n  @LABEL = \"DISK2\"\r\n  @FILE TWO.TXT\r\n@ENDDISK\r\n"));
    t.mkdir("c");
    // The "|" gives drive A two directories, one per disk; F12 moves the drive on from a1 to a2.
    std::string drives = "A=" + t.path("a1").string() + "|" + t.path("a2").string() +
                         ",floppy,manual;C=" + t.path("c").string() + ",hard";
    // Inherited INSTALL_ settings are cleared, since a caller's INSTALL_CONSOLE=headless would
    // keep the run off the terminal.
    std::string inner =
        "cd " + quote(t.path("a1").string()) +
        " && exec env -u INSTALL_CONSOLE -u INSTALL_KEYS -u INSTALL_TRANSCRIPT -u INSTALL_RECORD"
        " TERM=tmux-256color LC_ALL=C.UTF-8 INSTALL_DRIVES=" +
        quote(drives) + " ./INSTALL";
    // The outer shell outlives the installer: it prints the exit status as a marker for wait_text,
    // then sleeps, because tmux would close the pane and lose its text once the command ended.
    std::string cmd = "sh -c " + quote(inner) + "; echo INSTALL-EXIT-$?; exec sleep 300";
    tmux_pane::Pane p("engine_test");
    p.tmux("new-session -d -x 80 -y 25 " + quote(cmd));
    bool asked = p.wait_text("labeled DISK2 in drive A:");
    // Kept now because later output changes the screen; the checks below print this copy when they
    // fail.
    std::string at_request = p.text();
    // The medium has to change before Space answers the request, or the installer would look at
    // DISK1 again.
    p.keys("F12");
    p.keys("Space");
    bool ended = p.wait_text("INSTALL-EXIT-0");
    std::string at_end = p.text();
    ASSERT_TRUE(asked) << at_request;
    EXPECT_NE(at_request.find("Please place the Master Distribution Disk for"), std::string::npos)
        << at_request;
    ASSERT_TRUE(ended) << at_end;
    EXPECT_EQ(t.read("c/APP/ONE.TXT"), "one\r\n");
    EXPECT_EQ(t.read("c/APP/TWO.TXT"), "two\r\n");
}

TEST(Terminal, TheDecompressionSpinnerTurnsOnlyOnATerminal) {
    // A file of seven blocks: one sign and its backspace per block when the error
    // stream is a terminal, nothing at all in a log.
    if (system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    Tree t;
    t.write("src/BIG.DAT", text(50000));
    ASSERT_EQ(mkdist(t, {"compress", "a1/BIG.CMP", "src/BIG.DAT"}), 0);
    first_disk(
        t, "a1", "DISK1",
        script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE BIG.CMP @DECOMPRESS @OUT BIG.DAT\r\n"
               "@ENDDISK\r\n"));
    t.mkdir("c");
    const std::string drives = "A=a1,floppy;C=c,hard";
    RunResult logged = run(t, drives);
    ASSERT_EQ(logged.status, 0) << logged.transcript << logged.err;
    EXPECT_EQ(logged.err.find('\b'), std::string::npos) << logged.err;

    // The logged run already installed BIG.DAT; left there, it could satisfy the final comparison
    // in place of this run's file.
    fs::remove_all(t.path("c/APP"));
    tmux_pane::Pane p("spinner");
    std::string raw = t.path("raw").string();
    // "read go" holds the shell until Enter arrives, so that the pipe is attached before the
    // installer writes. Standard output is discarded, which leaves only the error stream on the
    // terminal.
    std::string inner =
        "read go; cd " + quote(t.path("a1").string()) +
        " && env -u INSTALL_TRANSCRIPT -u INSTALL_RECORD INSTALL_CONSOLE=headless INSTALL_KEYS="
        " INSTALL_DRIVES=" +
        quote("A=" + t.path("a1").string() + ",floppy;C=" + t.path("c").string() + ",hard") +
        " ./INSTALL >/dev/null; echo INSTALL-EXIT-$?; exec sleep 300";
    p.tmux("new-session -d -x 80 -y 25 " + quote("sh -c " + quote(inner)));
    // The pipe records the raw bytes of the pane; the screen text would show only what the
    // backspaces leave behind.
    p.tmux("pipe-pane -o " + quote("cat >" + quote(raw)));
    p.keys("Enter");
    ASSERT_TRUE(p.wait_text("INSTALL-EXIT-0")) << p.text();
    std::string bytes = t.read("raw");
    EXPECT_EQ(t.read("c/APP/BIG.DAT"), t.read("src/BIG.DAT"));
    // Searching for the first sign skips whatever the terminal echoed before it, such as the Enter
    // key.
    size_t first = bytes.find("-\b");
    ASSERT_NE(first, std::string::npos) << bytes;
    // Seven blocks give seven pairs, 14 bytes. The four signs repeat from the fifth block on, so
    // the seventh is "|".
    EXPECT_EQ(bytes.substr(first, 14), "-\b\\\b|\b/\b-\b\\\b|\b") << bytes;
}
