// The FAT volume library against the independent tools: what mkfs.fat and mcopy make
// reads back byte for byte, what the module writes reads back with mtools and checks
// clean with fsck.fat (also when full, and when the writer is stopped at any moment),
// and damaged images give errors, never a crash or a write outside the image.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

#include "fatimage/fat_volume.h"
#include "install/runtime/os.h" // os_pack_time: the packed times INSTALL hands in
#include "tests/images/image_util.h"

namespace {

std::unique_ptr<FatVolume> open_ok(const std::string &image, int part = 0, bool rw = true) {
    std::string why;
    auto v = FatVolume::open(image, part, rw, why);
    EXPECT_TRUE(v) << image << ": " << why;
    return v;
}

// The entry of a path "DIR/SUB/NAME" below the root.
int lookup(FatVolume &v, const std::string &path, FatEntry &e) {
    e = v.root_entry();
    std::stringstream s(path);
    std::string part;
    while (std::getline(s, part, '/')) {
        if (part.empty()) continue;
        FatEntry next;
        int rc = v.find(e, part, next);
        if (rc) return rc;
        e = next;
    }
    return 0;
}

std::string read_all(FatVolume &v, const std::string &path) {
    FatEntry e;
    if (lookup(v, path, e)) return "<missing>";
    std::string out(e.size, '\0');
    uint32_t done = 0;
    // In odd pieces, so that reads across cluster edges are exercised.
    for (uint32_t at = 0; at < e.size;) {
        uint32_t n = std::min<uint32_t>(1237, e.size - at);
        if (v.read(e, at, &out[at], n, done) != 0 || done != n) return "<read failed>";
        at += n;
    }
    return out;
}

int write_file(FatVolume &v, const std::string &dir, const std::string &name,
               const std::string &bytes, uint32_t stamp = 0, size_t piece = 3000) {
    FatEntry d, f;
    int rc = lookup(v, dir, d);
    if (rc) return rc;
    rc = v.create(d, name, 0x20, stamp, f);
    if (rc) return rc;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t n = std::min(piece, bytes.size() - at);
        rc = v.write(f, (uint32_t)at, bytes.data() + at, (uint32_t)n, stamp);
        if (rc) return rc;
    }
    return 0;
}

// mkfs.fat's formats, each filled by mcopy with a tree of files.
struct Format {
    const char *what;
    unsigned kb;
    const char *options;
    int bits;
};
const Format FORMATS[] = {
    {"160K floppy", 160, "-F 12", 12},     {"360K floppy", 360, "-F 12", 12},
    {"1.44M floppy", 1440, "-F 12", 12},   {"2.88M floppy", 2880, "-F 12", 12},
    {"16M hard disk", 16384, "-F 16", 16},
};

} // namespace

