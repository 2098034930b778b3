// The drive map: parsing and refusal of bad settings, drive kinds, free space with
// size= and its clamp, write protection, and the media change of disk sets.
#include "fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "install/disks/distdisk.h"
#include "install/runtime/files.h"

namespace {

TEST(DriveMap, OptionsAreParsed) {
    HostTree t;
    std::string a = t.dir("a1"), b = t.dir("a2"), c = t.dir("c"), n = t.dir("n");
    map_drives("A=" + a + "|" + b + ",floppy,manual,empty; c=" + c + ",ro,size=20M;N=" + n +
               ",remote;U=" + n + ",unknown");
    struct Want {
        char d;
        int kind, ro, present, manual, members;
    };
    const Want want[] = {{'A', OS_DRV_FLOPPY, 0, 0, 1, 2},
                         {'C', OS_DRV_HARD, 1, 1, 0, 1},
                         {'N', OS_DRV_REMOTE, 0, 1, 0, 1},
                         {'U', OS_DRV_UNKNOWN, 0, 1, 0, 1}};
    for (const Want &w : want) {
        DriveInfo info;
        ASSERT_EQ(os_drive_info(w.d, &info), 0) << w.d;
        EXPECT_EQ(info.kind, w.kind) << w.d;
        EXPECT_EQ(info.read_only, w.ro) << w.d;
        EXPECT_EQ(info.present, w.present) << w.d;
        EXPECT_EQ(info.manual, w.manual) << w.d;
        EXPECT_EQ(info.members, w.members) << w.d;
    }
    DriveInfo info;
    EXPECT_EQ(os_drive_info('B', &info), OS_E_INVALID_DRIVE);
    EXPECT_EQ(os_drive_exists('b'), 0);
    EXPECT_EQ(os_drive_exists('c'), 1);
    unsigned long fr, tot;
    EXPECT_EQ(os_disk_space('C', &fr, &tot), 0);
    EXPECT_EQ(tot, 20UL * 1048576);

    // Kinds through the drive handles, as the drive probe asks them.
    struct Probe {
        const char *name;
        unsigned type;
        int rc;
        unsigned char fixed;
    };
    const Probe probes[] = {
        {"A:", 1, 0, 0}, {"C:", 1, 0, 1}, {"N:", 0x8001, 50, 0}, {"U:", 1, OS_E_NOT_READY, 0}};
    for (const Probe &p : probes) {
        int h;
        ASSERT_EQ(os_open(p.name, OS_READ, OS_OPEN_EXISTING, &h), 0) << p.name;
        unsigned type;
        EXPECT_EQ(os_handle_type(h, &type), 0);
        EXPECT_EQ(type, p.type) << p.name;
        unsigned char fixed = 9;
        EXPECT_EQ(os_removable_media(h, &fixed), p.rc) << p.name;
        if (p.rc == 0) {
            EXPECT_EQ(fixed, p.fixed) << p.name;
        }
        os_close(h);
    }
    int h;
    EXPECT_NE(os_open("KBD$", OS_READ, OS_OPEN_EXISTING, &h), 0);
    EXPECT_EQ(os_open("Q:", OS_READ, OS_OPEN_EXISTING, &h), OS_E_INVALID_DRIVE);
}

TEST(DriveMap, WithoutSettingTheHostTreeIsDriveC) {
    unsetenv("INSTALL_DRIVES");
    platform_init(nullptr);
    char host[512];
    ASSERT_EQ(os_host_path("C:\\TMP", host, sizeof host), 0);
    EXPECT_STREQ(host, "/tmp");
    EXPECT_EQ(os_drive_exists('A'), 0);
    int major, minor;
    os_version(&major, &minor);
    EXPECT_EQ(major, 10);
    EXPECT_EQ(minor, 30);
}

TEST(DriveMap, BadSettingsStopWithOneLine) {
    HostTree t;
    std::string d = t.dir("d");
    const std::string bad[] = {
        "C",
        "C=",
        "1=" + d,
        "CD=" + d,
        "C=" + d + ",bogus",
        "C=" + d + ",size=12Q",
        "C=" + d + ",size=",
        "C=" + d + ",size=0",
        "C=" + d + ";c=" + d,
        "C=" + d + "/missing",
        "C=" + d + ",hard,floppy",
        "A=" + d + "||" + d,
        ";;",
    };
    for (const std::string &s : bad) {
        setenv("INSTALL_DRIVES", s.c_str(), 1);
        EXPECT_EXIT(platform_init(nullptr), ::testing::ExitedWithCode(1),
                    ::testing::ContainsRegex("^INSTALL: bad INSTALL_DRIVES setting [^\n]*\n$"))
            << s;
    }
    unsetenv("INSTALL_DRIVES");
    for (const char *v : {"x", "10.", ".5", "10.30.1", "300.0"}) {
        setenv("INSTALL_OSVERSION", v, 1);
        EXPECT_EXIT(platform_init(nullptr), ::testing::ExitedWithCode(1),
                    ::testing::ContainsRegex("^INSTALL: bad INSTALL_OSVERSION setting [^\n]*\n$"))
            << v;
    }
    setenv("INSTALL_OSVERSION", "20.0", 1);
    platform_init(nullptr);
    int major, minor;
    os_version(&major, &minor);
    EXPECT_EQ(major, 20);
    EXPECT_EQ(minor, 0);
    unsetenv("INSTALL_OSVERSION");
}

TEST(DriveMap, TheProgramRefusesABadSettingBeforeTheScreen) {
    std::string cmd =
        "INSTALL_DRIVES='C=/nowhere/at/all' " INSTALL_BIN " </dev/null 2>&1 >/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string err;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) err += buf;
    int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "INSTALL: bad INSTALL_DRIVES setting \"C=/nowhere/at/all\": no such directory: "
                   "/nowhere/at/all\n");
}

