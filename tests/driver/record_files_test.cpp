// The record files an unattended run asks for: one that cannot be written stops the
// run at once with one line naming it, as the key recording and the transcript do,
// rather than a run that leaves no record and looks as if it made nothing.
#include "tests/support/runs.h"

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

TEST(RecordFiles, ARecordFileThatCannotBeWrittenStopsTheRun) {
    Tree t;
    t.disk("a", project_header() + "@MKDIR (\"C:\\\\MADE\")\r\n");
    t.mkdir("c");
    std::string nowhere = t.path("no/such/dir/file.txt").string();
    struct Case {
        const char *setting, *message;
    } cases[] = {
        {"INSTALL_TRACE", "INSTALL: bad INSTALL_TRACE setting \""},
        {"INSTALL_RECORD", "INSTALL: cannot write the key recording "},
    };
    for (const Case &c : cases) {
        RunResult r = t.run("A=a,floppy;C=c,hard", "", {{c.setting, nowhere}});
        EXPECT_EQ(r.status, 1) << c.setting << r.err;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.setting << r.err;
        EXPECT_FALSE(t.exists("c/MADE")) << c.setting;
    }
    // a trace file that can be written is made and the run goes on
    RunResult r = t.run("A=a,floppy;C=c,hard", "", {{"INSTALL_TRACE", t.path("trace").string()}});
    EXPECT_EQ(r.status, 0) << r.err << r.transcript;
    EXPECT_TRUE(t.exists("c/MADE"));
    EXPECT_TRUE(t.exists("trace"));
}
