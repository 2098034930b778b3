// End-to-end runs of the question blocks answered by key scripts: group and option
// menus (single choice and check boxes), the group and option procedures, the drive
// menu with suppressed drives and the disk-type question, the subdirectory question.
#include "tests/support/runs.h"

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

namespace {

// Finishing-block lines that show which groups A to D and options 1 to 8 are chosen.
std::string report_choices() {
    // The selection is read back in the finishing block, after the menus and procedures have done
    // their work. For group A the loop adds an @IF block around the text GROUP A, so the
    // transcript gets that line when A is in @GROUP and nothing when it is not.
    std::string s = "@FINISH\r\n";
    for (char g : std::string("ABCD"))
        s += std::string("@IF (") + g + " [= @GROUP)\r\nGROUP " + g + "\r\n@ENDIF\r\n";
    // Options are probed from 1 to 8, after the groups. A test that selects a number outside this
    // range would not see it in the report, and expected lists must name groups first, then
    // options in rising order, whatever order the keys chose them in.
    for (int o = 1; o <= 8; o++)
        s += "@IF (" + std::to_string(o) + " [= @OPTION)\r\nOPTION " + std::to_string(o) +
             "\r\n@ENDIF\r\n";
    // The block closes the script, so callers append this text last: a run stops reading at
    // @ENDFINISH.
    return s + "@ENDFINISH\r\n";
}

// Keeps the window lines that report_choices() caused and cuts off the two characters "> ", so ">
// GROUP A" becomes "GROUP A". Menu items such as "| Group B" do not match, by their prefix and
// their case. A run that ended before the finishing block gives an empty list.
std::vector<std::string> chosen(const RunResult &r) {
    std::vector<std::string> out;
    for (const auto &l : r.lines())
        if (l.rfind("> GROUP ", 0) == 0 || l.rfind("> OPTION ", 0) == 0) out.push_back(l.substr(2));
    return out;
}

// Makes the directories behind A: and C: and starts the run. A test that passes a map with further
// drives has to create their directories in the tree first, as the OutDrive tests do with b, d and
// e.
RunResult run_script(Tree &t, const std::string &script, const std::string &keys,
                     const std::string &drives = "A=a,floppy;C=c,hard") {
    t.disk("a", script);
    t.mkdir("c");
    return t.run(drives, keys);
}

using Strings = std::vector<std::string>;

} // namespace

// The project selects group A with a lower-case letter, and A is not offered in the menu. The menu
// starts on Group B, Down moves to Group C and Enter takes it, so the result is A from the project
// plus C from the menu.
TEST(Groups, SingleChoiceAddsToTheDefaultGroups) {
    Tree t;
    RunResult r = run_script(t,
                             project_header("  @GROUP = \"a\"\r\n") +
                                 "@GETGROUPS\r\nChoose one:\r\n"
                                 "@SET B = \"Group B\"\r\n@SET C = \"Group C\"\r\n@ENDGROUPS\r\n" +
                                 report_choices(),
                             "Down Enter");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(r.in_order({"> Choose one:", "[MENU]", "| * Group B", "| Group C", "[END]"}))
        << r.transcript;
    EXPECT_EQ(chosen(r), (Strings{"GROUP A", "GROUP C"}));
}

// Space toggles the item under the cursor and also steps to the next one. The first Space unmarks
// A and lands on B, Down passes B without changing it, the second Space marks C, and Enter
// accepts. Without that step the same keys would have changed B instead of C.
TEST(Groups, CheckBoxesSetExactlyTheMarkedGroupsOfTheMenu) {
    Tree t;
    // A and B selected before; the menu unmarks A (marked because selected) and marks C;
    // D is not in the menu and stays selected.
    RunResult r = run_script(t,
                             project_header("  @GROUP = \"ABD\"\r\n") +
                                 "@GETGROUPS\r\n@CHECKBOX\r\n"
                                 "@SET A = \"Alpha\"\r\n@SET B = \"Beta\"\r\n@SET C = \"Gamma\"\r\n"
                                 "@ENDGROUPS\r\n" +
                                 report_choices(),
                             "Space Down Space Enter");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(chosen(r), (Strings{"GROUP B", "GROUP C", "GROUP D"})) << r.transcript;
}

