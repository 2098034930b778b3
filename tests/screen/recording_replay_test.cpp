// A run recorded in the real terminal replays headless to the same result, also when
// the user typed during the copying: the poll for Esc there takes those keys (here Esc,
// then N to go on), and a replay has no such poll to give them to.
#include "tests/support/runs.h"
#include "tests/support/tmux_pane.h"

#include <cstdio>

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

using tmux_pane::quote;

TEST(RecordingReplay, KeysTakenByThePollDuringCopyingAreNotReplayedToTheNextQuestion) {
    if (system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    Tree t;
    t.mkdir("c");
    t.disk("a", project_header() + "@DISPLAY\r\n   Ready to copy.\r\n   @PAUSE\r\n@ENDDISPLAY\r\n"
                                   "@DEFINEDISK\r\n  @LABEL = \"Demo Disk 1\"\r\n"
                                   "  @FILE README.TXT @OUT *.*\r\n@ENDDISK\r\n"
                                   "@FINISH\r\nDONE\r\n@PAUSE\r\n@ENDFINISH\r\n");
    t.write("a/README.TXT", std::string(20000, 'r'));
    ASSERT_EQ(system((std::string(MKDIST_BIN) + " diskid " + quote(t.path("a").string()) +
                      " Demo 1.0 'Demo Disk 1' >/dev/null")
                         .c_str()),
              0);
    std::string record = t.path("record.txt").string();
    std::string drives = t.absolute_drives("A=a,floppy;C=c,hard");
    std::string inner = "cd " + quote(t.path("a").string()) +
                        " && exec env -u INSTALL_CONSOLE -u INSTALL_KEYS -u INSTALL_TRANSCRIPT"
                        " TERM=tmux-256color LC_ALL=C.UTF-8 INSTALL_RECORD=" +
                        quote(record) + " INSTALL_DRIVES=" + quote(drives) + " ./INSTALL";
    std::string cmd = "sh -c " + quote(inner) + "; echo INSTALL-EXIT-$?; exec sleep 300";
    tmux_pane::Pane p("explore_record");
    p.tmux("new-session -d -x 80 -y 25 " + quote(cmd));
    ASSERT_TRUE(p.wait_text("Press [Esc] to quit")) << p.text();
    // typed ahead in one go: x answers the pause; Esc and N wait for the copying
    p.tmux("send-keys x Escape n");
    ASSERT_TRUE(p.wait_text("DONE")) << p.text();
    ASSERT_TRUE(p.wait_text("Press any key")) << p.text();
    p.tmux("send-keys y");
    ASSERT_TRUE(p.wait_text("INSTALL-EXIT-0")) << p.text();
    ASSERT_EQ(t.read("c/APP/README.TXT").size(), 20000u);

    EXPECT_EQ(t.read("record.txt"), "x\ny\n");
    std::filesystem::remove_all(t.path("c/APP"));
    RunResult r = t.run("A=a,floppy;C=c,hard", "@" + record);
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_TRUE(r.in_order({"> DONE", "[KEY y]", "[EXIT 0]"})) << r.transcript;
    EXPECT_FALSE(r.mentions("Execution terminated.")) << r.transcript;
    EXPECT_EQ(t.read("c/APP/README.TXT").size(), 20000u);
}
