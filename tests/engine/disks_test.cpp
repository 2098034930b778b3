// Distribution and target disks end to end: the disk request in a manual drive and
// the automatic change of a disk set, disks of another product or version, labelled
// target floppies (stamped, reminded, refused), and the space and write failures.
#include "tests/engine/engine_util.h"

using namespace engine;

namespace {

// Lays out distribution and target disks as host directories, runs the engine over them with a
// drive map and a list of keys, and checks status, dialog windows and written files. In the map,
// a1|a2 is a set of media for one drive; with "manual" the key list changes them through
// Insert:drive:number, otherwise the drive moves on by itself. Media, DISK.ID files and old target
// files must be in place before run() is called. Runs that are given up end with status 2, those
// that recover or need no help with 0.
std::string two_disks() {
    return script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE ONE.TXT\r\n@ENDDISK\r\n"
                  "@DEFINEDISK\r\n  @LABEL = \"DISK2\"\r\n  @FILE TWO.TXT\r\n@ENDDISK\r\n");
}

// TWO.TXT goes onto both a2 and a3, so a test can make either of them the right second disk.
// Neither gets a DISK.ID here; the caller has to add one with disk_id or t.write.
void two_disk_set(Tree &t) {
    t.write("a1/ONE.TXT", "one\r\n");
    t.write("a2/TWO.TXT", "two\r\n");
    t.write("a3/TWO.TXT", "two\r\n");
    first_disk(t, "a1", "DISK1", two_disks());
}

const std::vector<std::string> PLACE_DISK2 = {
    "Please place the Master Distribution Disk for", "the product Demo, version 1.0",
    "labeled DISK2 in drive A:", "Press the [Esc] key to abort, any other key to continue..."};

} // namespace

// The same two disks are run twice. Without "manual" the change to a2 needs no key and opens no
// window; with it the engine has to ask for DISK2 and wait.
TEST(DistributionDisk, ADiskSetChangesByItselfAManualDriveAsks) {
    {
        Tree t;
        two_disk_set(t);
        disk_id(t, "a2", "DISK2");
        RunResult r = run(t, "A=a1|a2,floppy;C=c,hard");
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_EQ(t.read("c/APP/TWO.TXT"), "two\r\n");
        EXPECT_FALSE(r.mentions("[WINDOW")) << r.transcript;
        // The map's change is one transcript line, before the disk's files are read.
        EXPECT_TRUE(r.in_order({"[DISK A: 2 \"DISK2\"]", progress("Reading", "A:\\TWO.TXT")}))
            << r.transcript;
    }
    {
        Tree t;
        two_disk_set(t);
        disk_id(t, "a2", "DISK2");
        // Insert:A:0 empties the drive and Insert:A:2 puts in the second medium of the set,
        // counted from 1, which is a2. Space then answers the request.
        RunResult r = run(t, "A=a1|a2,floppy,manual;C=c,hard", "Insert:A:0 Insert:A:2 Space");
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_EQ(r.window("PRESS ANY KEY"), PLACE_DISK2) << r.transcript;
        EXPECT_EQ(t.read("c/APP/TWO.TXT"), "two\r\n");
        // The key script's changes, each one line, before the key that follows them.
        EXPECT_TRUE(r.in_order(
            {"[WINDOW PRESS ANY KEY]", "[DISK A: empty]", "[DISK A: 2 \"DISK2\"]", "[KEY Space]"}))
            << r.transcript;
    }
}