TEST(DriveMap, WriteProtectedMediumRefusesEveryChange) {
    HostTree t;
    t.file("ro/FILE.TXT", "data");
    t.dir("ro/SUB");
    map_drives("A=" + t.path("ro") + ",floppy,ro");
    int h;
    EXPECT_EQ(os_open("A:\\FILE.TXT", OS_READ, OS_OPEN_EXISTING, &h), 0);
    EXPECT_EQ(os_set_handle_time(h, 0x1AA18B4DUL), OS_E_WRITE_PROTECT);
    EXPECT_EQ(set_file_time(h, 0x1AA18B4DUL, "A:\\FILE.TXT", nullptr), 0);
    os_close(h);
    EXPECT_EQ(os_open("A:\\NEW.TXT", OS_WRITE, OS_CREATE_REPLACE, &h), OS_E_WRITE_PROTECT);
    EXPECT_EQ(os_open("A:\\FILE.TXT", OS_READWRITE, OS_OPEN_EXISTING, &h), OS_E_WRITE_PROTECT);
    EXPECT_EQ(os_delete("A:\\FILE.TXT"), OS_E_WRITE_PROTECT);
    EXPECT_EQ(os_rename("A:\\FILE.TXT", "A:\\OTHER.TXT"), OS_E_WRITE_PROTECT);
    EXPECT_EQ(os_mkdir("A:\\NEWDIR"), OS_E_WRITE_PROTECT);
    EXPECT_EQ(os_rmdir("A:\\SUB"), OS_E_WRITE_PROTECT);
    EXPECT_EQ(os_set_attr("A:\\FILE.TXT", OS_A_HIDDEN), OS_E_WRITE_PROTECT);
    EXPECT_EQ(os_last_error(), (unsigned)OS_E_WRITE_PROTECT);
    EXPECT_TRUE(fs::exists(t.path("ro/FILE.TXT")));
}

TEST(DriveMap, SizedDriveCountsUnitsAndFillsUp) {
    HostTree t;
    t.file("c/OLD.DAT", std::string(100, 'o')); // takes one unit of 512
    map_drives("C=" + t.path("c") + ",size=2K");
    unsigned long fr, tot;
    ASSERT_EQ(os_disk_space('C', &fr, &tot), 0);
    EXPECT_EQ(tot, 2048u);
    EXPECT_EQ(fr, 1536u);
    int h;
    ASSERT_EQ(os_open("C:\\NEW.DAT", OS_WRITE, OS_CREATE_REPLACE, &h), 0);
    char buf[1536];
    std::memset(buf, 'n', sizeof buf);
    unsigned done;
    EXPECT_EQ(os_write(h, buf, 1000, &done), 0);
    EXPECT_EQ(done, 1000u);
    EXPECT_EQ(os_write(h, buf, 536, &done), 0); // fills the last unit exactly
    EXPECT_EQ(os_write(h, buf, 1, &done), OS_E_DISK_FULL);
    EXPECT_EQ(done, 0u);
    os_close(h);
    ASSERT_EQ(os_disk_space('C', &fr, &tot), 0);
    EXPECT_EQ(fr, 0u);
    EXPECT_EQ(fs::file_size(t.path("c/NEW.DAT")), 1536u);
    // Deleting gives the units back.
    EXPECT_EQ(os_delete("C:\\OLD.DAT"), 0);
    ASSERT_EQ(os_disk_space('C', &fr, &tot), 0);
    EXPECT_EQ(fr, 512u);
    // Big capacities are clamped to what a signed 32-bit figure holds.
    map_drives("C=" + t.path("c") + ",size=4096M;D=" + t.path("c"));
    ASSERT_EQ(os_disk_space('C', &fr, &tot), 0);
    EXPECT_EQ(tot, 2147483647u);
    ASSERT_EQ(os_disk_space('D', &fr, &tot), 0);
    EXPECT_LE(tot, 2147483647u);
    EXPECT_LE(fr, tot);
}

