// End-to-end runs of INSTALL on small scripts: the phases of a run, exit statuses,
// jumps, @CHAIN, the finishing block with @PAUSE and @EXECUTE, and syntax errors.
// Each test writes its script onto a temporary disk A: (floppy) with C: as the target.
#include "tests/support/runs.h"

#include <sys/stat.h>

#include <set>

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

namespace {

// A: is the floppy the script is read from and C: the hard disk installed to; a and c are
// directories inside the test's tree. The fixture and the tests that do not go through
// run_script() have to create both themselves.
const char *const DRIVES = "A=a,floppy;C=c,hard";

// A display block whose text is one line.
std::string show(const std::string &text) { return "@DISPLAY\r\n" + text + "\r\n@ENDDISPLAY\r\n"; }

// The map is fixed here and the last parameter passes extra environment settings.
RunResult run_script(Tree &t, const std::string &script, const std::string &keys = "",
                     const std::map<std::string, std::string> &env = {}) {
    t.disk("a", script);
    t.mkdir("c");
    return t.run(DRIVES, keys, env);
}

} // namespace

// The progress line comes after the texts of the script body and before the finishing block. The
// line behind @ENDFINISH is bare text outside any block; it must not show up even in an error
// report, since the run ends at @ENDFINISH.
TEST(Run, PhasesComeInTheirOrder) {
    Tree t;
    RunResult r = run_script(t, project_header() + show("FIRST TEXT") +
                                    "@FINISH\r\nFINISH TEXT\r\n@ENDFINISH\r\nNEVER READ\r\n");
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_TRUE(r.in_order(
        {"> FIRST TEXT", "> Installing Demo - Please Wait . . .", "> FINISH TEXT", "[EXIT 0]"}))
        << r.transcript;
    EXPECT_FALSE(r.mentions("NEVER READ"));
}

TEST(Run, TerseProjectShowsTheSingleProgressLine) {
    Tree t;
    RunResult r = run_script(t, project_header("  @TERSE\r\n"));
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_FALSE(r.mentions("Installing Demo")) << r.transcript;
    EXPECT_TRUE(r.mentions("Installing Files - ")) << r.transcript;
}

TEST(Run, ExitStatuses) {
    // @EXIT ends the run at once with 255: the 7 set before it is dropped and the 9 after it is
    // not reached. @ABORT also stops reading, but keeps the 3. A status of 0 that the script chose
    // differs from no choice at all: @RETURNVALUE(0) before @ABORT gives 0, @ABORT alone gives 2.
    // So whether a status was chosen has to be kept apart from its value.
    struct Case {
        const char *statements;
        const char *keys;
        int status;
    } cases[] = {
        {"", "", 0},
        {"@RETURNVALUE(7)\r\n", "", 7},
        {"@RETURNVALUE(7)\r\n@EXIT\r\n"
         "@RETURNVALUE(9)\r\n",
         "", 255},
        // An abandoned run ends with the status the script chose, and with 2 when it
        // chose none: a failure never reads as success.
        {"@RETURNVALUE(3)\r\n@ABORT\r\n@RETURNVALUE(9)\r\n", "Enter", 3},
        {"@RETURNVALUE(4)\r\n@GETOUTDRIVE\r\n@ENDOUTDRIVE\r\n", "Esc Enter", 4},
        {"@RETURNVALUE(0)\r\n@ABORT\r\n", "Enter", 0},
        {"@ABORT\r\n", "Enter", 2},
        {"@GETOUTDRIVE\r\n@ENDOUTDRIVE\r\n", "Esc Enter", 2},
        // The last disk is never put in: its request is given up.
        {"@DEFINEDISK\r\n  @LABEL = \"DISK2\"\r\n  @FILE X.TXT\r\n@ENDDISK\r\n", "Esc Enter", 2},
        // A fatal report keeps 1 whatever the script chose.
        {"@RETURNVALUE(5)\r\n@NOSUCHWORD\r\n", "Esc Esc", 1},
    };
    for (const auto &c : cases) {
        Tree t;
        RunResult r = run_script(t, project_header() + c.statements, c.keys);
        EXPECT_EQ(r.status, c.status) << c.statements << r.transcript << r.err;
        // The closing line of the transcript must carry the same number as the process status, so
        // a run that records one status and returns another fails here.
        EXPECT_TRUE(r.has_line("[EXIT " + std::to_string(c.status) + "]")) << r.transcript;
    }
}

