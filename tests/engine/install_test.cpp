// The install pass end to end: plain files, library members by name and pattern and
// compressed members into new directories, dates, the trace, the copy buffer's order
// of reads and writes, CRC verification, overwrite modes, @APPENDTO, out-class choice,
// immediate processing.
#include "tests/engine/engine_util.h"

#include <sys/stat.h>
#include <sys/xattr.h>

using namespace engine;

namespace {

// Drive A: takes the host directories a1, a2 and a3 as its disks, and C: is a hard disk of 10M.
// Tests that need another capacity, or a single disk, pass their own string instead.
const char *const DRIVES = "A=a1|a2|a3,floppy;C=c,hard,size=10M";

} // namespace

// Covers the three kinds of source in one run: a plain file with a CRC in the script, members of a
// library, and a compressed file. The sources in src are kept apart from the disk a1, so that each
// installed file can be compared with bytes the installer never had in hand.
TEST(InstallPass, FilesAndMembersLandWithTheirBytesDatesAndTrace) {
    Tree t;
    t.write("src/README.TXT", "read me first\r\n");
    t.write("src/A.TXT", noise(3000, 1));
    t.write("src/B.TXT", noise(2000, 2));
    t.write("src/NOTE.DOC", "not a text\r\n");
    t.write("src/BIG.DAT", text(50000));
    // The dates are set before mkdist runs, because the library and the compressed file take
    // theirs from the sources at that moment. The time is an even second, which matters as the
    // packed date form counts seconds in steps of two.
    for (const char *f : {"README.TXT", "A.TXT", "B.TXT", "NOTE.DOC", "BIG.DAT"})
        set_mtime(t.path(std::string("src/") + f), 1700000000);
    // NOTE.DOC lies between the two .TXT members, so the pattern *.TXT has to step over a member
    // that doesn't match and still find B.TXT behind it. The members after -s are stored and the
    // one after -c is compressed, which is why the transcript later shows Reading for B.TXT but
    // Decompressing for BIG.DAT.
    ASSERT_EQ(mkdist(t, {"lib", "a1/LIB.RED", "-s", "src/A.TXT", "src/NOTE.DOC", "src/B.TXT", "-c",
                         "src/BIG.DAT"}),
              0);
    // A single compressed file: its stored name need not be the script's.
    ASSERT_EQ(mkdist(t, {"compress", "a1/ONE.CMP", "src/BIG.DAT"}), 0);
    t.write("a1/README.TXT", t.read("src/README.TXT"));
    // Writing the copy gave it the current time, so the date has to be set again here or the check
    // of the installed README.TXT would fail.
    set_mtime(t.path("a1/README.TXT"), 1700000000);
    // The CRC covers 15 bytes, the 13 characters of the text with its CR and LF, and not the zero
    // that ends the literal. It goes into the script as a decimal number. BIG.DAT has no @OUT and
    // so lands in the project's directory \APP.
    first_disk(t, "a1", "DISK1",
               script("@DEFINEDISK\r\n"
                      "  @LABEL = \"DISK1\"\r\n"
                      "  @FILE README.TXT @CRC " +
                      std::to_string(crc16(CRC_START, "read me first\r\n", 15)) +
                      " @OUT \\DOC\\ONE\\TWO\\*.*\r\n"
                      "  @BEGINLIB LIB\r\n"
                      "    @FILE *.TXT @OUT \\TXT\\*.*\r\n"
                      "    @FILE BIG.DAT\r\n"
                      "  @ENDLIB\r\n"
                      "  @FILE ONE.CMP @DECOMPRESS @OUT ONE.TXT\r\n"
                      "@ENDDISK\r\n"));
    t.mkdir("c");
    // INSTALL_TRACE names a host file in which the run records the directories and files it
    // creates. It is kept outside c, so it doesn't mix with the installed files.
    RunResult r = run(t, DRIVES, "", {{"INSTALL_TRACE", t.path("trace").string()}});
    ASSERT_EQ(r.status, 0) << r.transcript << r.err;

    EXPECT_EQ(t.read("c/DOC/ONE/TWO/README.TXT"), t.read("src/README.TXT"));
    EXPECT_EQ(t.read("c/TXT/A.TXT"), t.read("src/A.TXT"));
    EXPECT_EQ(t.read("c/TXT/B.TXT"), t.read("src/B.TXT"));
    EXPECT_EQ(t.read("c/APP/BIG.DAT"), t.read("src/BIG.DAT"));
    EXPECT_EQ(t.read("c/APP/ONE.TXT"), t.read("src/BIG.DAT"));
    // The unmatched member is looked for in both places it could have gone by mistake: the
    // directory of the pattern's @OUT and the project's default one.
    EXPECT_FALSE(t.exists("c/TXT/NOTE.DOC"));
    EXPECT_FALSE(t.exists("c/APP/NOTE.DOC"));
    // One file of each route is checked: copied plain, stored in a library and compressed in a
    // library.
    for (const char *f : {"c/DOC/ONE/TWO/README.TXT", "c/TXT/A.TXT", "c/APP/BIG.DAT"})
        EXPECT_EQ(mtime(t.path(f)), 1700000000) << f;

    // Three new directories, each made before the file that needs them.
    EXPECT_TRUE(r.in_order({progress("Reading", "A:\\README.TXT"), progress("Making", "DOC"),
                            progress("Making", "ONE"), progress("Making", "TWO"),
                            progress("Writing", "C:\\DOC\\ONE\\TWO\\README.TXT"),
                            progress("Verifying", "C:\\DOC\\ONE\\TWO\\README.TXT"),
                            progress("Reading", "Library File --> B.TXT"),
                            progress("Decompressing", "BIG.DAT")}))
        << r.transcript;
    // The whole trace is compared, so an extra, missing or reordered entry fails. Parents come
    // before their children, and C:\APP appears only when BIG.DAT, the first file to need it, is
    // written.
    EXPECT_EQ(
        t.read("trace"),
        "DIR C:\\DOC\nDIR C:\\DOC\\ONE\nDIR C:\\DOC\\ONE\\TWO\nFILE C:\\DOC\\ONE\\TWO\\README.TXT\n"
        "DIR C:\\TXT\nFILE C:\\TXT\\A.TXT\nFILE C:\\TXT\\B.TXT\n"
        "DIR C:\\APP\nFILE C:\\APP\\BIG.DAT\nFILE C:\\APP\\ONE.TXT\n");
}