// Esc leaves the menu and Enter answers the window that announces the end. No group report is
// expected, because the finishing block is not reached.
TEST(Groups, EscInTheMenuAbandonsWithTheScriptStatus) {
    Tree t;
    RunResult r = run_script(t,
                             project_header() +
                                 "@RETURNVALUE(2)\r\n@GETGROUPS\r\n"
                                 "@SET A = \"Alpha\"\r\n@ENDGROUPS\r\n" +
                                 report_choices(),
                             "Esc Enter");
    EXPECT_EQ(r.status, 2) << r.transcript;
    // The whole window is compared, so a second line of text in it would fail the test as well as
    // a different message.
    EXPECT_TRUE(r.window("PRESS ANY KEY") == Strings{"Aborting installation"}) << r.transcript;
}

TEST(Groups, LimitsOfTheMenu) {
    std::string sets;
    // Twenty-six entries, A to Z, fill the menu exactly. The first case then adds A once more: the
    // repeated letter counts as a 27th entry and is refused, so the limit is on entries and not on
    // different letters.
    for (char g = 'A'; g <= 'Z'; g++) sets += std::string("@SET ") + g + " = \"G\"\r\n";
    // The lengths sit at the edge of what is fatal: 77 characters are refused in a plain menu,
    // while the next test shows that 76 bring just a warning. With check boxes 74 are already too
    // many. The last block is not closed, so the reader runs into the end of the script.
    struct Case {
        std::string block;
        const char *message;
    } cases[] = {
        {"@GETGROUPS\r\n" + sets + "@SET A = \"again\"\r\n@ENDGROUPS\r\n",
         "only 26 groups are allowed"},
        {"@GETGROUPS\r\n@SET A = \"" + std::string(77, 'x') + "\"\r\n@ENDGROUPS\r\n",
         "string too long"},
        {"@GETGROUPS\r\n@CHECKBOX\r\n@SET A = \"" + std::string(74, 'x') + "\"\r\n@ENDGROUPS\r\n",
         "string too long"},
        {"@GETGROUPS\r\ntext\r\n", "end of file"},
    };
    // Each case gets its own tree, so no script or output of an earlier case can be left behind.
    // The single Esc is for the report; status 1 marks it as fatal.
    for (const auto &c : cases) {
        Tree t;
        RunResult r = run_script(t, project_header() + c.block, "Esc");
        EXPECT_EQ(r.status, 1) << c.message << r.transcript;
        EXPECT_TRUE(r.mentions(c.message)) << c.message << r.transcript;
    }
}

// One character less than the fatal length of 77. The key x closes the warning window, and the
// menu then still works: Down moves from the long item to Short, and Enter selects group B.
TEST(Groups, OverlongMenuIsOnlyAWarning) {
    Tree t;
    RunResult r = run_script(t,
                             project_header() + "@GETGROUPS\r\n@SET A = \"" + std::string(76, 'w') +
                                 "\"\r\n@SET B = \"Short\"\r\n"
                                 "@ENDGROUPS\r\n" +
                                 report_choices(),
                             "x Down Enter");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(r.window("PRESS ANY KEY"), (Strings{"WARNING: @SET string too long"}));
    EXPECT_EQ(chosen(r), (Strings{"GROUP B"}));
}

TEST(Options, LimitsOfTheMenu) {
    std::string many;
    // Counting from 0 to 600 gives 601 entries, one more than the limit named in the message.
    // Starting at 1 would stay within it and the case would test nothing.
    for (int i = 0; i <= 600; i++) many += "@OPTION " + std::to_string(i) + " = \"o\"\r\n";
    struct Case {
        std::string block;
        const char *message;
    } cases[] = {
        {"@GETOPTION\r\n" + many + "@ENDOPTION\r\n",
         "Too many options in one @GetOption block; limit is 600"},
        {"@GETOPTION\r\n@OPTION 1 = \"" + std::string(72, 'x') + "\"\r\n@ENDOPTION\r\n",
         "@OPTION string too long"},
        {"@GETOPTION\r\n@OPTION 70000 = \"x\"\r\n@ENDOPTION\r\n", "70000 is too high for @Option"},
    };
    for (const auto &c : cases) {
        Tree t;
        RunResult r = run_script(t, project_header() + c.block, "Esc");
        EXPECT_EQ(r.status, 1) << c.message << r.transcript;
        EXPECT_TRUE(r.mentions(c.message)) << c.message << r.transcript;
    }
}

