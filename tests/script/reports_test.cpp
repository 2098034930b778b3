// End-to-end checks of the script error reports as the user meets them: the error
// window's lines for the syntax reports (line number, quoted text, verdict) and for the
// fatal reports, the line numbers of scripts written with bare line feeds, a report
// that lets the run go on, the readers' limits and messages reached from a script, and
// numbers too large for the script.
#include "tests/support/runs.h"

#include <string>
#include <vector>

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

namespace {

using Strings = std::vector<std::string>;

// The script header takes 6 lines; the body starts on line 7.
RunResult run_body(const std::string &body, const std::string &keys, bool bare_lf = false) {
    std::string script = project_header() +
                         "@DEFINEVARS\r\n@INTEGER @NUM = 5\r\n@QSTRING @TXT\r\n@ENDVARS\r\n" + body;
    if (bare_lf) {
        std::string lf;
        for (char c : script)
            if (c != '\r') lf += c;
        script = lf;
    }
    Tree t;
    t.disk("a", script);
    t.mkdir("c");
    return t.run("A=a;C=c", keys);
}

struct ReportCase {
    const char *name;
    std::string body; // statements from line 11 on
    Strings window;   // the first error window, line for line
    int status = 1;   // a fatal report ends with 1; the others let the run finish
};

const ReportCase report_cases[] = {
    {"unexpected_quotes_the_text",
     "@NUM = -3\r\n",
     {"LINE: 11 SYNTAX ERROR:", "", "\"Character '-'in rvalue for @Integer assignment\"", "",
      "was not expected", "", "Press the [Esc] key..."}},
    {"unexpected_message_on_several_lines",
     "\r\n@TXT = \"@STRHEAD(\"abc\", 65536)\"\r\n",
     {"LINE: 12 SYNTAX ERROR:", "",
      "\"Argument 2 in @STRHEAD():", "Integer expression result 65536 out of range",
      "Must be between 0 and 65535\"", "", "was not expected", "", "Press the [Esc] key..."}},
    {"expected_names_what_is_missing",
     "@TXT = @NUM\r\n",
     {"LINE: 11 SYNTAX ERROR:", "", "\"@QString type variable\"", "", "expected but not found", "",
      "Press the [Esc] key..."},
     0},
    {"fatal_report_without_a_line",
     "@NUM = (7 % 0)\r\n",
     {"attempted division by zero", "Press the [Esc] key..."}},
    {"string_too_long_names_its_first_line",
     "@TXT =\r\n \"" + std::string(250, 'x') + "\r\n" + std::string(250, 'y') + "\"\r\n",
     {"String starting on line 12 exceeds maximum length of 500 bytes", "Press the [Esc] key..."}},
    {"unterminated_string_names_its_first_line",
     "\r\n@TXT = \"abc\r\ndef\r\n",
     {"LINE: 14 SYNTAX ERROR:", "", "\"Unterminated quoted string starting on line 12\"", "",
      "was not expected", "", "Press the [Esc] key..."}},
    {"number_out_of_range_names_the_target",
     "@NUM = 3000000000\r\n",
     {"3000000000 is too high for @NUM -- number may be at most 2147483647",
      "Press the [Esc] key..."}},
    {"read_only_variable",
     "@TRUE = 0\r\n",
     {"LINE: 11 SYNTAX ERROR:", "", "\"Setting read-only variable @TRUE\"", "", "was not expected",
      "", "Press the [Esc] key..."}},
    {"comment_that_never_ends",
     "\r\n/* begins here\r\nand runs on\r\n",
     {"A comment beginning on line 12", "swallowed the entire script file."},
     2}, // the run is abandoned, and the script set no return value
};

class ScriptReports : public testing::TestWithParam<ReportCase> {};

// The same script written with carriage returns and line feeds or with bare line
// feeds gives the same window: lines are counted by their line feeds.
TEST_P(ScriptReports, WindowLinesForBothLineEnds) {
    const ReportCase &c = GetParam();
    for (bool bare_lf : {false, true}) {
        RunResult r = run_body(c.body, "Esc Esc", bare_lf);
        EXPECT_EQ(r.status, c.status) << r.transcript;
        Strings w = r.window("ERROR");
        ASSERT_GE(w.size(), c.window.size()) << (bare_lf ? "LF: " : "CRLF: ") << r.transcript;
        w.resize(c.window.size());
        EXPECT_EQ(w, c.window) << (bare_lf ? "LF: " : "CRLF: ") << r.transcript;
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, ScriptReports, testing::ValuesIn(report_cases),
                         [](const testing::TestParamInfo<ReportCase> &i) {
                             return std::string(i.param.name);
                         });

// A report of what was expected lets the walk go on after Esc: the next statement
// still runs, and a later fault is reported with its own line.
TEST(ScriptReportsGoOn, ExpectedReportReturnsAndTheWalkContinues) {
    RunResult r = run_body("@NUM = @TXT\r\n@DISPLAY\r\nafter [@NUM]\r\n@ENDDISPLAY\r\n@NUM = x\r\n",
                           "Esc Esc Esc");
    EXPECT_EQ(r.status, 1) << r.transcript; // the second report is fatal
    EXPECT_EQ(r.window("ERROR"),
              (Strings{"LINE: 11 SYNTAX ERROR:", "", "\"An integer or byte variable\"", "",
                       "expected but not found", "", "Press the [Esc] key..."}));
    // The wrong-typed source gives 0, and the display after it is shown.
    EXPECT_NE(r.screen_text().find("after [0]"), std::string::npos) << r.transcript;
    int second = r.find_line("| LINE: 15 SYNTAX ERROR:");
    ASSERT_GE(second, 0) << r.transcript;
    EXPECT_EQ(r.lines()[second + 2], "| \"Character 'x'in rvalue for @Integer assignment\"");
    EXPECT_EQ(r.lines()[second + 4], "| was not expected");
}

} // namespace

// A number with a K or M suffix was multiplied past 64 bits (a case the fuzzers found):
// one wrapped round to a small number the script never wrote, another was reported as
// too low.
TEST(ScriptNumbers, NumbersTooLargeForTheScriptAreReportedAsSuch) {
    struct Case {
        const char *number;
        const char *report;
    } cases[] = {
        {"3000000000", "| 3000000000 is too high for Token"},
        {"3000000K", "| 3072000000 is too high for Token"},
        {"18014398509482M", " is too high for Token"},       // once 16384
        {"99999999999999999999M", " is too high for Token"}, // once "too low"
        {"-18014398509482M", " is too low for Token"},
        {"-99999999999999999999K", " is too low for Token"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        Tree t;
        t.disk("a", e2e::project_header() + c.number + "\r\n@FINISH\r\nAFTER\r\n@ENDFINISH\r\n");
        t.write("a/DISK.ID", "Demo\r\n1.0\r\nDISK1\r\n");
        t.mkdir("c");
        RunResult r = t.run("A=a,floppy;C=c,hard", "Esc Enter Esc");
        EXPECT_EQ(r.status, 1) << r.transcript << r.err;
        EXPECT_TRUE(r.mentions(c.report)) << r.transcript;
        EXPECT_FALSE(r.mentions("> AFTER"));
    }
}
