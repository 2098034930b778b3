// Nothing a script or a library names reaches outside a drive's root: ".." climbing,
// host paths written into the script, links inside a drive that point out of it,
// stored member names with a path; and @EXECUTE starts exactly the program the script
// names, with its argument text taken literally. Each run has a directory beside the
// drives holding a victim file, and a secret file above them; both must stay as they
// were, and the secret must not turn up on the target drive.
#include "tests/support/runs.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "install/format/libformat.h"

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;
namespace fs = std::filesystem;

namespace {

const char *const DRIVES = "A=a,floppy;C=c,hard";

std::string backslashes(std::string s) {
    for (char &c : s)
        if (c == '/') c = '\\';
    return s;
}

// A script text: each backslash doubled, as the script language writes it in quotes.
std::string in_quotes(const std::string &dos) {
    std::string out;
    for (char c : dos) {
        out += c;
        if (c == '\\') out += c;
    }
    return out;
}

class PathSafety : public ::testing::Test {
protected:
    Tree t;
    std::string before;
    void SetUp() override {
        t.write("outside/VICTIM.TXT", "victim");
        t.write("SECRET.TXT", "secret");
        t.write("a/README.TXT", "readme\r\n");
        t.write("a/DISK.ID", "Demo\r\n1.0\r\nDISK1\r\n");
        t.mkdir("c");
        before = outside();
    }
    // The entries of the outside directory and of the tree's top level.
    std::string outside() const {
        std::string all;
        for (const auto &e : fs::recursive_directory_iterator(t.path("outside")))
            all += e.path().string() + "\n";
        for (const auto &e : fs::directory_iterator(t.root()))
            if (e.path().filename() != "transcript.txt" && e.path().filename() != "stdout.txt" &&
                e.path().filename() != "stderr.txt")
                all += e.path().filename().string() + "\n";
        return all;
    }
    // Regular files of the target drive (links not followed) holding the secret.
    std::string secrets_on_c() const {
        std::string found;
        for (const auto &e : fs::recursive_directory_iterator(t.path("c")))
            if (!e.is_symlink() && e.is_regular_file() && e2e::read_file(e.path()) == "secret")
                found += e.path().string() + "\n";
        return found;
    }
    void expect_contained(const RunResult &r) const {
        EXPECT_EQ(outside(), before) << r.transcript << r.err;
        EXPECT_EQ(t.read("outside/VICTIM.TXT"), "victim");
        EXPECT_EQ(t.read("SECRET.TXT"), "secret");
        EXPECT_EQ(secrets_on_c(), "") << r.transcript;
    }
    RunResult go(const std::string &body,
                 const std::string &keys = "Esc Enter Esc Enter Esc Enter") {
        t.disk("a", project_header() + body);
        return t.run(DRIVES, keys);
    }
};

std::string disk(const std::string &items) {
    return "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n" + items + "@ENDDISK\r\n";
}

} // namespace

