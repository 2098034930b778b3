// Compressed data of an encoder that is not ours, installed end to end: jlha's -lh5-
// streams exactly as it wrote them (they end on the byte of their last code), framed as
// the library format requires, as library members, as a single compressed file and as a
// split file cut anywhere across the disks, in both processing modes.
#include "tests/engine/engine_util.h"

#include "install/format/libformat.h"
#include "tests/compression/lzh_archive.h"

using namespace engine;

namespace {

const uint32_t STAMP =
    (44u << 25) | (3u << 21) | (9u << 16) | (10u << 11) | (20u << 5); // 2024-03-09 10:20

// The same moment as the host keeps it (the packed form is local time).
long stamp_unix() {
    struct tm tm = {};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 9;
    tm.tm_hour = 10;
    tm.tm_min = 20;
    tm.tm_isdst = -1;
    return (long)mktime(&tm);
}

typedef std::vector<unsigned char> Bytes;

std::string framed(const Bytes &s) {
    std::string out;
    for (size_t at = 0; at < s.size(); at += FRAME_DATA) {
        size_t n = std::min<size_t>(FRAME_DATA, s.size() - at);
        out.append((const char *)s.data() + at, n);
        unsigned short c = crc16(CRC_START, s.data() + at, n);
        out += (char)(c >> 8);
        out += (char)c;
    }
    return out;
}

// One compressed sub-file (or fragment) holding a piece of a stream.
std::string compressed_sub_file(const std::string &name, const Bytes &piece,
                                const std::string &whole, unsigned fragment = 0, bool last = true) {
    std::string data = framed(piece);
    LibHeader h{};
    h.date_time = STAMP;
    h.stored_size = data.size();
    h.full_size = whole.size();
    h.crc_full = crc16(CRC_START, whole.data(), whole.size());
    h.crc_stored = crc16(CRC_START, data.data(), data.size());
    h.fragment = (unsigned short)fragment;
    h.flags = last ? LIB_FLAG_LAST : 0;
    h.technique = TECH_COMPRESSED;
    std::snprintf(h.name, sizeof h.name, "%s", name.c_str());
    unsigned char raw[LIB_HEADER_LEN];
    lib_header_pack(&h, raw);
    return std::string((const char *)raw, LIB_HEADER_LEN) + data;
}

// Program-like bytes: a few opcodes of skewed frequency with small operands.
std::string program(size_t n, unsigned seed) {
    std::string b;
    unsigned x = seed * 7919u + 3;
    while (b.size() < n) {
        x = x * 1103515245u + 12345u;
        static const char ops[] = {'\x8b', '\x89', '\xe8', '\x83', '\x50', '\x5d', '\xc3', '\x74'};
        b += ops[(x >> 16) % ((x >> 28) ? 4 : 8)];
        b += (char)((x >> 8) & 0x1f);
        if ((x >> 20) % 3 == 0) b += std::string(2, '\0');
    }
    b.resize(n);
    return b;
}

std::string mixed(size_t n) {
    std::string b =
        text(n / 3, 5) + program(n / 3, 6) + std::string(n / 6, '\0') + noise(n / 30, 7);
    b += text(n - std::min(n, b.size()), 8);
    b.resize(n);
    return b;
}

struct Named {
    std::string name, data;
};

} // namespace

// Members and a single compressed file (whose stored name is not the script's), from
// 100 bytes to 100 KB of text, program-like data, zeros and a mix.
TEST(ForeignStreams, MembersAndSingleFilesInstallInBothModes) {
    Tree t;
    std::vector<Named> files = {
        {"TINY.TXT", text(100, 1)},       {"TEXT.TXT", text(30000, 2)},
        {"PROG.EXE", program(100000, 3)}, {"ZEROS.DAT", std::string(50000, '\0')},
        {"MIXED.DAT", mixed(100000)},     {"ONE.TXT", text(7000, 4)},
    };
    std::vector<std::pair<std::string, std::string>> in;
    for (const auto &f : files) in.push_back({f.name, f.data});
    t.mkdir("src");
    auto streams = lzh::jlha_streams(t.path("src").string(), in);
    ASSERT_EQ(streams.size(), files.size());

    std::string lib, members;
    for (size_t i = 0; i + 1 < files.size(); i++) {
        lib += compressed_sub_file(files[i].name, streams[i], files[i].data);
        members += "    @FILE " + files[i].name + "\r\n";
    }
    t.write("a1/LIB.RED", lib);
    t.write("a1/ONE.CMP", compressed_sub_file("STORED.NAM", streams.back(), files.back().data));
    for (const char *mode : {"", "  @IMMEDIATE = 1\r\n"}) {
        SCOPED_TRACE(*mode ? "immediate" : "deferred");
        fs::remove_all(t.path("c"));
        first_disk(
            t, "a1", "DISK1",
            script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n  @BEGINLIB LIB\r\n" + members +
                       "  @ENDLIB\r\n  @FILE ONE.CMP @DECOMPRESS @OUT ONE.TXT\r\n@ENDDISK\r\n",
                   mode));
        RunResult r = run(t, "A=a1,floppy;C=c,hard");
        ASSERT_EQ(r.status, 0) << r.transcript << r.err;
        for (const auto &f : files) {
            EXPECT_TRUE(t.read("c/APP/" + f.name) == f.data) << f.name << "\n" << r.transcript;
            EXPECT_EQ(mtime(t.path("c/APP/" + f.name)), stamp_unix()) << f.name;
        }
    }
}

