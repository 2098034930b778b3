// The four modes of the start-up edits, the files each leaves, and the fall-backs when
// a rename or a creation fails or the boot files cannot be reached.
#include "startup_fixture.h"

using namespace startup_test;

namespace {

const std::string ORIGINAL = "ECHO OFF\r\nPATH C:\\DOS\r\n";
const std::string EDITED = "ECHO OFF\r\nPATH C:\\DOS;C:\\TOOLS\r\n";

std::string block(const char *mode) {
    return std::string("@SETAUTOEXEC\n") + mode + "\n@PATH = \"C:\\\\TOOLS\"\n@ENDAUTOEXEC\n";
}

class Modes : public Machine {
protected:
    std::string f() { return slurp(c + "/AUTOEXEC.OS2"); }
    std::string k() { return slurp(c + "/AUTOEXEC.BAK"); }
    std::string n() { return slurp(c + "/AUTOEXEC.NEW"); }
    bool has(const Outcome &r, const std::string &text) {
        return r.transcript.find(text) != std::string::npos;
    }
};

TEST_F(Modes, OverwriteWithAndWithoutAFile) {
    spit(c + "/AUTOEXEC.OS2", ORIGINAL);
    spit(c + "/AUTOEXEC.BAK", "an older backup");
    Outcome r = edit(block("@OVERWRITE"), "Space");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(f(), EDITED);
    EXPECT_EQ(k(), ORIGINAL);

    std::remove((c + "/AUTOEXEC.OS2").c_str());
    std::remove((c + "/AUTOEXEC.BAK").c_str());
    r = edit(block("@OVERWRITE"), "Space Space");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(f(), "PATH=C:\\TOOLS\r\n");
    EXPECT_FALSE(exists(c + "/AUTOEXEC.BAK"));
    EXPECT_TRUE(has(r, "| File AUTOEXEC.OS2 will be created on drive C:")) << r.transcript;
}

TEST_F(Modes, AskOverwrite) {
    spit(c + "/AUTOEXEC.OS2", ORIGINAL);
    Outcome r = edit(block("@ASKOVERWRITE"), "Y Space");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r, "| May I create/modify your AUTOEXEC.OS2 file if needed (Y/N)?"))
        << r.transcript;
    EXPECT_EQ(f(), EDITED);
    EXPECT_EQ(k(), ORIGINAL);

    spit(c + "/AUTOEXEC.OS2", ORIGINAL);
    std::remove((c + "/AUTOEXEC.BAK").c_str());
    r = edit(block("@ASKOVERWRITE"), "N Space");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(f(), ORIGINAL);
    EXPECT_FALSE(exists(c + "/AUTOEXEC.BAK"));
    EXPECT_TRUE(has(r, "should be added to the existing PATH command")) << r.transcript;
}

TEST_F(Modes, DiskPrototype) {
    // Without a prototype: one holding just the additions; the original untouched.
    spit(c + "/AUTOEXEC.OS2", ORIGINAL);
    Outcome r = edit(block("@DISKPROTO"), "Space Space");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(f(), ORIGINAL);
    EXPECT_EQ(n(), "PATH=C:\\TOOLS\r\n");
    EXPECT_FALSE(exists(c + "/AUTOEXEC.BAK"));
    EXPECT_TRUE(has(r, "| File AUTOEXEC.NEW will be created on drive C:")) << r.transcript;
    EXPECT_TRUE(has(r, "| The file C:\\AUTOEXEC.NEW has been created containing a prototype"))
        << r.transcript;
    EXPECT_FALSE(has(r, "added to the existing PATH")) << r.transcript;

    // With one: the old prototype becomes the backup, the new one is the edited file.
    spit(c + "/AUTOEXEC.NEW", "old prototype\r\n");
    r = edit(block("@DISKPROTO"), "Space");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(f(), ORIGINAL);
    EXPECT_EQ(n(), EDITED);
    EXPECT_EQ(k(), "old prototype\r\n");
}

