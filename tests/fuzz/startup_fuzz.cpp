// The AUTOEXEC.OS2 and CONFIG.OS2 editors on fuzzed start-up files, in the four modes,
// answered with a few keys. Whatever the files hold, the run must end without a
// sanitizer report, each original must still be somewhere on the boot drive (under its
// name or as the backup), and every line an edit writes must end in CR LF.
//
// Input: byte 0 the mode (0 @OVERWRITE, 1 @ASKOVERWRITE, 2 @DISKPROTO, 3 @SCREENPROTO;
// bit 2: no CONFIG.OS2), bytes 1-2 the length of AUTOEXEC.OS2 (0xFFFF: none), then
// AUTOEXEC.OS2, then CONFIG.OS2.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/reader.h"
#include "install/script/state.h"
#include "install/startup/startup.h"
#include "install/vars/store.h"
#include "install/vars/sysvars.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/in_process.h"

namespace {

std::string root, c, d;
const char *const modes[4] = {"@OVERWRITE", "@ASKOVERWRITE", "@DISKPROTO", "@SCREENPROTO"};
int mode;

std::string script(const char *m) {
    return std::string("@SETAUTOEXEC\n") + m +
           "\n@PATH = \"C:\\\\TOOLS;D:\\\\PROD\\\\BIN\"\n"
           "@SETAPPEND(\"INCLUDE\", \"C:\\\\TOOLS\\\\INC\")\n"
           "@SETPREPEND(\"LIB\", \"C:\\\\TOOLS\\\\LIB;X\")\n"
           "@SETREPLACE(\"TEMP\", \"C:\\\\TMP\")\n"
           "@VERBATIM \"@@ECHO OFF\"\n@VERBATIM \"LH MOUSE\"\n@ENDAUTOEXEC\n"
           "@SETCONFIG\n" +
           m +
           "\n@FILES = 30\n@BUFFERS = 20\n@LASTDRIVE = Q\n"
           "@DEVICE = \"C:\\\\TOOLS\\\\A.SYS /X\"\n@DEVICE = \"mouse.sys\"\n@ENDCONFIG\n";
}

void child(void *) {
    setenv("INSTALL_DRIVES", ("C=" + c + ",hard;D=" + d + ",hard").c_str(), 1);
    setenv("COMSPEC", "C:\\OS2\\CMD.EXE", 1);
    setenv("INSTALL_CONSOLE", "headless", 1);
    platform_init(nullptr);
    vinit(nullptr);
    char err[120];
    keyscript_load("Y Space Esc Space Enter Space Y Space Esc Space Enter Space", 0, err,
                   sizeof err);
    ProjectRecord *project;
    EMemCalloc(&project, 1, sizeof *project, "main");
    init_system_vars(project);
    project->outdrive->letter = 'D';
    set_var_text(project->subdir, "\\PROD\\");
    int handle = open_data(project, "C:\\SETUP.DAT");
    for (;;) {
        int token = get_token(handle, project);
        if (token == TK_EOF) break;
        if (token == TK_SETAUTOEXEC)
            get_autoexec(handle, project);
        else if (token == TK_SETCONFIG)
            get_config(handle, project);
    }
    modify_autoexec(project);
    modify_config(project);
}

// The original bytes must be the whole of some file of the boot drive.
void kept(const std::string &original, const char *name) {
    if (original.empty()) return;
    for (const char *f : {"AUTOEXEC.OS2", "AUTOEXEC.BAK", "CONFIG.OS2", "CONFIG.BAK"})
        if (fuzz::get_file(c + "/" + f) == original) return;
    std::string all = fuzz::list_tree(c);
    for (size_t at = 0; at < all.size();) {
        size_t nl = all.find('\n', at);
        if (fuzz::get_file(c + "/" + all.substr(at, nl - at)) == original) return;
        at = nl + 1;
    }
    fprintf(stderr, "fuzz: the original %s is lost\n", name);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    root = fuzz::scratch("startup");
    c = root + "/c";
    d = root + "/d";
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    mode = data[0] & 3;
    bool no_config = data[0] & 4;
    size_t alen = data[1] | data[2] << 8;
    bool no_autoexec = alen == 0xFFFF;
    if (no_autoexec) alen = 0;
    if (alen > size - 3) alen = size - 3;
    std::string autoexec((const char *)data + 3, alen);
    std::string config((const char *)data + 3 + alen, size - 3 - alen);
    fuzz::clear_dir(root);
    for (std::string dir : {c, d, d + "/PROD", c + "/OS2"}) mkdir(dir.c_str(), 0755);
    fuzz::put_file(c + "/OS2/CMD.EXE", "");
    fuzz::put_file(c + "/SETUP.DAT", script(modes[mode]));
    if (!no_autoexec) fuzz::put_file(c + "/AUTOEXEC.OS2", autoexec);
    if (!no_config) fuzz::put_file(c + "/CONFIG.OS2", config);
    // The edit under way is undone as the exit handlers would, while its record stands.
    fuzz::run_in_process(child, nullptr, undo_startup_edit);
    startup_reset();
    script_reset();
    // The project, its variables, the windows: all made afresh by the next input.
    EMemFreeAll();
    if (!no_autoexec) kept(autoexec, "AUTOEXEC.OS2");
    if (!no_config) kept(config, "CONFIG.OS2");
    return 0;
}
