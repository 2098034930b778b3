// The simulated machine behind FAXCONF_PORTS=sim:FILE: channels placed at port
// addresses, each answering the boards' byte protocol (or misbehaving as told), on a
// virtual clock that moves only when it is read, so waits of seconds cost microseconds.
//
// Machine file format. One channel per line: its base port address, then settings
// separated by blanks or tabs; "#" starts a comment; blank lines are ignored. Numbers
// are decimal or hexadecimal with "0x". Ports not named hold nothing and read 0xFF.
//
//     0x350 class=0 subtype=0 last=0xA8      # a type 1 channel
//     0x360 class=1 reset=3000               # type 3, 3 s to come out of reset
//     0x370 class=2 sync=never               # never synchronises
//     0x250 class=4 stop=5                   # stops after 5 identification bytes
//
// Settings (defaults in brackets):
//     class=N      first identification byte; its low 3 bits are the class [0]
//     subtype=N    second identification byte; its low 4 bits are the subtype [0]
//     last=N       32nd identification byte [0]
//     reset=MS     time from the reset command until the channel says it is ready
//                  with one byte; "never" never does. The detection waits 200 ms and
//                  then drains the channel first, so a channel ready in less than
//                  that has its ready byte drained and is missed [500]
//     latency=MS   time from a complete command until its reply can be read [1]
//     sync=N       answers the synchronisation from its Nth attempt on; "never" stays
//                  silent [1]
//     stop=N       the identification reply breaks off after N bytes [32]
//     stale=N      bytes still waiting to be read when the reset command arrives [0]
//     deaf         never accepts a byte
//     stuck        always says a byte is waiting (and every byte reads 0xFF)
//
// Registers at base P: P data, P+1 status (0x40 byte waiting, 0x10 accepts a byte;
// writing 0xC0 resets), P+3 keeps the three low bits written to it.
// The virtual clock advances 1 ms at each reading of the tick count and 2 us at each
// port access; 18.2 ticks make a second.
#include "faxconf/ports.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

struct Pending {
    uint8_t byte;
    uint64_t ready_us; // readable from this virtual time on
};

struct SimChannel {
    unsigned port = 0;
    uint8_t cls = 0, subtype = 0, last = 0;
    long reset_ms = 500; // < 0: never ready
    long latency_ms = 1;
    long sync_after = 1; // 0: never
    long stop_after = 32;
    long stale = 0;
    bool deaf = false, stuck = false;
    // state
    uint8_t reg3 = 0;
    std::deque<Pending> out;
    std::vector<uint8_t> cmd;
    long syncs = 0;
};

std::vector<SimChannel> machine;
uint64_t now_us = 0;

const uint8_t READY_BYTE = 0xA5;

SimChannel *channel_at(unsigned port, unsigned *reg) {
    for (SimChannel &c : machine)
        if (port >= c.port && port < c.port + 4) {
            *reg = port - c.port;
            return &c;
        }
    return nullptr;
}

bool front_ready(const SimChannel &c) { return !c.out.empty() && c.out.front().ready_us <= now_us; }

void reply(SimChannel &c, const uint8_t *bytes, long count) {
    uint64_t at = now_us + static_cast<uint64_t>(c.latency_ms) * 1000;
    for (long i = 0; i < count; i++) c.out.push_back({bytes[i], at});
}

// A byte written to the data register: the commands are 04 00 00 00 (synchronise,
// answered by two bytes whose OR is 0xB4) and 12 00 (identify, 32 bytes).
void command_byte(SimChannel &c, uint8_t b) {
    if (c.cmd.empty()) {
        if (b == 0x04 || b == 0x12) c.cmd.push_back(b);
        return;
    }
    if (b != 0) { // a broken command: this byte may start the next one
        c.cmd.clear();
        command_byte(c, b);
        return;
    }
    c.cmd.push_back(b);
    if (c.cmd[0] == 0x04 && c.cmd.size() == 4) {
        c.cmd.clear();
        c.syncs++;
        if (c.sync_after > 0 && c.syncs >= c.sync_after) {
            static const uint8_t answer[2] = {0xB0, 0x04};
            reply(c, answer, 2);
        }
    } else if (c.cmd[0] == 0x12 && c.cmd.size() == 2) {
        c.cmd.clear();
        uint8_t id[32];
        for (int i = 0; i < 32; i++) id[i] = static_cast<uint8_t>(0x20 + i);
        id[0] = c.cls;
        id[1] = c.subtype;
        id[31] = c.last;
        reply(c, id, c.stop_after < 32 ? c.stop_after : 32);
    }
}

bool parse_number(const std::string &text, long *value) {
    const char *s = text.c_str();
    bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const char *digits = hex ? s + 2 : s;
    if (!std::isxdigit(static_cast<unsigned char>(digits[0]))) return false;
    char *end = nullptr;
    *value = std::strtol(digits, &end, hex ? 16 : 10);
    return *end == '\0' && *value >= 0 && *value <= 0x7FFFFFFFL;
}

bool fail(char *error, unsigned size, int line, const char *what, const std::string &item) {
    std::snprintf(error, size, "simulator machine, line %d: %s \"%s\"", line, what, item.c_str());
    return false;
}

