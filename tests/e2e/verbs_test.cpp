// End-to-end runs of the script verbs on real directories of a mapped drive C:.
#include "tests/support/runs.h"

#include <sys/stat.h>

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

namespace {

// Runs short installation scripts against host directories mapped as DOS drives, then checks the
// exit status, the transcript and what is left on disk. The fixture fills c/SRC before a test body
// starts; go() writes the statements as disk A: and runs them with only A: and C: mapped, so the
// tests that need D: call t.disk and t.run themselves. The trace table at the end works without
// the fixture: it builds a new tree for each row and compares the whole trace file with the
// expected text.
class Verbs : public ::testing::Test {
protected:
    Tree t;
    // Each file holds its own stem in lower case, so the contents of a copied or renamed file tell
    // which source it came from.
    void SetUp() override {
        t.write("c/SRC/ONE.TXT", "one");
        t.write("c/SRC/TWO.TXT", "two");
        t.write("c/SRC/THREE.TXT", "three");
        t.write("c/SRC/OTHER.DAT", "other");
        t.mkdir("c/SRC/SUB.TXT"); // a directory whose name matches the pattern
    }
    // Can be called more than once in a test: the script is replaced, but drive C: keeps whatever
    // the earlier runs did to it.
    RunResult go(const std::string &statements, const std::string &keys = "") {
        t.disk("a", project_header() + statements);
        return t.run("A=a,floppy;C=c,hard", keys);
    }
};

} // namespace

// The four copies differ in their target: a directory keeps the source names, *.BAK changes only
// the extension (ONE.TXT becomes ONE.BAK), a single file name receives the matches one after
// another, and a pattern without a match does nothing and still leaves status 0.
TEST_F(Verbs, CopyIntoADirectoryAWildcardTargetAndAFile) {
    t.mkdir("c/DEST");
    RunResult r = go("@COPY(\"C:\\\\SRC\\\\*.TXT\", \"C:\\\\DEST\")\r\n"
                     "@COPY(\"C:\\\\SRC\\\\*.TXT\", \"C:\\\\DEST\\\\*.BAK\")\r\n"
                     "@COPY(\"C:\\\\SRC\\\\T*.TXT\", \"C:\\\\DEST\\\\LAST.ONE\")\r\n"
                     "@COPY(\"C:\\\\SRC\\\\NOTHING.*\", \"C:\\\\DEST\")\r\n");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(t.read("c/DEST/ONE.TXT"), "one");
    EXPECT_EQ(t.read("c/DEST/TWO.TXT"), "two");
    EXPECT_EQ(t.read("c/DEST/THREE.TXT"), "three");
    EXPECT_EQ(t.read("c/DEST/ONE.BAK"), "one");
    EXPECT_EQ(t.read("c/DEST/THREE.BAK"), "three");
    // The matches come in name order, so the last one copied onto the file is TWO.TXT.
    EXPECT_EQ(t.read("c/DEST/LAST.ONE"), "two");
    EXPECT_FALSE(t.exists("c/DEST/OTHER.DAT"));
    // SUB.TXT fits *.TXT, but it is a directory, and @COPY passes over those.
    EXPECT_FALSE(t.exists("c/DEST/SUB.TXT"));
    EXPECT_FALSE(r.mentions("s_copy")) << r.transcript;
}

TEST_F(Verbs, CopyKeepsTheSourceDateAndTime) {
    t.mkdir("c/DEST");
    struct stat before;
    ASSERT_EQ(stat(t.path("c/SRC/ONE.TXT").c_str(), &before), 0);
    RunResult r = go("@COPY(\"C:\\\\SRC\\\\ONE.TXT\", \"C:\\\\DEST\\\\\")\r\n");
    EXPECT_EQ(r.status, 0) << r.transcript;
    struct stat after;
    ASSERT_EQ(stat(t.path("c/DEST/ONE.TXT").c_str(), &after), 0);
    // FAT keeps file times in steps of two seconds, so a kept time may differ from the source by
    // that much.
    EXPECT_LE(std::llabs((long long)after.st_mtime - (long long)before.st_mtime), 2);
}