// A three-disk installation where everything comes from jlha: a member before the split
// file on disk 1, the split file cut into two to four fragments at every kind of place
// (a one-byte fragment first, in the middle or last; a cut inside the last two bytes), a
// member after it on the last disk.
TEST(ForeignStreams, SplitFilesCutAnywhereJoinAcrossDisksInBothModes) {
    Tree t;
    std::string big = mixed(60000), before = program(20000, 9), after = text(9000, 10);
    t.mkdir("src");
    auto streams = lzh::jlha_streams(
        t.path("src").string(), {{"BIG.DAT", big}, {"BEFORE.EXE", before}, {"AFTER.TXT", after}});
    ASSERT_EQ(streams.size(), 3u);
    const Bytes &s = streams[0];
    size_t n = s.size();
    ASSERT_GT(n, 3 * (size_t)FRAME_DATA);
    struct Case {
        const char *what;
        std::vector<size_t> cuts;
    } cases[] = {
        {"one-byte first fragment", {1}},
        {"one-byte last fragment", {n - 1}},
        {"cut before the last two bytes", {n - 2}},
        {"cut at a framing block", {FRAME_DATA}},
        {"one-byte middle fragment", {n / 2, n / 2 + 1}},
        {"four fragments, the last of one byte", {FRAME_DATA - 1, n / 2, n - 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<size_t> bounds = {0};
        bounds.insert(bounds.end(), c.cuts.begin(), c.cuts.end());
        bounds.push_back(n);
        size_t parts = bounds.size() - 1;
        std::string body, drives = "A=";
        for (size_t k = 0; k < 4; k++) fs::remove_all(t.path("a" + std::to_string(k + 1)));
        for (size_t k = 0; k < parts; k++) {
            std::string disk = "a" + std::to_string(k + 1), label = "DISK" + std::to_string(k + 1);
            Bytes piece(s.begin() + (long)bounds[k], s.begin() + (long)bounds[k + 1]);
            std::string lib =
                compressed_sub_file("BIG.DAT", piece, big, (unsigned)k + 1, k + 1 == parts);
            std::string members = "    @FILE BIG.DAT\r\n";
            if (k == 0) {
                lib = compressed_sub_file("BEFORE.EXE", streams[1], before) + lib;
                members = "    @FILE BEFORE.EXE\r\n" + members;
            }
            if (k + 1 == parts) {
                lib += compressed_sub_file("AFTER.TXT", streams[2], after);
                members += "    @FILE AFTER.TXT\r\n";
            }
            t.write(disk + "/PART" + std::to_string(k + 1) + ".RED", lib);
            drives += (k ? "|" : "") + disk;
            disk_id(t, disk, label);
            body += "@DEFINEDISK\r\n  @LABEL = \"" + label + "\"\r\n  @BEGINLIB PART" +
                    std::to_string(k + 1) + "\r\n" + members + "  @ENDLIB\r\n@ENDDISK\r\n";
        }
        for (const char *mode : {"", "  @IMMEDIATE = 1\r\n"}) {
            SCOPED_TRACE(*mode ? "immediate" : "deferred");
            fs::remove_all(t.path("c"));
            first_disk(t, "a1", "DISK1", script(body, mode));
            RunResult r = run(t, drives + ",floppy;C=c,hard");
            ASSERT_EQ(r.status, 0) << r.transcript << r.err;
            EXPECT_TRUE(t.read("c/APP/BIG.DAT") == big) << r.transcript;
            EXPECT_TRUE(t.read("c/APP/BEFORE.EXE") == before);
            EXPECT_TRUE(t.read("c/APP/AFTER.TXT") == after) << r.transcript;
        }
    }
}