TEST(FatVolumeRead, FilesOfMcopyReadBackByteForByteInEveryFormat) {
    for (const Format &f : FORMATS) {
        SCOPED_TRACE(f.what);
        TempDir t;
        std::string img = t.path("d.img");
        mkfs(img, f.kb, std::string(f.options) + " -n PRODUCT");
        std::map<std::string, std::string> files = {
            {"README.TXT", "hello\r\n"},
            {"EMPTY.DAT", ""},
            {"ONE.BIN", support::noise(512, 1)}, // exactly a sector
            {"BIG.BIN", support::noise(f.kb > 200 ? 70000 : 30000, 2)},
            {"SUB/DEEP/INNER.TXT", support::noise(4097, 3)},
        };
        for (auto &[name, bytes] : files) support::write_file(t.path("src/" + name), bytes);
        ASSERT_EQ(mtool("mmd", img, "::SUB ::SUB/DEEP").status, 0);
        for (auto &[name, bytes] : files) mput(img, t.path("src/" + name), name);
        // A long name beside the 8.3 ones is passed over, not misread.
        support::write_file(t.path("src/A long name.txt"), "long");
        mput(img, t.path("src/A long name.txt"), "A long name.txt");
        ASSERT_EQ(mtool("mattrib", img, "+r +h ::README.TXT").status, 0);

        auto v = open_ok(img, 0, false);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->fat_bits(), f.bits);
        EXPECT_EQ(v->label(), "PRODUCT");
        for (auto &[name, bytes] : files) EXPECT_EQ(read_all(*v, name), bytes) << name;
        // Letter case does not matter for the lookup.
        EXPECT_EQ(read_all(*v, "sub/Deep/inner.txt"), files["SUB/DEEP/INNER.TXT"]);

        FatEntry e;
        ASSERT_EQ(lookup(*v, "README.TXT", e), 0);
        EXPECT_EQ(e.attr & 0x07, 0x03); // read-only and hidden as mattrib set them
        struct stat st;
        stat(t.path("src/README.TXT").c_str(), &st);
        EXPECT_EQ(((unsigned long)e.date << 16) | e.time, os_pack_time(st.st_mtime));

        std::vector<FatEntry> root;
        ASSERT_EQ(v->list(v->root_entry(), root), 0);
        std::vector<std::string> names;
        for (auto &x : root) names.push_back(x.name);
        EXPECT_EQ(names.size(), 6u) << testing::PrintToString(names); // 5 + the short alias
        // The free space is the table's: mdir says the same.
        Shell dir = mtool("mdir", img, "::");
        std::string freebytes = std::to_string(v->free_bytes());
        std::string grouped;
        for (size_t i = 0; i < freebytes.size(); i++) {
            if (i && (freebytes.size() - i) % 3 == 0) grouped += ' ';
            grouped += freebytes[i];
        }
        EXPECT_NE(dir.out.find(grouped + " bytes free"), std::string::npos) << dir.out;
    }
}

TEST(FatVolumeRead, PartitionedDisksAndOldFloppiesWithoutParameters) {
    TempDir t;
    // The first FAT partition of an MBR disk, FAT32 and FAT16, and part= choosing one.
    std::string d32 = t.path("d32.img"), d16 = t.path("d16.img");
    mkdisk(d32, 34 * 1024, 0x0C, 1, "-F 32 -s 1");
    mkdisk(d16, 8192, 0x06, 2, "-F 16 -s 1");
    std::string data = support::noise(100000, 7);
    support::write_file(t.path("x.bin"), data);
    mput(d32 + "@@1M", t.path("x.bin"), "X.BIN");
    mput(d16 + "@@1M", t.path("x.bin"), "X.BIN");
    for (auto [img, part, bits] : {std::tuple{d32, 0, 32}, {d16, 0, 16}, {d16, 2, 16}}) {
        auto v = open_ok(img, part, false);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->fat_bits(), bits);
        EXPECT_EQ(read_all(*v, "X.BIN"), data);
    }
    std::string why;
    EXPECT_FALSE(FatVolume::open(d16, 1, false, why));
    EXPECT_NE(why.find("partition 1"), std::string::npos) << why;

    // A 360K floppy whose boot sector carries no parameters: known by size and media byte.
    std::string old = t.path("old.img");
    mkfs(old, 360, "-F 12");
    support::write_file(t.path("o.txt"), "old floppy");
    mput(old, t.path("o.txt"), "O.TXT");
    {
        std::fstream f(old, std::ios::in | std::ios::out | std::ios::binary);
        std::string zero(512, '\0');
        f.write(zero.data(), 512);
    }
    auto v = open_ok(old, 0, false);
    ASSERT_TRUE(v);
    EXPECT_EQ(read_all(*v, "O.TXT"), "old floppy");
}

