// Whole runs of INSTALL under the faults the drive map injects: a write to the target
// that fails part-way, a read of the script that fails once, the distribution disk
// taken out of its drive at several moments. Each is answered with Retry (after the
// disk is put back) and the run must end as an undisturbed one would: every file
// whole, both disks' blocks done.
#include "tests/support/runs.h"

#include "tests/hardening/hardening_util.h"

using e2e::RunResult;
using e2e::Tree;

namespace {

// A progress line as the transcript shows it: the colon in column 15.
std::string progress_line(const std::string &word, const std::string &rest) {
    return "> " + std::string(14 - word.size(), ' ') + word + ": " + rest;
}

// A script of two disk blocks with padding comments around them, so that the script is
// read in several buffers.
std::string two_disk_script() {
    std::string pad;
    for (int i = 0; i < 150; i++)
        pad += "// padding line " + std::to_string(1000 + i) +
               " of the script, to fill its buffers\r\n";
    return e2e::project_header() + pad +
           "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE BIG.BIN\r\n@ENDDISK\r\n" + pad +
           "@DEFINEDISK\r\n  @LABEL = \"DISK2\"\r\n  @FILE TWO.TXT\r\n@ENDDISK\r\n";
}

class RunFaults : public ::testing::Test {
protected:
    Tree t;
    std::string big = support::noise(200000, 5);
    void SetUp() override {
        t.disk("a1", two_disk_script());
        t.write("a1/DISK.ID", "Demo\r\n1.0\r\nDISK1\r\n");
        t.write("a1/BIG.BIN", big);
        t.write("a2/DISK.ID", "Demo\r\n1.0\r\nDISK2\r\n");
        t.write("a2/TWO.TXT", "two\r\n");
    }
    RunResult go(const std::string &a_options, const std::string &c_options,
                 const std::string &keys) {
        e2e::fs::remove_all(t.path("c"));
        t.mkdir("c");
        return t.run("A=a1|a2,floppy" + a_options + ";C=c,hard" + c_options, keys, {}, {},
                     "a1/INSTALL");
    }
    void expect_complete(const RunResult &r) {
        EXPECT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_TRUE(t.read("c/APP/BIG.BIN") == big) << r.transcript;
        EXPECT_EQ(t.read("c/APP/TWO.TXT"), "two\r\n");
        EXPECT_TRUE(r.has_line(progress_line("Verifying", "C:\\APP\\BIG.BIN"))) << r.transcript;
    }
};

} // namespace

// A fault answered with Retry: a write to the target failing at several offsets, and
// the second and the fourth buffer of the script failing to read (DISK.ID is read
// first). The run completes as an undisturbed one would.
struct RetriedFault {
    const char *name;
    const char *a_options; // the distribution drive's fault
    const char *c_options; // the target drive's fault
    const char *asked;     // the dialog answered with Retry
};

class RetriedRunFault : public RunFaults, public ::testing::WithParamInterface<RetriedFault> {};

TEST_P(RetriedRunFault, CompletesTheRun) {
    const RetriedFault &c = GetParam();
    RunResult r = go(c.a_options, c.c_options, "R Enter");
    expect_complete(r);
    EXPECT_TRUE(r.in_order({c.asked, "[KEY R]"})) << r.transcript;
}

const RetriedFault retried_faults[] = {
    {"target_write_at_0", "", ",failwrite=0", "| Unable to write file"},
    {"target_write_at_4096", "", ",failwrite=4096", "| Unable to write file"},
    {"target_write_at_70001", "", ",failwrite=70001", "| Unable to write file"},
    {"target_write_at_199999", "", ",failwrite=199999", "| Unable to write file"},
    {"script_read_at_5000", ",failread=5000", "", "| Unable to access disk drive."},
    {"script_read_at_13000", ",failread=13000", "", "| Unable to access disk drive."},
};

INSTANTIATE_TEST_SUITE_P(RunFaults, RetriedRunFault, ::testing::ValuesIn(retried_faults),
                         [](const ::testing::TestParamInfo<RetriedFault> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(RunFaults, DiskTakenOutIsAskedForAgain) {
    struct Case {
        const char *vanish;
        const char *asked; // the request the missing disk brings
    } cases[] = {
        {"1", "| Unable to read disk ID file \"A:\\DISK.ID\""},
        {"3", "| Unable to open input file: A:\\BIG.BIN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vanish);
        // manual: the disk comes back only when the user puts it in.
        RunResult r = go(std::string(",manual,vanish=") + c.vanish, "",
                         "Insert:A:1 R Insert:A:2 Enter Enter");
        expect_complete(r);
        EXPECT_TRUE(r.in_order({c.asked, "[KEY R]"})) << r.transcript;
    }
}
