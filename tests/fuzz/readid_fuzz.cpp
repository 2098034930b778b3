// read_id on any DISK.ID: each line it accepts must fit the destination it was given
// (buffers of exactly the stated size, so a byte too many is an overflow the address
// checks see) and end in a zero byte.
//
// Input: byte 0 and 1 the sizes of the product and version buffers (0 = not kept),
// byte 2 the label buffer's, then the file.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "install/disks/distdisk.h"
#include "install/runtime/os.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/in_process.h"

namespace {

std::string root;
unsigned sizes[3];

void check(const char *what, const char *text, unsigned cap) {
    size_t n = strnlen(text, cap);
    if (n >= cap) {
        fuzz::child_fail("read_id: the %s has no end inside its %u bytes", what, cap);
    }
}

void child(void *) {
    setenv("INSTALL_DRIVES", ("A=" + root + ",floppy").c_str(), 1);
    setenv("INSTALL_CONSOLE", "headless", 1);
    platform_init(nullptr);
    vinit(nullptr);
    char err[120];
    keyscript_load("Enter Enter Enter Enter", 0, err, sizeof err);
    // Owned by the frame, so that a run that ends through the exit gives them back.
    std::unique_ptr<char[]> own[3];
    char *buf[3];
    for (int i = 0; i < 3; i++) {
        if (sizes[i]) own[i].reset(new char[sizes[i]]);
        buf[i] = own[i].get();
    }
    for (int i = 0; i < 3; i++)
        if (buf[i]) {
            // A line the file does not have leaves its destination as it was: empty.
            memset(buf[i], 'x', sizes[i]);
            buf[i][0] = 0;
        }
    int ok = read_id('A', buf[0], sizes[0], buf[1], sizes[1], buf[2], sizes[2]);
    if (ok) {
        const char *names[3] = {"product", "version", "label"};
        for (int i = 0; i < 3; i++)
            if (buf[i]) check(names[i], buf[i], sizes[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    root = fuzz::scratch("readid");
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    for (int i = 0; i < 3; i++) sizes[i] = data[i];
    fuzz::put_file(root + "/DISK.ID", data + 3, size - 3);
    fuzz::run_in_process(child, nullptr);
    return 0;
}
