// Waits on the timer tick count and the two byte transfers built on them. Every wait is
// polling with a resolution of one tick (55 ms); a time below a tick does not wait.
#include "faxconf/faxconf.h"
#include "faxconf/ports.h"

namespace {
uint32_t deadline = 0;

// Compared as a difference, so the count wrapping over 32 bits does not end a wait early.
bool reached(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }
} // namespace

void delay_ms(unsigned ms) {
    uint32_t until = port_ticks() + ms / 55;
    while (!reached(port_ticks(), until)) {}
}

void start_timeout(unsigned ms) { deadline = port_ticks() + ms / 55; }

bool timed_out() { return static_cast<int32_t>(port_ticks() - deadline) > 0; }

uint8_t read_byte(unsigned port, unsigned ms) {
    start_timeout(ms);
    while (!(port_in(port + 1) & 0x40))
        if (timed_out()) return 0;
    return port_in(port);
}

int write_byte(unsigned port, uint8_t value, unsigned ms) {
    start_timeout(ms);
    while (!(port_in(port + 1) & 0x10))
        if (timed_out()) return 0;
    port_out(port, value);
    return 1;
}
