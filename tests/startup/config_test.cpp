// CONFIG.OS2 editing: FILES, BUFFERS, LASTDRIVE and device lines, byte for byte, and
// the mistakes of the @SETCONFIG block.
#include "startup_fixture.h"

#include <vector>

using namespace startup_test;

namespace {

// One row of the CONFIG.OS2 table. Unlike EditCase it carries complete blocks, so that a row can
// pass several in one script, and it can name a system version on which the edit gives another
// result. The input is again also the expected backup.
struct ConfigCase {
    const char *name;
    std::string blocks; // one or more @SETCONFIG blocks
    std::string input;
    std::string expected;
    // Set in one row only: with "3.30" a replaced device line is removed, while the rows with null
    // turn it into a REM line.
    const char *osversion;
};

// Every item must end with a newline, or @ENDCONFIG would run into it. The results can be joined
// with +, as second_block does.
std::string cfg(const std::string &items) {
    return "@SETCONFIG\n@OVERWRITE\n" + items + "@ENDCONFIG\n";
}

std::vector<ConfigCase> config_cases() {
    // 300 characters with the "REM ", to show that a long line is copied whole.
    std::string long_line = "REM " + std::string(296, 'z');
    // FILES, BUFFERS and LASTDRIVE are only ever raised: 30 replaces 20 but leaves 40 alone.
    // Raised lines stay in place, and new ones follow at the end as devices, FILES, LASTDRIVE,
    // BUFFERS, whatever their order in the script. Devices match by file name alone, ignoring
    // directory, case and parameters. After a second block, FILES and BUFFERS of the first still
    // apply, but its LASTDRIVE and devices do not. The lengths of 15 keep the zero byte; both
    // texts have 15 because the dropped Ctrl-Z makes up for the extra digit.
    return {
        {"files_raised", cfg("@FILES = 30\n"), "FILES=20\r\n", "FILES=30\r\n", nullptr},
        {"files_kept", cfg("@FILES = 30\n"), "files = 40\r\n", "files = 40\r\n", nullptr},
        {"files_added_after_devices", cfg("@FILES = 30\n@DEVICE = \"C:\\\\X\\\\A.SYS\"\n"),
         "BREAK=ON\r\n", "BREAK=ON\r\nDEVICE=C:\\X\\A.SYS\r\nFILES=30\r\n", nullptr},
        {"buffers_with_second_figure", cfg("@BUFFERS = 30\n"), "BUFFERS=20,4\r\n", "BUFFERS=30\r\n",
         nullptr},
        {"buffers_without_number", cfg("@BUFFERS = 30\n"), "BUFFERS=\r\n", "BUFFERS=30\r\n",
         nullptr},
        {"lastdrive_raised", cfg("@LASTDRIVE = Z\n"), "LASTDRIVE=e\r\n", "LASTDRIVE=Z\r\n",
         nullptr},
        {"lastdrive_kept", cfg("@LASTDRIVE = d\n"), "LASTDRIVE=e\r\n", "LASTDRIVE=e\r\n", nullptr},
        {"lastdrive_other_word", cfg("@LASTDRIVE = Z\n"), "LASTDRIVEX\r\n", "LASTDRIVEX\r\n",
         nullptr},
        {"device_becomes_remark", cfg("@DEVICE = \"D:\\\\NEW\\\\mouse.sys /Y\"\n"),
         "DEVICE=C:\\OLD\\MOUSE.SYS /X\r\nDEVICE=C:\\OLD\\OTHER.SYS\r\n",
         "REM DEVICE=C:\\OLD\\MOUSE.SYS /X\r\nDEVICE=C:\\OLD\\OTHER.SYS\r\nDEVICE=D:\\NEW\\mouse.sys /Y\r\n",
         nullptr},
        {"device_dropped_on_old_system", cfg("@DEVICE = \"D:\\\\NEW\\\\mouse.sys /Y\"\n"),
         "device = c:\\mouse.sys\r\nREM\r\n", "REM\r\nDEVICE=D:\\NEW\\mouse.sys /Y\r\n", "3.30"},
        {"everything_added_in_order",
         cfg("@BUFFERS = 9\n@LASTDRIVE = Q\n@FILES = 8\n@DEVICE = \"A.SYS\"\n@DEVICE = \"B.SYS 1\"\n"),
         "", "DEVICE=A.SYS\r\nDEVICE=B.SYS 1\r\nFILES=8\r\nLASTDRIVE=Q\r\nBUFFERS=9\r\n", nullptr},
        {"second_block",
         cfg("@FILES = 30\n@BUFFERS = 20\n@LASTDRIVE = Q\n@DEVICE = \"A.SYS\"\n") +
             cfg("@DEVICE = \"B.SYS\"\n"),
         "REM\r\n", "REM\r\nDEVICE=B.SYS\r\nFILES=30\r\nBUFFERS=20\r\n", nullptr},
        {"long_line_and_no_line_end", cfg("@FILES = 30\n"), long_line + "\r\nFILES=10",
         long_line + "\r\nFILES=30\r\n", nullptr},
        {"ctrl_z_and_binary", cfg("@FILES = 30\n"), std::string("A\0\xff\r\nFILES=9\r\n\x1a", 15),
         std::string("A\0\xff\r\nFILES=30\r\n", 15), nullptr},
    };
}

// Names the suite for TEST_F and adds nothing to Machine.
class Config : public Machine {};

TEST_F(Config, EditsInPlaceKeepingTheOriginal) {
    for (const ConfigCase &e : config_cases()) {
        SCOPED_TRACE(e.name);
        std::remove((c + "/CONFIG.OS2").c_str());
        // Removed so that the comparison below can only succeed with a backup made by this row.
        std::remove((c + "/CONFIG.BAK").c_str());
        spit(c + "/CONFIG.OS2", e.input);
        Outcome r = edit(e.blocks, "Space", e.osversion);
        EXPECT_EQ(r.status, 0) << r.transcript;
        EXPECT_EQ(slurp(c + "/CONFIG.OS2"), e.expected);
        // Expected for rows such as files_kept as well, where the file comes out as it went in.
        EXPECT_EQ(slurp(c + "/CONFIG.BAK"), e.input);
        EXPECT_FALSE(exists(c + "/CONFIG.$$$"));
    }
}

TEST_F(Config, Reports) {
    // The x is not a number and counts as 0, hence the report of an increase "from 0 to 40" below.
    spit(c + "/CONFIG.OS2", "FILES=20\r\nBUFFERS=x\r\nLASTDRIVE=E\r\n");
    Outcome r = edit(cfg("@FILES = 30\n@BUFFERS = 40\n@LASTDRIVE = Z\n@DEVICE = \"C:\\\\D.SYS\"\n"),
                     "Space");
    EXPECT_EQ(r.status, 0);
    for (const char *line : {"The FILES= size has been increased from 20 to 30",
                             "The BUFFERS= size has been increased from 0 to 40",
                             "The LASTDRIVE= letter has been increased from E to Z",
                             "The line \"DEVICE=C:\\D.SYS\" has been added.",
                             "| The CONFIG.OS2 file on drive C: has been created/modified.",
                             "| The original CONFIG.OS2 file has been renamed to CONFIG.BAK"})
        EXPECT_NE(r.transcript.find(line), std::string::npos) << line << "\n" << r.transcript;
    // The three raised lines keep their places and only the device is new at the end.
    EXPECT_EQ(slurp(c + "/CONFIG.OS2"),
              "FILES=30\r\nBUFFERS=40\r\nLASTDRIVE=Z\r\nDEVICE=C:\\D.SYS\r\n");

    // Nothing to raise: the file stays as it was and the user is told so.
    spit(c + "/CONFIG.OS2", "FILES=99\r\n");
    r = edit(cfg("@FILES = 30\n"), "Space");
    EXPECT_NE(r.transcript.find("| No changes need to be made to CONFIG.OS2."), std::string::npos)
        << r.transcript;
    // The message alone would not show that 99 was not lowered to the requested 30.
    EXPECT_EQ(slurp(c + "/CONFIG.OS2"), "FILES=99\r\n");
}

// No CONFIG.OS2 is written first, as the mistakes lie in the block itself. @FILES is refused at 7,
// while the table above has 8 accepted, and it needs its equals sign, which @PATH does not. The
// empty device name is the one mistake here that is reported without ending the installation, so
// its status is 0.
TEST_F(Config, BlockErrors) {
    struct Case {
        const char *items;
        const char *message;
        int status;
    } cases[] = {
        {"@SHELL = \"X\"\n", "was not expected", 1},
        {"@STACKS\n", "was not expected", 1},
        {"@FILES = 7\n", "@Files", 1},
        {"@BUFFERS = 100\n", "@Buffers", 1},
        {"@LASTDRIVE = 5\n", "5 as a parameter to @LASTDRIVE", 1},
        {"@FILES 30\n", "expected but not found", 1},
        {"@DEVICE = \"\"\n", "a DEVICE name", 0},
    };
    for (const Case &k : cases) {
        // Traced by the items, because two of the cases share the message "was not expected".
        SCOPED_TRACE(k.items);
        Outcome r = edit(std::string("@SETCONFIG\n") + k.items + "@ENDCONFIG\n", "Esc Esc");
        EXPECT_EQ(r.status, k.status);
        EXPECT_NE(r.transcript.find(k.message), std::string::npos) << r.transcript;
    }
}

} // namespace
