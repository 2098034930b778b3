// A whole headless run of INSTALL on a fuzzed INSTALL.DAT, answered with Esc and Enter.
// The first disk also holds a library and a plain file for the script to name; drive C
// is the target. Whatever the script says, the run must end (any status) without a
// sanitizer report, and nothing may appear outside the mapped drive directories.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/install_run.h"

namespace {

std::string root, fence;
std::string lib_bytes; // the library that sits beside the script (tests/fuzz/install.lib)

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // root/fence/{a1,a2,c}: anything written beside a1, a2 or c escaped its drive.
    root = fuzz::scratch("install");
    fence = root + "/fence";
    mkdir(fence.c_str(), 0755);
    lib_bytes = fuzz::get_file(std::string(FUZZ_SOURCE_DIR) + "/tests/fuzz/install.lib");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::clear_dir(fence);
    for (const char *d : {"a1", "a2", "c"}) mkdir((fence + "/" + d).c_str(), 0755);
    fuzz::put_file(fence + "/a1/INSTALL.DAT", data, size);
    fuzz::put_file(fence + "/a1/DISK.ID", "Demo\r\n1.0\r\nDISK1\r\n");
    fuzz::put_file(fence + "/a2/DISK.ID", "Demo\r\n1.0\r\nDISK2\r\n");
    fuzz::put_file(fence + "/a1/LIB.RED", lib_bytes);
    fuzz::put_file(fence + "/a1/README.TXT", "read me\r\n");
    fuzz::InstallRun run;
    run.drives = "A=" + fence + "/a1|" + fence + "/a2,floppy;C=" + fence + "/c,hard,size=4M";
    run.keys = fuzz::esc_enter_keys();
    run.program = fence + "/a1/INSTALL";
    fuzz::install_in_process(run);
    std::string top = fuzz::list_tree(root);
    for (size_t at = 0; at < top.size();) {
        size_t nl = top.find('\n', at);
        std::string entry = top.substr(at, nl - at);
        at = nl + 1;
        if (entry.rfind("fence/a1", 0) == 0 || entry.rfind("fence/a2", 0) == 0 ||
            entry.rfind("fence/c", 0) == 0 || entry == "fence")
            continue;
        fprintf(stderr, "fuzz: the run wrote %s outside its drives\n", entry.c_str());
        abort();
    }
    return 0;
}
