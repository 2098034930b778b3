// A throw-away host tree mapped as drives, for the platform layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "install/runtime/os.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

struct HostTree {
    fs::path base;
    HostTree() {
        char tmpl[] = "/tmp/rtXXXXXX";
        base = mkdtemp(tmpl);
    }
    ~HostTree() {
        std::error_code ec;
        // Read-only entries must not stop the clean-up.
        for (auto &e : fs::recursive_directory_iterator(base, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base, ec);
    }
    std::string dir(const std::string &rel) {
        fs::create_directories(base / rel);
        return (base / rel).string();
    }
    std::string file(const std::string &rel, const std::string &bytes = "x") {
        support::write_file((base / rel).string(), bytes);
        return (base / rel).string();
    }
    std::string path(const std::string &rel) const { return (base / rel).string(); }
};

// Maps the drives and re-reads the settings, as a fresh start of INSTALL would.
inline void map_drives(const std::string &setting) {
    setenv("INSTALL_DRIVES", setting.c_str(), 1);
    unsetenv("INSTALL_MEMLIMIT");
    unsetenv("INSTALL_OSVERSION");
    platform_init(nullptr);
}
