// The demo product installed from three floppy images (written by mkdist image) into
// a FAT16 hard-disk image: the result checks clean with fsck.fat and reads back with
// mtools; a hard disk too small fills up with a real "disk full"; and a run stopped
// at any moment leaves a consistent volume.
#include <gtest/gtest.h>

#include <signal.h>

#include "fatimage/fat_volume.h"
#include "tests/images/image_util.h"
#include "tests/support/runs.h"

namespace {

const fs::path disks = fs::path(BUILD_DIR) / "demo";
const fs::path sources = fs::path(SOURCE_DIR) / "examples/demo/files";
const char *autoexec = "PATH C:\\OS2;C:\\OS2\\SYSTEM\r\nSET DPATH=C:\\OS2\r\n";
const char *config = "FILES=20\r\nBUFFERS=10\r\n";
// The program lies on no drive: it asks for the input drive (A:, above C: in the menu),
// then the defaults.
const char *keys = "Up Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter";

// The three demo disks as 1.44M images, a hard disk of kb with the start-up files, the
// program linked outside both, and a stand-in for faxconf (a program of its own that
// knows no images) that notes how it was called.
// With by_tools the floppies are made by mkfs.fat (360K, 720K and 1.44M) and filled
// by mcopy instead.
void setup(e2e::Tree &t, unsigned kb, const std::string &options, bool by_tools = false) {
    const unsigned sizes[] = {360, 720, 1440};
    for (int n = 1; n <= 3; n++) {
        std::string d = "disk" + std::to_string(n), img = t.path(d + ".img").string();
        if (by_tools) {
            mkfs(img, sizes[n - 1], "-F 12");
            for (auto &e : fs::directory_iterator(disks / d))
                if (e.is_regular_file() && !e.is_symlink())
                    mput(img, e.path().string(), e.path().filename().string());
            continue;
        }
        Shell r = sh(std::string(MKDIST_BIN) + " image " + q((disks / d).string()) + " " + q(img) +
                     " 2>/dev/null");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    std::string hd = t.path("hd.img").string();
    mkfs(hd, kb, options);
    t.write("AUTOEXEC.OS2", autoexec);
    t.write("CONFIG.OS2", config);
    mput(hd, t.path("AUTOEXEC.OS2").string(), "AUTOEXEC.OS2");
    mput(hd, t.path("CONFIG.OS2").string(), "CONFIG.OS2");
    t.disk("prog");
    t.write("bin/faxconf", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/called\"\n");
    fs::permissions(t.path("bin/faxconf"), fs::perms::owner_all);
}

const char *map = "A=disk1.img|disk2.img|disk3.img,floppy;C=hd.img,hard";

// Every entry of an image as mdir lists it: path -> "<DIR>" or "SIZE DATE H:MM".
std::map<std::string, std::string> listing(const std::string &image) {
    std::map<std::string, std::string> out;
    Shell r = mtool("mdir", image, "-/ -a ::");
    std::stringstream lines(r.out);
    std::string line, dir;
    while (std::getline(lines, line)) {
        if (line.rfind("Directory for ::/", 0) == 0) {
            dir = line.substr(17);
            if (!dir.empty()) dir += "/";
            continue;
        }
        if (line.size() < 13 || line[0] == ' ' || line[8] != ' ') continue;
        auto trim = [](std::string x) { return x.substr(0, x.find_last_not_of(' ') + 1); };
        std::string name = trim(line.substr(0, 8)), ext = trim(line.substr(9, 3));
        if (name == "." || name == "..") continue;
        std::stringstream rest(line.substr(12));
        std::string size, date, tod;
        rest >> size >> date >> tod;
        out[dir + name + (ext.empty() ? "" : "." + ext)] =
            size == "<DIR>" ? size : size + " " + date + " " + tod;
    }
    return out;
}

std::map<std::string, std::string> env(const e2e::Tree &t) {
    return {{"COMSPEC", "C:\\OS2\\CMD.EXE"},
            {"PATH", t.path("bin").string() + ":" + getenv("PATH")}};
}

} // namespace

TEST(DemoFromImages, InstallsIntoAHardDiskImageThatChecksCleanAndReadsBack) {
    for (bool by_tools : {false, true}) {
        SCOPED_TRACE(by_tools ? "floppies by mkfs.fat and mcopy" : "floppies by mkdist image");
        e2e::Tree t;
        setup(t, 32768, "-F 16", by_tools);
        auto r = t.run(map, keys, env(t), {}, "prog/INSTALL");
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        EXPECT_NE(r.transcript.find("[EXEC FAXCONF"), std::string::npos) << r.transcript;
        EXPECT_TRUE(t.exists("bin/called"));
        EXPECT_NE(r.transcript.find("[DISK A: 3 \"FaxLine Demo Disk 3\"]"), std::string::npos)
            << r.transcript;

        std::string hd = t.path("hd.img").string();
        Shell check = fsck(hd);
        EXPECT_EQ(check.status, 0) << check.out;
        for (const char *f : {"README.TXT", "BIN/FAXSEND.EXE", "BIN/FAXRECV.EXE", "BIN/FAXDRV.SYS",
                              "DOC/MANUAL.TXT", "HELP/SEND.HLP"})
            EXPECT_EQ(mget(hd, std::string("FAXDEMO/") + f),
                      e2e::read_file(sources / fs::path(f).filename()))
                << f;
        EXPECT_EQ(mget(hd, "FAXDEMO/FONTS/COVER.FNT"), e2e::read_file(disks / "gen/COVER.FNT"));
        EXPECT_EQ(mget(hd, "FAXDEMO/BIN/BOARD.CFG"), "BOARD=SINGLE\r\nCHANNELS=1\r\n");
        EXPECT_EQ(mget(hd, "AUTOEXEC.BAK"), autoexec);
        EXPECT_EQ(
            mget(hd, "AUTOEXEC.OS2"),
            "PATH C:\\OS2;C:\\OS2\\SYSTEM;C:\\FAXDEMO\\BIN\r\nSET DPATH=C:\\OS2\r\nSET ORVX=C:\\FAXDEMO\r\n");
        std::string cfg = mget(hd, "CONFIG.OS2");
        EXPECT_NE(cfg.find("DEVICE=C:\\FAXDEMO\\BIN\\FAXDRV.SYS\r\n"), std::string::npos) << cfg;
        Shell queue = mtool("mdir", hd, "-b ::FAXDEMO");
        EXPECT_NE(queue.out.find("QUEUE"), std::string::npos) << queue.out;
        // The same installation into a host directory gives the same files, sizes and
        // dates (those that come from the disks; what the run makes now is dated now).
        t.write("c/AUTOEXEC.OS2", autoexec);
        t.write("c/CONFIG.OS2", config);
        time_t started = time(nullptr) - 1;
        auto d = t.run("A=disk1.img|disk2.img|disk3.img,floppy;C=c,hard", keys, env(t), {},
                       "prog/INSTALL");
        ASSERT_EQ(d.status, 0) << d.transcript;
        std::map<std::string, std::string> on_image = listing(hd), on_host;
        for (auto &e : fs::recursive_directory_iterator(t.path("c"))) {
            std::string rel = e.path().lexically_relative(t.path("c")).string();
            struct stat st;
            stat(e.path().c_str(), &st);
            std::string when;
            if (!e.is_directory() && st.st_mtime < started) {
                char buf[32];
                struct tm tm;
                localtime_r(&st.st_mtime, &tm);
                strftime(buf, sizeof buf, " %Y-%m-%d ", &tm);
                when = buf + std::to_string(tm.tm_hour) + ":" + (tm.tm_min < 10 ? "0" : "") +
                       std::to_string(tm.tm_min);
            }
            on_host[rel] = e.is_directory() ? "<DIR>" : std::to_string(e.file_size()) + when;
            if (when.empty() && on_image.count(rel)) { // dated by the run: the size alone
                std::string &v = on_image[rel];
                v = v.substr(0, v.find(' '));
            }
        }
        EXPECT_EQ(on_image, on_host);
        // Every file it made is as DOS makes one: archive, nothing else.
        Shell attrs = mtool("mattrib", hd, "-/ ::FAXDEMO");
        std::stringstream rows(attrs.out);
        int files = 0;
        for (std::string row; std::getline(rows, row);) {
            size_t at = row.find("::/");
            if (at == std::string::npos || on_image[row.substr(at + 3)] == "<DIR>") continue;
            files++;
            EXPECT_EQ(row.substr(0, 8), "  A     ") << row;
        }
        EXPECT_GE(files, 12) << attrs.out;
        // The distribution images are only read.
        for (int n = 1; n <= 3; n++) {
            Shell c = fsck(t.path("disk" + std::to_string(n) + ".img").string());
            EXPECT_EQ(c.status, 0) << c.out;
        }
    }
}

TEST(DemoFromImages, AHardDiskTooSmallFillsUpWithARealDiskFull) {
    e2e::Tree t;
    setup(t, 48, "-F 12 -r 32");
    // The answers, then Esc for the error window.
    auto r =
        t.run(map, "Up Enter Enter Enter Enter Enter Enter Enter Esc", env(t), {}, "prog/INSTALL");
    // The run ends as it ends on a full host directory; what matters here is that the
    // table really filled and the volume stays sound.
    EXPECT_NE(r.status, 0) << r.transcript << r.err;
    EXPECT_FALSE(t.exists("bin/called"));
    EXPECT_NE(r.transcript.find("no space left on drive C:"), std::string::npos) << r.transcript;
    Shell check = fsck(t.path("hd.img").string());
    EXPECT_EQ(check.status, 0) << check.out;
}

TEST(DemoFromImages, ADamagedDistributionImageGivesAnErrorNotACrash) {
    e2e::Tree t;
    setup(t, 32768, "-F 16");
    // The split font's chain on disk 2 loops back on itself after its second cluster.
    std::string disk2 = t.path("disk2.img").string(), why;
    unsigned first;
    {
        auto v = FatVolume::open(disk2, 0, false, why);
        ASSERT_TRUE(v) << why;
        FatEntry e;
        ASSERT_EQ(v->find(v->root_entry(), "FONTS.RED", e), 0);
        first = e.cluster;
    }
    std::string bytes = support::read_file(disk2);
    for (int copy = 0; copy < 2; copy++) { // 1.44M: tables of 9 sectors after the boot sector
        unsigned c = first + 1;
        unsigned char *p = (unsigned char *)&bytes[512 + copy * 9 * 512 + c + c / 2];
        unsigned old = p[0] | p[1] << 8;
        old = c & 1 ? (old & 0xF) | first << 4 : (old & 0xF000) | first;
        p[0] = (unsigned char)old;
        p[1] = (unsigned char)(old >> 8);
    }
    support::write_file(disk2, bytes);
    auto r = t.run(map, std::string(keys) + " Esc Esc Esc Esc Esc Esc", env(t), {}, "prog/INSTALL");
    EXPECT_TRUE(r.status == 1 || r.status == 2) << r.status << r.transcript << r.err;
    EXPECT_NE(r.transcript.find("[WINDOW ERROR]"), std::string::npos) << r.transcript;
    EXPECT_FALSE(t.exists("bin/called"));
    EXPECT_EQ(support::read_file(disk2), bytes); // a distribution image is only read
    Shell check = fsck(t.path("hd.img").string());
    EXPECT_EQ(check.status, 0) << check.out;
}

TEST(DemoFromImages, ARunStoppedAtAnyMomentLeavesAConsistentHardDisk) {
    e2e::Tree t;
    setup(t, 32768, "-F 16");
    std::string hd = t.path("hd.img").string(), clean = support::read_file(hd);
    std::mt19937 g(7);
    for (int round = 0; round < 6; round++) {
        support::write_file(hd, clean);
        // The installer itself, started here so that it is the one stopped.
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(t.path("prog").c_str()) != 0) _exit(127);
            setenv("INSTALL_CONSOLE", "headless", 1);
            setenv("INSTALL_KEYS", keys, 1);
            setenv("INSTALL_DRIVES", t.absolute_drives(map).c_str(), 1);
            for (auto &[k, v] : env(t)) setenv(k.c_str(), v.c_str(), 1);
            execl("./INSTALL", "./INSTALL", (char *)nullptr);
            _exit(127);
        }
        usleep(2000 + g() % 40000);
        kill(pid, SIGTERM);
        int st;
        waitpid(pid, &st, 0);
        Shell check = fsck(hd);
        EXPECT_EQ(check.status, 0) << "round " << round << ":\n" << check.out;
    }
}