// The order of the progress lines is the only outward sign of how the copy buffer is used, so the
// sizes are chosen for it: two files of 1000 bytes that wait together, then one of 12000 that
// forces the buffer out. Changing the sizes can change the expected order.
TEST(InstallPass, SmallFilesShareTheBufferAndLargeOnesGoInTurns) {
    Tree t;
    t.write("a1/ONE.BIN", noise(1000, 3));
    t.write("a1/TWO.BIN", noise(1000, 4));
    t.write("a1/BIG.BIN", noise(12000, 5));
    // An empty file has no bytes to carry through the buffer, yet it must still be created on C:.
    t.write("a1/LAST.BIN", "");
    first_disk(
        t, "a1", "DISK1",
        script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n"
               "  @FILE ONE.BIN\r\n  @FILE TWO.BIN\r\n  @FILE BIG.BIN\r\n  @FILE LAST.BIN\r\n"
               "@ENDDISK\r\n"));
    t.mkdir("c");
    RunResult r = run(t, DRIVES);
    ASSERT_EQ(r.status, 0) << r.transcript << r.err;
    // Both small files are read before either is written; the large one fills the
    // buffer, which writes the small ones and its first turn.
    EXPECT_TRUE(r.in_order(
        {progress("Reading", "A:\\ONE.BIN"), progress("Reading", "A:\\TWO.BIN"),
         progress("Reading", "A:\\BIG.BIN"), progress("Writing", "C:\\APP\\ONE.BIN"),
         progress("Writing", "C:\\APP\\TWO.BIN"), progress("Writing", "C:\\APP\\BIG.BIN"),
         progress("Reading", "A:\\LAST.BIN"), progress("Writing", "C:\\APP\\LAST.BIN")}))
        << r.transcript;
    EXPECT_EQ(t.read("c/APP/ONE.BIN"), t.read("a1/ONE.BIN"));
    EXPECT_EQ(t.read("c/APP/TWO.BIN"), t.read("a1/TWO.BIN"));
    EXPECT_EQ(t.read("c/APP/BIG.BIN"), t.read("a1/BIG.BIN"));
    // Existence is asserted apart from the contents, since a file of no bytes gives the comparison
    // below nothing to hold on to.
    EXPECT_TRUE(t.exists("c/APP/LAST.BIN"));
    EXPECT_EQ(t.read("c/APP/LAST.BIN"), "");
}

