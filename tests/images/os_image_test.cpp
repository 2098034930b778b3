// Drives whose media are disk images, through the platform layer's own services: the
// same calls as for host directories read what mcopy put in, write what mtools reads
// back and fsck.fat passes, change media in disk sets of images, and refuse a bad
// image in the drive map at once.
#include <gtest/gtest.h>

#include <set>

#include "install/runtime/os.h"
#include "tests/images/image_util.h"

namespace {

// Starts the platform layer afresh on a new drive map. The two other variables are removed so that
// settings in the caller's environment cannot change a result. Mapping again also lets go of the
// images of the map before, which the tests do before mtools or fsck.fat look at an image that was
// written.
void map_drives(const std::string &setting) {
    setenv("INSTALL_DRIVES", setting.c_str(), 1);
    unsetenv("INSTALL_MEMLIMIT");
    unsetenv("INSTALL_OSVERSION");
    platform_init(nullptr);
}

// A failed open comes back as a text that no test file contains, so a comparison fails with a
// readable reason. The odd buffer size makes reads start and end inside sectors: 40,000 bytes take
// 51 reads of 777 bytes and one of 373.
std::string read_dos(const std::string &path) {
    int h;
    if (os_open(path.c_str(), OS_READ, OS_OPEN_EXISTING, &h) != 0) return "<open failed>";
    std::string out;
    char buf[777];
    unsigned n;
    while (os_read(h, buf, sizeof buf, &n) == 0 && n > 0) out.append(buf, n);
    os_close(h);
    return out;
}

// Gives back the code of the failed open or of the first failed write, and 0 when all went well.
// The bytes go out in pieces of 4000, which is no multiple of the 512-byte sector, so later pieces
// begin inside a sector. Empty input still creates the file.
int write_dos(const std::string &path, const std::string &bytes, int disposition = OS_CREATE_NEW) {
    int h;
    int rc = os_open(path.c_str(), OS_WRITE, disposition, &h);
    if (rc) return rc;
    for (size_t at = 0; at < bytes.size() && rc == 0; at += 4000) {
        unsigned n;
        rc =
            os_write(h, bytes.data() + at, (unsigned)std::min<size_t>(4000, bytes.size() - at), &n);
    }
    os_close(h);
    return rc;
}

// Names stay in the order in which the search delivers them, so the comparisons check the order
// too. Any code other than 0 ends the search, the ordinary end included.
std::vector<std::string> find_all(const std::string &pattern, unsigned mask) {
    std::vector<std::string> names;
    FindRecord rec;
    for (int rc = os_find_first(pattern.c_str(), &rec, mask); rc == 0; rc = os_find_next(&rec))
        names.push_back(rec.name);
    return names;
}

} // namespace

