// Channel detection: the 64 candidate addresses, the presence test, reset,
// synchronisation and identification of a channel, and the report line for each one.
#include "faxconf/faxconf.h"
#include "faxconf/ports.h"

#include <cstdio>

ChannelEntry channel_table[CHANNEL_COUNT];

const uint16_t candidate_ports[CHANNEL_COUNT] = {
    0x350, 0x360, 0x370, 0x250, 0x260, 0x270, 0x150, 0x160, 0x100, 0x104, 0x108, 0x10C, 0x110,
    0x114, 0x118, 0x11C, 0x280, 0x284, 0x288, 0x28C, 0x290, 0x294, 0x298, 0x29C, 0x120, 0x124,
    0x128, 0x12C, 0x130, 0x134, 0x138, 0x13C, 0x180, 0x184, 0x188, 0x18C, 0x190, 0x194, 0x198,
    0x19C, 0x1A0, 0x1A4, 0x1A8, 0x1AC, 0x1B0, 0x1B4, 0x1B8, 0x1BC, 0x1C0, 0x1C4, 0x1C8, 0x1CC,
    0x1D0, 0x1D4, 0x1D8, 0x1DC, 0x1E0, 0x1E4, 0x1E8, 0x1EC, 0x254, 0x258, 0x25C, 0x264,
};

// Our own names for the channel types; type 5 is never detected but keeps its place.
const char *const model_names[MODEL_COUNT] = {
    "No Channel Installed", "QX-10 Basic Fax Channel",
    "QX-20 Fax Channel",    "QX-20D Direct Inward Dial Fax Channel",
    "QX-40 Fax Channel",    "QX-50 Fax Channel",
    "QX-60 Fax Channel",    "QX-70 Fax Channel",
    "QX-80 Fax Channel",    "QX-90 Economy Fax Channel",
};

void init_channel_table(ChannelEntry *table) {
    for (int i = 0; i < CHANNEL_COUNT; i++) {
        table[i] = ChannelEntry{};
        table[i].port = candidate_ports[i];
    }
}

bool probe_register(unsigned port) {
    port_in(port + 3);
    port_out(port + 3, 0);
    if ((port_in(port + 3) & 7) != 0) return false;
    port_out(port + 3, 0xFF);
    return (port_in(port + 3) & 7) == 7;
}

bool reset_channel(unsigned port) {
    port_out(port + 1, 0xC0);
    delay_ms(200);
    start_timeout(8000);
    // Drain whatever the channel still had to say, then wait for its ready byte.
    bool out = true;
    while (!timed_out()) {
        port_in(port);
        if (!(port_in(port + 1) & 0x40)) {
            out = false;
            break;
        }
    }
    if (out) return false;
    out = true;
    while (!timed_out()) {
        if (port_in(port + 1) & 0x40) {
            out = false;
            break;
        }
    }
    if (out) return false;
    port_in(port);
    return true;
}

// A device that passes the presence test and the reset but never answers would keep
// the run waiting for ever; after SYNC_ATTEMPTS tries (some 11 seconds) it is given up
// and the user told which address it was.
bool sync_channel(unsigned port) {
    for (int attempt = 0; attempt < SYNC_ATTEMPTS; attempt++) {
        delay_ms(150);
        if (write_byte(port, 4, 1000))
            for (int i = 0; i < 3; i++)
                if (!write_byte(port, 0, 1000)) break;
        uint8_t a = read_byte(port, 1000);
        uint8_t b = read_byte(port, 1000);
        if ((a | b) == 0xB4) return true;
    }
    std::printf("\tNo answer from the device at address %x; it is left out\n", port);
    return false;
}

uint16_t channel_type(const uint8_t *reply) {
    int cls = reply[0] & 7, subtype = reply[1] & 0x0F, last = reply[31];
    switch (cls) {
    case 0:
        if (subtype == 1) return 2;
        if (subtype == 0 && last == 0xA8) return 1;
        if (subtype == 0 && last == 0xA6) return 9;
        return 0;
    case 1: return 3;
    case 2: return 4;
    case 4: return 6;
    case 3:
        if (subtype == 2) return 8;
        if (subtype == 3) return 7;
        return 0;
    default: return 0;
    }
}

void identify_channel(unsigned port, ChannelEntry *entry) {
    uint8_t reply[32];
    write_byte(port, 0x12, 1000);
    write_byte(port, 0, 1000);
    for (int i = 0; i < 32; i++) reply[i] = read_byte(port, 1000);
    entry->type = channel_type(reply);
}

void print_channel(int index, const ChannelEntry *entry) {
    (void)index;
    if (entry->type != 0 && entry->type < MODEL_COUNT)
        std::printf("\t%s at address %x\n", model_names[entry->type], entry->port);
}

int detect_channels(int first, int end, ChannelEntry *table) {
    int found = 0;
    for (int i = first; i < end; i++) {
        unsigned port = table[i].port;
        if (probe_register(port) && reset_channel(port) && sync_channel(port)) {
            identify_channel(port, &table[i]);
            print_channel(found, &table[i]);
            found++;
        }
    }
    return found;
}
