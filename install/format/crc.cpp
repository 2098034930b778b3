// The CRC-16 of the system (0x1021, MSB first, no reflection, no final XOR) and the
// CRC of an open file's next bytes. Sixteen tables let the inner loop take sixteen bytes
// per step; the first table alone is the classic one-lookup-per-byte update, and both
// give identical results. The tables are made at compile time. On processors with a
// carry-less multiply, long runs are folded 64 bytes at a time instead (below), with the
// same result.
#include "install/format/crc.h"

#include <string.h>

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// (the C library's header is C, which GCC's C++ accepts and clang's does not)
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h> // the features the C library found at start-up
#define CRC_LIBC_FEATURES 1
#else
#include <cpuid.h>
#endif
#define CRC_FOLDING 1
#endif

#ifndef CRC_STANDALONE
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#endif

// The sixteen tables, made by the compiler: nothing to build or to fault in at run time.
struct CrcTables {
    unsigned short t[16][256];
};

static constexpr CrcTables make_crc_tables(void) {
    CrcTables c{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned v = i << 8;
        for (int k = 0; k < 8; k++) v = (v & 0x8000) ? (v << 1) ^ CRC_POLY : v << 1;
        c.t[0][i] = (unsigned short)v;
    }
    // table k: the effect of a byte followed by k zero bytes
    for (int k = 1; k < 16; k++)
        for (unsigned i = 0; i < 256; i++) {
            unsigned short p = c.t[k - 1][i];
            c.t[k][i] = (unsigned short)((p << 8) ^ c.t[0][p >> 8]);
        }
    return c;
}

static constexpr CrcTables crc_tables = make_crc_tables();
static constexpr const unsigned short (&crc_table)[16][256] = crc_tables.t;

// Sixteen bytes at once: the first two meet the CRC, table k gives the effect of a byte
// followed by k more.
static inline unsigned step16(unsigned c, const unsigned char *b) {
    return crc_table[15][b[0] ^ (c >> 8)] ^ crc_table[14][b[1] ^ (c & 0xFF)] ^ crc_table[13][b[2]] ^
           crc_table[12][b[3]] ^ crc_table[11][b[4]] ^ crc_table[10][b[5]] ^ crc_table[9][b[6]] ^
           crc_table[8][b[7]] ^ crc_table[7][b[8]] ^ crc_table[6][b[9]] ^ crc_table[5][b[10]] ^
           crc_table[4][b[11]] ^ crc_table[3][b[12]] ^ crc_table[2][b[13]] ^ crc_table[1][b[14]] ^
           crc_table[0][b[15]];
}

static inline unsigned bytes_crc(unsigned c, const unsigned char *p, size_t n) {
    while (n--) c = ((c << 8) & 0xFFFF) ^ crc_table[0][*p++ ^ (c >> 8)];
    return c;
}

#ifdef CRC_FOLDING
// Folding: the message read as a polynomial (first bit highest) is congruent, modulo the
// CRC's polynomial P, to any polynomial that differs from it by multiples of P. A 128-bit
// piece A followed by 128 more bits B is A * x^128 + B, and A * x^128 is congruent to
// A_high * (x^192 mod P) + A_low * (x^128 mod P), a number of at most 80 bits: the whole
// message folds down to 128 bits with the same CRC. Four pieces are folded side by side
// (by x^512), then joined, and the last 16 bytes go through the table. The running CRC
// enters as the first two bytes of the message would, added to them.
// What the processor has: -1 not asked yet, 0 neither, 1 the instructions, 2 also the
// 256-bit forms of them (eight pieces at a time). Atomic: the decompressor's helper threads
// may ask at the same time as the caller (both find the same answer).
static std::atomic<int> folding{-1};

static constexpr unsigned long long x_power_mod(unsigned k) {
    unsigned r = 1;
    while (k--) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x10000 | CRC_POLY;
    }
    return r;
}
static constexpr unsigned long long fold_by_1[2] = {x_power_mod(192), x_power_mod(128)};
static constexpr unsigned long long fold_by_4[2] = {x_power_mod(576), x_power_mod(512)};
static constexpr unsigned long long fold_by_8[2] = {x_power_mod(1088), x_power_mod(1024)};

