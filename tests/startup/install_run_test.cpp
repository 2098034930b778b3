// The start-up edits as a whole installation makes them: INSTALL reads the blocks of
// its script and edits the files on the mapped boot drive after the install pass.
#include "tests/support/runs.h"

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

namespace {

// Maps drive A to the directory a as a floppy and C to the directory c as a hard disk, which is
// why the tests find the files of drive C under "c/".
const char *const DRIVES = "A=a,floppy;C=c,hard";

// Both blocks are in one script to show that a single run handles them. @OUTDRIVE stands inside
// the strings and comes out as the drive letter, giving C:\APP in the edited files.
const std::string BLOCKS = "@SETAUTOEXEC\r\n"
                           "  @OVERWRITE\r\n"
                           "  @PATH = \"@OUTDRIVE:\\\\APP\"\r\n"
                           "  @SETREPLACE (\"ORVX\", \"@OUTDRIVE:\\\\APP\")\r\n"
                           "@ENDAUTOEXEC\r\n"
                           "@SETCONFIG\r\n"
                           "  @OVERWRITE\r\n"
                           "  @FILES = 40\r\n"
                           "  @DEVICE = \"C:\\\\APP\\\\FAX.SYS\"\r\n"
                           "@ENDCONFIG\r\n";

TEST(InstallRun, EditsBothFilesOnTheBootDrive) {
    Tree t;
    t.disk("a", project_header() + BLOCKS);
    t.write("c/OS2/CMD.EXE", "");
    t.write("c/AUTOEXEC.OS2", "PROMPT $P$G\r\nPATH C:\\OS2\r\n");
    t.write("c/CONFIG.OS2", "FILES=20\r\nDEVICE=C:\\OLD\\FAX.SYS\r\n");
    // COMSPEC puts the command interpreter on C, the drive whose start-up files are edited.
    // INSTALL_TRACE names the file that receives the record checked below.
    RunResult r =
        t.run(DRIVES, "Space Space Space Space",
              {{"COMSPEC", "C:\\OS2\\CMD.EXE"}, {"INSTALL_TRACE", t.path("trace").string()}});
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    // The record of the run: each backup made and each start-up file changed.
    EXPECT_EQ(t.read("trace"), "BACKUP C:\\AUTOEXEC.BAK\nEDIT C:\\AUTOEXEC.OS2\n"
                               "BACKUP C:\\CONFIG.BAK\nEDIT C:\\CONFIG.OS2\n");
    EXPECT_EQ(t.read("c/AUTOEXEC.OS2"),
              "PROMPT $P$G\r\nPATH C:\\OS2;C:\\APP\r\nSET ORVX=C:\\APP\r\n");
    EXPECT_EQ(t.read("c/AUTOEXEC.BAK"), "PROMPT $P$G\r\nPATH C:\\OS2\r\n");
    // The old driver has the same file name as the new one, so its line becomes a remark although
    // the directory differs. FILES goes from 20 to 40 in place.
    EXPECT_EQ(t.read("c/CONFIG.OS2"),
              "FILES=40\r\nREM DEVICE=C:\\OLD\\FAX.SYS\r\nDEVICE=C:\\APP\\FAX.SYS\r\n");
    EXPECT_EQ(t.read("c/CONFIG.BAK"), "FILES=20\r\nDEVICE=C:\\OLD\\FAX.SYS\r\n");
    // Unlike a plain search, this also requires AUTOEXEC.OS2 to be reported before CONFIG.OS2.
    EXPECT_TRUE(r.in_order({"| The AUTOEXEC.OS2 file on drive C: has been created/modified.",
                            "| The CONFIG.OS2 file on drive C: has been created/modified."}))
        << r.transcript;
}

TEST(InstallRun, ListingOnlyLeavesTheFilesAlone) {
    Tree t;
    std::string blocks = BLOCKS;
    // Switches both blocks to the listing mode. The 10 is the length of "@OVERWRITE", and the loop
    // ends because the replacement does not contain the text searched for.
    for (size_t at; (at = blocks.find("@OVERWRITE")) != std::string::npos;)
        blocks.replace(at, 10, "@SCREENPROTO");
    t.disk("a", project_header() + blocks);
    t.write("c/OS2/CMD.EXE", "");
    t.write("c/AUTOEXEC.OS2", "PATH C:\\OS2\r\n");
    RunResult r =
        t.run(DRIVES, "Space Space Space Space",
              {{"COMSPEC", "C:\\OS2\\CMD.EXE"}, {"INSTALL_TRACE", t.path("trace").string()}});
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_EQ(t.read("trace"), ""); // nothing changed, nothing backed up
    EXPECT_EQ(t.read("c/AUTOEXEC.OS2"), "PATH C:\\OS2\r\n");
    EXPECT_FALSE(t.exists("c/AUTOEXEC.BAK"));
    // This file did not exist before the run, so the listing must not create it either.
    EXPECT_FALSE(t.exists("c/CONFIG.OS2"));
    // The listing says "should be added" where an edit says "has been added".
    EXPECT_TRUE(r.mentions("The node \"C:\\APP\" should be added to the existing PATH command"))
        << r.transcript;
    // Without a CONFIG.OS2 there is no figure to raise, so the whole line is proposed.
    EXPECT_TRUE(r.mentions("The line \"FILES=40\" should be added.")) << r.transcript;
}

} // namespace
