// Libraries and split files end to end: damaged and foreign libraries end with their
// messages and write nothing outside the target; split files across three disks in
// both processing modes, fragments out of order, a skipped split file. Also the 8.3
// pattern rule itself.
#include "tests/engine/engine_util.h"

#include "install/engine/library.h"
#include "install/engine/output.h"
#include "install/format/libformat.h"

using namespace engine;

namespace {

// One sub-file as the packer writes it, with any name and technique.
std::string sub_file(const std::string &name, const std::string &data,
                     unsigned technique = TECH_STORED, long full_size = -1) {
    LibHeader h{};
    h.date_time = (46u << 25) | (6u << 21) | (1u << 16); // 2026-06-01
    h.stored_size = data.size();
    h.full_size = full_size < 0 ? data.size() : (unsigned long)full_size;
    h.crc_full = crc16(CRC_START, data.data(), std::min<size_t>(data.size(), h.full_size));
    h.crc_stored = crc16(CRC_START, data.data(), data.size());
    h.flags = LIB_FLAG_LAST;
    h.technique = (unsigned short)technique;
    std::snprintf(h.name, sizeof h.name, "%s", name.c_str());
    unsigned char raw[LIB_HEADER_LEN];
    lib_header_pack(&h, raw);
    return std::string((const char *)raw, LIB_HEADER_LEN) + data;
}

std::string one_lib_script(const std::string &members) {
    return script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @BEGINLIB LIB\r\n" + members +
                  "  @ENDLIB\r\n@ENDDISK\r\n");
}

} // namespace

TEST(Library, PatternsMatchEightDotThreeParts) {
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.TXT", "README.TXT", true},
        {"*.TXT", "A.TXT", true},
        {"*.TXT", "README.DOC", false},
        {"A?.*", "AB.C", true},
        {"A?.*", "A.C", false},
        {"*.*", "NOEXT", true},
        {"*", "NOEXT", true},
        {"*", "A.TXT", false},
        {"????????.???", "ABCDEFGH.IJK", true},
        {"a*.t?t", "ALPHA.TXT", true},
        {"README", "README.TXT", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(match_83(c.pattern, c.name) != 0, c.match) << c.pattern << " " << c.name;
    for (const char *bad : {"..\\EVIL.TXT", "SUB\\A.TXT", "C:A.TXT", "/ETC", "TOOLONGNAME.TXT",
                            "A.TEXT", "", ".", "A..B", "A B.TXT"})
        EXPECT_FALSE(lib_name_plain(bad)) << bad;
    for (const char *good : {"A", "README.TXT", "12345678.123", "$X_~.!"})
        EXPECT_TRUE(lib_name_plain(good)) << good;
}

TEST(Library, DamagedOrForeignLibrariesEndWithTheirMessage) {
    std::string good = sub_file("GOOD.TXT", "good\r\n");
    std::string damaged = good;
    damaged[30] ^= 1; // a letter of the name: the header check no longer holds
    struct Case {
        const char *name;
        std::string lib;
        const char *member;
        std::vector<const char *> messages; // deferred processing's
        int immediate_status = 2;
    } cases[] = {
        {"header check wrong",
         damaged,
         "GOOD.TXT",
         {"| Corrupted library file header -- This compressed file",
          "| File expected but not found in library"}},
        {"no header at all",
         "this is not a library at all",
         "GOOD.TXT",
         {"| Corrupted library file - Could not find sub-file header."}},
        {"cut inside a header",
         good.substr(0, 20),
         "GOOD.TXT",
         {"| Corrupted library file - The End Of File marker was encountered"}},
        {"data longer than the file",
         good.substr(0, good.size() - 2),
         "GOOD.TXT",
         {"| Corrupted library file - The End Of File marker was encountered"}},
        {"empty library",
         "",
         "GOOD.TXT",
         {"| Library file has a length of 0", "| Library name: LIB.RED"}},
        // Immediate processing passes a member the library lacks over without a word.
        {"missing member",
         good,
         "OTHER.TXT",
         {"| File expected but not found in library", "| File: OTHER.TXT",
          "| Library : A:\\LIB.RED"},
         0},
        // ... and so one behind a sub-file of a technique it does not know, which ends
        // the scan without a window.
        {"unknown technique stops the scan",
         sub_file("A.TXT", "a", 5) + good,
         "GOOD.TXT",
         {"| File expected but not found in library"},
         0},
        // A pattern that the damage leaves matching nothing: no member is missed by
        // name, yet the run installed less than the library holds.
        {"stored name with a path",
         sub_file("..\\..\\X.TXT", "evil") + good,
         "*.TXT",
         {"| Corrupted library file header -- This compressed file"}},
        {"stored data longer than its file",
         sub_file("GOOD.TXT", "good\r\nsurplus", TECH_STORED, 6),
         "GOOD.TXT",
         {"| Corrupted library file header -- This compressed file"}},
    };
    for (const auto &c : cases) {
        for (bool immediate : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (immediate ? ", immediate" : ", deferred"));
            // A pattern names no member in immediate processing.
            if (immediate && std::string(c.member).find('*') != std::string::npos) continue;
            Tree t;
            t.write("a1/LIB.RED", c.lib);
            first_disk(
                t, "a1", "DISK1",
                script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @BEGINLIB LIB\r\n    @FILE " +
                           std::string(c.member) + "\r\n  @ENDLIB\r\n@ENDDISK\r\n",
                       immediate ? "  @IMMEDIATE = 1\r\n" : ""));
            RunResult r = run(t, "A=a1,floppy;C=c,hard", "Esc Esc Esc Space");
            // No failure reads as success: the run that met the damage is given up.
            EXPECT_EQ(r.status, immediate ? c.immediate_status : 2) << r.transcript << r.err;
            if (!immediate) {
                for (const char *m : c.messages)
                    EXPECT_TRUE(r.mentions(m)) << m << "\n" << r.transcript;
            }
            EXPECT_FALSE(t.exists("X.TXT"));
            EXPECT_FALSE(t.exists("c/X.TXT"));
            EXPECT_FALSE(t.exists("c/APP/X.TXT"));
            EXPECT_FALSE(t.exists("c/APP/GOOD.TXT"));
        }
    }
}

