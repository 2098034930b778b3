// The system variables: their order, kinds and flags, the probes of start-up drive and
// directory, @BOOTDRIVE settled once, the port functions, and @SIMULATE.
#include "builtins_fixture.h"

#include <unistd.h>
#include <vector>

#include "install/vars/expr.h"

namespace {

std::vector<std::string> names(ProjectRecord *p) {
    std::vector<std::string> out;
    for (var_rec *v = p->vars; v; v = v->next) out.push_back(v->name);
    return out;
}

TEST(SystemVariables, OrderKindsAndFlags) {
    ScriptRun run("");
    std::vector<std::string> n = names(run.project);
    ASSERT_GE(n.size(), 10u);
    // The list starts and ends as the language defines it.
    const char *first[] = {"@PLATFORM", "@REVMAJOR", "@REVMINOR", "@REVSUB",
                           "@COMTOTAL", "@LPTTOTAL", "@COM",      "@LPT",
                           "@OUTDRIVE", "@INDRIVE",  "@NAME"};
    for (unsigned i = 0; i < sizeof first / sizeof *first; i++) EXPECT_EQ(n[i], first[i]);
    EXPECT_EQ(n[n.size() - 2], "@COMPLETIONBAR");
    EXPECT_EQ(n.back(), "COMPLETIONTAG");
    // The table of the next test has 93 rows too, so adding or dropping a system variable means
    // changing both.
    EXPECT_EQ(n.size(), 93u);
    // Some neighbours whose order other modules rely on.
    auto at = [&](const char *name) {
        for (size_t i = 0; i < n.size(); i++)
            if (n[i] == name) return (long)i;
        return -1L;
    };
    EXPECT_LT(at("@EXIT"), at("REQUIRES_HARDDISK"));
    EXPECT_LT(at("@STRTODATE"), at("SIMULATE"));
    EXPECT_LT(at("SIMULATE"), at("@SETENV"));

    struct Want {
        const char *name;
        int type;
        int flags;
        int32_t value;
    };
    // RS variables refuse an assignment in the script but take one inside a @SIMULATE block. CR
    // marks the names whose value comes from the routine in refresh.
    const int RS = VF_READONLY | VF_SIMULATE, CR = VF_COMPUTED | VF_READONLY;
    const Want want[] = {
        {"@PLATFORM", VAR_INTEGER, 0, 2},
        {"@REVMAJOR", VAR_INTEGER, 0, 3},
        {"@REVMINOR", VAR_INTEGER, 0, 20},
        {"@REVSUB", VAR_INTEGER, 0, 19},
        {"@TRUE", VAR_INTEGER, VF_READONLY, 1},
        {"@FALSE", VAR_INTEGER, VF_READONLY, 0},
        {"@CPU", VAR_INTEGER, RS, 486},
        {"@OSMAJOR", VAR_INTEGER, RS, 10},
        {"@OSMINOR", VAR_INTEGER, RS, 30},
        {"@ANSISYS", VAR_INTEGER, RS, 0},
        {"@KEYBOARD", VAR_INTEGER, RS, 0},
        {"@COMTOTAL", VAR_INTEGER, RS, 0},
        {"@VIDEOCARD", VAR_INTEGER, RS, 'V'},
        {"@VIDEOMODE", VAR_INTEGER, RS, 3},
        {"@EMMTOTAL", VAR_INTEGER, RS, 0},
        {"@NDP", VAR_INTEGER, RS, 0},
        {"@FORMATALLOWED", VAR_INTEGER, VF_READONLY, 0},
        {"@IMMEDIATE", VAR_INTEGER, 0, 0},
        {"@COMPLETIONBAR", VAR_INTEGER, 0, 1},
        {"REQUIRES_HARDDISK", VAR_INTEGER, 0, 0},
        {"SIMULATE", VAR_INTEGER, 0, 0},
        {"@SCRIPTFILE", VAR_QSTRING, VF_READONLY, 0},
        {"@OUTDRIVE", VAR_DRIVE, 0, 0},
        {"@SUBDIR", VAR_DIR, 0, 0},
        {"@BOOTDRIVE", VAR_DRIVE, CR, 0},
        {"@STRHEAD", VAR_QSTRING, CR, 0},
        {"@STRINDEX", VAR_BYTE, CR, 0},
        {"@EXIT", VAR_PROC, CR, 0},
        {"@SETGROUP", VAR_PROC, CR, 0},
        {"@FILECRC", VAR_INTEGER, CR, 0},
    };
    for (const Want &w : want) {
        var_rec *v = run.var(w.name);
        EXPECT_EQ(v->type, w.type) << w.name;
        EXPECT_EQ(v->flags, w.flags) << w.name;
        // The 0 in a computed row is a filler and is not compared: such a variable gets its value
        // by a call, which would read arguments this empty script does not have. For the string,
        // drive and directory rows var_int_value is expected to give 0.
        if (!(w.flags & VF_COMPUTED)) {
            EXPECT_EQ(var_int_value(v), w.value) << w.name;
        }
        // The double negation turns the flag bit into a bool, so that it can be compared with the
        // pointer test: refresh must be set exactly when VF_COMPUTED is.
        EXPECT_EQ(!!(w.flags & VF_COMPUTED), v->refresh != nullptr) << w.name;
    }
    // These compare addresses, not contents: the project record must point at the list's own
    // entries, so that code using project->outdrive and a script using @OUTDRIVE work on the same
    // variable.
    EXPECT_EQ(run.project->outdrive, run.var("@OUTDRIVE"));
    EXPECT_EQ(run.project->indrive, run.var("@INDRIVE"));
    EXPECT_EQ(run.project->name, run.var("@NAME"));
    EXPECT_EQ(run.project->version, run.var("@VERSION"));
    EXPECT_EQ(run.project->subdir, run.var("@SUBDIR"));
    // Every computed name has its routine in the table, which is in name order.
    for (unsigned i = 1; i < builtin_count; i++)
        EXPECT_LT(std::strcmp(builtin_table[i - 1].name, builtin_table[i].name), 0);
    // Both spellings must give the same table entry, so the lookup ignores letter case, although
    // the order of the table is checked with strcmp, which does not.
    EXPECT_EQ(find_builtin("@strhead"), find_builtin("@STRHEAD"));
    EXPECT_EQ(find_builtin("@NOSUCH"), nullptr);
}

// The whole list as the language defines it: every predefined name in its place, with
// its kind and flags (the computed ones also carry their routine).
TEST(SystemVariables, EveryNameInItsPlaceWithItsKindAndFlags) {
    ScriptRun run("");
    const int RO = VF_READONLY, RS = VF_READONLY | VF_SIMULATE, CR = VF_COMPUTED | VF_READONLY;
    struct Want {
        const char *name;
        int type;
        int flags;
    };
    const Want want[] = {
        {"@PLATFORM", VAR_INTEGER, 0},
        {"@REVMAJOR", VAR_INTEGER, 0},
        {"@REVMINOR", VAR_INTEGER, 0},
        {"@REVSUB", VAR_INTEGER, 0},
        {"@COMTOTAL", VAR_INTEGER, RS},
        {"@LPTTOTAL", VAR_INTEGER, RS},
        {"@COM", VAR_INTEGER, CR},
        {"@LPT", VAR_INTEGER, CR},
        {"@OUTDRIVE", VAR_DRIVE, 0},
        {"@INDRIVE", VAR_DRIVE, 0},
        {"@NAME", VAR_QSTRING, 0},
        {"@VERSION", VAR_QSTRING, 0},
        {"@SUBDIR", VAR_DIR, 0},
        {"@STARTUPDRIVE", VAR_DRIVE, RS},
        {"@STARTUPDIR", VAR_DIR, RS},
        {"@IMMEDIATE", VAR_INTEGER, 0},
        {"@FORMATALLOWED", VAR_INTEGER, RO},
        {"@INDISKBELL", VAR_INTEGER, 0},
        {"@OUTDISKBELL", VAR_INTEGER, 0},
        {"@TRUE", VAR_INTEGER, RO},
        {"@FALSE", VAR_INTEGER, RO},
        {"@BOOTDRIVE", VAR_DRIVE, CR},
        {"@NDP", VAR_INTEGER, RS},
        {"@KEYBOARD", VAR_INTEGER, RS},
        {"@ANSISYS", VAR_INTEGER, RS},
        {"@CRCFILE", VAR_INTEGER, CR},
        {"@FILECRC", VAR_INTEGER, CR},
        {"@WRITE", VAR_PROC, CR},
        {"@OSMAJOR", VAR_INTEGER, RS},
        {"@OSMINOR", VAR_INTEGER, RS},
        {"@REMOVABLE", VAR_INTEGER, CR},
        {"@EXISTS", VAR_INTEGER, CR},
        {"@DIREXISTS", VAR_INTEGER, CR},
        {"@NETBIOS", VAR_INTEGER, RS},
        {"@DISKSIZE", VAR_INTEGER, CR},
        {"@DISKFREE", VAR_INTEGER, CR},
        {"@MACHINEID", VAR_INTEGER, RS},
        {"@CPU", VAR_INTEGER, RS},
        {"@EMMMAJOR", VAR_INTEGER, RS},
        {"@EMMMINOR", VAR_INTEGER, RS},
        {"@EMMAVAIL", VAR_INTEGER, RS},
        {"@EMMTOTAL", VAR_INTEGER, RS},
        {"@VIDEOMODE", VAR_INTEGER, RS},
        {"@VIDEORAM", VAR_INTEGER, RS},
        {"@VIDEOGRAPH", VAR_INTEGER, RS},
        {"@VIDEOMONITOR", VAR_INTEGER, RS},
        {"@VIDEOCARD", VAR_INTEGER, RS},
        {"@SYSTEM", VAR_INTEGER, CR},
        {"@SPAWN", VAR_INTEGER, CR},
        {"@DRIVEEXISTS", VAR_INTEGER, CR},
        {"@DRIVESIZE", VAR_INTEGER, CR},
        {"@DRIVEFREE", VAR_INTEGER, CR},
        {"@DRIVEREMOTE", VAR_INTEGER, CR},
        {"@EXIT", VAR_PROC, CR},
        {"@LOCALWINDOW", VAR_PROC, CR},
        {"REQUIRES_HARDDISK", VAR_INTEGER, 0},
        {"@FLUSHOPTIONS", VAR_PROC, CR},
        {"@SETOPTION", VAR_PROC, CR},
        {"@CLEAROPTION", VAR_PROC, CR},
        {"@FLUSHGROUPS", VAR_PROC, CR},
        {"@SETGROUP", VAR_PROC, CR},
        {"@CLEARGROUP", VAR_PROC, CR},
        {"@ASSUMEHARDDISK", VAR_INTEGER, 0},
        {"@EVAL", VAR_INTEGER, CR},
        {"@MOVE", VAR_PROC, CR},
        {"@MOVECSTR", VAR_PROC, CR},
        {"@MOVECCSTR", VAR_PROC, CR},
        {"@RETURNVALUE", VAR_PROC, CR},
        {"@SCRIPTLINE", VAR_INTEGER, CR},
        {"@SCRIPTFILE", VAR_QSTRING, RO},
        {"@MIN", VAR_INTEGER, CR},
        {"@MAX", VAR_INTEGER, CR},
        {"@STRLEN", VAR_INTEGER, CR},
        {"@FLUSHKEYBOARD", VAR_PROC, CR},
        {"@FILESIZE", VAR_INTEGER, CR},
        {"@FILEDATE", VAR_INTEGER, CR},
        {"@SYSTEMDATE", VAR_INTEGER, CR},
        {"@STRTODATE", VAR_INTEGER, CR},
        {"@DATETOSTR", VAR_QSTRING, CR},
        {"SIMULATE", VAR_INTEGER, 0},
        {"@SETENV", VAR_PROC, CR},
        {"@GETENV", VAR_QSTRING, CR},
        {"@STRHEAD", VAR_QSTRING, CR},
        {"@STRTAIL", VAR_QSTRING, CR},
        {"@STRMID", VAR_QSTRING, CR},
        {"@STRDEL", VAR_QSTRING, CR},
        {"@STRINDEX", VAR_BYTE, CR},
        {"@STRFIND", VAR_INTEGER, CR},
        {"@STRRFIND", VAR_INTEGER, CR},
        {"@STRTOKEN", VAR_QSTRING, CR},
        {"@STRTOINT", VAR_INTEGER, CR},
        {"@COMPLETIONBAR", VAR_INTEGER, 0},
        {"COMPLETIONTAG", VAR_INTEGER, 0},
    };
    // The list and the table are walked in step, so one name added or missing in the middle also
    // shows as mismatches in the rows after it; the first one reported is the place to look.
    var_rec *v = run.project->vars;
    for (const Want &w : want) {
        ASSERT_NE(v, nullptr) << "list ends before " << w.name;
        EXPECT_STREQ(v->name, w.name);
        EXPECT_EQ(v->type, w.type) << w.name;
        EXPECT_EQ(v->flags, w.flags) << w.name;
        EXPECT_EQ(v->refresh != nullptr, w.flags == CR) << w.name;
        v = v->next;
    }
    EXPECT_EQ(v, nullptr) << "more names than the language defines";
}

TEST(SystemVariables, OsVersionFromTheSetting) {
    // Set before the ScriptRun, which fills the variables. The text is split at the dot and each
    // part is read as a number, so 20.1 gives minor 1, not 10.
    setenv("INSTALL_OSVERSION", "20.1", 1);
    ScriptRun run("");
    EXPECT_EQ(run.var("@OSMAJOR")->value, 20);
    EXPECT_EQ(run.var("@OSMINOR")->value, 1);
    // Without this a later ScriptRun in the same process would still see 20.1, and the checks for
    // the usual 10 and 30 would fail.
    unsetenv("INSTALL_OSVERSION");
}

// The working directory of the process stands for the place of the start. It is moved below a
// temporary root that is mapped as drive D, and the part below the root becomes the directory: A/B
// gives \A\B\, and the root itself gives \.
TEST(SystemVariables, StartupDriveAndDirectory) {
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    struct Case {
        const char *sub;
        const char *dir;
    };
    const Case cases[] = {{"TOOLS", "\\TOOLS\\"}, {"", "\\"}, {"A/B", "\\A\\B\\"}};
    for (const Case &c : cases) {
        // mkdtemp writes the name over the X's, so the template must be a writable array, made
        // anew for each case.
        char tmpl[] = "/tmp/sdXXXXXX";
        fs::path root = mkdtemp(tmpl);
        fs::create_directories(root / c.sub);
        ASSERT_EQ(chdir((root / c.sub).c_str()), 0);
        // The chdir has to come first: the two variables are read below without a call, so they
        // are settled when the ScriptRun is built.
        ScriptRun run("", ";D=" + root.string());
        EXPECT_EQ(run.var("@STARTUPDRIVE")->letter, 'D') << c.sub;
        EXPECT_STREQ(run.var("@STARTUPDIR")->text, c.dir);
        // The process leaves the tree before it is removed, and the next case and later tests
        // start from the old directory again.
        ASSERT_EQ(chdir(here), 0);
        fs::remove_all(root);
    }
}

// The drive comes from the letter at the start of COMSPEC, raised to upper case, and from
// @OUTDRIVE when COMSPEC names no drive or is not set: CMD.EXE with @OUTDRIVE D gives D.
TEST(SystemVariables, BootDriveIsSettledAtItsFirstUse) {
    struct Case {
        const char *comspec;
        char out;
        char want;
    };
    const Case cases[] = {{"C:\\OS2\\CMD.EXE", 'D', 'C'},
                          {"e:\\cmd.exe", 'D', 'E'},
                          {"CMD.EXE", 'D', 'D'},
                          {nullptr, 'F', 'F'}};
    for (const Case &c : cases) {
        if (c.comspec)
            setenv("COMSPEC", c.comspec, 1);
        else
            unsetenv("COMSPEC");
        ScriptRun run("");
        run.var("@OUTDRIVE")->letter = (uint8_t)c.out;
        EXPECT_EQ(run.call("@BOOTDRIVE")->letter, c.want) << (c.comspec ? c.comspec : "none");
        // Both sources now name other drives, Q and Z, so a routine that looked again would give a
        // different letter; the repeated call and boot_drive must still give the first answer.
        run.var("@OUTDRIVE")->letter = 'Q';
        setenv("COMSPEC", "Z:\\CMD.EXE", 1);
        EXPECT_EQ(run.call("@BOOTDRIVE")->letter, c.want);
        EXPECT_EQ(boot_drive(run.project), c.want);
    }
    unsetenv("COMSPEC");
}

TEST(SystemVariables, PortFunctions) {
    {
        // One script text holds both argument lists: @COM reads (1) and leaves the file at (4) for
        // @LPT, so the two calls must stay in this order. Port 1 for @COM and 4 for @LPT are
        // accepted, while the 0 and 5 below are just out of range.
        ScriptRun run("(1)(4)");
        EXPECT_EQ(run.call("@COM")->value, 0);
        EXPECT_EQ(run.call("@LPT")->value, 0);
    }
    struct Case {
        const char *name;
        const char *args;
    };
    const Case bad[] = {{"@COM", "(0)"}, {"@LPT", "(5)"}};
    for (const Case &c : bad) {
        ScriptRun run(c.args);
        std::string shown = child_windows(run, 1, [&](ScriptRun &r) { r.call(c.name); });
        EXPECT_NE(shown.find(std::string("Parameter to ") + c.name + "() out of range"),
                  std::string::npos)
            << shown;
    }
}

TEST(SystemVariables, SimulateOverridesProbesButNotTrue) {
    {
        // simulate_block reads through @ENDSIMULATE and eval_expr goes on from there to the
        // closing parenthesis, so the order of the two calls matters. The comparison shows that
        // the values given in the block outlast it, while SIMULATE itself is back at 0.
        ScriptRun run("@CPU = 86 @ANSISYS = 0 @ENDSIMULATE @CPU == 86 && @ANSISYS == 0)");
        simulate_block(run.file.handle, run.project);
        EXPECT_EQ(run.var("@CPU")->value, 86);
        EXPECT_EQ(eval_expr(run.project, run.file.handle), 1);
        EXPECT_EQ(run.var("SIMULATE")->value, 0);
    }
    // @TRUE has VF_READONLY without VF_SIMULATE, so even the block may not change it.
    ScriptRun run("@TRUE = 0 @ENDSIMULATE");
    std::string shown =
        child_windows(run, 1, [](ScriptRun &r) { simulate_block(r.file.handle, r.project); });
    EXPECT_NE(shown.find("Setting read-only variable @TRUE"), std::string::npos) << shown;
    // The same assignment without a block: @CPU carries VF_SIMULATE, but that helps only while a
    // simulate block is being read. get_token takes the name first, because assign_var is handed
    // that token and reads on from the = sign.
    ScriptRun outside("@CPU = 86");
    shown = child_windows(outside, 1, [](ScriptRun &r) {
        int t = get_token(r.file.handle, r.project);
        assign_var(r.file.handle, r.project, t);
    });
    EXPECT_NE(shown.find("Setting read-only variable @CPU"), std::string::npos) << shown;
}

} // namespace
