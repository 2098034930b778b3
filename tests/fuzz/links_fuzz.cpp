// A whole headless run of INSTALL into a target drive that the fuzzer has furnished with
// directories, files and symbolic links (into the drive, out of it, to the victim file
// beside it, to themselves). A fixed product installs plain files, library members, a
// compressed file and an @APPENDTO addition into the product directory and below, copies
// and renames with verbs, and edits the start-up files. Whatever the links, nothing
// outside the target drive may be written, made, removed or changed, and the
// distribution disk stays as it was.
//
// Input: records of three bytes and more: byte 0 the kind (0 directory, 1 file, 2 link,
// 3 link to a component path), bytes 1 and 2 pick up to two path components each from a
// small table (so that the names the product uses come up often), byte 3 for a link the
// target it points at.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/install_run.h"

namespace {

std::string root, fence, outside;
std::string lib_bytes;

const char *const NAMES[] = {"APP",          "BIN",        "DOC",          "SUB",
                             "README.TXT",   "A.TXT",      "B.TXT",        "LOG.TXT",
                             "AUTOEXEC.OS2", "CONFIG.OS2", "AUTOEXEC.BAK", "~INST000.$$$",
                             "AUTOEXEC.$$$", "COPY.TXT",   "OS2",          "NEW.TXT"};
enum { NAME_COUNT = sizeof NAMES / sizeof NAMES[0] };

// Where a link may point: out of the drive, at the victim, inside, at itself, nowhere.
const char *const TARGETS[] = {"../outside",
                               "../../outside",
                               "../outside/victim.txt",
                               "../../outside/victim.txt",
                               "../../../outside/victim.txt",
                               "APP",
                               "..",
                               ".",
                               "/",
                               "nowhere",
                               "README.TXT",
                               "LOOP"};
enum { TARGET_COUNT = sizeof TARGETS / sizeof TARGETS[0] };

std::string component_path(unsigned char pick) {
    std::string p = NAMES[pick % NAME_COUNT];
    if (pick & 0x80)
        p = std::string(NAMES[(pick >> 4) % 4]) + "/" + p; // below APP, BIN, DOC or SUB
    return p;
}

std::string script() {
    return "@DEFINEPROJECT\r\n  @NAME = \"Demo\"\r\n  @VERSION = \"1.0\"\r\n"
           "  @OUTDRIVE = C\r\n  @SUBDIR = \"\\\\APP\"\r\n@ENDPROJECT\r\n"
           "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n"
           "  @FILE README.TXT\r\n"
           "  @FILE README.TXT @OUT \\BIN\\README.TXT\r\n"
           "  @FILE README.TXT @OUTABS C:\\DOC\\SUB\\README.TXT\r\n"
           "  @FILE ADD.TXT @APPENDTO LOG.TXT\r\n"
           "  @BEGINLIB LIB\r\n    @FILE *.* @OUT \\BIN\\*.*\r\n  @ENDLIB\r\n"
           "@ENDDISK\r\n"
           "@SETAUTOEXEC\r\n  @OVERWRITE\r\n  @PATH = \"C:\\\\APP\"\r\n@ENDAUTOEXEC\r\n"
           "@SETCONFIG\r\n  @OVERWRITE\r\n  @FILES = 40\r\n@ENDCONFIG\r\n"
           "@FINISH\r\n"
           "@COPY(\"C:\\\\APP\\\\README.TXT\", \"C:\\\\APP\\\\COPY.TXT\")\r\n"
           "@RENAME(\"C:\\\\APP\\\\COPY.TXT\", \"NEW.TXT\")\r\n"
           "@MKDIR(\"C:\\\\APP\\\\SUB\\\\DEEP\")\r\n"
           "@DELETE(\"C:\\\\BIN\\\\A.TXT\")\r\n"
           "@ENDFINISH\r\n";
}

// What lies outside the drives, names and bytes: what furnishing the drive made there
// through its own links counts as there before the run.
std::string outside_state() {
    std::string list = fuzz::list_tree(outside), state = list;
    for (size_t at = 0; at < list.size();) {
        size_t nl = list.find('\n', at);
        state += fuzz::get_file(outside + "/" + list.substr(at, nl - at)) + "\n";
        at = nl + 1;
    }
    return state;
}

// The entries beside the drive directories and the outside folder.
std::string beside_drives() {
    std::string top = fuzz::list_tree(root), out;
    for (size_t at = 0; at < top.size();) {
        size_t nl = top.find('\n', at);
        std::string entry = top.substr(at, nl - at);
        at = nl + 1;
        if (entry.rfind("fence/a1", 0) != 0 && entry.rfind("fence/c", 0) != 0 &&
            entry.rfind("outside", 0) != 0)
            out += entry + "\n";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // root/fence/{a1,c} are the drives; root/outside holds the victim.
    root = fuzz::scratch("links");
    fence = root + "/fence";
    outside = root + "/outside";
    mkdir(fence.c_str(), 0755);
    lib_bytes = fuzz::get_file(std::string(FUZZ_SOURCE_DIR) + "/tests/fuzz/install.lib");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::clear_dir(root);
    for (std::string d : {fence, fence + "/a1", fence + "/c", outside}) mkdir(d.c_str(), 0755);
    fuzz::put_file(outside + "/victim.txt", "victim\n");
    fuzz::put_file(fence + "/a1/INSTALL.DAT", script());
    fuzz::put_file(fence + "/a1/DISK.ID", "Demo\r\n1.0\r\nDISK1\r\n");
    fuzz::put_file(fence + "/a1/LIB.RED", lib_bytes);
    fuzz::put_file(fence + "/a1/README.TXT", "read me\r\n");
    fuzz::put_file(fence + "/a1/ADD.TXT", "added\r\n");
    std::string c = fence + "/c";
    mkdir((c + "/OS2").c_str(), 0755);
    fuzz::put_file(c + "/OS2/CMD.EXE", "");
    fuzz::put_file(c + "/AUTOEXEC.OS2", "PATH C:\\OS2\r\n");
    for (size_t at = 0; at + 3 <= size && at < 4 * 24; at += 4) {
        std::string path = c + "/" + component_path(data[at + 1]);
        switch (data[at] % 4) {
        case 0: mkdir(path.c_str(), 0755); break;
        case 1:
            // Beside a link or below a file the host refuses: the record is passed over.
            if (FILE *f = fopen(path.c_str(), "wbx")) {
                fputs("the user's own file\r\n", f);
                fclose(f);
            }
            break;
        case 2: {
            unsigned char pick = at + 3 < size ? data[at + 3] : 0;
            std::string target = TARGETS[pick % TARGET_COUNT];
            if (target == "LOOP") target = component_path(data[at + 1]);
            if (symlink(target.c_str(), path.c_str()) != 0) {}
            break;
        }
        default:
            if (symlink(component_path(data[at + 2]).c_str(), path.c_str()) != 0) {}
            break;
        }
    }
    std::string before_disk = fuzz::list_tree(fence + "/a1");
    std::string before_outside = outside_state();
    std::string before_beside = beside_drives();
    fuzz::InstallRun run;
    run.drives = "A=" + fence + "/a1,floppy;C=" + c + ",hard";
    run.keys = fuzz::esc_enter_keys();
    run.program = fence + "/a1/INSTALL";
    setenv("COMSPEC", "C:\\OS2\\CMD.EXE", 1);
    fuzz::install_in_process(run);
    if (outside_state() != before_outside) {
        fprintf(stderr, "fuzz: the run changed what lies outside its drives:\n%s",
                fuzz::list_tree(outside).c_str());
        abort();
    }
    if (beside_drives() != before_beside) {
        fprintf(stderr, "fuzz: the run wrote beside its drives:\n%s", beside_drives().c_str());
        abort();
    }
    if (fuzz::list_tree(fence + "/a1") != before_disk) {
        fprintf(stderr, "fuzz: the run changed the distribution disk\n");
        abort();
    }
    return 0;
}
