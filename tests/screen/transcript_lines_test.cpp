// The transcript's "> " lines follow the screen's lines: text written after the cursor
// was moved elsewhere starts a line of its own, as it does on the screen.
#include "tests/support/runs.h"

TEST(TranscriptLines, TextPutAtAnotherRowIsALineOfItsOwn) {
    e2e::Tree t;
    t.disk("a"); // the program, but no INSTALL.DAT beside it
    t.mkdir("c");
    auto r = t.run("A=a,floppy;C=c", "Esc Enter");
    EXPECT_TRUE(
        r.in_order({"> INSTALL.EXE could not find the software you are installing.",
                    "> Please select the INPUT disk drive:",
                    ">        The INPUT disk drive is the disk drive (usually a floppy disk drive)",
                    ">        containing the first disk of the software you are now installing."}))
        << r.transcript;
}
