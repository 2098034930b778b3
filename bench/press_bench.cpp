// Benchmark driver of the decompressor: expands one framed -lh5- stream (the stored data
// of a compressed sub-file, as `mkdist stream --framed` writes it) into a file through
// the platform layer, the way the install pass's `expand` does. Run by scripts/bench.
//   press_bench STREAM SIZE OUTPUT [BIAS]
// STREAM and OUTPUT are names in the current directory, mapped as drive T.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "install/engine/decompress.h"
#include "install/runtime/os.h"

static void fail_report(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("press_bench: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    exit(1);
}

int main(int argc, char **argv) {
    if (argc < 4 || argc > 5) {
        fputs("usage: press_bench STREAM SIZE OUTPUT [BIAS]\n", stderr);
        return 2;
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) fail_report("no current directory");
    std::string drives = std::string("T=") + cwd + ",hard";
    setenv("INSTALL_DRIVES", drives.c_str(), 1);
    platform_init(argv[0]);

    long full = atol(argv[2]);
    int bias = argc == 5 ? atoi(argv[4]) : 0;
    std::string in_name = std::string("T:\\") + argv[1];
    std::string out_name = std::string("T:\\") + argv[3];
    int in = -1, out = -1;
    if (os_open(in_name.c_str(), OS_READ, OS_OPEN_EXISTING, &in) != 0)
        fail_report("cannot open %s", argv[1]);
    long stored = 0;
    if (os_seek(in, 0, OS_SEEK_END, &stored) != 0 || os_seek(in, 0, OS_SEEK_SET, nullptr) != 0)
        fail_report("cannot size %s", argv[1]);
    if (os_open(out_name.c_str(), OS_WRITE, OS_CREATE_REPLACE, &out) != 0)
        fail_report("cannot create %s", argv[3]);

    if (press(PRESS_INIT | PRESS_DECOMPRESS, bias, 0, 0, nullptr, nullptr, fail_report, fail_report,
              0, 0, nullptr, nullptr, 0, 0) != 0)
        return 1;
    int r = press(PRESS_DECOMPRESS, bias, in, out, nullptr, nullptr, fail_report, fail_report,
                  stored, full, nullptr, nullptr, 1, 1);
    press(PRESS_RELEASE, 0, 0, 0, nullptr, nullptr, fail_report, fail_report, 0, 0, nullptr,
          nullptr, 0, 0);
    os_close(in);
    os_close(out);
    return r;
}
