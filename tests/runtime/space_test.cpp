// The free space of size= drives while the layer changes their files: after every
// step the figure must be what counting the files on the host afresh gives.
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/runtime/fixture.h"

namespace {

// The space the files below root take, counted as the drive map counts it: every
// regular file (each of its names), in whole 512-byte units; links are not followed.
unsigned long long host_units(const std::string &root) {
    // Adds file sizes, not disk blocks, so a gap left by writing past the end counts in full. When
    // the root can't be read, the loop never starts and the sum is 0.
    unsigned long long sum = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // is_regular_file follows links, so the link test has to come first. Without it c/LNK
        // would add the 512 bytes of T.TXT a second time.
        if (it->is_symlink() || !it->is_regular_file()) continue;
        // Rounds up to whole units: 0 bytes take 0, 1 takes 512, 512 takes 512 and 1100 take 1536.
        sum += (it->file_size() + 511) / 512 * 512;
    }
    return sum;
}

// Helpers shared by the tests. buf is longer than a 64K drive, so one write can fill such a drive;
// no helper may be asked to write more than its 70000 bytes.
struct Sized : ::testing::Test {
    HostTree t;
    std::string buf = std::string(70000, 'z');

    // A failed ASSERT leaves only this helper and its caller runs on, which is why the step loop
    // asks HasFatalFailure.
    void open_ok(const char *path, int access, int disposition, int &h) {
        ASSERT_EQ(os_open(path, access, disposition, &h), 0) << path;
    }
    // Wants both a zero result and a full count, so a short write reported as success fails here
    // too.
    void write_ok(int h, unsigned n) {
        unsigned done = 0;
        ASSERT_EQ(os_write(h, buf.data(), n, &done), 0);
        ASSERT_EQ(done, n);
    }
    // A file made or replaced with n bytes.
    void put(const char *path, unsigned n) {
        int h;
        open_ok(path, OS_WRITE, OS_CREATE_REPLACE, h);
        // With n 0 no write is made: creating or replacing the file already leaves it empty.
        if (n) write_ok(h, n);
        EXPECT_EQ(os_close(h), 0);
    }
    // n bytes more at the end of an existing file.
    void append(const char *path, unsigned n) {
        int h;
        open_ok(path, OS_WRITE, OS_OPEN_EXISTING, h);
        // Opening starts at the front of the file, so without this seek the bytes would overwrite
        // the beginning and the size might not change.
        ASSERT_EQ(os_seek(h, 0, OS_SEEK_END, nullptr), 0);
        write_ok(h, n);
        EXPECT_EQ(os_close(h), 0);
    }
    void expect_fresh(char drive, const std::string &root, unsigned long capacity,
                      const std::string &step) {
        // Neither start value can pass: the capacities used are multiples of 512, so a free figure
        // of 1 never matches, nor does a total of 0. A call that succeeds without filling them in
        // is caught.
        unsigned long fr = 1, tot = 0;
        ASSERT_EQ(os_disk_space(drive, &fr, &tot), 0) << step;
        unsigned long long used = host_units(root);
        EXPECT_EQ(tot, capacity) << step;
        // Clamped because the subtraction is unsigned and would wrap once the files outgrow the
        // drive. On the 64K drive 1536 bytes used leave 64000.
        EXPECT_EQ(fr, used >= capacity ? 0 : capacity - used)
            << "drive " << drive << " after: " << step;
    }
};

