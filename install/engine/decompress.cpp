// The decompressor of compressed sub-files: `press` with its initialise, decompress and
// release modes, `raw_in` (buffered reads, the 4,096-byte CRC framing, fragment
// switching and the byte budgets) and the -lh5- decoder (canonical Huffman codes with
// 12-bit and 8-bit lookup tables and tree links for longer codes, LZSS copies over an
// 8,192-byte window that doubles as the output block).
//
// All state lives in a few records below: one decompression at a time. The tables are
// built apart from the decoding loop, every byte the bit reader takes is counted against
// its budget, and every table build checks its code before it is used, so a damaged
// stream ends in one of the error texts and never reads or writes outside a buffer.
#include "install/engine/decompress.h"

#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "install/engine/crc.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"

// Polled between output blocks so that Esc can end the installation. Weak, so that a
// program without the keyboard module (a test of the decoder alone) still links.
int check_user_abort(void) __attribute__((weak));

namespace {

enum {
    NC = PRESS_NC,          // 256 literals + 254 match lengths (3..256)
    NP = PRESS_NP,          // position symbols of the 8,192-byte window
    NT = PRESS_NT,          // code-length symbols
    CBIT = 9,               // bits of the character/length code's count
    PBIT = 4,               // ... of the position code's
    TBIT = 5,               // ... of the code-length code's
    CTABLE_BITS = 12,
    PTTABLE_BITS = 8,
    THRESHOLD = 3,          // shortest match
    WINDOW_MASK = PRESS_WINDOW - 1,
};

// Buffers and tables made by the initialise mode.
struct PressBuffers {
    bool initialised;
    unsigned char *window;       // "press 3": window and output block
    unsigned char *in_buf;       // "press 1": raw input
    unsigned char *out_buf;      // "press 2": output staging of the compressor
    unsigned in_size;
    unsigned short *left;        // "huf 2"
    unsigned short *right;       // "huf 3"
    unsigned char *c_len;        // "huf 4"
    unsigned char *pt_len;       // "huf 5"
    unsigned short *c_table;     // "huf 7"
    unsigned short *pt_table;    // "huf 10"
};

// Bit reader: bytes enter bit_buf from the low end, codes leave at the top.
struct BitReader {
    unsigned bit_buf;            // 16 bits used
    unsigned sub_buf;            // the byte in reserve
    int bit_count;               // its bits not yet taken
    unsigned long budget;        // bytes the reader may still take; then zeros
};

struct RawIn {
    bool open;
    int handle;
    unsigned char *buf;
    unsigned size;               // capacity of buf
    unsigned avail;              // stream bytes in buf
    unsigned pos;                // next of them
    unsigned long frag_left;     // stored bytes still to read of this fragment
    unsigned long total_left;    // stored bytes still allowed in all
    bool framing;
    unsigned block;              // framing block size
    bool eof_reported;
    press_fragment_fn next_fragment;
};

struct Decoder {
    unsigned long codes_left;    // codes of the current Huffman block
    unsigned match_left;         // bytes of an unfinished match
    unsigned match_src;          // where it copies from, modulo 8,192
};

PressBuffers pb;
BitReader br;
RawIn ri;
Decoder dc;
press_error_fn err_data;         // stream and argument errors
press_error_fn err_io;           // read and write errors
jmp_buf abandon;                 // where a returning error routine leads
bool abandon_armed;
unsigned spinner;

const char SPINNER[] = "-\\|/";

// The routine used when a caller gives none: message, a key, status 1.
void default_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputc('\n', stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    if (mem_wait_key_hook)
        mem_wait_key_hook();
    exit(1);
}

[[noreturn]] void fail(press_error_fn routine, const char *text)
{
    (routine ? routine : default_error)("%s", text);
    // The routine came back: give up this call; press returns 1.
    if (abandon_armed)
        longjmp(abandon, 1);
    exit(1);
}

// ---- raw input ----

void raw_in_open(int handle, unsigned long compressed, int last, bool framing,
                 press_fragment_fn next)
{
    if (ri.open)
        fail(err_data, PRESS_E_OPEN);
    ri.open = true;
    ri.handle = handle;
    ri.buf = pb.in_buf;
    ri.size = pb.in_size;
    ri.avail = ri.pos = 0;
    ri.frag_left = compressed;
    ri.total_left = compressed + (last ? 0 : PRESS_FRAME + 1);
    br.budget = ri.total_left;
    ri.framing = framing;
    ri.block = PRESS_FRAME;
    ri.eof_reported = false;
    ri.next_fragment = next;
}

void raw_in_close(void)
{
    ri.open = false;
    ri.handle = -1;
    ri.buf = nullptr;
    ri.next_fragment = nullptr;
}

// Checks each framing block of n freshly read bytes and closes up the stream bytes.
unsigned raw_in_unframe(unsigned n)
{
    unsigned out = 0;
    for (unsigned at = 0; at < n; at += ri.block) {
        unsigned len = n - at < ri.block ? n - at : ri.block;
        if (len < 2 || crc16(CRC_START, ri.buf + at, len) != 0)
            fail(err_data, PRESS_E_CORRUPT);
        memmove(ri.buf + out, ri.buf + at, len - 2);
        out += len - 2;
    }
    return out;
}

// Refills the buffer and returns its first byte (raw_in_more).
unsigned raw_in_more(void)
{
    for (;;) {
        if (ri.total_left == 0) {
            if (ri.eof_reported)
                fail(err_data, PRESS_E_EOF2);
            ri.eof_reported = true;
            return 0xFF;
        }
        if (ri.frag_left == 0) {
            long compressed = 0, expanded = 0;
            int last = 1;
            if (!ri.next_fragment ||
                ri.next_fragment(&ri.handle, &compressed, &expanded, &last) != 0 ||
                compressed < 0)
                fail(err_io, PRESS_E_READ);
            unsigned long c = (unsigned long)compressed;
            ri.total_left = last ? c : c + PRESS_FRAME + 200;
            br.budget = ri.total_left;
            ri.frag_left = c;
            continue;
        }
        unsigned n = ri.frag_left < ri.size ? (unsigned)ri.frag_left : ri.size;
        unsigned done = 0;
        if (os_read(ri.handle, ri.buf, n, &done) != 0 || done != n)
            fail(err_io, PRESS_E_READ);
        ri.frag_left -= n;
        ri.total_left -= n;
        ri.avail = ri.framing ? raw_in_unframe(n) : n;
        ri.pos = 0;
        if (ri.avail == 0)
            continue;           // a block of check bytes alone
        return ri.buf[ri.pos++];
    }
}

inline unsigned raw_in(void)
{
    if (ri.pos < ri.avail)
        return ri.buf[ri.pos++];
    return raw_in_more();
}

// ---- bit reader ----

inline void fillbuf(int n)
{
    while (n > br.bit_count) {
        n -= br.bit_count;
        br.bit_buf = ((br.bit_buf << br.bit_count) + (br.sub_buf >> (8 - br.bit_count))) & 0xFFFF;
        if (br.budget) {
            br.budget--;
            br.sub_buf = raw_in();
        } else {
            br.sub_buf = 0;
        }
        br.bit_count = 8;
    }
    br.bit_count -= n;
    br.bit_buf = ((br.bit_buf << n) + (br.sub_buf >> (8 - n))) & 0xFFFF;
    br.sub_buf = (br.sub_buf << n) & 0xFF;
}

inline unsigned getbits(int n)
{
    unsigned x = br.bit_buf >> (16 - n);
    fillbuf(n);
    return x;
}

void init_getbits(void)
{
    br.bit_buf = 0;
    br.sub_buf = 0;
    br.bit_count = 0;
    fillbuf(16);
}

// ---- code tables ----

// Builds the lookup of a canonical code: direct entries for codes up to table_bits long,
// tree links (nodes numbered from nchar upward) below the entries of longer codes.
void make_table(unsigned nchar, const unsigned char *bitlen, int table_bits,
                unsigned short *table)
{
    unsigned long count[17], weight[17], start[18];
    for (int i = 1; i <= 16; i++) {
        count[i] = 0;
        weight[i] = 1UL << (16 - i);
    }
    for (unsigned i = 0; i < nchar; i++)
        if (bitlen[i] >= 1 && bitlen[i] <= 16)
            count[bitlen[i]]++;
    unsigned long total = 0;
    for (int i = 1; i <= 16; i++) {
        start[i] = total;
        total += weight[i] * count[i];
    }
    start[17] = total;
    if (total != 65536UL)
        fail(err_data, PRESS_E_TABLE);

    const int m = 16 - table_bits;
    for (int i = 1; i <= table_bits; i++) {
        start[i] >>= m;
        weight[i] >>= m;
    }
    // entries that lead into the trees start empty (0: no node yet)
    unsigned long first_long = start[table_bits + 1] >> m;
    unsigned long table_size = 1UL << table_bits;
    for (unsigned long i = first_long; i < table_size; i++)
        table[i] = 0;

    unsigned avail = nchar;
    for (unsigned ch = 0; ch < nchar; ch++) {
        int len = bitlen[ch];
        if (len == 0)
            continue;
        if (len > 16)
            fail(err_data, PRESS_E_MAKETABLE);
        unsigned long next = start[len] + weight[len];
        if (len <= table_bits) {
            for (unsigned long i = start[len]; i < next; i++)
                table[i] = (unsigned short)ch;
        } else {
            unsigned long code = start[len];
            unsigned short *p = &table[code >> m];
            code <<= table_bits;
            for (int n = len - table_bits; n > 0; n--) {
                if (*p == 0) {
                    if (avail >= PRESS_TREE)
                        fail(err_data, PRESS_E_MAKETABLE);
                    pb.right[avail] = pb.left[avail] = 0;
                    *p = (unsigned short)avail++;
                }
                p = (code & 0x8000) ? &pb.right[*p] : &pb.left[*p];
                code = (code << 1) & 0xFFFF;
            }
            *p = (unsigned short)ch;
        }
        start[len] = next;
    }
}

// Follows the tree links below a table entry; a complete code ends at a symbol within
// sixteen steps, anything else is a damaged table.
inline unsigned walk_tree(unsigned j, unsigned nsym, unsigned mask)
{
    int steps = 0;
    do {
        j = (br.bit_buf & mask) ? pb.right[j] : pb.left[j];
        mask >>= 1;
        if (++steps > 16 || j >= PRESS_TREE)
            fail(err_data, PRESS_E_TABLE);
    } while (j >= nsym);
    return j;
}

// The code-length code (nn = NT, i_special 3) or the position code (nn = NP, no zero run).
void read_pt_len(unsigned nn, int nbit, unsigned i_special)
{
    unsigned n = getbits(nbit);
    if (n == 0) {
        unsigned c = getbits(nbit);
        if (c >= nn)
            fail(err_data, PRESS_E_TABLE);
        memset(pb.pt_len, 0, nn);
        for (unsigned i = 0; i < 256; i++)
            pb.pt_table[i] = (unsigned short)c;
        return;
    }
    if (n > nn)
        fail(err_data, PRESS_E_TABLE);
    unsigned i = 0;
    while (i < n) {
        unsigned c = br.bit_buf >> 13;
        if (c == 7) {
            unsigned mask = 1U << 12;
            while (mask & br.bit_buf) {
                mask >>= 1;
                c++;
            }
        }
        fillbuf(c < 7 ? 3 : (int)c - 3);
        pb.pt_len[i++] = (unsigned char)c;
        if (i == i_special) {
            unsigned zeros = getbits(2);
            if (i + zeros > nn)
                fail(err_data, PRESS_E_TABLE);
            while (zeros--)
                pb.pt_len[i++] = 0;
        }
    }
    while (i < nn)
        pb.pt_len[i++] = 0;
    make_table(nn, pb.pt_len, PTTABLE_BITS, pb.pt_table);
}

void read_c_len(void)
{
    unsigned n = getbits(CBIT);
    if (n == 0) {
        unsigned c = getbits(CBIT);
        if (c >= NC)
            fail(err_data, PRESS_E_TABLE);
        memset(pb.c_len, 0, NC);
        for (unsigned i = 0; i < (1U << CTABLE_BITS); i++)
            pb.c_table[i] = (unsigned short)c;
        return;
    }
    if (n > NC)
        fail(err_data, PRESS_E_TABLE);
    unsigned i = 0;
    while (i < n) {
        unsigned c = pb.pt_table[br.bit_buf >> 8];
        if (c >= NT)
            c = walk_tree(c, NT, 1U << 7);
        fillbuf(pb.pt_len[c]);
        if (c <= 2) {
            unsigned zeros = c == 0 ? 1 : c == 1 ? getbits(4) + 3 : getbits(CBIT) + 20;
            if (i + zeros > NC)
                fail(err_data, PRESS_E_TABLE);
            while (zeros--)
                pb.c_len[i++] = 0;
        } else {
            pb.c_len[i++] = (unsigned char)(c - 2);
        }
    }
    while (i < NC)
        pb.c_len[i++] = 0;
    make_table(NC, pb.c_len, CTABLE_BITS, pb.c_table);
}

void read_block_header(void)
{
    unsigned n = getbits(16);
    dc.codes_left = n ? n : 65536UL;
    read_pt_len(NT, TBIT, 3);
    read_c_len();
    read_pt_len(NP, PBIT, ~0U);
}

inline unsigned decode_c(void)
{
    if (dc.codes_left == 0)
        read_block_header();
    dc.codes_left--;
    unsigned j = pb.c_table[br.bit_buf >> 4];
    if (j < NC) {
        fillbuf(pb.c_len[j]);
    } else {
        fillbuf(CTABLE_BITS);
        j = walk_tree(j, NC, 1U << 15);
        fillbuf(pb.c_len[j] - CTABLE_BITS);
    }
    return j;
}

inline unsigned decode_p(void)
{
    unsigned j = pb.pt_table[br.bit_buf >> 8];
    if (j < NP) {
        fillbuf(pb.pt_len[j]);
    } else {
        fillbuf(PTTABLE_BITS);
        j = walk_tree(j, NP, 1U << 15);
        fillbuf(pb.pt_len[j] - PTTABLE_BITS);
    }
    if (j != 0)
        j = (1U << (j - 1)) + getbits((int)j - 1);
    return j;
}

// Fills window positions 0 .. n-1; a match that runs past n stays pending.
void decode_block(unsigned n)
{
    unsigned char *w = pb.window;
    unsigned pos = 0;
    while (dc.match_left && pos < n) {
        w[pos++] = w[dc.match_src];
        dc.match_src = (dc.match_src + 1) & WINDOW_MASK;
        dc.match_left--;
    }
    while (pos < n) {
        unsigned c = decode_c();
        if (c < 256) {
            w[pos++] = (unsigned char)c;
            continue;
        }
        unsigned len = c - 256 + THRESHOLD;
        unsigned src = (pos - decode_p() - 1) & WINDOW_MASK;
        unsigned room = n - pos;
        unsigned now = len < room ? len : room;
        if (src + now <= pos || (src >= pos && src + now <= PRESS_WINDOW)) {
            // no wrap, and the source runs ahead of the bytes being made: a block move
            // gives what the byte-by-byte copy gives
            memmove(w + pos, w + src, now);
            pos += now;
            src += now;
        } else {
            for (unsigned k = 0; k < now; k++) {
                w[pos++] = w[src];
                src = (src + 1) & WINDOW_MASK;
            }
        }
        if (now < len) {
            dc.match_left = len - now;
            dc.match_src = src & WINDOW_MASK;
        }
    }
}

// ---- the modes ----

bool buffers_for(int flags)
{
    if (!pb.initialised)
        return false;
    if ((flags & PRESS_DECOMPRESS) && !pb.in_buf)
        return false;
    if ((flags & PRESS_COMPRESS) && !pb.out_buf)
        return false;
    return true;
}

template <class T> void take(T **p, unsigned count, const char *tag)
{
    if (!*p)
        EMemCalloc(p, count, sizeof(T), tag);
}

template <class T> void give_back(T **p)
{
    if (*p)
        EMemFree(p);
}

void press_init(int flags, int bias)
{
    unsigned size;
    if (bias == 0)
        size = PRESS_BUF_SMALL;
    else if (bias == 50 || bias == 100)
        size = PRESS_BUF_LARGE;
    else
        fail(err_data, PRESS_E_BIAS);
    take(&pb.window, PRESS_WINDOW, "press 3");
    if ((flags & PRESS_DECOMPRESS) && !pb.in_buf) {
        take(&pb.in_buf, size, "press 1");
        pb.in_size = size;
    }
    if (flags & PRESS_COMPRESS)
        take(&pb.out_buf, size, "press 2");
    take(&pb.left, PRESS_TREE, "huf 2");
    take(&pb.right, PRESS_TREE, "huf 3");
    take(&pb.c_len, NC, "huf 4");
    take(&pb.pt_len, NT, "huf 5");
    take(&pb.c_table, 1U << CTABLE_BITS, "huf 7");
    take(&pb.pt_table, 1U << PTTABLE_BITS, "huf 10");
    pb.initialised = true;
}

void press_release(void)
{
    if (!pb.initialised)
        return;
    give_back(&pb.window);
    give_back(&pb.in_buf);
    give_back(&pb.out_buf);
    give_back(&pb.left);
    give_back(&pb.right);
    give_back(&pb.c_len);
    give_back(&pb.pt_len);
    give_back(&pb.c_table);
    give_back(&pb.pt_table);
    pb = PressBuffers{};
    err_data = err_io = nullptr;
}

int press_decompress(int input, int output, press_fragment_fn next_fragment,
                     press_output_fn output_fn, long compressed, long expanded,
                     long *budget_left, long *expanded_left, int last, int framing)
{
    if (input < 1 && !next_fragment)
        fail(err_data, PRESS_E_INHANDLE);
    if (output < 1 && !output_fn)
        fail(err_data, PRESS_E_OUTHANDLE);
    if (input == -1) {
        int handle = -1;
        if (next_fragment(&handle, &compressed, &expanded, &last) != 0 || handle < 0)
            return 1;
        input = handle;
    }
    if (compressed < 0 || expanded < 0)
        fail(err_data, PRESS_E_INHANDLE);

    unsigned long remaining = (unsigned long)expanded;
    if (remaining != 0) {
        raw_in_open(input, (unsigned long)compressed, last, framing != 0, next_fragment);
        // a damaged stream that copies from before its start gets blanks, never the
        // previous file's bytes
        memset(pb.window, ' ', PRESS_WINDOW);
        init_getbits();
        dc.codes_left = 0;
        dc.match_left = 0;
        dc.match_src = 0;
        while (remaining) {
            unsigned n = remaining < PRESS_WINDOW ? (unsigned)remaining : (unsigned)PRESS_WINDOW;
            decode_block(n);
            if (check_user_abort)
                check_user_abort();
            if (output_fn) {
                if (output_fn(pb.window, n) != (long)n)
                    fail(err_io, PRESS_E_WRITE);
            } else {
                unsigned done = 0;
                if (os_write(output, pb.window, n, &done) != 0 || done != n)
                    fail(err_io, PRESS_E_WRITE);
            }
            if (output != 1) {
                fputc(SPINNER[spinner++ & 3], stderr);
                fputc('\b', stderr);
            }
            remaining -= n;
        }
        raw_in_close();
    }
    if (budget_left)
        *budget_left = (long)br.budget;
    if (expanded_left)
        *expanded_left = (long)remaining;
    return 0;
}

} // namespace

