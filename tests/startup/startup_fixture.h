// The start-up file tests' machine: a boot drive C and an output drive D mapped to
// temporary directories, a script holding the blocks, and one installer process per
// case (forked, headless, keys from a key script, a transcript to read afterwards).
#pragma once

#include <gtest/gtest.h>

#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/reader.h"
#include "install/startup/startup.h"
#include "install/vars/store.h"
#include "install/vars/sysvars.h"
#include "tests/support/files.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace startup_test {

// A whole file, "<missing>" when there is none.
inline std::string slurp(const std::string &path) { return support::read_file(path, "<missing>"); }

inline void spit(const std::string &path, const std::string &text) {
    ASSERT_TRUE(support::write_file(path, text)) << path;
}

inline std::string crlf(const std::string &lines) {
    std::string out;
    for (char c : lines) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct Outcome {
    int status;             // exit status of the installer process
    std::string transcript; // what it showed
};

class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/startup_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        c = dir + "/c";
        d = dir + "/d";
        mkdir(c.c_str(), 0755);
        mkdir(d.c_str(), 0755);
        mkdir((d + "/PROD").c_str(), 0755);
        mkdir((c + "/OS2").c_str(), 0755);
        spit(c + "/OS2/CMD.EXE", "");
        drives = "C=" + c + ",hard;D=" + d + ",hard";
        comspec = "C:\\OS2\\CMD.EXE";
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Runs the blocks of script (a @SETAUTOEXEC and/or @SETCONFIG block) and then the
    // two editors in a fresh installer process, answering dialogs with keys.
    Outcome edit(const std::string &script, const std::string &keys,
                 const char *osversion = nullptr) {
        spit(c + "/SETUP.DAT", script);
        std::string transcript = dir + "/transcript.txt";
        std::remove(transcript.c_str());
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            setenv("INSTALL_DRIVES", drives.c_str(), 1);
            if (comspec.empty())
                unsetenv("COMSPEC");
            else
                setenv("COMSPEC", comspec.c_str(), 1);
            setenv("INSTALL_CONSOLE", "headless", 1);
            setenv("INSTALL_KEYS", keys.c_str(), 1);
            setenv("INSTALL_TRANSCRIPT", transcript.c_str(), 1);
            if (osversion != nullptr) setenv("INSTALL_OSVERSION", osversion, 1);
            platform_init(nullptr);
            vinit(nullptr);
            ProjectRecord *project;
            EMemCalloc(&project, 1, sizeof *project, "main");
            init_system_vars(project);
            project->outdrive->letter = static_cast<uint8_t>(out_drive);
            set_var_text(project->subdir, "\\PROD\\");
            int handle = open_data(project, "C:\\SETUP.DAT");
            for (;;) {
                int token = get_token(handle, project);
                if (token == TK_EOF) break;
                if (token == TK_SETAUTOEXEC)
                    get_autoexec(handle, project);
                else if (token == TK_SETCONFIG)
                    get_config(handle, project);
            }
            modify_autoexec(project);
            modify_config(project);
            std::exit(0);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(transcript)};
    }

    std::string dir, c, d, drives, comspec;
    char out_drive = 'C';
};

} // namespace startup_test
