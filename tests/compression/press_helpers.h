// Helpers of the compression tests: a temporary drive, framing as the library format
// defines it, and a press() call that collects the output and the error text.
#pragma once

#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <fstream>
#include <string>
#include <vector>

#include "install/engine/decompress.h"
#include "install/format/crc.h"
#include "install/runtime/os.h"
#include "tests/support/data.h"
#include "tools/mkdist/lh5enc.h"

typedef std::vector<unsigned char> Bytes;

// The last error text press gave; the routine returns, so press gives up with 1.
inline std::string &press_message() {
    static std::string m;
    return m;
}

inline void record_error(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    press_message() = buf;
}

inline Bytes &press_output() {
    static Bytes out;
    return out;
}

inline long collect_output(const unsigned char *buf, unsigned n) {
    press_output().insert(press_output().end(), buf, buf + n);
    return n;
}

// What one press() call gave: its status and error text, the bytes out, what it said of
// the input left (budget_left, expanded_left) and the damaged framing block.
struct PressOutcome {
    int rc = 0;
    std::string message;
    Bytes out;
    long budget = -1, left = -1;
    unsigned long damaged = 0;
    bool operator==(const PressOutcome &o) const {
        return rc == o.rc && message == o.message && out == o.out && budget == o.budget &&
               left == o.left && damaged == o.damaged;
    }
};

// The fragments of a split stream, handed out by next_fragment, the fragment callback:
// the first is the caller's to open and pass to press; each call closes the current one
// and gives the next, its stored size and (when asked) the expanded size `full`.
struct PressFragments {
    std::vector<int> handles;
    std::vector<long> sizes;
    long full = 0;
    size_t next = 1;
    int calls = 0;
};

inline PressFragments &press_fragments() {
    static PressFragments f;
    return f;
}

inline int next_fragment(int *handle, long *compressed, long *expanded, int *last) {
    PressFragments &f = press_fragments();
    f.calls++;
    os_close(*handle);
    *handle = -1;
    if (f.next >= f.handles.size()) return 1;
    size_t i = f.next++;
    *handle = f.handles[i];
    *compressed = f.sizes[i];
    if (expanded) *expanded = f.full;
    *last = f.next == f.handles.size();
    return 0;
}

// Frames stream bytes in blocks of 4,094 plus two check bytes, high byte first.
inline Bytes frame(const Bytes &s) {
    Bytes out;
    for (size_t at = 0; at < s.size(); at += 4094) {
        size_t n = std::min<size_t>(4094, s.size() - at);
        out.insert(out.end(), s.begin() + at, s.begin() + at + n);
        unsigned short c = crc16(CRC_START, s.data() + at, n);
        out.push_back((unsigned char)(c >> 8));
        out.push_back((unsigned char)c);
    }
    return out;
}

// Words drawn from a small vocabulary, lines of varying length: compresses like text.
inline Bytes text_like(size_t n, unsigned seed) {
    static const char *words[] = {"install", "disk",  "the",     "library", "of",
                                  "file",    "copy",  "a",       "drive",   "@FILE",
                                  "\\DIR\\", "label", "version", "and",     "to"};
    Bytes b;
    unsigned x = seed + 1;
    while (b.size() < n) {
        x = x * 1103515245u + 12345u;
        const char *w = words[(x >> 16) % 15];
        b.insert(b.end(), w, w + strlen(w));
        b.push_back(((x >> 8) % 9) ? ' ' : '\n');
    }
    b.resize(n);
    return b;
}

// A temporary directory as drive T (hard disk), press initialised once per test.
class PressTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/press_test_XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("INSTALL_DRIVES", ("T=" + dir + ",hard").c_str(), 1);
        platform_init();
        ASSERT_EQ(press(PRESS_INIT | PRESS_DECOMPRESS, 0, 0, 0, nullptr, nullptr, record_error,
                        record_error, 0, 0, nullptr, nullptr, 0, 0),
                  0);
    }
    void TearDown() override {
        for (int h : open_handles) os_close(h);
        press(PRESS_RELEASE, 0, 0, 0, nullptr, nullptr, record_error, record_error, 0, 0, nullptr,
              nullptr, 0, 0);
        std::string cmd = "rm -rf " + dir;
        (void)system(cmd.c_str());
    }

    // Writes bytes as T:\NAME and opens it for reading.
    int put(const std::string &name, const Bytes &b) {
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write((const char *)b.data(), (std::streamsize)b.size());
        int h = -1;
        EXPECT_EQ(os_open(("T:\\" + name).c_str(), OS_READ, OS_OPEN_EXISTING, &h), 0);
        open_handles.push_back(h);
        return h;
    }

    // Expands a framed stream held in one file; 0 or 1 as press returns.
    int expand(const Bytes &stored, long full, int framing = 1) {
        press_output().clear();
        press_message().clear();
        int h = put("STREAM.DAT", stored);
        return press(PRESS_DECOMPRESS, 0, h, 0, nullptr, collect_output, record_error, record_error,
                     (long)stored.size(), full, nullptr, nullptr, 1, framing);
    }

    std::string dir;
    std::vector<int> open_handles;
};
