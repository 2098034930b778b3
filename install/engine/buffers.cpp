// The copy's buffers and their one release; see buffers.h.
#include "install/engine/buffers.h"

#include "install/engine/decompress.h"
#include "install/runtime/memory.h"

unsigned char *copy_buffer;
unsigned char *copy_fill;
unsigned char *copy_end;
unsigned char *work_buffer;
unsigned work_buffer_size = WORK_BUFFER_SIZE;

static int buffers_released;

void reset_buffers(void) {
    // Only forgets the pointers; run_reset calls EMemFreeAll first, which gives back the blocks.
    copy_buffer = copy_fill = copy_end = work_buffer = nullptr;
    buffers_released = 0;
}

void release_buffers(void) {
    if (buffers_released) return;
    // A run ending before the allocation, as with -v, leaves the flag clear.
    if (copy_buffer) {
        press(PRESS_RELEASE, 0, -1, -1, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr,
              0, 0);
        EMemFree(&copy_buffer);
        copy_fill = nullptr;
        // Allocated after the copy buffer, so it is still null if the run ends between the two.
        if (work_buffer) EMemFree(&work_buffer);
        buffers_released = 1;
    }
}
