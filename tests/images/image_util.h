// Disk images for the tests of image drives: made and read by the independent tools
// (mkfs.fat, mtools, fsck.fat), in a throw-away directory.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/data.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

struct Shell {
    int status;
    std::string out;
};

// Runs a shell command; its standard output and error together.
inline Shell sh(const std::string &cmd) {
    Shell r{-1, ""};
    FILE *p = popen(("(" + cmd + ") 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

inline std::string q(const std::string &s) {
    std::string o = "'";
    for (char c : s) o += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return o + "'";
}

struct TempDir {
    fs::path base;
    TempDir() {
        char tmpl[] = "/tmp/imgXXXXXX";
        base = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        if (!std::getenv("KEEP_IMAGES")) fs::remove_all(base, ec);
    }
    std::string path(const std::string &rel) const { return (base / rel).string(); }
};

// fsck.fat -n: 0 when it finds nothing to mend; the report for the failure message.
inline Shell fsck(const std::string &image) { return sh("fsck.fat -n " + q(image)); }

// A fresh volume made by mkfs.fat; kb in 1,024-byte blocks; extra options as given.
inline void mkfs(const std::string &image, unsigned kb, const std::string &options = "") {
    fs::remove(image);
    Shell r = sh("mkfs.fat -C " + options + " " + q(image) + " " + std::to_string(kb));
    ASSERT_EQ(r.status, 0) << r.out;
}

// A disk with an MBR whose partition `entry` (1..4) of type `type` starts at 1 MB and
// holds a FAT volume of kb blocks made with options (mtools reads it as image@@1M).
inline void mkdisk(const std::string &image, unsigned kb, unsigned char type, int entry,
                   const std::string &options) {
    fs::remove(image);
    {
        std::ofstream f(image, std::ios::binary);
        std::string mbr(512, '\0');
        unsigned start = 2048, count = kb * 2;
        unsigned char *e = (unsigned char *)&mbr[446 + 16 * (entry - 1)];
        e[4] = type;
        for (int i = 0; i < 4; i++) {
            e[8 + i] = (unsigned char)(start >> (8 * i));
            e[12 + i] = (unsigned char)(count >> (8 * i));
        }
        mbr[510] = 0x55;
        mbr[511] = (char)0xAA;
        f << mbr;
    }
    fs::resize_file(image, 1048576ULL + kb * 1024ULL);
    Shell r = sh("mkfs.fat --offset=2048 " + options + " " + q(image) + " " + std::to_string(kb));
    ASSERT_EQ(r.status, 0) << r.out;
}

// Puts host files into an image with mcopy, dates kept.
inline void mput(const std::string &image, const std::string &host, const std::string &dos) {
    Shell r = sh("MTOOLS_SKIP_CHECK=1 mcopy -o -m -i " + q(image) + " " + q(host) + " ::" + q(dos));
    ASSERT_EQ(r.status, 0) << r.out;
}

inline Shell mtool(const std::string &tool, const std::string &image, const std::string &args) {
    return sh("MTOOLS_SKIP_CHECK=1 " + tool + " -i " + q(image) + " " + args);
}

// A file's bytes as mcopy reads them out of the image.
inline std::string mget(const std::string &image, const std::string &dos) {
    char tmpl[] = "/tmp/mgetXXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return "<no temporary file>";
    close(fd);
    Shell r = sh("MTOOLS_SKIP_CHECK=1 mcopy -n -o -i " + q(image) + " ::" + q(dos) + " " + q(tmpl));
    std::string bytes = r.status == 0 ? support::read_file(tmpl) : "<mcopy failed: " + r.out + ">";
    unlink(tmpl);
    return bytes;
}