// Immediate processing: a member the library lacks is passed over and the scans after it
// still start at a header; a single compressed file stored under another name than the
// script's is installed, as deferred processing does.
TEST(Library, ImmediateScansGoOnAfterAMissingMemberAndSingleFilesTakeAnyStoredName) {
    Tree t;
    t.write("src/A.TXT", text(3000, 1));
    t.write("src/B.TXT", noise(700, 2));
    t.write("src/C.TXT", text(9000, 3));
    t.write("src/D.TXT", text(500, 4));
    ASSERT_EQ(
        mkdist(t, {"lib", "a1/LIB.RED", "-c", "src/A.TXT", "-s", "src/B.TXT", "-c", "src/C.TXT"}),
        0);
    ASSERT_EQ(mkdist(t, {"compress", "a1/ONE.CMP", "src/D.TXT"}), 0); // stored as D.TXT
    for (const char *mode : {"", "  @IMMEDIATE = 1\r\n"}) {
        SCOPED_TRACE(*mode ? "immediate" : "deferred");
        fs::remove_all(t.path("c"));
        std::string missing = *mode ? "    @FILE MISSING.TXT\r\n" : "";
        first_disk(
            t, "a1", "DISK1",
            script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @BEGINLIB LIB\r\n    @FILE A.TXT\r\n" +
                       missing + "    @FILE B.TXT\r\n" + missing +
                       "    @FILE C.TXT\r\n  @ENDLIB\r\n"
                       "  @FILE ONE.CMP @DECOMPRESS @OUT ONE.TXT\r\n@ENDDISK\r\n",
                   mode));
        RunResult r = run(t, "A=a1,floppy;C=c,hard");
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        for (const char *f : {"A.TXT", "B.TXT", "C.TXT"})
            EXPECT_EQ(t.read(std::string("c/APP/") + f), t.read(std::string("src/") + f))
                << f << r.transcript;
        EXPECT_EQ(t.read("c/APP/ONE.TXT"), t.read("src/D.TXT")) << r.transcript;
        EXPECT_FALSE(r.mentions("Corrupted library file")) << r.transcript;
    }
}

