// mkdist's output byte for byte: library headers (every field, the header check, dates),
// stored and compressed data, split files across disks by capacity, DISK.ID, the CRCs it
// prints, its listing, its manifests, and its refusals.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "install/engine/decompress.h"
#include "install/format/crc.h"
#include "install/format/libformat.h"
#include "install/runtime/os.h"
#include "tests/support/data.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
typedef std::vector<unsigned char> Bytes;

namespace {

// One sub-file taken apart: the header as fields, the same header as raw bytes for checks at fixed
// offsets, and the data as it lies in the library, frames included when it is compressed.
struct Sub {
    LibHeader h;
    Bytes raw; // the 41 header bytes
    Bytes stored;
};

// Splits a library into its sub-files; fails the test on anything malformed.
std::vector<Sub> parse_library(const Bytes &lib) {
    std::vector<Sub> subs;
    size_t at = 0;
    // Each round steps over a header and the data behind it. In a library that starts with 700
    // stored bytes, the second header is at 41 + 700 = 741.
    while (at < lib.size()) {
        EXPECT_GE(lib.size() - at, (size_t)LIB_HEADER_LEN) << "truncated header at " << at;
        // The EXPECT above only records the failure and goes on; this break keeps the copy below
        // from running past the end. The sub-files found so far are still returned, so a caller's
        // check of their number fails as well.
        if (lib.size() - at < LIB_HEADER_LEN) break;
        Sub s;
        s.raw.assign(lib.begin() + at, lib.begin() + at + LIB_HEADER_LEN);
        lib_header_unpack(s.raw.data(), &s.h);
        at += LIB_HEADER_LEN;
        EXPECT_LE(s.h.stored_size, lib.size() - at);
        // The size comes from the header under test, so it is compared with what is left of the
        // library before it is used as a length.
        if (s.h.stored_size > lib.size() - at) break;
        s.stored.assign(lib.begin() + at, lib.begin() + at + s.h.stored_size);
        at += s.h.stored_size;
        subs.push_back(s);
    }
    return subs;
}

// The stream bytes of framed data, each 4,096-byte block checked.
Bytes unframe(const Bytes &stored) {
    Bytes out;
    // A block is data followed by its two check bytes, and the last one may be shorter. 5000
    // stored bytes are blocks of 4096 and 904, which give 4094 + 902 stream bytes.
    for (size_t at = 0; at < stored.size(); at += FRAME_BLOCK) {
        size_t n = std::min<size_t>(FRAME_BLOCK, stored.size() - at);
        EXPECT_GE(n, 3u);
        // The CRC taken over data and its own check value, high byte first, comes out as 0, so a
        // block is checked without taking the value out.
        EXPECT_EQ(crc16(CRC_START, stored.data() + at, n), 0) << "frame at " << at;
        out.insert(out.end(), stored.begin() + at, stored.begin() + at + n - 2);
    }
    return out;
}

// The reverse of unframe: cuts a stream into blocks and puts the CRC behind each, high byte first.
// An empty stream gives no block at all. The tests use it to put fragments that were joined, or
// streams of another encoder, into the form the decompressor reads.
Bytes frame_all(const Bytes &stream) {
    Bytes out;
    for (size_t at = 0; at < stream.size(); at += FRAME_DATA) {
        size_t n = std::min<size_t>(FRAME_DATA, stream.size() - at);
        out.insert(out.end(), stream.begin() + at, stream.begin() + at + n);
        unsigned short c = crc16(CRC_START, stream.data() + at, n);
        out.push_back((unsigned char)(c >> 8));
        out.push_back((unsigned char)c);
    }
    return out;
}

// Global because the callback that receives the output has no parameter for a destination. The
// fixture's expand() clears it before each run.
Bytes expanded;
// Appends one piece of expanded data and returns n, the number of bytes it took.
long collect(const unsigned char *b, unsigned n) {
    expanded.insert(expanded.end(), b, b + n);
    return n;
}
std::string press_error;
// Takes the messages of the decompressor like printf and keeps the latest one, cut to 299
// characters, so that a failed expansion can show its reason.
void note_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char buf[300];
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    press_error = buf;
}

