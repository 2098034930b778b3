// Names found without regard to case while the layer keeps directory listings between
// lookups: what other programs do to a directory is seen at the next lookup, and what
// the layer does itself is in the kept listing at once.
#include "fixture.h"

#include <cstdio>
#include <unistd.h>

namespace {

struct DirCache : ::testing::Test {
    HostTree t;
    std::string c;
    void SetUp() override {
        t.dir("c/Setup");
        c = t.path("c");
        map_drives("C=" + c);
    }
    // Waits until the directory's last change is well in the past and looks up a name
    // in it, so that the listing kept is one the layer trusts.
    void settle(const char *dos) {
        usleep(60 * 1000);
        host(dos);
    }
    std::string host(const char *dos) {
        char buf[1024];
        int rc = os_host_path(dos, buf, sizeof buf);
        return rc ? "error " + std::to_string(rc) : std::string(buf).substr(c.size());
    }
};

TEST_F(DirCache, ChangesFromOutsideAreSeen) {
    // Looking up a missing name reads the listing and keeps it. Right after a change the
    // listing is read again anyway (directory times can be a clock tick coarse).
    EXPECT_EQ(host("C:\\SETUP\\NOTE.TXT"), "/Setup/NOTE.TXT");
    t.file("c/Setup/Note.Txt");
    EXPECT_EQ(host("C:\\SETUP\\NOTE.TXT"), "/Setup/Note.Txt");
    // Some time later the kept listing is trusted, and only the directory's changed
    // times show that it is out of date.
    settle("C:\\SETUP\\X");
    ASSERT_EQ(std::rename(t.path("c/Setup/Note.Txt").c_str(), t.path("c/Setup/nOTE.tXT").c_str()),
              0);
    EXPECT_EQ(host("C:\\setup\\note.txt"), "/Setup/nOTE.tXT");
    settle("C:\\SETUP\\X");
    ASSERT_EQ(std::remove(t.path("c/Setup/nOTE.tXT").c_str()), 0);
    EXPECT_EQ(host("C:\\setup\\note.txt"), "/Setup/NOTE.TXT");
    // A directory put in place of another under the same name has a listing of its own.
    t.file("c/Setup/Sub/Inner.Txt");
    EXPECT_EQ(host("C:\\SETUP\\SUB\\INNER.TXT"), "/Setup/Sub/Inner.Txt");
    settle("C:\\SETUP\\SUB\\X");
    std::filesystem::remove_all(t.path("c/Setup/Sub"));
    t.file("c/Setup/Sub/Other.Txt");
    EXPECT_EQ(host("C:\\SETUP\\SUB\\INNER.TXT"), "/Setup/Sub/INNER.TXT");
    EXPECT_EQ(host("C:\\SETUP\\SUB\\OTHER.TXT"), "/Setup/Sub/Other.Txt");
    // A name made from outside while the layer puts a file in place of another (each
    // name it looks up meanwhile is there as spelled) is there after the layer's change.
    t.file("c/Setup/OLD.TXT");
    settle("C:\\SETUP\\X");
    int h;
    ASSERT_EQ(os_open("C:\\SETUP\\NEW.$$$", OS_WRITE, OS_CREATE_NEW, &h), 0);
    ASSERT_EQ(os_close(h), 0);
    usleep(30 * 1000); // a later tick of the coarsest directory times
    t.file("c/Setup/OUTSIDE.TXT");
    ASSERT_EQ(os_replace("C:\\SETUP\\NEW.$$$", "C:\\SETUP\\OLD.TXT"), 0);
    unsigned attr;
    EXPECT_EQ(os_get_attr("C:\\SETUP\\OUTSIDE.TXT", &attr), 0);
    EXPECT_EQ(os_get_attr("C:\\SETUP\\outside.txt", &attr), 0);
}

TEST_F(DirCache, TheLayersOwnChangesAreInTheListing) {
    t.file("c/Setup/Mixed.Dat");
    t.file("c/Setup/twin.Txt");
    t.file("c/Setup/Twin.txt");
    EXPECT_EQ(host("C:\\SETUP\\MIXED.DAT"), "/Setup/Mixed.Dat");
    EXPECT_EQ(host("C:\\SETUP\\TWIN.TXT"), "/Setup/Twin.txt"); // the same one every time
    // A spelling the host has is that name, also when the kept listing answers.
    settle("C:\\SETUP\\X");
    EXPECT_EQ(host("C:\\SETUP\\twin.Txt"), "/Setup/twin.Txt");

    int h;
    ASSERT_EQ(os_open("C:\\SETUP\\made.bin", OS_WRITE, OS_CREATE_NEW, &h), 0);
    ASSERT_EQ(os_close(h), 0);
    EXPECT_EQ(host("C:\\setup\\Made.Bin"), "/Setup/MADE.BIN");
    ASSERT_EQ(os_mkdir("C:\\SETUP\\newdir"), 0);
    EXPECT_EQ(host("C:\\setup\\NewDir\\x"), "/Setup/NEWDIR/X");

    // Removed names are gone, the other spelling of a twin stays.
    ASSERT_EQ(os_delete("C:\\SETUP\\MIXED.DAT"), 0);
    EXPECT_EQ(host("C:\\setup\\mixed.dat"), "/Setup/MIXED.DAT");
    ASSERT_EQ(os_delete("C:\\SETUP\\TWIN.TXT"), 0);
    EXPECT_EQ(host("C:\\SETUP\\TWIN.TXT"), "/Setup/twin.Txt");

    // A rename moves the name, and a renamed directory's old listing is not used.
    ASSERT_EQ(os_rename("C:\\SETUP\\MADE.BIN", "C:\\SETUP\\Moved.Bin"), 0);
    EXPECT_EQ(host("C:\\setup\\made.bin"), "/Setup/MADE.BIN");
    EXPECT_EQ(host("C:\\setup\\moved.bin"), "/Setup/MOVED.BIN");
    ASSERT_EQ(os_rename("C:\\SETUP", "C:\\Gone"), 0);
    EXPECT_EQ(host("C:\\gone\\newdir"), "/GONE/NEWDIR");
    EXPECT_EQ(host("C:\\setup\\newdir"), "/SETUP/NEWDIR");
    ASSERT_EQ(os_rmdir("C:\\GONE\\NEWDIR"), 0);
    EXPECT_EQ(host("C:\\gone\\newdir"), "/GONE/NEWDIR");
    EXPECT_FALSE(std::filesystem::exists(t.path("c/GONE/NEWDIR")));
}

// A directory far bigger than a few thousand names: lookups, searches for one name, for
// a prefix and for everything, with the layer's own creations and deletions and a name
// made from outside, all as in a small one.
TEST_F(DirCache, TwentyThousandNamesInOneDirectory) {
    const int n = 20000;
    char name[64];
    for (int i = 0; i < n; i++) {
        std::snprintf(name, sizeof name, "C:\\SETUP\\f%05d.dat", i);
        int h;
        ASSERT_EQ(os_open(name, OS_WRITE, OS_CREATE_NEW, &h), 0) << name;
        os_close(h);
    }
    t.file("c/Setup/zz.Txt");
    EXPECT_EQ(host("C:\\setup\\F19999.Dat"), "/Setup/F19999.DAT");
    EXPECT_EQ(host("C:\\SETUP\\ZZ.TXT"), "/Setup/zz.Txt");
    auto list = [](const char *pattern, std::string *first, std::string *last) {
        FindRecord rec;
        int count = 0;
        std::string before;
        for (int rc = os_find_first(pattern, &rec, 0); rc == 0; rc = os_find_next(&rec), count++) {
            EXPECT_LT(before, std::string(rec.name));
            before = rec.name;
            if (count == 0 && first) *first = rec.name;
        }
        if (last) *last = before;
        return count;
    };
    std::string first, last;
    EXPECT_EQ(list("C:\\SETUP\\*.*", &first, &last), n + 1);
    EXPECT_EQ(first, "F00000.DAT");
    EXPECT_EQ(last, "ZZ.TXT");
    EXPECT_EQ(list("C:\\SETUP\\F1234?.DAT", &first, &last), 10);
    EXPECT_EQ(first + " " + last, "F12340.DAT F12349.DAT");
    EXPECT_EQ(list("C:\\SETUP\\f07777.dat", &first, nullptr), 1);
    EXPECT_EQ(list("C:\\SETUP\\Z*", nullptr, nullptr), 0); // no dot: no extension
    for (int i = 0; i < n; i += 4) {
        std::snprintf(name, sizeof name, "C:\\SETUP\\F%05d.DAT", i);
        ASSERT_EQ(os_delete(name), 0) << name;
    }
    EXPECT_EQ(list("C:\\SETUP\\F0*.DAT", &first, &last), 7500);
    EXPECT_EQ(first + " " + last, "F00001.DAT F09999.DAT");
    EXPECT_EQ(host("C:\\SETUP\\F00004.DAT"), "/Setup/F00004.DAT");
    EXPECT_FALSE(std::filesystem::exists(t.path("c/Setup/F00004.DAT")));
}

} // namespace
