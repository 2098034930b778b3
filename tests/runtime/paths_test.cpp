// DOS paths on the host: letter case, new names in capitals, ".." at the root,
// the current directory of each drive, links inside a drive, and the
// host paths of the program and the current directory seen as DOS paths.
#include "fixture.h"

#include <functional>
#include <sys/xattr.h>
#include <unistd.h>

#include "install/runtime/files.h"
#include "install/runtime/os_hostdir.h"

namespace {

struct Paths : ::testing::Test {
    HostTree t;
    void SetUp() override {
        t.file("c/Setup/Read.Me", "hello");
        t.dir("c/Setup/Deep");
        t.dir("d");
        map_drives("C=" + t.path("c") + ";D=" + t.path("d"));
    }
    std::string host(const char *dos) {
        char buf[1024];
        int rc = os_host_path(dos, buf, sizeof buf);
        return rc ? "error " + std::to_string(rc) : std::string(buf);
    }
};

TEST_F(Paths, ResolvesBelowTheRootWithoutRegardToCase) {
    const std::string c = t.path("c");
    struct Case {
        const char *dos;
        std::string host;
    };
    const Case cases[] = {
        {"C:\\SETUP\\READ.ME", c + "/Setup/Read.Me"},
        {"c:/setup/read.me", c + "/Setup/Read.Me"},
        {"C:\\SETUP\\NEW\\File.Txt", c + "/Setup/NEW/FILE.TXT"}, // new names in capitals
        {"C:\\..\\..\\SETUP", c + "/Setup"},                     // never above the root
        {"C:\\SETUP\\DEEP\\..\\..\\..\\READ.ME", c + "/READ.ME"},
        {"C:\\.\\SETUP\\.\\DEEP", c + "/Setup/Deep"},
        {"C:\\", c},
        {"Q:\\X", "error 15"},
        {"C:\\SETUP\\*.TXT", "error 2"}, // wildcards name no file
        {"C:\\S?TUP\\X", "error 3"},
    };
    for (const Case &k : cases) EXPECT_EQ(host(k.dos), k.host) << k.dos;
    int h;
    EXPECT_EQ(os_open("C:\\SETUP\\MISSING.TXT", OS_READ, OS_OPEN_EXISTING, &h),
              OS_E_FILE_NOT_FOUND);
    EXPECT_EQ(os_open("C:\\NODIR\\MISSING.TXT", OS_READ, OS_OPEN_EXISTING, &h),
              OS_E_PATH_NOT_FOUND);
    ASSERT_EQ(os_open("C:\\setup\\read.me", OS_READ, OS_OPEN_EXISTING, &h), 0);
    char buf[16];
    unsigned done;
    EXPECT_EQ(os_read(h, buf, sizeof buf, &done), 0);
    EXPECT_EQ(std::string(buf, done), "hello");
    EXPECT_EQ(os_close(h), 0);
    EXPECT_EQ(os_close(h), OS_E_INVALID_HANDLE);
}

TEST_F(Paths, EachDriveKeepsItsCurrentDirectory) {
    const std::string c = t.path("c");
    ASSERT_EQ(os_select_drive('C'), 0);
    ASSERT_EQ(os_chdir("C:\\setup\\deep"), 0);
    ASSERT_EQ(os_mkdir("D:\\WORK"), 0);
    ASSERT_EQ(os_chdir("D:\\WORK"), 0); // moves D's, not the drive
    EXPECT_EQ(os_current_drive(), 'C');
    char dir[300];
    EGetCWD(dir, sizeof dir);
    EXPECT_STREQ(dir, "C:\\SETUP\\DEEP");
    EXPECT_EQ(host("..\\READ.ME"), c + "/Setup/Read.Me");
    EXPECT_EQ(host("NAME"), c + "/Setup/Deep/NAME");
    EXPECT_EQ(host("\\NAME"), c + "/NAME");
    EXPECT_EQ(host("D:NAME"), t.path("d") + "/WORK/NAME");
    ASSERT_EQ(os_current_dir('D', dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "\\WORK");
    // Selecting a missing drive leaves the current one.
    select_drive(16);
    EXPECT_EQ(current_drive(), 2);
    select_drive(3);
    EXPECT_EQ(current_drive(), 3);
    EGetCWD(dir, 5);
    EXPECT_STREQ(dir, "D:\\W");
    // The current directory and those above it stay.
    EXPECT_EQ(os_rmdir("D:\\WORK"), OS_E_CURRENT_DIR);
    EXPECT_EQ(os_chdir("D:\\NOWHERE"), OS_E_PATH_NOT_FOUND);
}

// No link is followed inside a drive, wherever it points: every service meets one as a
// refusal (5), the link and what it names stay as they were, and searches leave it out.
// The same holds where the kernel resolves beneath the root and where the layer walks.
TEST_F(Paths, NoLinkIsFollowed) {
    HostTree outside;
    outside.file("secret/KEY.TXT", "key");
    ASSERT_EQ(symlink(outside.path("secret").c_str(), t.path("c/OUT").c_str()), 0);
    ASSERT_EQ(symlink(t.path("c/Setup").c_str(), t.path("c/IN").c_str()), 0);
    ASSERT_EQ(symlink("Read.Me", t.path("c/Setup/ALIAS.TXT").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/target", t.path("c/DANGLE").c_str()), 0);
    auto open_code = [](const char *path, int access, int disposition) {
        int h;
        int rc = os_open(path, access, disposition, &h);
        if (rc == 0) os_close(h);
        return rc;
    };
    auto attr_code = [](const char *path) {
        unsigned a;
        return os_get_attr(path, &a);
    };
    const std::pair<const char *, std::function<int()>> refused[] = {
        {"read through a link to outside",
         [&] { return open_code("C:\\OUT\\KEY.TXT", OS_READ, OS_OPEN_EXISTING); }},
        {"create through it",
         [&] { return open_code("C:\\OUT\\NEW.TXT", OS_WRITE, OS_CREATE_REPLACE); }},
        {"create through a dangling link",
         [&] { return open_code("C:\\DANGLE", OS_WRITE, OS_CREATE_REPLACE); }},
        {"read through a link to inside",
         [&] { return open_code("C:\\IN\\READ.ME", OS_READ, OS_OPEN_EXISTING); }},
        {"read a file link",
         [&] { return open_code("C:\\SETUP\\ALIAS.TXT", OS_READ, OS_OPEN_EXISTING); }},
        {"replace a file link",
         [&] { return open_code("C:\\SETUP\\ALIAS.TXT", OS_WRITE, OS_CREATE_REPLACE); }},
        {"mkdir through a link", [] { return os_mkdir("C:\\OUT\\SUB"); }},
        {"mkdir over a link", [] { return os_mkdir("C:\\DANGLE"); }},
        {"delete through a link", [] { return os_delete("C:\\OUT\\KEY.TXT"); }},
        {"delete a link", [] { return os_delete("C:\\SETUP\\ALIAS.TXT"); }},
        {"rename out of a link", [] { return os_rename("C:\\OUT\\KEY.TXT", "C:\\KEY.TXT"); }},
        {"rename into a link", [] { return os_rename("C:\\SETUP\\READ.ME", "C:\\OUT\\READ.ME"); }},
        {"rename a link", [] { return os_rename("C:\\OUT", "C:\\OUT2"); }},
        {"attributes through a link", [] { return os_set_attr("C:\\OUT\\KEY.TXT", OS_A_RDONLY); }},
        {"attributes of a link", [&] { return attr_code("C:\\SETUP\\ALIAS.TXT"); }},
        {"rmdir through a link", [] { return os_rmdir("C:\\IN\\DEEP"); }},
        {"chdir through a link", [] { return os_chdir("C:\\IN"); }},
        {"search in a link",
         [] {
             FindRecord rec;
             return os_find_first("C:\\OUT\\*.*", &rec, 0x37);
         }},
    };
    for (bool walk : {false, true}) {
        hd_force_walk(walk);
        for (const auto &k : refused)
            EXPECT_EQ(k.second(), OS_E_ACCESS_DENIED) << k.first << (walk ? " (walk)" : "");
        for (const char *link : {"C:\\OUT", "C:\\IN", "C:\\IN\\DEEP"})
            EXPECT_EQ(os_dir_exists(link), 0) << link;
        // Searches do not show them either.
        FindRecord rec;
        std::string seen;
        for (int rc = find_first("C:\\*.*", &rec, 0x37); rc == 0; rc = find_next(&rec))
            seen += std::string(rec.name) + " ";
        for (int rc = find_first("C:\\SETUP\\*.*", &rec, 0x37); rc == 0; rc = find_next(&rec))
            seen += std::string(rec.name) + " ";
        EXPECT_EQ(seen, "SETUP . .. DEEP READ.ME ");
    }
    hd_force_walk(false);
    EXPECT_EQ(support::read_file(outside.path("secret/KEY.TXT")), "key");
    std::string listing;
    for (auto &e : fs::recursive_directory_iterator(outside.base))
        listing += e.path().filename().string() + " ";
    EXPECT_EQ(listing, "secret KEY.TXT ");
    for (const char *l : {"c/OUT", "c/IN", "c/DANGLE", "c/Setup/ALIAS.TXT"})
        EXPECT_TRUE(fs::is_symlink(t.path(l))) << l;
    EXPECT_FALSE(fs::exists(t.path("c/OUT2")));
    EXPECT_TRUE(fs::exists(t.path("c/Setup/Read.Me")));
}

// The layer keeps the handles of the directories it resolved through. Whatever is done
// to the tree between two services, the second acts on the tree as it is then: a
// directory put in the place of another is the one written to, and one moved out of the
// drive is never reached, whether a link is left in its place or nothing.
TEST_F(Paths, KeptDirectoriesNeverOutliveTheirPlace) {
    struct Change {
        const char *what;
        std::function<void(const std::string &c, const std::string &away)> change;
        int code;          // of creating C:\APP\SUB\NEW.TXT afterwards
        const char *lands; // where NEW.TXT is then, below c ("" for nowhere)
    };
    const Change changes[] = {
        {"another SUB in the place of SUB",
         [](const std::string &c, const std::string &away) {
             fs::rename(c + "/APP/SUB", away + "/SUB");
             fs::create_directory(c + "/APP/SUB");
         },
         0, "APP/SUB/NEW.TXT"},
        {"another APP in the place of APP",
         [](const std::string &c, const std::string &away) {
             fs::rename(c + "/APP", away + "/APP");
             fs::create_directories(c + "/APP/SUB");
         },
         0, "APP/SUB/NEW.TXT"},
        {"APP moved out, a link to it left",
         [](const std::string &c, const std::string &away) {
             fs::rename(c + "/APP", away + "/APP");
             fs::create_directory_symlink(away + "/APP", c + "/APP");
         },
         OS_E_ACCESS_DENIED, ""},
        {"SUB moved out, a link to it left",
         [](const std::string &c, const std::string &away) {
             fs::rename(c + "/APP/SUB", away + "/SUB");
             fs::create_directory_symlink(away + "/SUB", c + "/APP/SUB");
         },
         OS_E_ACCESS_DENIED, ""},
        {"APP moved out",
         [](const std::string &c, const std::string &away) {
             fs::rename(c + "/APP", away + "/APP");
         },
         OS_E_PATH_NOT_FOUND, ""},
        {"APP moved deeper in the drive",
         [](const std::string &c, const std::string &) {
             fs::create_directory(c + "/MOVED");
             fs::rename(c + "/APP", c + "/MOVED/APP");
         },
         OS_E_PATH_NOT_FOUND, ""},
    };
    for (bool walk : {false, true}) {
        for (const Change &k : changes) {
            SCOPED_TRACE(std::string(k.what) + (walk ? " (walk)" : ""));
            HostTree tree;
            tree.dir("c/APP/SUB");
            std::string c = tree.path("c"), away = tree.dir("away");
            map_drives("C=" + c);
            hd_force_walk(walk);
            int h;
            unsigned a;
            ASSERT_EQ(os_open("C:\\APP\\SUB\\OLD.TXT", OS_WRITE, OS_CREATE_NEW, &h), 0);
            os_close(h);
            ASSERT_EQ(os_get_attr("C:\\APP\\SUB", &a), 0);
            k.change(c, away);
            int rc = os_open("C:\\APP\\SUB\\NEW.TXT", OS_WRITE, OS_CREATE_NEW, &h);
            if (rc == 0) os_close(h);
            EXPECT_EQ(rc, k.code);
            EXPECT_EQ(os_set_attr("C:\\APP\\SUB", OS_A_HIDDEN), k.code ? k.code : 0);
            hd_force_walk(false);
            std::string found;
            for (auto &e : fs::recursive_directory_iterator(tree.base))
                if (e.path().filename() == "NEW.TXT")
                    found += fs::relative(e.path(), c).string() + " ";
            EXPECT_EQ(found, *k.lands ? std::string(k.lands) + " " : "");
            char attr[32];
            for (const char *moved : {"away/SUB", "away/APP", "away/APP/SUB"})
                EXPECT_LT(getxattr(tree.path(moved).c_str(), "user.dos.attrib", attr, sizeof attr),
                          0)
                    << moved;
        }
    }
}

TEST_F(Paths, HostPathsOfProgramAndDirectoryBecomeDosPaths) {
    char dos[300];
    ASSERT_EQ(os_dos_path((t.path("c") + "/Setup/Read.Me").c_str(), dos, sizeof dos), 0);
    EXPECT_STREQ(dos, "C:\\SETUP\\READ.ME");
    EXPECT_EQ(os_dos_path("/somewhere/else", dos, sizeof dos), 1);

    // A drive nested in another: the deeper root holds the path.
    t.dir("c/Setup/Deep/disk");
    t.file("c/Setup/Deep/disk/INSTALL");
    setenv("INSTALL_DRIVES",
           ("C=" + t.path("c") + ";A=" + t.path("c/Setup/Deep/disk") + ",floppy").c_str(), 1);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(t.path("c/Setup").c_str()), 0);
    // A link to the program on the disk acts as the program there.
    ASSERT_EQ(symlink(t.path("c/Setup/Deep/disk/INSTALL").c_str(),
                      t.path("c/Setup/Deep/disk/SETUP").c_str()),
              0);
    platform_init((t.path("c/Setup/Deep/disk") + "/./SETUP").c_str());
    EXPECT_STREQ(os_program_path(), "A:\\SETUP");
    EXPECT_EQ(os_current_drive(), 'C');
    EGetCWD(dos, sizeof dos);
    EXPECT_STREQ(dos, "C:\\SETUP");
    char drive[3], dir[260], name[260], ext[260];
    split_path(os_program_path(), drive, dir, name, ext);
    EXPECT_STREQ(drive, "A");
    EXPECT_STREQ(dir, "\\");
    // A program and directory on no drive count as the root of the first hard disk.
    ASSERT_EQ(chdir("/"), 0);
    platform_init("/usr/bin/INSTALL");
    EXPECT_STREQ(os_program_path(), "C:\\INSTALL");
    EGetCWD(dos, sizeof dos);
    EXPECT_STREQ(dos, "C:\\");
    ASSERT_EQ(chdir(old), 0);
}

} // namespace

TEST(PathText, TrimDirDropsOneTrailingBackslash) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"\\", "\\"}, {"\\APP\\", "\\APP"}, {"C:\\APP\\\\", "C:\\APP\\"}, {"APP", "APP"}, {"", ""}};
    for (const auto &c : cases) EXPECT_STREQ(trim_dir(c.in), c.out) << c.in;
    EXPECT_EQ(trim_dir(nullptr), nullptr);
}