// In every case a2 is tried first and turned down, then a3 is put in and the run completes. The
// ERROR windows have to be closed with Esc before the disk is changed; the VERIFY window takes the
// change while it is open and is then answered with r.
TEST(DistributionDisk, DisksWithoutIdOrOfAnotherProductOrVersionAreRefused) {
    struct Case {
        const char *name;
        const char *id2; // DISK.ID of the second medium ("" = none)
        const char *keys;
        const char *window;
        std::vector<std::string> lines;
    } cases[] = {
        {"no DISK.ID",
         "",
         "Insert:A:2 Space Insert:A:3 r",
         "VERIFY",
         {"Unable to read disk ID file \"A:\\DISK.ID\"",
          "The disk in drive A: is not the Master Distribution Disk",
          "\"DISK2\" or a complete copy", "Please place the distribution disk labeled",
          "\"DISK2\" in drive A:", "Do you want to Retry or Abort (R/A)?"}},
        {"another product",
         "Other\r\n1.0\r\nDISK2\r\n",
         "Insert:A:2 Space Esc Insert:A:3 Space",
         "ERROR",
         {"The disk in drive A: contains files for", "the product: \"Other\"",
          "Press the [Esc] key..."}},
        {"another version",
         "Demo\r\n2.0\r\nDISK2\r\n",
         "Insert:A:2 Space Esc Insert:A:3 Space",
         "ERROR",
         {"The version of the disk in drive A: is: \"2.0\"",
          "The version of \"Demo\" which is now being installed is: \"1.0\"",
          "Press the [Esc] key..."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        two_disk_set(t);
        if (*c.id2) t.write("a2/DISK.ID", c.id2);
        disk_id(t, "a3", "DISK2");
        RunResult r = run(t, "A=a1|a2|a3,floppy,manual;C=c,hard", c.keys);
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_EQ(r.window(c.window), c.lines) << r.transcript;
        // Both media hold the same TWO.TXT, so the refusal is shown by the window lines above;
        // this shows that the run went on to its end.
        EXPECT_EQ(t.read("c/APP/TWO.TXT"), "two\r\n");
    }
}

// Lines may end in CR LF or CR alone, trailing blanks and blank lines between the values are
// ignored, and letter case does not matter. A carriage return as the very first byte is refused
// all the same.
TEST(DistributionDisk, DiskIdLinesInEveryLayout) {
    struct Case {
        const char *name;
        // The three lines "Demo", "1.0" and "DISK1" with their CR LF take 6 + 5 + 7 = 18 bytes, so
        // padding with 1000 - 18 characters gives exactly 1,000 bytes, the largest size accepted.
        std::string id;
        bool accepted;
    } cases[] = {
        {"CR LF", "Demo\r\n1.0\r\nDISK1\r\n", true},
        {"CR alone, no end", "Demo\r1.0\rDISK1", true},
        {"blank lines and trailing blanks", "Demo  \r\n\r\n\r\n1.0\t\r\n \r\nDISK1   \r\n", true},
        {"letter case", "DEMO\r\n1.0\r\ndisk1\r\n", true},
        {"exactly 1,000 bytes", "Demo\r\n1.0\r\nDISK1\r\n" + std::string(1000 - 18, 'x'), true},
        {"1,001 bytes", "Demo\r\n1.0\r\nDISK1\r\n" + std::string(1001 - 18, 'x'), false},
        {"starts with a carriage return", "\rDemo\r1.0\rDISK1\r", false},
        {"label of 256 characters", "Demo\r\n1.0\r\n" + std::string(256, 'L') + "\r\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        t.write("a1/ONE.TXT", "one\r\n");
        first_disk(
            t, "a1", "DISK1",
            script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE ONE.TXT\r\n@ENDDISK\r\n"));
        // Has to follow first_disk, so that the ID of this case is the one on the disk when the
        // run starts.
        t.write("a1/DISK.ID", c.id);
        RunResult r = run(t, "A=a1,floppy;C=c,hard", c.accepted ? "" : "Space Space a Space");
        EXPECT_EQ(r.status, c.accepted ? 0 : 2) << r.transcript << r.err;
        EXPECT_EQ(t.exists("c/APP/ONE.TXT"), c.accepted) << r.transcript;
        // Compared as std::string because c.name is a char pointer, and == on two pointers would
        // compare addresses.
        if (c.name == std::string("1,001 bytes")) {
            EXPECT_TRUE(r.mentions("| DISK.ID file is too large.")) << r.transcript;
        }
        if (c.name == std::string("label of 256 characters")) {
            EXPECT_TRUE(r.mentions("| data on line 3 that is invalid (it is too long)."))
                << r.transcript;
        }
    }
}

// F1 and F3 share PART ONE and follow each other in the script, so the drive changes from b1 to b2
// once. The two Space keys answer the two reminders.
TEST(TargetDisk, BlankFloppiesAreStampedWithTheirLabelsAndRemindedOnce) {
    Tree t;
    t.write("a1/F1.TXT", "first\r\n");
    t.write("a1/F2.TXT", "second\r\n");
    t.write("a1/F3.TXT", "third\r\n");
    first_disk(t, "a1", "DISK1",
               script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n"
                      "  @FILE F1.TXT @OUT \"PART ONE\":\\ONE\\*.*\r\n"
                      "  @FILE F3.TXT @OUT \"PART ONE\":\\ONE\\*.*\r\n"
                      "  @FILE F2.TXT @OUT \"PART TWO\":\\TWO\\*.*\r\n"
                      "@ENDDISK\r\n",
                      "", "B"));
    t.mkdir("b1");
    t.mkdir("b2");
    RunResult r = run(t, "A=a1,floppy;B=b1|b2,floppy,size=1440K", "Space Space");
    ASSERT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_EQ(t.read("b1/DISK.ID"), "Demo\r\n1.0\r\nPART ONE\r\n");
    EXPECT_EQ(t.read("b2/DISK.ID"), "Demo\r\n1.0\r\nPART TWO\r\n");
    EXPECT_FALSE(t.exists("b1/DISK.$$$")); // the label is written aside, then put in place
    EXPECT_EQ(t.read("b1/ONE/F1.TXT"), "first\r\n");
    EXPECT_EQ(t.read("b1/ONE/F3.TXT"), "third\r\n");
    EXPECT_EQ(t.read("b2/TWO/F2.TXT"), "second\r\n");
    // One reminder per new disk, not per file.
    EXPECT_EQ(r.window("PRESS ANY KEY"),
              (std::vector<std::string>{"If you have not already done so, please remember to label",
                                        "the disk in drive B: as the \"PART ONE\" disk."}));
    // The search for PART ONE starts at the PART TWO reminder, so -1 means that the first disk is
    // not brought up again after the change.
    int second = r.find_line("| the disk in drive B: as the \"PART TWO\" disk.");
    EXPECT_GT(second, 0) << r.transcript;
    EXPECT_EQ(r.find_line("| the disk in drive B: as the \"PART ONE\" disk.", second), -1);
}

// F2.TXT has only the 5M destination, so it is written nowhere, and the run still ends with status
// 0. Since "BIG" is never wanted, b2 is neither asked for nor stamped.
TEST(TargetDisk, ALabelOfADestinationTurnedDownByItsThresholdIsNeverAskedFor) {
    Tree t;
    t.write("a1/F1.TXT", "first\r\n");
    t.write("a1/F2.TXT", "second\r\n");
    // A 1440K floppy: the 360K class is taken, the 5M class with its own label is not.
    first_disk(t, "a1", "DISK1",
               script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n"
                      "  @FILE F1.TXT @OUT360K \"SMALL\":\\S\\*.* @OUT5M \"BIG\":\\L\\*.*\r\n"
                      "  @FILE F2.TXT @OUT5M \"BIG\":\\L\\*.*\r\n"
                      "@ENDDISK\r\n",
                      "", "B"));
    t.mkdir("b1");
    t.mkdir("b2");
    RunResult r = run(t, "A=a1,floppy;B=b1|b2,floppy,size=1440K", "Space Space");
    ASSERT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_EQ(t.read("b1/DISK.ID"), "Demo\r\n1.0\r\nSMALL\r\n");
    EXPECT_EQ(t.read("b1/S/F1.TXT"), "first\r\n");
    EXPECT_FALSE(t.exists("b1/L"));
    EXPECT_FALSE(t.exists("b2/DISK.ID"));
    EXPECT_FALSE(r.mentions("\"BIG\"")) << r.transcript;
}

TEST(TargetDisk, ADiskWithAnotherLabelOrProductIsNotTakenUnasked) {
    struct Case {
        const char *name;
        const char *id;
        const char *keys;
        const char *window;
        std::vector<std::string> lines;
        // The medium that ends up with F1.TXT. A wrong label makes the engine ask for another
        // disk, so b2 is used; a wrong product or version is a question, and y keeps b1, whose
        // DISK.ID is then rewritten for Demo 1.0.
        const char *written_on;
    } cases[] = {
        {"another label",
         "Demo\r\n1.0\r\nOTHER\r\n",
         "Insert:B:2 Space",
         "PRESS ANY KEY",
         {"Please label a blank, formatted ", "disk \"PART ONE\", and place it in drive B:.", "",
          "Press [Esc] to abort, any other key to continue..."},
         "b2"},
        {"another product, added",
         "Other\r\n1.0\r\nPART ONE\r\n",
         "y",
         "VERIFY",
         {"The disk in drive B: contains files for the product: Other", "",
          "Do you wish to add the files for Demo to this disk (Y/N)?"},
         "b1"},
        {"another version, overwritten",
         "Demo\r\n0.9\r\nPART ONE\r\n",
         "y",
         "VERIFY",
         {"The version of Demo on the disk in drive B: is: 0.9",
          "The version of Demo now being installed is: 1.0",
          "Do you wish to overwrite the files now on drive B: (Y/N)?"},
         "b1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        t.write("a1/F1.TXT", "first\r\n");
        first_disk(
            t, "a1", "DISK1",
            script(
                "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE F1.TXT @OUT \"PART ONE\":\\*.*\r\n@ENDDISK\r\n",
                "", "B"));
        t.write("b1/DISK.ID", c.id);
        t.mkdir("b2");
        RunResult r = run(t, "A=a1,floppy;B=b1|b2,floppy,manual", c.keys);
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_EQ(r.window(c.window), c.lines) << r.transcript;
        EXPECT_EQ(t.read(std::string(c.written_on) + "/F1.TXT"), "first\r\n");
        EXPECT_EQ(t.read(std::string(c.written_on) + "/DISK.ID"), "Demo\r\n1.0\r\nPART ONE\r\n");
    }
}

TEST(Space, NotEnoughSpaceBeforeThePassEndsIt) {
    Tree t;
    t.write("a1/BIG.DAT", noise(2000, 7));
    first_disk(
        t, "a1", "DISK1",
        script(
            "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE BIG.DAT @SIZE 100K\r\n@ENDDISK\r\n"));
    t.write("c/OLD.DAT", std::string(1000, 'o'));
    RunResult r = run(t, "A=a1,floppy;C=c,hard,size=64K", "Esc Space");
    EXPECT_EQ(r.status, 2) << r.transcript;
    EXPECT_EQ(r.window("ERROR"),
              (std::vector<std::string>{"The disk in output drive C: does not have enough space.",
                                        "", "The minimum required free space is 102400 bytes.",
                                        "Drive C: has only 64512 bytes currently free,",
                                        "plus 0 bytes of files that will be overwritten.",
                                        "Press the [Esc] key..."}))
        << r.transcript;
    EXPECT_TRUE(r.mentions("Execution terminated."));
    EXPECT_FALSE(t.exists("c/APP/BIG.DAT"));
}

// The old file's 30,000 bytes take 59 units, or 30,208 bytes, leaving at most 18,944 of 49,152
// free. That is too little for 40,000 alone, but enough once the 30,000 bytes to be overwritten
// are added.
TEST(Space, ExistingFilesThatWillBeOverwrittenCountAsRoom) {
    Tree t;
    t.write("a1/BIG.DAT", noise(40000, 7));
    first_disk(
        t, "a1", "DISK1",
        script(
            "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE BIG.DAT @SIZE 40000\r\n@ENDDISK\r\n"));
    t.write("c/APP/BIG.DAT", std::string(30000, 'o'));
    RunResult r = run(t, "A=a1,floppy;C=c,hard,size=48K");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(t.read("c/APP/BIG.DAT"), t.read("a1/BIG.DAT"));
}

// Without @SIZE the run is not stopped beforehand, so the shortage of an 8K drive for 20,000 bytes
// shows only while the file is being written.
TEST(Space, AFullDiskDuringAWriteEndsTheRun) {
    Tree t;
    t.write("a1/BIG.DAT", noise(20000, 8));
    first_disk(t, "a1", "DISK1",
               script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE BIG.DAT\r\n@ENDDISK\r\n"));
    RunResult r = run(t, "A=a1,floppy;C=c,hard,size=8K", "Esc Space");
    EXPECT_EQ(r.status, 2) << r.transcript;
    auto w = r.window("ERROR");
    ASSERT_GE(w.size(), 2u) << r.transcript;
    EXPECT_EQ(w[w.size() - 3], "Unable to write file") << r.transcript;
    // rfind with position 0 tests for a prefix, which leaves the number of free bytes open.
    EXPECT_EQ(w[w.size() - 2].rfind("Drive C: only has ", 0), 0u) << r.transcript;
    EXPECT_TRUE(r.mentions("Execution terminated."));
}

TEST(Space, AWriteProtectedTargetAsksRetryOrAbort) {
    Tree t;
    t.write("a1/F.TXT", "f\r\n");
    first_disk(t, "a1", "DISK1",
               script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE F.TXT\r\n@ENDDISK\r\n"));
    // The directory is there already, so the first thing to fail on the read-only drive is opening
    // the file.
    t.mkdir("c/APP");
    // r makes the VERIFY window come up a second time, and a then gives the run up.
    RunResult r = run(t, "A=a1,floppy;C=c,hard,ro", "r a Space");
    EXPECT_EQ(r.status, 2) << r.transcript;
    auto w = r.window("VERIFY");
    ASSERT_FALSE(w.empty()) << r.transcript;
    EXPECT_EQ(w[0], "Unable to open file: C:\\APP\\F.TXT.  If this file cannot be opened")
        << r.transcript;
    EXPECT_EQ(w.back(), "Do you want to Retry or Abort (R/A)?");
    // Retry asks again; Abort ends the run.
    EXPECT_GE(r.find_line("[WINDOW VERIFY]", r.find_line("[WINDOW VERIFY]") + 1), 0)
        << r.transcript;
    EXPECT_TRUE(r.mentions("Execution terminated."));
    EXPECT_FALSE(t.exists("c/APP/F.TXT"));
}

// The plan counts BIG.DAT as the 1,000,000 bytes given by @SIZE, although the file itself is only
// a few bytes long; free space plus the size of OLD.DAT has to reach that figure.
TEST(TargetDisk, ALabelledDiskMustHoldWhatIsPlannedForIt) {
    // 700,416 bytes free (whole 512-byte units); 200,000 or 300,000 bytes of a file that
    // will be overwritten.
    for (long old : {200000L, 300000L}) {
        SCOPED_TRACE(old);
        Tree t;
        t.write("a1/BIG.DAT", "new contents\r\n");
        first_disk(t, "a1", "DISK1",
                   script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n"
                          "  @FILE BIG.DAT @SIZE 1000000 @OUT \"L\":\\OLD.DAT\r\n@ENDDISK\r\n",
                          "", "B"));
        t.write("b1/DISK.ID", "Demo\r\n1.0\r\nL\r\n");
        t.write("b1/OLD.DAT", std::string(old, 'o'));
        // The space already used on b1: OLD.DAT rounded up to whole units, plus one unit for
        // DISK.ID. For 200,000 bytes this is 200,192 + 512 = 200,704. Adding it to the drive size
        // keeps the free space at 700,416 in both rounds.
        long units = (old + 511) / 512 * 512 + 512;
        RunResult r =
            run(t, "A=a1,floppy;B=b1,floppy,size=" + std::to_string(700416 + units), "Esc Space");
        // 700,416 + 200,000 = 900,416 falls short of 1,000,000, and Esc at the request ends the
        // run; 700,416 + 300,000 = 1,000,416 is enough.
        EXPECT_EQ(r.status, old == 200000 ? 2 : 0) << r.transcript << r.err;
        if (old == 200000) {
            EXPECT_EQ(r.window("PRESS ANY KEY"),
                      (std::vector<std::string>{
                          "The disk in output drive B: does not have enough space.", "",
                          "Drive B: has only 700416 bytes currently free,",
                          "plus 200000 bytes of files that will be overwritten.", "",
                          "Please place a disk with at least 1000000 bytes free in drive B:",
                          "or press [Esc] to abort ..."}))
                << r.transcript;
            // A refused disk is left as it was: the old file still has its full length.
            EXPECT_EQ(t.read("b1/OLD.DAT").size(), 200000u);
        } else {
            EXPECT_FALSE(r.mentions("does not have enough space")) << r.transcript;
            EXPECT_EQ(t.read("b1/OLD.DAT"), "new contents\r\n");
        }
    }
}