TEST(Run, SyntaxErrorNamesTheLineAndEndsWithStatusOne) {
    Tree t;
    // The reported number counts the lines of project_header() and the blank line before @ENDDISK,
    // so a change to the header's length moves the 8 expected below.
    RunResult r = run_script(t, project_header() + "\r\n@ENDDISK\r\n" + show("NOT REACHED"), "Esc");
    EXPECT_EQ(r.status, 1);
    auto w = r.window("ERROR");
    // Stops the test when no error window was found, because w[0] on an empty list would be
    // undefined.
    ASSERT_FALSE(w.empty()) << r.transcript;
    EXPECT_EQ(w[0], "LINE: 8 SYNTAX ERROR:");
    EXPECT_TRUE(r.mentions("\"@ENDDISK\"")) << r.transcript;
    EXPECT_TRUE(r.mentions("was not expected"));
    EXPECT_FALSE(r.mentions("NOT REACHED"));
}

// This syntax error is not fatal: Esc closes the report and the display block still runs. The
// script sets @OUTDRIVE itself, because a run without an output drive would end with status 1 and
// hide the point of the test.
TEST(Run, ScriptWithoutProjectDefinitionIsReportedAndGoesOn) {
    Tree t;
    RunResult r = run_script(t, "@OUTDRIVE = C\r\n" + show("STILL RUNS"), "Esc");
    EXPECT_EQ(r.status, 0) << r.transcript;
    auto w = r.window("ERROR");
    ASSERT_GE(w.size(), 1u) << r.transcript;
    EXPECT_EQ(w[0], "LINE: 1 SYNTAX ERROR:");
    // The word in the report is the one that was expected, not the @OUTDRIVE that was found in its
    // place.
    EXPECT_TRUE(r.mentions("\"@DEFINEPROJECT\""));
    EXPECT_TRUE(r.mentions("expected but not found"));
    EXPECT_TRUE(r.has_line("> STILL RUNS"));
}

// Three values are missing, and each has its own report that takes one Esc. None of them is fatal,
// so the status stays 0. The one value that is given must not be reported.
TEST(Run, ProjectDefinitionReportsMissingValues) {
    Tree t;
    RunResult r =
        run_script(t, "@DEFINEPROJECT\r\n@OUTDRIVE = C\r\n@ENDPROJECT\r\n", "Esc Esc Esc");
    EXPECT_EQ(r.status, 0) << r.transcript;
    for (const char *name : {"\"@SUBDIR\"", "\"@NAME\"", "\"@VERSION\""})
        EXPECT_TRUE(r.mentions(name)) << name << r.transcript;
    EXPECT_FALSE(r.mentions("\"@OUTDRIVE\""));
}

TEST(Run, OutputDriveCheck) {
    // A null message marks the case that succeeds. Q lies beyond the map's last drive, so it
    // becomes C and the finishing block prints it; the other two cases end with a report and
    // status 1.
    struct Case {
        const char *drive;
        int status;
        const char *message;
    } cases[] = {
        {"", 1, "The output drive letter was not specified"},
        {"@OUTDRIVE = A\r\n", 1, "The output drive cannot be the same as the input drive"},
        // Above the last present drive: lowered to it (C), and the run goes on.
        {"@OUTDRIVE = Q\r\n", 0, nullptr},
    };
    for (const auto &c : cases) {
        Tree t;
        std::string script = "@DEFINEPROJECT\r\n@NAME = \"Demo\"\r\n@VERSION = \"1\"\r\n"
                             "@SUBDIR = \"\\\\APP\"\r\n" +
                             std::string(c.drive) + "@ENDPROJECT\r\n" +
                             "@FINISH\r\nOUT=@OUTDRIVE\r\n@ENDFINISH\r\n";
        // Both Esc keys are passed to every case. The one that succeeds shows no report, and keys
        // left unused at the end do not change its status.
        RunResult r = run_script(t, script, "Esc Esc");
        EXPECT_EQ(r.status, c.status) << c.drive << r.transcript;
        if (c.message) {
            EXPECT_TRUE(r.mentions(c.message)) << r.transcript;
        } else {
            EXPECT_TRUE(r.has_line("> OUT=C")) << r.transcript;
        }
    }
}