TEST(FatVolumeWrite, WhatItWritesReadsBackWithMtoolsAndChecksClean) {
    // The floppy and hard-disk formats, and a FAT32 partition of an MBR disk (checked
    // as the volume cut out of the disk, since fsck.fat takes no offset).
    const Format fat32 = {"FAT32 partition", 34 * 1024, "-F 32 -s 1", 32};
    for (const Format &f : {FORMATS[1], FORMATS[2], FORMATS[4], fat32}) {
        SCOPED_TRACE(f.what);
        TempDir t;
        bool disk = f.bits == 32;
        std::string img = t.path("w.img"), vol = disk ? img + "@@1M" : img;
        if (disk)
            mkdisk(img, f.kb, 0x0C, 1, f.options);
        else
            mkfs(img, f.kb, f.options);
        support::write_file(t.path("keep.txt"), "kept by mcopy");
        mput(vol, t.path("keep.txt"), "KEEP.TXT");
        support::write_file(t.path("Long Name Here.txt"), "long");
        mput(vol, t.path("Long Name Here.txt"), "Long Name Here.txt");
        auto v = open_ok(img);
        ASSERT_TRUE(v);
        uint32_t stamp = (uint32_t)os_pack_time(946684800 + 3600 * 5 + 62); // 2000-01-01
        std::string big = support::noise(f.kb > 1000 ? 200000 : 60000, 11);
        FatEntry root = v->root_entry(), dir, sub;
        ASSERT_EQ(v->mkdir(root, "prod", stamp, dir), 0);
        ASSERT_EQ(v->mkdir(dir, "BIN", stamp, sub), 0);
        ASSERT_EQ(write_file(*v, "PROD/BIN", "APP.EXE", big, stamp), 0);
        ASSERT_EQ(write_file(*v, "PROD", "README.TXT", "first\r\n", stamp), 0);
        // Appending, replacing by truncation, a file of nothing.
        FatEntry e;
        ASSERT_EQ(lookup(*v, "PROD/README.TXT", e), 0);
        ASSERT_EQ(v->write(e, e.size, "second\r\n", 8, stamp), 0);
        ASSERT_EQ(write_file(*v, "", "GONE.TMP", support::noise(5000, 12)), 0);
        ASSERT_EQ(lookup(*v, "GONE.TMP", e), 0);
        ASSERT_EQ(v->truncate(e, 100, 0), 0);
        ASSERT_EQ(write_file(*v, "", "ZERO.DAT", ""), 0);
        // Renaming in place, into another directory, and deleting; the long name of a
        // file renamed goes with its old name, others stay.
        ASSERT_EQ(lookup(*v, "GONE.TMP", e), 0);
        ASSERT_EQ(v->rename(e, dir, "CUT.DAT"), 0);
        ASSERT_EQ(lookup(*v, "KEEP.TXT", e), 0);
        ASSERT_EQ(v->rename(e, root, "KEPT.TXT"), 0);
        ASSERT_EQ(write_file(*v, "", "DEL.ME", support::noise(3000, 13)), 0);
        ASSERT_EQ(lookup(*v, "DEL.ME", e), 0);
        ASSERT_EQ(v->remove(e), 0);
        // A directory moved below another, and attributes and dates.
        FatEntry moved, other;
        ASSERT_EQ(v->mkdir(root, "MOVED", stamp, moved), 0);
        ASSERT_EQ(write_file(*v, "MOVED", "IN.TXT", "inside"), 0);
        ASSERT_EQ(v->rename(moved, dir, "MOVED"), 0);
        ASSERT_EQ(v->rename(dir, moved, "LOOP"), FAT_E_ACCESS_DENIED); // below itself
        ASSERT_EQ(lookup(*v, "PROD/README.TXT", e), 0);
        ASSERT_EQ(v->set_attr(e, 0x01 | 0x04 | 0x20), 0);
        ASSERT_EQ(v->set_time(e, stamp), 0);
        // Many files: the subdirectory grows past its first cluster.
        for (int i = 0; i < 40; i++)
            ASSERT_EQ(
                write_file(*v, "PROD/BIN", "F" + std::to_string(i) + ".TXT", std::to_string(i)), 0);
        ASSERT_EQ(v->mkdir(root, "EMPTY", stamp, other), 0);
        ASSERT_EQ(lookup(*v, "EMPTY", other), 0);
        ASSERT_EQ(v->remove(other), 0);
        ASSERT_EQ(lookup(*v, "PROD", dir), 0);
        EXPECT_EQ(v->remove(dir), FAT_E_ACCESS_DENIED); // not empty
        v.reset();
        if (disk) {
            std::string whole = support::read_file(img);
            img = t.path("part.img");
            support::write_file(img, whole.substr(1048576));
        }

        Shell check = fsck(img);
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(mget(img, "PROD/BIN/APP.EXE"), big);
        EXPECT_EQ(mget(img, "PROD/README.TXT"), "first\r\nsecond\r\n");
        EXPECT_EQ(mget(img, "PROD/CUT.DAT"), support::noise(5000, 12).substr(0, 100));
        EXPECT_EQ(mget(img, "KEPT.TXT"), "kept by mcopy");
        EXPECT_EQ(mget(img, "PROD/MOVED/IN.TXT"), "inside");
        EXPECT_EQ(mget(img, "PROD/BIN/F39.TXT"), "39");
        EXPECT_EQ(mget(img, "ZERO.DAT"), "");
        EXPECT_EQ(mget(img, "Long Name Here.txt"), "long");
        Shell dir_list = mtool("mdir", img, "-a ::");
        EXPECT_EQ(dir_list.out.find("GONE"), std::string::npos) << dir_list.out;
        EXPECT_EQ(dir_list.out.find("DEL"), std::string::npos) << dir_list.out;
        EXPECT_EQ(dir_list.out.find("EMPTY"), std::string::npos) << dir_list.out;
        Shell attrs = mtool("mattrib", img, "::PROD/README.TXT");
        EXPECT_EQ(attrs.out.substr(0, 8), "  A  S R") << attrs.out;
        Shell when = mtool("mdir", img, "-a ::PROD");
        size_t line = when.out.find("README   TXT");
        ASSERT_NE(line, std::string::npos) << when.out;
        std::string row = when.out.substr(line, when.out.find('\n', line) - line);
        EXPECT_NE(row.find("2000-01-01   5:01"), std::string::npos) << row;
    }
}

