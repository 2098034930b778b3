// The key script, the recording and the transcript, in process and through the
// screen program run headless: token forms, errors, media tokens, the end of the
// keys, and the transcript's exact format.
#include "screen_fixture.h"

#include <sys/wait.h>

#include <cstring>

using KeyScriptTest = ScreenTest;

// Empties the queue that keyscript_load filled, as {ch, scan} pairs. A second call finds nothing,
// and ch and scan are read only after keyscript_next returned nonzero.
static std::vector<std::pair<int, int>> all_keys() {
    std::vector<std::pair<int, int>> v;
    int ch, scan;
    while (keyscript_next(&ch, &scan)) v.push_back({ch, scan});
    return v;
}

// A plain key has its character in ch and 0 in scan; an extended key has ch 0 and its scan code,
// so Up is {0, 72}. Key names match in either case, Ctrl with a letter gives the letter's place in
// the alphabet (Ctrl+z is 26), and é becomes its one byte in code page 437, 0x82.
TEST_F(KeyScriptTest, TokenForms) {
    using K = std::vector<std::pair<int, int>>;
    struct Case {
        const char *script;
        K keys;
    } cases[] = {
        {"Enter esc TAB backspace Space", {{13, 0}, {27, 0}, {9, 0}, {8, 0}, {32, 0}}},
        {"Up Down Left Right Home End PgUp PgDn Ins Del",
         {{0, 72},
          {0, 80},
          {0, 75},
          {0, 77},
          {0, 71},
          {0, 79},
          {0, 73},
          {0, 81},
          {0, 82},
          {0, 83}}},
        {"ctrl+left Ctrl+Right CTRL+HOME Ctrl+End", {{0, 115}, {0, 116}, {0, 119}, {0, 117}}},
        {"F1 f10", {{0, 59}, {0, 68}}},
        {"Ctrl+A ctrl+z", {{1, 0}, {26, 0}}},
        {"y N 7 # \\", {{'y', 0}, {'N', 0}, {'7', 0}, {'#', 0}, {'\\', 0}}},
        {"\"a b\"  \"q\\\"\\\\\"", {{'a', 0}, {' ', 0}, {'b', 0}, {'q', 0}, {'"', 0}, {'\\', 0}}},
        {"\"\"", {}},
        {"é \"ü\"", {{0x82, 0}, {0x81, 0}}},
        {"  \n\t Enter \n", {{13, 0}}},
    };
    for (const Case &c : cases) {
        keys(c.script);
        EXPECT_EQ(all_keys(), c.keys) << c.script;
    }
}

TEST_F(KeyScriptTest, BadTokensAreNamedAndNothingIsQueued) {
    // "Enter Foo" starts with a good key, so it shows that loading is all or nothing. The others
    // fail by form, such as Ctrl with a digit, two characters without quotes, an open quote, or a
    // media token without its medium.
    const char *bad[] = {"Enter Foo", "Ctrl+1", "ab", "\"open", "Insert:A", "Insert:1:2", "€"};
    for (const char *script : bad) {
        keyscript_clear();
        char err[100] = "";
        EXPECT_EQ(keyscript_load(script, 0, err, sizeof err), -1) << script;
        EXPECT_NE(strstr(err, "INSTALL_KEYS"), nullptr) << script;
        EXPECT_EQ(keyscript_pending(), 0) << script;
    }
}

TEST_F(KeyScriptTest, FileFormHasComments) {
    keyscript_clear();
    // The 1 selects the file form, where # outside quotes starts a comment up to the line's end.
    // With 0, as in TokenForms, a bare # is a key.
    ASSERT_EQ(keyscript_load("# answer the question\ny  # yes\n\"#\" Enter\n", 1, nullptr, 0), 0);
    std::vector<std::pair<int, int>> want = {{'y', 0}, {'#', 0}, {13, 0}};
    EXPECT_EQ(all_keys(), want);
}