TEST(Jumps, ForwardBackwardAndIntoABlock) {
    Tree t;
    // The first jump skips a display block. The loop then raises @N from 0 to 1, 2 and 3; at 3 the
    // test @N < 3 fails and the run goes on with COUNT=3. The jump to Inside finds the label
    // inside:, so letter case does not matter. It enters the display block in the middle, and the
    // block shows just the text after the label.
    std::string script = project_header() +
                         "@DEFINEVARS\r\n@INTEGER @N = 0\r\n@ENDVARS\r\n"
                         "@GOTO forward\r\n" +
                         show("SKIPPED FORWARD") +
                         "forward:\r\n"
                         "back:\r\n"
                         "@N = (@N + 1)\r\n"
                         "@IF (@N < 3)\r\n"
                         "@GOTO back\r\n"
                         "@ENDIF\r\n" +
                         show("COUNT=@N") +
                         "@GOTO Inside\r\n"
                         "@DISPLAY\r\nNOT SHOWN\r\ninside:\r\nSHOWN INSIDE\r\n@ENDDISPLAY\r\n" +
                         show("AFTER BLOCK");
    RunResult r = run_script(t, script);
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_FALSE(r.mentions("SKIPPED FORWARD"));
    EXPECT_TRUE(r.in_order({"> COUNT=3", "> SHOWN INSIDE", "> AFTER BLOCK"})) << r.transcript;
    EXPECT_FALSE(r.mentions("NOT SHOWN"));
}

// The text read before the jump is still shown, but the question of the first block is not asked.
// The reader enters the second block at its label, so NOT THIS is passed over, and the one Enter
// in the key script is enough for the whole run.
TEST(Jumps, FromABlockIntoALaterBlockOfTheSameKind) {
    Tree t;
    std::string script =
        project_header() + "@GETSUBDIR\r\nFIRST BLOCK\r\n@GOTO second\r\n@ENDSUBDIR\r\n" +
        show("BETWEEN") + "@GETSUBDIR\r\nNOT THIS\r\nsecond:\r\nSECOND BLOCK\r\n@ENDSUBDIR\r\n" +
        show("SUBDIR=@SUBDIR");
    // Only the second block asks: its answer is the default text.
    RunResult r = run_script(t, script, "Enter");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(r.in_order({"> FIRST BLOCK", "> SECOND BLOCK", "> SUBDIR=\\APP"})) << r.transcript;
    EXPECT_FALSE(r.mentions("BETWEEN"));
    EXPECT_FALSE(r.mentions("NOT THIS"));
}

TEST(Jumps, FromADiskBlockIntoALaterDiskBlock) {
    Tree t;
    // The identification file gives the disk in A: the label ONE, which both blocks ask for. The
    // disk is therefore already in the drive and no request comes up, which matters because the
    // run has no keys.
    t.write("a/DISK.ID", "Demo\r\n1.0\r\nONE\r\n");
    RunResult r = run_script(t, project_header() +
                                    "@DEFINEDISK\r\n@LABEL = \"ONE\"\r\n@GOTO later\r\n"
                                    "@ENDDISK\r\n" +
                                    show("BETWEEN") +
                                    "@DEFINEDISK\r\nlater:\r\n@LABEL = \"ONE\"\r\n@ENDDISK\r\n" +
                                    show("AFTER"));
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_FALSE(r.mentions("BETWEEN"));
    EXPECT_TRUE(r.has_line("> AFTER")) << r.transcript;
}