bool parse_setting(SimChannel &c, const std::string &word, int line, char *error, unsigned size) {
    if (word == "deaf") {
        c.deaf = true;
        return true;
    }
    if (word == "stuck") {
        c.stuck = true;
        return true;
    }
    size_t eq = word.find('=');
    if (eq == std::string::npos) return fail(error, size, line, "unknown setting", word);
    std::string key = word.substr(0, eq), val = word.substr(eq + 1);
    static const char *const known[] = {"class",   "subtype", "last", "reset",
                                        "latency", "sync",    "stop", "stale"};
    bool is_known = false;
    for (const char *k : known) is_known = is_known || key == k;
    if (!is_known) return fail(error, size, line, "unknown setting", word);
    long n = 0;
    bool never = val == "never";
    if (never && key != "reset" && key != "sync")
        return fail(error, size, line, "\"never\" does not fit", word);
    if (!never && !parse_number(val, &n)) return fail(error, size, line, "not a number in", word);
    bool is_byte = key == "class" || key == "subtype" || key == "last";
    if (is_byte && n > 255) return fail(error, size, line, "a byte is 0 to 255 in", word);
    if (key == "class")
        c.cls = static_cast<uint8_t>(n);
    else if (key == "subtype")
        c.subtype = static_cast<uint8_t>(n);
    else if (key == "last")
        c.last = static_cast<uint8_t>(n);
    else if (key == "reset")
        c.reset_ms = never ? -1 : n;
    else if (key == "latency")
        c.latency_ms = n;
    else if (key == "sync")
        c.sync_after = never ? 0 : n;
    else if (key == "stop")
        c.stop_after = n;
    else
        c.stale = n > 1000 ? 1000 : n;
    return true;
}

} // namespace

bool sim_load_text(const char *text, char *error, unsigned size) {
    sim_unload();
    std::vector<SimChannel> loaded;
    int line = 0;
    const char *p = text;
    while (*p) {
        line++;
        const char *eol = std::strchr(p, '\n');
        std::string row = eol ? std::string(p, eol) : std::string(p);
        p = eol ? eol + 1 : p + row.size();
        size_t hash = row.find('#');
        if (hash != std::string::npos) row.erase(hash);
        std::vector<std::string> words;
        size_t i = 0;
        while (i < row.size()) {
            while (i < row.size() && std::isspace(static_cast<unsigned char>(row[i]))) i++;
            size_t start = i;
            while (i < row.size() && !std::isspace(static_cast<unsigned char>(row[i]))) i++;
            if (i > start) words.push_back(row.substr(start, i - start));
        }
        if (words.empty()) continue;
        SimChannel c;
        long port = 0;
        if (!parse_number(words[0], &port) || port > 0xFFFC)
            return fail(error, size, line, "not a port address", words[0]);
        c.port = static_cast<unsigned>(port);
        for (const SimChannel &o : loaded)
            if (c.port < o.port + 4 && o.port < c.port + 4)
                return fail(error, size, line, "overlaps another channel at", words[0]);
        for (size_t w = 1; w < words.size(); w++)
            if (!parse_setting(c, words[w], line, error, size)) return false;
        loaded.push_back(c);
    }
    machine = loaded;
    now_us = 0;
    return true;
}

bool sim_load_file(const char *path, char *error, unsigned size) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::snprintf(error, size, "cannot read the simulator machine \"%s\"", path);
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    if (text.find('\0') != std::string::npos) {
        std::snprintf(error, size, "the simulator machine \"%s\" is not a text file", path);
        return false;
    }
    return sim_load_text(text.c_str(), error, size);
}

void sim_unload() {
    machine.clear();
    now_us = 0;
}

uint8_t sim_port_in(unsigned port) {
    now_us += 2;
    unsigned reg = 0;
    SimChannel *c = channel_at(port, &reg);
    if (c == nullptr) return 0xFF;
    switch (reg) {
    case 0:
        if (c->stuck) return 0xFF;
        if (front_ready(*c)) {
            uint8_t b = c->out.front().byte;
            c->out.pop_front();
            return b;
        }
        return 0;
    case 1:
        return static_cast<uint8_t>((c->stuck || front_ready(*c) ? 0x40 : 0) |
                                    (c->deaf ? 0 : 0x10));
    case 3: return static_cast<uint8_t>(0x50 | c->reg3);
    default: return 0xFF;
    }
}

void sim_port_out(unsigned port, uint8_t value) {
    now_us += 2;
    unsigned reg = 0;
    SimChannel *c = channel_at(port, &reg);
    if (c == nullptr) return;
    switch (reg) {
    case 0:
        if (!c->deaf) command_byte(*c, value);
        break;
    case 1:
        if (value == 0xC0) {
            c->out.clear();
            c->cmd.clear();
            for (long i = 0; i < c->stale; i++) c->out.push_back({0x33, now_us});
            if (c->reset_ms >= 0)
                c->out.push_back({READY_BYTE, now_us + static_cast<uint64_t>(c->reset_ms) * 1000});
        }
        break;
    case 3: c->reg3 = value & 7; break;
    default: break;
    }
}

uint32_t sim_ticks() {
    uint32_t t = static_cast<uint32_t>(now_us * 182ULL / 10000000ULL);
    now_us += 1000;
    return t;
}

uint64_t sim_elapsed_ms() { return now_us / 1000; }