// A single compressed file whose one sub-file is stored (technique 1 or 9, as packers
// write data that does not shrink) installs its data with its date, first, in the middle
// or last of a disk; its data is checked against the header's CRC, since no frame
// guards it.
TEST(Library, SingleCompressedFilesHoldingStoredDataAreCopiedInBothModes) {
    Tree t;
    const long when = 1700000000; // an even second
    t.write("src/T.TXT", text(9000, 11));
    t.write("src/R.BIN", noise(3000, 12));
    t.write("src/N.TXT", text(600, 13));
    for (const char *f : {"src/T.TXT", "src/R.BIN", "src/N.TXT"}) set_mtime(t.path(f), when);
    ASSERT_EQ(mkdist(t, {"lib", "a1/ST.CMP", "-s", "src/T.TXT"}), 0);
    ASSERT_EQ(mkdist(t, {"lib", "a1/DMG.CMP", "-s", "src/R.BIN"}), 0);
    ASSERT_EQ(mkdist(t, {"lib", "a1/NINE.CMP", "-9", "src/N.TXT"}), 0);
    std::string dmg = t.read("a1/DMG.CMP");
    dmg[LIB_HEADER_LEN + 2000] ^= 0x10;
    t.write("a1/DMG.CMP", dmg);
    for (const char *mode : {"", "  @IMMEDIATE = 1\r\n"}) {
        SCOPED_TRACE(*mode ? "immediate" : "deferred");
        fs::remove_all(t.path("c"));
        first_disk(
            t, "a1", "DISK1",
            script(
                "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE ST.CMP @DECOMPRESS @OUT TEXT.TXT\r\n"
                "  @FILE DMG.CMP @DECOMPRESS @OUT R.BIN\r\n  @FILE NINE.CMP @DECOMPRESS\r\n@ENDDISK\r\n",
                mode));
        RunResult r = run(t, "A=a1,floppy;C=c,hard", "y");
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_EQ(t.read("c/APP/TEXT.TXT"), t.read("src/T.TXT")) << r.transcript;
        EXPECT_EQ(t.read("c/APP/NINE.CMP"), t.read("src/N.TXT")) << r.transcript;
        for (const char *f : {"c/APP/TEXT.TXT", "c/APP/NINE.CMP"})
            EXPECT_EQ(mtime(t.path(f)), when) << f;
        EXPECT_EQ(r.window("VERIFY").at(0), "File: DMG.CMP") << r.transcript;
        EXPECT_TRUE(r.has_line(progress("Skipping", "DMG.CMP"))) << r.transcript;
        EXPECT_FALSE(r.mentions("Decompressing")) << r.transcript;
    }
}

TEST(Library, TechniqueNineIsStoredAndLaterHeadersOfTheSameNameWin) {
    Tree t;
    t.write("a1/LIB.RED", sub_file("A.TXT", "first\r\n", TECH_STORED_9) +
                              sub_file("B.TXT", "bee\r\n") +
                              sub_file("A.TXT", "second\r\n", TECH_STORED_9));
    first_disk(t, "a1", "DISK1", one_lib_script("    @FILE A.TXT\r\n    @FILE B.TXT\r\n"));
    RunResult r = run(t, "A=a1,floppy;C=c,hard");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(t.read("c/APP/A.TXT"), "second\r\n");
    EXPECT_EQ(t.read("c/APP/B.TXT"), "bee\r\n");
}