struct DiskSet : ::testing::Test {
    HostTree t;
    void SetUp() override {
        t.file("d1/DISK.ID", "PRODUCT\r\n1.0\r\nDisk 1\r\n");
        t.file("d1/ONE.TXT");
        t.file("d2/disk.id", "PRODUCT\r\r\n  1.0\rDISK 2  \r\n");
        t.file("d2/TWO.TXT");
        t.dir("d3");
    }
    int member(char d) {
        DriveInfo info;
        os_drive_info(d, &info);
        return info.member;
    }
    // The label the installer's own reading of DISK.ID finds.
    std::string id_label(char d) {
        char label[256] = "";
        return read_id(d, nullptr, 0, nullptr, 0, label, sizeof label) ? label : "(none)";
    }
};

TEST_F(DiskSet, WantedLabelIsInserted) {
    map_drives("A=" + t.path("d1") + "|" + t.path("d2") + "|" + t.path("d3") + ",floppy");
    EXPECT_EQ(member('A'), 1);
    EXPECT_EQ(file_exists("A:\\ONE.TXT"), 1);
    EXPECT_EQ(want_medium('A', "disk 2"), 1);
    EXPECT_EQ(member('A'), 2);
    EXPECT_EQ(file_exists("A:\\TWO.TXT"), 1);
    EXPECT_EQ(file_exists("A:\\ONE.TXT"), 0);
    EXPECT_EQ(last_asked_drive(), 'A');
    // A target disk: the first member without DISK.ID.
    EXPECT_EQ(want_medium('A', nullptr), 1);
    EXPECT_EQ(member('A'), 3);
    // A label no member carries changes nothing.
    EXPECT_EQ(want_medium('A', "Disk 9"), 0);
    EXPECT_EQ(member('A'), 3);
    // F12 and the key script: the next member, and an explicit one.
    EXPECT_EQ(next_medium(0), 1);
    EXPECT_EQ(next_medium('A'), 2);
    EXPECT_EQ(insert_medium('A', 0), 0);
    EXPECT_EQ(member('A'), 0);
    FindRecord rec;
    EXPECT_EQ(os_find_first("A:\\*.*", &rec, 0), OS_E_NOT_READY);
    int h;
    EXPECT_EQ(os_open("A:\\TWO.TXT", OS_READ, OS_OPEN_EXISTING, &h), OS_E_NOT_READY);
    unsigned long fr;
    EXPECT_EQ(os_disk_space('A', &fr, nullptr), OS_E_NOT_READY);
    char dir[16];
    EXPECT_EQ(os_current_dir('A', dir, sizeof dir), 0); // remembered without the medium
    EXPECT_EQ(next_medium('A'), 1);
    EXPECT_EQ(insert_medium('A', 4), OS_E_INVALID_PARAMETER);
    EXPECT_EQ(insert_medium('B', 1), OS_E_INVALID_DRIVE);
}

TEST_F(DiskSet, ManualSetChangesOnlyByHand) {
    map_drives("A=" + t.path("d1") + "|" + t.path("d2") + ",floppy,manual");
    EXPECT_EQ(want_medium('A', "DISK 2"), 0);
    EXPECT_EQ(member('A'), 1);
    EXPECT_EQ(want_medium('A', "DISK 1"), 1); // the right one is already in
    EXPECT_EQ(next_medium(0), 2);
    EXPECT_EQ(want_medium('A', "DISK 2"), 1);
}

