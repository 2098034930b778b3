// The string and number functions: results with their clamping, read from real
// argument lists (quoted strings, unquoted words, expressions).
#include "builtins_fixture.h"

namespace {

TEST(StringFunctions, TextResults) {
    struct Case {
        const char *name;
        const char *args;
        const char *want;
    };
    const Case cases[] = {
        {"@STRHEAD", "(\"ABCDEF\", 2)", "AB"},
        {"@STRHEAD", "(\"ABCDEF\", 10)", "ABCDEF"},
        {"@STRHEAD", "(\"ABCDEF\", 40000)", ""}, // 32,768 and more count as 0
        {"@STRTAIL", "(\"ABCDEF\", 2)", "EF"},
        {"@STRTAIL", "(\"ABCDEF\", 99)", "ABCDEF"},
        {"@STRMID", "(\"ABCDEF\", 1, 3)", "BCD"},
        {"@STRMID", "(\"ABCDEF\", 4, 10)", "EF"},
        {"@STRMID", "(\"ABCDEF\", 5, 65535)", "E"}, // a length of -1 moves the start back
        {"@STRMID", "(\"ABCDEF\", 9, 2)", ""},
        {"@STRMID", "(\"ABCDEF\", 1, 65534)", "AB"}, // -2 from 1: start held at 0, 2 long
        {"@STRDEL", "(\"ABCDEF\", 1, 2)", "ADEF"},
        {"@STRDEL", "(\"ABCDEF\", 4, 100)", "ABCD"},
        {"@STRDEL", "(\"ABCDEF\", 3, 65535)", "ABDEF"},
        {"@STRTOKEN", "(\"  one two  three\", 0)", "one"},
        {"@STRTOKEN", "(\"  one two  three\", 2)", "three"},
        {"@STRTOKEN", "(\"  one two  three\", 3)", ""},
        {"@STRTOKEN", "(\"a,b,,c\", 2, \",\")", "c"},
        {"@STRTOKEN", "(\"   \", 0)", ""},
        {"@STRTOKEN", "(\"x\ty z\", 1)", "y"}, // tab is a default delimiter too
    };
    for (const Case &c : cases) {
        ScriptRun run(c.args);
        EXPECT_EQ(run.text(c.name), c.want) << c.name << c.args;
    }
}

TEST(StringFunctions, NumberResults) {
    struct Case {
        const char *name;
        const char *args;
        int32_t want;
    };
    const Case cases[] = {
        {"@STRLEN", "(\"hello world\")", 11},
        {"@STRLEN", "(\"\")", 0},
        {"@STRFIND", "(\"ABCABC\", \"BC\")", 1},
        {"@STRRFIND", "(\"ABCABC\", \"BC\")", 4},
        {"@STRFIND", "(\"ABCABC\", \"XY\")", -1},
        {"@STRRFIND", "(\"ABCABC\", \"XY\")", -1},
        {"@STRFIND", "(\"ABCABC\", \"bc\")", -1}, // letter case counts
        {"@STRRFIND", "(\"AAAA\", \"AA\")", 2},
        {"@STRTOINT", "(\"Version 3.10\")", 3},
        {"@STRTOINT", "(\"x-12y\")", -12},
        {"@STRTOINT", "(\"abc\")", -1},
        {"@STRTOINT", "(\"a - 5\")", 5}, // a minus sign not before a digit
        {"@MIN", "(3, (0 - 4))", -4},
        {"@MAX", "(3, (0 - 4))", 3},
        {"@MAX", "(7, 7)", 7},
        {"@EVAL", "(2 + 3 * 4)", 14},
    };
    for (const Case &c : cases) {
        ScriptRun run(c.args);
        EXPECT_EQ(run.call(c.name)->value, c.want) << c.name << c.args;
    }
}

TEST(StringFunctions, IndexGivesTheCharacterOrZeroAtTheEnd) {
    struct Case {
        const char *args;
        int want;
    };
    const Case cases[] = {
        {"(\"ABC\", 1)", 'B'}, {"(\"ABC\", 3)", 0}, {"(\"ABC\", 9)", 0}, {"(\"ABC\", 40000)", 'A'}};
    for (const Case &c : cases) {
        ScriptRun run(c.args);
        var_rec *v = run.call("@STRINDEX");
        EXPECT_EQ(v->type, VAR_BYTE);
        EXPECT_EQ(v->letter, c.want) << c.args;
    }
}

TEST(StringFunctions, ResultsNestInsideQuotedStrings) {
    // A string function inside a quoted string reads its own arguments, which are
    // quoted strings again, and its value is put into the outer text.
    ScriptRun run("\"<@STRHEAD(\"ABCDEF\", 3)|@STRTAIL(@STRMID(\"ABCDEF\", 1, 4), 2)>\"");
    char *s = get_str(run.file.handle, run.project);
    EXPECT_STREQ(s, "<ABC|DE>");
    EXPECT_EQ(save_area_top(), 0u);
    EMemFree(&s);
}

TEST(StringFunctions, NestedCallsEndWithAReportInsteadOfRunningOutOfStack) {
    // Each argument names the next function; its value is taken once all have run.
    auto nested = [](int depth) {
        std::string s = "(";
        for (int i = 1; i < depth; i++) s += "@STRHEAD(";
        s += "\"abc\", 2)";
        for (int i = 1; i < depth; i++) s += ", 2)";
        return s;
    };
    {
        ScriptRun run(nested(900));
        EXPECT_EQ(run.text("@STRHEAD"), "ab");
    }
    ScriptRun run(nested(100000));
    std::string shown = child_windows(run, 1, [](ScriptRun &r) { r.call("@STRHEAD"); });
    EXPECT_NE(shown.find("Exceeded maximum recursion space for argument processing"),
              std::string::npos)
        << shown.substr(0, 300);
}

TEST(StringFunctions, ScriptLine) {
    ScriptRun run("\n\n\nx");
    EXPECT_EQ(read_all(run.file.handle, 1), "\n\r\n\r\n\rx");
    EXPECT_EQ(run.call("@SCRIPTLINE")->value, 4);
}

} // namespace