TEST(Jumps, Failures) {
    // A forward search still reads the script on its way, so a stray @ENDDISK between the jump and
    // its label is reported before the label is reached. Inside @FINISH two situations have their
    // own message: a label already seen before the block cannot be jumped to, and one that stands
    // after @ENDFINISH is not found from within the block. Labels appear in upper case in the
    // messages, however they were written.
    struct Case {
        const char *statements;
        const char *message;
    } cases[] = {
        {"@GOTO nowhere\r\n", "@Goto() label \"NOWHERE\" not found"},
        // The end of the script right after the name still names it.
        {"@GOTO nowhere", "@Goto() label \"NOWHERE\" not found"},
        {"@FINISH\r\n@GOTO nowhere", "@Goto() label \"NOWHERE\" not found"},
        {"@GOTO later\r\n@ENDDISK\r\nlater:\r\n", "\"@ENDDISK\""},
        {"outside:\r\n@FINISH\r\n@GOTO outside\r\n@ENDFINISH\r\n",
         "Cannot use @Goto to exit the @Finish block"},
        {"@FINISH\r\n@GOTO nowhere\r\n@ENDFINISH\r\nnowhere:\r\n",
         "No destination for local @Goto inside @Finish block"},
    };
    for (const auto &c : cases) {
        Tree t;
        RunResult r = run_script(t, project_header() + c.statements, "Esc");
        EXPECT_EQ(r.status, 1) << c.statements << r.transcript;
        EXPECT_TRUE(r.mentions(c.message)) << c.message << "\n" << r.transcript;
    }
}

TEST(Jumps, LabelDefinedTwiceKeepsTheFirst) {
    Tree t;
    // With the first label kept, @N goes 1, then 11 on falling through the second label, then 12
    // after the jump back, where the test @N >= 2 leaves the loop. If the second label won, @N
    // would climb by tens from 11 to 101 and the result would be COUNT=101.
    std::string script = project_header() +
                         "@DEFINEVARS\r\n@INTEGER @N = 0\r\n@ENDVARS\r\n"
                         "twice:\r\n@N = (@N + 1)\r\n"
                         "@IF (@N >= 2)\r\n@GOTO done\r\n@ENDIF\r\n"
                         "twice:\r\n@N = (@N + 10)\r\n"
                         // A bound, so that a wrong winner cannot loop for ever.
                         "@IF (@N > 100)\r\n@GOTO done\r\n@ENDIF\r\n"
                         "@GOTO twice\r\n"
                         "done:\r\n" +
                         show("COUNT=@N");
    RunResult r = run_script(t, script);
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(r.has_line("> COUNT=12")) << r.transcript;
}

// The key x has to come between the pause message and the text after it, which shows that the
// block really waits and does not print ahead.
TEST(Finish, LocalJumpPauseAndText) {
    Tree t;
    std::string script = project_header() +
                         "@FINISH\r\nBEFORE JUMP\r\n@GOTO later\r\nSKIPPED TEXT\r\nlater:\r\n"
                         "AFTER JUMP\r\n@PAUSE\r\nAFTER PAUSE\r\n@ENDFINISH\r\n";
    RunResult r = run_script(t, script, "x");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(r.in_order({"> BEFORE JUMP", "> AFTER JUMP", "> Press any key to continue ...",
                            "[KEY x]", "> AFTER PAUSE"}))
        << r.transcript;
    EXPECT_FALSE(r.mentions("SKIPPED TEXT"));
}

// Esc at the pause abandons the run, where the x of the test above continued it. Enter closes the
// final window, and the 6 chosen before the block becomes the status.
TEST(Finish, PauseEscAbandons) {
    Tree t;
    RunResult r = run_script(
        t, project_header() + "@RETURNVALUE(6)\r\n@FINISH\r\n@PAUSE\r\nNO\r\n@ENDFINISH\r\n",
        "Esc Enter");
    EXPECT_EQ(r.status, 6) << r.transcript;
    EXPECT_TRUE(r.mentions("Execution terminated."));
    EXPECT_FALSE(r.has_line("> NO"));
}

// Tests of @EXECUTE share a small shell script on drive C: that records how it was called. The
// test framework builds a new fixture object for each test, so every test starts with its own tree
// and no out.txt.
class Execute : public ::testing::Test {
protected:
    Tree t;
    void SetUp() override {
        t.mkdir("c");
        // The helper writes each argument on a line of its own in brackets. The brackets show
        // where one argument ends and the next begins: "two words" passed as one gives [two
        // words], passed as two it gives two lines.
        t.write("c/HELPER.SH",
                "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$E2E_OUT\"\n");
        // The execute permission is needed because the helper is started directly as a program,
        // through its #! line.
        chmod(t.path("c/HELPER.SH").c_str(), 0755);
    }
    // Puts the statement between two texts. AFTER EXEC appears when @EXECUTE fails and the block
    // goes on, and is missing when the program took over. The script is written anew on each call,
    // so a test may call this more than once in the same tree.
    RunResult go(const std::string &statement, const std::string &keys = "") {
        t.disk("a", project_header() + "@FINISH\r\nBEFORE EXEC\r\n" + statement +
                        "\r\nAFTER EXEC\r\n@ENDFINISH\r\n");
        // The environment setting reaches the helper through INSTALL and names a file at the top
        // of the tree, which the tests then read as out.txt.
        return t.run(DRIVES, keys, {{"E2E_OUT", t.path("out.txt").string()}});
    }
};