// The demo's end: faxconf itself, handed over to by the installer, writes its files
// into the hard-disk image; on a write-protected or full image it says so and the
// volume stays sound.
TEST(DemoFromImages, FaxconfWritesItsFilesIntoTheHardDiskImage) {
    e2e::Tree t;
    setup(t, 32768, "-F 16");
    std::map<std::string, std::string> real = {
        {"COMSPEC", "C:\\OS2\\CMD.EXE"},
        {"PATH", std::string(BUILD_DIR) + ":" + getenv("PATH")},
        {"FAXCONF_PORTS", "sim:" + std::string(SOURCE_DIR) + "/examples/demo/boards.sim"}};
    auto r = t.run(map, keys, real, {}, "prog/INSTALL");
    EXPECT_EQ(r.status, 5) << r.out << r.err; // faxconf's status: the channels it found
    std::string hd = t.path("hd.img").string();
    Shell check = fsck(hd);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(mget(hd, "FAXDEMO/ORVX.$DC").rfind("chassis 1\r\nbuffers 10\r\nnumchan 5\r\n", 0),
              0u);
    EXPECT_EQ(mget(hd, "FAXDEMO/OV.BAT"), "SET ORVX=C:\\FAXDEMO\r\nC:\\FAXDEMO\\txmgr -a0");
    EXPECT_EQ(mget(hd, "FAXDEMO/ORVX.CVR"),
              "FROM:        FaxLine Demo user\r\n             FAX:\t+1 555 0100\r\n"
              "             VOICE:\t+1 555 0199");

    struct Case {
        const char *what, *option;
        unsigned kb;
        int status;
        const char *says;
    } cases[] = {
        {"write-protected", ",ro", 1440, 255, "Error opening ORVX.$DC file."},
        {"full", "", 48, 253, "Error writing to ORVX.$DC file."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string img = t.path(std::string(c.what) + ".img").string();
        mkfs(img, c.kb, "-F 12 -r 32");
        ASSERT_EQ(mtool("mmd", img, "::FAXDEMO").status, 0);
        if (!*c.option) { // all but 512 bytes taken: too little for ORVX.$DC
            std::string why;
            auto v = FatVolume::open(img, 0, false, why);
            ASSERT_TRUE(v) << why;
            t.write("filler", std::string(v->free_bytes() - 512, 'f'));
            mput(img, t.path("filler").string(), "FILLER");
        }
        std::string before = support::read_file(img);
        Shell f =
            sh("cd " + q(t.path("").string()) + " && INSTALL_DRIVES=" + q("C=" + img + c.option) +
               " FAXCONF_PORTS=" + q(real["FAXCONF_PORTS"]) + " " + FAXCONF_BIN +
               " 1 0 fax 'C:\\FAXDEMO' 5 voice sender </dev/null");
        EXPECT_EQ(f.status, c.status) << f.out;
        EXPECT_NE(f.out.find(c.says), std::string::npos) << f.out;
        if (*c.option) {
            EXPECT_EQ(support::read_file(img), before);
        }
        Shell sound = fsck(img);
        EXPECT_EQ(sound.status, 0) << sound.out;
    }
}
