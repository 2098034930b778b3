// Directory search with wildcards and attribute masks, the existence and size
// helpers, packed times, attributes, rename and delete, path splitting, program
// start and the trace file.
#include "fixture.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "install/model/hooks.h"
#include "install/runtime/files.h"
#include "install/screen/screen.h"

namespace {

struct Files : ::testing::Test {
    HostTree t;
    void SetUp() override {
        t.file("c/A.TXT", "aaaa");
        t.file("c/ab.txt", "ab");
        t.file("c/B.DAT", "b");
        t.file("c/README", "readme");
        t.file("c/Hidden.Txt", "h");
        t.file("c/a long name.text"); // no DOS name: never seen
        t.dir("c/SUBDIR");
        t.file("c/SUBDIR/INNER.TXT", "i");
        map_drives("C=" + t.path("c"));
        ASSERT_EQ(os_set_attr("C:\\HIDDEN.TXT", OS_A_HIDDEN | OS_A_ARCH), 0);
    }
    std::string search(const char *pattern, unsigned mask) {
        FindRecord rec;
        std::string out;
        int rc = find_first(pattern, &rec, mask);
        for (; rc == 0; rc = find_next(&rec)) out += std::string(rec.name) + " ";
        if (rc != OS_E_NO_MORE_FILES) out += "error " + std::to_string(rc);
        return out;
    }
};

TEST_F(Files, SearchFollowsDosWildcardsAndMasks) {
    struct Case {
        const char *pattern;
        unsigned mask;
        const char *names;
    };
    const Case cases[] = {
        {"C:\\*.*", 0, "A.TXT AB.TXT B.DAT README "},
        {"C:\\*.*", 0x02, "A.TXT AB.TXT B.DAT HIDDEN.TXT README "},
        {"C:\\*.*", 0x10, "A.TXT AB.TXT B.DAT README SUBDIR "},
        {"C:\\*.*", 0x37, "A.TXT AB.TXT B.DAT HIDDEN.TXT README SUBDIR "},
        {"C:\\*.TXT", 0, "A.TXT AB.TXT "},
        {"C:\\?.TXT", 0, "A.TXT "},
        {"C:\\A?.TXT", 0, "A.TXT AB.TXT "},
        {"C:\\*", 0x10, "README SUBDIR "}, // no dot: names without extension
        {"C:\\README.*", 0, "README "},
        {"c:\\b*.d*", 0, "B.DAT "},
        {"C:\\A*XYZ.TXT", 0, "A.TXT AB.TXT "}, // nothing counts after a star
        {"C:\\SUBDIR\\*.*", 0x10, ". .. INNER.TXT "},
        {"C:\\SUBDIR\\*.*", 0, "INNER.TXT "},
        {"C:\\NOPE.*", 0, ""},
        {"C:\\NODIR\\*.*", 0, "error 3"},
        {"C:\\readme", 0, "README "},
    };
    for (const Case &c : cases) EXPECT_EQ(search(c.pattern, c.mask), c.names) << c.pattern;
    FindRecord rec;
    ASSERT_EQ(find_first("C:\\A.TXT", &rec, 0), 0);
    EXPECT_EQ(rec.size, 4u);
    EXPECT_EQ(rec.attr & (OS_A_SUBDIR | OS_A_HIDDEN), 0);
    ASSERT_EQ(find_first("C:\\SUBDIR", &rec, 0x10), 0);
    EXPECT_EQ(rec.attr & OS_A_SUBDIR, OS_A_SUBDIR);
    EXPECT_EQ(find_next(&rec), OS_E_NO_MORE_FILES);
    EXPECT_EQ(find_next(&rec), OS_E_NO_MORE_FILES);
}

TEST_F(Files, NestedSearchesKeepTheirOwnPlace) {
    FindRecord outer, inner;
    std::string seen;
    for (int rc = find_first("C:\\*.*", &outer, 0x10); rc == 0; rc = find_next(&outer)) {
        // What a copy of a pattern does for each match: test, and search again.
        std::string path = std::string("C:\\") + outer.name;
        EXPECT_EQ(file_exists(path.c_str()), 1) << path;
        EXPECT_EQ(find_first("C:\\SUBDIR\\*.*", &inner, 0), 0);
        seen += std::string(outer.name) + " ";
    }
    EXPECT_EQ(seen, "A.TXT AB.TXT B.DAT README SUBDIR ");
}

TEST_F(Files, ExistenceAndSize) {
    struct Case {
        const char *path;
        int exists, dir;
        long size;
    };
    const Case cases[] = {
        {"C:\\A.TXT", 1, 0, 4},    {"C:\\hidden.txt", 1, 0, 1}, {"C:\\SUBDIR", 1, 1, -1},
        {"C:\\MISSING", 0, 0, -1}, {"C:\\NODIR\\X", 0, 0, -1},  {"C:\\*.DAT", 1, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(file_exists(c.path), c.exists) << c.path;
        EXPECT_EQ(dir_exists(c.path), c.dir) << c.path;
        EXPECT_EQ(os_dir_exists(c.path), c.dir) << c.path;
        EXPECT_EQ(file_size(c.path), c.size) << c.path;
    }
}

TEST_F(Files, TimesRoundTripAtTwoSeconds) {
    int h;
    ASSERT_EQ(os_open("C:\\STAMP.DAT", OS_WRITE, OS_CREATE_REPLACE, &h), 0);
    // 1 May 1993 17:23:27 local time: the odd second is lost.
    unsigned long date = (13UL << 9) | (5UL << 5) | 1UL;
    unsigned long tim = (17UL << 11) | (23UL << 5) | 13UL;
    ASSERT_EQ(set_file_time(h, date << 16 | tim, "C:\\STAMP.DAT", "test"), 0);
    EXPECT_EQ(get_file_time(h), date << 16 | tim);
    // Zero halves leave that half as it was.
    unsigned long tim2 = (8UL << 11) | (1UL << 5) | 2UL;
    ASSERT_EQ(os_set_handle_time(h, tim2), 0);
    EXPECT_EQ(get_file_time(h), date << 16 | tim2);
    unsigned long date2 = (20UL << 9) | (12UL << 5) | 31UL;
    ASSERT_EQ(os_set_handle_time(h, date2 << 16), 0);
    EXPECT_EQ(get_file_time(h), date2 << 16 | tim2);
    os_close(h);
    struct stat st;
    ASSERT_EQ(stat(t.path("c/STAMP.DAT").c_str(), &st), 0);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year, 100);
    EXPECT_EQ(tm.tm_hour, 8);
    EXPECT_EQ(tm.tm_sec, 4);
    FindRecord rec;
    ASSERT_EQ(find_first("C:\\STAMP.DAT", &rec, 0), 0);
    EXPECT_EQ(rec.date, date2);
    EXPECT_EQ(rec.time, tim2);
    EXPECT_EQ(get_file_time(12345), 0u);
    // Local time as TZ says it.
    std::string tz = getenv("TZ") ? getenv("TZ") : "";
    setenv("TZ", "UTC0", 1);
    platform_init(nullptr);
    EXPECT_EQ(os_pack_time(736277006), 0x1AA18AEDUL);
    setenv("TZ", "EST5", 1);
    platform_init(nullptr);
    EXPECT_EQ(os_pack_time(736277006), 0x1AA162EDUL);
    EXPECT_EQ(os_pack_time(736277007), 0x1AA162EDUL); // two-second resolution
    EXPECT_EQ(os_unpack_time(0x1AA162EDUL), 736277006);
    // A zone with summer time: every half hour of the year comes back as mktime makes
    // it, the hours of the changes included, and so after TZ changes under the program.
    for (const char *zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        setenv("TZ", zone, 1);
        platform_init(nullptr);
        if (zone[0] == 'N') setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1); // not read yet
        int wrong = 0;
        for (unsigned day = 0; day < 366; day++)
            for (unsigned half = 0; half < 48; half++) {
                unsigned mon = day / 31 + 1, mday = day % 31 + 1;
                unsigned long packed = (46UL << 9 | mon << 5 | mday) << 16 | (half / 2) << 11 |
                                       (half % 2 ? 30UL : 0UL) << 5;
                struct tm want = {};
                want.tm_year = 126;
                want.tm_mon = (int)mon - 1;
                want.tm_mday = (int)mday;
                want.tm_hour = (int)(half / 2);
                want.tm_min = half % 2 ? 30 : 0;
                want.tm_isdst = -1;
                if (os_unpack_time(packed) != (long long)mktime(&want) && wrong++ < 5)
                    ADD_FAILURE() << zone << " " << packed;
            }
        EXPECT_EQ(wrong, 0) << zone;
    }
    // TZ changed and put back while the program runs, the other zone read meanwhile (by
    // an unpacking, by the clock of a date function): times follow the zone set now.
    for (int through_layer = 0; through_layer < 2; through_layer++) {
        setenv("TZ", "UTC0", 1);
        platform_init(nullptr);
        char est[] = "TZ=EST5", utc[] = "TZ=UTC0";
        if (through_layer) {
            ASSERT_EQ(os_putenv(est), 0);
            time_t now = time(nullptr);
            (void)localtime(&now);
            ASSERT_EQ(os_putenv(utc), 0);
        } else {
            setenv("TZ", "EST5", 1);
            EXPECT_EQ(os_unpack_time(0x1AA162EDUL), 736277006);
            setenv("TZ", "UTC0", 1);
        }
        EXPECT_EQ(os_unpack_time(0x1AA162EDUL), 736277006 - 5 * 3600) << through_layer;
    }
    // The time just unpacked, unpacked again once the script has set another zone.
    char est[] = "TZ=EST5";
    ASSERT_EQ(os_putenv(est), 0);
    EXPECT_EQ(os_unpack_time(0x1AA162EDUL), 736277006);
    if (tz.empty())
        unsetenv("TZ");
    else
        setenv("TZ", tz.c_str(), 1);
    platform_init(nullptr);
    // The packing of the clock itself.
    unsigned long now = os_local_time();
    EXPECT_GE(now >> 25, 40u); // some year after 2020
    EXPECT_EQ(os_pack_time(os_unpack_time(date << 16 | tim)), date << 16 | tim);
}

