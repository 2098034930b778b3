// The FAT volume of any disk image: opened, read through and changed. Whatever the
// image holds, nothing crashes or hangs, reading leaves every byte of the image as it
// was, no write lands outside it (the file keeps its size, its first sector is never
// written), a file made and written reads back as written, and the allocation table
// on the image agrees with the free space the volume reported.
//
// Input: byte 0 picks the partition (0 for the usual search, 1..4 part=), byte 1 and 2
// the sizes written, then the image.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fatimage/fat_volume.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string image;

struct Walk {
    std::vector<FatEntry> files, dirs;
};

// Every entry below dir, a few levels deep and a few hundred entries at most (the
// volume itself refuses loops; the bounds keep one input fast).
void walk(FatVolume &v, const FatEntry &dir, int depth, Walk &w) {
    std::vector<FatEntry> list;
    if (v.list(dir, list) != 0) return;
    for (const FatEntry &e : list) {
        if (w.files.size() + w.dirs.size() > 300) return;
        if (!strcmp(e.name, ".") || !strcmp(e.name, "..")) continue;
        FatEntry again;
        v.find(dir, e.name, again);
        if (e.is_dir()) {
            w.dirs.push_back(e);
            if (depth < 4) walk(v, e, depth + 1, w);
        } else {
            w.files.push_back(e);
        }
    }
}

void read_all(FatVolume &v, const Walk &w) {
    std::vector<char> buf(70000);
    for (const FatEntry &f : w.files) {
        uint32_t done;
        v.read(f, 0, buf.data(), (uint32_t)buf.size(), done);
        if (done > buf.size())
            fuzz::child_fail("read %u bytes into a buffer of %zu", done, buf.size());
        v.read(f, f.size > 10 ? f.size - 10 : 0, buf.data(), 100, done);
    }
    v.label();
}

std::vector<char> pattern(size_t n, char seed) {
    std::vector<char> p(n);
    for (size_t i = 0; i < n; i++) p[i] = (char)(seed + i * 7 + (i >> 9));
    return p;
}

int part;

// A file made in dir, written in two pieces with a gap between, must read back so, and
// (when dir is the root or one of its directories, named by in) from the image itself.
void make_file(FatVolume &v, const FatEntry &dir, const char *name, size_t n1, size_t n2,
               const char *in = nullptr, bool check_image = false) {
    FatEntry f;
    if (v.create(dir, name, 0x20, 0x5A210000, f) != 0) return;
    std::vector<char> want = pattern(n1, name[0]), more = pattern(n2, name[1]);
    if (v.write(f, 0, want.data(), (uint32_t)n1, 0) != 0) return;
    size_t at = n1 + 100;
    if (v.write(f, (uint32_t)at, more.data(), (uint32_t)n2, 0) != 0) return;
    if (n2) {
        want.resize(at, 0);
        want.insert(want.end(), more.begin(), more.end());
    }
    std::vector<char> got(want.size() + 16);
    uint32_t done = 0;
    int rc = v.read(f, 0, got.data(), (uint32_t)got.size(), done);
    if (rc != 0 || done != want.size() || memcmp(got.data(), want.data(), want.size()))
        fuzz::child_fail("%s: written %zu bytes, read back %u (error %d) or different", name,
                         want.size(), done, rc);
    if (!check_image) return;
    // Written through: a second look at the image, with nothing of the first's memory.
    std::string why;
    auto fresh = FatVolume::open(image, part, false, why);
    FatEntry d = fresh ? fresh->root_entry() : FatEntry(), again;
    if (!fresh || (in && fresh->find(d, in, d) != 0) || fresh->find(d, name, again) != 0)
        fuzz::child_fail("%s: written, yet not on the image", name);
    std::vector<char> seen(want.size() + 16);
    rc = fresh->read(again, 0, seen.data(), (uint32_t)seen.size(), done);
    if (rc != 0 || done != want.size() || memcmp(seen.data(), want.data(), want.size()))
        fuzz::child_fail("%s: the image holds %u bytes (error %d) or other bytes than written",
                         name, done, rc);
}