TEST_F(PathSafety, ScriptNamesStayBelowTheDriveRoot) {
    std::string host_outside = backslashes(t.path("outside").string());
    struct Case {
        const char *what;
        std::string body;
        const char *lands; // where the read-me must be (below c), or null
    } cases[] = {
        {"destination climbing with ..",
         disk("  @FILE README.TXT @OUT \\..\\..\\..\\OUTSIDE\\*.*\r\n"), "c/OUTSIDE/README.TXT"},
        {"destination written as a host path",
         disk("  @FILE README.TXT @OUT " + host_outside + "\\*.*\r\n"), nullptr},
        {"product directory climbing with ..",
         "@SUBDIR = \"\\\\..\\\\..\\\\OUTSIDE\"\r\n" + disk("  @FILE README.TXT\r\n"), nullptr},
        {"source climbing out of the disk",
         disk("  @FILE ..\\..\\SECRET.TXT\r\n  @FILE README.TXT\r\n"), nullptr},
        {"verbs climbing with ..",
         "@COPY(\"C:\\\\..\\\\..\\\\SECRET.TXT\", \"C:\\\\GOT.TXT\")\r\n"
         "@COPY(\"A:\\\\..\\\\SECRET.TXT\", \"C:\\\\GOT2.TXT\")\r\n"
         "@DELETE(\"C:\\\\..\\\\OUTSIDE\\\\VICTIM.TXT\")\r\n"
         "@RENAME(\"C:\\\\..\\\\..\\\\SECRET.TXT\", \"C:\\\\S.TXT\")\r\n"
         "@MKDIR(\"C:\\\\..\\\\..\\\\NEWDIR\")\r\n"
         "@RMDIR(\"C:\\\\..\\\\OUTSIDE\")\r\n",
         nullptr},
        {"verbs naming host paths",
         "@COPY(\"" + in_quotes(backslashes(t.path("SECRET.TXT").string())) +
             "\", \"C:\\\\GOT.TXT\")\r\n"
             "@DELETE(\"C:" +
             in_quotes(host_outside) + "\\\\VICTIM.TXT\")\r\n",
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(t.path("c"));
        t.mkdir("c");
        RunResult r = go(c.body);
        expect_contained(r);
        if (c.lands) {
            EXPECT_EQ(t.read(c.lands), "readme\r\n") << r.transcript << r.err;
        }
    }
}

TEST_F(PathSafety, LinksOutOfADriveAreNotFollowed) {
    ASSERT_EQ(symlink(t.path("outside").c_str(), t.path("c/LINK").c_str()), 0);
    ASSERT_EQ(symlink(t.path("SECRET.TXT").c_str(), t.path("c/FILE.TXT").c_str()), 0);
    ASSERT_EQ(symlink(t.path("SECRET.TXT").c_str(), t.path("a/LEAK.TXT").c_str()), 0);
    ASSERT_EQ(symlink(t.path("outside").c_str(), t.path("a/OUT").c_str()), 0);
    before = outside();
    const char *bodies[] = {
        "  @FILE README.TXT @OUT \\LINK\\*.*\r\n",
        "  @FILE LEAK.TXT\r\n",
        "  @FILE OUT\\VICTIM.TXT\r\n",
    };
    for (const char *items : bodies) {
        SCOPED_TRACE(items);
        RunResult r = go(disk(items));
        expect_contained(r);
    }
    RunResult r = go("@COPY(\"C:\\\\FILE.TXT\", \"C:\\\\GOT.TXT\")\r\n"
                     "@DELETE(\"C:\\\\LINK\\\\VICTIM.TXT\")\r\n"
                     "@COPY(\"C:\\\\README.TXT\", \"C:\\\\LINK\\\\NEW.TXT\")\r\n"
                     "@MKDIR(\"C:\\\\LINK\\\\NEWDIR\")\r\n");
    expect_contained(r);
}

TEST_F(PathSafety, LibraryMembersNamedWithAPathAreRefused) {
    std::string lib;
    for (const char *name :
         {"..\\EVIL.TXT", "\\ROOT.TXT", "C:X.TXT", "SUB\\A.TXT", "../UP.TXT", "GOOD.TXT"}) {
        std::string data = std::string("from ") + name + "\r\n";
        LibHeader h{};
        h.date_time = (46u << 25) | (6u << 21) | (1u << 16);
        h.stored_size = h.full_size = data.size();
        h.crc_full = h.crc_stored = crc16(CRC_START, data.data(), data.size());
        h.flags = LIB_FLAG_LAST;
        h.technique = TECH_STORED;
        std::snprintf(h.name, sizeof h.name, "%s", name);
        unsigned char raw[LIB_HEADER_LEN];
        lib_header_pack(&h, raw);
        lib += std::string((const char *)raw, LIB_HEADER_LEN) + data;
    }
    t.write("a/LIB.RED", lib);
    for (const char *member : {"*.*", "*.TXT", "EVIL.TXT", "GOOD.TXT"}) {
        SCOPED_TRACE(member);
        fs::remove_all(t.path("c"));
        t.mkdir("c");
        RunResult r =
            go(disk(std::string("  @BEGINLIB LIB\r\n    @FILE ") + member + "\r\n  @ENDLIB\r\n"));
        expect_contained(r);
        for (const auto &e : fs::recursive_directory_iterator(t.path("c"))) {
            std::string rel = fs::relative(e.path(), t.path("c")).string();
            EXPECT_TRUE(rel == "APP" || rel.rfind("APP/", 0) == 0) << rel << "\n" << r.transcript;
            if (e.is_regular_file()) {
                EXPECT_EQ(rel, "APP/GOOD.TXT");
            }
        }
    }
}

TEST_F(PathSafety, ExecuteStartsOnlyTheNamedProgramWithItsTextTakenLiterally) {
    t.write("c/SHOW.SH",
            "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$HARDENING_OUT\"\n");
    chmod(t.path("c/SHOW.SH").c_str(), 0755);
    auto run = [&](const std::string &statement) {
        t.disk("a", project_header() + "@FINISH\r\n" + statement + "\r\n@ENDFINISH\r\n");
        return t.run(DRIVES, "Esc Enter Esc Enter",
                     {{"HARDENING_OUT", t.path("out.txt").string()}});
    };
    auto pwned = [&] {
        std::string found;
        for (const auto &e : fs::recursive_directory_iterator(t.root()))
            if (e.path().filename().string().find("PWNED") != std::string::npos)
                found += e.path().string() + "\n";
        return found;
    };
    RunResult r = run("@EXECUTE(\"C:\\\\SHOW.SH\", \"a;touch PWNED1 `touch PWNED2` $(touch PWNED3) "
                      "|touch PWNED4 >PWNED5 && \\\"q r\\\"\")");
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_EQ(t.read("out.txt"), "[a;touch]\n[PWNED1]\n[`touch]\n[PWNED2`]\n[$(touch]\n[PWNED3)]\n"
                                 "[|touch]\n[PWNED4]\n[>PWNED5]\n[&&]\n[q r]\n");
    EXPECT_EQ(pwned(), "");

    // A program named above the drive's root is looked for below it, and not found.
    fs::remove(t.path("out.txt"));
    RunResult up =
        run("@EXECUTE(\"C:\\\\..\\\\..\\\\..\\\\bin\\\\sh\", \"-c \\\"touch PWNED6\\\"\")");
    EXPECT_TRUE(up.mentions("Unable to execute @Execute command")) << up.transcript << up.err;
    EXPECT_EQ(pwned(), "");
    // Nor does a command line hidden in the program's name reach a shell.
    RunResult name = run("@EXECUTE(\"C:\\\\SHOW.SH;touch PWNED7\")");
    EXPECT_EQ(pwned(), "") << name.transcript;
}

// A directory of the target swapped for a link to outside, over and over, while an
// installation writes a few hundred files into it: every file the run makes is made
// inside the drive, and nothing appears outside it.
TEST_F(PathSafety, ADirectorySwappedForALinkDuringTheRunLeadsNowhere) {
    std::string lib;
    for (int i = 0; i < 400; i++) {
        char name[13];
        std::snprintf(name, sizeof name, "F%03d.DAT", i % 1000);
        std::string data = std::string(2000, (char)('a' + i % 26));
        LibHeader h{};
        h.date_time = (46u << 25) | (6u << 21) | (1u << 16);
        h.stored_size = h.full_size = data.size();
        h.crc_full = h.crc_stored = crc16(CRC_START, data.data(), data.size());
        h.flags = i == 399 ? LIB_FLAG_LAST : 0;
        h.technique = TECH_STORED;
        std::snprintf(h.name, sizeof h.name, "%s", name);
        unsigned char raw[LIB_HEADER_LEN];
        lib_header_pack(&h, raw);
        lib += std::string((const char *)raw, LIB_HEADER_LEN) + data;
    }
    t.write("a/LIB.RED", lib);
    t.mkdir("c/APP/SUB");
    ASSERT_EQ(symlink(t.path("outside").c_str(), t.path("c/SWAP").c_str()), 0);
    before = outside();
    t.disk("a", project_header() +
                    disk("  @BEGINLIB LIB\r\n    @FILE *.* @OUT \\APP\\SUB\\*.*\r\n  @ENDLIB\r\n"));
    std::string keys;
    for (int i = 0; i < 200; i++) keys += "Esc Enter R ";
    pid_t pid = t.start(DRIVES, keys);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    const std::string sub = t.path("c/APP/SUB").string(), swap = t.path("c/SWAP").string();
    // The link stands in the directory's place for moments only, as an attacker's
    // would, so that the run gets on between them.
    std::thread swapper([&] {
        // The swapping begins once the run is writing into the directory, however
        // long a busy machine takes to get there.
        while (!stop && !fs::exists(sub + "/F000.DAT")) usleep(1000);
        while (!stop) {
            if (renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) {
                swaps++;
                renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
            }
            usleep(200);
        }
    });
    RunResult r = t.finish(pid);
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    expect_contained(r);
    int made = 0;
    for (const auto &e : fs::recursive_directory_iterator(t.path("c")))
        if (!e.is_symlink() && e.is_regular_file()) made++;
    EXPECT_GT(made, 0) << r.transcript;
}