TEST(ImageDrive, ReadsWhatMcopyPutThereAndNeverChangesTheImage) {
    TempDir t;
    std::string img = t.path("d.img");
    mkfs(img, 1440, "-F 12");
    support::write_file(t.path("s/Zeta.txt"), "zeta");
    support::write_file(t.path("s/alpha.dat"), support::noise(40000, 1));
    support::write_file(t.path("s/hide.sys"), "hidden");
    support::write_file(t.path("s/inner.txt"), "inner");
    ASSERT_EQ(mtool("mmd", img, "::SUB").status, 0);
    for (const char *f : {"Zeta.txt", "alpha.dat", "hide.sys"})
        mput(img, t.path(std::string("s/") + f), f);
    mput(img, t.path("s/inner.txt"), "SUB/INNER.TXT");
    ASSERT_EQ(mtool("mattrib", img, "+h +s ::HIDE.SYS").status, 0);
    // Taken once mtools has finished with the image and before the drive is mapped. It is compared
    // after the reads and again after the refused writes, so a single changed byte anywhere in the
    // image would show.
    std::string before = support::read_file(img);

    map_drives("A=" + img + ",floppy");
    EXPECT_EQ(read_dos("A:\\ALPHA.DAT"), support::noise(40000, 1));
    EXPECT_EQ(read_dos("a:\\sub\\Inner.Txt"), "inner");
    // A path without a backslash after the colon starts from the drive's current directory, so
    // this call decides what A:INNER.TXT means below.
    ASSERT_EQ(os_chdir("A:\\SUB"), 0);
    EXPECT_EQ(read_dos("A:INNER.TXT"), "inner");
    EXPECT_EQ(read_dos("A:..\\..\\ZETA.TXT"), "zeta"); // ".." stops at the root
    char cwd[64];
    ASSERT_EQ(os_current_dir('A', cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "\\SUB");
    // Searches: name order, hidden and system entries and directories only when asked.
    EXPECT_EQ(find_all("A:\\*.*", 0), (std::vector<std::string>{"ALPHA.DAT", "ZETA.TXT"}));
    // The mask 0x16 is hidden (0x02), system (0x04) and directory (0x10) together. HIDE.SYS has
    // both of the first two, and SUB needs the third.
    EXPECT_EQ(find_all("A:\\*.*", 0x16),
              (std::vector<std::string>{"ALPHA.DAT", "HIDE.SYS", "SUB", "ZETA.TXT"}));
    // A FAT subdirectory holds entries for itself and its parent, and the search shows them; the
    // root directory has none, so the list above lacks them.
    EXPECT_EQ(find_all("A:\\SUB\\*.*", 0x10), (std::vector<std::string>{".", "..", "INNER.TXT"}));
    FindRecord rec;
    ASSERT_EQ(os_find_first("A:\\ALPHA.*", &rec, 0), 0);
    EXPECT_EQ(rec.size, 40000u);
    struct stat st;
    stat(t.path("s/alpha.dat").c_str(), &st);
    // The date goes in the high 16 bits and the time in the low 16, which is the form os_pack_time
    // gives for the modification time of the host file.
    EXPECT_EQ((unsigned long)rec.date << 16 | rec.time, os_pack_time(st.st_mtime));
    unsigned attr;
    ASSERT_EQ(os_get_attr("A:\\HIDE.SYS", &attr), 0);
    EXPECT_EQ(attr & 0x06, 0x06u);
    ASSERT_EQ(os_get_attr("A:\\SUB", &attr), 0);
    EXPECT_TRUE(attr & OS_A_SUBDIR);
    // The two codes tell which part of the path is missing: the last name in a directory that
    // exists, or a directory on the way to it.
    EXPECT_EQ(os_get_attr("A:\\NONE.TXT", &attr), OS_E_FILE_NOT_FOUND);
    EXPECT_EQ(os_get_attr("A:\\NODIR\\NONE.TXT", &attr), OS_E_PATH_NOT_FOUND);
    unsigned long free_bytes, total;
    ASSERT_EQ(os_disk_space('A', &free_bytes, &total), 0);
    // A 1440K floppy has 2880 sectors; the boot sector, two tables of 9 sectors and a root
    // directory of 14 leave 2847, and a cluster is one sector.
    EXPECT_EQ(total, 2847u * 512);
    // ALPHA.DAT has 40,000 bytes, which is 78.1 sectors and so takes 79 clusters; the small files
    // and SUB take one each. That makes 83 in use and 2764 free.
    EXPECT_EQ(free_bytes, (2847u - 1 - 79 - 1 - 1 - 1) * 512); // SUB, ALPHA, ZETA, HIDE, INNER
    EXPECT_EQ(support::read_file(img), before);

    // Write-protected: every change refused, nothing written.
    map_drives("A=" + img + ",floppy,ro");
    EXPECT_EQ(write_dos("A:\\NEW.TXT", "x"), OS_E_WRITE_PROTECT);
    EXPECT_EQ(os_delete("A:\\ZETA.TXT"), OS_E_WRITE_PROTECT);
    EXPECT_EQ(os_mkdir("A:\\D"), OS_E_WRITE_PROTECT);
    EXPECT_EQ(os_rename("A:\\ZETA.TXT", "A:\\Z.TXT"), OS_E_WRITE_PROTECT);
    EXPECT_EQ(support::read_file(img), before);
}

TEST(ImageDrive, WritesOnTheRulesOfDirectoriesAndMtoolsReadsThemBack) {
    TempDir t;
    std::string img = t.path("hd.img"), dir = t.path("host");
    mkfs(img, 16384, "-F 16");
    fs::create_directories(dir);
    map_drives("C=" + img + ",hard;D=" + dir);
    ASSERT_EQ(os_mkdir("C:\\PROD"), 0);
    EXPECT_EQ(os_mkdir("C:\\PROD"), OS_E_ACCESS_DENIED);
    EXPECT_EQ(os_mkdir("C:\\NO\\SUCH"), OS_E_PATH_NOT_FOUND);
    std::string big = support::noise(300000, 3);
    ASSERT_EQ(write_dos("C:\\PROD\\INSTALL.$$$", big), 0);
    EXPECT_EQ(write_dos("C:\\PROD\\INSTALL.$$$", "again"), OS_E_FILE_EXISTS);
    // The temporary name renamed into place, a handle that follows it, its date set.
    int h;
    // The handle is opened under the temporary name and kept through the rename. The seek, the
    // write and the date below all go through it and must reach the file that is now APP.EXE.
    ASSERT_EQ(os_open("C:\\PROD\\INSTALL.$$$", OS_READWRITE, OS_OPEN_EXISTING, &h), 0);
    ASSERT_EQ(os_rename("C:\\PROD\\INSTALL.$$$", "C:\\PROD\\APP.EXE"), 0);
    long pos;
    ASSERT_EQ(os_seek(h, 0, OS_SEEK_END, &pos), 0);
    EXPECT_EQ(pos, 300000);
    unsigned n;
    ASSERT_EQ(os_write(h, "tail", 4, &n), 0);
    unsigned long stamp = os_pack_time(1000000000);
    // The date is set after the last write, since a write may put the current time on the file,
    // and it has to outlast the close. mdir checks it at the end.
    ASSERT_EQ(os_set_handle_time(h, stamp), 0);
    ASSERT_EQ(os_close(h), 0);
    // Appending, replacing, attributes, deletion rules, a rename across devices.
    ASSERT_EQ(write_dos("C:\\PROD\\LOG.TXT", "one\r\n"), 0);
    // Opening an existing file keeps its contents and starts at its beginning; without the seek to
    // the end the second line would land on top of the first.
    ASSERT_EQ(os_open("C:\\PROD\\LOG.TXT", OS_WRITE, OS_OPEN_EXISTING, &h), 0);
    os_seek(h, 0, OS_SEEK_END, &pos);
    os_write(h, "two\r\n", 5, &n);
    os_close(h);
    ASSERT_EQ(write_dos("C:\\OLD.CFG", support::noise(9000, 4)), 0);
    // Five bytes replace 9000. The clusters of the old contents have to be freed, or fsck.fat
    // would find a chain longer than the file or clusters that belong to no file.
    ASSERT_EQ(write_dos("C:\\OLD.CFG", "short", OS_CREATE_REPLACE), 0);
    // From here on OLD.CFG is read-only. Deleting it, replacing it and renaming onto it must each
    // be refused, and its contents are still "short" at the end.
    ASSERT_EQ(os_set_attr("C:\\OLD.CFG", OS_A_RDONLY | OS_A_ARCH), 0);
    EXPECT_EQ(os_delete("C:\\OLD.CFG"), OS_E_ACCESS_DENIED);
    EXPECT_EQ(write_dos("C:\\OLD.CFG", "x", OS_CREATE_REPLACE), OS_E_ACCESS_DENIED);
    EXPECT_EQ(os_rename("C:\\PROD\\LOG.TXT", "C:\\OLD.CFG"), OS_E_ACCESS_DENIED);
    EXPECT_EQ(os_rename("C:\\PROD\\LOG.TXT", "D:\\LOG.TXT"), OS_E_NOT_SAME_DEVICE);
    // A finished temporary file takes the place of the old one; cut back and extended.
    ASSERT_EQ(write_dos("C:\\PROD\\LOG.$$$", support::noise(7000, 6)), 0);
    // The refusal must leave LOG.$$$ where it is, because the replace of CUT.DAT below uses it as
    // its source.
    EXPECT_EQ(os_replace("C:\\PROD\\LOG.$$$", "C:\\OLD.CFG"), OS_E_ACCESS_DENIED); // read-only
    ASSERT_EQ(write_dos("C:\\CUT.DAT", support::noise(20000, 7)), 0);
    ASSERT_EQ(os_replace("C:\\PROD\\LOG.$$$", "C:\\CUT.DAT"), 0);
    ASSERT_EQ(os_open("C:\\CUT.DAT", OS_WRITE, OS_OPEN_EXISTING, &h), 0);
    // Cutting to 3000 and growing to 5000 must not bring old data back: the file ends as the first
    // 3000 bytes of the 7000 moved in, followed by 2000 zero bytes.
    ASSERT_EQ(os_set_size(h, 3000), 0);
    ASSERT_EQ(os_set_size(h, 5000), 0);
    os_close(h);
    EXPECT_EQ(os_get_attr("C:\\PROD\\LOG.$$$", &n), OS_E_FILE_NOT_FOUND);
    ASSERT_EQ(write_dos("C:\\GONE.TMP", "bye"), 0);
    ASSERT_EQ(os_delete("C:\\GONE.TMP"), 0);
    ASSERT_EQ(os_mkdir("C:\\EMPTY"), 0);
    ASSERT_EQ(os_chdir("C:\\EMPTY"), 0);
    // The current directory of a drive cannot be removed, so the test goes back to the root before
    // it removes EMPTY for good.
    EXPECT_EQ(os_rmdir("C:\\EMPTY"), OS_E_CURRENT_DIR);
    ASSERT_EQ(os_chdir("C:\\"), 0);
    EXPECT_EQ(os_rmdir("C:\\PROD"), OS_E_ACCESS_DENIED); // not empty
    ASSERT_EQ(os_rmdir("C:\\EMPTY"), 0);
    // The host directory beside it is untouched by all this, and works as before.
    ASSERT_EQ(write_dos("D:\\HOST.TXT", "host"), 0);
    EXPECT_EQ(support::read_file(dir + "/HOST.TXT"), "host");
    map_drives("D=" + dir); // the image is let go

    Shell check = fsck(img);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(mget(img, "PROD/APP.EXE"), big + "tail");
    EXPECT_EQ(mget(img, "PROD/LOG.TXT"), "one\r\ntwo\r\n");
    EXPECT_EQ(mget(img, "OLD.CFG"), "short");
    EXPECT_EQ(mget(img, "CUT.DAT"),
              support::noise(7000, 6).substr(0, 3000) + std::string(2000, '\0'));
    Shell attrs = mtool("mattrib", img, "::OLD.CFG");
    // mattrib prints each attribute letter in a column of its own, so the first eight characters
    // show that archive and read-only are set, and no other attribute in those columns.
    EXPECT_EQ(attrs.out.substr(0, 8), "  A    R") << attrs.out;
    Shell list = sh("TZ=UTC MTOOLS_SKIP_CHECK=1 mdir -a -i " + q(img) + " ::PROD");
    size_t row = list.out.find("APP      EXE");
    ASSERT_NE(row, std::string::npos) << list.out;
    struct tm tm;
    time_t when = 1000000000;
    localtime_r(&when, &tm);
    char expect[32];
    strftime(expect, sizeof expect, "%Y-%m-%d", &tm);
    // Only the 60 characters from the name onwards are searched, so a date far down the listing
    // cannot stand in for that of APP.EXE.
    EXPECT_NE(list.out.substr(row, 60).find(expect), std::string::npos) << list.out;
    Shell root = mtool("mdir", img, "-a -b ::");
    EXPECT_EQ(root.out.find("GONE"), std::string::npos) << root.out;
    EXPECT_EQ(root.out.find("EMPTY"), std::string::npos) << root.out;
}

TEST(ImageDrive, SpaceRunsOutWhenTheTableIsFull) {
    TempDir t;
    std::string img = t.path("f.img");
    mkfs(img, 360, "-F 12");
    map_drives("A=" + img + ",floppy");
    unsigned long free_before, total;
    ASSERT_EQ(os_disk_space('A', &free_before, &total), 0);
    int h;
    ASSERT_EQ(os_open("A:\\FILL.DAT", OS_WRITE, OS_CREATE_NEW, &h), 0);
    // Writes of one fixed size go on until one is refused. The refused write must store nothing
    // and report n as 0, so the file ends on a whole chunk and less than one chunk stays free.
    std::string chunk = support::noise(10000, 5);
    unsigned n, written = 0;
    int rc;
    while ((rc = os_write(h, chunk.data(), (unsigned)chunk.size(), &n)) == 0) written += n;
    EXPECT_EQ(rc, OS_E_DISK_FULL);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(os_last_error(), (unsigned)OS_E_DISK_FULL);
    os_close(h);
    unsigned long free_after;
    os_disk_space('A', &free_after, &total);
    EXPECT_LT(free_after, 10000u);
    // Space goes in clusters of 1024 bytes. If 36 chunks went in, 360,000 bytes, they would take
    // 352 clusters, and free space would drop by 360,448.
    EXPECT_EQ(free_before - free_after, (written + 1023) / 1024 * 1024);
    map_drives("C=/tmp");
    Shell check = fsck(img);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(mget(img, "FILL.DAT").size(), written);
}

TEST(ImageDrive, DiskSetsOfImagesChangeMediaByLabel) {
    TempDir t;
    std::string d1 = t.path("d1.img"), d2 = t.path("d2.img"), blank = t.path("blank.img");
    // The same host file DISK.ID is written anew for each label, so it must be copied into its
    // image before the next round.
    for (auto [img, label] : {std::pair{d1, "Disk One"}, {d2, "Disk Two"}}) {
        mkfs(img, 720, "-F 12");
        support::write_file(t.path("DISK.ID"), std::string("Product\r\n1.0\r\n") + label + "\r\n");
        mput(img, t.path("DISK.ID"), "DISK.ID");
    }
    mkfs(blank, 1440, "-F 12");
    // Bars separate the members of the set, which are numbered from 1. With "empty" the drive
    // starts without a medium, so reading it gives "not ready" until a member is asked for.
    map_drives("A=" + d1 + "|" + d2 + "|" + blank + ",floppy,empty");
    DriveInfo info;
    os_drive_info('A', &info);
    EXPECT_EQ(info.members, 3);
    EXPECT_EQ(info.present, 0);
    unsigned attr;
    EXPECT_EQ(os_get_attr("A:\\DISK.ID", &attr), OS_E_NOT_READY);
    // The label is the third line of DISK.ID and is matched in any letter case. The result is 1
    // when the wanted medium is in the drive.
    EXPECT_EQ(want_medium('A', "disk two"), 1);
    os_drive_info('A', &info);
    EXPECT_EQ(info.member, 2);
    EXPECT_NE(read_dos("A:\\DISK.ID").find("Disk Two"), std::string::npos);
    EXPECT_EQ(want_medium('A', ""), 1); // a target disk: the one without DISK.ID
    os_drive_info('A', &info);
    EXPECT_EQ(info.member, 3);
    // The third member is the last one, so the next medium is the first again.
    EXPECT_EQ(next_medium('A'), 1);
    EXPECT_NE(read_dos("A:\\DISK.ID").find("Disk One"), std::string::npos);
    // Without automatic change only the user changes the disk.
    map_drives("A=" + d1 + "|" + d2 + ",floppy,manual");
    // With "manual" the request reports 0 and leaves the change to insert_medium, which names the
    // member by its number and reports success as 0, the other way round from want_medium.
    EXPECT_EQ(want_medium('A', "Disk Two"), 0);
    ASSERT_EQ(insert_medium('A', 2), 0);
    EXPECT_NE(read_dos("A:\\DISK.ID").find("Disk Two"), std::string::npos);
}

TEST(ImageDrive, ABadImageInTheMapStopsTheProgramWithOneLine) {
    TempDir t;
    std::string good = t.path("good.img"), disk = t.path("disk.img");
    mkfs(good, 1440, "-F 12");
    // The boot sector still describes 1,474,560 bytes while the file has 700,000; the two have to
    // be compared to notice the cut.
    support::write_file(t.path("cut.img"), support::read_file(good).substr(0, 700000));
    support::write_file(t.path("text.img"), std::string(5000, 't'));
    mkdisk(disk, 4096, 0x06, 1, "-F 12");
    struct Case {
        const char *map, *says;
    } cases[] = {
        {"A=good.img|cut.img,floppy", "cut.img: truncated"},
        {"A=text.img", "text.img: neither a FAT volume"},
        {"C=disk.img,part=2", "disk.img: partition 2 is of type 00, not FAT"},
        {"C=disk.img,part=5", "part= wants an entry of the partition table"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        // The installer itself runs here, since the map is judged as it starts. The headless
        // console, the empty INSTALL_KEYS and the empty input keep the terminal out of the test.
        Shell r = sh("cd " + q(t.path("")) +
                     " && INSTALL_CONSOLE=headless INSTALL_KEYS= INSTALL_DRIVES=" + q(c.map) + " " +
                     INSTALL_BIN + " </dev/null");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("INSTALL: bad INSTALL_DRIVES setting", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    EXPECT_EQ(support::read_file(good).size(), 1474560u);
}

TEST(ImageDrive, TheFaultsOnDemandStrikeOnImageDrivesOnce) {
    TempDir t;
    std::string img = t.path("x.img");
    mkfs(img, 1440, "-F 12");
    support::write_file(t.path("r.dat"), support::noise(5000, 8));
    mput(img, t.path("r.dat"), "R.DAT");
    // Each fault counts on its own: a read that would pass byte 2000, a write that would pass byte
    // 3000, and the loss of the medium after two opens.
    map_drives("A=" + img + ",failwrite=3000,failread=2000,vanish=2");
    int h;
    unsigned n;
    char buf[1500];
    ASSERT_EQ(os_open("A:\\R.DAT", OS_READ, OS_OPEN_EXISTING, &h), 0);
    EXPECT_EQ(os_read(h, buf, 1500, &n), 0);
    // The first read covers bytes 0 to 1499. This one would end at 3000, beyond the limit of 2000,
    // so it fails and delivers nothing; the same call made again succeeds.
    EXPECT_EQ(os_read(h, buf, 1500, &n), OS_E_DATA); // would pass byte 2000
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(os_read(h, buf, 1500, &n), 0); // once only
    EXPECT_EQ(n, 1500u);
    os_close(h);
    ASSERT_EQ(os_open("A:\\W.DAT", OS_WRITE, OS_CREATE_NEW, &h), 0);
    std::string data = support::noise(2000, 9);
    EXPECT_EQ(os_write(h, data.data(), 2000, &n), 0);
    // The first 2000 bytes went in, so 1000 are left before the limit. Unlike the failed read, the
    // failed write keeps what it managed, and the next write goes on behind it.
    EXPECT_EQ(os_write(h, data.data(), 2000, &n), OS_E_DATA); // stops at byte 3000
    EXPECT_EQ(n, 1000u);
    EXPECT_EQ(os_write(h, data.data(), 2000, &n), 0);
    os_close(h);
    EXPECT_EQ(os_open("A:\\R.DAT", OS_READ, OS_OPEN_EXISTING, &h), OS_E_NOT_READY); // vanished
    map_drives("C=/tmp");
    // The file holds 2000 + 1000 + 2000 bytes: the whole block, its first half from the write that
    // failed, and the whole block again.
    EXPECT_EQ(mget(img, "W.DAT"), data + data.substr(0, 1000) + data);
    Shell check = fsck(img);
    EXPECT_EQ(check.status, 0) << check.out;
}

TEST(ImageDrive, AnImageNamedThroughALinkOrInTwoDrivesIsOneVolume) {
    TempDir t;
    std::string img = t.path("d.img"), link = t.path("link.img");
    mkfs(img, 1440, "-F 12");
    fs::create_symlink(img, link);
    // Each drive's files take their own clusters: one table hands them out.
    map_drives("A=" + link + ",floppy;B=" + img + ",floppy");
    std::string a = support::noise(9000, 1), b = support::noise(7000, 2);
    EXPECT_EQ(write_dos("A:\\FROM_A.DAT", a), 0);
    EXPECT_EQ(write_dos("B:\\FROM_B.DAT", b), 0);
    EXPECT_EQ(read_dos("B:\\FROM_A.DAT"), a);
    map_drives("C=/tmp");
    EXPECT_EQ(mget(img, "FROM_A.DAT"), a);
    EXPECT_EQ(mget(img, "FROM_B.DAT"), b);
    Shell check = fsck(img);
    EXPECT_EQ(check.status, 0) << check.out;
}
