// The turning sign on the error stream that shows a long decompression is alive.
// Called by the decompressor once per block it writes out.
#pragma once

// Shows the next of "-\|/" and steps back over it, as one write, and only while the
// error stream is a terminal: logs and pipes get nothing.
void spinner_step(void);