// Works out the date and time of a header independently of mkdist: years since 1980, month and day
// in the high word, hours, minutes and half seconds in the low word. tm_year counts from 1900,
// hence the 80. In UTC, WHEN is 2024-05-06 13:14:16 and packs to 0x58A669C8.
unsigned long packed_local(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    return (unsigned long)((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday) << 16 |
           (unsigned long)(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

// Gives each test a temporary directory of its own, which mkdist sees as its current directory and
// the installer's code as drive T:. Both sides thus work on the same files, and what mkdist writes
// can be expanded by the installer's own decompressor.
class Mkdist : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mkdist_test_XXXXXX";
        dir = mkdtemp(tmpl);
        // The drive map has to be in the environment before platform_init reads it, and the
        // decompressor is set up after that. TearDown releases it again before the directory goes.
        setenv("INSTALL_DRIVES", ("T=" + dir + ",hard").c_str(), 1);
        platform_init();
        press(PRESS_INIT | PRESS_DECOMPRESS, 0, 0, 0, nullptr, nullptr, note_error, note_error, 0,
              0, nullptr, nullptr, 0, 0);
    }
    void TearDown() override {
        press(PRESS_RELEASE, 0, 0, 0, nullptr, nullptr, note_error, note_error, 0, 0, nullptr,
              nullptr, 0, 0);
        fs::remove_all(dir);
    }
    // Runs mkdist in the temporary directory; its exit status, output in `out`.
    int mkdist(const std::string &args) {
        // Error output is joined to normal output, so a test finds messages of either kind in
        // `out`. The arguments go to the shell as they are: a test that needs spaces or special
        // characters quotes them itself.
        std::string cmd = "cd " + dir + " && " MKDIST_BIN " " + args + " 2>&1";
        // Each run starts with empty output, so a message of an earlier command cannot satisfy a
        // later check.
        out.clear();
        FILE *p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int st = pclose(p);
        // An end by a signal gives -1, which equals neither of the statuses 0 and 1 that the tests
        // expect.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Creates the directories on the way to the file. A time of 0 leaves the file with the current
    // time; any other is set after the writing, which would change it.
    void file(const std::string &name, const Bytes &b, time_t when = 0) {
        fs::create_directories(fs::path(dir + "/" + name).parent_path());
        support::write_bytes(dir + "/" + name, b);
        if (when) {
            struct utimbuf u = {when, when};
            utime((dir + "/" + name).c_str(), &u);
        }
    }
    // Expands a stream through the installer's decompressor.
    Bytes expand(const Bytes &stream_stored, long full) {
        // The decompressor reads from a handle of the platform layer, so the data goes to a file
        // first and is opened again through drive T:. It must be framed, as it lies in a library.
        support::write_bytes(dir + "/EXP.DAT", stream_stored);
        int h = -1;
        EXPECT_EQ(os_open("T:\\EXP.DAT", OS_READ, OS_OPEN_EXISTING, &h), 0);
        expanded.clear();
        press_error.clear();
        // Both sizes are passed, of the framed input and of the expanded file. A wrong one could
        // let a good stream fail, so callers take the full size from the header or from the
        // original data.
        EXPECT_EQ(press(PRESS_DECOMPRESS, 0, h, 0, nullptr, collect, note_error, note_error,
                        (long)stream_stored.size(), full, nullptr, nullptr, 1, 1),
                  0)
            << press_error;
        os_close(h);
        return expanded;
    }
    std::string dir, out;
};

const time_t WHEN = 1715001256; // a fixed moment; the header carries it as local time

TEST_F(Mkdist, LibraryHeadersAndDataFollowTheFormat) {
    Bytes a = support::text_bytes(3000), b = support::text_bytes(50000),
          c = support::noise_bytes(777, 1);
    file("a.txt", a, WHEN);
    file("src/b.bin", b, WHEN + 3);
    file("c.txt", c, WHEN);
    // A switch holds for the names after it: a.txt comes before any and is stored, -c compresses
    // b.bin, and -9 stores c.txt with the other technique. The part behind "=" is the name in the
    // library, and names end up in capitals.
    ASSERT_EQ(mkdist("lib APP.RED a.txt -c src/b.bin=b.dat -9 c.txt"), 0) << out;
    std::vector<Sub> subs = parse_library(support::read_bytes(dir + "/APP.RED"));
    ASSERT_EQ(subs.size(), 3u);

    struct {
        const char *name;
        unsigned technique;
        const Bytes *data;
        time_t when;
    } want[] = {
        {"A.TXT", TECH_STORED, &a, WHEN},
        {"B.DAT", TECH_COMPRESSED, &b, WHEN + 3},
        {"C.TXT", TECH_STORED_9, &c, WHEN},
    };
    for (int i = 0; i < 3; i++) {
        const Sub &s = subs[i];
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(s.raw[0], 'R');
        EXPECT_EQ(s.raw[1], 'R');
        // Behind the two letters come a 1 and the header's own length, 41.
        EXPECT_EQ(s.raw[2], 1);
        EXPECT_EQ(s.raw[3], 41);
        // the header check: CRC of bytes 2..40 is 0, bytes 39-40 the CRC of 2..38, high first
        EXPECT_EQ(crc16(CRC_START, &s.raw[2], 39), 0);
        unsigned short hc = crc16(CRC_START, &s.raw[2], 37);
        EXPECT_EQ(s.raw[39], hc >> 8);
        EXPECT_EQ(s.raw[40], hc & 0xFF);
        EXPECT_STREQ(s.h.name, want[i].name);
        EXPECT_EQ(s.h.technique, want[i].technique);
        EXPECT_EQ(s.h.fragment, 0);
        // Only the bit for the last fragment is compared. A file that is not split is fragment 0
        // and carries that bit.
        EXPECT_EQ(s.h.flags & LIB_FLAG_LAST, LIB_FLAG_LAST);
        EXPECT_EQ(s.h.full_size, want[i].data->size());
        EXPECT_EQ(s.h.crc_full, crc16(CRC_START, want[i].data->data(), want[i].data->size()));
        // crc_full covers the file as it was, crc_stored the bytes in the library with their
        // frames. The two agree for a stored member and differ in what they cover for a compressed
        // one.
        EXPECT_EQ(s.h.crc_stored, crc16(CRC_START, s.stored.data(), s.stored.size()));
        EXPECT_EQ(s.h.date_time, packed_local(want[i].when));
        if (want[i].technique == TECH_COMPRESSED) {
            // The 50,000 bytes of text have to shrink below 12,500, so an encoder that writes
            // valid streams but finds few matches fails too.
            EXPECT_LT(s.stored.size(), b.size() / 4);
            // Called for the checks it makes on each block; its result is not needed, as expand()
            // takes the framed data.
            unframe(s.stored);
            EXPECT_TRUE(expand(s.stored, (long)s.h.full_size) == b);
        } else {
            EXPECT_TRUE(s.stored == *want[i].data);
        }
    }

    // --append adds behind the existing sub-files
    ASSERT_EQ(mkdist("lib --append APP.RED -c a.txt=D.TXT"), 0) << out;
    subs = parse_library(support::read_bytes(dir + "/APP.RED"));
    ASSERT_EQ(subs.size(), 4u);
    EXPECT_STREQ(subs[3].h.name, "D.TXT");
}

TEST_F(Mkdist, EmptyAndTinyFilesCompress) {
    file("e", Bytes());
    file("z", Bytes(40, 'Z'));
    ASSERT_EQ(mkdist("lib T.RED -c e=E z=Z"), 0) << out;
    std::vector<Sub> subs = parse_library(support::read_bytes(dir + "/T.RED"));
    ASSERT_EQ(subs.size(), 2u);
    // an empty file is stored: its compressed data would never be read, leaving the
    // library's read position inside it
    EXPECT_EQ(subs[0].h.technique, TECH_STORED);
    // Nothing is stored for the empty file, so the header of the second member follows at once at
    // offset 41.
    EXPECT_EQ(subs[0].h.full_size, 0u);
    EXPECT_EQ(subs[0].h.stored_size, 0u);
    // With no bytes to work on, the CRC stays at its starting value.
    EXPECT_EQ(subs[0].h.crc_full, 0xFFFF);
    EXPECT_EQ(subs[1].h.technique, TECH_COMPRESSED);
    EXPECT_TRUE(expand(subs[1].stored, 40) == Bytes(40, 'Z'));
}

// Data that compression would make larger is stored, with a note, by every command
// that compresses for a library; a file too large for one disk stays a compressed split,
// and a single compressed file stays compressed (the installer expands nothing else).
TEST_F(Mkdist, DataThatDoesNotShrinkIsStored) {
    Bytes r = support::noise_bytes(30000, 9), one{'Q'};
    file("r.bin", r);
    file("one", one);
    file("t.txt", support::text_bytes(30000));
    // The first command gives three sub-files with r.bin in front; the second puts r.bin behind
    // the text file already in c1/C.RED and so gives two. The choice of `s` below rests on these
    // numbers.
    struct {
        const char *cmd, *lib;
    } cases[] = {
        {"lib A.RED -c r.bin one t.txt", "A.RED"},
        {"split --capacity 64K --append r.bin C.RED c1 c2", "c1/C.RED"},
    };
    fs::create_directories(dir + "/c1");
    ASSERT_EQ(mkdist("lib c1/C.RED t.txt"), 0) << out; // split behind another member
    for (auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        ASSERT_EQ(mkdist(c.cmd), 0) << out;
        EXPECT_NE(out.find("r.bin: compressed form not smaller"), std::string::npos) << out;
        std::vector<Sub> subs = parse_library(support::read_bytes(dir + "/" + c.lib));
        ASSERT_GE(subs.size(), 2u);
        const Sub &s = subs[subs.size() == 3 ? 0 : 1];
        EXPECT_EQ(s.h.technique, TECH_STORED);
        EXPECT_EQ(s.h.fragment, 0);
        EXPECT_EQ(s.h.flags & LIB_FLAG_LAST, LIB_FLAG_LAST);
        // Stored data is the file itself, so both CRCs cover the same bytes.
        EXPECT_EQ(s.h.crc_stored, s.h.crc_full);
        EXPECT_TRUE(s.stored == r);
        if (subs.size() == 3) {
            EXPECT_EQ(subs[1].h.technique, TECH_STORED);     // one byte
            EXPECT_EQ(subs[2].h.technique, TECH_COMPRESSED); // text still shrinks
        }
    }
    // 30,000 bytes fit on the first 64K disk, so nothing may be written to the second.
    EXPECT_FALSE(fs::exists(dir + "/c2/C.RED"));
    // a library of that file alone may serve as a single compressed file: compressed
    for (const char *cmd :
         {"compress B.RED r.bin", "lib E.RED -c r.bin", "split --capacity 64K r.bin F.RED f1 f2"}) {
        ASSERT_EQ(mkdist(cmd), 0) << out;
        EXPECT_NE(out.find("kept compressed, as a single compressed file must be"),
                  std::string::npos)
            << cmd << out;
    }
    for (const char *lib : {"B.RED", "E.RED", "f1/F.RED"}) {
        std::vector<Sub> single = parse_library(support::read_bytes(dir + "/" + lib));
        ASSERT_EQ(single.size(), 1u);
        // Compressed although it grew, and with fragment 0 even when it came from the split
        // command, because the file fitted on one disk.
        EXPECT_EQ(single[0].h.technique, TECH_COMPRESSED) << lib;
        EXPECT_EQ(single[0].h.fragment, 0) << lib;
        EXPECT_TRUE(expand(single[0].stored, (long)r.size()) == r) << lib;
    }
    // a manifest's split file that fits on its disk as it is
    std::ofstream(dir + "/m.mdf") << "product P\nversion 1\ncapacity 64K\ndisk D1 m1\n"
                                     "library M.RED\nsplit r.bin\ndisk D2 m2\n";
    ASSERT_EQ(mkdist("build m.mdf"), 0) << out;
    EXPECT_NE(out.find("r.bin: compressed form not smaller"), std::string::npos) << out;
    std::vector<Sub> m = parse_library(support::read_bytes(dir + "/m1/M.RED"));
    ASSERT_EQ(m.size(), 1u);
    // r.bin is the only member here too, yet a build stores it, where the split command above kept
    // it compressed.
    EXPECT_EQ(m[0].h.technique, TECH_STORED);
    EXPECT_TRUE(m[0].stored == r);
    // too large for the first disk: split, compressed
    ASSERT_EQ(mkdist("split --capacity 20K r.bin D.RED d1 d2"), 0) << out;
    EXPECT_EQ(out.find("not smaller"), std::string::npos) << out;
    std::vector<Sub> subs = parse_library(support::read_bytes(dir + "/d1/D.RED"));
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].h.technique, TECH_COMPRESSED);
    // Fragments are numbered from 1. The file's 30,000 bytes exceed the 20,480 of the disk, so
    // this is the first part of a real split, and the note about the stored form must not appear.
    EXPECT_EQ(subs[0].h.fragment, 1);
}

