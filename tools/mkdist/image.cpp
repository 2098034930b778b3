// mkdist's floppy images: formats a fresh FAT12 volume of one of the standard floppy
// sizes and copies a disk directory into it (DISK.ID, libraries, plain files and any
// subdirectories, with their last-write dates), through the same FAT volume library
// (fatimage/) the installer reads images with. A directory that does not fit is an
// error, and no image is left behind.
#include "tools/mkdist/image.h"
#include "tools/mkdist/mkdist.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fatimage/fat_volume.h"

namespace fs = std::filesystem;

namespace {

// The floppy formats, as their drives read them.
struct Floppy {
    const char *name;
    unsigned kb;
    unsigned char media, per_cluster, fat_sectors, per_track, heads;
    unsigned short root_entries;
};
const Floppy FLOPPIES[] = {
    {"160K", 160, 0xFE, 1, 1, 8, 1, 64},     {"180K", 180, 0xFC, 1, 2, 9, 1, 64},
    {"320K", 320, 0xFF, 2, 1, 8, 2, 112},    {"360K", 360, 0xFD, 2, 2, 9, 2, 112},
    {"720K", 720, 0xF9, 2, 3, 9, 2, 112},    {"1200K", 1200, 0xF9, 1, 7, 15, 2, 224},
    {"1440K", 1440, 0xF0, 1, 9, 18, 2, 224}, {"2880K", 2880, 0xF0, 2, 9, 36, 2, 240},
};

const Floppy *floppy_named(const std::string &text) {
    std::string t;
    for (char c : text) t += (char)toupper((unsigned char)c);
    if (t == "1.2M") t = "1200K";
    if (t == "1.44M") t = "1440K";
    if (t == "2.88M") t = "2880K";
    for (const Floppy &f : FLOPPIES)
        if (t == f.name || t == std::to_string(f.kb * 1024ULL)) return &f;
    return nullptr;
}

void put16(unsigned char *p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
void put32(unsigned char *p, unsigned long v) {
    put16(p, (unsigned)v);
    put16(p + 2, (unsigned)(v >> 16));
}

// A volume label: capitals, at most 11 characters, none that a label may not hold.
std::string volume_label(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (out.size() == 11) break;
        c = (unsigned char)toupper(c);
        if (c < ' ' || strchr("\"*+,./:;<=>?[\\]|", c)) continue;
        out += (char)c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// An empty FAT12 volume of the format: boot sector with its parameters, both tables,
// the root directory with the label, zeroed data.
void format(const std::string &image, const Floppy &f, const std::string &label,
            unsigned long serial) {
    std::vector<unsigned char> disk(f.kb * 1024ULL, 0);
    unsigned char *b = disk.data();
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    memcpy(b + 3, "MKDIST  ", 8);
    put16(b + 11, 512);
    b[13] = f.per_cluster;
    put16(b + 14, 1);
    b[16] = 2;
    put16(b + 17, f.root_entries);
    put16(b + 19, f.kb * 2);
    b[21] = f.media;
    put16(b + 22, f.fat_sectors);
    put16(b + 24, f.per_track);
    put16(b + 26, f.heads);
    b[38] = 0x29;
    put32(b + 39, serial);
    std::string l = label.empty() ? "NO NAME" : label;
    memset(b + 43, ' ', 11);
    memcpy(b + 43, l.data(), l.size());
    memcpy(b + 54, "FAT12   ", 8);
    // Started from, it says so and waits for a key, then lets the machine go on.
    static const unsigned char code[] = {0x0E, 0x1F, 0xBE, 0x5B, 0x7C, 0xAC, 0x22, 0xC0, 0x74,
                                         0x0B, 0x56, 0xB4, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10,
                                         0x5E, 0xEB, 0xF0, 0x32, 0xE4, 0xCD, 0x16, 0xCD, 0x19};
    memcpy(b + 62, code, sizeof code);
    static const char text[] = "This is not a start-up disk.\r\nPress a key to go on.\r\n";
    memcpy(b + 0x5B, text, sizeof text);
    b[510] = 0x55;
    b[511] = 0xAA;
    for (int copy = 0; copy < 2; copy++) {
        unsigned char *fat = b + 512 * (1 + copy * f.fat_sectors);
        fat[0] = f.media;
        fat[1] = 0xFF;
        fat[2] = 0xFF;
    }
    if (!label.empty()) {
        unsigned char *e = b + 512 * (1 + 2 * f.fat_sectors);
        memset(e, ' ', 11);
        memcpy(e, label.data(), label.size());
        e[11] = FAT_A_VOLID;
        time_t now = time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        put16(e + 22, (unsigned)(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2));
        put16(e + 24, (unsigned)((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday));
    }
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write((const char *)disk.data(), (std::streamsize)disk.size());
    if (!out.flush()) die("cannot write %s", image.c_str());
}

// The name a host entry keeps on the disk: its own, when it is a plain 8.3 name.
std::string disk_name(const fs::path &p) {
    std::string name = p.filename().string(), up;
    for (char c : name) up += (char)toupper((unsigned char)c);
    size_t dot = up.find('.');
    char entry[11];
    if ((dot == std::string::npos ? up.size() : dot) > 8 ||
        (dot != std::string::npos && up.size() - dot - 1 > 3) || !FatVolume::entry_name(up, entry))
        die("%s: \"%s\" is not a DOS 8.3 file name", p.c_str(), name.c_str());
    return up;
}

struct Writer {
    FatVolume &v;
    std::string image, label;
    const Floppy &f;

    [[noreturn]] void give_up(const fs::path &what, int rc) {
        if (rc == FAT_E_DISK_FULL || rc == FAT_E_ACCESS_DENIED)
            die("%s: does not fit on a %s disk (%s)", what.c_str(), f.name,
                rc == FAT_E_DISK_FULL ? "no clusters left" : "the root directory is full");
        die("%s: cannot be written into %s (error %d)", what.c_str(), image.c_str(), rc);
    }

    void copy_tree(const fs::path &dir, const FatEntry &into) {
        std::vector<fs::path> entries;
        for (auto &e : fs::directory_iterator(dir)) entries.push_back(e.path());
        std::sort(entries.begin(), entries.end());
        for (const fs::path &p : entries) {
            // A link (the program beside the script, as a disk directory has it for
            // the installer's drive map) is no file of the disk.
            if (fs::is_symlink(p)) {
                fprintf(stderr, "mkdist: note: %s is a link, left out of %s\n", p.c_str(),
                        image.c_str());
                continue;
            }
            std::string name = disk_name(p);
            unsigned long stamp = packed_time(p.string());
            FatEntry e;
            int rc;
            if (fs::is_directory(p)) {
                if ((rc = v.mkdir(into, name, (uint32_t)stamp, e)) != 0) give_up(p, rc);
                copy_tree(p, e);
                continue;
            }
            if (!fs::is_regular_file(p)) die("%s: neither a file nor a directory", p.c_str());
            if ((rc = v.create(into, name, FAT_A_ARCH, (uint32_t)stamp, e)) != 0) give_up(p, rc);
            FILE *in = fopen(p.c_str(), "rb");
            if (!in) die("cannot open %s: %s", p.c_str(), strerror(errno));
            std::vector<char> buf(65536);
            uint32_t at = 0;
            size_t n;
            while ((n = fread(buf.data(), 1, buf.size(), in)) > 0) {
                if ((rc = v.write(e, at, buf.data(), (uint32_t)n, (uint32_t)stamp)) != 0) {
                    fclose(in);
                    give_up(p, rc);
                }
                at += (uint32_t)n;
            }
            fclose(in);
        }
    }
};

// The disk label of a directory's DISK.ID (its third line), "" without one.
std::string disk_id_label(const fs::path &dir) {
    std::ifstream in(dir / "DISK.ID", std::ios::binary);
    std::string line;
    for (int i = 0; i < 3 && std::getline(in, line); i++) {}
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

void write_image(const std::string &dir, const std::string &image, const Floppy &f,
                 const std::string &label_text) {
    if (!fs::is_directory(dir)) die("image: %s is not a directory", dir.c_str());
    std::string label = volume_label(label_text);
    // The serial number follows from what the disk holds, so a build gives the same image.
    unsigned long serial = 2166136261UL;
    for (auto &e : fs::recursive_directory_iterator(dir)) {
        std::string key = e.path().lexically_relative(dir).string() +
                          std::to_string(e.is_regular_file() ? e.file_size() : 0);
        for (unsigned char c : key) serial = ((serial ^ c) * 16777619UL) & 0xFFFFFFFFUL;
    }
    // Written under a temporary name beside it, and put in place when complete.
    std::string partial = image + ".part";
    undo_on_failure(partial, -1);
    format(partial, f, label, serial);
    std::string why;
    auto v = FatVolume::open(partial, 0, true, why);
    if (!v) die("%s: %s", image.c_str(), why.c_str());
    Writer w{*v, image, label, f};
    w.copy_tree(dir, v->root_entry());
    v.reset();
    if (rename(partial.c_str(), image.c_str()) != 0)
        die("cannot write %s: %s", image.c_str(), strerror(errno));
    forget_pending(partial);
}

} // namespace

int cmd_image(int argc, char **argv) {
    std::vector<std::string> args;
    const Floppy *f = floppy_named("1440K");
    std::string label;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "--size" || a == "--label") && i + 1 < argc) {
            std::string value = argv[++i];
            if (a == "--label") {
                label = value;
                if (volume_label(label).empty())
                    die("image: the label \"%s\" has no character a label can hold", value.c_str());
                continue;
            }
            f = floppy_named(value);
            if (!f)
                die("image: --size %s is no floppy format (160K 180K 320K 360K 720K 1200K 1440K 2880K)",
                    value.c_str());
        } else if (a.compare(0, 2, "--") == 0) {
            die("image: unknown option %s", a.c_str());
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2)
        die("image: needs DIR and IMAGE (mkdist image DIR IMAGE [--size 1440K] [--label NAME])");
    write_image(args[0], args[1], *f, label);
    return 0;
}

void build_images(const std::vector<std::string> &dirs, unsigned long long capacity) {
    const Floppy *f = nullptr;
    for (const Floppy &x : FLOPPIES)
        if (x.kb * 1024ULL >= capacity) {
            f = &x;
            break;
        }
    if (!f) die("build: no floppy format holds a capacity of %llu bytes", capacity);
    for (const std::string &d : dirs) {
        std::string image =
            (fs::path(d).parent_path() / (fs::path(d).filename().string() + ".img")).string();
        write_image(d, image, *f, disk_id_label(d));
        printf("%s: %s image of %s\n", image.c_str(), f->name, d.c_str());
    }
}
