// Shared start of the screen tests: a fresh headless screen, keys from a key script.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "install/screen/dialogs.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"
#include "install/screen/screen_state.h"
#include "install/screen/transcript.h"
#include "tests/support/files.h"

using support::read_file;

// The variables are settled before vinit runs, so keys, a transcript or a recording set in the
// caller's shell do not reach a test. The changes last for the whole process.
inline void start_screen(const char *arg = nullptr) {
    setenv("INSTALL_CONSOLE", "headless", 1);
    unsetenv("INSTALL_KEYS");
    unsetenv("INSTALL_TRANSCRIPT");
    unsetenv("INSTALL_RECORD");
    vinit(arg);
    screen_reset();
    reset_return_value();
}

// Replaces whatever is still queued. The ASSERT returns from this helper only, so the calling test
// goes on after a bad script.
inline void keys(const char *script) {
    keyscript_clear();
    char err[100] = "";
    ASSERT_EQ(keyscript_load(script, 0, err, sizeof err), 0) << err;
}

inline unsigned char ch_at(unsigned r, unsigned c) { return screen_buf[r][c][0]; }
inline unsigned char attr_at(unsigned r, unsigned c) { return screen_buf[r][c][1]; }

// Stops at the last column, so the result can be shorter than n.
inline std::string row_text(unsigned r, unsigned c0, unsigned n) {
    std::string s;
    for (unsigned c = c0; c < c0 + n && c < SCR_COLS; c++) s += (char)ch_at(r, c);
    return s;
}

// The process id keeps parallel test processes apart; within one process the same name gives the
// same path.
inline std::string temp_path(const char *name) {
    std::string dir = testing::TempDir();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + "screen_" + std::to_string(getpid()) + "_" + name;
}

struct ScreenTest : testing::Test {
    void SetUp() override { start_screen(); }
};