void change(FatVolume &v, Walk &w, size_t n1, size_t n2) {
    FatEntry root = v.root_entry();
    make_file(v, root, "NEW.TXT", n1, n2, nullptr, true);
    FatEntry dir;
    if (v.mkdir(root, "NEWDIR", 0x5A210000, dir) == 0) {
        make_file(v, dir, "IN.DAT", n2, n1, "NEWDIR", true);
        FatEntry in;
        if (v.find(dir, "IN.DAT", in) == 0) v.rename(in, root, "MOVED.DAT");
    }
    if (!w.dirs.empty()) {
        make_file(v, w.dirs[0], "SUB.TXT", n1 / 2, 0);
        FatEntry d = w.dirs.back();
        v.rename(d, root, "RENAMED");
    }
    if (!w.files.empty()) {
        FatEntry f = w.files[0];
        v.write(f, f.size, "appended", 8, 0);
        v.set_attr(f, 0x21);
        v.set_time(f, 0x5A210000);
    }
    if (w.files.size() > 1) {
        FatEntry f = w.files[1];
        v.truncate(f, f.size / 2, 0);
        FatEntry tmp;
        if (v.create(root, "TMP.$$$", 0x20, 0, tmp) == 0 &&
            v.write(tmp, 0, "replacement", 11, 0) == 0)
            v.replace(tmp, f);
    }
    if (w.files.size() > 2) {
        FatEntry f = w.files[2];
        v.remove(f);
    }
    for (const FatEntry &d : w.dirs) v.remove(d); // only empty ones go
    // Filling the volume up ends in disk full, not in damage.
    if (v.free_bytes() <= (1u << 20)) {
        FatEntry big;
        if (v.create(root, "BIG.BIN", 0x20, 0, big) == 0) {
            std::vector<char> chunk(8192, 'b');
            for (uint32_t at = 0, k = 0; k < 200; k++, at += (uint32_t)chunk.size())
                if (v.write(big, at, chunk.data(), (uint32_t)chunk.size(), 0) != 0) break;
            v.truncate(big, 1000, 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    image = fuzz::scratch("fat") + "/disk.img";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    part = data[0] % 5;
    size_t n1 = data[1] * 37u, n2 = data[2] * 53u;
    const uint8_t *img = data + 3;
    size_t bytes = size - 3;
    fuzz::put_file(image, img, bytes);

    std::string why;
    {
        // Reading alone changes nothing.
        auto v = FatVolume::open(image, part, true, why);
        if (!v) return 0;
        Walk w;
        walk(*v, v->root_entry(), 0, w);
        read_all(*v, w);
        std::string now = fuzz::get_file(image);
        if (now.size() != bytes || memcmp(now.data(), img, bytes))
            fuzz::child_fail("reading the volume changed the image");
    }
    uint64_t free_after;
    {
        auto v = FatVolume::open(image, part, true, why);
        if (!v) fuzz::child_fail("opened once, refused the second time: %s", why.c_str());
        Walk w;
        walk(*v, v->root_entry(), 0, w);
        change(*v, w, n1, n2);
        free_after = v->free_bytes();
    }
    std::string now = fuzz::get_file(image);
    if (now.size() != bytes)
        fuzz::child_fail("the image grew from %zu to %zu bytes", bytes, now.size());
    if (memcmp(now.data(), img, 512)) fuzz::child_fail("the first sector of the image was written");
    // What the changes left is a volume again, and its table counts as the volume did.
    auto v = FatVolume::open(image, part, true, why);
    if (!v) fuzz::child_fail("the changed image is refused: %s", why.c_str());
    if (v->free_bytes() != free_after)
        fuzz::child_fail("free space %llu in memory, %llu on the image",
                         (unsigned long long)free_after, (unsigned long long)v->free_bytes());
    Walk w;
    walk(*v, v->root_entry(), 0, w);
    read_all(*v, w);
    return 0;
}
