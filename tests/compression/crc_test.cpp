// The CRC: its check value and known values, the eight-byte loop against a bit-by-bit
// reference, the append-the-CRC property the framing and headers rely on, and calc_crc
// over a real file with its status codes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "install/format/crc.h"
#include "install/runtime/os.h"

namespace {

unsigned short bitwise_crc(unsigned short crc, const unsigned char *p, size_t n) {
    while (n--) {
        crc ^= (unsigned short)(*p++ << 8);
        for (int k = 0; k < 8; k++)
            crc =
                (crc & 0x8000) ? (unsigned short)((crc << 1) ^ 0x1021) : (unsigned short)(crc << 1);
    }
    return crc;
}

TEST(Crc, KnownValues) {
    struct {
        const char *text;
        unsigned short crc;
    } cases[] = {
        {"123456789", 0x29B1}, // the published check value
        {"", 0xFFFF},          // nothing added: the start value
        {"A", 0xB915},
        {"\xFF\xFF", 0x0000}, // the start value's own CRC appended
    };
    for (auto &c : cases)
        EXPECT_EQ(crc16(CRC_START, c.text, strlen(c.text)), c.crc) << '"' << c.text << '"';
}

// The wide loops (sixteen bytes per step, and the folding of 64-byte runs where the
// processor has it) at every length around their steps, from odd addresses, with other
// start values, and moved while checked, against the bit-by-bit reference.
TEST(Crc, WideLoopsMatchBitwiseReferenceAtEveryLengthAndSplit) {
    std::vector<unsigned char> buf(20000);
    srand(7);
    for (auto &b : buf) b = (unsigned char)rand();
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; n += (n < 140 ? 1 : 13)) lengths.push_back(n);
    for (size_t n : {383, 384, 385, 447, 448, 449, 4094, 4096, 12345, 19990}) lengths.push_back(n);
    for (size_t n : lengths) {
        for (size_t at : {0, 1, 7}) {
            for (unsigned short start : {0xFFFF, 0x0000, 0x1D0F}) {
                const unsigned char *p = buf.data() + at;
                unsigned short want = bitwise_crc(start, p, n);
                EXPECT_EQ(crc16(start, p, n), want) << n << " at " << at;
                // updates in two pieces give the same as one
                unsigned short c = start;
                updcrc(&c, p, n / 3);
                updcrc(&c, p + n / 3, n - n / 3);
                EXPECT_EQ(c, want) << n;
                std::vector<unsigned char> moved(buf.begin(), buf.begin() + (long)(n + at));
                EXPECT_EQ(crc16_move(start, moved.data(), moved.data() + at, n), want) << n;
                EXPECT_TRUE(std::equal(moved.begin(), moved.begin() + (long)n, p)) << n;
            }
        }
    }
}

TEST(Crc, AppendedHighByteFirstGivesZero) {
    unsigned char block[103];
    for (int i = 0; i < 101; i++) block[i] = (unsigned char)(i * 37 + 5);
    unsigned short c = crc16(CRC_START, block, 101);
    block[101] = (unsigned char)(c >> 8);
    block[102] = (unsigned char)c;
    EXPECT_EQ(crc16(CRC_START, block, 103), 0);
    block[101] = (unsigned char)c;
    block[102] = (unsigned char)(c >> 8);
    EXPECT_NE(crc16(CRC_START, block, 103), 0);
}

class CalcCrc : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/crc_test_XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("INSTALL_DRIVES", ("T=" + dir + ",hard").c_str(), 1);
        platform_init();
        data.resize(70000);
        for (size_t i = 0; i < data.size(); i++) data[i] = (unsigned char)(i * 7 + i / 251);
        std::ofstream(dir + "/DATA.BIN", std::ios::binary)
            .write((const char *)data.data(), (std::streamsize)data.size());
        ASSERT_EQ(os_open("T:\\DATA.BIN", OS_READ, OS_OPEN_EXISTING, &handle), 0);
    }
    void TearDown() override {
        os_close(handle);
        std::string cmd = "rm -rf " + dir;
        (void)system(cmd.c_str());
    }
    std::string dir;
    std::vector<unsigned char> data;
    int handle = -1;
};

TEST_F(CalcCrc, OwnBufferAndCallersBufferGiveTheFileCrc) {
    unsigned short want = crc16(CRC_START, data.data(), data.size());
    unsigned short c = CRC_START;
    EXPECT_EQ(calc_crc(&c, handle, (long)data.size(), 0, nullptr), 0);
    EXPECT_EQ(c, want);

    long pos;
    os_seek(handle, 0, OS_SEEK_SET, &pos);
    unsigned char small[1000]; // 70 whole buffers, no rest
    c = CRC_START;
    EXPECT_EQ(calc_crc(&c, handle, (long)data.size(), sizeof small, small), 0);
    EXPECT_EQ(c, want);
}

TEST_F(CalcCrc, StatusCodes) {
    unsigned short c = 0x1234;
    EXPECT_EQ(calc_crc(&c, handle, 0, 0, nullptr), -1);
    EXPECT_EQ(c, 0x1234); // untouched

    long pos;
    std::vector<unsigned char> buf(35000);
    os_seek(handle, 0, OS_SEEK_SET, &pos);
    EXPECT_EQ(calc_crc(&c, handle, 100000, 30000, buf.data()), 1); // a whole buffer short
    os_seek(handle, 0, OS_SEEK_SET, &pos);
    EXPECT_EQ(calc_crc(&c, handle, 70001, 35000, buf.data()), 2); // the rest short
}

} // namespace