TEST_F(Mkdist, NamesThatAreNotPlain83AreRefused) {
    file("x.txt", support::text_bytes(10));
    for (const char *bad : {"x.txt=TOOLONGNAME.TXT", "x.txt=A.TEXT", "x.txt=A.B.C",
                            "x.txt=SUB\\X.TXT", "x.txt=.TXT", "x.txt=A*.TXT"}) {
        // The single quotes keep the shell from touching the backslash and the star, so mkdist
        // gets each name exactly as listed.
        EXPECT_EQ(mkdist(std::string("lib L.RED '") + bad + "'"), 1) << bad;
        EXPECT_NE(out.find("is not a DOS 8.3 file name"), std::string::npos) << out;
    }
    // The same library name was tried six times; not one of the refused runs may have left it
    // behind.
    EXPECT_FALSE(fs::exists(dir + "/L.RED"));
    EXPECT_EQ(mkdist("lib L.RED missing.txt"), 1);
    EXPECT_NE(out.find("cannot open missing.txt"), std::string::npos) << out;
    EXPECT_EQ(mkdist("frobnicate"), 1);
    EXPECT_NE(out.find("usage: mkdist"), std::string::npos);
    // Help that was asked for is a success, while the usage text after an unknown command goes
    // with status 1.
    EXPECT_EQ(mkdist("--help"), 0);
}

TEST_F(Mkdist, SingleCompressedFileIsALibraryOfOne) {
    Bytes data = support::text_bytes(20000);
    file("readme.txt", data);
    ASSERT_EQ(mkdist("compress README.TX_ readme.txt"), 0) << out;
    std::vector<Sub> subs = parse_library(support::read_bytes(dir + "/README.TX_"));
    ASSERT_EQ(subs.size(), 1u);
    // The name inside comes from the source file, in capitals, and not from the name of the
    // output, README.TX_.
    EXPECT_STREQ(subs[0].h.name, "README.TXT");
    EXPECT_EQ(subs[0].h.technique, TECH_COMPRESSED);
    EXPECT_TRUE(expand(subs[0].stored, (long)data.size()) == data);
}

// Adds up files as a disk would hold them, each rounded up to whole sectors of 512 bytes: 5000
// bytes count as 5120. This is the measure that --capacity is checked against.
unsigned long long used(const std::string &d) {
    unsigned long long u = 0;
    for (auto &e : fs::directory_iterator(d)) u += (e.file_size() + 511) / 512 * 512;
    return u;
}

TEST_F(Mkdist, SplitFileFillsConsecutiveDisksByCapacity) {
    Bytes data = support::noise_bytes(150000, 2); // does not shrink: about 2.3 disks of 64K
    file("big.bin", data, WHEN);
    file("small.txt", support::text_bytes(5000));
    for (int d = 1; d <= 4; d++)
        ASSERT_EQ(mkdist("diskid d" + std::to_string(d) + " PROD 1.0 DISK" + std::to_string(d)), 0);
    // With a member already in the library on d1, the first fragment has to be appended there, and
    // what small.txt and DISK.ID take up must come off the room for it.
    ASSERT_EQ(mkdist("lib d1/DATA.RED small.txt"), 0) << out;
    ASSERT_EQ(mkdist("split --capacity 64K --append big.bin=BIG.DAT DATA.RED d1 d2 d3 d4"), 0)
        << out;

    Bytes stream;
    std::vector<Sub> all;
    for (int d = 1; d <= 3; d++) {
        std::string disk = dir + "/d" + std::to_string(d);
        SCOPED_TRACE(disk);
        EXPECT_LE(used(disk), 64u * 1024);
        if (d < 3) {
            // With 65,536 bytes of capacity, a disk that is followed by another must use more than
            // 64,512. A split that stopped early would waste room and might need a fourth disk.
            EXPECT_GT(used(disk), 64u * 1024 - 1024); // full but for the last sector
        }
        std::vector<Sub> subs = parse_library(support::read_bytes(disk + "/DATA.RED"));
        ASSERT_EQ(subs.size(), d == 1 ? 2u : 1u);
        const Sub &f = subs.back(); // on later disks the fragment comes first
        EXPECT_STREQ(f.h.name, "BIG.DAT");
        EXPECT_EQ(f.h.fragment, d);
        // The bit is set on fragment 3 alone; it is how a reader knows that no further disk is
        // needed.
        EXPECT_EQ(f.h.flags & LIB_FLAG_LAST, d == 3 ? LIB_FLAG_LAST : 0);
        EXPECT_EQ(f.h.technique, TECH_COMPRESSED);
        // Size, CRC and date describe the whole file and are repeated in the header of each
        // fragment; only crc_stored belongs to the part on this disk.
        EXPECT_EQ(f.h.full_size, data.size());
        EXPECT_EQ(f.h.crc_full, crc16(CRC_START, data.data(), data.size()));
        EXPECT_EQ(f.h.date_time, packed_local(WHEN));
        EXPECT_EQ(f.h.crc_stored, crc16(CRC_START, f.stored.data(), f.stored.size()));
        // Framing starts afresh in each fragment, so its last block may be short. The frames come
        // off before the parts are joined, and the joined stream is framed again as one piece
        // before it is expanded.
        Bytes part = unframe(f.stored);
        stream.insert(stream.end(), part.begin(), part.end());
    }
    // Three disks were enough, so the fourth directory that was offered gets no library.
    EXPECT_FALSE(fs::exists(dir + "/d4/DATA.RED"));
    // the fragments' streams in order are one stream of the whole file
    EXPECT_TRUE(expand(frame_all(stream), (long)data.size()) == data);

    // too few disks
    EXPECT_EQ(mkdist("split --capacity 64K big.bin OTHER.RED e1 e2"), 1);
    EXPECT_NE(out.find("needs more disks"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir + "/e1")); // no fragment is left behind
}