// A round trip: key_token names each key, keyscript_load reads the names back, and the queue must
// equal the keys that went in. Replaying a recording depends on this.
TEST_F(KeyScriptTest, EveryKeyTheScriptNamesRecordsAsItself) {
    std::vector<std::pair<int, int>> keys_seen;
    // Starts at 1 because ch 0 marks an extended key; those come from the scan list.
    for (int ch = 1; ch < 256; ch++) keys_seen.push_back({ch, 0});
    for (int scan : {59, 60, 68, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 115, 116, 117, 119})
        keys_seen.push_back({0, scan});
    std::string script;
    std::vector<std::pair<int, int>> named;
    for (auto [ch, scan] : keys_seen) {
        char buf[16];
        const char *t = key_token(ch, scan, buf);
        if (!t) continue;
        script += t;
        script += "\n";
        named.push_back({ch, scan});
    }
    // There are 255 characters and 17 scan codes, 272 keys in all. Without this floor a key_token
    // that named nothing would pass, as an empty script matches an empty list.
    EXPECT_GT(named.size(), 240u); // all but a few control codes have a name
    keyscript_clear();
    ASSERT_EQ(keyscript_load(script.c_str(), 1, nullptr, 0), 0) << script;
    EXPECT_EQ(all_keys(), named);
}

// ---- the screen program, headless ----

struct ProbeRun {
    int status;
    std::string err, transcript, out, record;
};

// Runs the probe through the shell and reads back what it wrote. keys_setting goes inside single
// quotes and so must not contain one; extra goes in bare, so the caller quotes it. Each call in a
// process uses the same paths, and the results are copied into strings before the next run
// replaces them.
static ProbeRun probe(const std::string &keys_setting, const std::string &extra = "") {
    std::string base = temp_path("probe");
    std::string t = base + ".transcript", o = base + ".out", r = base + ".rec", e = base + ".err";
    // The probe appends to its answer file, so an old one would mix with this run's answers. The
    // error file needs no unlink, because the shell's 2> empties it.
    unlink(t.c_str());
    unlink(o.c_str());
    unlink(r.c_str());
    // start_screen sets INSTALL_CONSOLE in this process and a child would inherit it, so env -u
    // takes it out again.
    std::string cmd = "env -u INSTALL_CONSOLE INSTALL_KEYS='" + keys_setting +
                      "' INSTALL_TRANSCRIPT=" + t + " INSTALL_RECORD=" + r +
                      " SCREEN_PROBE_OUT=" + o + " " + extra + " " + SCREEN_PROBE +
                      " </dev/null >/dev/null 2>" + e;
    int st = system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(e), read_file(t), read_file(o),
            read_file(r)};
}

static const char *kBackground =
    "[SCREEN]\n"
    "▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄\n"
    "█Screen probe: the error window comes first.                                   █\n"
    "█Choose a drive:                                                               █\n";

TEST(TranscriptTest, HeadlessRunIsRecordedExactly) {
    // x does not close the error window, Esc does. Down moves from Drive A: to index 1 and Enter
    // takes it; End puts the cursor behind the preset abc, so de is appended; z answers the last
    // window.
    ProbeRun r = probe("x Esc Down Enter End \"de\" Enter z");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want = "> Screen probe: the error window comes first.\n"
                       "[WINDOW ERROR]\n"
                       "| LINE: 3 SYNTAX ERROR:\n"
                       "| \n"
                       "| \"@FOO\" was not expected\n"
                       "| Press the [Esc] key...\n"
                       "[END]\n"
                       "[KEY x]\n"
                       "[KEY Esc]\n"
                       "> Choose a drive:\n"
                       "[MENU]\n"
                       "| * Drive A:\n"
                       "| Drive C:\n"
                       "| Drive D:\n"
                       "[END]\n"
                       "[KEY Down]\n"
                       "[KEY Enter]\n"
                       "[INPUT Enter Text:] abc\n"
                       "[KEY End]\n"
                       "[KEY d]\n"
                       "[KEY e]\n"
                       "[KEY Enter]\n"
                       "[WINDOW PRESS ANY KEY]\n"
                       "| All done.\n"
                       "[END]\n"
                       "[KEY z]\n";
    EXPECT_EQ(r.transcript.substr(0, want.size()), want);
    // At exit: the screen as it was before it was handed back, then the status.
    std::string rest = r.transcript.substr(want.size());
    EXPECT_EQ(rest.substr(0, strlen(kBackground)), kBackground) << rest;
    size_t lines = 0;
    for (char c : rest) lines += c == '\n';
    EXPECT_EQ(lines, 1u + 25 + 1 + 1);
    EXPECT_NE(rest.find("▀▀\n[END]\n[EXIT 0]\n"), std::string::npos) << rest;
    EXPECT_EQ(r.out, "menu=1\ninput=abcde key=13\n");
    EXPECT_EQ(r.record, "x\nEsc\nDown\nEnter\nEnd\nd\ne\nEnter\nz\n");
}