TEST_F(Modes, ScreenListingTouchesNothing) {
    spit(c + "/AUTOEXEC.OS2", ORIGINAL);
    Outcome r =
        edit("@SETAUTOEXEC\n" +
                 std::string(
                     "@PATH = \"C:\\\\TOOLS\"\n@SETREPLACE(\"TMP\", \"C:\\\\T\")\n@ENDAUTOEXEC\n"),
             "Space");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(f(), ORIGINAL);
    EXPECT_FALSE(exists(c + "/AUTOEXEC.BAK"));
    EXPECT_FALSE(exists(c + "/AUTOEXEC.NEW"));
    EXPECT_TRUE(has(r, "The following changes need to be incorporated into: AUTOEXEC.OS2"))
        << r.transcript;
    EXPECT_TRUE(has(r, "The node \"C:\\TOOLS\" should be added to the existing PATH command"))
        << r.transcript;
    EXPECT_TRUE(has(r, "The new variable \"TMP\" should be set to \"C:\\T\"")) << r.transcript;
}

// A backup name that cannot be taken (a directory holding a file): the prototype; and
// when the prototype cannot be made either, the listing.
TEST_F(Modes, FailedRenameFallsBackToPrototypeThenListing) {
    spit(c + "/AUTOEXEC.OS2", ORIGINAL);
    mkdir((c + "/AUTOEXEC.BAK").c_str(), 0755);
    spit(c + "/AUTOEXEC.BAK/keep", "x");
    Outcome r = edit(block("@OVERWRITE"), "Space Space Space");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r, "| Unable to rename C:\\AUTOEXEC.OS2 to C:\\AUTOEXEC.BAK")) << r.transcript;
    EXPECT_TRUE(has(r, "| INSTALL will attempt to create a disk prototype file")) << r.transcript;
    EXPECT_EQ(f(), ORIGINAL);
    EXPECT_EQ(n(), "PATH=C:\\TOOLS\r\n");

    std::remove((c + "/AUTOEXEC.NEW").c_str());
    mkdir((c + "/AUTOEXEC.NEW").c_str(), 0755);
    spit(c + "/AUTOEXEC.NEW/keep", "x");
    r = edit(block("@OVERWRITE"), "Space Space Space");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(f(), ORIGINAL);
    EXPECT_TRUE(has(r, "The node \"C:\\TOOLS\" should be added to the existing PATH command"))
        << r.transcript;
}

// The boot drive is a floppy without the boot disk: the user chooses prototypes, which
// go to the product directory on the output drive.
TEST_F(Modes, UnreachableBootFilesGiveAPrototypeInTheProductDirectory) {
    drives = "A=" + dir + "/a,floppy;C=" + c + ",hard;D=" + d + ",hard";
    mkdir((dir + "/a").c_str(), 0755);
    comspec = "A:\\CMD.EXE";
    out_drive = 'D';
    Outcome r = edit(block("@OVERWRITE"), "N Space Space");
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(has(r, "| This system boots from drive A:, which is a removable (floppy)"))
        << r.transcript;
    EXPECT_TRUE(has(r, "|     D:\\PROD\\")) << r.transcript;
    EXPECT_EQ(slurp(d + "/PROD/AUTOEXEC.NEW"), "PATH=C:\\TOOLS\r\n");
    EXPECT_TRUE(has(r, "| File PROD\\AUTOEXEC.NEW will be created on drive D:")) << r.transcript;
    EXPECT_TRUE(has(r, "| The file D:\\PROD\\AUTOEXEC.NEW has been created containing a prototype"))
        << r.transcript;
}

} // namespace

namespace {

// The disk fills while the new text is written: the installation ends, and the
// original is there again, whole, under its own name.
TEST_F(Modes, FullDiskPutsTheOriginalBack) {
    std::string original;
    for (int i = 0; i < 60; i++)
        original += "REM line " + std::to_string(i) + " of a start-up file that fills the disk\r\n";
    spit(c + "/AUTOEXEC.OS2", original);
    drives = "C=" + c + ",hard,size=5K;D=" + d + ",hard";
    Outcome r = edit(block("@OVERWRITE"), "Esc Space Space");
    EXPECT_NE(r.transcript.find("Unable to write file"), std::string::npos) << r.transcript;
    EXPECT_EQ(f(), original);
    EXPECT_FALSE(exists(c + "/AUTOEXEC.$$$"));
}

} // namespace