// Option 1 is set before either menu. The first menu adds 7 and leaves 1 alone, which is why One
// appears marked in the second menu. That menu in turn changes its own entries and leaves 7
// selected, although it does not list it.
TEST(Options, SingleChoiceAndCheckBoxes) {
    Tree t;
    RunResult r = run_script(t,
                             project_header() +
                                 "@SETOPTION(1)\r\n"
                                 "@GETOPTION\r\n@OPTION 5 = \"Five\"\r\n@OPTION 7 = \"Seven\"\r\n"
                                 "@ENDOPTION\r\n"
                                 "@GETOPTION\r\n@CHECKBOX\r\n@OPTION 1 = \"One\"\r\n"
                                 "@OPTION 2 = \"Two\"\r\n@OPTION 3 = \"Three\"\r\n@ENDOPTION\r\n" +
                                 report_choices(),
                             // first menu: Seven; second: One (marked) off, Two on, Three left
                             "Down Enter Space Space Enter");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(chosen(r), (Strings{"OPTION 2", "OPTION 7"})) << r.transcript;
}

// A range whose end lies below its start sets just the first number, so (5, 3) gives 5.
// Overlapping ranges merge: 3 to 5 and then 1 to 8 select 1 to 8 once each, and clearing 4 removes
// it although both ranges had set it. Group letters count in either case, so b and B are one
// group. The flush statements drop what was set before them and leave later settings alone.
TEST(Options, ProceduresSetAndClearRanges) {
    struct Case {
        const char *statements;
        Strings result;
    } cases[] = {
        {"@SETOPTION(5, 3)\r\n", {"OPTION 5"}},
        {"@SETOPTION(3, 5)\r\n", {"OPTION 3", "OPTION 4", "OPTION 5"}},
        {"@SETOPTION(1, 8)\r\n@CLEAROPTION(5)\r\n",
         {"OPTION 1", "OPTION 2", "OPTION 3", "OPTION 4", "OPTION 6", "OPTION 7", "OPTION 8"}},
        {"@SETOPTION(3, 5)\r\n@SETOPTION(1, 8)\r\n@CLEAROPTION(4)\r\n",
         {"OPTION 1", "OPTION 2", "OPTION 3", "OPTION 5", "OPTION 6", "OPTION 7", "OPTION 8"}},
        {"@SETOPTION(2)\r\n@FLUSHOPTIONS\r\n@SETOPTION(6)\r\n", {"OPTION 6"}},
        {"@SETGROUP(b)\r\n@SETGROUP(B)\r\n@SETGROUP(d)\r\n@CLEARGROUP(D)\r\n", {"GROUP B"}},
        {"@SETGROUP(A)\r\n@FLUSHGROUPS()\r\n@SETGROUP(C)\r\n", {"GROUP C"}},
    };
    for (const auto &c : cases) {
        Tree t;
        // The key script is empty because none of these statements opens a window; a menu or a
        // report here would find no key.
        RunResult r = run_script(t, project_header() + c.statements + report_choices(), "");
        EXPECT_EQ(r.status, 0) << c.statements << r.transcript;
        EXPECT_EQ(chosen(r), c.result) << c.statements;
    }
}

