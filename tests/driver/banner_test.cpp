// The version switch: the exact banner, status 0, and nothing else happening.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
    std::string out;
    int status;
};

Outcome run(const std::string &args) {
    // No terminal, no keys: a run that is not the banner must still end by itself.
    std::string cmd = "cd /tmp && INSTALL_CONSOLE=headless INSTALL_KEYS= timeout 30 " INSTALL_BIN
                      " " +
                      args + " </dev/null 2>/dev/null";
    Outcome r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return {"", -1};
    char buf[256];
    while (fgets(buf, sizeof buf, p)) r.out += buf;
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

const char *const banner = "INSTALL Version 3.20.20\n"
                           "Version Created:   May 01 1993  17:23:26\n"
                           "       Switches:\n"
                           "                   FAPI_TARGET\n"
                           "                   FLASHING\n"
                           "                   FREE\n"
                           "                   MIN_MEMORY\n"
                           "                   MAX_OPTIONS\n"
                           "                   NDEBUG\n"
                           "                   NO_BANNER\n"
                           "                   OS2_TARGET\n"
                           "                   VNL_STRICT\n"
                           "Compiler version 600\n"
                           "Work file:     main.c\n"
                           "Archive:       \\SOURCE\\ARCHIVE\\main.c\n"
                           "Revision:      1.8\n"
                           "Checked in:    30 Jul 1991 04:42:44\n"
                           "Last modified: 30 Jul 1991 04:42:40\n";

TEST(Banner, VersionSwitchInEitherCase) {
    for (const char *args : {"-v", "-V", "-v mono"}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, banner) << args;
    }
}

TEST(Banner, OnlyTheDashFormCountsAndOnlyFirst) {
    // Even a bad drive map is not looked at before the banner.
    Outcome r = run("-v");
    EXPECT_EQ(r.out, banner);
    std::string bad = "INSTALL_DRIVES=bogus ";
    std::string cmd = bad + INSTALL_BIN " -V </dev/null 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 0);
    EXPECT_EQ(out, banner);
    for (const char *args : {"/v", "mono -v", "-version"})
        EXPECT_EQ(run(args).out.find("Version Created"), std::string::npos) << args;
}

TEST(Usage, HelpAndARunThatCouldNeverGetAKey) {
    // --help: the usage with the settings and where the README is, status 0, and no
    // script looked for. Without a terminal and without any key script a run is not
    // begun: one line and status 1, whatever the console setting says.
    Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: INSTALL", 0), 0u) << help.out;
    for (const char *word : {"INSTALL_DRIVES", "INSTALL_KEYS", "INSTALL_TRANSCRIPT",
                             "INSTALL_TRACE", SOURCE_DIR "/README.md"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << "\n" << help.out;

    const std::string line = "INSTALL: no terminal and no INSTALL_KEYS; run it in a terminal or "
                             "give a key script (see README)\n";
    for (const char *console : {"", "INSTALL_CONSOLE=headless "}) {
        std::string cmd =
            std::string("cd /tmp && env -u INSTALL_KEYS -u INSTALL_CONSOLE ") + console +
            "INSTALL_TRANSCRIPT=/dev/null timeout 30 " INSTALL_BIN " 2>&1 </dev/null >/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string err;
        char buf[256];
        while (fgets(buf, sizeof buf, p)) err += buf;
        int st = pclose(p);
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 1) << console;
        EXPECT_EQ(err, line) << console;
    }
}

} // namespace