// The damage is made in two ways: for a plain file the script's CRC is wrong and the file is
// whole, for a library member the data is changed and its header is not. Both must lead to the
// same question. The abort case needs a second key, Space, after its answer.
TEST(InstallPass, DamagedFilesAskToSkipOrAbort) {
    struct Case {
        const char *name;
        bool member;
        const char *keys;
        bool ends;
    } cases[] = {
        {"plain file, skip", false, "y", false},
        {"plain file, abort", false, "n Space", true},
        {"library member, skip", true, "y", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own tree, because the checks for absent files would be spoiled by what
        // an earlier case installed.
        Tree t;
        std::string data = noise(700, 9);
        std::string entry;
        if (c.member) {
            t.write("src/GOOD.BIN", data);
            ASSERT_EQ(mkdist(t, {"lib", "a1/LIB.RED", "src/GOOD.BIN"}), 0);
            // One byte of the stored data changes after the header was made.
            std::string lib = t.read("a1/LIB.RED");
            // The data of the first member starts after its 41-byte header, so this is byte 100 of
            // the 700 in GOOD.BIN. An XOR with a value other than zero changes the byte whatever
            // it was.
            lib[41 + 100] ^= 0x55;
            t.write("a1/LIB.RED", lib);
            entry = "  @BEGINLIB LIB\r\n    @FILE GOOD.BIN\r\n  @ENDLIB\r\n";
        } else {
            t.write("a1/GOOD.BIN", data);
            // Flipping the lowest bit guarantees a CRC that differs from the right one: 0x1234
            // would become 0x1235, and 0x1235 would become 0x1234.
            unsigned crc = crc16(CRC_START, data.data(), data.size()) ^ 1;
            entry = "  @FILE GOOD.BIN @CRC " + std::to_string(crc) + "\r\n";
        }
        // The second block names the same label, so no other disk is needed for it. AFTER.TXT sits
        // there to show whether the run went on past the damaged file.
        first_disk(
            t, "a1", "DISK1",
            script(
                "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n" + entry +
                "@ENDDISK\r\n@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE AFTER.TXT\r\n@ENDDISK\r\n"));
        t.write("a1/AFTER.TXT", "after\r\n");
        t.mkdir("c");
        RunResult r = run(t, DRIVES, c.keys);
        // A skipped file leaves the exit status at 0, while an abort chosen by the user gives 2.
        EXPECT_EQ(r.status, c.ends ? 2 : 0) << r.transcript << r.err;
        EXPECT_EQ(r.window("VERIFY"),
                  (std::vector<std::string>{
                      "File: GOOD.BIN", "",
                      "has been damaged.  You may either skip this file and attempt",
                      "to install the remaining files or abort the installation.", "",
                      "Do you wish to skip this file (Y/N)?"}))
            << r.transcript;
        // A damaged file the user skips stays as written; one whose run is abandoned
        // never takes its name, and its temporary file goes with the run.
        EXPECT_EQ(t.exists("c/APP/GOOD.BIN"), !c.ends);
        EXPECT_FALSE(t.exists("c/APP/~INST000.$$$"));
        if (c.ends) {
            EXPECT_TRUE(r.mentions("Execution terminated.")) << r.transcript;
            EXPECT_FALSE(t.exists("c/APP/AFTER.TXT"));
        } else {
            // This Skipping line carries the bare file name, unlike the one for a file that may
            // not be overwritten, which shows the full destination path.
            EXPECT_TRUE(r.has_line(progress("Skipping", "GOOD.BIN"))) << r.transcript;
            EXPECT_TRUE(t.exists("c/APP/AFTER.TXT"));
        }
    }
}

// Each case installs FILE.TXT holding "new" over one holding "old", and the final contents tell
// which rule was applied. With no clause at all the file is overwritten without a question, as
// with @OVERWRITE. The clause also serves as the trace label of the case.
TEST(InstallPass, OverwriteModesAndAppend) {
    struct Case {
        const char *clause;
        const char *keys;
        const char *result; // content of the destination afterwards
        const char *line;   // a progress word expected for the file, or ""
        bool asked;
    } cases[] = {
        {"", "", "new\r\n", "Writing", false},
        {"@OVERWRITE", "", "new\r\n", "Writing", false},
        {"@NOOVERWRITE", "", "old\r\n", "Skipping", false},
        {"@ASKOVERWRITE", "y", "new\r\n", "", true},
        {"@ASKOVERWRITE", "n", "old\r\n", "Skipping", true},
        {"@APPENDTO FILE.TXT", "", "old\r\nnew\r\n", "Appending", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clause);
        Tree t;
        t.write("a1/FILE.TXT", "new\r\n");
        first_disk(t, "a1", "DISK1",
                   script(std::string("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE FILE.TXT ") +
                          c.clause + "\r\n@ENDDISK\r\n"));
        // The old file is put in place before the run, as each clause here decides what happens to
        // a destination that already exists.
        t.write("c/APP/FILE.TXT", "old\r\n");
        RunResult r = run(t, DRIVES, c.keys);
        EXPECT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_EQ(t.read("c/APP/FILE.TXT"), c.result);
        // An empty word means that no line is looked for. This is the case of the question
        // answered with y, where the contents change but, as checked below, no Writing line
        // appears.
        if (*c.line) {
            EXPECT_TRUE(r.has_line(progress(c.line, "C:\\APP\\FILE.TXT"))) << r.transcript;
        }
        if (c.asked) {
            EXPECT_EQ(r.window("VERIFY"),
                      (std::vector<std::string>{
                          "The file \"C:\\APP\\FILE.TXT\" already exists and is about",
                          "to be overwritten.  Are you sure you want to overwrite this file?", "",
                          "Overwrite (Y/N)?"}));
            // This holds for both answers: the destination is replaced after y without a Writing
            // line, and after n it isn't written.
            EXPECT_FALSE(r.has_line(progress("Writing", "C:\\APP\\FILE.TXT"))) << r.transcript;
        }
    }
}

// A plain file can't be appended to a destination that isn't there. A compressed file differs: the
// later test of appended files expects it to create the missing destination.
TEST(InstallPass, AppendToAMissingFileEndsTheRun) {
    Tree t;
    t.write("a1/FILE.TXT", "new\r\n");
    first_disk(
        t, "a1", "DISK1",
        script(
            "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE FILE.TXT @APPENDTO FILE.TXT\r\n@ENDDISK\r\n"));
    // The directory is made beforehand, so the missing file is the only thing that can stop the
    // append.
    t.mkdir("c/APP");
    RunResult r = run(t, DRIVES, "Esc");
    EXPECT_EQ(r.status, 1) << r.transcript;
    EXPECT_TRUE(r.mentions("Unable to reopen output file: \"C:\\APP\\FILE.TXT\"")) << r.transcript;
    // The failed append must not leave an empty file behind under the destination's name.
    EXPECT_FALSE(t.exists("c/APP/FILE.TXT"));
}

// Of the destinations given for a file, the one with the highest class that the drive's capacity
// reaches is used. The four files cover a choice between two classes, no class that fits, a plain
// @OUT beside a class, and no destination at all.
TEST(InstallPass, OutClassDestinationsFollowTheDriveCapacity) {
    Tree t;
    for (const char *f : {"F1.TXT", "F2.TXT", "F3.TXT", "F4.TXT"})
        t.write(std::string("a1/") + f, f);
    // 1,457,664 bytes: room for the 360K class, not for the 1440K class.
    first_disk(t, "a1", "DISK1",
               script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n"
                      "  @FILE F1.TXT @OUT360K \\SMALL\\*.* @OUT1440K \\LARGE\\*.*\r\n"
                      "  @FILE F2.TXT @OUT1440K \\LARGE\\*.*\r\n"
                      "  @FILE F3.TXT @OUT \\ZERO\\*.* @OUT128K \\K128\\*.*\r\n"
                      "  @FILE F4.TXT\r\n"
                      "@ENDDISK\r\n"));
    t.mkdir("c");
    // The capacity is 1423.5K, since 1457664 / 1024 = 1423.5. That is above 360K and 128K but
    // short of 1440K, which would take 1474560 bytes.
    RunResult r = run(t, "A=a1,floppy;C=c,hard,size=1457664");
    ASSERT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_TRUE(t.exists("c/SMALL/F1.TXT"));
    EXPECT_FALSE(t.exists("c/LARGE"));
    // The only destination of F2.TXT is in a class the drive doesn't reach, so the file is left
    // out without a message rather than sent to \APP.
    EXPECT_FALSE(r.mentions("F2.TXT")) << r.transcript;
    // A plain @OUT acts as the lowest class, so the 128K destination wins over it on this drive.
    EXPECT_TRUE(t.exists("c/K128/F3.TXT"));
    EXPECT_FALSE(t.exists("c/ZERO"));
    EXPECT_TRUE(t.exists("c/APP/F4.TXT"));
}

