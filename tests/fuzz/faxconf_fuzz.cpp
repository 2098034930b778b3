// faxconf's run and file writers with fuzzed arguments (country, shutdown, fax number,
// product directory, mode, voice number, sender) on a simulated machine with two
// channels. The product directory is given as a DOS path on drive C (so faxconf's own
// resolution is what keeps it inside the drive) or as a host path below a scratch
// directory. Nothing may be written outside those two, and no report may come.
//
// Input: the arguments separated by zero bytes.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "faxconf/faxconf.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string root, fence;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    root = fuzz::scratch("faxconf");
    fence = root + "/fence";
    mkdir(fence.c_str(), 0755);
    fuzz::put_file(root + "/machine",
                   "0x350 class=0 subtype=0 last=0xA8\n0x360 class=1 reset=300\n");
    setenv("FAXCONF_PORTS", ("sim:" + root + "/machine").c_str(), 1);
    setenv("INSTALL_DRIVES", ("C=" + fence + "/c,hard").c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> args{"faxconf"};
    std::string cur;
    for (size_t i = 0; i < size && args.size() < 9; i++) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += (char)data[i];
        }
    }
    if (args.size() < 9) args.push_back(cur);
    // A host directory stays below the scratch tree: ".." there is the user's own
    // choice, not something faxconf must refuse.
    if (args.size() > 4 && !(args[4].size() >= 2 && args[4][1] == ':')) {
        std::string &dir = args[4];
        for (size_t at; (at = dir.find("..")) != std::string::npos;) dir.replace(at, 2, "__");
        dir = fence + "/h/" + dir;
    }
    fuzz::clear_dir(fence);
    mkdir((fence + "/c").c_str(), 0755);
    mkdir((fence + "/h").c_str(), 0755);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    faxconf_run((int)args.size(), argv.data());
    std::string all = fuzz::list_tree(fence);
    for (size_t at = 0; at < all.size();) {
        size_t nl = all.find('\n', at);
        std::string e = all.substr(at, nl - at);
        at = nl + 1;
        if (e == "c" || e == "h" || e.rfind("c/", 0) == 0 || e.rfind("h/", 0) == 0) continue;
        fprintf(stderr, "fuzz: faxconf wrote %s outside the product's drive\n", e.c_str());
        abort();
    }
    if (!fuzz::list_tree(root).empty()) {
        std::string top = fuzz::list_tree(root);
        for (size_t at = 0; at < top.size();) {
            size_t nl = top.find('\n', at);
            std::string e = top.substr(at, nl - at);
            at = nl + 1;
            if (e != "machine" && e != "fence" && e.rfind("fence/", 0) != 0) {
                fprintf(stderr, "fuzz: faxconf wrote %s outside its directory\n", e.c_str());
                abort();
            }
        }
    }
    return 0;
}