// The disk in a drive changed behind the program's back, between two requests: another
// directory put at the drive's path, or its DISK.ID written over in place (both long
// enough after the last reading that its times alone tell it).
TEST_F(DiskSet, AChangeBehindTheProgramIsSeenAtTheNextRequest) {
    std::string drive = t.dir("drive");
    fs::rename(t.path("d1"), drive);
    map_drives("A=" + drive + ",floppy");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(want_medium('A', "Disk 1"), 1);
    EXPECT_EQ(want_medium('A', "Disk 1"), 1);
    EXPECT_EQ(id_label('A'), "Disk 1");
    EXPECT_EQ(file_exists("A:\\ONE.TXT"), 1);

    support::write_file(drive + "/DISK.ID", "PRODUCT\r\n1.0\r\nDisk 7\r\n"); // same size
    EXPECT_EQ(id_label('A'), "Disk 7");
    EXPECT_EQ(want_medium('A', "Disk 1"), 0);
    EXPECT_EQ(want_medium('A', "Disk 7"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(want_medium('A', "Disk 7"), 1);
    EXPECT_EQ(id_label('A'), "Disk 7");

    fs::rename(drive, t.path("away"));
    fs::rename(t.path("d2"), drive);
    EXPECT_EQ(want_medium('A', "Disk 7"), 0);
    EXPECT_EQ(want_medium('A', "DISK 2"), 1);
    EXPECT_EQ(id_label('A'), "DISK 2");
    EXPECT_EQ(file_exists("A:\\TWO.TXT"), 1);
    EXPECT_EQ(file_exists("A:\\ONE.TXT"), 0);

    // A copy of the disk whose DISK.ID is a second link to the same file, put at the
    // drive's path: the same DISK.ID, unchanged, in another directory.
    fs::create_directory(t.path("copy"));
    fs::create_hard_link(drive + "/disk.id", t.path("copy/disk.id"));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(want_medium('A', "DISK 2"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(want_medium('A', "DISK 2"), 1);
    fs::rename(drive, t.path("away2"));
    fs::rename(t.path("copy"), drive);
    EXPECT_EQ(want_medium('A', "DISK 2"), 1);
    EXPECT_EQ(file_exists("A:\\TWO.TXT"), 0);
}

// DISK.ID's bytes kept from the disk request stand for an open and a read of the file: the
// faults of the drive map strike where those would, at the same count, and a file
// changed in place, or larger than the reader's buffer, is read by its name again.
TEST_F(DiskSet, TheKeptDiskIdIsCountedAsItsReading) {
    const std::string id = "PRODUCT\r\n1.0\r\nDisk 1\r\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    unsigned char buf[64];
    unsigned n = 0;
    auto kept = [&](unsigned cap = sizeof buf) { return os_kept_disk_id('A', buf, cap, &n); };

    // vanish=3: three opens, kept ones among them, before the medium is gone
    map_drives("A=" + t.path("d1") + ",floppy,manual,vanish=3");
    EXPECT_EQ(kept(), 0) << "nothing read yet";
    ASSERT_EQ(want_medium('A', "Disk 1"), 1);
    EXPECT_EQ(kept(4), 0) << "larger than the buffer";
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(kept(), 1) << i;
        EXPECT_EQ(std::string((char *)buf, n), id);
    }
    EXPECT_EQ(kept(), 0);
    int h;
    EXPECT_EQ(os_open("A:\\DISK.ID", OS_READ, OS_OPEN_EXISTING, &h), OS_E_NOT_READY);

    // failread=50: the third reading of the 23 bytes crosses it, as a read of the file
    map_drives("A=" + t.path("d1") + ",floppy,failread=50");
    ASSERT_EQ(want_medium('A', "Disk 1"), 1);
    EXPECT_EQ(kept(), 1);
    EXPECT_EQ(kept(), 1);
    EXPECT_EQ(kept(), 0);
    ASSERT_EQ(os_open("A:\\DISK.ID", OS_READ, OS_OPEN_EXISTING, &h), 0);
    EXPECT_EQ(os_read(h, buf, n, &n), OS_E_DATA);
    os_close(h);

    // written over in place, the same size: no longer the file that was read
    map_drives("A=" + t.path("d1") + ",floppy");
    ASSERT_EQ(want_medium('A', "Disk 1"), 1);
    EXPECT_EQ(kept(), 1);
    support::write_file(t.path("d1/DISK.ID"), "PRODUCT\r\n1.0\r\nDisk 9\r\n");
    EXPECT_EQ(kept(), 0);
    // The request's own look at the file vouches for it only until a path is resolved.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ASSERT_EQ(want_medium('A', "Disk 9"), 1);
    EXPECT_EQ(file_exists("A:\\ONE.TXT"), 1);
    support::write_file(t.path("d1/DISK.ID"), "PRODUCT\r\n1.0\r\nDisk 8\r\n");
    EXPECT_EQ(kept(), 0);
}

TEST_F(DiskSet, MediumChangeResetsTheCurrentDirectory) {
    t.dir("d1/SUB");
    map_drives("A=" + t.path("d1") + "|" + t.path("d2") + ",floppy");
    ASSERT_EQ(os_chdir("A:\\SUB"), 0);
    insert_medium('A', 2);
    char dir[64];
    ASSERT_EQ(os_current_dir('A', dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "\\");
}

} // namespace
