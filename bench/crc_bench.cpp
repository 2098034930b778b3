// Benchmark of the CRC: updcrc over a buffer in memory, calc_crc over a file read through
// the platform layer (its own 30 KB buffer from the memory manager), and the classic
// one-lookup-per-byte loop as the yardstick, whose result must be the same. Run by
// scripts/bench; prints one line per measurement: name, median MB/s, rounds.
//   crc_bench FILE ROUNDS        FILE is a name in the current directory (drive T)
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "install/format/crc.h"
#include "install/runtime/os.h"

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

unsigned short classic_table[256];

unsigned short classic_crc(unsigned short crc, const unsigned char *p, size_t n) {
    unsigned c = crc;
    while (n--) c = ((c << 8) & 0xFFFF) ^ classic_table[*p++ ^ (c >> 8)];
    return (unsigned short)c;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fputs("usage: crc_bench FILE ROUNDS\n", stderr);
        return 2;
    }
    int rounds = atoi(argv[2]);
    if (rounds < 1) rounds = 1;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 1;
    setenv("INSTALL_DRIVES", (std::string("T=") + cwd + ",hard").c_str(), 1);
    platform_init(argv[0]);

    for (unsigned i = 0; i < 256; i++) {
        unsigned v = i << 8;
        for (int k = 0; k < 8; k++) v = (v & 0x8000) ? (v << 1) ^ CRC_POLY : v << 1;
        classic_table[i] = (unsigned short)v;
    }

    const size_t size = 64u << 20;
    std::vector<unsigned char> buf(size);
    unsigned x = 12345;
    for (auto &c : buf) {
        x = x * 1103515245u + 12345u;
        c = (unsigned char)(x >> 16);
    }
    const double mb = (double)size / 1e6;

    std::vector<double> t_upd, t_classic, t_file;
    unsigned short r_upd = 0, r_classic = 0;
    for (int r = 0; r < rounds; r++) {
        double t0 = now();
        unsigned short c = CRC_START;
        updcrc(&c, buf.data(), buf.size());
        double t1 = now();
        r_upd = c;
        r_classic = classic_crc(CRC_START, buf.data(), buf.size());
        double t2 = now();
        t_upd.push_back(t1 - t0);
        t_classic.push_back(t2 - t1);
    }
    if (r_upd != r_classic) {
        fprintf(stderr, "crc_bench: updcrc gives 0x%04X, the byte loop 0x%04X\n", r_upd, r_classic);
        return 1;
    }
    // An odd start and length: the tail loop of updcrc must agree as well.
    unsigned short odd = CRC_START;
    updcrc(&odd, buf.data() + 3, 1000003);
    if (odd != classic_crc(CRC_START, buf.data() + 3, 1000003)) {
        fputs("crc_bench: updcrc differs from the byte loop on an odd length\n", stderr);
        return 1;
    }

    std::string name = std::string("T:\\") + argv[1];
    long file_size = 0;
    for (int r = 0; r < rounds; r++) {
        int h = -1;
        if (os_open(name.c_str(), OS_READ, OS_OPEN_EXISTING, &h) != 0) {
            fprintf(stderr, "crc_bench: cannot open %s\n", argv[1]);
            return 1;
        }
        os_seek(h, 0, OS_SEEK_END, &file_size);
        os_seek(h, 0, OS_SEEK_SET, nullptr);
        unsigned short c = CRC_START;
        double t0 = now();
        int status = calc_crc(&c, h, file_size, 0, nullptr);
        t_file.push_back(now() - t0);
        os_close(h);
        if (status != 0) {
            fprintf(stderr, "crc_bench: calc_crc status %d\n", status);
            return 1;
        }
    }
    printf("updcrc %.0f %d\n", mb / median(t_upd), rounds);
    printf("byteloop %.0f %d\n", mb / median(t_classic), rounds);
    printf("calc_crc %.0f %d\n", (double)file_size / 1e6 / median(t_file), rounds);
    return 0;
}
