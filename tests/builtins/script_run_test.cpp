// Whole runs of the built INSTALL: a script reads system variables and calls the
// built-ins in expressions, strings and statements, asks for values in input blocks,
// and ends with the status it chose.
#include "tests/support/runs.h"

namespace {

// @N comes to 1220: @STRFIND finds BC at index 1, so 1 * 1000, plus @PLATFORM 2 * 100, plus
// @REVMINOR 20. That value stands in the @GETINTEGER field, the four Backspaces clear its digits,
// 41 is typed, and @RETURNVALUE(@N + 1) makes the status 42.
TEST(ScriptRun, BuiltinsAndSystemVariablesInAScript) {
    e2e::Tree t;
    t.write("c/DATA.TXT", "12345");
    // The raw string needs the S delimiter, because the @T line contains )" and would end a plain
    // one.
    t.disk("a", R"S(@DEFINEPROJECT
@NAME = "Builtins"
@VERSION = "1"
@SUBDIR = "\\APP"
@OUTDRIVE = C
@ENDPROJECT
@DEFINEVARS
@QSTRING @T = "x"
@INTEGER @N = 0
@ENDVARS
@SETENV("BI_RUN", "from the script")
@T = "@STRHEAD("ABCDEF", 2)-@STRTAIL("ABCDEF", 2)-@DATETOSTR(676992600)-@GETENV("BI_RUN")"
@N = (@STRFIND("ABCABC", "BC") * 1000 + @PLATFORM * 100 + @REVMINOR)
@DISPLAY
T=@T
N=@N size=@FILESIZE("C:\\DATA.TXT") cpu=@CPU os=@OSMAJOR.@OSMINOR boot=@BOOTDRIVE
@ENDDISPLAY
@GETINTEGER @N
How many?
@ENDINTEGER
@RETURNVALUE(@N + 1)
)S");
    auto r = t.run("A=a,floppy;C=c", "Backspace Backspace Backspace Backspace \"41\" Enter",
                   {{"COMSPEC", "C:\\OS2\\CMD.EXE"}});
    std::string shown = r.screen_text();
    EXPECT_NE(shown.find("T=AB-EF-91/06/15 13:30:00-from the script"), std::string::npos)
        << r.transcript;
    EXPECT_NE(shown.find("N=1220 size=5 cpu=486 os=10.30 boot=C"), std::string::npos)
        << r.transcript;
    EXPECT_TRUE(r.has_line("[INPUT Enter Number:] 1220")) << r.transcript;
    EXPECT_EQ(r.status, 42) << r.transcript << r.err;
}

// @EXIT is reached only if the simulated @CPU of 86 still holds in the @IF after @ENDSIMULATE;
// otherwise the script would run on to @RETURNVALUE(3).
TEST(ScriptRun, ExitEndsWithStatus255AndSimulateRehearses) {
    e2e::Tree t;
    t.disk("a", R"S(@DEFINEPROJECT
@NAME = "Builtins"
@VERSION = "1"
@SUBDIR = "\\APP"
@OUTDRIVE = C
@ENDPROJECT
@SIMULATE
@CPU = 86
@ENDSIMULATE
@IF (@CPU == 86)
@EXIT
@ENDIF
@RETURNVALUE(3)
)S");
    t.mkdir("c");
    auto r = t.run("A=a;C=c");
    EXPECT_EQ(r.status, 255) << r.transcript << r.err;
    EXPECT_TRUE(r.has_line("[EXIT 255]")) << r.transcript;
}

// The jump leaves @T as declared, so @STRLEN gives 4 for "four". A status of 9 would mean that the
// walk went on after @ENDSTRING instead of at the label.
TEST(ScriptRun, GotoInsideAnInputBlockJumpsWithoutAsking) {
    e2e::Tree t;
    t.mkdir("c");
    t.disk("a", R"S(@DEFINEPROJECT
@NAME = "Builtins"
@VERSION = "1"
@SUBDIR = "\\APP"
@OUTDRIVE = C
@ENDPROJECT
@DEFINEVARS
@QSTRING @T = "four"
@ENDVARS
@GETSTRING @T
Not asked
@GOTO there
@ENDSTRING
@RETURNVALUE(9)
there:
@RETURNVALUE(@STRLEN(@T))
)S");
    auto r = t.run("A=a;C=c");
    EXPECT_EQ(r.status, 4) << r.transcript << r.err;
    EXPECT_FALSE(r.mentions("[INPUT")) << r.transcript;
}

} // namespace