TEST(OutDrive, SuppressedDrivesAndTheStartingItem) {
    // The starting item follows @OUTDRIVE when that drive is offered. E lies above the last drive
    // of the map and is lowered to D. A exists but is suppressed, so the menu starts on C, the
    // first drive left. End then moves to D in every case, which makes the final answer
    // independent of the start.
    struct Case {
        const char *outdrive;
        const char *selected;
    } cases[] = {
        {"C", "| * Drive C:"},
        {"E", "| * Drive D:"},
        {"A", "| * Drive C:"},
    };
    for (const auto &c : cases) {
        Tree t;
        t.mkdir("b");
        t.mkdir("d");
        // The project definition is written out here so that each case can put its own letter into
        // @OUTDRIVE. Naming A, the input drive, does no harm in this script, because the menu
        // replaces it by D before the run ends. The two @SUPPRESS lines use different cases to
        // show that the letter case does not matter.
        std::string script = "@DEFINEPROJECT\r\n@NAME = \"Demo\"\r\n@VERSION = \"1\"\r\n"
                             "@SUBDIR = \"\\\\APP\"\r\n@OUTDRIVE = " +
                             std::string(c.outdrive) +
                             "\r\n@ENDPROJECT\r\n"
                             "@GETOUTDRIVE\r\nWhere to?\r\n@SUPPRESS A\r\n@SUPPRESS b\r\n"
                             "@ENDOUTDRIVE\r\n"
                             "@FINISH\r\nOUT=@OUTDRIVE\r\n@ENDFINISH\r\n";
        RunResult r = run_script(t, script, "End Enter", "A=a,floppy;B=b,floppy;C=c;D=d");
        EXPECT_EQ(r.status, 0) << c.outdrive << r.transcript;
        EXPECT_TRUE(r.in_order({"> Where to?", "[MENU]"})) << r.transcript;
        EXPECT_TRUE(r.has_line(c.selected)) << c.outdrive << r.transcript;
        EXPECT_FALSE(r.mentions("Drive A:"));
        EXPECT_FALSE(r.mentions("Drive B:"));
        EXPECT_TRUE(r.has_line("> OUT=D")) << r.transcript;
    }
}

// A and C are the whole default map, so suppressing both leaves nothing to choose. The run is
// abandoned without a menu; Enter closes the window with the message, and the status is the 8 that
// the script set.
TEST(OutDrive, AllDrivesSuppressedEndsAsAfterEsc) {
    Tree t;
    RunResult r = run_script(t,
                             project_header() + "@RETURNVALUE(8)\r\n@GETOUTDRIVE\r\n@SUPPRESS A\r\n"
                                                "@SUPPRESS C\r\n@ENDOUTDRIVE\r\n",
                             "Enter");
    EXPECT_EQ(r.status, 8) << r.transcript;
    EXPECT_TRUE(r.mentions("Execution terminated."));
}

// The jump leaves the block before @ENDOUTDRIVE, so the question is dropped. With no key in the
// script a menu could not be answered, and @OUTDRIVE keeps the value it had before the block.
TEST(OutDrive, JumpInsideTheBlockShowsNoMenu) {
    Tree t;
    RunResult r =
        run_script(t,
                   project_header() + "@GETOUTDRIVE\r\n@GOTO away\r\n@ENDOUTDRIVE\r\n"
                                      "away:\r\n@FINISH\r\nOUT=@OUTDRIVE\r\n@ENDFINISH\r\n",
                   "");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_FALSE(r.mentions("[MENU]"));
    EXPECT_TRUE(r.has_line("> OUT=C"));
}

TEST(OutDrive, DiskTypeIsAskedOnceForADriveOfUnknownKind) {
    // The last three cases have two keys fewer, the Down and Enter that answer the disk-type
    // question. A value of -1, written as (0 - 1), suppresses the question just as 1 does.
    struct Case {
        const char *assume;
        const char *keys;
        bool asked;
    } cases[] = {
        // first menu: Drive E:; then Floppy Disk; the second menu starts on E:
        {"", "Down Enter Down Enter Enter", true},
        {"@ASSUMEHARDDISK = 1\r\n", "Down Enter Enter", false},
        {"@ASSUMEHARDDISK = (0 - 1)\r\n", "Down Enter Enter", false},
        // @REQUIRES @HARDDISK in the project sets @ASSUMEHARDDISK.
        {"@DEFINEPROJECT\r\n@REQUIRES @HARDDISK\r\n@ENDPROJECT\r\n", "Down Enter Enter", false},
    };
    for (const auto &c : cases) {
        Tree t;
        t.mkdir("e");
        // Two equal blocks follow each other so that the same drive is chosen twice; the second
        // choice shows whether the answer about E: was remembered.
        std::string script = project_header() + c.assume +
                             "@GETOUTDRIVE\r\n@ENDOUTDRIVE\r\n"
                             "@GETOUTDRIVE\r\n@ENDOUTDRIVE\r\n"
                             "@FINISH\r\nOUT=@OUTDRIVE\r\n@ENDFINISH\r\n";
        RunResult r = run_script(t, script, c.keys, "A=a,floppy;C=c;E=e,unknown");
        EXPECT_EQ(r.status, 0) << c.assume << r.transcript;
        size_t first = r.transcript.find("Please select the disk type of output disk E:");
        EXPECT_EQ(first != std::string::npos, c.asked) << r.transcript;
        // The second search starts one character after the first hit and must find nothing, which
        // proves that the question came once although E: was chosen twice.
        if (first != std::string::npos) {
            EXPECT_EQ(r.transcript.find("Please select the disk type", first + 1),
                      std::string::npos);
            EXPECT_TRUE(r.in_order({"| * Hard Disk", "| Floppy Disk"})) << r.transcript;
        }
        EXPECT_TRUE(r.has_line("> OUT=E")) << r.transcript;
    }
}

