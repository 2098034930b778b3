// The Retry paths of the checked operations under faults the drive map injects: a write
// that fails part-way, a read that fails once, a medium that is taken out. Retried, each
// goes on exactly where it stopped; abandoned, the run ends with the abandon status.
#include "tests/hardening/hardening_util.h"

#include <cstring>
#include <vector>

#include "install/engine/output.h"
#include "install/runtime/os.h"

using namespace hardening;

namespace {

const std::string DATA = support::noise(20000, 1);

int write_all(const char *path) {
    int h = checked_open(path, CO_WRONLY | CO_CREAT | CO_TRUNC | CO_BINARY, CP_WRITE);
    // Three writes, the fault inside the second.
    checked_write('C', DATA.data(), 5000, h);
    checked_write('C', DATA.data() + 5000, 10000, h);
    checked_write('C', DATA.data() + 15000, 5000, h);
    checked_close(h, path);
    return 0;
}

int read_all(const char *path) {
    std::vector<char> buf(DATA.size());
    int h = checked_open(path, CO_RDONLY | CO_BINARY, CP_READ);
    long a = checked_read(h, buf.data(), 8000, "test");
    long b = checked_read(h, buf.data() + 8000, 12000, "test");
    checked_close(h, path);
    return a == 8000 && b == 12000 && std::memcmp(buf.data(), DATA.data(), DATA.size()) == 0 ? 0
                                                                                             : 3;
}

} // namespace

TEST(Faults, RetriedWriteContinuesWithTheRest) {
    Scratch s;
    std::string c = s.dir("c");
    for (const char *at : {"0", "7000", "14999"}) {
        SCOPED_TRACE(at);
        Outcome o = in_child(s, "C=" + c + ",hard,failwrite=" + at, "R",
                             [] { return write_all("C:\\OUT.BIN"); });
        EXPECT_EQ(o.status, 0) << o.transcript;
        EXPECT_TRUE(s.read("c/OUT.BIN") == DATA) << "size " << s.read("c/OUT.BIN").size();
        EXPECT_NE(o.transcript.find("| Unable to write file"), std::string::npos) << o.transcript;
        EXPECT_NE(o.transcript.find("[KEY R]"), std::string::npos);
    }
}

TEST(Faults, AbandonedWriteEndsTheRunWithoutAFalseSuccess) {
    Scratch s;
    std::string c = s.dir("c");
    Outcome o = in_child(s, "C=" + c + ",hard,failwrite=7000", "A Esc Esc Enter",
                         [] { return write_all("C:\\OUT.BIN") + 40; });
    EXPECT_NE(o.status, 40) << "the write was reported whole";
    EXPECT_NE(o.transcript.find("| Unable to write file"), std::string::npos) << o.transcript;
}

TEST(Faults, RetriedReadReadsOn) {
    Scratch s;
    std::string a = s.dir("a");
    s.write("a/IN.BIN", DATA);
    for (const char *at : {"0", "7999", "8000", "19999"}) {
        SCOPED_TRACE(at);
        Outcome o = in_child(s, std::string("A=") + a + ",floppy,failread=" + at, "R",
                             [] { return read_all("A:\\IN.BIN"); });
        EXPECT_EQ(o.status, 0) << o.transcript;
        EXPECT_NE(o.transcript.find("| Unable to read file"), std::string::npos) << o.transcript;
    }
}

TEST(Faults, VanishedMediumIsAskedForAgain) {
    Scratch s;
    std::string a = s.dir("a");
    s.write("a/IN.BIN", DATA);
    // The first open works; before the second the disk is taken out. The dialog stays
    // until the disk is back (an R on an empty drive asks again).
    Outcome o = in_child(s, "A=" + a + ",floppy,manual,vanish=1", "R Insert:A:1 R", [] {
        int h = checked_open("A:\\IN.BIN", CO_RDONLY | CO_BINARY, CP_READ);
        checked_close(h, "first");
        return read_all("A:\\IN.BIN");
    });
    EXPECT_EQ(o.status, 0) << o.transcript;
    size_t first = o.transcript.find("| Unable to open file: A:\\IN.BIN");
    ASSERT_NE(first, std::string::npos) << o.transcript;
    EXPECT_NE(o.transcript.find("| Unable to open file: A:\\IN.BIN", first + 1), std::string::npos)
        << "asked only once: " << o.transcript;
}

TEST(Faults, SettingsAreChecked) {
    Scratch s;
    std::string c = s.dir("c");
    for (const char *bad : {",failwrite=", ",failread=x", ",vanish=-1", ",failwrite=5Q"}) {
        SCOPED_TRACE(bad);
        Outcome o = in_child(s, "C=" + c + bad, "", [] { return 0; });
        EXPECT_EQ(o.status, 1);
    }
}