// A compressed member of no bytes, with no stored data or with a stream's padding alone,
// becomes an empty file with its date; the member behind it is read from where it lies.
TEST(Library, CompressedMembersOfNoBytesBecomeEmptyFilesWithTheirDate) {
    Tree t;
    std::string pad(2, '\0');
    unsigned short check = crc16(CRC_START, pad.data(), pad.size());
    pad += (char)(check >> 8);
    pad += (char)check;
    t.write("a1/LIB.RED", sub_file("NONE.TXT", "", TECH_COMPRESSED) +
                              sub_file("PAD.TXT", pad, TECH_COMPRESSED, 0) +
                              sub_file("B.TXT", "bee\r\n"));
    for (const char *mode : {"", "  @IMMEDIATE = 1\r\n"}) {
        SCOPED_TRACE(*mode ? "immediate" : "deferred");
        fs::remove_all(t.path("c"));
        first_disk(
            t, "a1", "DISK1",
            script(
                "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @BEGINLIB LIB\r\n    @FILE NONE.TXT\r\n"
                "    @FILE PAD.TXT\r\n    @FILE B.TXT\r\n  @ENDLIB\r\n@ENDDISK\r\n",
                mode));
        RunResult r = run(t, "A=a1,floppy;C=c,hard");
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_EQ(t.read("c/APP/B.TXT"), "bee\r\n");
        for (const char *f : {"c/APP/NONE.TXT", "c/APP/PAD.TXT"}) {
            ASSERT_TRUE(t.exists(f)) << f << r.transcript;
            EXPECT_EQ(t.read(f), "") << f;
            // the header's date (its time of day is 0, which leaves the file's own)
            time_t when = (time_t)mtime(t.path(f));
            struct tm tm;
            localtime_r(&when, &tm);
            EXPECT_EQ(tm.tm_year * 10000 + tm.tm_mon * 100 + tm.tm_mday, 1260501) << f;
        }
    }
}

// A file cut over three disks: fragment 1 behind a stored file in the first disk's
// library, the others alone in the libraries of disks 2 and 3.
class SplitFile : public ::testing::Test {
protected:
    Tree t;
    std::string data = noise(70000, 21);

    void SetUp() override {
        t.write("src/HUGE.BIN", data);
        t.write("src/S.TXT", "small\r\n");
        t.write("src/AFTER.TXT", "after\r\n");
        ASSERT_EQ(mkdist(t, {"lib", "a1/FIRST.RED", "src/S.TXT"}), 0);
        ASSERT_EQ(mkdist(t, {"split", "--capacity", "30K", "--append", "src/HUGE.BIN",
                             "FIRST.RED,PART2.RED,PART3.RED", "a1", "a2", "a3"}),
                  0)
            << t.read("mkdist.err");
        ASSERT_EQ(mkdist(t, {"lib", "--append", "a3/PART3.RED", "src/AFTER.TXT"}), 0);
        disk_id(t, "a2", "DISK2");
        disk_id(t, "a3", "DISK3");
    }

    RunResult install(const std::string &project_extra, const std::string &clause = "") {
        first_disk(
            t, "a1", "DISK1",
            script(
                "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @BEGINLIB FIRST\r\n"
                "    @FILE S.TXT\r\n    @FILE HUGE.BIN " +
                    clause +
                    "\r\n  @ENDLIB\r\n@ENDDISK\r\n"
                    "@DEFINEDISK\r\n  @LABEL = \"DISK2\"\r\n  @BEGINLIB PART2\r\n    @FILE HUGE.BIN\r\n"
                    "  @ENDLIB\r\n@ENDDISK\r\n"
                    "@DEFINEDISK\r\n  @LABEL = \"DISK3\"\r\n  @BEGINLIB PART3\r\n    @FILE HUGE.BIN\r\n"
                    "    @FILE AFTER.TXT\r\n  @ENDLIB\r\n@ENDDISK\r\n",
                project_extra));
        return run(t, "A=a1|a2|a3,floppy;C=c,hard", "Esc Space");
    }
};

