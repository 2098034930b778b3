// The on-disk format of distribution libraries: 41-byte sub-file headers, techniques,
// fragments of split files and the 4,096-byte CRC framing of compressed data.
// Shared by the installer's library reader (library.cpp) and the mkdist tool; header-only
// apart from the CRC (crc.cpp), so that mkdist needs nothing else of the installer.
#pragma once

#include "install/format/crc.h"
#include <string.h>

// A library is sub-files back to back: header, stored data, header, stored data ... up
// to the end of the file. No library header, directory or end record. Numbers are
// little-endian except the header check value (high byte first).
enum {
    LIB_HEADER_LEN = 41,
    LIB_SIG = 'R',       // bytes 0 and 1
    LIB_RECORD_TYPE = 1, // byte 2, the only type there is

    // offsets inside the header
    LIBH_SIG0 = 0,
    LIBH_SIG1 = 1,
    LIBH_TYPE = 2,
    LIBH_LEN = 3,
    LIBH_DATE = 4,        // 4 bytes, packed DOS date (high 16) and time (low 16)
    LIBH_STORED = 8,      // 4 bytes, data bytes after the header
    LIBH_FULL = 12,       // 4 bytes, uncompressed size (a split file: the whole file)
    LIBH_CRC_STORED = 16, // 2 bytes, CRC of the stored data (not checked by INSTALL)
    LIBH_CRC_FULL = 18,   // 2 bytes, CRC of the uncompressed (whole) file
    LIBH_FRAGMENT = 20,   // 2 bytes, 0 not split; 1, 2, 3 ... fragments in order
    LIBH_FLAGS = 22,      // 2 bytes, bit 0 last fragment
    LIBH_TECHNIQUE = 24,  // 2 bytes
    LIBH_NAME = 26,       // 13 bytes, 8.3 name, zero-terminated
    LIBH_CHECK = 39,      // 2 bytes, high byte first: CRC of bytes 2..40 comes out 0
    LIBH_NAME_LEN = 13,
    LIBH_CHECKED_FROM = 2, // the header check covers bytes 2..40 (39 bytes)

    LIB_FLAG_LAST = 1, // set on unsplit files and on the last fragment
};

// Techniques: 1 and 9 stored as is (stored size = full size), 11 compressed. Any other
// value ends the scan of a library.
enum {
    TECH_STORED = 1,
    TECH_STORED_9 = 9,
    TECH_COMPRESSED = 11,
};

// Framing of compressed data: counted from the start of each sub-file's data, blocks of
// 4,096 bytes (the last one shorter), each ending in two check bytes, high byte first,
// that make the CRC over the whole block come out 0. The bit stream is the blocks without
// their check bytes, concatenated over the fragments of a split file in order.
// mkdist frames d stream bytes as d + 2 * ceil(d / 4,094) stored bytes, so every block
// holds at least one stream byte; the reader refuses a block of a single byte.
enum {
    FRAME_BLOCK = 4096,
    FRAME_CHECK = 2,
    FRAME_DATA = FRAME_BLOCK - FRAME_CHECK, // 4,094 stream bytes per full block
};

// Stream padding: mkdist ends every compressed stream with its last bits flushed to a
// byte and then LH5_PAD zero bytes. INSTALL needs none (its bit reader takes zeros for
// a look-ahead past the data and refuses only bits actually used there), but older
// installers read 16 bits ahead and stop at the end of the data without them.
enum { LH5_PAD = 2 };

// DISK.ID: three lines, product, version, label, each ended by CR LF; 1 to 1,000 bytes.
#define DISK_ID_NAME "DISK.ID"
enum { DISK_ID_MAX = 1000 };

// One header, decoded.
struct LibHeader {
    unsigned long date_time; // packed DOS date << 16 | time
    unsigned long stored_size;
    unsigned long full_size;
    unsigned short crc_stored;
    unsigned short crc_full;
    unsigned short fragment;
    unsigned short flags;
    unsigned short technique;
    char name[LIBH_NAME_LEN]; // zero-terminated
};

