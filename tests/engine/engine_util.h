// Helpers of the install-pass tests: disk sets built with mkdist in a temporary tree,
// scripts with a project header, and the progress lines as the transcript shows them.
#pragma once

#include "tests/support/runs.h"

#include "install/format/crc.h"
#include "tests/support/data.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

namespace engine {

namespace fs = std::filesystem;
using e2e::RunResult;
using e2e::Tree;
using support::noise;
using support::text;

// Runs mkdist with the arguments (each quoted) in the tree's root; 0 on success.
inline int mkdist(const Tree &t, const std::vector<std::string> &args) {
    for (const char *d : {"a1", "a2", "a3", "src"}) t.mkdir(d);
    std::string cmd = "cd '" + t.root().string() + "' && '" MKDIST_BIN "'";
    for (const auto &a : args) cmd += " '" + a + "'";
    cmd += " >/dev/null 2>mkdist.err";
    return std::system(cmd.c_str());
}

// The script: the project (Demo 1.0, output C:\APP) then the body.
inline std::string script(const std::string &body, const std::string &project_extra = "",
                          const std::string &outdrive = "C") {
    return "@DEFINEPROJECT\r\n"
           "  @NAME = \"Demo\"\r\n"
           "  @VERSION = \"1.0\"\r\n"
           "  @OUTDRIVE = " +
           outdrive +
           "\r\n"
           "  @SUBDIR = \"\\\\APP\"\r\n" +
           project_extra + "@ENDPROJECT\r\n" + body;
}

// A transcript line of a progress text: the colon stands in column 15.
inline std::string progress(const std::string &word, const std::string &rest) {
    return "> " + std::string(14 - word.size(), ' ') + word + ": " + rest;
}

// Writes a DISK.ID the way mkdist does (for the disks of the tests).
inline void disk_id(Tree &t, const std::string &dir, const std::string &label,
                    const std::string &product = "Demo", const std::string &version = "1.0") {
    t.write(dir + "/DISK.ID", product + "\r\n" + version + "\r\n" + label + "\r\n");
}

// The first disk of a set: the program linked onto it, the script and its DISK.ID.
inline void first_disk(Tree &t, const std::string &dir, const std::string &label,
                       const std::string &body) {
    t.disk(dir, body);
    disk_id(t, dir, label);
}

// Runs the program on the first disk a1 headless.
inline RunResult run(Tree &t, const std::string &drives, const std::string &keys = "",
                     const std::map<std::string, std::string> &env = {}) {
    for (const char *d : {"a1", "a2", "a3", "c"}) t.mkdir(d);
    return t.run(drives, keys, env, {}, "a1/INSTALL");
}

inline long mtime(const fs::path &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long)st.st_mtime : -1;
}

// Sets a host file's time (the source's date that the installed file must keep).
inline void set_mtime(const fs::path &p, long when) {
    struct timespec ts[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

} // namespace engine
