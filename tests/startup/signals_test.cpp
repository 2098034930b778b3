// SIGTERM, SIGINT and SIGHUP at any moment of the start-up edits: the run ends with
// 128 + the signal, each file is under its own name (the original or the whole edit),
// the older backup stays until an edit is complete, and no new text is left behind.
#include "tests/support/runs.h"
#include "tests/support/tmux_pane.h"
#include "tests/support/waiting.h"

#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

namespace {

const char *const DRIVES = "A=a,floppy;C=c,hard";
const std::string OLD_BACKUP = "an older backup\r\n";

// Long enough that the edit takes a while: the signals land inside it.
std::string original_autoexec() {
    std::string s;
    for (int i = 0; i < 20000; i++)
        s += "REM line " + std::to_string(i) + " of the user's start-up file\r\n";
    return s + "PATH C:\\OS2\r\n";
}

const std::string CONFIG = "FILES=20\r\nBUFFERS=10\r\n";

struct Boot {
    Tree t;
    std::string autoexec = original_autoexec();
    Boot() {
        t.disk("a",
               project_header() +
                   "@SETAUTOEXEC\r\n  @OVERWRITE\r\n  @PATH = \"C:\\\\APP\"\r\n@ENDAUTOEXEC\r\n"
                   "@SETCONFIG\r\n  @OVERWRITE\r\n  @FILES = 40\r\n@ENDCONFIG\r\n");
        t.write("c/OS2/CMD.EXE", "");
        t.write("c/AUTOEXEC.OS2", autoexec);
        t.write("c/AUTOEXEC.BAK", OLD_BACKUP);
        t.write("c/CONFIG.OS2", CONFIG);
    }
    pid_t start() const {
        return t.start(DRIVES, "Space Space Space Space", {{"COMSPEC", "C:\\OS2\\CMD.EXE"}});
    }

    // INSTALL in a tmux pane on a real terminal; its pid goes into the file "pid" and
    // the pane shows INSTALL-EXIT-n when it has ended.
    void start_in_terminal(tmux_pane::Pane &p) const {
        using tmux_pane::quote;
        std::string inner =
            "cd " + quote(t.path("a").string()) + " && echo $$ > ../pid" +
            " && exec env -u INSTALL_CONSOLE -u INSTALL_KEYS -u INSTALL_TRANSCRIPT"
            " TERM=tmux-256color LC_ALL=C.UTF-8 COMSPEC='C:\\OS2\\CMD.EXE' INSTALL_DRIVES=" +
            quote(t.absolute_drives(DRIVES)) + " ./INSTALL";
        std::string cmd = "sh -c " + quote(inner) + "; echo INSTALL-EXIT-$?; exec sleep 300";
        p.tmux("new-session -d -x 80 -y 25 " + quote(cmd));
    }

    // Each file is the original with the older backup, or the whole edit with the
    // original as its backup; no temporary text stays.
    void expect_whole(const std::string &when) const {
        struct File {
            const char *name, *backup, *temp;
            std::string before, backup_before, after;
        } files[] = {
            {"c/AUTOEXEC.OS2", "c/AUTOEXEC.BAK", "c/AUTOEXEC.$$$", autoexec, OLD_BACKUP,
             autoexec.substr(0, autoexec.size() - 2) + ";C:\\APP\r\n"},
            {"c/CONFIG.OS2", "c/CONFIG.BAK", "c/CONFIG.$$$", CONFIG, "",
             "FILES=40\r\nBUFFERS=10\r\n"},
        };
        for (const File &f : files) {
            ASSERT_TRUE(t.exists(f.name)) << f.name << " missing " << when;
            std::string now = t.read(f.name);
            if (now == f.before) {
                EXPECT_EQ(t.exists(f.backup) ? t.read(f.backup) : "", f.backup_before)
                    << f.backup << " " << when;
            } else {
                EXPECT_EQ(now.size(), f.after.size()) << f.name << " " << when;
                EXPECT_TRUE(now == f.after) << f.name << " " << when;
                EXPECT_TRUE(t.read(f.backup) == f.before) << f.backup << " " << when;
            }
            EXPECT_FALSE(t.exists(f.temp)) << f.temp << " " << when;
        }
    }
};

TEST(StartupSignals, AnEditStoppedAtAnyMomentLeavesEachFileWhole) {
    auto took = [] {
        Boot b;
        auto t0 = std::chrono::steady_clock::now();
        RunResult r = b.t.finish(b.start());
        EXPECT_EQ(r.status, 0) << r.transcript << r.err;
        b.expect_whole("after a whole run");
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - t0)
            .count();
    }();
    unsigned seed = std::random_device{}();
    std::mt19937 pick(seed);
    const int runs = 8;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        int caught = 0;
        // The signals are spread over the time a whole run took; should a busier
        // machine have slowed the runs since, so that none was caught by the run
        // itself, later and later signals follow until one is.
        for (int i = 0; i < runs || (caught == 0 && i < runs + 8); i++) {
            Boot b;
            long at = i < runs
                          ? (long)(took * i / runs) + (long)(pick() % (unsigned)(took / runs + 1))
                          : (long)(took / 4) << (i - runs);
            pid_t pid = b.start();
            std::this_thread::sleep_for(std::chrono::microseconds(at));
            kill(pid, sig);
            RunResult r = b.t.finish(pid);
            std::string when = "signal " + std::to_string(sig) + " after " + std::to_string(at) +
                               " us (seed " + std::to_string(seed) + ")";
            // Before the handler is in place the signal ends the process itself, with
            // the same status; after the run has ended it finds nothing.
            EXPECT_TRUE(r.status == 128 + sig || r.status == 0) << r.status << " " << when << "\n"
                                                                << r.err;
            b.expect_whole(when);
            if (r.status == 128 + sig && r.mentions("[EXIT " + std::to_string(128 + sig) + "]"))
                caught++;
        }
        EXPECT_GT(caught, 0) << "no run took signal " << sig << " through its own exit";
    }
}

// The same in the terminal: the run waits at the closing report for a key, so every
// signal, wherever it lands, ends it through its exit, with the terminal given back.
TEST(StartupSignals, InTheTerminalTooEachFileStaysWholeAndTheTerminalComesBack) {
    if (system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        int sig;
        const char *name;
        int delay_ms;
    } cases[] = {
        {SIGTERM, "TERM", 0},
        {SIGINT, "INT", 40},
        {SIGHUP, "HUP", 80},
        {SIGTERM, "TERM", 400},
    };
    for (const Case &c : cases) {
        Boot b;
        tmux_pane::Pane p("startup_signals");
        b.start_in_terminal(p);
        // The shell writes its pid, then becomes INSTALL.
        std::string pid;
        ASSERT_TRUE(waiting::until([&] {
            pid = b.t.exists("pid") ? b.t.read("pid") : "";
            return !pid.empty() && pid.back() == '\n';
        })) << p.text();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
        kill(std::stoi(pid), c.sig);
        std::string when =
            std::string("SIG") + c.name + " after " + std::to_string(c.delay_ms) + " ms";
        ASSERT_TRUE(p.wait_text("INSTALL-EXIT-" + std::to_string(128 + c.sig))) << when << "\n"
                                                                                << p.text();
        EXPECT_EQ(p.tmux("display-message -p '#{alternate_on}'"), "0\n") << when;
        b.expect_whole(when);
    }
}

} // namespace
