// The demo product installed as a user would: its three disks in drive A: as a
// disk set, a hard disk C: holding start-up files, answers from a key script, and
// faxconf started at the end against the simulated boards.
#include "tests/support/runs.h"
#include "tests/support/tmux_pane.h"

using e2e::Tree;
namespace fs = std::filesystem;

namespace {

const fs::path disks = fs::path(BUILD_DIR) / "demo";
const fs::path sources = fs::path(SOURCE_DIR) / "examples/demo/files";

const char *autoexec = "PATH C:\\OS2;C:\\OS2\\SYSTEM\r\nSET DPATH=C:\\OS2\r\n";
const char *config = "FILES=20\r\nBUFFERS=10\r\n";

struct Answers {
    const char *name;
    const char *keys;
    const char *dir;   // where the product lands on C:
    bool help;         // group B chosen
    const char *board; // the board settings installed
};

const Answers cases[] = {
    {"defaults", "Enter Enter Enter Enter Enter Enter Enter Enter Enter", "FAXDEMO", true,
     "BOARD=SINGLE\r\nCHANNELS=1\r\n"},
    {"other_dir_no_help_quad_board",
     "Enter Enter End Backspace Backspace Backspace Backspace Backspace Backspace Backspace"
     " \"product\" Enter Down Space Enter Down Enter Enter Enter Enter Enter",
     "PRODUCT", false, "BOARD=QUAD\r\nCHANNELS=4\r\n"},
};

class Demo : public ::testing::TestWithParam<Answers> {};

TEST_P(Demo, InstallsTheProductEditsStartupFilesAndConfiguresTheBoards) {
    const Answers &a = GetParam();
    Tree t;
    for (const char *d : {"disk1", "disk2", "disk3"})
        fs::copy(disks / d, t.path(d),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    t.write("c/AUTOEXEC.OS2", autoexec);
    t.write("c/CONFIG.OS2", config);

    std::string path = std::string(BUILD_DIR) + ":" + getenv("PATH");
    auto r =
        t.run("A=disk1|disk2|disk3,floppy;C=c,hard,size=20M", a.keys,
              {{"COMSPEC", "C:\\OS2\\CMD.EXE"},
               {"PATH", path},
               {"FAXCONF_PORTS", "sim:" + std::string(SOURCE_DIR) + "/examples/demo/boards.sim"}},
              {}, "disk1/INSTALL");
    // The run ends in faxconf, whose status is the number of channels it found.
    EXPECT_EQ(r.status, 5) << r.transcript << r.err;

    std::string dir = "c/" + std::string(a.dir) + "/";
    for (const char *f :
         {"README.TXT", "BIN/FAXSEND.EXE", "BIN/FAXRECV.EXE", "BIN/FAXDRV.SYS", "DOC/MANUAL.TXT"}) {
        std::string base = fs::path(f).filename().string();
        EXPECT_EQ(t.read(dir + f), e2e::read_file(sources / base)) << f;
    }
    EXPECT_EQ(t.read(dir + "FONTS/COVER.FNT"), e2e::read_file(disks / "gen/COVER.FNT"));
    EXPECT_EQ(t.read(dir + "BIN/BOARD.CFG"), a.board);
    EXPECT_EQ(t.exists(dir + "HELP/SEND.HLP"), a.help);
    if (a.help) {
        EXPECT_EQ(t.read(dir + "HELP/SEND.HLP"), e2e::read_file(sources / "SEND.HLP"));
    }
    EXPECT_EQ(t.read(dir + "LOG/README.BAK"), e2e::read_file(sources / "README.TXT"));
    EXPECT_TRUE(fs::is_directory(t.path(dir + "QUEUE")));

    std::string d = std::string("C:\\") + a.dir;
    EXPECT_EQ(t.read("c/AUTOEXEC.OS2"), "PATH C:\\OS2;C:\\OS2\\SYSTEM;" + d +
                                            "\\BIN\r\nSET DPATH=C:\\OS2\r\nSET ORVX=" + d + "\r\n");
    EXPECT_EQ(t.read("c/AUTOEXEC.BAK"), autoexec);
    EXPECT_EQ(t.read("c/CONFIG.BAK"), config);
    std::string cfg = t.read("c/CONFIG.OS2");
    EXPECT_NE(cfg.find("FILES=40\r\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("BUFFERS=30\r\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("DEVICE=" + d + "\\BIN\\FAXDRV.SYS\r\n"), std::string::npos) << cfg;

    for (const char *f : {"ORVX.$DC", "OV.BAT", "OVQM.BAT", "ORVX.CVR"})
        EXPECT_TRUE(t.exists(dir + f)) << f;
    EXPECT_NE(t.read(dir + "OV.BAT").find(d), std::string::npos);
    EXPECT_NE(r.out.find("at address 350"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Answers, Demo, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Esc at the first question abandons the installation: nothing is copied and the
// start-up files stay as they were.
TEST(DemoAbandon, EscAtTheWelcomeLeavesTheDiskAlone) {
    Tree t;
    for (const char *d : {"disk1", "disk2", "disk3"})
        fs::copy(disks / d, t.path(d),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    t.write("c/AUTOEXEC.OS2", autoexec);
    auto r = t.run("A=disk1|disk2|disk3,floppy;C=c,hard", "Esc Enter", {{"COMSPEC", "C:\\CMD.EXE"}},
                   {}, "disk1/INSTALL");
    EXPECT_EQ(r.status, 2) << r.transcript;
    EXPECT_FALSE(t.exists("c/FAXDEMO"));
    EXPECT_EQ(t.read("c/AUTOEXEC.OS2"), autoexec);
}

// scripts/demo itself, run unattended: it tells how the run ended, ends with the
// installer's status when the run did not complete, and removes its temporary drive
// C: when nothing was installed. It builds into the source tree's build/, so it is
// only run where that is the build under test (and therefore up to date).
TEST(DemoScript, TellsHowTheRunEndedAndTidiesUpAfterNothing) {
    std::error_code ec;
    if (!fs::equivalent(fs::path(SOURCE_DIR) / "build", BUILD_DIR, ec))
        GTEST_SKIP() << "the demo builds into build/, which is not the build under test";
    Tree t;
    t.mkdir("tmp");
    auto demo = [&](const std::string &keys, const std::string &from = "/",
                    const std::string &own = "") {
        std::string cmd =
            "cd '" + from + "' && env -u INSTALL_TRANSCRIPT -u INSTALL_TRACE -u INSTALL_CONSOLE " +
            own + " TMPDIR='" + t.path("tmp").string() + "' INSTALL_KEYS='" + keys +
            "' bash '" SOURCE_DIR "/scripts/demo' </dev/null 2>&1; echo \"status=$?\"";
        return tmux_pane::sh(cmd);
    };
    auto left = [&] {
        int n = 0;
        for (const auto &e : fs::directory_iterator(t.path("tmp")))
            n += e.path().filename().string().rfind("faxline-demo.", 0) == 0;
        return n;
    };

    std::string abandoned = demo("Esc Enter");
    EXPECT_NE(abandoned.find(
                  "The demo installation was abandoned or failed: INSTALL ended with status 2."),
              std::string::npos)
        << abandoned;
    EXPECT_NE(abandoned.find("Nothing was installed"), std::string::npos) << abandoned;
    EXPECT_EQ(abandoned.find("the product is in"), std::string::npos) << abandoned;
    EXPECT_NE(abandoned.find("status=2\n"), std::string::npos) << abandoned;
    EXPECT_EQ(left(), 0);

    // The files named in the settings are the user's, where the user started the
    // demo, not on the demo's drive C:; the product's place is told in full.
    t.write("answers.keys",
            "Enter Enter Esc \"\\\\PROD\\\\FAX\" Enter Enter Enter Enter Enter Enter Enter\n");
    std::string mine = demo("@answers.keys", t.root().string(),
                            "INSTALL_TRANSCRIPT=run.txt INSTALL_RECORD=rec.keys");
    EXPECT_NE(mine.find("/PROD/FAX.\n"), std::string::npos) << mine;
    EXPECT_NE(mine.find("status=0\n"), std::string::npos) << mine;
    EXPECT_NE(t.read("run.txt").find("[EXEC FAXCONF "), std::string::npos);
    EXPECT_NE(t.read("rec.keys").find("Enter"), std::string::npos);
    EXPECT_EQ(left(), 1);

    // The unattended run the README and the script reference show, as written there
    // and where a user pastes it: into a terminal (a tmux pane here).
    std::vector<std::string> shown;
    for (const char *doc : {"README.md", "docs/script-language.md"})
        for (const auto &l : e2e::split_lines(e2e::read_file(fs::path(SOURCE_DIR) / doc))) {
            size_t a = l.find_first_not_of(' ');
            if (a != std::string::npos && l.compare(a, 14, "INSTALL_KEYS='") == 0 &&
                l.find(" scripts/demo") != std::string::npos)
                shown.push_back(l.substr(a));
        }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], shown[1]);
    if (tmux_pane::sh("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    tmux_pane::Pane pane("demo");
    std::string pasted =
        "cd '" SOURCE_DIR "' && " + shown[1] + "; echo \"status=$?\"; exec sleep 120";
    pane.tmux(
        "new-session -d -x 80 -y 25 " +
        tmux_pane::quote(
            "env -u INSTALL_TRANSCRIPT -u INSTALL_TRACE -u INSTALL_CONSOLE -u INSTALL_KEYS TMPDIR='" +
            t.path("tmp").string() + "' bash -c " + tmux_pane::quote(pasted)));
    // The demo builds and installs: a minute on a busy machine at most.
    bool ended = waiting::until([&] { return pane.text().find("status=") != std::string::npos; },
                                std::chrono::seconds(60));
    std::string done = pane.text();
    EXPECT_TRUE(ended) << done;
    EXPECT_NE(done.find("the product is in "), std::string::npos) << done;
    EXPECT_NE(done.find("/MYDIR.\n"), std::string::npos) << done;
    EXPECT_NE(done.find("status=0\n"), std::string::npos) << done;
    EXPECT_EQ(left(), 2);
}

} // namespace
