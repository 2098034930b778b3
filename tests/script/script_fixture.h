// Script text in a temporary file on drive C:, read through the real reader, and the
// headless screen with a transcript for the reports that end the run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "install/disks/target.h"
#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/reader.h"
#include "install/script/state.h"
#include "tests/support/files.h"

using support::read_file;

namespace fs = std::filesystem;

// One temporary directory mapped as drive C:, holding the script T.DAT.
struct ScriptFile {
    fs::path dir;
    int handle = -1;

    explicit ScriptFile(const std::string &text, const std::string &drives_extra = "") {
        char tmpl[] = "/tmp/scrXXXXXX";
        dir = mkdtemp(tmpl);
        std::ofstream(dir / "T.DAT", std::ios::binary) << text;
        std::string map = "C=" + dir.string() + drives_extra;
        setenv("INSTALL_DRIVES", map.c_str(), 1);
        platform_init(nullptr);
        script_reset();
        EXPECT_EQ(0, os_open("C:\\T.DAT", OS_READ, OS_OPEN_EXISTING, &handle));
    }
    ~ScriptFile() {
        if (handle >= 0) os_close(handle);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The state of a script opened anew (the place where it was found is kept).
    static void fresh_reader() {
        reset_reader_state();
        reset_lexer_state();
    }
    std::string path(const std::string &name) const { return (dir / name).string(); }
    // A handle of its own on the same file (a death-test child must not move the
    // parent's file offset, which a forked handle shares).
    int open_again() {
        int h = -1;
        EXPECT_EQ(0, os_open("C:\\T.DAT", OS_READ, OS_OPEN_EXISTING, &h));
        fresh_reader();
        return h;
    }
};

// A project record with no variables but those a test inserts.
inline ProjectRecord *empty_project() {
    ProjectRecord *p = nullptr;
    EMemCalloc(&p, 1, sizeof(ProjectRecord), "test project");
    return p;
}

// Runs body on the script in a death-test child with the headless screen answering
// Esc, expects the exit status, and returns the text of the windows shown.
#define EXPECT_REPORT(script, status, ...)              \
    [&]() {                                             \
        ScriptFile report_file_(script);                \
        std::string report_tr_ = temp_transcript();     \
        EXPECT_EXIT(                                    \
            {                                           \
                headless_screen(report_tr_);            \
                int handle = report_file_.open_again(); \
                (void)handle;                           \
                __VA_ARGS__;                            \
                std::exit(99);                          \
            },                                          \
            testing::ExitedWithCode(status), "");       \
        std::string text_ = window_text(report_tr_);    \
        std::remove(report_tr_.c_str());                \
        return text_;                                   \
    }()

// Everything readch hands out, up to the end (at most limit characters).
inline std::string read_all(int handle, int comments, unsigned limit = 100000) {
    std::string out;
    for (unsigned i = 0; i < limit; i++) {
        int c = readch(handle, comments);
        if (c == SCRIPT_EOF) break;
        out += (char)c;
    }
    return out;
}

// Marks exactly the given drive letters present in the drive table.
inline void set_present_drives(const std::string &letters) {
    for (int i = 0; i < 26; i++) {
        DriveRecord *d = drive_table(i);
        if (letters.find((char)('A' + i)) != std::string::npos)
            d->flags |= DR_PRESENT;
        else
            d->flags &= (uint8_t)~DR_PRESENT;
    }
}

// For death tests: the headless screen answering with the given keys and writing its
// transcript to path. Called inside the child.
inline void headless_screen(const std::string &transcript, const char *keys = "Esc Esc") {
    setenv("INSTALL_CONSOLE", "headless", 1);
    setenv("INSTALL_KEYS", keys, 1);
    setenv("INSTALL_TRANSCRIPT", transcript.c_str(), 1);
    vinit(nullptr);
}

// The lines of a transcript's window records, without their "| " marks, joined by
// line feeds: what the user read in the pop-up windows.
inline std::string window_text(const std::string &transcript) {
    std::ifstream in(transcript);
    std::string line, out;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("[WINDOW", 0) == 0) {
            inside = true;
            continue;
        }
        if (line == "[END]") {
            inside = false;
            continue;
        }
        if (inside && line.rfind("|", 0) == 0)
            out += line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1) + "\n";
    }
    return out;
}

inline std::string temp_transcript() {
    char tmpl[] = "/tmp/trXXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    return tmpl;
}