// With one string the first word is the program and the rest its arguments. The quoted part stays
// a single argument and loses its quotes.
TEST_F(Execute, OneStringIsSplitIntoProgramAndArguments) {
    RunResult r = go("@EXECUTE(\"C:\\\\HELPER.SH one \\\"two words\\\" three\")");
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_EQ(t.read("out.txt"), "[one]\n[two words]\n[three]\n");
    EXPECT_TRUE(r.has_line("> BEFORE EXEC")) << r.transcript;
    EXPECT_FALSE(r.mentions("AFTER EXEC"));
}

TEST_F(Execute, ProgramAndArgumentTexts) {
    // The form without parentheses works as well. The separate argument text is split at its
    // blank, so "a b" arrives as two arguments.
    RunResult r = go("@EXECUTE \"C:\\\\HELPER.SH\", \"a b\"");
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_EQ(t.read("out.txt"), "[a]\n[b]\n");
    // The hand-over closes the transcript before the program starts: the program and
    // its arguments, the screen, and the status the run hands over with.
    auto ls = r.lines();
    // The closing part is 29 lines long: the [EXEC] line, [SCREEN], 25 screen rows, [END] and
    // [EXIT 0]. Counting from the end keeps the checks independent of what came before. This
    // length check must come first, because the subtractions below are unsigned and would wrap
    // round on a shorter transcript. The text of the block stands in the second screen row.
    ASSERT_GE(ls.size(), 29u) << r.transcript;
    EXPECT_EQ(ls[ls.size() - 29], "[EXEC C:\\HELPER.SH a b]") << r.transcript;
    EXPECT_EQ(ls[ls.size() - 28], "[SCREEN]");
    EXPECT_EQ(ls[ls.size() - 26], "BEFORE EXEC") << r.transcript;
    EXPECT_EQ(ls[ls.size() - 2], "[END]");
    EXPECT_EQ(ls.back(), "[EXIT 0]");
}

TEST_F(Execute, NamesResolvedThroughTheDriveMapAndPath) {
    // TOOL is a copy of the helper without an extension, so the name TOOL.EXE in the statement has
    // no file of exactly that name.
    t.write("c/BIN/TOOL", t.read("c/HELPER.SH"));
    chmod(t.path("c/BIN/TOOL").c_str(), 0755);
    // An extension that the host file does not have is dropped.
    RunResult r = go("@EXECUTE(\"C:\\\\BIN\\\\TOOL.EXE\", \"x y\")");
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_EQ(t.read("out.txt"), "[x]\n[y]\n");
    // A bare name is looked for in PATH.
    RunResult p = go("@EXECUTE(\"true\")");
    EXPECT_EQ(p.status, 0) << p.transcript << p.err;
    EXPECT_FALSE(p.mentions("AFTER EXEC"));
}

TEST_F(Execute, FailureIsShownAndTheBlockGoesOn) {
    // The @RETURNVALUE is placed after the failing statement, so the final status of 5 proves that
    // the block was read further. The x answers the wait that follows the error message; without
    // it the run would have no key there.
    RunResult r = go("@EXECUTE(\"C:\\\\MISSING.EXE\", \"x\")\r\n@RETURNVALUE(5)", "x");
    EXPECT_EQ(r.status, 5) << r.transcript << r.err;
    EXPECT_TRUE(r.mentions("Unable to execute @Execute command")) << r.transcript;
    EXPECT_TRUE(r.in_order({"> BEFORE EXEC", "[KEY x]", "> AFTER EXEC"})) << r.transcript;
    EXPECT_FALSE(t.exists("out.txt"));
}