__attribute__((target("pclmul,ssse3"))) static inline __m128i fold(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// The CRC after n bytes (a multiple of 64, at least 64) from c.
__attribute__((target("pclmul,ssse3"))) static unsigned
folded_crc(unsigned c, const unsigned char *p, size_t n) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i k1 = _mm_set_epi64x((long long)fold_by_1[0], (long long)fold_by_1[1]);
    const __m128i k4 = _mm_set_epi64x((long long)fold_by_4[0], (long long)fold_by_4[1]);
    __m128i a[4];
    for (int i = 0; i < 4; i++)
        a[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * i)), reverse);
    a[0] = _mm_xor_si128(a[0], _mm_set_epi64x((long long)((unsigned long long)c << 48), 0));
    for (p += 64, n -= 64; n >= 64; p += 64, n -= 64)
        for (int i = 0; i < 4; i++)
            a[i] = _mm_xor_si128(
                fold(a[i], k4),
                _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * i)), reverse));
    __m128i r = a[0];
    for (int i = 1; i < 4; i++) r = _mm_xor_si128(fold(r, k1), a[i]);
    unsigned char last[16];
    _mm_storeu_si128((__m128i *)last, _mm_shuffle_epi8(r, reverse));
    return bytes_crc(0, last, 16);
}

// The CRC after n bytes (a multiple of 128, at least 128) from c: eight pieces side by
// side in four 256-bit registers, two to a register, folded by x^1024; then joined as
// the four-piece loop joins its own.
__attribute__((target("pclmul,ssse3,avx2,vpclmulqdq"))) static unsigned
folded_crc_wide(unsigned c, const unsigned char *p, size_t n) {
    const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0,
                                            1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i k8 = _mm256_set_epi64x((long long)fold_by_8[0], (long long)fold_by_8[1],
                                         (long long)fold_by_8[0], (long long)fold_by_8[1]);
    __m256i a[4];
    for (int i = 0; i < 4; i++)
        a[i] = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i *)(p + 32 * i)), reverse);
    a[0] = _mm256_xor_si256(a[0],
                            _mm256_set_epi64x(0, 0, (long long)((unsigned long long)c << 48), 0));
    for (p += 128, n -= 128; n >= 128; p += 128, n -= 128)
        for (int i = 0; i < 4; i++)
            a[i] = _mm256_xor_si256(
                _mm256_xor_si256(_mm256_clmulepi64_epi128(a[i], k8, 0x11),
                                 _mm256_clmulepi64_epi128(a[i], k8, 0x00)),
                _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i *)(p + 32 * i)), reverse));
    const __m128i k1 = _mm_set_epi64x((long long)fold_by_1[0], (long long)fold_by_1[1]);
    __m128i r = _mm256_castsi256_si128(a[0]);
    r = _mm_xor_si128(fold(r, k1), _mm256_extracti128_si256(a[0], 1));
    for (int i = 1; i < 4; i++) {
        r = _mm_xor_si128(fold(r, k1), _mm256_castsi256_si128(a[i]));
        r = _mm_xor_si128(fold(r, k1), _mm256_extracti128_si256(a[i], 1));
    }
    const __m128i reverse16 = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    unsigned char last[16];
    _mm_storeu_si128((__m128i *)last, _mm_shuffle_epi8(r, reverse16));
    return bytes_crc(0, last, 16);
}

// Whether the processor has the instructions, asked on the first CRC. The C library has
// asked the processor already and keeps the answers; without its table the processor is
// asked here. (The compiler's own feature test would link in its start-up routine, which
// asks a dozen questions in every run; under a hypervisor each costs microseconds.)
#ifdef CRC_LIBC_FEATURES
static bool has_fold_instructions(void) {
    return CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSSE3);
}
// The 256-bit forms, where the system also saves their registers.
static bool has_wide_fold_instructions(void) {
    return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(VPCLMULQDQ);
}
#else
static bool has_fold_instructions(void) {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & bit_PCLMUL) && (ecx & bit_SSSE3);
}
static bool has_wide_fold_instructions(void) {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE) || !(ecx & bit_AVX))
        return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false; // the SSE and AVX state
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & bit_AVX2) && (ecx & bit_VPCLMULQDQ);
}
#endif

