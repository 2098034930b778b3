// The CRC polynomial arithmetic: the message is a polynomial over GF(2), first byte
// highest; its CRC is M(x)·x^16 mod P(x), P = x^16 + 0x1021, with the start value XOR-ed
// into its first sixteen bits. A 128-bit remainder X is carried along the buffer:
// X·x^128 + next block keeps the value mod P, and X·x^128 is folded as
// X_hi·(x^192 mod P) + X_lo·(x^128 mod P), two carry-less products of 80 bits. The
// remainder and the last bytes are then run through the table CRC from 0, which gives
// the same CRC as the whole buffer would have given.
#include "tools/mkdist/crcfast.h"

#include <stdint.h>
#include <string.h>

#include "install/format/crc.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// x^n mod P for the fold constants.
uint64_t xpow_mod(unsigned n)
{
    unsigned r = 1;   // x^0
    for (unsigned i = 0; i < n; i++) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x10000 | CRC_POLY;
    }
    return r;
}

__attribute__((target("pclmul,ssse3"))) void crc_clmul(unsigned short *crc,
                                                         const unsigned char *p, size_t n)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i k = _mm_set_epi64x((long long)xpow_mod(192), (long long)xpow_mod(128));
    __m128i x = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)p), reverse);
    // the start value goes into the top sixteen bits of the message
    x = _mm_xor_si128(x, _mm_set_epi64x((long long)((uint64_t)*crc << 48), 0));
    p += 16;
    n -= 16;
    while (n >= 16) {
        __m128i b = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)p), reverse);
        __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
        __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
        x = _mm_xor_si128(_mm_xor_si128(hi, lo), b);
        p += 16;
        n -= 16;
    }
    unsigned char rest[16];
    _mm_storeu_si128((__m128i *)rest, _mm_shuffle_epi8(x, reverse));
    unsigned short c = 0;
    updcrc(&c, rest, 16);
    updcrc(&c, p, n);
    *crc = c;
}

bool have_clmul()
{
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return yes;
}

} // namespace

void crc_bulk(unsigned short *crc, const void *buf, size_t count)
{
    if (count >= 64 && have_clmul())
        crc_clmul(crc, (const unsigned char *)buf, count);
    else
        updcrc(crc, buf, count);
}

#else

void crc_bulk(unsigned short *crc, const void *buf, size_t count)
{
    updcrc(crc, buf, count);
}

#endif
