// faxconf's channel table and detection: the records and routines the run (run.cpp),
// the detection (detect.cpp), the waits (timing.cpp) and the file writers share.
// Everything here is faxconf's own; it shares no code with INSTALL.
#pragma once

#include <cstdint>
#include <cstdio>

enum { CHANNEL_COUNT = 64, MODEL_COUNT = 10 };

// One candidate address and what was found there.
struct ChannelEntry {
    uint16_t port;      // base I/O port of the channel
    uint16_t type;      // channel type found by detection, 0 = none
    uint16_t channel;   // number in the configuration file, 1 upwards
    int16_t country;    // country code from the command line
    uint16_t firmware;  // 0: \ORXKV.BIN, 1: \ORXCX.BIN
    uint16_t boardtype; // board type code written to the configuration file
    int8_t shutdown;    // shutdown value (signed 8 bits)
    const char *csid;   // station identifier (the fax number)
};

extern ChannelEntry channel_table[CHANNEL_COUNT];
extern const uint16_t candidate_ports[CHANNEL_COUNT];
extern const char *const model_names[MODEL_COUNT];

// Attempts sync_channel makes before it gives a silent device up.
enum { SYNC_ATTEMPTS = 5 };

// Sets every entry back to its candidate port with all other fields 0.
void init_channel_table(ChannelEntry *table);

int detect_channels(int first, int end, ChannelEntry *table);
bool probe_register(unsigned port);
bool reset_channel(unsigned port);
bool sync_channel(unsigned port);
void identify_channel(unsigned port, ChannelEntry *entry);
void print_channel(int index, const ChannelEntry *entry);
// The type a 32-byte identification reply stands for.
uint16_t channel_type(const uint8_t *reply);

// Waits on the tick count (18.2 ticks per second, 55 ms a tick).
void delay_ms(unsigned ms);
void start_timeout(unsigned ms);
bool timed_out();
uint8_t read_byte(unsigned port, unsigned ms);
int write_byte(unsigned port, uint8_t value, unsigned ms);

// The standard decimal conversion: leading blanks, optional sign, digits; else 0.
long decimal_value(const char *text);

// The channel values of every entry from the command line (country, shutdown, csid).
void set_channel_values(ChannelEntry *table, long country, long shutdown, const char *csid);

// Writes ORVX.$DC to an open file: lines 1-7 first (numbering the channels), then the
// values are set and lines 8-17 follow. Returns 0, or -3 when a write failed.
int write_config(FILE *out, const char *dir, ChannelEntry *table, int count, long country,
                 long shutdown, const char *csid);
// The batch files and the cover file; failures are reported on stdout only.
void write_batch_files(const char *dir);
void write_cover_file(const char *dir, const char *fax, const char *voice, const char *sender);

// Formatted text output with carriage return and line feed for every "\n"; each call
// reaches the file at once. Returns the characters written, 0 when the write failed.
int text_printf(FILE *out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Opens dir + "\" + name (dir as on the command line: a DOS path through INSTALL_DRIVES
// when it has a drive letter, else a host path) for writing; nullptr when it cannot, the
// reason on the error stream. On a drive no link is followed.
FILE *open_product_file(const char *dir, const char *name);

// One key without echo; does not wait when standard input is no terminal.
void wait_key();

// The whole run: the command line, the modes, the files; returns the exit status.
int faxconf_run(int argc, char **argv);