TEST_F(Mkdist, DiskIdIsThreeLinesEndedByCrLf) {
    ASSERT_EQ(mkdist("diskid disk1 'Fax Product' 'Version 2.1' 'Disk 1'"), 0) << out;
    Bytes id = support::read_bytes(dir + "/disk1/DISK.ID");
    std::string want = "Fax Product\r\nVersion 2.1\r\nDisk 1\r\n";
    EXPECT_EQ(std::string(id.begin(), id.end()), want);
    // An empty label, an empty version and a product name that ends in a space are each refused.
    for (const char *bad : {"d P V ''", "d P '' L", "d 'P ' V L"}) {
        EXPECT_EQ(mkdist(std::string("diskid ") + bad), 1) << bad;
        EXPECT_NE(out.find("diskid:"), std::string::npos) << out;
    }
    EXPECT_EQ(mkdist("diskid d P V L " + std::string(256, 'x')), 1); // too many arguments
}

TEST_F(Mkdist, CrcPrintsWhatAScriptGivesWithAtCrc) {
    file("nine.txt", Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    ASSERT_EQ(mkdist("crc nine.txt"), 0) << out;
    // 0x29B1 is the well-known check value of this CRC with the start value 0xFFFF for the digits
    // 1 to 9; 10673 is the same number in decimal.
    EXPECT_EQ(out, "10673 0x29B1 nine.txt\n");
    // lengths around the 16-byte steps of the bulk CRC and its buffer of 128 KB
    Bytes all = support::noise_bytes(300007, 4);
    std::string names;
    std::string want;
    // Length 0 must print the starting value, 65535 0xFFFF. 131072 fills the buffer exactly,
    // 131073 leaves one byte for a second round, and 300007 takes two full buffers and 37,863
    // bytes more.
    for (size_t n : {0, 1, 15, 16, 17, 63, 64, 65, 4097, 131072, 131073, 300007}) {
        std::string name = "f" + std::to_string(n);
        Bytes b(all.begin(), all.begin() + n);
        file(name, b);
        names += " " + name;
        unsigned c = crc16(CRC_START, b.data(), b.size());
        char line[80];
        snprintf(line, sizeof line, "%u 0x%04X %s\n", c, c, name.c_str());
        want += line;
    }
    // All files go into one command, so the CRC has to start anew for each and the lines must come
    // in the order of the arguments.
    ASSERT_EQ(mkdist("crc" + names), 0) << out;
    EXPECT_EQ(out, want);
    EXPECT_EQ(mkdist("crc missing"), 1);
    EXPECT_NE(out.find("cannot open missing"), std::string::npos) << out;
}

TEST_F(Mkdist, ListShowsEverySubFileAndStopsAtDamage) {
    file("a.txt", support::text_bytes(1000), WHEN);
    file("b.txt", support::text_bytes(9000), WHEN);
    ASSERT_EQ(mkdist("lib L.RED a.txt -c b.txt"), 0);
    ASSERT_EQ(mkdist("list L.RED"), 0) << out;
    struct tm tm;
    time_t w = WHEN;
    localtime_r(&w, &tm);
    char date[80];
    // A header keeps seconds in steps of two, so the expected text rounds an odd second down to
    // the even one before it.
    snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec / 2 * 2);
    EXPECT_NE(out.find("A.TXT"), std::string::npos) << out;
    EXPECT_NE(out.find("stored"), std::string::npos) << out;
    EXPECT_NE(out.find("lh5"), std::string::npos) << out;
    EXPECT_NE(out.find(date), std::string::npos) << out;

    Bytes lib = support::read_bytes(dir + "/L.RED");
    // Changing the check value leaves the other fields as they were, so the listing can fail only
    // by comparing the check itself. The offset in the message is that of the header, 0 for the
    // first.
    lib[39] ^= 0xFF; // first header's check value
    support::write_bytes(dir + "/BAD.RED", lib);
    EXPECT_EQ(mkdist("list BAD.RED"), 1);
    EXPECT_NE(out.find("header check value wrong at offset 0"), std::string::npos) << out;
}

