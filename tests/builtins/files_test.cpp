// The file functions on real files of a mapped drive: size, existence, dates read and
// set at two-second resolution, and the CRC of a file's bytes.
#include "builtins_fixture.h"

#include <ctime>
#include <sys/stat.h>
#include <utime.h>

#include "install/format/crc.h"

namespace {

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

time_t local(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(FileFunctions, SizeAndExistence) {
    struct Case {
        const char *name;
        const char *args;
        int32_t want;
    };
    const Case cases[] = {
        {"@FILESIZE", "(\"C:\\\\DATA.BIN\")", 1000},
        {"@FILESIZE", "(\"c:\\\\data.bin\")", 1000}, // any letter case
        {"@FILESIZE", "(\"C:\\\\EMPTY.TXT\")", 0},
        {"@FILESIZE", "(\"C:\\\\NONE.TXT\")", -1},
        {"@FILESIZE", "(\"C:\\\\SUB\")", -1}, // a directory has no size
        {"@EXISTS", "(\"C:\\\\DATA.BIN\")", 1},
        {"@EXISTS", " \"C:\\\\DATA.BIN\"", 1}, // the quoted name alone
        {"@EXISTS", "(\"C:\\\\SUB\")", 1},
        {"@EXISTS", "(\"C:\\\\NONE.TXT\")", 0},
        {"@DIREXISTS", "(\"C:\\\\SUB\")", 1},
        {"@DIREXISTS", "(\"C:\\\\DATA.BIN\")", 0},
        {"@DIREXISTS", "(\"C:\\\\NONE\")", 0},
        {"@CRCFILE", "(\"C:\\\\NONE.TXT\")", -1},
        {"@CRCFILE", "(\"C:\\\\EMPTY.TXT\")", 0xFFFF},
    };
    for (const Case &c : cases) {
        ScriptRun run(c.args);
        write_file(run.file.path("DATA.BIN"), std::string(1000, 'x'));
        write_file(run.file.path("EMPTY.TXT"), "");
        fs::create_directory(run.file.dir / "SUB");
        EXPECT_EQ(run.call(c.name)->value, c.want) << c.name << c.args;
    }
}

TEST(FileFunctions, CrcOfTheWholeFile) {
    // Larger than the working buffer, so the file is read in pieces.
    std::string bytes;
    for (int i = 0; i < 70000; i++) bytes += (char)(i * 7 + i / 251);
    for (const char *name : {"@CRCFILE", "@FILECRC"}) {
        ScriptRun run("(\"c:\\\\big.dat\")");
        write_file(run.file.path("BIG.DAT"), bytes);
        EXPECT_EQ(run.call(name)->value, crc16(CRC_START, bytes.data(), bytes.size())) << name;
    }
}

TEST(FileFunctions, DatesAtTwoSecondResolution) {
    // Reading: a file written at 14:21:07 shows 14:21:06.
    {
        ScriptRun run("(\"C:\\\\F.TXT\")");
        write_file(run.file.path("F.TXT"), "abc");
        time_t t = local(2021, 3, 4, 14, 21, 7);
        struct utimbuf u = {t, t};
        ASSERT_EQ(utime(run.file.path("F.TXT").c_str(), &u), 0);
        char text[24];
        date_text(run.call("@FILEDATE")->value, text);
        EXPECT_STREQ(text, "121/03/04 14:21:06");
    }
    // Setting: the given date is the result, the file keeps its bytes, and reading it
    // back gives the date rounded down to an even second.
    {
        int32_t date = text_to_date("99/12/31 23:59:59");
        std::string args = "(\"C:\\\\F.TXT\", " + std::to_string(date) + ")(\"C:\\\\F.TXT\")";
        ScriptRun run(args);
        write_file(run.file.path("F.TXT"), "keep me");
        EXPECT_EQ(run.call("@FILEDATE")->value, date);
        char text[24];
        date_text(run.call("@FILEDATE")->value, text);
        EXPECT_STREQ(text, "99/12/31 23:59:58");
        EXPECT_EQ(read_file(run.file.path("F.TXT")), "keep me");
        struct stat st;
        ASSERT_EQ(stat(run.file.path("F.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, local(1999, 12, 31, 23, 59, 58));
    }
    // A missing file gives -1 and nothing is created.
    {
        ScriptRun run("(\"C:\\\\NO.TXT\", 86400)");
        EXPECT_EQ(run.call("@FILEDATE")->value, -1);
        EXPECT_FALSE(fs::exists(run.file.path("NO.TXT")));
    }
}

} // namespace
