// The CRC-16 of the system (0x1021, MSB first, no reflection, no final XOR) and the
// CRC of an open file's next bytes. Sixteen tables let the inner loop take sixteen bytes
// per step; the first table alone is the classic one-lookup-per-byte update, and both
// give identical results. The tables are built once, on first use.
#include "install/engine/crc.h"

#include <string.h>

#ifndef CRC_STANDALONE
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#endif

static unsigned short crc_table[16][256];
static bool crc_table_ready;

static void make_crc_table(void)
{
    for (unsigned i = 0; i < 256; i++) {
        unsigned v = i << 8;
        for (int k = 0; k < 8; k++)
            v = (v & 0x8000) ? (v << 1) ^ CRC_POLY : v << 1;
        crc_table[0][i] = (unsigned short)v;
    }
    // table k: the effect of a byte followed by k zero bytes
    for (int k = 1; k < 16; k++)
        for (unsigned i = 0; i < 256; i++) {
            unsigned short p = crc_table[k - 1][i];
            crc_table[k][i] = (unsigned short)((p << 8) ^ crc_table[0][p >> 8]);
        }
    crc_table_ready = true;
}

// Sixteen bytes at once: the first two meet the CRC, table k gives the effect of a byte
// followed by k more.
static inline unsigned step16(unsigned c, const unsigned char *b)
{
    return crc_table[15][b[0] ^ (c >> 8)] ^ crc_table[14][b[1] ^ (c & 0xFF)] ^
           crc_table[13][b[2]] ^ crc_table[12][b[3]] ^ crc_table[11][b[4]] ^
           crc_table[10][b[5]] ^ crc_table[9][b[6]] ^ crc_table[8][b[7]] ^
           crc_table[7][b[8]] ^ crc_table[6][b[9]] ^ crc_table[5][b[10]] ^
           crc_table[4][b[11]] ^ crc_table[3][b[12]] ^ crc_table[2][b[13]] ^
           crc_table[1][b[14]] ^ crc_table[0][b[15]];
}

void updcrc(unsigned short *crc, const void *buf, size_t count)
{
    if (!crc_table_ready)
        make_crc_table();
    const unsigned char *p = (const unsigned char *)buf;
    unsigned c = *crc;
    while (count >= 16) {
        c = step16(c, p);
        p += 16;
        count -= 16;
    }
    while (count--)
        c = ((c << 8) & 0xFFFF) ^ crc_table[0][*p++ ^ (c >> 8)];
    *crc = (unsigned short)c;
}

unsigned short crc16_move(unsigned short start, unsigned char *dst, const unsigned char *src,
                          size_t count)
{
    if (!crc_table_ready)
        make_crc_table();
    unsigned c = start;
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

unsigned short crc16(unsigned short start, const void *buf, size_t count)
{
    unsigned short c = start;
    updcrc(&c, buf, count);
    return c;
}

#ifndef CRC_STANDALONE
static const unsigned CRC_BUF_PREFERRED = 30720, CRC_BUF_MINIMUM = 512;

int calc_crc(unsigned short *crc, int handle, long length, unsigned buffer_size, void *buffer)
{
    if (length <= 0)
        return -1;
    unsigned char *own = nullptr;
    unsigned size = buffer_size;
    unsigned char *buf = (unsigned char *)buffer;
    if (size == 0) {
        unsigned preferred = (unsigned long)length < CRC_BUF_PREFERRED ? (unsigned)length : CRC_BUF_PREFERRED;
        if (preferred < CRC_BUF_MINIMUM)
            preferred = CRC_BUF_MINIMUM;
        EMemCallocBuffer(&own, CRC_BUF_MINIMUM, preferred, &size, "calc_crc");
        if (size > preferred)
            size = preferred;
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
    if (own)
        EMemFree(&own);
    return status;
}
#endif
