// The one 16-bit CRC of the system (polynomial 0x1021, most significant bit first, no
// reflection, no final XOR; every caller starts at 0xFFFF). Used by the library reader,
// the decompressor's block framing, the install pass's verification, @CRCFILE and mkdist.
#pragma once

#include <stddef.h>

enum { CRC_START = 0xFFFF, CRC_POLY = 0x1021 };

// Adds count bytes of buf to *crc: crc = (crc << 8) ^ table[b ^ (crc >> 8)] per byte.
// The table is built on the first call.
void updcrc(unsigned short *crc, const void *buf, size_t count);

// Adds the next length bytes read from the handle's current position to *crc. With
// buffer_size 0 a working buffer of min(length, 30,720) bytes (at least 512) is taken
// from the memory manager (tag "calc_crc") and released at the end. Reads whole buffers
// and then the rest, without retry prompts.
// Returns 0 on success, 1 when a whole-buffer read came back short, 2 when the last
// read came back short, -1 (doing nothing) when length is 0.
// Not available to tools built with CRC_STANDALONE (they have no platform layer).
int calc_crc(unsigned short *crc, int handle, long length, unsigned buffer_size, void *buffer);

// The CRC of a buffer from a start value; a convenience over updcrc for tools and tests.
unsigned short crc16(unsigned short start, const void *buf, size_t count);

// The CRC of count bytes from src while they are moved down to dst (dst <= src; the
// ranges may overlap): one pass where a check and a memmove would take two.
unsigned short crc16_move(unsigned short start, unsigned char *dst, const unsigned char *src,
                          size_t count);
