// Start-up file edits as a whole installation shows them: the closing window of each
// mode in full, and the boot-floppy question asked once for both files.
#include "tests/support/runs.h"

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

namespace {

// The lines of the first window with this title that contains text, or none.
std::vector<std::string> window_with(const RunResult &r, const std::string &title,
                                     const std::string &text) {
    // One run may show several windows with the same title, so a title match alone does not end
    // the search. Since window() starts at the title line just matched, it returns that very
    // window, with the leading "| " cut off; text must be given without it.
    auto ls = r.lines();
    for (int i = 0; i < (int)ls.size(); i++) {
        if (ls[i] != "[WINDOW " + title + "]") continue;
        std::vector<std::string> w = r.window(title, i);
        for (const auto &l : w)
            if (l.find(text) != std::string::npos) return w;
    }
    // An empty list differs from any expected window of at least one line, so a window that was
    // not shown fails the caller's comparison.
    return {};
}

// The path goes between the script's quotes as it stands, so callers double the backslash: C:\\APP
// in the script becomes C:\APP in the edited file.
std::string autoexec_block(const std::string &mode, const std::string &path) {
    return "@SETAUTOEXEC\r\n  " + mode + "\r\n  @PATH = \"" + path + "\"\r\n@ENDAUTOEXEC\r\n";
}

TEST(StartupWindows, ClosingWindowOfEachOutcome) {
    // The line is 5 + 117 = 122 characters before its line end, and the six of C:\APP would bring
    // it to 128 even without a separator. The last case expects the node to be refused for that
    // length.
    const std::string long_path = "PATH " + std::string(117, 'A') + "\r\n";
    // The first line of window also serves as the search text, so window must not be empty.
    struct Case {
        const char *name;
        std::string block, autoexec, keys;
        std::vector<std::string> window;
    } cases[] = {
        {"edited in place",
         autoexec_block("@OVERWRITE", "C:\\\\APP"),
         "PATH C:\\OS2\r\n",
         "Space",
         {"The AUTOEXEC.OS2 file on drive C: has been created/modified.",
          "The original AUTOEXEC.OS2 file has been renamed to AUTOEXEC.BAK",
          "If you have any problems with the new AUTOEXEC.OS2 file when",
          "you reboot your computer, you should restore the original file."}},
        {"prototype beside the file",
         autoexec_block("@DISKPROTO", "C:\\\\APP"),
         "PATH C:\\OS2\r\n",
         "Space Space",
         {"The file C:\\AUTOEXEC.NEW has been created containing a prototype",
          "AUTOEXEC.OS2 file.  You should incorporate the C:\\AUTOEXEC.NEW",
          "file into any existing AUTOEXEC.OS2 file on your boot disk."}},
        {"nothing to do",
         autoexec_block("@OVERWRITE", "c:\\\\os2"),
         "PATH C:\\OS2\r\n",
         "Space",
         {"No changes need to be made to AUTOEXEC.OS2."}},
        {"node refused",
         autoexec_block("@OVERWRITE", "C:\\\\APP"),
         long_path,
         "Space Space",
         {"No changes have been made to AUTOEXEC.OS2, but please",
          "remember to reduce the size of and insert ",
          "the new node(s) into your PATH statement."}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A new tree for each case keeps the files one case renames or creates out of the next.
        Tree t;
        t.disk("a", project_header() + k.block);
        t.write("c/OS2/CMD.EXE", "");
        t.write("c/AUTOEXEC.OS2", k.autoexec);
        RunResult r = t.run("A=a,floppy;C=c,hard", k.keys, {{"COMSPEC", "C:\\OS2\\CMD.EXE"}});
        EXPECT_EQ(r.status, 0) << r.transcript << r.err;
        // The whole window is compared, so a line too many fails as surely as a wrong one.
        EXPECT_EQ(window_with(r, "PRESS ANY KEY", k.window[0]), k.window) << r.transcript;
    }
}

// The boot drive is a floppy without the boot disk in it: the question comes once, and
// both files get their prototypes in the product directory on the output drive, with
// nothing read from or written to the boot drive.
TEST(StartupWindows, BootFloppyAnswerServesBothFiles) {
    Tree t;
    t.disk("a", project_header() + autoexec_block("@OVERWRITE", "C:\\\\APP") +
                    "@SETCONFIG\r\n  @ASKOVERWRITE\r\n  @FILES = 30\r\n@ENDCONFIG\r\n");
    // Drive B exists but holds no CMD.EXE, which is what brings up the question.
    t.mkdir("b");
    t.mkdir("c/APP");
    // This file lies on the output drive, not the boot drive. It is a decoy: its C:\OS2 must not
    // turn up in the prototype.
    t.write("c/AUTOEXEC.OS2", "PATH C:\\OS2\r\n");
    // N declines the boot floppy and two Spaces close the AUTOEXEC windows; Y then answers the
    // CONFIG question of @ASKOVERWRITE and two more Spaces close its windows. A second floppy
    // question would put the keys out of step.
    RunResult r = t.run("A=a,floppy;B=b,floppy;C=c,hard", "N Space Space Y Space Space",
                        {{"COMSPEC", "b:\\cmd.exe"}});
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;

    const std::vector<std::string> question = {
        "This system boots from drive B:, which is a removable (floppy)",
        "drive.  However, that drive does not currently contain the boot",
        "floppy.  In order for INSTALL to modify the system files correctly,",
        "you must now insert the boot floppy which contains the file:",
        "    B:\\CMD.EXE",
        "into drive B:.",
        "",
        "Otherwise, you may instead have INSTALL create sample system",
        "files in the directory",
        "    C:\\APP\\",
        "rather than modifying the system files directly.",
        "",
        "Press  Y  after inserting the boot diskette into drive B:",
        "Press  N  to create sample system files on drive C: instead",
    };
    EXPECT_EQ(window_with(r, "VERIFY", "This system boots"), question) << r.transcript;
    // window_with stops at the first match and would miss a repeated question, so its opening line
    // is counted over the whole transcript, here with the "| " prefix that lines() keeps.
    int asked = 0;
    for (const auto &l : r.lines()) asked += l == "| " + question[0];
    EXPECT_EQ(asked, 1) << r.transcript;

    EXPECT_TRUE(
        r.in_order({"| File APP\\AUTOEXEC.NEW will be created on drive C:",
                    "| The file C:\\APP\\AUTOEXEC.NEW has been created containing a prototype",
                    "| May I create/modify your CONFIG.OS2 file if needed (Y/N)?",
                    "| File APP\\CONFIG.NEW will be created on drive C:",
                    "| The file C:\\APP\\CONFIG.NEW has been created containing a prototype"}))
        << r.transcript;
    // Only the new node is there: with the decoy read, C:\OS2 would be in the path too.
    EXPECT_EQ(t.read("c/APP/AUTOEXEC.NEW"), "PATH=C:\\APP\r\n");
    EXPECT_EQ(t.read("c/APP/CONFIG.NEW"), "FILES=30\r\n");
    EXPECT_EQ(t.read("c/AUTOEXEC.OS2"), "PATH C:\\OS2\r\n");
    EXPECT_FALSE(t.exists("c/AUTOEXEC.BAK"));
    EXPECT_TRUE(std::filesystem::is_empty(t.path("b")));
}

} // namespace