TEST_F(Mkdist, ManifestBuildsADiskSetWithASplitFile) {
    Bytes big = support::noise_bytes(90000, 5), small = support::text_bytes(3000),
          tail = support::text_bytes(2000);
    file("src/big.bin", big, WHEN);
    file("src/readme.txt", small, WHEN);
    file("src/tail.txt", tail, WHEN);
    std::ofstream(dir + "/set.mdf") << "# a demo disk set\n"
                                       "product \"Fax Product\"\n"
                                       "version 2.1\n"
                                       "capacity 40K\n"
                                       "disk \"Disk 1\" out/disk1\n"
                                       "file src/readme.txt\n"
                                       "library DATA.RED\n"
                                       "  store src/readme.txt README.DOC\n"
                                       "  split src/big.bin BIG.DAT\n"
                                       "disk \"Disk 2\" out/disk2\n"
                                       "disk \"Disk 3\" out/disk3\n"
                                       "  compress src/tail.txt\n"
                                       "end\n"
                                       "compressed src/tail.txt TAIL.TX_\n";
    // DATA.RED opens on disk 1, and the split file carries it on to disks 2 and 3. The compress
    // line under disk 3 therefore adds to the same library behind the last fragment, until "end"
    // closes it; TAIL.TX_ is a file by itself. The 90,000 bytes need three disks, since two of 40K
    // hold only 81,920.
    ASSERT_EQ(mkdist("build set.mdf"), 0) << out;

    Bytes id = support::read_bytes(dir + "/out/disk2/DISK.ID");
    // The build writes DISK.ID by itself, even on disk 2, for which the manifest lists no file.
    EXPECT_EQ(std::string(id.begin(), id.end()), "Fax Product\r\n2.1\r\nDisk 2\r\n");
    // A file line copies the source uncompressed, under its name in capitals.
    EXPECT_TRUE(support::read_bytes(dir + "/out/disk1/README.TXT") == small);
    struct stat st;
    ASSERT_EQ(stat((dir + "/out/disk1/README.TXT").c_str(), &st), 0);
    EXPECT_EQ(packed_local(st.st_mtime), packed_local(WHEN)); // a plain file keeps its date

    std::vector<Sub> d1 = parse_library(support::read_bytes(dir + "/out/disk1/DATA.RED"));
    std::vector<Sub> d2 = parse_library(support::read_bytes(dir + "/out/disk2/DATA.RED"));
    std::vector<Sub> d3 = parse_library(support::read_bytes(dir + "/out/disk3/DATA.RED"));
    ASSERT_EQ(d1.size(), 2u);
    ASSERT_EQ(d2.size(), 1u);
    ASSERT_EQ(d3.size(), 2u);
    EXPECT_STREQ(d1[0].h.name, "README.DOC");
    EXPECT_EQ(d1[1].h.fragment, 1);
    EXPECT_EQ(d2[0].h.fragment, 2);
    EXPECT_EQ(d3[0].h.fragment, 3);
    EXPECT_EQ(d3[0].h.flags & LIB_FLAG_LAST, LIB_FLAG_LAST);
    EXPECT_STREQ(d3[1].h.name, "TAIL.TXT"); // members after the split file's last fragment
    for (int d = 1; d <= 3; d++) EXPECT_LE(used(dir + "/out/disk" + std::to_string(d)), 40u * 1024);
    // Each fragment has its own frames, so they are taken off one by one and the streams joined in
    // the order of the disks.
    Bytes stream = unframe(d1[1].stored), s2 = unframe(d2[0].stored), s3 = unframe(d3[0].stored);
    stream.insert(stream.end(), s2.begin(), s2.end());
    stream.insert(stream.end(), s3.begin(), s3.end());
    EXPECT_TRUE(expand(frame_all(stream), (long)big.size()) == big);

    std::vector<Sub> single = parse_library(support::read_bytes(dir + "/out/disk3/TAIL.TX_"));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_TRUE(expand(single[0].stored, (long)tail.size()) == tail);

    // a manifest whose split file runs out of disks is refused
    std::ofstream(dir + "/short.mdf") << "product P\nversion 1\ncapacity 50K\n"
                                         "disk D1 out2/d1\nlibrary X.RED\nsplit src/big.bin\n";
    // One disk of 50K has 51,200 bytes for a file of 90,000, and the manifest names no second one
    // to go on with.
    EXPECT_EQ(mkdist("build short.mdf"), 1);
    EXPECT_NE(out.find("needs more disks"), std::string::npos) << out;
}

// A product maker's slips in a manifest end the build with the line and a plain
// message, never an abort of the tool.
TEST_F(Mkdist, ManifestMistakesAreReportedWithTheirLine) {
    file("src/a.txt", support::text_bytes(100));
    // The line in each message is that of the statement at fault, counted from 1. In the last case
    // the source is a directory, which has to end in the same message as a missing file.
    struct {
        const char *manifest, *message;
    } cases[] = {
        {"product \"P\nversion 1\n", "m.mdf:1: a quoted word is not closed"},
        {"product P\nversion 1\ndisk D1 out/d1\nfile src/nope.txt\n", "m.mdf:4: cannot open"},
        {"product P\nversion 1\ndisk D1 out/d1\nfile src\n", "m.mdf:4: cannot open"},
    };
    for (auto &c : cases) {
        // The stream is a temporary object and closes at the end of this statement, so the
        // manifest is complete on disk before mkdist reads it.
        std::ofstream(dir + "/m.mdf") << c.manifest;
        EXPECT_EQ(mkdist("build m.mdf"), 1) << c.manifest;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.manifest << out;
        // The C++ runtime prints "terminate" when an exception is caught by nobody; its absence
        // shows that the mistake was handled as an error.
        EXPECT_EQ(out.find("terminate"), std::string::npos) << out;
    }
}

} // namespace

