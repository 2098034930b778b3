// The hand-over of @EXECUTE as the started program and the user see it: the drive
// map reaches the program with roots it can use from its own directory, and a program
// the host will not start leaves the installation going on with its screen, its
// recording and its transcript intact.
#include "tests/support/runs.h"

#include <sys/stat.h>

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

namespace {

RunResult execute(Tree &t, const std::string &program, const std::string &keys,
                  const std::map<std::string, std::string> &env = {}) {
    t.disk("a", project_header() +
                    "@CHDRIVE C\r\n@CHDIR(\"\\\\WORK\")\r\n@FINISH\r\nBEFORE\r\n"
                    "@EXECUTE(\"" +
                    program + "\")\r\nAFTER\r\n@PAUSE\r\n@ENDFINISH\r\n");
    return t.run("A=a,floppy;C=c,hard", keys, env);
}

} // namespace

TEST(ExecuteHandOver, TheProgramFindsTheDrivesFromItsOwnDirectory) {
    // The roots are given relative to where INSTALL starts (its disk); the program
    // starts in C:\WORK and must still find drive C: where INSTALL had it.
    Tree t;
    t.mkdir("c/WORK");
    t.write("c/SHOW.SH",
            "#!/bin/sh\nc=${INSTALL_DRIVES#*C=}\nc=${c%%,*}\nls \"$c\" > \"$E2E_OUT\"\n");
    chmod(t.path("c/SHOW.SH").c_str(), 0755);
    RunResult r = execute(
        t, "C:\\\\SHOW.SH", "",
        {{"INSTALL_DRIVES", "A=.,floppy;C=../c,hard"}, {"E2E_OUT", t.path("out.txt").string()}});
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_EQ(t.read("out.txt"), "SHOW.SH\nWORK\n");
    EXPECT_FALSE(r.mentions("AFTER"));
}

TEST(ExecuteHandOver, AProgramTheHostWillNotStartLeavesTheRunWhole) {
    struct Case {
        const char *name;
        const char *text;
    } cases[] = {
        {"plain text", "just words\n"},
        {"missing interpreter", "#!/no/such/interpreter\n"},
    };
    for (const Case &c : cases) {
        Tree t;
        t.mkdir("c/WORK");
        t.write("c/BAD.SH", c.text);
        chmod(t.path("c/BAD.SH").c_str(), 0755);
        std::string record = t.path("record.txt").string();
        RunResult r = execute(t, "C:\\\\BAD.SH", "x y", {{"INSTALL_RECORD", record}});
        EXPECT_EQ(r.status, 0) << c.name << r.transcript << r.err;
        EXPECT_TRUE(r.mentions("Unable to execute @Execute command")) << c.name << r.transcript;
        // Refused before the hand-over is announced: no [EXEC], and one [EXIT] at the end.
        EXPECT_FALSE(r.mentions("[EXEC ")) << c.name << r.transcript;
        EXPECT_TRUE(
            r.in_order({"> BEFORE", "[KEY x]", "> AFTER", "[KEY y]", "[SCREEN]", "[EXIT 0]"}))
            << c.name << r.transcript;
        // Every key goes on being recorded, so the run replays.
        EXPECT_EQ(t.read("record.txt"), "x\ny\n") << c.name;
    }
}