// The first pair falls from 1M, which is 1024K, to 720K. The second shows that equal classes are
// refused too: a plain @OUT counts as 0K, so @OUT0K after it does not ascend.
TEST(InstallPass, OutClassKeywordsMustAscend) {
    for (const char *outs : {"@OUT1M \\A @OUT720K \\B", "@OUT \\A @OUT0K \\B"}) {
        SCOPED_TRACE(outs);
        Tree t;
        t.write("a1/F.TXT", "f");
        first_disk(t, "a1", "DISK1",
                   script(std::string("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE F.TXT ") +
                          outs + "\r\n@ENDDISK\r\n"));
        t.mkdir("c");
        RunResult r = run(t, DRIVES, "Esc");
        EXPECT_EQ(r.status, 1) << r.transcript;
        EXPECT_TRUE(r.mentions("@Outxxx commands are not in ascending order")) << r.transcript;
    }
}

// The script asks for C, B and A while the library holds A, B and C. The @DISPLAY stands after the
// files of its block, so its place in the transcript proves that they were copied before the block
// was read to its end. In a deferred disk the same statement is an error, as the DiskBlock test
// expects.
TEST(InstallPass, ImmediateProcessingCopiesTheDiskInTheDriveAsItIsRead) {
    Tree t;
    t.write("src/A.TXT", noise(900, 11));
    t.write("src/B.TXT", noise(900, 12));
    t.write("src/C.TXT", text(9000));
    ASSERT_EQ(mkdist(t, {"lib", "a1/LIB.RED", "src/A.TXT", "src/B.TXT", "-c", "src/C.TXT"}), 0);
    t.write("a1/PLAIN.TXT", "plain\r\n");
    ASSERT_EQ(mkdist(t, {"compress", "a1/ONE.CMP", "src/C.TXT=ONE.CMP"}), 0);
    t.write("a2/LATER.TXT", "later\r\n");
    // The second disk needs its own label file, since only a1 gets one from first_disk.
    disk_id(t, "a2", "DISK2");
    // Members asked for against the library's order: each scan wraps around.
    first_disk(
        t, "a1", "DISK1",
        script(
            "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n"
            "  @BEGINLIB LIB\r\n    @FILE C.TXT\r\n    @FILE B.TXT\r\n    @FILE A.TXT\r\n  @ENDLIB\r\n"
            "  @FILE PLAIN.TXT\r\n"
            "  @FILE ONE.CMP @DECOMPRESS @OUT ONE.TXT\r\n"
            "  @DISPLAY\r\nSHOWN WHILE DISK1 IS READ\r\n@ENDDISPLAY\r\n"
            "@ENDDISK\r\n"
            "@DEFINEDISK\r\n  @LABEL = \"DISK2\"\r\n  @FILE LATER.TXT\r\n@ENDDISK\r\n",
            "  @IMMEDIATE = 1\r\n"));
    t.mkdir("c");
    RunResult r = run(t, DRIVES);
    ASSERT_EQ(r.status, 0) << r.transcript << r.err;
    for (const char *f : {"A.TXT", "B.TXT", "C.TXT"})
        EXPECT_EQ(t.read(std::string("c/APP/") + f), t.read(std::string("src/") + f)) << f;
    EXPECT_EQ(t.read("c/APP/PLAIN.TXT"), "plain\r\n");
    EXPECT_EQ(t.read("c/APP/ONE.TXT"), t.read("src/C.TXT"));
    EXPECT_EQ(t.read("c/APP/LATER.TXT"), "later\r\n");
    // The first disk is copied while its block is read; the second one by the pass.
    EXPECT_TRUE(r.in_order(
        {progress("Decompressing", "C.TXT"), progress("Reading", "Library File --> B.TXT"),
         progress("Reading", "Library File --> A.TXT"), progress("Reading", "A:\\PLAIN.TXT"),
         "> SHOWN WHILE DISK1 IS READ", progress("Reading", "A:\\LATER.TXT")}))
        << r.transcript;
}