// Drive A: is backed by two directories, a1 and a2, as two disks of a set. The first argument of
// @CHAIN is the label of the disk wanted, matched by DISK.ID in a2, the second the script on it,
// the third the label to start from. The text before there: is therefore skipped.
TEST(Chain, ContinuesOnTheOtherDiskOfTheSet) {
    Tree t;
    t.disk("a1", project_header() + "old:\r\n" + show("FIRST SCRIPT") +
                     "@CHAIN(\"SECOND\", \"A:\\\\INSTALL.DAT\", \"there\")\r\n" +
                     show("NOT AFTER CHAIN"));
    t.write("a2/DISK.ID", "Demo\r\n1.0\r\nSECOND\r\n");
    t.write("a2/INSTALL.DAT",
            show("SKIPPED IN SECOND") + "there:\r\n" + show("SECOND SCRIPT") + "@GOTO old\r\n");
    t.mkdir("c");
    // The one Esc is kept for the error at the end, so the change from a1 to a2 has to happen
    // without a key.
    RunResult r = t.run("A=a1|a2,floppy;C=c,hard", "Esc", {}, {}, "a1/INSTALL");
    EXPECT_TRUE(r.in_order({"> FIRST SCRIPT", "> SECOND SCRIPT"})) << r.transcript << r.err;
    EXPECT_FALSE(r.mentions("NOT AFTER CHAIN"));
    EXPECT_FALSE(r.mentions("SKIPPED IN SECOND"));
    // The labels of the first script are gone.
    EXPECT_TRUE(r.mentions("@Goto() label \"OLD\" not found")) << r.transcript;
    // The label old exists in the first script alone. The jump to it from the second script fails
    // and ends the run with status 1.
    EXPECT_EQ(r.status, 1);
}

