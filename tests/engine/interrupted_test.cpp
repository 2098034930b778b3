// Runs that end before their files are complete: killed at any moment, stopped by a
// fatal report, abandoned, or left without keys. Whatever the moment, no file stands
// under its final name with other bytes than its source's (a file being replaced keeps
// its old bytes until the new ones are complete), and an @APPENDTO file is cut back.
#include "tests/engine/engine_util.h"

#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

using namespace engine;

namespace {

const char *const DRIVES = "A=a1,floppy;C=c,hard";
const std::string OLD_BIG = "the user's old BIG.DAT\r\n";
const std::string OLD_LOG = "log line the user had\r\n";

// A disk with a large plain file that replaces one the user has, a compressed file, a
// library of a stored and a compressed member, and an addition to the user's log.
struct Product {
    Tree t;
    Product() {
        t.write("src/BIG.DAT", noise(3 << 19, 3));
        t.write("src/TEXT.TXT", text(1 << 20));
        t.write("src/A.BIN", noise(300000, 5));
        t.write("src/B.TXT", text(400000, 7));
        t.write("src/ADD.TXT", text(200000, 11));
        t.write("a1/BIG.DAT", t.read("src/BIG.DAT"));
        t.write("a1/ADD.TXT", t.read("src/ADD.TXT"));
        EXPECT_EQ(mkdist(t, {"compress", "a1/TEXT.CMP", "src/TEXT.TXT"}), 0);
        EXPECT_EQ(mkdist(t, {"lib", "a1/LIB.RED", "-s", "src/A.BIN", "-c", "src/B.TXT"}), 0);
        first_disk(t, "a1", "DISK1",
                   script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n"
                          "  @FILE BIG.DAT\r\n"
                          "  @FILE TEXT.CMP @DECOMPRESS @OUT TEXT.TXT\r\n"
                          "  @BEGINLIB LIB\r\n    @FILE A.BIN\r\n    @FILE B.TXT\r\n  @ENDLIB\r\n"
                          "  @FILE ADD.TXT @APPENDTO LOG.TXT\r\n"
                          "@ENDDISK\r\n"));
        t.write("c/APP/BIG.DAT", OLD_BIG);
        t.write("c/APP/LOG.TXT", OLD_LOG);
    }

    // Every installed name holds its source's bytes or is not there; BIG.DAT may
    // instead still hold the user's old bytes.
    void expect_nothing_half_written(const std::string &when, bool log_whole = true) const {
        for (const char *f : {"TEXT.TXT", "A.BIN", "B.TXT"}) {
            std::string at = std::string("c/APP/") + f;
            if (t.exists(at)) {
                EXPECT_TRUE(t.read(at) == t.read(std::string("src/") + f)) << f << " " << when;
            }
        }
        std::string big = t.read("c/APP/BIG.DAT");
        EXPECT_TRUE(big == OLD_BIG || big == t.read("src/BIG.DAT"))
            << big.size() << " bytes, " << when;
        if (log_whole) {
            std::string log = t.read("c/APP/LOG.TXT");
            EXPECT_TRUE(log == OLD_LOG || log == OLD_LOG + t.read("src/ADD.TXT"))
                << log.size() << " bytes, " << when;
        }
    }
};

// SIGKILL cannot be caught: only the order of the writes can keep the promise. The run
// is killed at moments spread over the time a whole run takes.
TEST(Interrupted, AKilledRunLeavesNoWrongFileUnderItsName) {
    auto took = [] {
        Product p;
        auto t0 = std::chrono::steady_clock::now();
        RunResult r = run(p.t, DRIVES);
        EXPECT_EQ(r.status, 0) << r.transcript << r.err;
        p.expect_nothing_half_written("after a whole run");
        EXPECT_EQ(p.t.read("c/APP/BIG.DAT"), p.t.read("src/BIG.DAT"));
        return std::chrono::steady_clock::now() - t0;
    }();
    unsigned seed = std::random_device{}();
    std::mt19937 pick(seed);
    // SIGTERM is caught: the run also cuts the log back and leaves no temporary file.
    for (auto [sig, kills] : {std::pair{SIGKILL, 16}, std::pair{SIGTERM, 8}}) {
        for (int i = 0; i < kills; i++) {
            Product p;
            for (const char *d : {"a2", "a3"}) p.t.mkdir(d);
            auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
            long at = (long)(span * i / kills) + (long)(pick() % (unsigned)(span / kills + 1));
            pid_t pid = p.t.start(DRIVES, "", {}, {}, "a1/INSTALL");
            std::this_thread::sleep_for(std::chrono::microseconds(at));
            kill(pid, sig);
            RunResult r = p.t.finish(pid, "a1/INSTALL");
            std::string when = "signal " + std::to_string(sig) + " after " + std::to_string(at) +
                               " us (seed " + std::to_string(seed) + ", status " +
                               std::to_string(r.status) + ")";
            // An append in place cannot be cut back by a process that is killed outright.
            p.expect_nothing_half_written(when, sig != SIGKILL);
            if (sig == SIGKILL) continue;
            EXPECT_TRUE(r.status == 128 + sig || r.status == 0) << when;
            if (r.status != 0) {
                for (const auto &e : fs::directory_iterator(p.t.path("c/APP")))
                    EXPECT_EQ(e.path().filename().string().find("~INST"), std::string::npos)
                        << e.path() << when;
            }
        }
    }
}

// Runs that end on their way: the file being written goes, the replaced file keeps its
// old bytes, the log its old length, and no temporary file is left behind.
TEST(Interrupted, RunsEndingOnTheirWayLeaveNothingHalfWritten) {
    struct Case {
        const char *name;
        void (*damage)(Tree &);
        const char *drives;
        const char *keys;
        int status;
    } cases[] = {
        // The compressed stream breaks off half-way: the damaged disk gives the run up.
        {"damaged compressed file",
         [](Tree &t) {
             std::string cmp = t.read("a1/TEXT.CMP");
             for (size_t i = cmp.size() / 2; i < cmp.size() / 2 + 64; i++) cmp[i] ^= 0x5A;
             t.write("a1/TEXT.CMP", cmp);
         },
         DRIVES, "Esc", 2},
        // The disk fills up while BIG.DAT is written: the user can only abandon.
        {"full disk", nullptr, "A=a1,floppy;C=c,hard,size=1M", "Esc x", 2},
        // The log's addition fails its check and the user will not skip it.
        {"append that fails its check",
         [](Tree &t) {
             std::string body = t.read("a1/INSTALL.DAT");
             size_t at = body.find("@APPENDTO");
             t.write("a1/INSTALL.DAT", body.substr(0, at) + "@CRC 1 " + body.substr(at));
         },
         DRIVES, "n x", 2},
        // The same question with no key left to answer it.
        {"keys run out",
         [](Tree &t) {
             std::string body = t.read("a1/INSTALL.DAT");
             size_t at = body.find("@APPENDTO");
             t.write("a1/INSTALL.DAT", body.substr(0, at) + "@CRC 1 " + body.substr(at));
         },
         DRIVES, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Product p;
        if (c.damage) c.damage(p.t);
        RunResult r = run(p.t, c.drives, c.keys);
        EXPECT_EQ(r.status, c.status) << r.transcript << r.err;
        p.expect_nothing_half_written(c.name);
        EXPECT_EQ(p.t.read("c/APP/LOG.TXT"), OLD_LOG);
        for (const auto &e : fs::directory_iterator(p.t.path("c/APP")))
            EXPECT_EQ(e.path().filename().string().find("~INST"), std::string::npos) << e.path();
    }
}

} // namespace
