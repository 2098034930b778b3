// The library scan and its header reader through a headless run: a fixed script names
// members of two libraries, one of them continued as a split file on the second disk;
// the fuzzer writes both libraries. Both processing modes (the first input byte chooses)
// must end without a sanitizer report and write nothing outside the target drive.
//
// Input: byte 0 mode (bit 0 immediate processing), bytes 1-2 the length of the first
// library (little-endian), then the first library, then the second.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/install_run.h"

namespace {

std::string root, fence;

std::string script(bool immediate)
{
    return std::string("@DEFINEPROJECT\r\n  @NAME = \"Demo\"\r\n  @VERSION = \"1.0\"\r\n"
                       "  @OUTDRIVE = C\r\n  @SUBDIR = \"\\\\APP\"\r\n") +
           (immediate ? "  @IMMEDIATE = 1\r\n" : "") +
           "@ENDPROJECT\r\n"
           "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @BEGINLIB FIRST\r\n"
           "    @FILE S.TXT\r\n    @FILE *.BIN @OUT \\BIN\\*.*\r\n    @FILE HUGE.CMP\r\n"
           "  @ENDLIB\r\n  @BEGINLIB FIRST\r\n    @FILE A?.*\r\n  @ENDLIB\r\n@ENDDISK\r\n"
           "@DEFINEDISK\r\n  @LABEL = \"DISK2\"\r\n  @BEGINLIB PART2\r\n    @FILE HUGE.CMP\r\n"
           "    @FILE AFTER.TXT\r\n  @ENDLIB\r\n@ENDDISK\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = fuzz::scratch("library");
    fence = root + "/fence";
    mkdir(fence.c_str(), 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    bool immediate = data[0] & 1;
    size_t first = data[1] | data[2] << 8;
    if (first > size - 3)
        first = size - 3;
    fuzz::clear_dir(fence);
    for (const char *d : {"a1", "a2", "c"})
        mkdir((fence + "/" + d).c_str(), 0755);
    fuzz::put_file(fence + "/a1/INSTALL.DAT", script(immediate));
    fuzz::put_file(fence + "/a1/DISK.ID", "Demo\r\n1.0\r\nDISK1\r\n");
    fuzz::put_file(fence + "/a2/DISK.ID", "Demo\r\n1.0\r\nDISK2\r\n");
    fuzz::put_file(fence + "/a1/FIRST.RED", data + 3, first);
    fuzz::put_file(fence + "/a2/PART2.RED", data + 3 + first, size - 3 - first);
    fuzz::InstallRun run;
    run.drives = "A=" + fence + "/a1|" + fence + "/a2,floppy;C=" + fence + "/c,hard";
    run.keys = fuzz::esc_enter_keys();
    run.program = fence + "/a1/INSTALL";
    fuzz::run_child(fuzz::install_child, &run, 20);
    std::string top = fuzz::list_tree(fence + "/c");
    for (size_t at = 0; at < top.size();) {
        size_t nl = top.find('\n', at);
        std::string entry = top.substr(at, nl - at);
        at = nl + 1;
        if (entry == "APP" || entry.rfind("APP/", 0) == 0 || entry == "BIN" ||
            entry.rfind("BIN/", 0) == 0)
            continue;
        fprintf(stderr, "fuzz: a library member landed at C:\\%s, outside the product directory\n",
                entry.c_str());
        abort();
    }
    std::string outer = fuzz::list_tree(root);
    for (size_t at = 0; at < outer.size();) {
        size_t nl = outer.find('\n', at);
        std::string entry = outer.substr(at, nl - at);
        at = nl + 1;
        if (entry == "fence" || entry.rfind("fence/a1", 0) == 0 || entry.rfind("fence/a2", 0) == 0 ||
            entry.rfind("fence/c", 0) == 0)
            continue;
        fprintf(stderr, "fuzz: the run wrote %s outside its drives\n", entry.c_str());
        abort();
    }
    return 0;
}
