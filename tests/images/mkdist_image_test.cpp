// mkdist image and mkdist build --images, checked with the independent tools: every
// floppy format checks clean, the files list and read back with their dates, the
// label is the one asked for, and a directory that does not fit leaves no image.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "tests/images/image_util.h"

namespace {

// Runs mkdist through the shell, so callers quote their paths with q(). The exit status is handed
// out only when a pointer is given; the setup calls do without it, and a step that failed there
// shows up later as a file missing from the image.
std::string mkdist(const std::string &args, int *status = nullptr) {
    Shell r = sh(std::string(MKDIST_BIN) + " " + args);
    if (status) *status = r.status;
    return r.out;
}

// Access and modification time get the same value, in whole seconds.
void set_mtime(const std::string &path, time_t when) {
    struct utimbuf t {
        when, when
    };
    utime(path.c_str(), &t);
}

} // namespace

TEST(MkdistImage, EveryFloppyFormatChecksCleanAndHoldsTheFiles) {
    TempDir t;
    std::string disk = t.path("disk");
    mkdist("diskid " + q(disk) + " Product 1.0 \"Disk 1\"");
    support::write_file(disk + "/README.TXT", "read me\r\n");
    support::write_file(disk + "/SUB/INNER.DAT", support::noise(3000, 4));
    mkdist("lib " + q(disk + "/DATA.RED") + " -c " + q(disk + "/README.TXT"));
    // Set after write_file, because writing the file gives it the current time as its modification
    // time.
    set_mtime(disk + "/README.TXT", 1000000000); // 2001-09-09 01:46:40 UTC
    // The two arrays run in parallel: an entry added to one needs its partner in the other and a
    // higher loop bound. 1.2M counts as 1200 KB, so that image must have 1200 * 1024 = 1,228,800
    // bytes.
    const char *sizes[] = {"160K", "180K", "320K", "360K", "720K", "1.2M", "1440K", "2880K"};
    const unsigned kb[] = {160, 180, 320, 360, 720, 1200, 1440, 2880};
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(sizes[i]);
        std::string img = t.path(std::string("d") + sizes[i] + ".img");
        int status;
        std::string out = mkdist("image " + q(disk) + " " + q(img) + " --size " + sizes[i] +
                                     " --label \"Disk one\"",
                                 &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(fs::file_size(img), kb[i] * 1024ULL);
        Shell check = fsck(img);
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(mget(img, "README.TXT"), "read me\r\n");
        EXPECT_EQ(mget(img, "SUB/INNER.DAT"), support::noise(3000, 4));
        EXPECT_EQ(mget(img, "DATA.RED"), support::read_file(disk + "/DATA.RED"));
        EXPECT_EQ(mget(img, "DISK.ID"), "Product\r\n1.0\r\nDisk 1\r\n");
        Shell label = mtool("mlabel", img, "-s ::");
        EXPECT_NE(label.out.find("DISK ONE"), std::string::npos) << label.out;
    }
    // The date is the file's, in local time as mdir shows it.
    std::string img = t.path("d1440K.img");
    // strftime below works in the time zone of this process, as the date in the image does. Five
    // hours west of UTC the moment 1000000000 still falls on 2001-09-08, and that day is then the
    // one expected.
    Shell dir = sh("TZ=UTC MTOOLS_SKIP_CHECK=1 mdir -i " + q(img) + " ::");
    // mdir pads the name to eight columns and puts a space before the extension, hence three
    // spaces after the six letters of README.
    size_t row = dir.out.find("README   TXT");
    ASSERT_NE(row, std::string::npos) << dir.out;
    std::string line = dir.out.substr(row, dir.out.find('\n', row) - row);
    struct tm tm;
    time_t when = 1000000000;
    localtime_r(&when, &tm);
    char expect[32];
    strftime(expect, sizeof expect, "%Y-%m-%d", &tm);
    EXPECT_NE(line.find(expect), std::string::npos) << line;
}

TEST(MkdistImage, WhatCannotBeWrittenFailsAndLeavesNoImage) {
    TempDir t;
    std::string big = t.path("big"), odd = t.path("odd");
    // Each file alone would fit on a 160K disk of 163,840 bytes; the two together, 200,000 bytes,
    // do not. The same directory serves the case of a size that no floppy has.
    support::write_file(big + "/A.DAT", support::noise(100000, 1));
    support::write_file(big + "/B.DAT", support::noise(100000, 2));
    support::write_file(odd + "/LONGFILENAME.TXT", "x");
    struct Case {
        const char *what, *args, *message;
    } cases[] = {
        {"too much for the disk", "big d.img --size 160K", "does not fit on a 160K disk"},
        {"a name that is not 8.3", "odd d.img", "not a DOS 8.3 file name"},
        {"no floppy size", "big d.img --size 1000K", "no floppy format"},
        {"no directory", "none d.img", "not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The arguments name the directory and the image relative to the temporary directory, so
        // the command changes into it first.
        Shell r = sh("cd " + q(t.path("")) + " && " + MKDIST_BIN + " image " + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // rfind with position 0 matches at the very start only, so the message has to be the first
        // thing printed.
        EXPECT_EQ(r.out.rfind("mkdist: ", 0), 0u) << r.out;
        EXPECT_FALSE(fs::exists(t.path("d.img")));
    }
}

TEST(MkdistImage, BuildWritesEachDiskAsAnImageLabelledAfterItsDiskId) {
    TempDir t;
    support::write_file(t.path("src/a.txt"), support::noise(20000, 5));
    support::write_file(t.path("src/b.txt"), "bee");
    support::write_file(
        t.path("disks.txt"),
        "product Product\nversion 1.0\ncapacity 360K\n"
        "disk \"Disk One\" out/disk1\nfile src/b.txt\nlibrary DATA.RED\ncompress src/a.txt\nend\n"
        "disk \"Second disk of the set\" out/disk2\nfile src/a.txt\n");
    Shell r = sh(std::string(MKDIST_BIN) + " build --images " + q(t.path("disks.txt")));
    ASSERT_EQ(r.status, 0) << r.out;
    // A FAT volume label has room for 11 characters, so "Second disk of the set" comes out as
    // SECOND DISK, cut and in capitals.
    for (auto [n, label] : {std::pair{1, "DISK ONE"}, {2, "SECOND DISK"}}) {
        std::string dir = t.path("out/disk" + std::to_string(n)), img = dir + ".img";
        SCOPED_TRACE(img);
        EXPECT_EQ(fs::file_size(img), 368640u);
        Shell check = fsck(img);
        EXPECT_EQ(check.status, 0) << check.out;
        // Whatever the build put in the disk's directory, DISK.ID and the library included, must
        // read back from the image with the same bytes.
        for (auto &e : fs::directory_iterator(dir))
            EXPECT_EQ(mget(img, e.path().filename().string()),
                      support::read_file(e.path().string()));
        Shell l = mtool("mlabel", img, "-s ::");
        EXPECT_NE(l.out.find(label), std::string::npos) << l.out;
    }
}
