// Cases the fuzzers found, kept in the ordinary suite: each once ended in undefined
// behaviour (seen by the sanitizer build) or in a plainly wrong result (seen here).
#include "tests/e2e/e2e_util.h"

using e2e::RunResult;
using e2e::Tree;

// A number with a K or M suffix was multiplied past 64 bits: one wrapped round to a
// small number the script never wrote, another was reported as too low.
TEST(Findings, NumbersTooLargeForTheScriptAreReportedAsSuch)
{
    struct Case {
        const char *number;
        const char *report;
    } cases[] = {
        {"3000000000", "| 3000000000 is too high for Token"},
        {"3000000K", "| 3072000000 is too high for Token"},
        {"18014398509482M", " is too high for Token"},          // once 16384
        {"99999999999999999999M", " is too high for Token"},    // once "too low"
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
