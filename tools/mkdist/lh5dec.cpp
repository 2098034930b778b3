// The -lh5- decoder of mkdist. Codes are canonical as the stream defines them (shorter
// lengths first, symbols ascending within a length); a table of code lengths that does
// not fill the code space exactly, or holds a length above 16, is damage, as it is for
// the installer. The window starts as blanks, as the installer's does, so that both give
// the same bytes for any stream.
#include "tools/mkdist/lh5dec.h"

#include <string.h>

namespace {
const char *const BAD_TABLE = "damaged stream: a code table does not fit together";
const char *const SHORT = "the stream ends before the file does";
} // namespace

Lh5Decoder::Lh5Decoder(Lh5Input &in) : in_(in) {
    memset(window_, ' ', sizeof window_);
    refill();
}

// Tops the bit buffer up to at least 57 bits: enough for the longest code, a position
// code and its extra bits.
void Lh5Decoder::refill() {
    // zero bits lie below every real bit: once fewer bits are left than zeros entered,
    // a code has taken bits that are not in the data
    if (zeros_ > (uint64_t)count_) throw Lh5Fault(SHORT);
    while (count_ <= 56) {
        if (in_pos_ == in_end_ && !in_done_) {
            in_end_ = in_.read(inbuf_, sizeof inbuf_);
            in_pos_ = 0;
            in_done_ = in_end_ == 0;
            continue;
        }
        uint64_t b = 0;
        if (in_pos_ < in_end_)
            b = inbuf_[in_pos_++];
        else
            zeros_ += 8;
        bits_ |= b << (56 - count_);
        count_ += 8;
    }
}

void Lh5Decoder::Code::build(const unsigned char *len, unsigned n) {
    single = ~0U;
    memset(count, 0, sizeof count);
    for (unsigned i = 0; i < n; i++) {
        if (len[i] > 16) throw Lh5Fault(BAD_TABLE);
        count[len[i]]++;
    }
    unsigned long space = 0;
    for (int l = 1; l <= 16; l++) space += (unsigned long)count[l] << (16 - l);
    if (space != 65536UL) throw Lh5Fault(BAD_TABLE);
    unsigned code = 0, at = 0;
    for (int l = 1; l <= 16; l++) {
        first[l] = (uint16_t)code;
        offset[l] = (uint16_t)at;
        code = (code + count[l]) << 1;
        at += count[l];
    }
    uint16_t next[17];
    memcpy(next, offset, sizeof next);
    for (int l = 1; l <= 16; l++)
        for (unsigned s = 0; s < n; s++)
            if (len[s] == l) sorted[next[l]++] = (uint16_t)s;
    for (auto &e : entry) e = 31 << 10;
    for (int l = 1; l <= TABLE_BITS; l++)
        for (unsigned k = 0; k < count[l]; k++) {
            unsigned c = first[l] + k, sym = sorted[offset[l] + k];
            for (unsigned e = c << (TABLE_BITS - l); e < (c + 1) << (TABLE_BITS - l); e++)
                entry[e] = (uint16_t)(sym | l << 10);
        }
}

unsigned Lh5Decoder::decode(const Code &c) {
    if (c.single != ~0U) return c.single;
    unsigned e = c.entry[peek(TABLE_BITS)];
    unsigned l = e >> 10;
    if (l != 31) {
        skip((int)l);
        return e & 1023;
    }
    for (l = TABLE_BITS + 1; l <= 16; l++) {
        unsigned v = peek((int)l) - c.first[l];
        if (v < c.count[l]) {
            skip((int)l);
            return c.sorted[c.offset[l] + v];
        }
    }
    throw Lh5Fault(BAD_TABLE); // cannot happen with a full code space
}

void Lh5Decoder::read_pt_len(Code &code, unsigned nn, int nbit, unsigned special) {
    unsigned char len[NT] = {0};
    refill();
    unsigned n = get(nbit);
    if (n == 0) {
        unsigned c = get(nbit);
        if (c >= nn) throw Lh5Fault(BAD_TABLE);
        code.single = c;
        return;
    }
    if (n > nn) throw Lh5Fault(BAD_TABLE);
    unsigned i = 0;
    while (i < n) {
        refill();
        unsigned top = peek(16);
        unsigned c = top >> 13;
        if (c == 7) {
            // 7 and more: one more for each 1 bit that follows, up to thirteen of them
            for (unsigned mask = 1U << 12; mask & top; mask >>= 1) c++;
        }
        skip(c < 7 ? 3 : (int)c - 3);
        len[i++] = (unsigned char)c;
        if (i == special) {
            unsigned zeros = get(2);
            if (i + zeros > nn) throw Lh5Fault(BAD_TABLE);
            i += zeros;
        }
    }
    code.build(len, nn);
}

void Lh5Decoder::read_c_len() {
    unsigned char len[NC] = {0};
    refill();
    unsigned n = get(CBIT);
    if (n == 0) {
        unsigned c = get(CBIT);
        if (c >= NC) throw Lh5Fault(BAD_TABLE);
        c_.single = c;
        return;
    }
    if (n > NC) throw Lh5Fault(BAD_TABLE);
    unsigned i = 0;
    while (i < n) {
        refill();
        unsigned c = decode(t_);
        if (c <= 2) {
            unsigned zeros = c == 0 ? 1 : c == 1 ? get(4) + 3 : get(CBIT) + 20;
            if (i + zeros > NC) throw Lh5Fault(BAD_TABLE);
            i += zeros;
        } else {
            len[i++] = (unsigned char)(c - 2);
        }
    }
    c_.build(len, NC);
}

void Lh5Decoder::read_block_header() {
    refill();
    unsigned n = get(16);
    codes_left_ = n ? n : 65536UL;
    read_pt_len(t_, NT, TBIT, 3);
    read_c_len();
    read_pt_len(p_, NP, PBIT, ~0U);
}

const unsigned char *Lh5Decoder::next(unsigned n) {
    const unsigned mask = WINDOW - 1;
    unsigned pos = 0;
    while (match_left_ && pos < n) {
        window_[pos++] = window_[match_src_];
        match_src_ = (match_src_ + 1) & mask;
        match_left_--;
    }
    while (pos < n) {
        if (codes_left_ == 0) read_block_header();
        codes_left_--;
        refill();
        unsigned c = decode(c_);
        if (c < 256) {
            window_[pos++] = (unsigned char)c;
            continue;
        }
        unsigned len = c - 256 + 3;
        unsigned p = decode(p_);
        unsigned dist = p ? (1U << (p - 1)) + get((int)p - 1) : 0;
        unsigned src = (pos - dist - 1) & mask;
        while (len && pos < n) {
            window_[pos++] = window_[src];
            src = (src + 1) & mask;
            len--;
        }
        match_left_ = len;
        match_src_ = src;
    }
    if (zeros_ > (uint64_t)count_) throw Lh5Fault(SHORT);
    return window_;
}