TEST(CommandLine, VersionSwitchAndDisplayArgument) {
    // The switch counts in either case and with further arguments behind it. Every case ends with
    // status 0, so the status cannot tell a banner from a normal run; the output and the
    // transcript have to.
    struct Case {
        std::vector<std::string> args;
        bool banner;
    } cases[] = {
        {{"-v"}, true},
        {{"-V"}, true},
        {{"-v", "extra"}, true},
        {{"/v"}, false}, // a display-mode argument, ignored
        {{"mono", "extra"}, false},
    };
    for (const auto &c : cases) {
        Tree t;
        t.disk("a", project_header() + show("RAN"));
        t.mkdir("c");
        RunResult r = t.run(DRIVES, "", {}, c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
        EXPECT_EQ(r.out.rfind("INSTALL", 0) == 0, c.banner) << c.args[0] << r.out;
        // Banner and script exclude each other: a run that prints the banner must not execute the
        // script, and one that ignores its argument must.
        EXPECT_EQ(r.has_line("> RAN"), !c.banner) << c.args[0] << r.transcript;
        if (c.banner) {
            EXPECT_TRUE(r.transcript.empty()) << "the screen was touched";
        }
    }
}

TEST(CommandLine, ScriptIsLookedForBesideTheProgram) {
    // Two scripts with different texts are present, one in the program's own directory and one in
    // the root of the same drive. The program is started from a/SETUP, so finding FROM ROOT would
    // mean that the search went by the drive and not by the program's place.
    Tree t;
    t.disk("a/SETUP", project_header() + show("FROM SETUP"));
    t.write("a/INSTALL.DAT", project_header() + show("FROM ROOT"));
    t.mkdir("c");
    RunResult r = t.run(DRIVES, "", {}, {}, "a/SETUP/INSTALL");
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_TRUE(r.has_line("> FROM SETUP")) << r.transcript;
    EXPECT_FALSE(r.mentions("FROM ROOT"));
}

TEST(Disks, ImmediateModeShowsTheProgressTextOnceAtTheFirstDisk) {
    Tree t;
    t.write("a/DISK.ID", "Demo\r\n1.0\r\nDISK ONE\r\n");
    // The same block is used twice around the text BETWEEN. In immediate mode the first one is
    // worked off where it stands, so the progress line comes before BETWEEN; the second must not
    // bring it again.
    std::string disk = "@DEFINEDISK\r\n@LABEL = \"DISK ONE\"\r\n@ENDDISK\r\n";
    RunResult r = run_script(t, project_header() + show("BEFORE") + "@IMMEDIATE = 1\r\n" + disk +
                                    show("BETWEEN") + disk);
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_TRUE(r.in_order({"> BEFORE", "> Installing Demo - Please Wait . . .", "> BETWEEN"}))
        << r.transcript;
    int count = 0;
    // Each comparison adds 0 or 1, so the sum is the number of lines that match exactly.
    for (const auto &l : r.lines()) count += l == "> Installing Demo - Please Wait . . .";
    EXPECT_EQ(count, 1) << r.transcript;
}

// The project leaves out @OUTDRIVE. That alone would be reported at the end of the script too, so
// the text after the disk block is what shows where the run stopped.
TEST(Disks, FirstDiskNeedsTheOutputDrive) {
    Tree t;
    RunResult r = run_script(t,
                             "@DEFINEPROJECT\r\n@NAME = \"Demo\"\r\n@VERSION = \"1.0\"\r\n"
                             "@SUBDIR = \"\\\\APP\"\r\n@ENDPROJECT\r\n"
                             "@DEFINEDISK\r\n@LABEL = \"X\"\r\n@ENDDISK\r\n" +
                                 show("AFTER DISK"),
                             "Esc Esc");
    EXPECT_EQ(r.status, 1) << r.transcript;
    EXPECT_TRUE(r.mentions("The output drive letter was not specified")) << r.transcript;
    EXPECT_FALSE(r.mentions("AFTER DISK")); // refused at the disk, not at the end
}

TEST(Run, OutOfMemoryBeforeTheScreenWaitsForAKeyLikeTheLaterReports) {
    // Ever larger caps: each report made before the screen exists (the script path,
    // the project record, the window records, the standard windows) names its caller,
    // takes one key and ends with status 1 and the transcript's closing lines, as the
    // reports from the copy buffers on do.
    Tree t;
    t.disk("a", project_header());
    t.mkdir("c");
    const std::string head = "FATAL ERROR: Out of memory in EMemCalloc, caller: ";
    std::set<std::string> callers;
    // Each step raises the cap by about a quarter: 1, 2, 3, 4, 6, 8 and so on. The + 1 is needed
    // because integer division leaves 1 * 5 / 4 at 1 and the loop would not advance. The steps
    // must stay small enough for some cap to fall on each early allocation, or a caller expected
    // at the end would be skipped.
    for (unsigned limit = 1; limit < 100000; limit = limit * 5 / 4 + 1) {
        RunResult r = t.run(DRIVES, "x y", {{"INSTALL_MEMLIMIT", std::to_string(limit)}});
        size_t at = r.err.find(head);
        // A run without the message stops the test here, as the text cut out below is counted from
        // this position. The loop therefore has to reach the caller init before a cap is large
        // enough for the run to succeed.
        ASSERT_NE(at, std::string::npos) << limit << ": " << r.err;
        std::string caller = r.err.substr(at + head.size());
        caller = caller.substr(0, caller.find('\n'));
        EXPECT_EQ(r.status, 1) << caller;
        EXPECT_NE(r.err.find("Press any key to continue ..."), std::string::npos) << caller;
        EXPECT_TRUE(r.has_line("[KEY x]")) << caller << "\n" << r.transcript;
        // Two keys are supplied and the second must stay unused, which shows that a report takes
        // one key and not more.
        EXPECT_FALSE(r.has_line("[KEY y]")) << caller;
        auto lines = r.lines();
        ASSERT_FALSE(lines.empty()) << caller;
        EXPECT_EQ(lines.back(), "[EXIT 1]") << caller;
        // The caller init marks the end of the reports made before the screen exists. The loop
        // leaves before storing it, so the set holds just the earlier callers.
        if (caller == "init") break;
        callers.insert(caller);
    }
    // Several caps can fail at the same caller; the set keeps each name once, so a count of 1
    // means that it was met at least once.
    for (const char *c : {"main: Insufficient Memory To Execute Installation Process", "main",
                          "vinit", "Not enough memory: screen.set_window"})
        EXPECT_EQ(callers.count(c), 1u) << c;
}
