// The machine's own ports: ioperm and the port instructions on x86 Linux; the BIOS tick
// count becomes the monotonic clock at 18.2 ticks per second. Where there is no access
// (no privilege, or not an x86 machine) this is said once and every port reads 0xFF,
// which is what an empty bus answers, so nothing is detected.
#include "faxconf/ports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define FAXCONF_HAVE_PORTS 1
#endif

namespace {
bool have_access = false;
bool told = false;

// The candidate addresses lie between 0x100 and 0x3FF; one grant covers them all.
const unsigned first_port = 0x100, port_span = 0x300;
} // namespace

bool real_ports_open() {
    if (have_access || told) return have_access;
#ifdef FAXCONF_HAVE_PORTS
    if (ioperm(first_port, port_span, 1) == 0) {
        have_access = true;
        return true;
    }
    std::fprintf(stderr, "faxconf: no access to the I/O ports (%s); every port reads as absent\n",
                 std::strerror(errno));
#else
    std::fprintf(
        stderr, "faxconf: this machine has no I/O port instructions; every port reads as absent\n");
#endif
    told = true;
    return false;
}

uint8_t real_port_in(unsigned port) {
#ifdef FAXCONF_HAVE_PORTS
    if (have_access && port >= first_port && port < first_port + port_span)
        return inb(static_cast<unsigned short>(port));
#else
    (void)port;
#endif
    return 0xFF;
}

void real_port_out(unsigned port, uint8_t value) {
#ifdef FAXCONF_HAVE_PORTS
    if (have_access && port >= first_port && port < first_port + port_span)
        outb(value, static_cast<unsigned short>(port));
#else
    (void)port;
    (void)value;
#endif
}

uint32_t real_ticks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 18.2 ticks per second, kept in 32 bits as the BIOS count is.
    unsigned long long tenths_of_us = static_cast<unsigned long long>(now.tv_sec) * 10000000ULL +
                                      static_cast<unsigned long long>(now.tv_nsec) / 100ULL;
    return static_cast<uint32_t>(tenths_of_us * 182ULL / 100000000ULL);
}
