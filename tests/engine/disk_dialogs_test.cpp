// Whole runs through the disk dialogs that the engine's own tests leave out: a target
// disk asked back after another label's disk took its place, a removable destination
// without a disk while the script is read, and a split file whose next fragment is
// not compressed.
#include "tests/engine/engine_util.h"

#include "install/format/libformat.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

const char *const TWO_LABELS = "@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n"
                               "  @FILE F1.TXT @OUT \"L1\":*.*\r\n"
                               "  @FILE F2.TXT @OUT \"L2\":*.*\r\n"
                               "  @FILE F3.TXT @OUT \"L1\":*.*\r\n"
                               "@ENDDISK\r\n";

} // namespace

TEST(TargetDiskRequests, AnAcceptedLabelIsAskedBackWithTheReplaceRequest) {
    Tree t;
    for (const char *f : {"F1.TXT", "F2.TXT", "F3.TXT"}) t.write(std::string("a1/") + f, f);
    first_disk(t, "a1", "DISK1", script(TWO_LABELS, "", "B"));
    t.mkdir("b1");
    t.mkdir("b2");
    // L1 goes on b1; L2 wants a blank disk (b2 is put in); F3 wants L1 back (b1).
    RunResult r = run(t, "A=a1,floppy;B=b1|b2,floppy,manual,size=1440K;C=c,hard",
                      "Enter Enter Insert:B:2 x Insert:B:1 x");
    ASSERT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_EQ(r.window("PRESS ANY KEY", 0),
              (std::vector<std::string>{"If you have not already done so, please remember to label",
                                        "the disk in drive B: as the \"L1\" disk."}));
    EXPECT_TRUE(r.in_order(
        {"| Please label a blank, formatted ", "| disk \"L2\", and place it in drive B:.",
         "| Please replace the disk in drive B with the disk", "| labeled \"L1\".",
         "| Press [Esc] to abort, any other key to continue..."}))
        << r.transcript;
    EXPECT_EQ(t.read("b1/APP/F1.TXT"), "F1.TXT");
    EXPECT_EQ(t.read("b1/APP/F3.TXT"), "F3.TXT");
    EXPECT_EQ(t.read("b2/APP/F2.TXT"), "F2.TXT");
    EXPECT_EQ(t.read("b1/DISK.ID"), "Demo\r\n1.0\r\nL1\r\n");
    EXPECT_EQ(t.read("b2/DISK.ID"), "Demo\r\n1.0\r\nL2\r\n");
    // The disk prepared for L2 in this call is not reminded a second time.
    EXPECT_FALSE(r.mentions("the disk in drive B: as the \"L2\" disk.")) << r.transcript;
}

TEST(TargetDiskRequests, AnOutClassDestinationWithoutADiskAsksForOne) {
    Tree t;
    t.write("a1/F1.TXT", "one\r\n");
    first_disk(
        t, "a1", "DISK1",
        script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @FILE F1.TXT @OUT360K *.*\r\n@ENDDISK\r\n",
               "", "B"));
    t.mkdir("b1");
    // Other keys than O or C only beep; the disk goes in before O.
    RunResult r =
        run(t, "A=a1,floppy;B=b1,floppy,empty,size=1440K;C=c,hard", "Enter Insert:B:1 o x");
    ASSERT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_TRUE(r.in_order({"| Please place a blank, formatted disk in drive B:",
                            "| Continue installation: Ok or Cancel (O/C)?"}))
        << r.transcript;
    EXPECT_EQ(t.read("b1/APP/F1.TXT"), "one\r\n");
}

TEST(SplitFileFragments, AContinuationStoredAsItIsEndsTheRun) {
    Tree t;
    std::string data = noise(70000, 5);
    t.write("src/HUGE.BIN", data);
    ASSERT_EQ(mkdist(t, {"split", "--capacity", "30K", "src/HUGE.BIN",
                         "FIRST.RED,PART2.RED,PART3.RED", "a1", "a2", "a3"}),
              0)
        << t.read("mkdist.err");
    // Disk 2's library: fragment 2 by number, but stored (technique 1), not compressed.
    LibHeader h{};
    h.date_time = 0x21000000UL;
    h.stored_size = h.full_size = 4;
    h.fragment = 2;
    h.technique = TECH_STORED;
    h.flags = LIB_FLAG_LAST;
    std::snprintf(h.name, sizeof h.name, "HUGE.BIN");
    unsigned char raw[LIB_HEADER_LEN];
    lib_header_pack(&h, raw);
    t.write("a2/PART2.RED", std::string((const char *)raw, LIB_HEADER_LEN) + "data");
    disk_id(t, "a2", "DISK2");
    disk_id(t, "a3", "DISK3");
    first_disk(
        t, "a1", "DISK1",
        script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @BEGINLIB FIRST\r\n    @FILE HUGE.BIN\r\n"
               "  @ENDLIB\r\n@ENDDISK\r\n"
               "@DEFINEDISK\r\n  @LABEL = \"DISK2\"\r\n  @BEGINLIB PART2\r\n    @FILE HUGE.BIN\r\n"
               "  @ENDLIB\r\n@ENDDISK\r\n"));
    RunResult r = run(t, "A=a1|a2|a3,floppy;C=c,hard", "Esc Esc Esc Esc");
    // A damaged library gives the run up: no failure reads as success, nor as a script fault.
    EXPECT_EQ(r.status, 2) << r.transcript << r.err;
    EXPECT_TRUE(r.in_order({"| Unknown compression technique", "| error reading input file"}))
        << r.transcript;
}
