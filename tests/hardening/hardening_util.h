// Shared helpers of the hardening tests: a scratch tree, and one installer routine run
// in a child process the way a run would meet it (drive map with its fault options,
// headless console, key script, transcript), so that every exit path is observed.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "install/runtime/os.h"
#include "install/screen/screen.h"
#include "tests/support/data.h"
#include "tests/support/files.h"

namespace hardening {

namespace fs = std::filesystem;

struct Scratch {
    fs::path base;
    Scratch() {
        char tmpl[] = "/tmp/hardeningXXXXXX";
        base = mkdtemp(tmpl);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    std::string path(const std::string &rel) const { return (base / rel).string(); }
    std::string dir(const std::string &rel) const {
        fs::create_directories(base / rel);
        return path(rel);
    }
    void write(const std::string &rel, const std::string &bytes) const {
        support::write_file((base / rel).string(), bytes);
    }
    std::string read(const std::string &rel) const {
        return support::read_file((base / rel).string());
    }
};

struct Outcome {
    int status = -1; // exit status, -1 for a signal
    std::string transcript;
};

// Runs body in a child with the drive map and keys given; the child ends with body's
// result as its status (or however the installer ends it).
inline Outcome in_child(const Scratch &s, const std::string &drives, const std::string &keys,
                        const std::function<int()> &body) {
    std::string transcript = s.path("transcript.txt");
    fs::remove(transcript);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("INSTALL_DRIVES", drives.c_str(), 1);
        setenv("INSTALL_CONSOLE", "headless", 1);
        setenv("INSTALL_KEYS", keys.c_str(), 1);
        setenv("INSTALL_TRANSCRIPT", transcript.c_str(), 1);
        platform_init(nullptr);
        vinit(nullptr);
        std::exit(body());
    }
    int st = 0;
    waitpid(pid, &st, 0);
    Outcome o;
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    o.transcript = support::read_file(transcript);
    return o;
}

} // namespace hardening