static inline unsigned long lib_get32(const unsigned char *p) {
    return (unsigned long)p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 |
           (unsigned long)p[3] << 24;
}
static inline unsigned short lib_get16(const unsigned char *p) {
    return (unsigned short)(p[0] | p[1] << 8);
}
static inline void lib_put32(unsigned char *p, unsigned long v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}
static inline void lib_put16(unsigned char *p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

// Writes the 41 bytes of a header, check value included.
static inline void lib_header_pack(const LibHeader *h, unsigned char *out) {
    memset(out, 0, LIB_HEADER_LEN);
    out[LIBH_SIG0] = LIB_SIG;
    out[LIBH_SIG1] = LIB_SIG;
    out[LIBH_TYPE] = LIB_RECORD_TYPE;
    out[LIBH_LEN] = LIB_HEADER_LEN;
    lib_put32(out + LIBH_DATE, h->date_time);
    lib_put32(out + LIBH_STORED, h->stored_size);
    lib_put32(out + LIBH_FULL, h->full_size);
    lib_put16(out + LIBH_CRC_STORED, h->crc_stored);
    lib_put16(out + LIBH_CRC_FULL, h->crc_full);
    lib_put16(out + LIBH_FRAGMENT, h->fragment);
    lib_put16(out + LIBH_FLAGS, h->flags);
    lib_put16(out + LIBH_TECHNIQUE, h->technique);
    memcpy(out + LIBH_NAME, h->name, strnlen(h->name, LIBH_NAME_LEN - 1));
    unsigned short crc = crc16(CRC_START, out + LIBH_CHECKED_FROM, LIBH_CHECK - LIBH_CHECKED_FROM);
    out[LIBH_CHECK] = (unsigned char)(crc >> 8);
    out[LIBH_CHECK + 1] = (unsigned char)crc;
}

// Decodes the fields of 41 header bytes (no checks; see lib_header_valid).
static inline void lib_header_unpack(const unsigned char *in, LibHeader *h) {
    h->date_time = lib_get32(in + LIBH_DATE);
    h->stored_size = lib_get32(in + LIBH_STORED);
    h->full_size = lib_get32(in + LIBH_FULL);
    h->crc_stored = lib_get16(in + LIBH_CRC_STORED);
    h->crc_full = lib_get16(in + LIBH_CRC_FULL);
    h->fragment = lib_get16(in + LIBH_FRAGMENT);
    h->flags = lib_get16(in + LIBH_FLAGS);
    h->technique = lib_get16(in + LIBH_TECHNIQUE);
    memcpy(h->name, in + LIBH_NAME, LIBH_NAME_LEN);
    h->name[LIBH_NAME_LEN - 1] = 0;
}

// The header checks of the reader, in its order: 0 valid; 1 signature or length wrong;
// 2 unknown record type; 3 check value wrong.
static inline int lib_header_valid(const unsigned char *in) {
    if (in[LIBH_SIG0] != LIB_SIG || in[LIBH_SIG1] != LIB_SIG || in[LIBH_LEN] != LIB_HEADER_LEN)
        return 1;
    if (in[LIBH_TYPE] != LIB_RECORD_TYPE) return 2;
    if (crc16(CRC_START, in + LIBH_CHECKED_FROM, LIB_HEADER_LEN - LIBH_CHECKED_FROM) != 0) return 3;
    return 0;
}

// Whether a stored name is one the installer takes: a plain DOS 8.3 name (1 to 8
// characters, optionally a full stop and up to 3 more) without a drive, a directory, a
// wildcard or a character DOS forbids in names. A header with any other name is taken
// for a damaged one, since its file could land outside its directory.
static inline int lib_name_plain(const char *name) {
    size_t len = strlen(name);
    if (len == 0 || len > 12) return 0;
    const char *dot = 0;
    for (const char *p = name; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c < 33 || strchr("\\/:*?\"<>|+,;=[]", c)) return 0;
        if (c == '.') {
            if (dot) return 0;
            dot = p;
        }
    }
    size_t base = dot ? (size_t)(dot - name) : len;
    if (base == 0 || base > 8) return 0;
    if (dot && len - base - 1 > 3) return 0;
    return 1;
}

// Stored size of a framed stream of d bytes (each block of up to 4,094 stream bytes
// gains two check bytes).
static inline unsigned long lib_framed_size(unsigned long d) {
    return d + FRAME_CHECK * ((d + FRAME_DATA - 1) / FRAME_DATA);
}