int press(int flags, int bias, int input, int output, press_fragment_fn next_fragment,
          press_output_fn output_fn, press_error_fn error, press_error_fn error2,
          long compressed_size, long expanded_size, long *budget_left, long *expanded_left,
          int last_fragment, int framing)
{
    err_data = error ? error : default_error;
    err_io = error2 ? error2 : default_error;
    if (setjmp(abandon)) {
        abandon_armed = false;
        raw_in_close();
        return 1;
    }
    abandon_armed = true;
    int result = 0;
    if (!(flags & (PRESS_COMPRESS | PRESS_DECOMPRESS | PRESS_INIT | PRESS_RELEASE)))
        fail(err_data, PRESS_E_FLAGS);
    if (flags & PRESS_RELEASE) {
        press_release();
    } else if (flags & PRESS_INIT) {
        press_init(flags, bias);
    } else if (flags & PRESS_DECOMPRESS) {
        if (!buffers_for(PRESS_DECOMPRESS))
            fail(err_data, PRESS_E_NOINIT);
        result = press_decompress(input, output, next_fragment, output_fn, compressed_size,
                                  expanded_size, budget_left, expanded_left, last_fragment,
                                  framing);
    }
    // Flag 1 alone asks for compression, which is mkdist's: nothing to do here.
    abandon_armed = false;
    return result;
}
