// Reading LZH archives in tests: the entries of an archive of header levels 0, 1 and 2
// (name, method, compressed data, original size), and jlha run on files to get the
// -lh5- streams of an encoder that is not ours, exactly as it wrote them.
#pragma once

#include <gtest/gtest.h>

#include <strings.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace lzh {

struct Entry {
    std::string name, method;
    std::vector<unsigned char> data;
    unsigned long original = 0;
};

inline unsigned long le32(const unsigned char *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (unsigned long)p[3] << 24;
}
inline unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }

inline std::vector<Entry> read(const std::vector<unsigned char> &a) {
    std::vector<Entry> out;
    size_t at = 0;
    while (at + 22 <= a.size() && a[at] != 0) {
        const unsigned char *h = &a[at];
        int level = h[20];
        Entry e;
        e.method.assign((const char *)h + 2, 5);
        unsigned long packed = le32(h + 7);
        e.original = le32(h + 11);
        size_t header = 0, data_len = packed;
        if (level == 0 || level == 1) {
            header = (size_t)h[0] + 2;
            e.name.assign((const char *)h + 22, h[21]);
            if (level == 1) { // extended headers follow, counted in the packed size
                size_t ext = at + header;
                unsigned next = le16(h + header - 2);
                while (next) {
                    data_len -= next;
                    unsigned n = next;
                    next = le16(&a[ext + n - 2]);
                    ext += n;
                }
                header = ext - at;
            }
        } else if (level == 2) {
            header = le16(h);
            size_t ext = at + 24 + 2; // extended headers after the fixed part
            unsigned n = le16(&a[at + 24]);
            while (n) {
                if (a[ext] == 1) e.name.assign((const char *)&a[ext + 1], n - 3);
                ext += n;
                n = le16(&a[ext - 2]);
            }
        } else {
            ADD_FAILURE() << "header level " << level;
            break;
        }
        e.data.assign(a.begin() + at + header, a.begin() + at + header + data_len);
        out.push_back(e);
        at += header + data_len;
    }
    return out;
}

// The -lh5- stream jlha makes of each (name, bytes) pair, in the same order; the files
// are written into dir. An entry the encoder kept stored fails the test: the callers'
// data is meant to compress.
inline std::vector<std::vector<unsigned char>>
jlha_streams(const std::string &dir,
             const std::vector<std::pair<std::string, std::string>> &files) {
    std::vector<std::vector<unsigned char>> out;
    if (std::system("command -v jlha >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "jlha is not installed (scripts/setup installs jlha-utils)";
        return out;
    }
    std::string cmd = "cd '" + dir + "' && rm -f J.LZH && jlha co5q J.LZH";
    for (const auto &f : files) {
        std::ofstream(dir + "/" + f.first, std::ios::binary) << f.second;
        cmd += " '" + f.first + "'";
    }
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
        ADD_FAILURE() << "jlha failed: " << cmd;
        return out;
    }
    std::vector<Entry> entries = read(support::read_bytes(dir + "/J.LZH"));
    for (const auto &f : files) {
        const Entry *e = nullptr;
        for (const auto &x : entries)
            if (strcasecmp(x.name.c_str(), f.first.c_str()) == 0) e = &x;
        if (!e || e->method != "-lh5-" || e->original != f.second.size()) {
            ADD_FAILURE() << f.first << ": no -lh5- entry of its size in jlha's archive";
            out.emplace_back();
            continue;
        }
        out.push_back(e->data);
    }
    return out;
}

} // namespace lzh