// In this field Esc empties the answer instead of abandoning the run, so the typed text stands
// alone. "tools  " loses its trailing blanks, gains a leading backslash and becomes upper case:
// \TOOLS. Three Backspaces take APP off the default \APP, and the backslash that remains is a
// valid answer, the root.
TEST(Subdir, AnswersAreNormalised) {
    struct Case {
        const char *keys;
        const char *result;
    } cases[] = {
        {"Enter", "SUB=\\APP"}, // the default answer
        {"Esc \"tools  \" Enter", "SUB=\\TOOLS"},
        {"Esc \"\\\\a\\\\b\" Enter", "SUB=\\A\\B"},
        {"Backspace Backspace Backspace Enter", "SUB=\\"},
    };
    for (const auto &c : cases) {
        Tree t;
        RunResult r = run_script(t,
                                 project_header() + "@GETSUBDIR\r\nInto which directory?\r\n"
                                                    "@ENDSUBDIR\r\n@FINISH\r\nSUB=@SUBDIR\r\n"
                                                    "@ENDFINISH\r\n",
                                 c.keys);
        EXPECT_EQ(r.status, 0) << c.keys << r.transcript;
        EXPECT_TRUE(r.has_line("[INPUT Please Enter The Subdirectory Name:] \\APP"))
            << r.transcript;
        EXPECT_TRUE(r.has_line(std::string("> ") + c.result)) << c.keys << r.transcript;
    }
}

TEST(Subdir, PromptDefaultAndTargetVariable) {
    Tree t;
    RunResult r =
        run_script(t,
                   project_header() + "@DEFINEVARS\r\n@DIR @OTHER = \"\\\\X\"\r\n@ENDVARS\r\n"
                                      "@GETSUBDIR @OTHER\r\n@PROMPT = \"Where?\"\r\n"
                                      "@DEFAULT = \"\\\\def\\\\\"\r\n@ENDSUBDIR\r\n"
                                      "@FINISH\r\nOTHER=@OTHER SUB=@SUBDIR\r\n@ENDFINISH\r\n",
                   "Enter");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(r.has_line("[INPUT Where?] \\DEF")) << r.transcript;
    EXPECT_TRUE(r.has_line("> OTHER=\\DEF SUB=\\APP")) << r.transcript;
}

// A variable name ends at the first character that cannot belong to it, so the comma after @NAME
// stays in the text. A doubled @@ prints one sign. The key script is empty, so the display must
// not wait for a key.
TEST(Display, TextVariablesAndStrays) {
    Tree t;
    RunResult r = run_script(t,
                             project_header() +
                                 "@DEFINEVARS\r\n@INTEGER @COUNT = 42\r\n@ENDVARS\r\n"
                                 "@DISPLAY\r\nName @NAME, dir @SUBDIR, count @COUNT, at @@ sign\r\n"
                                 "@ENDDISPLAY\r\n",
                             "");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(r.has_line("> Name Demo, dir \\APP, count 42, at @ sign")) << r.transcript;
}
