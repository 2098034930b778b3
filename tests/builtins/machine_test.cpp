// Drives, the environment, the screen procedures and program control: drive figures
// through a mapped drive set, the 512-byte environment area, the bounds of the screen
// procedures, and the exit status and messages of the control functions.
#include "builtins_fixture.h"

#include "install/disks/target.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen_state.h"

namespace {

// Two temporary directories standing for drive A, a floppy, and drive N, a remote drive of 1 MB.
// Declare it before the ScriptRun that uses it, so that the directories are removed after the run
// is gone.
struct Drives {
    fs::path a, n;
    Drives() {
        // mkdtemp writes the final name into its argument, so these must be writable arrays.
        char t1[] = "/tmp/daXXXXXX", t2[] = "/tmp/dnXXXXXX";
        a = mkdtemp(t1);
        n = mkdtemp(t2);
    }
    ~Drives() {
        fs::remove_all(a);
        fs::remove_all(n);
    }
    std::string map() const {
        // This is appended to the fixture's own entry for C, so the leading size applies to C, and
        // the entries for A and N follow.
        return ",size=20M;A=" + a.string() + ",floppy;N=" + n.string() + ",remote,size=1M";
    }
};

// The @DRIVE functions take a character code, so 66 asks for B, which is not mapped. The @DISK
// functions take the letter as it stands in the script. A missing drive gives 0 for existence and
// -1 for the figures.
TEST(DriveFunctions, TableAndFileSystemFigures) {
    Drives d;
    struct Case {
        const char *name;
        const char *args;
        int32_t want;
    };
    const Case cases[] = {
        {"@DRIVEEXISTS", "('C')", 1},
        {"@DRIVEEXISTS", "(99)", 1}, // c, taken as C
        {"@DRIVEEXISTS", "(66)", 0},
        {"@DRIVESIZE", "(66)", -1},
        {"@DRIVEFREE", "(66)", -1},
        {"@DRIVEREMOTE", "(66)", -1},
        {"@DRIVEREMOTE", "('N')", 1},
        {"@DRIVEREMOTE", "('C')", 0},
        {"@DISKSIZE", "(C)", 20 * 1048576},
        {"@DISKSIZE", " c", 20 * 1048576}, // the next character itself
        {"@DISKFREE", "(N)", 1048576},
        {"@DISKFREE", "(B)", -1},
    };
    for (const Case &c : cases) {
        ScriptRun run(c.args, d.map());
        EXPECT_EQ(run.call(c.name)->value, c.want) << c.name << c.args;
    }
    // The table as it stands, not asked again.
    ScriptRun run("('C')('C')", d.map());
    // The table counts from A as 0, so 2 is C. The made-up figures differ from the 20 MB of the
    // mapping, which shows where the results come from.
    drive_table(2)->capacity = 12345;
    drive_table(2)->free = 678;
    EXPECT_EQ(run.call("@DRIVESIZE")->value, 12345);
    EXPECT_EQ(run.call("@DRIVEFREE")->value, 678);
}

TEST(DriveFunctions, DriveVariableArgumentAndRemovable) {
    Drives d;
    {
        ScriptRun run("@OUTDRIVE", d.map());
        // The letter is set after the run is built, because init_system_vars creates @OUTDRIVE.
        // Naming the variable as the argument then asks for drive N, hence 1 MB.
        run.var("@OUTDRIVE")->letter = 'N';
        EXPECT_EQ(run.call("@DISKSIZE")->value, 1048576);
    }
    {
        // @ASSUMEHARDDISK answers the disk-type question without asking.
        ScriptRun run("(65)", d.map());
        run.var("@ASSUMEHARDDISK")->value = -1;
        drive_table(0)->disk_type = DT_UNKNOWN;
        EXPECT_EQ(run.call("@REMOVABLE")->value, 1);
    }
    {
        // With no argument in the script, @REMOVABLE takes the drive from @OUTDRIVE.
        ScriptRun run("", d.map());
        run.var("@OUTDRIVE")->letter = 'C';
        drive_table(2)->disk_type = DT_HARD;
        EXPECT_EQ(run.call("@REMOVABLE")->value, 0);
        EXPECT_EQ(run.var("@NETBIOS")->value, 1); // N is the one remote drive
    }
    {
        // Not known yet: the user is asked once, here for a floppy disk.
        ScriptRun run("(65)(65)", d.map());
        drive_table(0)->disk_type = DT_UNKNOWN;
        // The keys answer a single question, so the second call has to find the type that the
        // first one left in the table.
        std::string tr = child_transcript(
            run, 42,
            [](ScriptRun &r) {
                int first = r.call("@REMOVABLE")->value;
                int second = r.call("@REMOVABLE")->value;
                std::exit(first == 1 && second == 1 ? 42 : 43);
            },
            "Down Enter");
        EXPECT_NE(tr.find("Floppy Disk"), std::string::npos) << tr;
    }
}

// Status 1 means the report ended the run. Status 99 comes from child_run after the body has
// returned, so it proves that the call came back: 49 is the code of the digit 1, not of a letter.
TEST(DriveFunctions, Reports) {
    Drives d;
    struct Case {
        const char *name;
        const char *args;
        int status;
        const char *text;
    };
    const Case cases[] = {
        {"@REMOVABLE", "(66)", 1, "Reference to unavailable drive B: by @Removable"},
        {"@DISKFREE", "(5)", 1, "5 as an argument for @DISKFREE"},
        {"@DISKSIZE", "@NAME", 1, "@NAME as argument for @DISKSIZE"},
        // Reported, then the run goes on (Esc answers the report).
        {"@DRIVEEXISTS", "(49)", 99, "A drive letter between A and Z in @DRIVEEXISTS"},
    };
    for (const Case &c : cases) {
        ScriptRun run(c.args, d.map());
        std::string shown = child_windows(run, c.status, [&](ScriptRun &r) { r.call(c.name); });
        EXPECT_NE(shown.find(c.text), std::string::npos) << c.name << ": " << shown;
    }
}

TEST(EnvironmentFunctions, SetGetAndRemove) {
    unsetenv("BI_TEST_VAR");
    // The calls below use up these argument lists strictly from left to right, so adding or moving
    // a call means changing the text too. The name is given in small letters first and must be
    // found in capitals.
    ScriptRun run("(\"bi_test_var\", \"some value\")(\"BI_TEST_VAR\") \"bi_test_var\""
                  "(\"BI_TEST_VAR\")(\"BI_TEST_VAR\")(\"NO_SUCH_VAR_HERE\")");
    unsigned before = env_area_used();
    run.call("@SETENV");
    // A setting costs its name, the equals sign, its value and a terminating zero, here 11 + 1 +
    // 10 + 1 = 23 bytes.
    EXPECT_EQ(env_area_used(), before + std::strlen("BI_TEST_VAR=some value") + 1);
    EXPECT_STREQ(os_getenv("BI_TEST_VAR"), "some value");
    EXPECT_EQ(run.text("@GETENV"), "some value");
    EXPECT_EQ(run.text("@GETENV"), "some value"); // the quoted name alone
    run.call("@SETENV");                          // no value: removed
    EXPECT_EQ(os_getenv("BI_TEST_VAR"), nullptr);
    EXPECT_EQ(run.text("@GETENV"), "");
    EXPECT_EQ(run.text("@GETENV"), "");
}

TEST(EnvironmentFunctions, TheAreaHoldsAtMost512Bytes) {
    // Fill the area to exactly 512 bytes with two settings (each takes its text and
    // its terminating zero); then one more setting is too many.
    unsigned left = ENV_AREA_SIZE - env_area_used();
    // The subtraction of 14 below is unsigned, so too little room would wrap to a huge length.
    // Earlier settings in this process also take room, which is why the lengths are computed and
    // not fixed.
    ASSERT_GT(left, 20u);
    // Each setting needs 7 bytes besides its value: five for the name, the equals sign and the
    // zero. With 401 bytes left the values get 193 and 194, and 200 + 201 fills the area exactly.
    unsigned l1 = (left - 14) / 2, l2 = left - 14 - l1;
    std::string v1(l1, 'v'), v2(l2, 'w');
    ScriptRun run("(\"BI_F1\", \"" + v1 + "\")(\"BI_F2\", \"" + v2 + "\")(\"BI_X\", \"\")");
    run.call("@SETENV");
    run.call("@SETENV");
    EXPECT_EQ(env_area_used(), (unsigned)ENV_AREA_SIZE);
    EXPECT_EQ(std::string(os_getenv("BI_F1")), v1);
    EXPECT_EQ(std::string(os_getenv("BI_F2")), v2);
    std::string shown = child_windows(run, 1, [](ScriptRun &r) { r.call("@SETENV"); });
    EXPECT_NE(shown.find("Maximum total length of all @PutEnv() strings must be"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("less than 512 bytes"), std::string::npos) << shown;
}

// Each screen cell holds its character at index 0 and its attribute at index 1. The caller keeps
// col + n within the row, as nothing is checked here.
std::string row_text(unsigned row, unsigned col, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; i++) s += (char)screen_buf[row][col + i][0];
    return s;
}

TEST(ScreenProcedures, PlacementAndClamping) {
    struct Case {
        const char *name;
        const char *args;
        unsigned row, col;
        const char *text;
    };
    // Script positions count from 0 and land one row and column further on the screen. Centred on
    // column 40, ten characters start at 40 + 1 - 5 = 36. Text that would leave the area is moved
    // back in: row 30 becomes 23, and "abcdef" starts at 72 to end at 77.
    const Case cases[] = {
        {"@MOVE", "(3, 4, \"here\")", 4, 5, "here"},
        {"@MOVECCSTR", "(5, 40, 31, \"0123456789\")", 6, 36, "0123456789"},
        {"@MOVECCSTR", "(5, 2, 31, \"0123456789\")", 6, 1, "0123456789"},
        {"@MOVECSTR", "(30, 75, 31, \"abcdef\")", 23, 72, "abcdef"},
        {"@MOVECSTR", "((0 - 5), 0, 31, \"xy\")", 1, 1, "xy"},
    };
    for (const Case &c : cases) {
        ScriptRun run(c.args);
        set_cursor_pos(10, 10);
        run.call(c.name);
        EXPECT_EQ(row_text(c.row, c.col, (unsigned)std::strlen(c.text)), c.text) << c.args;
        // Index 5 is the terminating zero in "@MOVE" and a C in the two string procedures, which
        // alone take an attribute and put the cursor back.
        if (c.name[5] == 'C') {
            EXPECT_EQ(screen_buf[c.row][c.col][1], 31) << c.args;
            unsigned r, k;
            get_cursor_pos(&r, &k);
            EXPECT_EQ(r * 100 + k, 1010u) << "the cursor goes back";
        }
    }
    ScriptRun run("(2, 3)");
    run.call("@LOCALWINDOW");
    EXPECT_EQ(local_window.row, 2);
    EXPECT_EQ(local_window.col, 3);
    // local_window is shared by the whole process, and a value left here would move the input
    // boxes of later tests.
    local_window = {0, 0};
}

TEST(ScreenProcedures, BoundsAreReported) {
    struct Case {
        const char *name;
        const char *args;
        const char *text;
    };
    // @MOVE accepts rows 0 to 22 and columns 0 to 77 and reports what lies outside, where
    // @MOVECSTR would shift its text. @LOCALWINDOW counts from 1, so row 0 is already out.
    const Case cases[] = {
        {"@MOVE", "(23, 0)", "Row argument to @MOVE() too high"},
        {"@MOVE", "((0 - 1), 0)", "Row argument to @MOVE() too low"},
        {"@MOVE", "(0, (0 - 1))", "Column argument to @MOVE() too low"},
        {"@MOVE", "(0, 78)", "Column argument to @MOVE() too high"},
        {"@MOVECSTR", "(1, 2, 3)", "String argument not specified to @MOVECSTR"},
        {"@LOCALWINDOW", "(0, 5)", "Coordinates for @LocalWindow() out of bounds"},
        {"@LOCALWINDOW", "(25, 81)", "Coordinates for @LocalWindow() out of bounds"},
    };
    for (const Case &c : cases) {
        ScriptRun run(c.args);
        std::string shown = child_windows(run, 1, [&](ScriptRun &r) { r.call(c.name); });
        EXPECT_NE(shown.find(c.text), std::string::npos) << c.args << ": " << shown;
    }
}

TEST(ScreenProcedures, FlushKeyboardLeavesScriptedKeysForTheQuestions) {
    // The key script stands for keys typed when they are asked for, so nothing of it
    // is waiting to be flushed; with or without its empty argument list.
    ScriptRun run("() x");
    // The first call must take the empty list and stop before x, and the second finds no list at
    // all. Getting the key a afterwards shows that neither call used it up.
    child_transcript(
        run, 42,
        [](ScriptRun &r) {
            r.call("@FLUSHKEYBOARD");
            int next = peek_next(r.file.handle);
            r.call("@FLUSHKEYBOARD");
            std::exit(next == 'x' && get_key() == 'a' ? 42 : 43);
        },
        "a");
}

TEST(ControlFunctions, ReturnValueExitAndTheUnsupportedOnes) {
    {
        ScriptRun run("(7)");
        run.call("@RETURNVALUE");
        EXPECT_EQ(exit_status, 7);
        // The status belongs to the process, so it is put back before other tests run.
        reset_return_value();
    }
    ScriptRun run("(\"a\", \"b\") x");
    // These messages go to standard output and not to a window, so they are captured here instead
    // of being read from a transcript.
    testing::internal::CaptureStdout();
    run.call("@SYSTEM");
    run.call("@SPAWN");
    run.call("@WRITE");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("@System() is not supported under OS/2 yet."), std::string::npos);
    EXPECT_NE(out.find("@Spawn() is not supported under OS/2 yet."), std::string::npos);
    EXPECT_NE(out.find("@Write() is not supported under OS/2 yet."), std::string::npos);
    EXPECT_EQ(run.var("@SYSTEM")->value, 0);
    EXPECT_EQ(peek_next(run.file.handle), 'x'); // @WRITE read its arguments
    EXPECT_EXIT(run.call("@EXIT"), testing::ExitedWithCode(255), "");
}

} // namespace
