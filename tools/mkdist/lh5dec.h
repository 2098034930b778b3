// mkdist's own -lh5- decoder, for `mkdist test` and `mkdist extract`: the same stream,
// tables and strictness as the installer's decompressor (install/engine/decompress.cpp),
// without its platform layer and screen. Faults are thrown as Lh5Fault with their words.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <stdexcept>

struct Lh5Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the stream bytes come from: read returns up to max bytes, 0 at the end of the
// data (it may throw Lh5Fault for damage it finds, such as a frame's check value).
struct Lh5Input {
    virtual size_t read(unsigned char *buf, size_t max) = 0;
    virtual ~Lh5Input() = default;
};

class Lh5Decoder {
public:
    enum { WINDOW = 8192 };
    explicit Lh5Decoder(Lh5Input &in);
    // Expands the next n bytes (1 to WINDOW) and returns them. The bit reader may look
    // past the end of the data (zero bits enter); a code that takes any of those bits
    // is damage: "the stream ends before the file does".
    const unsigned char *next(unsigned n);

private:
    enum { NC = 510, NP = 14, NT = 19, CBIT = 9, PBIT = 4, TBIT = 5, TABLE_BITS = 10 };

    // A canonical code: a direct table for codes up to TABLE_BITS long, the longer ones
    // found by their length's first code.
    struct Code {
        uint16_t entry[1 << TABLE_BITS]; // symbol | length << 10; length 31: longer
        uint16_t first[17], count[17], offset[17];
        uint16_t sorted[NC];
        unsigned single; // the symbol of a code of no bits, or ~0
        void build(const unsigned char *len, unsigned n);
    };

    void refill();
    unsigned peek(int n) const { return n ? (unsigned)(bits_ >> (64 - n)) : 0; }
    void skip(int n) {
        bits_ <<= n;
        count_ -= n;
    }
    unsigned get(int n) {
        unsigned v = peek(n);
        skip(n);
        return v;
    }
    unsigned decode(const Code &c);
    void read_pt_len(Code &code, unsigned nn, int nbit, unsigned special);
    void read_c_len();
    void read_block_header();

    Lh5Input &in_;
    unsigned char inbuf_[4096];
    size_t in_pos_ = 0, in_end_ = 0;
    bool in_done_ = false;
    uint64_t bits_ = 0;  // the next bits, first at the top
    int count_ = 0;      // how many of them there are
    uint64_t zeros_ = 0; // zero bits shifted in after the end of the data

    unsigned long codes_left_ = 0;
    unsigned match_left_ = 0, match_src_ = 0;
    Code c_, p_, t_;
    unsigned char window_[WINDOW];
};