namespace {

// One sub-file as a packer writes it: header and stored data.
Bytes subfile(const char *name, const Bytes &data, const Bytes &stored, unsigned technique,
              unsigned fragment = 0, bool last = true, unsigned long when = 0x5A8C6000) {
    // The header describes `data` while `stored` is what follows it, and nothing here compares the
    // two. A test can thus build a member whose header is right in form but whose contents do not
    // match, or give it a name that mkdist itself would refuse.
    LibHeader h{};
    h.date_time = when;
    h.stored_size = stored.size();
    h.full_size = data.size();
    h.crc_stored = crc16(CRC_START, stored.data(), stored.size());
    h.crc_full = crc16(CRC_START, data.data(), data.size());
    h.fragment = (unsigned short)fragment;
    h.flags = last ? LIB_FLAG_LAST : 0;
    h.technique = (unsigned short)technique;
    // The header starts as zeros and one byte fewer than the field is copied, so even a name that
    // is too long stays ended by a zero.
    strncpy(h.name, name, LIBH_NAME_LEN - 1);
    Bytes out(LIB_HEADER_LEN);
    lib_header_pack(&h, out.data());
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

// The left operand is taken by value, so joining leaves both originals as they were and whole
// libraries can be written as a sum of members.
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// A disk set of three libraries with a split file, tested sound and then with one
// fault at a time: each fault is named in words and makes the exit status 1.
TEST_F(Mkdist, TestChecksEveryHeaderFrameAndCrc) {
    Bytes big = support::noise_bytes(90000, 7), a = support::text_bytes(700),
          b = support::text_bytes(20000);
    file("big.bin", big);
    file("a.txt", a);
    file("b.txt", b);
    for (int d = 1; d <= 3; d++)
        ASSERT_EQ(mkdist("diskid d" + std::to_string(d) + " P 1 D" + std::to_string(d)), 0);
    // The set is built in the order of its contents: A.TXT and B.TXT on the first disk, then the
    // split file from there to the third, and TAIL.TXT behind its last fragment. B.TXT and
    // TAIL.TXT have the same data.
    ASSERT_EQ(mkdist("lib d1/DATA.RED a.txt -c b.txt"), 0) << out;
    ASSERT_EQ(mkdist("split --capacity 40K --append big.bin=BIG.DAT DATA.RED d1 d2 d3"), 0) << out;
    ASSERT_EQ(mkdist("lib --append d3/DATA.RED -c b.txt=TAIL.TXT"), 0) << out;
    const std::string set = "d1/DATA.RED d2/DATA.RED d3/DATA.RED";
    ASSERT_EQ(mkdist("test " + set), 0) << out;
    EXPECT_NE(out.find("A.TXT               700  OK\n"), std::string::npos) << out;
    EXPECT_NE(out.find("BIG.DAT           90000  OK (3 fragments)\n"), std::string::npos) << out;
    // A split file counts as one member however many fragments it has: A.TXT, B.TXT, BIG.DAT and
    // TAIL.TXT.
    EXPECT_NE(out.find("4 members tested, 0 faults\n"), std::string::npos) << out;

    Bytes d1 = support::read_bytes(dir + "/d1/DATA.RED"),
          d2 = support::read_bytes(dir + "/d2/DATA.RED");
    std::vector<Sub> subs = parse_library(d1);
    ASSERT_EQ(subs.size(), 3u);
    // Where the data of B.TXT begins: 41 + 700 + 41 = 782. Its header starts at 741, which is the
    // offset named in two of the messages below.
    const size_t b_data = LIB_HEADER_LEN + a.size() + LIB_HEADER_LEN;

    // Works on a copy and turns over one bit, so d1 and d2 stay sound for the other cases.
    auto flip = [](Bytes x, size_t at) {
        x[at] ^= 0x10;
        return x;
    };
    // B.TXT with its stream cut short, framed and headed correctly around the cut
    Bytes stream = unframe(subs[1].stored);
    // The header still claims 20,000 bytes and each CRC over stored bytes is right, so the fault
    // appears only when the stream is decoded.
    Bytes cut_stream(stream.begin(), stream.begin() + stream.size() / 2);
    Bytes cut = Bytes(d1.begin(), d1.begin() + LIB_HEADER_LEN + a.size()) +
                subfile("B.TXT", b, frame_all(cut_stream), TECH_COMPRESSED);
    // A.TXT claiming one byte less than it stores, its header check made to fit
    Bytes longer = d1;
    lib_put32(longer.data() + LIBH_FULL, a.size() - 1);
    // The check covers the 37 bytes from offset 2 to 38 and goes into bytes 39 and 40, high byte
    // first. Without the new value the header would be reported as damaged and the sizes would not
    // be looked at.
    unsigned short check = crc16(CRC_START, longer.data() + 2, 37);
    longer[39] = (unsigned char)(check >> 8);
    longer[40] = (unsigned char)check;
    // Entry k belongs to damaged[k], which is written as X1.RED before the run. The cases that do
    // not name X1.RED have the sound d1 in that place, so both lists keep the same length and
    // order.
    struct {
        const char *what, *libs, *fault;
    } cases[] = {
        {"byte flipped in a frame", "d1/DATA.RED X2.RED d3/DATA.RED",
         "BIG.DAT           90000  fragment 2 in X2.RED: the frame at offset 41 has a wrong check value"},
        {"byte flipped in a header", "X1.RED d2/DATA.RED d3/DATA.RED",
         "X1.RED: offset 0: header check value wrong (damaged header); the rest of the library is unreadable"},
        {"last fragment missing", "d1/DATA.RED d2/DATA.RED",
         "BIG.DAT           90000  fragment 3 is missing (no more libraries)"},
        {"byte flipped in stored data", "X1.RED", "A.TXT               700  CRC 0x"},
        {"stream cut short", "X1.RED",
         "B.TXT             20000  the stream ends before the file does"},
        {"stored size larger than full size", "X1.RED",
         "A.TXT               699  stored size 700 differs from the full size 699"},
        {"library cut inside a member", "X1.RED",
         "X1.RED: offset 741: the data of B.TXT runs past the end of the file"},
        {"an empty library", "X1.RED",
         "X1.RED: the file is empty, which INSTALL refuses as a library"},
        {"a name INSTALL refuses", "X1.RED",
         "X1.RED: offset 741: the name \"../B.TXT\" is not a plain DOS 8.3 name, which INSTALL takes "
         "for a damaged header; the rest of the library is unreadable"},
    };
    // Byte 10 lies inside the checked part of the first header. LIB_HEADER_LEN + 5 is the sixth
    // data byte of A.TXT, so there the header passes and the CRC of the data fails. The library
    // that is cut ends 100 bytes into the data of B.TXT.
    Bytes damaged[] = {d1,
                       flip(d1, 10),
                       d1,
                       flip(d1, LIB_HEADER_LEN + 5),
                       cut,
                       longer,
                       Bytes(d1.begin(), d1.begin() + b_data + 100),
                       Bytes(),
                       Bytes(d1.begin(), d1.begin() + LIB_HEADER_LEN + a.size()) +
                           subfile("../B.TXT", b, b, TECH_STORED)};
    // The first frame of the fragment starts right behind the header, at 41. The changed byte at
    // 141 is inside it, which is why the message names offset 41.
    support::write_bytes(dir + "/X2.RED", flip(d2, LIB_HEADER_LEN + 100));
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
        SCOPED_TRACE(cases[k].what);
        support::write_bytes(dir + "/X1.RED", damaged[k]);
        EXPECT_EQ(mkdist(std::string("test ") + cases[k].libs), 1) << out;
        EXPECT_NE(out.find(cases[k].fault), std::string::npos) << out;
        // The space in front matters: without it, a count such as 10 faults would match too.
        EXPECT_EQ(out.find(" 0 faults"), std::string::npos) << out;
    }
}

namespace {

// The -lh5- streams of a level-2 archive in order, as that encoder wrote them.
std::vector<std::pair<std::string, Bytes>> lzh_streams(const Bytes &a) {
    std::vector<std::pair<std::string, Bytes>> out;
    size_t at = 0;
    // Walks from header to header until a zero byte, which ends an LZH archive, or until too
    // little is left for the fixed part of a header.
    while (at + 24 <= a.size() && a[at] != 0) {
        EXPECT_EQ(a[at + 20], 2) << "header level";
        // In a level-2 header the first two bytes, low byte first, give the length of the whole
        // header with its extensions, so the packed data starts exactly that far on. The method
        // follows at offset 2 in five characters and the packed size at offset 7.
        size_t header = a[at] | a[at + 1] << 8;
        unsigned long packed = lib_get32(&a[at + 7]);
        out.push_back({std::string((const char *)&a[at + 2], 5),
                       Bytes(a.begin() + at + header, a.begin() + at + header + packed)});
        at += header + packed;
    }
    return out;
}

} // namespace

// mkdist's decoder gives what the installer's gives on mkdist's streams, and reads the
// streams of an independent encoder as they are (no padding after the last code), whole
// and cut into fragments at any byte.
TEST_F(Mkdist, TestAndExtractReadEveryEncodersStreams) {
    ASSERT_EQ(system("command -v jlha >/dev/null 2>&1"), 0) << "jlha is not installed";
    // 64,000 bytes in four parts: text, noise, zeros and text again, so the encoder meets data
    // that shrinks well, hardly and almost entirely within one stream.
    Bytes mixed = support::text_bytes(30000) + support::noise_bytes(5000, 3) + Bytes(20000, 0) +
                  support::text_bytes(9000);
    const struct {
        const char *name;
        Bytes data;
    } inputs[] = {
        {"TEXT.TXT", support::text_bytes(60000)},
        {"MIXED.BIN", mixed},
        {"ZEROS.BIN", Bytes(70000, 0)},
        {"SHORT.TXT", support::text_bytes(300)},
    };
    std::string names;
    for (auto &in : inputs) {
        file(in.name, in.data);
        names += std::string(" ") + in.name;
    }
    ASSERT_EQ(mkdist("lib OWN.RED -c" + names), 0) << out;
    // Both archivers get the names in the same order, so entry k of either archive is inputs[k];
    // the comparisons below rely on that. The digit picks the method, which is checked as -lh5-
    // further down.
    ASSERT_EQ(system(("cd " + dir + " && jlha co5q J.LZH" + names + " >/dev/null").c_str()), 0);
    std::vector<std::pair<std::string, Bytes>> streams =
        lzh_streams(support::read_bytes(dir + "/J.LZH"));
    ASSERT_EQ(streams.size(), 4u);

    // mkdist's own streams: extracted bytes equal the installer's expansion
    ASSERT_EQ(mkdist("extract -C own OWN.RED"), 0) << out;
    std::vector<Sub> own = parse_library(support::read_bytes(dir + "/OWN.RED"));
    for (size_t k = 0; k < own.size(); k++) {
        SCOPED_TRACE(own[k].h.name);
        // Only compressed members go through the installer's decompressor; the extracted file is
        // compared with the input in either case.
        if (own[k].h.technique == TECH_COMPRESSED) {
            EXPECT_TRUE(expand(own[k].stored, (long)own[k].h.full_size) == inputs[k].data);
        }
        EXPECT_TRUE(support::read_bytes(dir + "/own/" + own[k].h.name) == inputs[k].data);
    }

    Bytes foreign;
    for (size_t k = 0; k < 4; k++) {
        ASSERT_EQ(streams[k].first, "-lh5-") << inputs[k].name;
        // The streams are wrapped exactly as jlha wrote them, with frames and a header added
        // around them, so what is tested is the decoder and not mkdist's encoder.
        foreign = foreign + subfile(inputs[k].name, inputs[k].data, frame_all(streams[k].second),
                                    TECH_COMPRESSED);
    }
    support::write_bytes(dir + "/FOREIGN.RED", foreign);
    ASSERT_EQ(mkdist("test FOREIGN.RED"), 0) << out;
    ASSERT_EQ(mkdist("extract -C foreign FOREIGN.RED"), 0) << out;
    for (auto &in : inputs)
        EXPECT_TRUE(support::read_bytes(dir + "/foreign/" + in.name) == in.data) << in.name;

    // the mixed stream cut into two to four fragments: a one-byte fragment, cuts inside
    // the last two bytes, a cut inside the first frame
    const Bytes &s = streams[1].second;
    // Each list holds the inner cut positions, so n positions give n + 1 fragments. The last one
    // also puts a fragment of a single byte in the middle of the stream.
    std::vector<std::vector<size_t>> cuts = {{1},
                                             {s.size() - 1},
                                             {s.size() - 2},
                                             {100, s.size() - 1},
                                             {s.size() / 3, s.size() / 3 + 1, s.size() * 2 / 3}};
    for (auto &c : cuts) {
        std::vector<size_t> at = c;
        // With the start and the end added, neighbouring positions bound one fragment each. {100,
        // size - 1} becomes 0, 100, size - 1, size and gives three: 100 bytes, the middle, and the
        // final byte.
        at.insert(at.begin(), 0);
        at.push_back(s.size());
        std::string libs;
        for (size_t f = 0; f + 1 < at.size(); f++) {
            Bytes part(s.begin() + at[f], s.begin() + at[f + 1]);
            std::string lib = "F" + std::to_string(f + 1) + ".RED";
            // Each part is framed by itself, as on a real disk, but the header gives size and CRC
            // of the whole file. Fragment numbers start at 1, and the last flag goes to the part
            // that ends at the end of the stream.
            support::write_bytes(dir + "/" + lib,
                                 subfile("MIXED.BIN", mixed, frame_all(part), TECH_COMPRESSED,
                                         f + 1, f + 2 == at.size()));
            libs += " " + lib;
        }
        SCOPED_TRACE(libs + " cut at " + std::to_string(c[0]));
        ASSERT_EQ(mkdist("test" + libs), 0) << out;
        EXPECT_NE(out.find("OK (" + std::to_string(c.size() + 1) + " fragments)"),
                  std::string::npos)
            << out;
        // -f is needed from the second round on, because split/MIXED.BIN of the round before is
        // still there and would be kept.
        ASSERT_EQ(mkdist("extract -f -C split" + libs), 0) << out;
        EXPECT_TRUE(support::read_bytes(dir + "/split/MIXED.BIN") == mixed);
    }
}

// Extraction puts members in place with their dates, only once their CRC is right, never
// outside the directory, and keeps files that exist unless told to replace them.
TEST_F(Mkdist, ExtractWritesSoundMembersInsideTheDirectory) {
    Bytes a = support::text_bytes(3000), b = support::text_bytes(40000),
          bad = support::text_bytes(500);
    file("a.txt", a, WHEN);
    file("b.txt", b, WHEN + 10);
    ASSERT_EQ(mkdist("lib L.RED a.txt -c b.txt"), 0) << out;
    Bytes wrong = subfile("BAD.TXT", bad, bad, TECH_STORED);
    // The data and its stored CRC stay right, so the fault can be found only by comparing with the
    // CRC of the full file, after the data has been read.
    wrong[LIBH_CRC_FULL] ^= 1; // a CRC that the data does not have, header check fixed
    unsigned short check = crc16(CRC_START, wrong.data() + 2, 37);
    wrong[39] = (unsigned char)(check >> 8);
    wrong[40] = (unsigned char)check;
    // The bad members stand behind two sound ones. The three names at the end are a way up, an
    // absolute path and the parent directory itself.
    support::write_bytes(dir + "/L.RED", support::read_bytes(dir + "/L.RED") + wrong +
                                             subfile("../ESCAPE", a, a, TECH_STORED) +
                                             subfile("/tmp/ESCAPE", a, a, TECH_STORED) +
                                             subfile("..", a, a, TECH_STORED));

    EXPECT_EQ(mkdist("extract -C out L.RED"), 1) << out;
    EXPECT_NE(out.find("BAD.TXT             500  CRC 0x"), std::string::npos) << out;
    EXPECT_NE(out.find("../ESCAPE          3000  refused: the name would leave out"),
              std::string::npos)
        << out;
    // Extraction goes on after a fault: A.TXT and B.TXT are written, BAD.TXT and the three names
    // are the four faults, and the exit status is still 1.
    EXPECT_NE(out.find("2 written, 0 kept, 4 faults"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir + "/ESCAPE"));
    EXPECT_FALSE(fs::exists("/tmp/ESCAPE"));
    std::vector<std::string> left;
    for (auto &e : fs::directory_iterator(dir + "/out"))
        left.push_back(e.path().filename().string());
    // A directory is read in no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"A.TXT", "B.TXT"})); // nothing of BAD.TXT
    EXPECT_TRUE(support::read_bytes(dir + "/out/B.TXT") == b);
    for (auto &[name, when] :
         {std::pair<const char *, time_t>{"A.TXT", WHEN}, {"B.TXT", WHEN + 10}}) {
        struct stat st;
        ASSERT_EQ(stat((dir + "/out/" + name).c_str(), &st), 0);
        // The header keeps time in steps of two seconds, so an odd second would come back one
        // lower.
        EXPECT_EQ(st.st_mtime, when / 2 * 2) << name;
    }

    // an existing file is kept unless -f; names choose members, in any letter case
    support::write_bytes(dir + "/out/A.TXT", Bytes{'m', 'i', 'n', 'e'});
    // Naming a.txt leaves the faulty members out of the run, and keeping an existing file is no
    // fault, so the status is 0 here.
    EXPECT_EQ(mkdist("extract -C out L.RED a.txt"), 0) << out;
    EXPECT_NE(out.find("kept: the file exists (-f replaces it)"), std::string::npos) << out;
    EXPECT_TRUE(support::read_bytes(dir + "/out/A.TXT") == (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(mkdist("extract -f -C out L.RED a.txt"), 0) << out;
    EXPECT_TRUE(support::read_bytes(dir + "/out/A.TXT") == a);
    // A name that matches no member is a fault, so a mistyped name does not pass for a successful
    // extraction.
    EXPECT_EQ(mkdist("extract -C out L.RED NOTHERE.TXT"), 1) << out;
    EXPECT_NE(out.find("NOTHERE.TXT: not in the libraries"), std::string::npos) << out;
}

// A build empties its disk directories: only one it made before, or an empty one, inside
// the manifest's tree and apart from the sources and the other disks. Everything else is
// refused before anything is touched.
TEST_F(Mkdist, BuildEmptiesOnlyDirectoriesItMayEmpty) {
    file("set/src/a.txt", support::text_bytes(100));
    file("set/plain.txt", support::text_bytes(10));
    file("set/mine/notes.txt", support::text_bytes(10));
    fs::create_directories(dir + "/outside");
    fs::create_directories(dir + "/set/empty");
    const std::string head = "product P\nversion 1\n";
    // The directories are compared after their paths are resolved: out/./d1 counts as out/d1. The
    // cases cover a directory with a source, one with the manifest, one outside the tree, a plain
    // file, the same directory twice, one inside another, and one with a file of somebody else.
    struct {
        const char *disks, *message;
    } cases[] = {
        {"disk D1 src\n", "set.mdf:3: disk directory src holds the source src/a.txt"},
        {"disk D1 .\n", "set.mdf:3: disk directory . holds the manifest"},
        {"disk D1 ../outside\n",
         "set.mdf:3: disk directory ../outside lies outside the manifest's directory"},
        {"disk D1 plain.txt\n", "set.mdf:3: disk directory plain.txt is not a directory"},
        {"disk D1 out/d1\ndisk D2 out/./d1\n",
         "set.mdf:4: disk directory out/./d1 is the directory of the disk on line 3 too"},
        {"disk D1 out\ndisk D2 out/d2\n",
         "set.mdf:4: disk directory out/d2 and the directory of the disk on line 3 lie one inside the other"},
        {"disk D1 out/d1\ndisk D2 mine\n",
         "set.mdf:4: disk directory mine holds what a build does not write (notes.txt)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.disks);
        std::ofstream(dir + "/set/set.mdf") << head << c.disks << "file src/a.txt\n";
        EXPECT_EQ(mkdist("build set/set.mdf"), 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // refused before anything was written
        EXPECT_FALSE(fs::exists(dir + "/set/out")) << out;
        EXPECT_TRUE(support::read_bytes(dir + "/set/plain.txt") == support::text_bytes(10));
        EXPECT_TRUE(support::read_bytes(dir + "/set/mine/notes.txt") == support::text_bytes(10));
        EXPECT_TRUE(support::read_bytes(dir + "/set/src/a.txt") == support::text_bytes(100));
    }

    // an empty directory, and one that a build made, are emptied and built again
    std::ofstream(dir + "/set/set.mdf") << head << "disk D1 out/d1\nfile src/a.txt OLD.TXT\n"
                                        << "disk D2 empty\n";
    ASSERT_EQ(mkdist("build set/set.mdf"), 0) << out;
    std::ofstream(dir + "/set/set.mdf") << head << "disk D1 out/d1\nfile src/a.txt\n";
    // The second manifest drops the name OLD.TXT, so the same source is now A.TXT. OLD.TXT can be
    // gone only if the directory of the first build was emptied, and that must be allowed although
    // it was not empty.
    ASSERT_EQ(mkdist("build set/set.mdf"), 0) << out;
    EXPECT_FALSE(fs::exists(dir + "/set/out/d1/OLD.TXT"));
    EXPECT_TRUE(fs::exists(dir + "/set/out/d1/A.TXT"));
}

TEST_F(Mkdist, SplitAndAppendRefuseWhatWouldLoseData) {
    file("big.bin", support::noise_bytes(50000, 3));
    file("a.txt", support::text_bytes(100));
    // d1 and ./d1 are the same directory, and a later fragment would replace the first one there.
    // The command has to notice this before it writes, so d1 has no library afterwards.
    EXPECT_EQ(mkdist("split --capacity 20K big.bin X.RED d1 d2 ./d1 d3"), 1) << out;
    EXPECT_NE(out.find("split: the directory ./d1 is named twice (d1)"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir + "/d1/X.RED"));

    file("notes.txt", support::text_bytes(300));
    ASSERT_EQ(mkdist("lib L.RED a.txt"), 0) << out;
    Bytes lib = support::read_bytes(dir + "/L.RED");
    // One byte short: the header is whole, but its member's data runs past the end. Such a file
    // must be refused like notes.txt, which has no header at all, since members put behind the cut
    // could not be found again.
    support::write_bytes(dir + "/CUT.RED", Bytes(lib.begin(), lib.end() - 1));
    for (const char *target : {"notes.txt", "CUT.RED"}) {
        Bytes before = support::read_bytes(dir + "/" + target);
        EXPECT_EQ(mkdist(std::string("lib --append ") + target + " a.txt"), 1) << out;
        EXPECT_NE(out.find(std::string("lib: ") + target + " is not a library"), std::string::npos)
            << out;
        EXPECT_TRUE(support::read_bytes(dir + "/" + target) == before) << target;
    }
    EXPECT_EQ(mkdist("lib --append L.RED a.txt=B.TXT"), 0) << out;
    EXPECT_EQ(parse_library(support::read_bytes(dir + "/L.RED")).size(), 2u);

    // a run that fails half-way leaves the library as it was, and no new one
    Bytes before = support::read_bytes(dir + "/L.RED");
    // big.bin comes first and is there, so the run has work done before it meets the missing file.
    // None of it may reach the library.
    EXPECT_EQ(mkdist("lib --append L.RED -c big.bin missing.txt"), 1) << out;
    EXPECT_TRUE(support::read_bytes(dir + "/L.RED") == before);
    EXPECT_EQ(mkdist("lib NEW.RED big.bin missing.txt"), 1) << out;
    // Looks for the name anywhere in a file name, so a temporary file left behind whose name
    // contains NEW.RED is found too.
    for (auto &e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find("NEW.RED"), std::string::npos) << e.path();
}

// Outputs are written under a temporary name and renamed, except where a rename would
// put a plain file in place of a link or a device: those are written through.
TEST_F(Mkdist, OutputsThroughLinksAndDevicesAreWrittenThrough) {
    file("t.txt", support::text_bytes(5000));
    // The target exists and is empty, so the members found in REAL.RED at the end must have come
    // through the link.
    file("REAL.RED", Bytes());
    fs::create_symlink("REAL.RED", dir + "/LINK.RED");
    ASSERT_EQ(mkdist("lib LINK.RED -c t.txt"), 0) << out;
    ASSERT_EQ(mkdist("lib --append LINK.RED t.txt=U.TXT"), 0) << out;
    // A rename over LINK.RED would have put a plain file in its place and left REAL.RED empty. The
    // append must also read the old library through the link, which gives the two members counted
    // next.
    EXPECT_TRUE(fs::is_symlink(dir + "/LINK.RED"));
    EXPECT_EQ(parse_library(support::read_bytes(dir + "/REAL.RED")).size(), 2u);
    ASSERT_EQ(mkdist("stream t.txt /dev/null"), 0) << out;
    ASSERT_EQ(mkdist("lzh /dev/null t.txt"), 0) << out;
    // Still a device after two commands wrote to it; a rename would have replaced it with an
    // ordinary file if the rights allowed it.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}