TEST(FatVolumeWrite, FillingUpEndsWithDiskFullAndAConsistentVolume) {
    TempDir t;
    std::string img = t.path("f.img");
    mkfs(img, 360, "-F 12");
    auto v = open_ok(img);
    ASSERT_TRUE(v);
    uint64_t total_free = v->free_bytes();
    int rc = 0, n = 0;
    for (; rc == 0 && n < 100; n++)
        rc =
            write_file(*v, "", "F" + std::to_string(n) + ".DAT", support::noise(50000, n), 0, 8192);
    EXPECT_EQ(rc, FAT_E_DISK_FULL);
    // The refused write changed nothing: the file holds what was written before it.
    FatEntry e;
    std::string last = "F" + std::to_string(n - 1) + ".DAT";
    ASSERT_EQ(lookup(*v, last, e), 0);
    EXPECT_EQ(e.size % 8192, 0u);
    EXPECT_LT(v->free_bytes(), 8192u);
    EXPECT_LT(total_free, (uint64_t)n * 50000);
    v.reset();
    Shell check = fsck(img);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(mget(img, last), support::noise(50000, n - 1).substr(0, e.size));
    EXPECT_EQ(mget(img, "F0.DAT"), support::noise(50000, 0));
}

TEST(FatVolumeWrite, AWriterStoppedAtAnyMomentLeavesAConsistentVolume) {
    TempDir t;
    std::string img = t.path("k.img");
    std::mt19937 g(2026);
    for (int round = 0; round < 8; round++) {
        mkfs(img, 1440, "-F 12");
        pid_t child = fork();
        if (child == 0) {
            // Writes, replaces, renames and deletes until it is stopped.
            std::string why;
            auto v = FatVolume::open(img, 0, true, why);
            FatEntry root = v->root_entry(), d;
            v->mkdir(root, "DIR", 0, d);
            for (int i = 0;; i++) {
                std::string name = "T" + std::to_string(i % 30) + ".TMP";
                FatEntry f;
                if (lookup(*v, "DIR/" + name, f) == 0) v->remove(f);
                write_file(*v, "DIR", name, support::noise(1000 + (i * 7919) % 40000, i), 0, 4096);
                if (lookup(*v, "DIR/" + name, f) == 0 && i % 3 == 0)
                    v->rename(f, root, "R" + std::to_string(i % 30) + ".DAT");
                if (lookup(*v, "R" + std::to_string((i + 5) % 30) + ".DAT", f) == 0)
                    v->truncate(f, 10, 0);
            }
        }
        usleep(20000 + g() % 150000);
        kill(child, SIGTERM);
        int st;
        waitpid(child, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st));
        Shell check = fsck(img);
        EXPECT_EQ(check.status, 0) << "round " << round << ":\n" << check.out;
    }
}

