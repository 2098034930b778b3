// A small interactive installation in the real terminal: INSTALL runs in tmux on an
// 80 x 25 pane; keys go in with send-keys and the pane is read back. The script shows
// a text with @PAUSE, the drive menu, the subdirectory question and a check-box group
// menu, and its finishing block reports the answers.
#include "tests/support/runs.h"
#include "tests/support/tmux_pane.h"

#include <cstdio>

using e2e::project_header;
using e2e::Tree;

using tmux_pane::quote;

TEST(Terminal, InteractiveScriptRunsToItsFinishingBlock) {
    if (system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    Tree t;
    t.mkdir("c");
    t.mkdir("d");
    t.disk("a", project_header() +
                    "@DISPLAY\r\n   Welcome to the demo.\r\n   @PAUSE\r\n@ENDDISPLAY\r\n"
                    "@GETOUTDRIVE\r\n   Pick the drive:\r\n@SUPPRESS A\r\n@ENDOUTDRIVE\r\n"
                    "@GETSUBDIR\r\n   Pick the directory:\r\n@ENDSUBDIR\r\n"
                    "@GETGROUPS\r\n@CHECKBOX\r\n   Pick the parts:\r\n"
                    "@SET A = \"Programs\"\r\n@SET B = \"Manuals\"\r\n@ENDGROUPS\r\n"
                    "@FINISH\r\nRESULT @OUTDRIVE:@SUBDIR\r\n"
                    "@IF (A [= @GROUP)\r\nGROUP-A\r\n@ENDIF\r\n"
                    "@IF (B [= @GROUP)\r\nGROUP-B\r\n@ENDIF\r\n"
                    "@PAUSE\r\n@ENDFINISH\r\n");
    std::string drives = t.absolute_drives("A=a,floppy;C=c;D=d");
    std::string inner = "cd " + quote(t.path("a").string()) +
                        " && exec env -u INSTALL_CONSOLE -u INSTALL_KEYS -u INSTALL_TRANSCRIPT"
                        " TERM=tmux-256color LC_ALL=C.UTF-8 INSTALL_DRIVES=" +
                        quote(drives) + " ./INSTALL";
    std::string cmd = "sh -c " + quote(inner) + "; echo INSTALL-EXIT-$?; exec sleep 300";
    tmux_pane::Pane p("e2e_compiler");
    p.tmux("new-session -d -x 80 -y 25 " + quote(cmd));

    ASSERT_TRUE(p.wait_text("Welcome to the demo.")) << p.text();
    ASSERT_TRUE(p.wait_text("Press [Esc] to quit")) << p.text();
    p.keys("x");
    ASSERT_TRUE(p.wait_text("Pick the drive:")) << p.text();
    ASSERT_TRUE(p.wait_text("Drive D:")) << p.text();
    EXPECT_EQ(p.text().find("Drive A:"), std::string::npos);
    p.keys("Down Enter");
    ASSERT_TRUE(p.wait_text("Please Enter The Subdirectory Name")) << p.text();
    p.keys("Escape");
    p.keys("-l " + quote("tools"));
    p.keys("Enter");
    ASSERT_TRUE(p.wait_text("Pick the parts:")) << p.text();
    ASSERT_TRUE(p.wait_text("Manuals")) << p.text();
    p.keys("Down Space Enter");
    ASSERT_TRUE(p.wait_text("RESULT D:\\TOOLS")) << p.text();
    ASSERT_TRUE(p.wait_text("GROUP-B")) << p.text();
    EXPECT_EQ(p.text().find("GROUP-A"), std::string::npos) << p.text();
    p.keys("x");
    ASSERT_TRUE(p.wait_text("INSTALL-EXIT-0")) << p.text();
}
