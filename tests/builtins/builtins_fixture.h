// A run's variable list made by init_system_vars over a temporary drive C:, and the
// call of one built-in on argument text read through the real script reader.
#pragma once

#include "tests/script/script_fixture.h"

#include <cstring>
#include <string>

#include "install/screen/keys.h"
#include "install/screen/transcript.h"
#include "install/script/literals.h"
#include "install/vars/builtins.h"
#include "install/vars/store.h"
#include "install/vars/sysvars.h"

// The headless screen of the test process, without keys or transcript (children set
// their own, see child_transcript).
inline void screen_once() {
    static bool done;
    if (done) return;
    done = true;
    setenv("INSTALL_CONSOLE", "headless", 1);
    unsetenv("INSTALL_KEYS");
    unsetenv("INSTALL_TRANSCRIPT");
    vinit(nullptr);
}

// The project of a fresh start: the script holds the text the calls read.
struct ScriptRun {
    ScriptFile file;
    ProjectRecord *project;

    explicit ScriptRun(const std::string &script, const std::string &drives_extra = "")
        : file(script, drives_extra) {
        screen_once();
        project = nullptr;
        EMemCalloc(&project, 1, sizeof(ProjectRecord), "test project");
        init_system_vars(project);
    }
    ~ScriptRun() { EMemFree(&project); }

    // A reference to the name as the expression reader makes it: the name is the
    // token just read, then its refresh routine reads what follows in the script.
    var_rec *call(const char *name) {
        std::strcpy(token_text, name);
        return find_var(project, file.handle, name);
    }
    std::string text(const char *name) {
        var_rec *v = call(name);
        return v && v->text ? v->text : "";
    }
    var_rec *var(const char *name) { return get_var(project, name); }
};

// In a death-test child: the keys and the transcript of this child alone (the
// console of the test process has started already, so the settings are not read).
inline void child_screen(const std::string &transcript, const char *keys) {
    headless_screen(transcript, keys);
    if (!transcript_active()) transcript_open(transcript.c_str());
    keyscript_clear();
    char err[128];
    keyscript_load(keys, 0, err, sizeof err);
}

// Runs body(run) in a death-test child whose headless screen answers with keys and
// writes a transcript; expects the exit status and returns what read makes of the
// transcript file.
template <class F>
std::string child_run(ScriptRun &run, int status, F body, const char *keys,
                      std::string (*read)(const std::string &)) {
    std::string tr = temp_transcript();
    EXPECT_EXIT(
        {
            child_screen(tr, keys);
            run.file.handle = run.file.open_again();
            body(run);
            std::exit(99);
        },
        testing::ExitedWithCode(status), "");
    std::string text = read(tr);
    std::remove(tr.c_str());
    return text;
}

// The transcript's whole text (window lines are "| " lines of it, see window_text).
template <class F>
std::string child_transcript(ScriptRun &run, int status, F body, const char *keys = "Esc") {
    return child_run(run, status, body, keys,
                     [](const std::string &path) { return read_file(path); });
}

// Only the lines of the windows shown.
template <class F>
std::string child_windows(ScriptRun &run, int status, F body, const char *keys = "Esc") {
    return child_run(run, status, body, keys, window_text);
}