TEST(FatVolumeDamage, BadImagesAreRefusedWithAReason) {
    TempDir t;
    std::string good = t.path("good.img");
    mkfs(good, 1440, "-F 12");
    std::string base = support::read_file(good);
    // A size no old floppy has, so that a boot sector without sense is not taken for one.
    std::string odd = t.path("odd.img");
    mkfs(odd, 1000, "-F 12");
    std::string odd_base = support::read_file(odd);
    int made = 0;
    auto patched = [&](size_t at, std::string bytes, size_t cut = 0, bool use_odd = false) {
        std::string s = use_odd ? odd_base : base;
        s.replace(at, bytes.size(), bytes);
        if (cut) s.resize(cut);
        std::string p = t.path("bad" + std::to_string(made++) + ".img");
        support::write_file(p, s);
        return p;
    };
    // 1.44M with clusters of two sectors: tables of 5 sectors, not the 9 of the format.
    std::string other = t.path("other.img");
    mkfs(other, 1440, "-F 12 -s 2");
    std::string other_bytes = support::read_file(other);
    other_bytes.replace(0, 512, std::string(512, '\0'));
    support::write_file(other, other_bytes);
    std::string disk = t.path("disk.img");
    mkdisk(disk, 2048, 0x83, 1, "-F 12"); // a FAT volume in a partition of another type
    support::write_file(t.path("text.img"), std::string(4096, 'x'));
    struct Case {
        const char *what;
        std::string image;
        int part;
        const char *reason;
    } cases[] = {
        {"truncated", patched(0, "", 1000000), 0, "truncated"},
        {"sector size 300", patched(11, std::string("\x2c\x01", 2), 0, true), 0, "make no sense"},
        {"no sectors per cluster", patched(13, std::string("\0", 1), 0, true), 0, "make no sense"},
        {"a table too small", patched(22, std::string("\x01\x00", 2)), 0, "too small"},
        {"data area past the end", patched(19, std::string("\x10\x00", 2)), 0, "no room"},
        {"too small to be a disk", patched(0, "", 100), 0, "too small"},
        {"a wiped boot sector on a 1.44M image", patched(0, std::string(512, '\0')), 0, ""},
        {"a wiped boot sector on a 1.44M image of another layout", other, 0, "neither"},
        {"not a disk at all", t.path("text.img"), 0, "neither"},
        {"a partition of another type", disk, 0, "no FAT12, FAT16 or FAT32 partition"},
        {"an empty partition entry", disk, 3, "partition 3"},
        {"part= on a bare volume", good, 1, "partition table"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        if (!*c.reason) { // an old format known by its media byte: taken
            EXPECT_TRUE(FatVolume::open(c.image, c.part, true, why)) << why;
            continue;
        }
        EXPECT_FALSE(FatVolume::open(c.image, c.part, true, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
}

TEST(FatVolumeDamage, DamagedChainsAndEntriesFailWithoutCrashOrStrayWrites) {
    TempDir t;
    std::string img = t.path("c.img");
    mkfs(img, 1440, "-F 12");
    support::write_file(t.path("a.bin"),
                        support::noise(3000, 1)); // clusters 2..7 on a fresh floppy
    mput(img, t.path("a.bin"), "A.BIN");
    ASSERT_EQ(mtool("mmd", img, "::SUB").status, 0); // cluster 8
    std::string image = support::read_file(img);
    const size_t fat = 512, root = 512 * 19;
    auto set12 = [&](std::string &s, unsigned c, unsigned v) {
        for (size_t copy = 0; copy < 2; copy++) {
            unsigned char *p = (unsigned char *)&s[fat + copy * 9 * 512 + c + c / 2];
            unsigned old = p[0] | p[1] << 8;
            old = c & 1 ? (old & 0xF) | v << 4 : (old & 0xF000) | v;
            p[0] = (unsigned char)old;
            p[1] = (unsigned char)(old >> 8);
        }
    };
    // Which entry of the root is which: mcopy put A.BIN first and SUB second.
    struct Case {
        const char *what;
        std::function<void(std::string &)> damage;
        const char *path; // read here, and written to
    };
    Case cases[] = {
        {"a loop in the chain", [&](std::string &s) { set12(s, 5, 3); }, "A.BIN"},
        {"a link past the end", [&](std::string &s) { set12(s, 4, 4000); }, "A.BIN"},
        {"a free cluster in the chain", [&](std::string &s) { set12(s, 3, 0); }, "A.BIN"},
        {"a file starting past the end",
         [&](std::string &s) {
             s[root + 26] = (char)0xF0;
             s[root + 27] = 0x0F;
         },
         "A.BIN"},
        {"a directory pointing past the end",
         [&](std::string &s) {
             s[root + 32 + 26] = (char)0xF0;
             s[root + 32 + 27] = 0x0F;
         },
         "SUB/X.TXT"},
        {"a directory looping", [&](std::string &s) { set12(s, 8, 8); }, "SUB/X.TXT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string s = image;
        c.damage(s);
        support::write_file(img, s);
        auto v = open_ok(img);
        ASSERT_TRUE(v);
        FatEntry e;
        std::string dir = fs::path(c.path).parent_path().string();
        if (dir.empty()) {
            ASSERT_EQ(lookup(*v, c.path, e), 0);
            char buf[4096];
            uint32_t done;
            EXPECT_EQ(v->read(e, 0, buf, sizeof buf, done), FAT_E_DATA);
            EXPECT_EQ(v->write(e, 3000, "more", 4, 0), FAT_E_DATA);
        } else {
            FatEntry d;
            ASSERT_EQ(lookup(*v, dir, d), 0);
            std::vector<FatEntry> list;
            EXPECT_EQ(v->list(d, list), FAT_E_DATA);
            EXPECT_EQ(write_file(*v, dir, "X.TXT", "x"), FAT_E_DATA);
        }
        v.reset();
        // Nothing was written anywhere: the image is as damaged as it was, no more.
        EXPECT_EQ(support::read_file(img), s);
    }
}

TEST(FatVolumeDamage, RandomlyCorruptedImagesNeverCrashOrGrow) {
    TempDir t;
    std::string img = t.path("r.img");
    mkfs(img, 360, "-F 12");
    ASSERT_EQ(mtool("mmd", img, "::D ::D/E").status, 0);
    for (int i = 0; i < 6; i++) {
        support::write_file(t.path("f"), support::noise(700 * i * i, i));
        mput(img, t.path("f"), (i % 2 ? "D/F" : "D/E/F") + std::to_string(i));
    }
    std::string image = support::read_file(img);
    std::mt19937 g(19);
    // Damage lands in the boot sector, the tables and the directories.
    for (int round = 0; round < (getenv("FUZZ_ROUNDS") ? atoi(getenv("FUZZ_ROUNDS")) : 300);
         round++) {
        std::string s = image;
        for (int k = 0; k < 6; k++) s[g() % (512 * 14)] = (char)g();
        support::write_file(img, s);
        std::string why;
        auto v = FatVolume::open(img, 0, true, why);
        if (!v) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        std::vector<FatEntry> stack{v->root_entry()}, list;
        for (int steps = 0; !stack.empty() && steps < 200; steps++) {
            FatEntry d = stack.back();
            stack.pop_back();
            if (v->list(d, list) != 0) continue;
            for (FatEntry &e : list) {
                if (!std::strcmp(e.name, ".") || !std::strcmp(e.name, "..")) continue;
                if (e.is_dir()) {
                    stack.push_back(e);
                    continue;
                }
                std::string buf(e.size < 100000 ? e.size : 100000, '\0');
                uint32_t done;
                v->read(e, 0, buf.data(), (uint32_t)buf.size(), done);
                v->write(e, e.size, "tail", 4, 0);
                v->truncate(e, 1, 0);
                if (g() % 2)
                    v->rename(e, v->root_entry(), "MOVED.TXT");
                else
                    v->remove(e);
            }
            FatEntry n, m;
            v->create(d, "NEW.TXT", 0x20, 0, n);
            v->write(n, 0, "new", 3, 0);
            v->mkdir(d, "NEWDIR", 0, m);
        }
        v.reset();
        EXPECT_EQ(fs::file_size(img), image.size());
    }
}

// Stopped after any one of its writes (as by a power cut), a run of changes leaves a
// volume whose only faults are the harmless kind an interrupted change must leave on
// FAT: clusters claimed but not yet used, or a chain longer than the size. No cluster
// is in two files, no entry points at free clusters, no directory is damaged, and every
// file holds a whole version, or the start of one, of what it was given.
TEST(FatVolumeWrite, StoppedAfterAnyWriteOnlyHarmlessFaultsRemain) {
    TempDir t;
    std::string img = t.path("p.img"), clean;
    mkfs(img, 360, "-F 12");
    const std::string old_a = support::noise(2500, 20), keep = support::noise(1500, 21);
    support::write_file(t.path("a"), old_a);
    support::write_file(t.path("k"), keep);
    mput(img, t.path("a"), "A.DAT");
    mput(img, t.path("k"), "KEEP.LOG");
    mput(img, t.path("k"), "OLD.TXT");
    clean = support::read_file(img);
    const std::string new_a = support::noise(7000, 22), b = support::noise(5000, 23),
                      more = "appended";
    // Every version a name may show, whole or cut short.
    std::map<std::string, std::vector<std::string>> versions = {
        {"A.DAT", {old_a, new_a}},   {"A.TMP", {new_a}},  {"OLD.TXT", {keep}},
        {"KEEP.LOG", {keep + more}}, {"PROD/B.DAT", {b}}, {"B2.DAT", {b}},
    };
    auto scenario = [&](FatVolume &v) {
        FatEntry root = v.root_entry(), prod, e, a;
        v.mkdir(root, "PROD", 0, prod);
        write_file(v, "", "A.TMP", new_a, 0, 3000);
        if (lookup(v, "A.TMP", e) == 0 && lookup(v, "A.DAT", a) == 0) v.replace(e, a);
        write_file(v, "PROD", "B.DAT", b, 0, 2048);
        if (lookup(v, "PROD/B.DAT", e) == 0) v.truncate(e, 1000, 0);
        if (lookup(v, "PROD/B.DAT", e) == 0) v.rename(e, root, "B2.DAT");
        if (lookup(v, "OLD.TXT", e) == 0) v.remove(e);
        if (lookup(v, "KEEP.LOG", e) == 0)
            v.write(e, e.size, more.data(), (uint32_t)more.size(), 0);
    };
    FatVolume::writes_left = 1000000;
    {
        auto v = open_ok(img);
        scenario(*v);
    }
    long long total = 1000000 - FatVolume::writes_left;
    ASSERT_GT(total, 20);
    for (long long stop = 0; stop <= total; stop++) {
        SCOPED_TRACE("stopped after " + std::to_string(stop) + " of " + std::to_string(total) +
                     " writes");
        support::write_file(img, clean);
        FatVolume::writes_left = stop;
        {
            auto v = open_ok(img);
            scenario(*v);
        }
        FatVolume::writes_left = -1;
        Shell check = fsck(img);
        std::stringstream lines(check.out);
        for (std::string line; std::getline(lines, line);) {
            static const char *harmless[] = {
                "fsck.fat ",   "Reclaimed ",        "  File size is ",    "  Truncating file",
                "FATs differ", "  Using first FAT", "Leaving filesystem", "/"};
            bool ok = line.empty() || line.find(" files, ") != std::string::npos;
            for (const char *h : harmless) ok = ok || line.rfind(h, 0) == 0;
            EXPECT_TRUE(ok) << line << "\n" << check.out;
        }
        Shell list = mtool("mdir", img, "-/ -a -b ::");
        std::stringstream names(list.out);
        for (std::string name; std::getline(names, name);) {
            if (name.rfind("::/", 0) != 0 || name.back() == '/') continue;
            std::string rel = name.substr(3), bytes = mget(img, rel);
            if (versions.count(rel) == 0) {
                EXPECT_TRUE(rel == "PROD") << "unexpected " << rel;
                continue;
            }
            bool fits = false;
            for (const std::string &whole : versions[rel])
                fits = fits ||
                       (bytes.size() <= whole.size() && whole.compare(0, bytes.size(), bytes) == 0);
            EXPECT_TRUE(fits) << rel << " holds " << bytes.size() << " bytes of no version of it";
        }
    }
}