// C:\NEW is made beforehand so that D:\NEW can only appear if the drive in the argument is used
// rather than the current one. The last @MKDIR names a directory that the first one has already
// made, with a trailing backslash, and must not fail the run.
TEST_F(Verbs, MkdirCreatesEveryLevelAndRestoresTheCurrentPlace) {
    t.mkdir("c/A");
    t.mkdir("c/WORK");
    t.mkdir("d");
    t.mkdir("c/NEW");
    t.disk("a", project_header() + "@CHDRIVE C\r\n@CHDIR(\"C:\\\\WORK\")\r\n"
                                   "@MKDIR(\"C:\\\\A\\\\B\\\\C\")\r\n"
                                   "@MKDIR(\"REL\\\\X\")\r\n"  // relative to C:\WORK
                                   "@MKDIR(\"D:\\\\NEW\")\r\n" // C:\NEW exists; D:\NEW does not
                                   "@MKDIR(\"C:\\\\A\\\\B\\\\C\\\\\")\r\n"
                                   "@FINISH\r\nCWD=@GETCWD()\r\n@ENDFINISH\r\n");
    RunResult r = t.run("A=a,floppy;C=c,hard;D=d,hard");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(e2e::fs::is_directory(t.path("c/A/B/C")));
    EXPECT_TRUE(e2e::fs::is_directory(t.path("c/WORK/REL/X")));
    EXPECT_TRUE(e2e::fs::is_directory(t.path("d/NEW")));
    // The current drive and directory are still those set before the four @MKDIR calls, although
    // one of them worked on D: and others went several levels deep.
    EXPECT_TRUE(r.has_line("> CWD=C:\\WORK")) << r.transcript;
    // The terse flag is set only while the directories are made: no "Making" lines.
    EXPECT_FALSE(r.mentions("Making")) << r.transcript;
}