TEST_F(Files, AttributesLiveInModeAndExtendedAttribute) {
    unsigned a;
    int h;
    ASSERT_EQ(os_open("C:\\NEW.TXT", OS_WRITE, OS_CREATE_NEW, &h), 0);
    os_close(h);
    EXPECT_EQ(os_open("C:\\NEW.TXT", OS_WRITE, OS_CREATE_NEW, &h), OS_E_FILE_EXISTS);
    ASSERT_EQ(os_get_attr("C:\\NEW.TXT", &a), 0);
    EXPECT_EQ(a, (unsigned)OS_A_ARCH);
    ASSERT_EQ(os_get_attr("C:\\SUBDIR", &a), 0);
    EXPECT_EQ(a & OS_A_SUBDIR, (unsigned)OS_A_SUBDIR);
    ASSERT_EQ(os_set_attr("C:\\NEW.TXT", OS_A_RDONLY | OS_A_SYSTEM), 0);
    ASSERT_EQ(os_get_attr("C:\\NEW.TXT", &a), 0);
    EXPECT_EQ(a, (unsigned)(OS_A_RDONLY | OS_A_SYSTEM));
    struct stat st;
    stat(t.path("c/NEW.TXT").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // A read-only file is neither written nor deleted, whoever runs the program.
    EXPECT_EQ(os_open("C:\\NEW.TXT", OS_WRITE, OS_CREATE_REPLACE, &h), OS_E_ACCESS_DENIED);
    EXPECT_EQ(delete_file("C:\\NEW.TXT"), OS_E_ACCESS_DENIED);
    EXPECT_EQ(search("C:\\NEW.TXT", 0), ""); // system: only with the mask
    EXPECT_EQ(search("C:\\NEW.TXT", 0x04), "NEW.TXT ");
    ASSERT_EQ(os_set_attr("C:\\NEW.TXT", 0), 0);
    EXPECT_EQ(delete_file("C:\\NEW.TXT"), 0);
    EXPECT_EQ(delete_file("C:\\NEW.TXT"), OS_E_FILE_NOT_FOUND);
    EXPECT_EQ(os_get_attr("C:\\NODIR\\X", &a), OS_E_PATH_NOT_FOUND);
    // A read-only directory still takes new files, as in DOS.
    ASSERT_EQ(os_set_attr("C:\\SUBDIR", OS_A_RDONLY), 0);
    ASSERT_EQ(os_get_attr("C:\\SUBDIR", &a), 0);
    EXPECT_EQ(a, (unsigned)(OS_A_RDONLY | OS_A_SUBDIR));
    stat(t.path("c/SUBDIR").c_str(), &st);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    ASSERT_EQ(os_open("C:\\SUBDIR\\IN.TXT", OS_WRITE, OS_CREATE_NEW, &h), 0);
    os_close(h);
}

TEST_F(Files, RenameDeleteAndDirectories) {
    EXPECT_EQ(rename_file("C:\\a.txt", "C:\\SUBDIR\\MOVED.TXT"), 0);
    EXPECT_TRUE(fs::exists(t.path("c/SUBDIR/MOVED.TXT")));
    EXPECT_EQ(rename_file("C:\\B.DAT", "C:\\README"), OS_E_ACCESS_DENIED); // no replacing
    EXPECT_EQ(rename_file("C:\\GONE", "C:\\X"), OS_E_FILE_NOT_FOUND);
    EXPECT_EQ(os_mkdir("C:\\SUBDIR"), OS_E_ACCESS_DENIED);
    EXPECT_EQ(os_mkdir("C:\\NODIR\\SUB"), OS_E_PATH_NOT_FOUND);
    EXPECT_EQ(os_mkdir("C:\\NEWDIR"), 0);
    EXPECT_TRUE(fs::is_directory(t.path("c/NEWDIR")));
    EXPECT_EQ(os_rmdir("C:\\SUBDIR"), OS_E_ACCESS_DENIED); // not empty
    EXPECT_EQ(os_rmdir("C:\\newdir"), 0);
    EXPECT_EQ(delete_file("C:\\SUBDIR"), OS_E_ACCESS_DENIED);
    // A name too long for the buffers is refused, not cut to another file's name.
    std::string longer = "C:\\B.DAT\\" + std::string(300, 'X');
    EXPECT_EQ(delete_file(longer.c_str()), OS_E_NAME_TOO_LONG);
    EXPECT_EQ(rename_file("C:\\B.DAT", longer.c_str()), OS_E_NAME_TOO_LONG);
    EXPECT_TRUE(fs::exists(t.path("c/B.DAT")));
    HostTree other;
    other.dir("d");
    map_drives("C=" + t.path("c") + ";D=" + other.path("d"));
    EXPECT_EQ(rename_file("C:\\B.DAT", "D:\\B.DAT"), OS_E_NOT_SAME_DEVICE);
}

TEST_F(Files, SeekReadWrite) {
    int h;
    ASSERT_EQ(os_open("C:\\RW.DAT", OS_READWRITE, OS_CREATE_REPLACE, &h), 0);
    unsigned done;
    ASSERT_EQ(os_write(h, "0123456789", 10, &done), 0);
    long pos;
    EXPECT_EQ(os_seek(h, -4, OS_SEEK_END, &pos), 0);
    EXPECT_EQ(pos, 6);
    char buf[8];
    EXPECT_EQ(os_read(h, buf, 8, &done), 0);
    EXPECT_EQ(std::string(buf, done), "6789");
    EXPECT_EQ(os_seek(h, 2, OS_SEEK_SET, &pos), 0);
    EXPECT_EQ(os_seek(h, 3, OS_SEEK_CUR, &pos), 0);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(os_seek(h, -6, OS_SEEK_CUR, &pos), 131);
    EXPECT_EQ(os_seek(h, 0, OS_SEEK_CUR, &pos), 0);
    EXPECT_EQ(pos, 5); // a refused seek goes nowhere
    // Past the end: the write leaves a gap of zeros, and the end moves with it.
    EXPECT_EQ(os_seek(h, 12, OS_SEEK_SET, &pos), 0);
    ASSERT_EQ(os_write(h, "ab", 2, &done), 0);
    EXPECT_EQ(os_seek(h, 0, OS_SEEK_END, &pos), 0);
    EXPECT_EQ(pos, 14);
    EXPECT_EQ(os_seek(h, 8, OS_SEEK_SET, &pos), 0);
    EXPECT_EQ(os_read(h, buf, 3, &done), 0);
    EXPECT_EQ(std::string(buf, done), std::string("89\0", 3));
    ASSERT_EQ(os_write(h, "Z", 1, &done), 0); // where the read stopped
    os_close(h);
    EXPECT_EQ(support::read_file(t.path("c/RW.DAT")), std::string("0123456789\0Zab", 14));
    ASSERT_EQ(os_open("C:\\RW.DAT", OS_READ, OS_OPEN_EXISTING, &h), 0);
    EXPECT_EQ(os_write(h, "x", 1, &done), OS_E_ACCESS_DENIED);
    os_close(h);
    EXPECT_EQ(os_open("C:\\SUBDIR", OS_READ, OS_OPEN_EXISTING, &h), OS_E_ACCESS_DENIED);
}

// Small reads one after another (a library's headers) see the file as it is: what another
// handle wrote since, a short read at the end, a large read going on where they stopped,
// and the failread= fault at the byte it names.
TEST_F(Files, SmallReadsSeeTheFileAsItIs) {
    std::string bytes;
    for (int i = 0; i < 3000; i++) bytes += (char)('a' + i % 26);
    t.file("c/LIB.DAT", bytes);
    int r, w;
    ASSERT_EQ(os_open("C:\\LIB.DAT", OS_READ, OS_OPEN_EXISTING, &r), 0);
    char buf[4096];
    unsigned done;
    ASSERT_EQ(os_read(r, buf, 4, &done), 0);
    EXPECT_EQ(std::string(buf, done), "abcd");
    ASSERT_EQ(os_read(r, buf, 4, &done), 0);
    EXPECT_EQ(std::string(buf, done), "efgh");
    ASSERT_EQ(os_open("C:\\LIB.DAT", OS_WRITE, OS_OPEN_EXISTING, &w), 0);
    long pos;
    ASSERT_EQ(os_seek(w, 8, OS_SEEK_SET, &pos), 0);
    ASSERT_EQ(os_write(w, "XY", 2, &done), 0);
    os_close(w);
    ASSERT_EQ(os_read(r, buf, 4, &done), 0);
    EXPECT_EQ(std::string(buf, done), "XYkl") << "the bytes written since";
    ASSERT_EQ(os_read(r, buf, 1000, &done), 0);
    EXPECT_EQ(std::string(buf, done), bytes.substr(12, 1000));
    ASSERT_EQ(os_seek(r, 2990, OS_SEEK_SET, &pos), 0);
    ASSERT_EQ(os_read(r, buf, 37, &done), 0);
    EXPECT_EQ(std::string(buf, done), bytes.substr(2990));
    os_close(r);

    map_drives("C=" + t.path("c") + ",failread=41");
    ASSERT_EQ(os_open("C:\\LIB.DAT", OS_READ, OS_OPEN_EXISTING, &r), 0);
    for (int i = 0; i < 10; i++) ASSERT_EQ(os_read(r, buf, 4, &done), 0) << i;
    EXPECT_EQ(os_read(r, buf, 4, &done), OS_E_DATA);
    ASSERT_EQ(os_read(r, buf, 4, &done), 0);
    EXPECT_EQ(std::string(buf, done), bytes.substr(40, 4)) << "nothing read by the failed one";
    os_close(r);
}

// A finished file put in place under a name beside its own is looked up in the directory
// its own name was found in: the entry that name stands for is the one replaced, found
// without regard to case and never through a link, and "..", a directory and another
// directory lead where a resolution from the root does.
TEST_F(Files, AFileReplacesTheNameBesideIt) {
    fs::create_symlink("A.TXT", t.path("c/LINK.TXT"));
    ASSERT_EQ(os_chdir("C:\\SUBDIR"), 0);
    struct Case {
        const char *from, *to;
        int rc;
        const char *lands; // host path of the new bytes, "" when nothing moved
    } cases[] = {
        {"C:\\SUBDIR\\T1.$$$", "C:\\SUBDIR\\inner.txt", 0, "c/SUBDIR/INNER.TXT"},
        {"C:\\SUBDIR\\..\\T2.$$$", "C:\\SUBDIR\\..\\ab.TXT", 0, "c/ab.txt"},
        {"T3.$$$", "NEW3.TXT", 0, "c/SUBDIR/NEW3.TXT"},
        {"C:\\T4.$$$", "C:\\SUBDIR\\NEW4.TXT", 0, "c/SUBDIR/NEW4.TXT"},
        {"C:\\T5.$$$", "C:\\SUBDIR", OS_E_ACCESS_DENIED, ""},
        {"C:\\T6.$$$", "C:\\LINK.TXT", OS_E_ACCESS_DENIED, ""},
        {"C:\\T7.$$$", "C:\\NEW?.TXT", OS_E_FILE_NOT_FOUND, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        int h;
        ASSERT_EQ(os_open(c.from, OS_WRITE, OS_CREATE_NEW, &h), 0);
        unsigned done;
        ASSERT_EQ(os_write(h, c.to, (unsigned)std::strlen(c.to), &done), 0);
        os_close(h);
        EXPECT_EQ(os_replace(c.from, c.to), c.rc);
        if (*c.lands) {
            EXPECT_EQ(support::read_file(t.path(c.lands)), c.to);
            EXPECT_EQ(fs::hard_link_count(t.path(c.lands)), 1u) << "one name for the file";
        }
        EXPECT_EQ(file_exists(c.from), c.rc == 0 ? 0 : 1);
    }
    EXPECT_EQ(search("C:\\SUBDIR\\*.*", 0), "INNER.TXT NEW3.TXT NEW4.TXT ");
    EXPECT_TRUE(fs::is_symlink(t.path("c/LINK.TXT")));
    EXPECT_EQ(support::read_file(t.path("c/A.TXT")), "aaaa");
    // A directory is renamed as a whole.
    ASSERT_EQ(os_rename("C:\\SUBDIR", "C:\\MOVED"), 0);
    EXPECT_EQ(support::read_file(t.path("c/MOVED/NEW3.TXT")), "NEW3.TXT");
    EXPECT_FALSE(fs::exists(t.path("c/SUBDIR")));
}

// A file made new is read back through its writer's open: a second handle that reads it
// from its start, before and after the writer is closed, while the writer itself still
// refuses to read. Only such a writer gives one; it counts as an open of the drive.
TEST_F(Files, AFileMadeNewIsReadBackThroughItsWriter) {
    int w, r;
    ASSERT_EQ(os_open("C:\\NEW.DAT", OS_WRITE, OS_CREATE_NEW, &w), 0);
    unsigned done;
    ASSERT_EQ(os_write(w, "written", 7, &done), 0);
    char buf[16];
    EXPECT_EQ(os_read(w, buf, 4, &done), OS_E_INVALID_HANDLE);
    ASSERT_EQ(os_open_reader(w, &r), 0);
    ASSERT_EQ(os_write(w, "!", 1, &done), 0);
    os_close(w);
    EXPECT_EQ(os_read(r, buf, sizeof buf, &done), 0);
    EXPECT_EQ(std::string(buf, done), "written!");
    EXPECT_EQ(os_write(r, "x", 1, &done), OS_E_ACCESS_DENIED);
    os_close(r);

    ASSERT_EQ(os_open("C:\\A.TXT", OS_WRITE, OS_OPEN_EXISTING, &w), 0);
    EXPECT_EQ(os_open_reader(w, &r), OS_E_INVALID_HANDLE);
    EXPECT_EQ(r, -1);
    os_close(w);

    map_drives("C=" + t.path("c") + ",vanish=1");
    ASSERT_EQ(os_open("C:\\NEW2.DAT", OS_WRITE, OS_CREATE_NEW, &w), 0);
    EXPECT_EQ(os_open_reader(w, &r), OS_E_NOT_READY);
    os_close(w);
}

// A temporary file may have no name on the host while it is written, yet it is there
// under its name for everything that asks: a look at the name, a search of its
// directory, a media change or a new drive map find it there, whole; put in place or
// deleted, it leaves no trace. Each case writes "new" through the temporary file, does
// one thing while it is under way, then finishes it.
TEST_F(Files, ATemporaryFileIsThereUnderItsNameUntilItIsPutInPlace) {
    const char *TEMP = "C:\\SUBDIR\\~T.$$$";
    const std::string host_temp = t.path("c/SUBDIR/~T.$$$");
    struct Case {
        const char *name;
        bool (*meanwhile)(Files &f, int writer); // false when the finish is not to follow
        const char *to;                          // put in place as this name ("": nothing)
        const char *lands, *bytes;               // where the new bytes are then, and which
    } cases[] = {
        {"put in place", [](Files &, int) { return true; }, "C:\\SUBDIR\\NEW.TXT",
         "c/SUBDIR/NEW.TXT", "new"},
        {"replacing a file", [](Files &, int) { return true; }, "C:\\SUBDIR\\inner.txt",
         "c/SUBDIR/INNER.TXT", "new"},
        {"read back through its writer",
         [](Files &, int w) {
             int r;
             unsigned done;
             char buf[8];
             EXPECT_EQ(os_open_reader(w, &r), 0);
             EXPECT_EQ(os_write(w, "!", 1, &done), 0);
             EXPECT_EQ(os_close(w), 0);
             EXPECT_EQ(os_read(r, buf, sizeof buf, &done), 0);
             EXPECT_EQ(std::string(buf, done), "new!");
             EXPECT_EQ(os_close(r), 0);
             return true;
         },
         "C:\\SUBDIR\\NEW.TXT", "c/SUBDIR/NEW.TXT", "new!"},
        {"reopened by its name",
         [](Files &, int w) {
             int h;
             unsigned done;
             long pos;
             EXPECT_EQ(os_close(w), 0);
             EXPECT_EQ(os_open("C:\\SUBDIR\\~t.$$$", OS_WRITE, OS_OPEN_EXISTING, &h), 0);
             EXPECT_EQ(os_seek(h, 0, OS_SEEK_END, &pos), 0);
             EXPECT_EQ(os_write(h, "er", 2, &done), 0);
             EXPECT_EQ(os_close(h), 0);
             return true;
         },
         "C:\\SUBDIR\\NEW.TXT", "c/SUBDIR/NEW.TXT", "newer"},
        {"its directory searched",
         [](Files &f, int) {
             EXPECT_EQ(f.search("C:\\SUBDIR\\*.*", 0), "INNER.TXT ~T.$$$ ");
             return true;
         },
         "C:\\SUBDIR\\NEW.TXT", "c/SUBDIR/NEW.TXT", "new"},
        {"its attributes asked for",
         [](Files &, int) {
             unsigned attr = 0;
             EXPECT_EQ(os_get_attr("C:\\SUBDIR\\~T.$$$", &attr), 0);
             EXPECT_EQ(attr, (unsigned)OS_A_ARCH);
             return true;
         },
         "C:\\SUBDIR\\NEW.TXT", "c/SUBDIR/NEW.TXT", "new"},
        {"a new drive map",
         [](Files &f, int w) {
             EXPECT_EQ(os_close(w), 0);
             map_drives("C=" + f.t.path("c"));
             return false;
         },
         "", "c/SUBDIR/~T.$$$", "new"},
        {"a medium put in", [](Files &, int) { return insert_medium('C', 1) == 0; },
         "C:\\SUBDIR\\NEW.TXT", "c/SUBDIR/NEW.TXT", "new"},
        {"its new name taken meanwhile",
         [](Files &f, int w) {
             f.t.file("c/SUBDIR/NEW.TXT", "other");
             EXPECT_EQ(os_close(w), 0);
             EXPECT_EQ(os_rename("C:\\SUBDIR\\~T.$$$", "C:\\SUBDIR\\NEW.TXT"), OS_E_ACCESS_DENIED);
             EXPECT_EQ(support::read_file(f.t.path("c/SUBDIR/NEW.TXT")), "other");
             return false;
         },
         "", "c/SUBDIR/~T.$$$", "new"},
        {"deleted", [](Files &, int) { return os_delete("C:\\SUBDIR\\~T.$$$") == 0; }, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(t.path("c/SUBDIR/NEW.TXT"));
        fs::remove(host_temp);
        // The first such file on a medium shows whether the host can name one later.
        int w;
        ASSERT_EQ(os_create_temp("C:\\FIRST.$$$", &w), 0);
        os_close(w);
        ASSERT_EQ(os_delete("C:\\FIRST.$$$"), 0);

        ASSERT_EQ(os_create_temp(TEMP, &w), 0);
        unsigned done;
        ASSERT_EQ(os_write(w, "new", 3, &done), 0);
        bool finish = c.meanwhile(*this, w);
        if (finish) {
            os_close(w);
            if (*c.to) {
                EXPECT_EQ(os_replace(TEMP, c.to), 0);
            }
        }
        if (*c.lands) {
            EXPECT_EQ(support::read_file(t.path(c.lands)), c.bytes);
            EXPECT_EQ(fs::hard_link_count(t.path(c.lands)), 1u) << "one name for the file";
        }
        if (*c.to || !*c.lands) {
            EXPECT_FALSE(fs::exists(host_temp));
        }
        EXPECT_EQ(file_exists(TEMP), *c.to || !*c.lands ? 0 : 1);
        if (!finish) os_close(w);
    }
    EXPECT_EQ(search("C:\\SUBDIR\\*.*", 0), "INNER.TXT ");
}

// The temporary file of a new file, made by the look that finds the new file missing:
// made only where that file is not there and its directory is, with what os_get_attr
// says of the file in every case.
TEST_F(Files, ATemporaryFileIsMadeOnlyForAFileThatIsNotThere) {
    fs::create_symlink("A.TXT", t.path("c/SUBDIR/LINK.TXT"));
    t.file("c/SUBDIR/~TAKEN.$$$");
    struct Case {
        const char *final_path, *temp_path;
        int final_rc, rc;
    } cases[] = {
        {"C:\\SUBDIR\\NEW.TXT", "C:\\SUBDIR\\~T.$$$", OS_E_FILE_NOT_FOUND, 0},
        {"C:\\SUBDIR\\inner.txt", "C:\\SUBDIR\\~T2.$$$", 0, OS_E_FILE_EXISTS},
        {"C:\\SUBDIR", "C:\\~T3.$$$", 0, OS_E_FILE_EXISTS},
        {"C:\\NODIR\\NEW.TXT", "C:\\NODIR\\~T4.$$$", OS_E_PATH_NOT_FOUND, OS_E_PATH_NOT_FOUND},
        {"C:\\SUBDIR\\LINK.TXT", "C:\\SUBDIR\\~T5.$$$", OS_E_ACCESS_DENIED, OS_E_ACCESS_DENIED},
        {"C:\\SUBDIR\\NEW2.TXT", "C:\\SUBDIR\\~taken.$$$", OS_E_FILE_NOT_FOUND, OS_E_FILE_EXISTS},
        {"C:\\NEW3.TXT", "C:\\SUBDIR\\~T6.$$$", OS_E_FILE_NOT_FOUND, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.final_path);
        unsigned attr;
        EXPECT_EQ(os_get_attr(c.final_path, &attr), c.final_rc);
        int h = 7, have = -1;
        EXPECT_EQ(os_create_temp_for(c.final_path, c.temp_path, &h, &have), c.rc);
        EXPECT_EQ(have, c.final_rc);
        EXPECT_EQ(h >= 0, c.rc == 0);
        if (h < 0) continue;
        unsigned done;
        ASSERT_EQ(os_write(h, "new", 3, &done), 0);
        os_close(h);
        ASSERT_EQ(os_replace(c.temp_path, c.final_path), 0);
        EXPECT_EQ(file_size(c.final_path), 3);
    }
    EXPECT_EQ(search("C:\\SUBDIR\\*.$$$", 0), "~TAKEN.$$$ ");
}

// While it is written, a temporary file of a host directory that can have files without
// a name has none: the directory is not changed until it is complete.
TEST_F(Files, ATemporaryFileTakesNoNameWhileItIsWritten) {
    int w;
    ASSERT_EQ(os_create_temp("C:\\FIRST.$$$", &w), 0);
    os_close(w);
    ASSERT_EQ(os_create_temp("C:\\SUBDIR\\~T.$$$", &w), 0);
    unsigned done;
    ASSERT_EQ(os_write(w, "new", 3, &done), 0);
    os_close(w);
    int probe = open(t.path("c/SUBDIR").c_str(), O_RDWR | O_TMPFILE, 0600);
    if (probe < 0) GTEST_SKIP() << "this host makes no files without a name";
    close(probe);
    EXPECT_FALSE(fs::exists(t.path("c/SUBDIR/~T.$$$")));
    // Another program's file under that name meanwhile is not the temporary file: it is
    // neither opened in its stead nor put in place, and stays as it is.
    t.file("c/SUBDIR/~T.$$$", "other");
    int h;
    EXPECT_EQ(os_open("C:\\SUBDIR\\~T.$$$", OS_READ, OS_OPEN_EXISTING, &h), OS_E_ACCESS_DENIED);
    // ... also after a search of the directory, which finds that file there, and a new
    // drive map: each would give the temporary file its name, which is taken.
    EXPECT_EQ(search("C:\\SUBDIR\\*.*", 0), "INNER.TXT ~T.$$$ ");
    map_drives("C=" + t.path("c"));
    EXPECT_EQ(os_replace("C:\\SUBDIR\\~T.$$$", "C:\\SUBDIR\\DONE.TXT"), 0);
    EXPECT_EQ(support::read_file(t.path("c/SUBDIR/DONE.TXT")), "new");
    EXPECT_EQ(support::read_file(t.path("c/SUBDIR/~T.$$$")), "other");
}

// A default access list giving new files of dir rw for their owner alone: they are 0600
// there, where the umask makes them 0644 elsewhere.
static bool owner_only_default(const std::string &dir) {
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    struct {
        uint32_t version;
        Entry e[3];
    } acl = {2, {{0x01, 6, ~0u}, {0x04, 0, ~0u}, {0x20, 0, ~0u}}}; // owner, group, other
    return setxattr(dir.c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) == 0;
}

// Descriptors of files without a name in the tree still open in this process.
static int unnamed_open(const HostTree &t) {
    int n = 0;
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        std::string to = fs::read_symlink(e.path(), ec).string();
        if (!ec && to.rfind(t.base.string(), 0) == 0 && to.find("(deleted)") != std::string::npos)
            n++;
    }
    return n;
}

// Temporary files without a name are made ahead on a helper thread for the directory
// the files are going to: each new file is the one its own directory would make (mode
// as its access list and the umask give it, the archive attribute, its time), whatever
// happens to the directories between files, and none is left open once a drive is
// released or the drives are mapped anew. Not with INSTALL_THREADS=1.
TEST_F(Files, FilesMadeAheadAreThoseTheirDirectoryWouldMake) {
    if (!owner_only_default(t.path("c/SUBDIR"))) GTEST_SKIP() << "no access lists here";
    cpu_set_t cpus;
    bool helper = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
    t.dir("c/OTHER");
    fs::remove(t.path("c/SUBDIR/INNER.TXT"));
    mode_t old_mask = umask(022);
    unsigned long stamp = os_pack_time(736277006);
    auto make = [&](const std::string &dir, const std::string &name, mode_t mode) {
        SCOPED_TRACE(dir + "\\" + name);
        std::string final_name = "C:\\" + dir + "\\" + name, temp = "C:\\" + dir + "\\~T.$$$";
        int h, final_rc;
        unsigned done;
        ASSERT_EQ(os_create_temp_for(final_name.c_str(), temp.c_str(), &h, &final_rc), 0);
        ASSERT_EQ(os_write(h, name.data(), (unsigned)name.size(), &done), 0);
        ASSERT_EQ(os_set_handle_time(h, stamp), 0);
        ASSERT_EQ(os_close(h), 0);
        ASSERT_EQ(os_replace(temp.c_str(), final_name.c_str()), 0);
        std::string host = t.path("c/" + dir + "/" + name);
        EXPECT_EQ(support::read_file(host), name);
        struct stat st;
        ASSERT_EQ(stat(host.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(os_pack_time(st.st_mtime), stamp);
        unsigned attr = 0;
        EXPECT_EQ(os_get_attr(final_name.c_str(), &attr), 0);
        EXPECT_EQ(attr, (unsigned)OS_A_ARCH);
    };
    for (bool one_thread : {false, true}) {
        SCOPED_TRACE(one_thread ? "INSTALL_THREADS=1" : "helper");
        if (one_thread) setenv("INSTALL_THREADS", "1", 1);
        map_drives("C=" + t.path("c"));
        make("SUBDIR", "F0", 0600); // the medium's first: named at once
        make("SUBDIR", "F1", 0600); // the helper is set to the directory
        EXPECT_EQ(os_ready_idle() > 0, helper && !one_thread);
        make("SUBDIR", "F2", 0600);
        make("OTHER", "G1", 0644);
        make("SUBDIR", "F3", 0600);
        // The directory replaced under the installer: the new one has no access list.
        os_ready_idle();
        fs::rename(t.path("c/SUBDIR"), t.path("c/OLD"));
        t.dir("c/SUBDIR");
        make("SUBDIR", "F4", 0644);
        make("SUBDIR", "F5", 0644);
        // Removed and made again, with the access list again.
        os_ready_idle();
        fs::remove_all(t.path("c/SUBDIR"));
        t.dir("c/SUBDIR");
        ASSERT_TRUE(owner_only_default(t.path("c/SUBDIR")));
        make("SUBDIR", "F6", 0600);
        make("SUBDIR", "F7", 0600);
        // Its group and permissions changed between files: set-group-ID, the new file
        // takes the directory's group (where this user may give it another).
        os_ready_idle();
        gid_t group = getgid() + 4242;
        if (chown(t.path("c/SUBDIR").c_str(), (uid_t)-1, group) == 0) {
            ASSERT_EQ(chmod(t.path("c/SUBDIR").c_str(), 02755), 0);
            make("SUBDIR", "F7A", 0600);
            struct stat st;
            ASSERT_EQ(stat(t.path("c/SUBDIR/F7A").c_str(), &st), 0);
            EXPECT_EQ(st.st_gid, group);
            fs::remove(t.path("c/SUBDIR/F7A"));
        }
        EXPECT_EQ(search("C:\\OLD\\*.*", 0), "F0 F1 F2 F3 ");
        EXPECT_EQ(search("C:\\SUBDIR\\*.*", 0), "F6 F7 ");
        // Nothing made ahead stays open once the drive is released.
        struct {
            const char *name;
            void (*release)(Files &f);
        } releases[] = {
            {"a medium put in", [](Files &) { EXPECT_EQ(insert_medium('C', 1), 0); }},
            {"a new drive map", [](Files &f) { map_drives("C=" + f.t.path("c")); }},
        };
        for (const auto &r : releases) {
            SCOPED_TRACE(r.name);
            make("SUBDIR", "F8", 0600);
            make("SUBDIR", "F9", 0600);
            os_ready_idle();
            EXPECT_EQ(unnamed_open(t) > 0, helper && !one_thread);
            r.release(*this);
            EXPECT_EQ(unnamed_open(t), 0);
            make("SUBDIR", "F10", 0600);
            for (const char *f : {"F8", "F9", "F10"})
                fs::remove(t.path(std::string("c/SUBDIR/") + f));
        }
        fs::remove_all(t.path("c/OLD"));
        fs::remove(t.path("c/OTHER/G1"));
        for (const char *f : {"F6", "F7"}) fs::remove(t.path(std::string("c/SUBDIR/") + f));
    }
    unsetenv("INSTALL_THREADS");
    map_drives("C=" + t.path("c"));
    umask(old_mask);
}

// A pipe in a drive has no positions: it is read as a stream, and a seek on it fails.
TEST_F(Files, PipeIsReadAsAStream) {
    ASSERT_EQ(mkfifo(t.path("c/PIPE").c_str(), 0644), 0);
    int writer = open(t.path("c/PIPE").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "abcdef", 6), 6);
    int h;
    ASSERT_EQ(os_open("C:\\PIPE", OS_READ, OS_OPEN_EXISTING, &h), 0);
    char buf[4];
    unsigned done;
    EXPECT_EQ(os_read(h, buf, 4, &done), 0);
    EXPECT_EQ(std::string(buf, done), "abcd");
    long pos;
    EXPECT_NE(os_seek(h, 0, OS_SEEK_SET, &pos), 0);
    EXPECT_EQ(os_read(h, buf, 2, &done), 0);
    EXPECT_EQ(std::string(buf, done), "ef");
    os_close(h);
    close(writer);
}

TEST(SplitPath, Parts) {
    struct Case {
        const char *path, *drive, *dir, *name, *ext;
    };
    const Case cases[] = {
        {"A:SETUP.EXE", "A", "", "SETUP", "EXE"},
        {"\\TOOLS\\README", "", "\\TOOLS\\", "README", ""},
        {"C:\\SETUP\\INSTALL.EXE", "C", "\\SETUP\\", "INSTALL", "EXE"},
        {"A:\\INSTALL", "A", "\\", "INSTALL", ""},
        {"TOOLS/SUB/X.C", "", "\\TOOLS/SUB\\", "X", "C"},
        {"C:/TOOLS/X.C", "C", "\\TOOLS\\", "X", "C"},
        {"C:\\DIR\\", "C", "\\DIR\\", "", ""},
        {"NAME.", "", "", "NAME", ""},
        {"AB..", "", "", "AB", ""},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        char drive[3], dir[260], name[260], ext[260];
        split_path(c.path, drive, dir, name, ext);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    char name[260];
    split_path("C:\\X\\Y.Z", nullptr, nullptr, name, nullptr);
    EXPECT_STREQ(name, "Y");
}

TEST(CommandLine, SplitsAsTheDosRunTime) {
    struct Case {
        const char *line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"C:\\PROG DIR\\X\" /s", {"C:\\PROG DIR\\X", "/s"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\\\\server\\share", {"\\\\server\\share"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"\"\"", {""}},
        {"\"open", {"open"}},
    };
    for (const Case &c : cases) {
        char **argv;
        int n = os_split_args(c.line, &argv);
        ASSERT_EQ(n, (int)c.args.size()) << c.line;
        for (int i = 0; i < n; i++) EXPECT_EQ(argv[i], c.args[(size_t)i]) << c.line;
        EXPECT_EQ(argv[n], nullptr);
        os_free_args(argv);
    }
}

TEST_F(Files, ExecReplacesTheProcess) {
    std::string out = t.path("out.txt");
    t.file("c/BIN/hello", "#!/bin/sh\npwd > '" + out + "'\nfor a in \"$@\"; do echo \"[$a]\" >> '" +
                              out + "'; done\necho \"$INSTALL_DRIVES\" >> '" + out + "'\nexit 7\n");
    chmod(t.path("c/BIN/hello").c_str(), 0755);
    ASSERT_EQ(os_chdir("C:\\SUBDIR"), 0);
    // The .EXE the host does not have is dropped; arguments split as DOS does.
    EXPECT_EXIT(os_exec("C:\\BIN\\HELLO.EXE", "one \"two three\""), ::testing::ExitedWithCode(7),
                "");
    std::string text = support::read_file(out);
    EXPECT_EQ(text, t.path("c/SUBDIR") + "\n[one]\n[two three]\n" + "C=" + t.path("c") + "\n");
    EXPECT_EQ(os_exec("C:\\BIN\\MISSING.EXE", ""), OS_E_FILE_NOT_FOUND);
    EXPECT_EQ(os_exec("no-such-program-here", ""), OS_E_FILE_NOT_FOUND);
    EXPECT_EXIT(os_exec("TRUE.EXE", ""), ::testing::ExitedWithCode(0), ""); // through PATH
}

TEST_F(Files, ExecPassesTheDriveMapWithAbsoluteRoots) {
    // Roots given relative to where the installer started must still name the same
    // directories for a program that starts in another one; options stay as given.
    std::string out = t.path("out.txt");
    t.file("c/BIN/show", "#!/bin/sh\necho \"$INSTALL_DRIVES\" > '" + out + "'\n");
    chmod(t.path("c/BIN/show").c_str(), 0755);
    t.dir("a1");
    t.dir("a2");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(t.base.c_str()), 0);
    map_drives(" A=a1|./a2,floppy,manual ; C=c,size=20M");
    ASSERT_EQ(os_chdir("C:\\SUBDIR"), 0);
    EXPECT_EXIT(os_exec("C:\\BIN\\SHOW", ""), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(chdir(here), 0);
    std::string text = support::read_file(out);
    EXPECT_EQ(text, "A=" + t.path("a1") + "|" + t.path("a2") + ",floppy,manual;C=" + t.path("c") +
                        ",size=20M\n");
    // A start that fails leaves the installer's own setting as it was.
    t.file("c/BIN/plain", "not a program");
    EXPECT_EQ(os_exec("C:\\BIN\\PLAIN", ""), OS_E_ACCESS_DENIED);
    EXPECT_STREQ(getenv("INSTALL_DRIVES"), " A=a1|./a2,floppy,manual ; C=c,size=20M");
}

TEST_F(Files, TraceLinesGoToTheTraceFile) {
    std::string trace = t.file("trace.txt", "FILE C:\\FROM\\AN\\EARLIER\\RUN\n");
    unsetenv("INSTALL_TRACE");
    hook_trace("FILE %s\n", "C:\\LOST.TXT");
    setenv("INSTALL_TRACE", trace.c_str(), 1);
    hook_trace("DIR %s\n", "C:\\PRODUCT");
    hook_trace("FILE %s\n", "C:\\PRODUCT\\A.EXE");
    unsetenv("INSTALL_TRACE");
    std::string text = support::read_file(trace);
    EXPECT_EQ(text, "DIR C:\\PRODUCT\nFILE C:\\PRODUCT\\A.EXE\n");
}

TEST(Environment, SetAndGet) {
    char text[64] = "INSTALL_TEST_VAR=VALUE";
    EXPECT_EQ(os_putenv(text), 0);
    std::strcpy(text, "INSTALL_TEST_VAR=CHANGED"); // the caller's text is not kept
    EXPECT_STREQ(os_getenv("INSTALL_TEST_VAR"), "VALUE");
    char clear[] = "INSTALL_TEST_VAR=";
    EXPECT_EQ(os_putenv(clear), 0);
    EXPECT_EQ(os_getenv("INSTALL_TEST_VAR"), nullptr);
    char bad[] = "NOEQUALS";
    EXPECT_EQ(os_putenv(bad), OS_E_INVALID_PARAMETER);
}

} // namespace

namespace {

// A time that cannot be set on a write-protected disk asks Abort, Retry or Ignore;
// Retry tries again and Ignore gives up with -1.
TEST(FileTime, WriteProtectedDiskAsksToRetry) {
    HostTree t;
    t.file("ro/FILE.TXT", "data");
    std::string transcript = t.path("transcript.txt");
    auto run = [&] {
        setenv("INSTALL_CONSOLE", "headless", 1);
        setenv("INSTALL_KEYS", "R I", 1);
        setenv("INSTALL_TRANSCRIPT", transcript.c_str(), 1);
        map_drives("A=" + t.path("ro") + ",floppy,ro");
        vinit(nullptr);
        int h;
        if (os_open("A:\\FILE.TXT", OS_READ, OS_OPEN_EXISTING, &h) != 0) std::exit(3);
        int rc = set_file_time(h, 0x1AA18AEDUL, "A:\\FILE.TXT", "flushram");
        std::exit(rc == -1 ? 0 : 2);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    std::ifstream in(transcript);
    std::string line, seen;
    int asked = 0;
    while (std::getline(in, line)) {
        if (line.find("Unable to change time/date information") != std::string::npos) asked++;
        if (line.rfind("| ", 0) == 0) seen += line.substr(2) + "\n";
    }
    EXPECT_EQ(asked, 2);
    EXPECT_NE(seen.find("flushram\nError: Can't write on protected disk\n"
                        "Unable to change time/date information\nfor file: A:\\FILE.TXT\n"),
              std::string::npos)
        << seen;
}

} // namespace
