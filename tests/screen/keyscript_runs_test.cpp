// Key scripts as an unattended run's author writes them: a media token that the drive
// map cannot carry out ends the run at once, naming the token, instead of being passed
// over so that the run goes on with the wrong disk in the drive.
#include "tests/support/runs.h"

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

TEST(KeyScriptRuns, AMediaTokenTheDriveMapCannotCarryOutEndsTheRun) {
    struct Case {
        const char *keys, *message;
    } cases[] = {
        {"Insert:Z:1 x", "INSTALL: Insert:Z:1 in INSTALL_KEYS: drive Z: has no medium 1\n"},
        {"Insert:A:3 x", "INSTALL: Insert:A:3 in INSTALL_KEYS: drive A: has no medium 3\n"},
    };
    for (const Case &c : cases) {
        Tree t;
        t.disk("a", project_header() + "@FINISH\r\nDONE\r\n@PAUSE\r\n@ENDFINISH\r\n");
        t.mkdir("b");
        t.mkdir("c");
        RunResult r = t.run("A=a|b,floppy;C=c,hard", c.keys);
        EXPECT_EQ(r.status, 1) << c.keys << r.transcript;
        EXPECT_EQ(r.err, c.message) << c.keys;
        EXPECT_FALSE(r.mentions("[KEY x]")) << c.keys << r.transcript;
    }
    // the media the map has are taken, the empty drive included
    Tree t;
    t.disk("a", project_header() + "@FINISH\r\nDONE\r\n@PAUSE\r\n@ENDFINISH\r\n");
    t.mkdir("b");
    t.mkdir("c");
    RunResult r = t.run("A=a|b,floppy;C=c,hard", "Insert:A:2 Insert:A:0 Insert:A:1 x");
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_TRUE(r.in_order({"> DONE", "[KEY x]", "[EXIT 0]"})) << r.transcript;
}