// The statements depend on their order: @CHDIR lets the bare names in @RENAME resolve in C:\SRC,
// and THREE.TXT has to become THREE.OLD before @DELETE removes the remaining *.TXT files.
TEST_F(Verbs, RmdirRenameDeleteAndAttributes) {
    t.mkdir("c/TEMP");
    t.write("c/KEEP.TXT", "keep");
    RunResult r = go("@RMDIR(\"C:\\\\TEMP\\\\\")\r\n"
                     "@CHDRIVE(C)\r\n@CHDIR(\"C:\\\\SRC\")\r\n"
                     "@RENAME(\"T*.TXT\", \"*.OLD\")\r\n"      // only the first match
                     "@RENAME(\"ONE.TXT\", \"OTHER.DAT\")\r\n" // the target exists: nothing
                     "@DELETE(\"C:\\\\SRC\\\\*.TXT\")\r\n"     // ONE.TXT and TWO.TXT; not SUB.TXT
                     "@FILEATTR(\"C:\\\\KEEP.TXT\", \"R+A-\")\r\n");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_FALSE(t.exists("c/TEMP"));
    EXPECT_EQ(t.read("c/SRC/THREE.OLD"), "three");
    EXPECT_FALSE(t.exists("c/SRC/TWO.OLD"));
    EXPECT_FALSE(t.exists("c/SRC/ONE.TXT"));
    EXPECT_FALSE(t.exists("c/SRC/TWO.TXT"));
    // ONE.TXT is deleted later in any case, so this is the proof that its rename did nothing: had
    // it replaced the target, the file would read "one".
    EXPECT_EQ(t.read("c/SRC/OTHER.DAT"), "other");
    EXPECT_TRUE(e2e::fs::is_directory(t.path("c/SRC/SUB.TXT")));
    struct stat st;
    ASSERT_EQ(stat(t.path("c/KEEP.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0200, 0u) << "read-only means no write permission";
}

// Faults in the script itself end with status 1 and name the verb in the message. 'Q' is a drive
// letter that is not mapped, while 5 is no drive at all, and the two get different messages. The
// run after the loop repeats the bad letters "R+ H-" on a pattern without a match and succeeds.
TEST_F(Verbs, Failures) {
    struct Case {
        const char *statement;
        const char *message;
    } cases[] = {
        {"@RENAME(\"C:\\\\SRC\\\\ONE.TXT\", \"C:NEW.TXT\")\r\n",
         "Drive specified in second argument to @Rename()"},
        {"@FILEATTR(\"C:\\\\SRC\\\\ONE.TXT\", \"R+ H-\")\r\n",
         "Letter in @FileAttr() 2nd parameter"},
        {"@DISPLAY\r\n@GETCWD('Q')\r\n@ENDDISPLAY\r\n",
         "Drive specified in @GetCwd() is not available"},
        {"@DISPLAY\r\n@GETCWD(5)\r\n@ENDDISPLAY\r\n",
         "Drive specified in @GetCwd() is not a valid drive"},
        {"@FILEATTR(\"C:\\\\SRC\\\\ONE.TXT\", \"RX\")\r\n",
         "Letter in @FileAttr() after 'R' in 2nd parameter"},
    };
    for (const auto &c : cases) {
        RunResult r = go(c.statement, "Esc");
        EXPECT_EQ(r.status, 1) << c.statement << r.transcript;
        EXPECT_TRUE(r.mentions(c.message)) << c.message << r.transcript;
    }
    // Attribute letters are read only when something matches.
    RunResult r = go("@FILEATTR(\"C:\\\\SRC\\\\NONE.*\", \"R+ H-\")\r\n");
    EXPECT_EQ(r.status, 0) << r.transcript;
}

// "\DIR\" names no drive, so it applies to D:, made current just before. Each drive keeps its own
// current directory: @GETCWD('C') still gives the root, which keeps its backslash, while D:\DIR
// loses the trailing one.
TEST_F(Verbs, ChdriveAndChdirChangeTheCurrentPlace) {
    t.mkdir("d/DIR");
    t.disk("a", project_header() + "@CHDRIVE D\r\n@CHDIR(\"\\\\DIR\\\\\")\r\n"
                                   "@FINISH\r\nNOW=@GETCWD() C=@GETCWD('C')\r\n@ENDFINISH\r\n");
    RunResult r = t.run("A=a,floppy;C=c,hard;D=d,hard");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(r.has_line("> NOW=D:\\DIR C=C:\\")) << r.transcript;
}

// INSTALL_TRACE is the record of what an installation created: what the verbs make,
// wherever they stand, is in it beside what the copying writes, under full DOS paths;
// what they do not make is not.
TEST(VerbsTrace, EveryFileAndDirectoryTheRunMakesIsRecorded) {
    struct Case {
        const char *name;
        const char *script; // after the project
        const char *drives;
        const char *keys;
        // The complete trace, one DIR or FILE line per thing made, in the order of making. T*.TXT
        // therefore gives THREE.TXT before TWO.TXT, and a new parent such as C:\NEW comes before
        // C:\NEW\DEEP. Empty when the run makes nothing.
        const char *trace;
    } cases[] = {
        {"@MKDIR and @COPY in the finishing block: to a file, into a directory, to a pattern, "
         "to a name in the current directory",
         "@FINISH\r\n"
         "@MKDIR(\"C:\\\\DEST\")\r\n"
         "@COPY(\"C:\\\\SRC\\\\ONE.TXT\", \"C:\\\\DEST\\\\FIRST.TXT\")\r\n"
         "@COPY(\"C:\\\\SRC\\\\T*.TXT\", \"C:\\\\DEST\")\r\n"
         "@COPY(\"C:\\\\SRC\\\\ONE.TXT\", \"C:\\\\DEST\\\\*.BAK\")\r\n"
         "@CHDRIVE C\r\n@CHDIR(\"\\\\DEST\")\r\n"
         "@COPY(\"C:\\\\SRC\\\\OTHER.DAT\", \"HERE.DAT\")\r\n"
         "@ENDFINISH\r\n",
         "A=a,floppy;C=c,hard", "",
         "DIR C:\\DEST\nFILE C:\\DEST\\FIRST.TXT\nFILE C:\\DEST\\THREE.TXT\nFILE C:\\DEST\\TWO.TXT\n"
         "FILE C:\\DEST\\ONE.BAK\nFILE C:\\DEST\\HERE.DAT\n"},
        {"the same verbs before the disks, and the disk's file after them",
         "@MKDIR(\"C:\\\\NEW\\\\DEEP\")\r\n"
         "@COPY(\"C:\\\\SRC\\\\ONE.TXT\", \"C:\\\\NEW\\\\DEEP\")\r\n"
         "@DEFINEDISK\r\n  @LABEL = \"Disk 1\"\r\n  @FILE X.TXT\r\n@ENDDISK\r\n",
         "A=a,floppy;C=c,hard", "",
         "DIR C:\\NEW\nDIR C:\\NEW\\DEEP\nFILE C:\\NEW\\DEEP\\ONE.TXT\nDIR C:\\APP\nFILE C:\\APP\\X.TXT\n"},
        {"@RENAME: a file and a directory under their new names",
         "@FINISH\r\n"
         "@RENAME(\"C:\\\\SRC\\\\ONE.TXT\", \"FIRST.TXT\")\r\n"
         "@RENAME(\"C:\\\\SRC\\\\SUB.TXT\", \"SUBDIR\")\r\n"
         "@ENDFINISH\r\n",
         "A=a,floppy;C=c,hard", "", "FILE C:\\SRC\\FIRST.TXT\nDIR C:\\SRC\\SUBDIR\n"},
        {"nothing made, nothing recorded: no match, only a directory matching, a copy that "
         "cannot be written, a rename onto an existing name, a directory already there",
         "@FINISH\r\n"
         "@COPY(\"C:\\\\SRC\\\\NONE.*\", \"C:\\\\SRC\\\\X\")\r\n"
         "@COPY(\"C:\\\\SRC\\\\SUB.*\", \"C:\\\\SRC\\\\X\")\r\n"
         "@COPY(\"C:\\\\SRC\\\\ONE.TXT\", \"C:\\\\MISSING\\\\X.TXT\")\r\n"
         "@RENAME(\"C:\\\\SRC\\\\ONE.TXT\", \"OTHER.DAT\")\r\n"
         "@MKDIR(\"C:\\\\SRC\")\r\n"
         "@ENDFINISH\r\n",
         "A=a,floppy;C=c,hard", "", ""},
        {"the label the run writes onto a target floppy",
         "@DEFINEDISK\r\n  @LABEL = \"Disk 1\"\r\n  @FILE X.TXT\r\n@ENDDISK\r\n",
         "A=a,floppy;C=c,floppy,size=1440K", "Space",
         "FILE C:\\DISK.ID\nDIR C:\\APP\nFILE C:\\APP\\X.TXT\n"},
    };
    for (const Case &c : cases) {
        Tree t;
        t.write("c/SRC/ONE.TXT", "one");
        t.write("c/SRC/TWO.TXT", "two");
        t.write("c/SRC/THREE.TXT", "three");
        t.write("c/SRC/OTHER.DAT", "other");
        t.mkdir("c/SRC/SUB.TXT");
        t.disk("a", project_header() + c.script);
        // Needed by the rows with @DEFINEDISK; the third line of DISK.ID has to agree with their
        // @LABEL, "Disk 1".
        t.write("a/X.TXT", "x\r\n");
        t.write("a/DISK.ID", "Demo\r\n1.0\r\nDisk 1\r\n");
        RunResult r = t.run(c.drives, c.keys, {{"INSTALL_TRACE", t.path("trace").string()}});
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.transcript;
        EXPECT_EQ(t.read("trace"), c.trace) << c.name << "\n" << r.transcript;
    }
}
