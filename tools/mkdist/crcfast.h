// mkdist's bulk CRC: the system's CRC-16 (install/format/crc.h) over large buffers, by
// carry-less multiplication where the processor has it, else through updcrc. Called by
// `mkdist crc`, the library writer and the library tester; results equal crc16's.
#pragma once

#include <stddef.h>

// Adds count bytes of buf to *crc, exactly as updcrc does.
void crc_bulk(unsigned short *crc, const void *buf, size_t count);