TEST_F(Sized, FigureFollowsTheLayersOwnChanges) {
    // Files that were there before the first count: a file with two names and a link.
    t.file("c/OLD.DAT", std::string(100, 'o'));
    // Both names count: L1 and L2 take 512 each although they share one file. With OLD.DAT and
    // T.TXT the first count of C is 2048 used.
    t.file("c/L1", std::string(100, 'l'));
    ASSERT_EQ(link(t.path("c/L1").c_str(), t.path("c/L2").c_str()), 0);
    t.file("c/T.TXT", "target");
    fs::create_symlink("T.TXT", t.path("c/LNK"));
    t.dir("c/d");
    t.dir("e");
    // D lies inside C: what is done through either is counted by both, and what is
    // done through N, which does not count, as well.
    map_drives("C=" + t.path("c") + ",size=1M;D=" + t.path("c/d") + ",size=1M;E=" + t.path("e") +
               ",size=64K,failwrite=1000;N=" + t.path("c"));
    // Kept outside the steps because two pairs of them open a file in one step and write through
    // the same handle in the next.
    int open_h = -1;
    // The order matters: each step works on the files that earlier ones left, so moving or
    // removing one can break those after it. The text is only the label of a failure.
    const std::vector<std::pair<const char *, std::function<void()>>> steps = {
        {"first count", [] {}},
        {"a new file",
         [&] {
             int h;
             open_ok("C:\\A.TXT", OS_WRITE, OS_CREATE_NEW, h);
             os_close(h);
         }},
        {"writing into it", [&] { append("C:\\A.TXT", 100); }},
        {"extending it over more units", [&] { append("C:\\A.TXT", 1000); }},
        {"overwriting inside it",
         [&] {
             // Ten bytes inside the 1100 already there: the size stays, so the figure must not
             // move.
             int h;
             open_ok("C:\\A.TXT", OS_READWRITE, OS_OPEN_EXISTING, h);
             write_ok(h, 10);
             os_close(h);
         }},
        {"writing past its end",
         [&] {
             int h;
             open_ok("C:\\A.TXT", OS_WRITE, OS_OPEN_OR_CREATE, h);
             // One byte at offset 5000 makes the size 5001, which is 5120 in whole units instead
             // of 1536. The gap has to be counted, not just the byte written.
             ASSERT_EQ(os_seek(h, 5000, OS_SEEK_SET, nullptr), 0);
             write_ok(h, 1);
             os_close(h);
         }},
        {"replacing it", [&] { put("C:\\A.TXT", 0); }},
        {"replacing it with more", [&] { put("C:\\A.TXT", 3000); }},
        {"a file in a new directory",
         [&] {
             ASSERT_EQ(os_mkdir("C:\\DIR"), 0);
             put("C:\\DIR\\B.TXT", 700);
         }},
        {"renamed to another directory",
         [&] { ASSERT_EQ(os_rename("C:\\DIR\\B.TXT", "C:\\B2.TXT"), 0); }},
        {"renamed into the inner drive",
         [&] { ASSERT_EQ(os_rename("C:\\B2.TXT", "C:\\D\\B3.TXT"), 0); }},
        {"written through the inner drive", [&] { put("D:\\E.TXT", 3000); }},
        {"written through the drive that does not count",
         [&] {
             // N is the same host directory as C but has no size=. The file lies in c/d, so C and
             // D must both go from 1536 to 3072 for it.
             put("N:\\D\\N.TXT", 1500);
             append("N:\\D\\N.TXT", 1500);
         }},
        {"deleted from the inner drive", [&] { ASSERT_EQ(os_delete("C:\\D\\B3.TXT"), 0); }},
        {"a directory tree moved into the inner drive",
         [&] {
             // DIR is still there, emptied by the earlier rename. The tree holds 1024 + 512 bytes,
             // which D must gain in one rename while the figure of C stays.
             put("C:\\DIR\\F.TXT", 600);
             ASSERT_EQ(os_mkdir("C:\\DIR\\SUB"), 0);
             put("C:\\DIR\\SUB\\G.TXT", 1);
             ASSERT_EQ(os_rename("C:\\DIR", "C:\\D\\DIR2"), 0);
         }},
        {"a directory renamed in place",
         [&] { ASSERT_EQ(os_rename("C:\\D\\DIR2", "C:\\D\\DIR3"), 0); }},
        {"a directory moved up a level",
         [&] { ASSERT_EQ(os_rename("C:\\D\\DIR3\\SUB", "C:\\SUB4"), 0); }},
        {"an open file renamed",
         [&] {
             open_ok("C:\\H.TXT", OS_WRITE, OS_CREATE_NEW, open_h);
             write_ok(open_h, 10);
             ASSERT_EQ(os_rename("C:\\H.TXT", "C:\\D\\H2.TXT"), 0);
         }},
        {"then written",
         [&] {
             // The handle was opened as C:\H.TXT, but the file now lies in D. It grows from 10 to
             // 2010 bytes, and both drives must count 2048 for it.
             write_ok(open_h, 2000);
             os_close(open_h);
         }},
        {"an open file deleted",
         [&] {
             open_ok("C:\\K.TXT", OS_WRITE, OS_CREATE_NEW, open_h);
             write_ok(open_h, 600);
             ASSERT_EQ(os_delete("C:\\K.TXT"), 0);
         }},
        {"then written",
         [&] {
             // The file has no name left for the host count to find, so 5000 more bytes must not
             // change the figure.
             write_ok(open_h, 5000);
             os_close(open_h);
         }},
        {"a file with two names extended", [&] { append("C:\\L1", 1000); }},
        {"a file with two names replaced", [&] { put("C:\\L2", 0); }},
        {"a link refused for writing and deleting",
         [&] {
             int h;
             EXPECT_EQ(os_open("C:\\LNK", OS_WRITE, OS_CREATE_REPLACE, &h), OS_E_ACCESS_DENIED);
             EXPECT_EQ(os_delete("C:\\LNK"), OS_E_ACCESS_DENIED);
         }},
        {"a write the drive fails halfway",
         [&] {
             int h;
             open_ok("E:\\X.TXT", OS_WRITE, OS_CREATE_NEW, h);
             unsigned done = 0;
             // failwrite=1000 stops the write after 1000 bytes. Those are on the host and must be
             // counted despite the error; the 500 that follow bring the file to 1500, or 1536 in
             // units.
             EXPECT_EQ(os_write(h, buf.data(), 1500, &done), OS_E_DATA);
             EXPECT_EQ(done, 1000u);
             write_ok(h, 500);
             os_close(h);
         }},
    };
    for (const auto &step : steps) {
        step.second();
        // An ASSERT inside a step returns from that lambda only, so the test has to be ended here.
        if (HasFatalFailure()) return;
        expect_fresh('C', t.path("c"), 1048576, step.first);
        expect_fresh('D', t.path("c/d"), 1048576, step.first);
        expect_fresh('E', t.path("e"), 65536, step.first);
    }
    // The refused calls must not have touched the link or, through it, the six bytes of its
    // target.
    EXPECT_TRUE(fs::is_symlink(t.path("c/LNK")));
    EXPECT_EQ(fs::file_size(t.path("c/T.TXT")), 6u);

    // The disk is full exactly where a fresh count says it is.
    unsigned long fr;
    ASSERT_EQ(os_disk_space('E', &fr, nullptr), 0);
    // Keeps fr - 1 below from wrapping. E holds only X.TXT, so fr is 64000 here.
    ASSERT_GT(fr, 1024u);
    int h;
    open_ok("E:\\FILL.DAT", OS_WRITE, OS_CREATE_NEW, h);
    write_ok(h, (unsigned)fr - 1);
    unsigned done = 9;
    // 63999 bytes already take up the last unit, so the free figure is 0, yet one byte still fits
    // inside that unit. The next would need a new unit and is refused.
    EXPECT_EQ(os_write(h, buf.data(), 1, &done), 0);
    EXPECT_EQ(os_write(h, buf.data(), 1, &done), OS_E_DISK_FULL);
    EXPECT_EQ(done, 0u);
    os_close(h);
    expect_fresh('E', t.path("e"), 65536, "filled");
}

