// The library scan and its header reader through a headless run: a fixed script names
// members of two libraries, one of them continued as a split file on the second disk;
// the fuzzer writes both libraries. Both processing modes (the first input byte chooses)
// must end without a sanitizer report and write nothing outside the target drive.
//
// Input: byte 0 mode (bit 0 immediate processing, bit 1 repair: every header the scan
// will meet gets a valid check value and every compressed member valid frame checks,
// so that the fuzzer reaches past them), bytes 1-2 the length of the first library
// (little-endian), then the first library, then the second.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "install/format/crc.h"
#include "install/format/libformat.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/install_run.h"

namespace {

std::string root, fence;

std::string script(bool immediate) {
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

// Walks the sub-files from the start as the scan does and makes each header's check
// value, and the frame checks of compressed data, come out right.
void repair(std::string &lib) {
    size_t at = 0;
    while (at + LIB_HEADER_LEN <= lib.size()) {
        unsigned char *h = (unsigned char *)&lib[at];
        h[LIBH_SIG0] = h[LIBH_SIG1] = LIB_SIG;
        h[LIBH_TYPE] = LIB_RECORD_TYPE;
        h[LIBH_LEN] = LIB_HEADER_LEN;
        unsigned short crc =
            crc16(CRC_START, h + LIBH_CHECKED_FROM, LIBH_CHECK - LIBH_CHECKED_FROM);
        h[LIBH_CHECK] = (unsigned char)(crc >> 8);
        h[LIBH_CHECK + 1] = (unsigned char)crc;
        unsigned long stored = lib_get32(h + LIBH_STORED);
        unsigned technique = lib_get16(h + LIBH_TECHNIQUE);
        at += LIB_HEADER_LEN;
        if (stored > lib.size() - at) break;
        if (technique == TECH_COMPRESSED)
            for (size_t b = 0; b < stored; b += FRAME_BLOCK) {
                size_t n = stored - b < (size_t)FRAME_BLOCK ? stored - b : (size_t)FRAME_BLOCK;
                if (n <= FRAME_CHECK) break;
                unsigned char *d = (unsigned char *)&lib[at + b];
                unsigned short c = crc16(CRC_START, d, n - FRAME_CHECK);
                d[n - 2] = (unsigned char)(c >> 8);
                d[n - 1] = (unsigned char)c;
            }
        at += stored;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    root = fuzz::scratch("library");
    fence = root + "/fence";
    mkdir(fence.c_str(), 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    bool immediate = data[0] & 1;
    size_t first = data[1] | data[2] << 8;
    if (first > size - 3) first = size - 3;
    fuzz::clear_dir(fence);
    for (const char *d : {"a1", "a2", "c"}) mkdir((fence + "/" + d).c_str(), 0755);
    fuzz::put_file(fence + "/a1/INSTALL.DAT", script(immediate));
    fuzz::put_file(fence + "/a1/DISK.ID", "Demo\r\n1.0\r\nDISK1\r\n");
    fuzz::put_file(fence + "/a2/DISK.ID", "Demo\r\n1.0\r\nDISK2\r\n");
    std::string one((const char *)data + 3, first),
        two((const char *)data + 3 + first, size - 3 - first);
    if (data[0] & 2) {
        repair(one);
        repair(two);
    }
    fuzz::put_file(fence + "/a1/FIRST.RED", one);
    fuzz::put_file(fence + "/a2/PART2.RED", two);
    fuzz::InstallRun run;
    run.drives = "A=" + fence + "/a1|" + fence + "/a2,floppy;C=" + fence + "/c,hard";
    run.keys = fuzz::esc_enter_keys();
    run.program = fence + "/a1/INSTALL";
    fuzz::install_in_process(run);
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
        if (entry == "fence" || entry.rfind("fence/a1", 0) == 0 ||
            entry.rfind("fence/a2", 0) == 0 || entry.rfind("fence/c", 0) == 0)
            continue;
        fprintf(stderr, "fuzz: the run wrote %s outside its drives\n", entry.c_str());
        abort();
    }
    return 0;
}
