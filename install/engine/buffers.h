// The copy's buffers: the 5,120-byte copy buffer with its fill and end pointers, and the
// second work buffer. The installation run allocates them at its start; they are given
// back once, before the run ends or hands the process to a finishing program.
#pragma once

enum {
    COPY_BUFFER_SIZE = 5120, // the copy buffer ("init")
    WORK_BUFFER_SIZE = 4096, // initial size of the second work buffer ("init 2")
};

// The copy buffer and its three pointers (start, current fill position, end).
extern unsigned char *copy_buffer;
extern unsigned char *copy_fill;
extern unsigned char *copy_end;
// The second work buffer and its size (a program-wide setting, initially 4,096).
extern unsigned char *work_buffer;
extern unsigned work_buffer_size;

// Releases the copy buffer, the second work buffer and the decompressor's work areas,
// at most once per run (later calls do nothing).
void release_buffers(void);
// As at the program's start: no buffers, not yet released (their blocks are gone).
void reset_buffers(void);