TEST_F(SplitFile, JoinsAcrossThreeDisksInBothModes) {
    for (const char *mode : {"", "  @IMMEDIATE = 1\r\n"}) {
        SCOPED_TRACE(*mode ? "immediate" : "deferred");
        fs::remove_all(t.path("c"));
        RunResult r = install(mode);
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_TRUE(t.read("c/APP/HUGE.BIN") == data) << r.transcript;
        EXPECT_EQ(t.read("c/APP/S.TXT"), "small\r\n");
        EXPECT_EQ(t.read("c/APP/AFTER.TXT"), "after\r\n") << r.transcript;
        EXPECT_TRUE(r.in_order({progress("Decompressing", "HUGE.BIN"),
                                progress("Writing", "C:\\APP\\HUGE.BIN"),
                                progress("Verifying", "C:\\APP\\HUGE.BIN"),
                                progress("Reading", "Library File --> AFTER.TXT")}))
            << r.transcript;
    }
}

TEST_F(SplitFile, ASkippedSplitFileLeavesTheNextMemberInReach) {
    for (const char *mode : {"", "  @IMMEDIATE = 1\r\n"}) {
        SCOPED_TRACE(*mode ? "immediate" : "deferred");
        fs::remove_all(t.path("c"));
        t.write("c/APP/HUGE.BIN", "kept\r\n");
        RunResult r = install(mode, "@NOOVERWRITE");
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_EQ(t.read("c/APP/HUGE.BIN"), "kept\r\n");
        EXPECT_TRUE(r.has_line(progress("Skipping", "C:\\APP\\HUGE.BIN"))) << r.transcript;
        EXPECT_EQ(t.read("c/APP/AFTER.TXT"), "after\r\n") << r.transcript;
    }
}

TEST_F(SplitFile, FragmentsOutOfOrderEndTheRun) {
    // Disk 2 carries the third fragment where the second belongs.
    fs::copy_file(t.path("a3/PART3.RED"), t.path("a2/PART2.RED"),
                  fs::copy_options::overwrite_existing);
    for (const char *mode : {"", "  @IMMEDIATE = 1\r\n"}) {
        SCOPED_TRACE(*mode ? "immediate" : "deferred");
        RunResult r = install(mode);
        EXPECT_EQ(r.window("ERROR"),
                  (std::vector<std::string>{"Error: Restoring split files out of order.",
                                            "This file contains fragement: 3",
                                            "Expecting fragement: 2", "Press the [Esc] key..."}))
            << r.transcript;
        EXPECT_TRUE(r.mentions("Execution terminated.")) << r.transcript;
    }
}

TEST(SplitSingleFile, ACompressedFileContinuesInTheLibrariesOfTheNextDisks) {
    for (const char *mode : {"", "  @IMMEDIATE = 1\r\n"}) {
        SCOPED_TRACE(*mode ? "immediate" : "deferred");
        Tree t;
        std::string data = noise(70000, 33);
        t.write("src/HUGE.BIN", data);
        ASSERT_EQ(mkdist(t, {"split", "--capacity", "30K", "src/HUGE.BIN=HUGE.CMP",
                             "HUGE.CMP,PART2.RED,PART3.RED", "a1", "a2", "a3"}),
                  0)
            << t.read("mkdist.err");
        t.write("a3/AFTER.TXT", "after\r\n");
        disk_id(t, "a2", "DISK2");
        disk_id(t, "a3", "DISK3");
        first_disk(
            t, "a1", "DISK1",
            script(
                "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE HUGE.CMP @DECOMPRESS @OUT HUGE.BIN\r\n"
                "@ENDDISK\r\n"
                "@DEFINEDISK\r\n  @LABEL = \"DISK2\"\r\n  @BEGINLIB PART2\r\n    @FILE HUGE.CMP\r\n"
                "  @ENDLIB\r\n@ENDDISK\r\n"
                "@DEFINEDISK\r\n  @LABEL = \"DISK3\"\r\n  @BEGINLIB PART3\r\n    @FILE HUGE.CMP\r\n"
                "  @ENDLIB\r\n  @FILE AFTER.TXT\r\n@ENDDISK\r\n",
                mode));
        RunResult r = run(t, "A=a1|a2|a3,floppy;C=c,hard");
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_TRUE(t.read("c/APP/HUGE.BIN") == data);
        EXPECT_EQ(t.read("c/APP/AFTER.TXT"), "after\r\n");
    }
}