static int fold_kind(void) {
    int kind = folding.load(std::memory_order_relaxed);
    if (kind < 0) {
        kind = !has_fold_instructions() ? 0 : has_wide_fold_instructions() ? 2 : 1;
        folding.store(kind, std::memory_order_relaxed);
    }
    return kind;
}
static bool can_fold(void) { return fold_kind() > 0; }
#endif

void updcrc(unsigned short *crc, const void *buf, size_t count) {
    const unsigned char *p = (const unsigned char *)buf;
    unsigned c = *crc;
#ifdef CRC_FOLDING
    if (count >= 64 && can_fold()) {
        if (count >= 128 && fold_kind() == 2) {
            size_t whole = count & ~(size_t)127;
            c = folded_crc_wide(c, p, whole);
            p += whole;
            count -= whole;
        }
        size_t whole = count & ~(size_t)63;
        if (whole) {
            c = folded_crc(c, p, whole);
            p += whole;
            count -= whole;
        }
    }
#endif
    while (count >= 16) {
        c = step16(c, p);
        p += 16;
        count -= 16;
    }
    while (count--) c = ((c << 8) & 0xFFFF) ^ crc_table[0][*p++ ^ (c >> 8)];
    *crc = (unsigned short)c;
}

unsigned short crc16_move(unsigned short start, unsigned char *dst, const unsigned char *src,
                          size_t count) {
    unsigned c = start;
#ifdef CRC_FOLDING
    if (count >= 64 && can_fold()) {
        unsigned short f = start;
        updcrc(&f, src, count);
        memmove(dst, src, count);
        return f;
    }
#endif
    // dst never lies above src, so each step's bytes are read before any store reaches them
    while (count >= 16) {
        unsigned char b[16];
        memcpy(b, src, 16);
        c = step16(c, b);
        memcpy(dst, b, 16);
        src += 16;
        dst += 16;
        count -= 16;
    }
    while (count--) {
        unsigned char b = *src++;
        c = ((c << 8) & 0xFFFF) ^ crc_table[0][b ^ (c >> 8)];
        *dst++ = b;
    }
    return (unsigned short)c;
}

unsigned short crc16(unsigned short start, const void *buf, size_t count) {
    unsigned short c = start;
    updcrc(&c, buf, count);
    return c;
}

#ifndef CRC_STANDALONE
static const unsigned CRC_BUF_PREFERRED = 30720, CRC_BUF_MINIMUM = 512;

int calc_crc(unsigned short *crc, int handle, long length, unsigned buffer_size, void *buffer) {
    if (length <= 0) return -1;
    unsigned char *own = nullptr;
    unsigned size = buffer_size;
    unsigned char *buf = (unsigned char *)buffer;
    if (size == 0) {
        unsigned preferred =
            (unsigned long)length < CRC_BUF_PREFERRED ? (unsigned)length : CRC_BUF_PREFERRED;
        if (preferred < CRC_BUF_MINIMUM) preferred = CRC_BUF_MINIMUM;
        EMemCallocBuffer(&own, CRC_BUF_MINIMUM, preferred, &size, "calc_crc");
        if (size > preferred) size = preferred;
        buf = own;
    }
    int status = 0;
    unsigned long rest = (unsigned long)length;
    while (rest >= size) {
        unsigned done = 0;
        if (os_read(handle, buf, size, &done) != 0 || done != size) {
            status = 1;
            break;
        }
        updcrc(crc, buf, size);
        rest -= size;
    }
    if (status == 0 && rest > 0) {
        unsigned done = 0;
        if (os_read(handle, buf, (unsigned)rest, &done) != 0 || done != rest)
            status = 2;
        else
            updcrc(crc, buf, rest);
    }
    if (own) EMemFree(&own);
    return status;
}
#endif
