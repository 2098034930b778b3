// The line an error window adds after the system's own text where that text names no
// reason a user can act on: the object and the host's reason for the failed service,
// "C:\PROD\BIG.DAT: no space left on drive C:". Called by the output files and the
// decompression.
#pragma once

// "object: reason" for the error code (the platform layer's last one when code is 0);
// the text lives in one shared buffer until the next call.
const char *reason_line(const char *object, unsigned code);
// "object: damaged data in block N" (without the block when block is 0).
const char *damage_line(const char *object, unsigned long block);