TEST_F(Sized, MediumChangeCountsTheOtherDisk) {
    t.file("m1/DISK.ID", "P\r\n1.0\r\nDisk 1\r\n");
    t.file("m1/ONE.DAT", std::string(1000, '1'));
    t.file("m2/DISK.ID", "P\r\n1.0\r\nDisk 2\r\n");
    t.file("m2/TWO.DAT", std::string(3000, '2'));
    map_drives("A=" + t.path("m1") + "|" + t.path("m2") + ",floppy,size=64K");
    expect_fresh('A', t.path("m1"), 65536, "start");
    // Media are numbered from 1 in the order of the map; 0, used further down, leaves the drive
    // empty.
    ASSERT_EQ(insert_medium('A', 2), 0);
    expect_fresh('A', t.path("m2"), 65536, "second disk put in");
    // A disk changed behind the installer's back is counted when it asks for a disk.
    t.file("m2/MORE.DAT", std::string(5000, 'm'));
    // Disk 2 is in the drive already, so the count must be renewed even though no medium changes:
    // MORE.DAT adds 5120 to the 3584 used before.
    ASSERT_EQ(want_medium('A', "Disk 2"), 1);
    expect_fresh('A', t.path("m2"), 65536, "disk asked for");
    put("A:\\NEW.DAT", 700);
    ASSERT_EQ(want_medium('A', "Disk 1"), 1);
    expect_fresh('A', t.path("m1"), 65536, "first disk asked for");
    ASSERT_EQ(insert_medium('A', 0), 0);
    unsigned long fr;
    EXPECT_EQ(os_disk_space('A', &fr, nullptr), OS_E_NOT_READY);
    ASSERT_EQ(insert_medium('A', 2), 0);
    // Includes NEW.DAT, which was written to the second disk before it was taken out: 9728 bytes
    // used, 55808 free.
    expect_fresh('A', t.path("m2"), 65536, "second disk back");
}

} // namespace
