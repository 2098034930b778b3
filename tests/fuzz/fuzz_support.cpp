// The exits of the program under test and the scratch-tree helpers of the fuzz targets.
#include "tests/fuzz/fuzz_support.h"

#include <ftw.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

extern "C" {
[[noreturn]] void __real_exit(int status);
int __real_execv(const char *path, char *const argv[]);
}

namespace fuzz {
void (*in_process_end)(int status);
}

// Every exit() of the program under test ends the run in process here; the fuzzer's own
// exits go on as usual.
extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (fuzz::in_process_end) fuzz::in_process_end(status);
    __real_exit(status);
}

// @EXECUTE replaces the process: a fuzzed script must not start anything on this host.
extern "C" int __wrap_execv(const char *path, char *const argv[]) {
    if (fuzz::in_process_end) fuzz::in_process_end(0);
    return __real_execv(path, argv);
}

namespace fuzz {

const std::string &scratch(const char *name) {
    static std::string dir;
    if (dir.empty()) {
        std::string tmpl = std::string("/tmp/fuzz_") + name + "_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) {
            perror("mkdtemp");
            abort();
        }
        dir = buf.data();
    }
    return dir;
}

static int remove_one(const char *path, const struct stat *, int, struct FTW *ftw) {
    if (ftw->level > 0) remove(path);
    return 0;
}

void clear_dir(const std::string &dir) { nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS); }

void put_file(const std::string &path, const void *data, size_t n) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        abort();
    }
    if (n) fwrite(data, 1, n, f);
    fclose(f);
}

std::string get_file(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

static std::vector<std::string> *listing;
static size_t listing_base;

static int list_one(const char *path, const struct stat *, int, struct FTW *ftw) {
    if (ftw->level > 0) listing->push_back(path + listing_base);
    return 0;
}

std::string list_tree(const std::string &dir) {
    std::vector<std::string> all;
    listing = &all;
    listing_base = dir.size() + 1;
    nftw(dir.c_str(), list_one, 16, FTW_PHYS);
    std::sort(all.begin(), all.end());
    std::string out;
    for (auto &s : all) out += s + "\n";
    return out;
}

void child_fail(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("fuzz: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    abort();
}

} // namespace fuzz