// The file is named in the script but never written to a1. The key a chooses Abort, which gives
// status 2 as for a damaged file, whereas errors in the script mostly give 1.
TEST(InstallPass, AMissingSourceAsksRetryOrAbort) {
    Tree t;
    first_disk(t, "a1", "DISK1",
               script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE NOPE.TXT\r\n@ENDDISK\r\n"));
    RunResult r = run(t, "A=a1,floppy;C=c,hard", "a Space");
    EXPECT_EQ(r.status, 2) << r.transcript;
    auto w = r.window("VERIFY");
    // The size is asserted first because size() - 2 is unsigned and would wrap round to a huge
    // index for a shorter window.
    ASSERT_GE(w.size(), 2u) << r.transcript;
    // Only the last two lines are compared, counted from the end, so the test doesn't depend on
    // what the window shows above them.
    EXPECT_EQ(w[w.size() - 2], "Unable to open input file: A:\\NOPE.TXT");
    EXPECT_EQ(w.back(), "Do you want to Retry or Abort (R/A)?");
    EXPECT_TRUE(r.mentions("Execution terminated."));
}

// Each block breaks one rule, and the message is matched as a part of the transcript, so a short
// text such as @LABEL is enough. The expected status varies: a disk without a label is reported
// but the run still ends with 0, most errors give 1, and a drive that does not exist gives 2.
TEST(DiskBlock, MisplacedStatementsAreReported) {
    struct Case {
        const char *name;
        std::string block;
        const char *message;
        int status;
    } cases[] = {
        {"no label", "@DEFINEDISK\r\n@ENDDISK\r\n", "@LABEL", 0},
        {"pattern outside a library",
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE *.TXT\r\n@ENDDISK\r\n",
         "Ambiguous filenames may only be used for files in a library", 1},
        {"display in a deferred disk",
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @DISPLAY\r\nX\r\n@ENDDISPLAY\r\n@ENDDISK\r\n",
         "@DISPLAY", 1},
        {"@ENDLIB outside a library",
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @ENDLIB\r\n@ENDDISK\r\n", "@ENDLIB", 1},
        {"nested library",
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @BEGINLIB A\r\n  @BEGINLIB B\r\n@ENDDISK\r\n",
         "@BEGINLIB", 1},
        {"@SIZE with @REQUIRES",
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE A.TXT @SIZE 10\r\n@ENDDISK\r\n",
         "@Size commands cannot be used when @Requires is specified", 1},
        {"script ends inside a destination",
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE A.TXT @OUT \\X",
         "EOF inside @DefineDisk block", 1},
        {"drive that does not exist",
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE A.TXT @OUT Q:\\X\r\n@ENDDISK\r\n",
         "The output drive letter Q: does not exist", 2},
        {"asterisk with @OUTABS",
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE A.TXT @OUTABS C:\\X\\*.*\r\n@ENDDISK\r\n",
         "* used with @OutAbs", 1},
        {"directory variable with @OUTABS",
         "@DEFINEVARS\r\n  @DIR @D = \"\\\\SUB\"\r\n@ENDVARS\r\n"
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE A.TXT @OUTABS C:@D\\A.TXT\r\n@ENDDISK\r\n",
         "Subdirectory variable used with @OutAbs", 1},
        {"drive variable after other text",
         "@DEFINEVARS\r\n  @DRIVE @V = C\r\n@ENDVARS\r\n"
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE A.TXT @OUT X@V:\\A.TXT\r\n@ENDDISK\r\n",
         "output drive override must be first", 1},
        {"colon after more than a drive letter",
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE A.TXT @OUT AB:\\X\r\n@ENDDISK\r\n",
         "| \":\"", 1},
        {"destination of 500 characters",
         "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE A.TXT @OUT " + std::string(500, 'A') +
             "\r\n@ENDDISK\r\n",
         "String too long: parse_out", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        // A.TXT is really on the disk, so the cases that name it can't fail merely because the
        // source is missing.
        t.write("a1/A.TXT", "a");
        // The @REQUIRES line belongs in the project header and not in the block, so it is added
        // here for the one case that needs it. The case is picked by its name: whoever renames it
        // must change this comparison too, or the conflict with @SIZE disappears.
        first_disk(t, "a1", "DISK1",
                   script(c.block, std::string(c.name) == "@SIZE with @REQUIRES"
                                       ? "  @REQUIRES 1000\r\n"
                                       : ""));
        // One key sequence serves all the cases, whether or not a case uses both keys.
        RunResult r = run(t, "A=a1,floppy;C=c,hard", "Esc Space");
        EXPECT_EQ(r.status, c.status) << r.transcript << r.err;
        EXPECT_TRUE(r.mentions(c.message)) << r.transcript;
    }
}

// The recorded CRC covers the added data alone. With an existing LOG.TXT the finished file also
// has the 5 bytes of "old" and its line end in front, so a check over the whole file would report
// damage where there is none.
TEST(InstallPass, CompressedFilesAndMembersAreAppendedAndVerifiedByWhatWasAdded) {
    struct Case {
        const char *name;
        bool existing;
        const char *entry;
    } cases[] = {
        {"compressed file, existing", true, "  @FILE ADD.CMP @DECOMPRESS @APPENDTO LOG.TXT\r\n"},
        {"compressed file, missing", false, "  @FILE ADD.CMP @DECOMPRESS @APPENDTO LOG.TXT\r\n"},
        {"verified member, existing", true,
         "  @BEGINLIB LIB\r\n    @FILE ADD.TXT @APPENDTO LOG.TXT\r\n  @ENDLIB\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool existing = c.existing;
        Tree t;
        t.write("src/ADD.TXT", text(3000));
        // Both forms of the source are made for each case, and the entry in the script decides
        // which one is used.
        ASSERT_EQ(mkdist(t, {"compress", "a1/ADD.CMP", "src/ADD.TXT"}), 0);
        ASSERT_EQ(mkdist(t, {"lib", "a1/LIB.RED", "-c", "src/ADD.TXT"}), 0);
        first_disk(t, "a1", "DISK1",
                   script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n" + std::string(c.entry) +
                          "@ENDDISK\r\n"));
        if (existing) t.write("c/APP/LOG.TXT", "old\r\n");
        RunResult r = run(t, "A=a1,floppy;C=c,hard");
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        // The parentheses limit the choice to the prefix. Without them the added text would belong
        // to the second branch only, and an existing file would be expected to hold nothing but
        // its old line.
        EXPECT_TRUE(t.read("c/APP/LOG.TXT") == (existing ? "old\r\n" : "") + t.read("src/ADD.TXT"));
        // The progress word is Appending even when the destination was missing and had to be
        // created.
        EXPECT_TRUE(r.has_line(progress("Appending", "C:\\APP\\LOG.TXT"))) << r.transcript;
    }
}

// The next members of a library are decoded ahead of the installer on a helper thread
// (not with INSTALL_THREADS=1): the files, the trace and the transcript are the
// same either way, for a whole library and for one with a damaged member in the middle.
TEST(InstallPass, ManySmallMembersInstallAlikeWithAndWithoutTheHelper) {
    // The library is built again for each round, so the damage of the second round starts from a
    // whole one.
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged member" : "whole");
        Tree t;
        std::vector<std::string> src;
        // Every third file is noise named .BIN, which barely compresses, and the others are text.
        // Members 7, 27 and 47 have 150000 bytes and members 13, 33 and 53 have 600000; the rest
        // lie between 200 and 9199. Member 10, for example, has 200 + 13270 % 9000 = 4470 bytes.
        for (int i = 0; i < 60; i++) {
            std::string name = "F" + std::to_string(i) + (i % 3 ? ".TXT" : ".BIN");
            // a few of several reads of stored data among them, and large ones
            size_t n = i % 20 == 7    ? 150000
                       : i % 20 == 13 ? 600000
                                      : 200 + (size_t)(i * 1327) % 9000;
            t.write("src/" + name, i % 3 ? text(n, i) : noise(n, (unsigned)i));
            src.push_back("src/" + name);
        }
        std::vector<std::string> args = {"lib", "a1/LIB.RED", "-c"};
        args.insert(args.end(), src.begin(), src.end());
        ASSERT_EQ(mkdist(t, args), 0);
        if (damaged) {
            // a stream byte of the 32nd member (compressed), its header left as it is
            std::string lib = t.read("a1/LIB.RED");
            size_t at = 0;
            // Steps over 31 members to the header of F31.TXT. The stored size is read from header
            // bytes 8 to 10, lowest first: 0x10, 0x27, 0x00 give 16 + 256 * 39 = 10000, so the
            // step is 10041 with the header. Three bytes are enough for members under 16 MB. The
            // casts to unsigned char keep bytes above 127 from counting as negative.
            for (int k = 0; k < 31; k++)
                at += 41 + (size_t)(unsigned char)lib[at + 8] + 256u * (unsigned char)lib[at + 9] +
                      65536u * (unsigned char)lib[at + 10];
            lib[at + 41 + 30] ^= 0x21;
            t.write("a1/LIB.RED", lib);
        }
        first_disk(t, "a1", "DISK1",
                   script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @BEGINLIB LIB\r\n"
                          "    @FILE *.*\r\n  @ENDLIB\r\n@ENDDISK\r\n"));
        // Index 0 holds the run with one thread, which is the reference, and index 1 the run with
        // four.
        RunResult runs[2];
        std::string traces[2];
        std::vector<std::string> files[2];
        for (int k = 0; k < 2; k++) {
            // Both runs install into the same emptied directory, so paths are equal in the
            // transcripts, the traces and the file lists and can be compared directly.
            fs::remove_all(t.path("c"));
            t.mkdir("c");
            runs[k] = run(
                t, DRIVES, "Esc Space",
                {{"INSTALL_THREADS", k ? "4" : "1"}, {"INSTALL_TRACE", t.path("trace").string()}});
            // The trace has to be read before the next round, which writes to the same path.
            traces[k] = t.read("trace");
            // each file's bytes, mode, time and attribute byte as the installer sees it
            for (const auto &e : fs::recursive_directory_iterator(t.path("c"))) {
                struct stat st;
                lstat(e.path().c_str(), &st);
                // The array starts as all zeros and getxattr may fill all but its last byte, so
                // the value is always a terminated string. The result is ignored on purpose: a
                // file without the attribute simply gives an empty text.
                char attr[32] = "";
                (void)getxattr(e.path().c_str(), "user.dos.attrib", attr, sizeof attr - 1);
                // (a directory's time is that of the run that made it)
                bool file = e.is_regular_file();
                // Everything about an entry goes into one string, so comparing the two lists
                // compares all of it at once. The path is made relative because Tree reads from
                // its root.
                files[k].push_back(
                    e.path().string() + " " + std::to_string(st.st_mode) + " " +
                    (file ? std::to_string(st.st_mtime) : std::string()) + " " + attr + "\n" +
                    (file ? t.read(fs::relative(e.path(), t.root())) : std::string()));
            }
            // Directory iteration has no fixed order, so the lists must be sorted before they are
            // compared.
            std::sort(files[k].begin(), files[k].end());
        }
        // Only the reference run is held to fixed expectations; the other is then compared with
        // it.
        EXPECT_EQ(runs[0].status, damaged ? 2 : 0) << runs[0].transcript << runs[0].err;
        if (damaged) {
            // The changed byte upsets the decoding itself, so the run ends with this error and not
            // with the question about a damaged file.
            EXPECT_TRUE(runs[0].mentions("Corrupt input file: raw_in_more")) << runs[0].transcript;
        }
        EXPECT_EQ(runs[1].status, runs[0].status);
        EXPECT_EQ(runs[1].transcript, runs[0].transcript);
        EXPECT_EQ(traces[1], traces[0]);
        // In the damaged library F0 to F30 come before the bad member and stay installed, which
        // makes 31 files and one directory.
        EXPECT_EQ(files[1].size(), damaged ? 31u + 1 : 60u + 1); // the files and C:\APP
        // Compared as a plain condition, so a failure doesn't print megabytes of file contents.
        EXPECT_TRUE(files[1] == files[0]);
        if (!damaged) {
            // Two equal runs could still both be wrong, so the last member is also compared with
            // its source.
            EXPECT_EQ(t.read("c/APP/F59.TXT"), t.read("src/F59.TXT"));
        }
    }
}
