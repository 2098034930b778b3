// The turning sign on the error stream that shows a long decompression is alive.
// Called by the decompressor for each block it writes out, one sign per 8,192 bytes.
#pragma once

// Shows the next count of "-\|/" in turn, each sign with the backspace over it as one
// write, and only while the error stream is a terminal: logs and pipes get nothing.
void spinner_steps(unsigned count);
// Forgets what the host said of the error stream (for a process that runs one
// installation after another and may point the stream elsewhere in between).
void spinner_reset(void);
