// A directory inside a drive swapped for a link to outside it, over and over, while the
// layer makes, writes, renames, deletes and marks files in it: whatever the moment of
// the swap, nothing is made or changed outside. Both ways of resolving beneath the root
// are run: the kernel's and the walk of single steps.
#include "fixture.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "install/runtime/os_hostdir.h"

namespace {

TEST(LinkRace, NothingLandsOutsideWhileADirectoryIsSwappedForALink) {
    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "walk" : "openat2");
        HostTree t;
        t.dir("c/APP/SUB/DEEP");
        t.dir("outside/DEEP");
        ASSERT_EQ(symlink(t.path("outside").c_str(), t.path("c/SWAP").c_str()), 0);
        struct stat outside_before;
        ASSERT_EQ(stat(t.path("outside").c_str(), &outside_before), 0);
        map_drives("C=" + t.path("c"));
        hd_force_walk(walk);

        std::atomic<bool> stop{false};
        std::atomic<long> swaps{0};
        const std::string sub = t.path("c/APP/SUB"), swap = t.path("c/SWAP");
        std::thread swapper([&] {
            while (!stop)
                if (renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0)
                    swaps++;
        });
        int made = 0;
        for (int i = 0; i < 2000; i++) {
            char name[64], other[64], dir[64];
            std::snprintf(name, sizeof name, "C:\\APP\\SUB\\DEEP\\F%04d.DAT", i);
            std::snprintf(other, sizeof other, "C:\\APP\\SUB\\R%04d.DAT", i);
            std::snprintf(dir, sizeof dir, "C:\\APP\\SUB\\D%04d", i);
            int h;
            unsigned done;
            if (os_open(name, OS_WRITE, OS_CREATE_REPLACE, &h) == 0) {
                os_write(h, "data", 4, &done);
                os_close(h);
                made++;
            }
            os_set_attr(name, OS_A_RDONLY | OS_A_HIDDEN);
            os_set_attr(name, OS_A_ARCH);
            os_set_attr("C:\\APP\\SUB", OS_A_HIDDEN);
            os_rename(name, other);
            if (i % 3 == 0) os_delete(other);
            if (i % 5 == 0) os_mkdir(dir);
        }
        stop = true;
        swapper.join();
        hd_force_walk(false);
        EXPECT_GT(swaps.load(), 100);
        EXPECT_GT(made, 0);

        int strays = 0;
        std::string some;
        for (auto &e : fs::recursive_directory_iterator(t.path("outside")))
            if (e.path() != t.path("outside/DEEP") && strays++ < 5)
                some += e.path().string() + "\n";
        EXPECT_EQ(strays, 0) << some;
        struct stat outside_after;
        ASSERT_EQ(stat(t.path("outside").c_str(), &outside_after), 0);
        EXPECT_EQ(outside_after.st_mode, outside_before.st_mode);
        char attr[32];
        EXPECT_LT(getxattr(t.path("outside").c_str(), "user.dos.attrib", attr, sizeof attr), 0);
        EXPECT_LT(getxattr(t.path("outside/DEEP").c_str(), "user.dos.attrib", attr, sizeof attr),
                  0);
    }
}

} // namespace
