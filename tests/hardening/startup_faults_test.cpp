// The start-up file edits under a write that fails on the boot drive: retried, both
// files are edited whole and their originals kept as the backups; abandoned, each file
// is either its original or the whole edit with the original beside it, never a part.
#include "tests/support/runs.h"

using e2e::RunResult;
using e2e::Tree;

namespace {

std::string original_autoexec() {
    std::string s;
    for (int i = 0; i < 40; i++)
        s += "REM line " + std::to_string(i) + " of the original start-up file\r\n";
    return s + "PATH C:\\DOS;C:\\OS2\r\n";
}

const std::string CONFIG = "FILES=20\r\nBUFFERS=10\r\n";

} // namespace

TEST(StartupFaults, AFailedWriteNeverLeavesAPartOfAStartUpFile) {
    const std::string autoexec = original_autoexec();
    std::string edited = autoexec.substr(0, autoexec.size() - 2) + ";C:\\APP\r\n";
    const std::string edited_config = "FILES=30\r\nBUFFERS=10\r\n";
    // Offsets in the first file, at the start of the second one and inside it.
    for (size_t at : {size_t(0), size_t(500), autoexec.size(), autoexec.size() + 8}) {
        for (const char *answer : {"R", "A"}) {
            // A fault in the second file comes after the first file's closing report.
            std::string keys = at < autoexec.size()
                                   ? std::string(answer) + " Space Space Esc Enter"
                                   : std::string("Space ") + answer + " Space Esc Enter";
            SCOPED_TRACE(std::to_string(at) + " " + answer);
            Tree t;
            t.disk("a",
                   e2e::project_header() +
                       "@SETAUTOEXEC\r\n@OVERWRITE\r\n@PATH = \"C:\\\\APP\"\r\n@ENDAUTOEXEC\r\n"
                       "@SETCONFIG\r\n@OVERWRITE\r\n@FILES = 30\r\n@ENDCONFIG\r\n");
            t.write("a/DISK.ID", "Demo\r\n1.0\r\nDISK1\r\n");
            t.write("c/OS2/CMD.EXE", "");
            t.write("c/AUTOEXEC.OS2", autoexec);
            t.write("c/CONFIG.OS2", CONFIG);
            RunResult r = t.run("A=a,floppy;C=c,hard,failwrite=" + std::to_string(at), keys,
                                {{"COMSPEC", "C:\\OS2\\CMD.EXE"}});
            ASSERT_TRUE(r.mentions("| Unable to write file")) << r.transcript << r.err;
            struct File {
                const char *name, *backup;
                std::string before, after;
            } files[] = {{"c/AUTOEXEC.OS2", "c/AUTOEXEC.BAK", autoexec, edited},
                         {"c/CONFIG.OS2", "c/CONFIG.BAK", CONFIG, edited_config}};
            for (const File &f : files) {
                std::string now = t.read(f.name);
                if (*answer == 'R' || now != f.before) {
                    EXPECT_EQ(now, f.after) << f.name << "\n" << r.transcript;
                    EXPECT_EQ(t.read(f.backup), f.before) << f.backup;
                }
            }
            // Nothing but the two files and their backups is left on the boot drive.
            for (const auto &e : e2e::fs::directory_iterator(t.path("c"))) {
                std::string name = e.path().filename().string();
                EXPECT_TRUE(name == "OS2" || name == "AUTOEXEC.OS2" || name == "AUTOEXEC.BAK" ||
                            name == "CONFIG.OS2" || name == "CONFIG.BAK")
                    << name << "\n"
                    << r.transcript;
            }
        }
    }
}