TEST(TranscriptTest, RunningOutOfKeysEndsWithStatusOneAndTheScreen) {
    ProbeRun r = probe("Esc Down");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "INSTALL: no more scripted keys\n");
    size_t at = r.transcript.find("[KEY Down]\n[SCREEN]\n");
    ASSERT_NE(at, std::string::npos) << r.transcript;
    // 20 is the length of the text just found, 11 for the key line and 9 for [SCREEN], so rest
    // starts at the first screen row and a further [SCREEN] in it would be a second dump.
    std::string rest = r.transcript.substr(at + 20);
    EXPECT_NE(rest.find("█  Drive C:"), std::string::npos) << rest; // the menu as it stood
    EXPECT_EQ(rest.find("[SCREEN]"), std::string::npos) << rest;    // shown once
    EXPECT_EQ(rest.substr(rest.size() - 16), "\n[END]\n[EXIT 1]\n");
}

TEST(TranscriptTest, AbandonEndsWithTheRunsStatusAsTheSystemReportsIt) {
    // Esc at the last question abandons; the run's status -1 arrives as 255.
    ProbeRun r = probe("Esc Enter Enter Esc x", "SCREEN_PROBE_STATUS=-1");
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(
        r.transcript.find(
            "[KEY Esc]\n[WINDOW PRESS ANY KEY]\n| Execution terminated.\n"
            "| Press any key to return to the operating system ...\n[END]\n[KEY x]\n[SCREEN]\n"),
        std::string::npos)
        << r.transcript;
    EXPECT_EQ(r.transcript.substr(r.transcript.size() - 18), "\n[END]\n[EXIT 255]\n");
}

TEST(TranscriptTest, ABadKeyScriptStopsBeforeAnythingIsShown) {
    // Esc is valid and comes first, yet no window may appear: the whole script is checked before
    // the first key is used.
    ProbeRun bad = probe("Esc Sideways");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "INSTALL: unknown key in INSTALL_KEYS: Sideways\n");
    EXPECT_EQ(bad.transcript.find("[WINDOW"), std::string::npos);
}

TEST(TranscriptTest, KeyScriptFromAFileAndMediaTokens) {
    std::string dir = temp_path("media");
    std::string keyfile = dir + ".keys";
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir + "/d1 " + dir + "/d2 " + dir + "/d3")
                         .c_str()),
              0);
    {
        // The inner block closes the stream, so the text is on disk before the probe reads it.
        std::ofstream f(keyfile);
        f << "# the error window\nEsc\n# the menu, then the field\nEnter Insert:a:3 Enter\n"
             "Insert:A:0 Insert:A:2  # the last medium counts\nz\n";
    }
    // The single quotes keep the shell from taking | for a pipe. The directories between the bars
    // are media 1, 2 and 3 of drive A, and medium 0 is the empty drive.
    std::string drives = "INSTALL_DRIVES='A=" + dir + "/d1|" + dir + "/d2|" + dir + "/d3,floppy'";
    ProbeRun r = probe("@" + keyfile, drives);
    EXPECT_EQ(r.status, 0) << r.err;
    // Each medium went in before the next key: the last one counts.
    EXPECT_EQ(r.out, "menu=0\ninput=abc key=13\ndrive A member=2\n");
    EXPECT_EQ(r.record, "Esc\nEnter\nInsert:A:3\nEnter\nInsert:A:0\nInsert:A:2\nz\n");
    // The recording replays to the same answers.
    std::string rec = dir + ".rec2";
    {
        // The copy needs a name of its own, because probe unlinks its recording before each run.
        std::ofstream f(rec);
        f << r.record;
    }
    ProbeRun again = probe("@" + rec, drives);
    EXPECT_EQ(again.out, r.out);
    EXPECT_EQ(again.transcript, r.transcript);
    ProbeRun missing = probe("@" + dir + "/none.keys");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("INSTALL: cannot read the key script"), std::string::npos);
}
