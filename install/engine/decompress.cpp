// The decompressor of compressed sub-files: `press` with its initialise, decompress and
// release modes, `raw_in` (buffered reads, the 4,096-byte CRC framing, fragment
// switching and the byte budgets) and the -lh5- decoder (canonical Huffman codes with
// 12-bit and 8-bit lookup tables and tree links for longer codes, LZSS copies over an
// 8,192-byte window that doubles as the output block).
//
// All state lives in one record (PressState): one decompression at a time. The tables are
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
#include "install/runtime/exit.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/runtime/spinner.h"
#include "install/screen/dialogs.h"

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

// The whole state of the decompressor, in one record: one decompression at a time.
struct PressState {
    PressBuffers buf;
    BitReader bits;
    RawIn raw;
    Decoder dec;
    press_error_fn err_data;     // stream and argument errors
    press_error_fn err_io;       // read and write errors
    bool abandon_armed;          // a press() call is under way
};
PressState st;
// The installer's error routines never return (they end the run through its one exit),
// but a caller may pass routines that do: the tests and the fuzz target collect the
// text and go on with the next stream. Such a return gives up the whole press() call
// at once, from however deep in the decoder it came: the jump lands in press(), and
// nothing between holds a resource of its own (every buffer and handle is in st, and
// raw_in_close puts the input back), so no frame is skipped that had to be unwound.
jmp_buf abandon;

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
    program_exit(EXIT_FATAL, 1);
}

[[noreturn]] void fail(press_error_fn routine, const char *text)
{
    (routine ? routine : default_error)("%s", text);
    // The routine came back: give up this call; press returns 1.
    if (st.abandon_armed)
        longjmp(abandon, 1);
    program_exit(EXIT_FATAL, 1);
}

// ---- raw input ----

void raw_in_open(int handle, unsigned long compressed, int last, bool framing,
                 press_fragment_fn next)
{
    if (st.raw.open)
        fail(st.err_data, PRESS_E_OPEN);
    st.raw.open = true;
    st.raw.handle = handle;
    st.raw.buf = st.buf.in_buf;
    st.raw.size = st.buf.in_size;
    st.raw.avail = st.raw.pos = 0;
    st.raw.frag_left = compressed;
    st.raw.total_left = compressed + (last ? 0 : PRESS_FRAME + 1);
    st.bits.budget = st.raw.total_left;
    st.raw.framing = framing;
    st.raw.block = PRESS_FRAME;
    st.raw.eof_reported = false;
    st.raw.next_fragment = next;
}

void raw_in_close(void)
{
    st.raw.open = false;
    st.raw.handle = -1;
    st.raw.buf = nullptr;
    st.raw.next_fragment = nullptr;
}

// Checks each framing block of n freshly read bytes and closes up the stream bytes.
unsigned raw_in_unframe(unsigned n)
{
    unsigned out = 0;
    for (unsigned at = 0; at < n; at += st.raw.block) {
        unsigned len = n - at < st.raw.block ? n - at : st.raw.block;
        if (len < 2 || crc16(CRC_START, st.raw.buf + at, len) != 0)
            fail(st.err_data, PRESS_E_CORRUPT);
        memmove(st.raw.buf + out, st.raw.buf + at, len - 2);
        out += len - 2;
    }
    return out;
}

// Refills the buffer and returns its first byte (raw_in_more).
unsigned raw_in_more(void)
{
    for (;;) {
        if (st.raw.total_left == 0) {
            if (st.raw.eof_reported)
                fail(st.err_data, PRESS_E_EOF2);
            st.raw.eof_reported = true;
            return 0xFF;
        }
        if (st.raw.frag_left == 0) {
            long compressed = 0, expanded = 0;
            int last = 1;
            if (!st.raw.next_fragment ||
                st.raw.next_fragment(&st.raw.handle, &compressed, &expanded, &last) != 0 ||
                compressed < 0)
                fail(st.err_io, PRESS_E_READ);
            unsigned long c = (unsigned long)compressed;
            st.raw.total_left = last ? c : c + PRESS_FRAME + 200;
            st.bits.budget = st.raw.total_left;
            st.raw.frag_left = c;
            continue;
        }
        unsigned n = st.raw.frag_left < st.raw.size ? (unsigned)st.raw.frag_left : st.raw.size;
        unsigned done = 0;
        if (os_read(st.raw.handle, st.raw.buf, n, &done) != 0 || done != n)
            fail(st.err_io, PRESS_E_READ);
        st.raw.frag_left -= n;
        st.raw.total_left -= n;
        st.raw.avail = st.raw.framing ? raw_in_unframe(n) : n;
        st.raw.pos = 0;
        if (st.raw.avail == 0)
            continue;           // a block of check bytes alone
        return st.raw.buf[st.raw.pos++];
    }
}

inline unsigned raw_in(void)
{
    if (st.raw.pos < st.raw.avail)
        return st.raw.buf[st.raw.pos++];
    return raw_in_more();
}

// ---- bit reader ----

inline void fillbuf(int n)
{
    while (n > st.bits.bit_count) {
        n -= st.bits.bit_count;
        st.bits.bit_buf = ((st.bits.bit_buf << st.bits.bit_count) + (st.bits.sub_buf >> (8 - st.bits.bit_count))) & 0xFFFF;
        if (st.bits.budget) {
            st.bits.budget--;
            st.bits.sub_buf = raw_in();
        } else {
            st.bits.sub_buf = 0;
        }
        st.bits.bit_count = 8;
    }
    st.bits.bit_count -= n;
    st.bits.bit_buf = ((st.bits.bit_buf << n) + (st.bits.sub_buf >> (8 - n))) & 0xFFFF;
    st.bits.sub_buf = (st.bits.sub_buf << n) & 0xFF;
}

inline unsigned getbits(int n)
{
    unsigned x = st.bits.bit_buf >> (16 - n);
    fillbuf(n);
    return x;
}

void init_getbits(void)
{
    st.bits.bit_buf = 0;
    st.bits.sub_buf = 0;
    st.bits.bit_count = 0;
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
        fail(st.err_data, PRESS_E_TABLE);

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
            fail(st.err_data, PRESS_E_MAKETABLE);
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
                        fail(st.err_data, PRESS_E_MAKETABLE);
                    st.buf.right[avail] = st.buf.left[avail] = 0;
                    *p = (unsigned short)avail++;
                }
                p = (code & 0x8000) ? &st.buf.right[*p] : &st.buf.left[*p];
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
        j = (st.bits.bit_buf & mask) ? st.buf.right[j] : st.buf.left[j];
        mask >>= 1;
        if (++steps > 16 || j >= PRESS_TREE)
            fail(st.err_data, PRESS_E_TABLE);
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
            fail(st.err_data, PRESS_E_TABLE);
        memset(st.buf.pt_len, 0, nn);
        for (unsigned i = 0; i < 256; i++)
            st.buf.pt_table[i] = (unsigned short)c;
        return;
    }
    if (n > nn)
        fail(st.err_data, PRESS_E_TABLE);
    unsigned i = 0;
    while (i < n) {
        unsigned c = st.bits.bit_buf >> 13;
        if (c == 7) {
            unsigned mask = 1U << 12;
            while (mask & st.bits.bit_buf) {
                mask >>= 1;
                c++;
            }
        }
        fillbuf(c < 7 ? 3 : (int)c - 3);
        st.buf.pt_len[i++] = (unsigned char)c;
        if (i == i_special) {
            unsigned zeros = getbits(2);
            if (i + zeros > nn)
                fail(st.err_data, PRESS_E_TABLE);
            while (zeros--)
                st.buf.pt_len[i++] = 0;
        }
    }
    while (i < nn)
        st.buf.pt_len[i++] = 0;
    make_table(nn, st.buf.pt_len, PTTABLE_BITS, st.buf.pt_table);
}

void read_c_len(void)
{
    unsigned n = getbits(CBIT);
    if (n == 0) {
        unsigned c = getbits(CBIT);
        if (c >= NC)
            fail(st.err_data, PRESS_E_TABLE);
        memset(st.buf.c_len, 0, NC);
        for (unsigned i = 0; i < (1U << CTABLE_BITS); i++)
            st.buf.c_table[i] = (unsigned short)c;
        return;
    }
    if (n > NC)
        fail(st.err_data, PRESS_E_TABLE);
    unsigned i = 0;
    while (i < n) {
        unsigned c = st.buf.pt_table[st.bits.bit_buf >> 8];
        if (c >= NT)
            c = walk_tree(c, NT, 1U << 7);
        fillbuf(st.buf.pt_len[c]);
        if (c <= 2) {
            unsigned zeros = c == 0 ? 1 : c == 1 ? getbits(4) + 3 : getbits(CBIT) + 20;
            if (i + zeros > NC)
                fail(st.err_data, PRESS_E_TABLE);
            while (zeros--)
                st.buf.c_len[i++] = 0;
        } else {
            st.buf.c_len[i++] = (unsigned char)(c - 2);
        }
    }
    while (i < NC)
        st.buf.c_len[i++] = 0;
    make_table(NC, st.buf.c_len, CTABLE_BITS, st.buf.c_table);
}

void read_block_header(void)
{
    unsigned n = getbits(16);
    st.dec.codes_left = n ? n : 65536UL;
    read_pt_len(NT, TBIT, 3);
    read_c_len();
    read_pt_len(NP, PBIT, ~0U);
}

inline unsigned decode_c(void)
{
    if (st.dec.codes_left == 0)
        read_block_header();
    st.dec.codes_left--;
    unsigned j = st.buf.c_table[st.bits.bit_buf >> 4];
    if (j < NC) {
        fillbuf(st.buf.c_len[j]);
    } else {
        fillbuf(CTABLE_BITS);
        j = walk_tree(j, NC, 1U << 15);
        fillbuf(st.buf.c_len[j] - CTABLE_BITS);
    }
    return j;
}

inline unsigned decode_p(void)
{
    unsigned j = st.buf.pt_table[st.bits.bit_buf >> 8];
    if (j < NP) {
        fillbuf(st.buf.pt_len[j]);
    } else {
        fillbuf(PTTABLE_BITS);
        j = walk_tree(j, NP, 1U << 15);
        fillbuf(st.buf.pt_len[j] - PTTABLE_BITS);
    }
    if (j != 0)
        j = (1U << (j - 1)) + getbits((int)j - 1);
    return j;
}

// Fills window positions 0 .. n-1; a match that runs past n stays pending.
void decode_block(unsigned n)
{
    unsigned char *w = st.buf.window;
    unsigned pos = 0;
    while (st.dec.match_left && pos < n) {
        w[pos++] = w[st.dec.match_src];
        st.dec.match_src = (st.dec.match_src + 1) & WINDOW_MASK;
        st.dec.match_left--;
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
            st.dec.match_left = len - now;
            st.dec.match_src = src & WINDOW_MASK;
        }
    }
}

// ---- the modes ----

bool buffers_for(int flags)
{
    if (!st.buf.initialised)
        return false;
    if ((flags & PRESS_DECOMPRESS) && !st.buf.in_buf)
        return false;
    if ((flags & PRESS_COMPRESS) && !st.buf.out_buf)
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
        fail(st.err_data, PRESS_E_BIAS);
    take(&st.buf.window, PRESS_WINDOW, "press 3");
    if ((flags & PRESS_DECOMPRESS) && !st.buf.in_buf) {
        take(&st.buf.in_buf, size, "press 1");
        st.buf.in_size = size;
    }
    if (flags & PRESS_COMPRESS)
        take(&st.buf.out_buf, size, "press 2");
    take(&st.buf.left, PRESS_TREE, "huf 2");
    take(&st.buf.right, PRESS_TREE, "huf 3");
    take(&st.buf.c_len, NC, "huf 4");
    take(&st.buf.pt_len, NT, "huf 5");
    take(&st.buf.c_table, 1U << CTABLE_BITS, "huf 7");
    take(&st.buf.pt_table, 1U << PTTABLE_BITS, "huf 10");
    st.buf.initialised = true;
}

void press_release(void)
{
    if (!st.buf.initialised)
        return;
    give_back(&st.buf.window);
    give_back(&st.buf.in_buf);
    give_back(&st.buf.out_buf);
    give_back(&st.buf.left);
    give_back(&st.buf.right);
    give_back(&st.buf.c_len);
    give_back(&st.buf.pt_len);
    give_back(&st.buf.c_table);
    give_back(&st.buf.pt_table);
    st.buf = PressBuffers{};
    st.err_data = st.err_io = nullptr;
}

int press_decompress(int input, int output, press_fragment_fn next_fragment,
                     press_output_fn output_fn, long compressed, long expanded,
                     long *budget_left, long *expanded_left, int last, int framing)
{
    if (input < 1 && !next_fragment)
        fail(st.err_data, PRESS_E_INHANDLE);
    if (output < 1 && !output_fn)
        fail(st.err_data, PRESS_E_OUTHANDLE);
    if (input == -1) {
        int handle = -1;
        if (next_fragment(&handle, &compressed, &expanded, &last) != 0 || handle < 0)
            return 1;
        input = handle;
    }
    if (compressed < 0 || expanded < 0)
        fail(st.err_data, PRESS_E_INHANDLE);

    unsigned long remaining = (unsigned long)expanded;
    if (remaining != 0) {
        raw_in_open(input, (unsigned long)compressed, last, framing != 0, next_fragment);
        // a damaged stream that copies from before its start gets blanks, never the
        // previous file's bytes
        memset(st.buf.window, ' ', PRESS_WINDOW);
        init_getbits();
        st.dec.codes_left = 0;
        st.dec.match_left = 0;
        st.dec.match_src = 0;
        while (remaining) {
            unsigned n = remaining < PRESS_WINDOW ? (unsigned)remaining : (unsigned)PRESS_WINDOW;
            decode_block(n);
            check_user_abort();   // Esc may end the installation between blocks
            if (output_fn) {
                if (output_fn(st.buf.window, n) != (long)n)
                    fail(st.err_io, PRESS_E_WRITE);
            } else {
                unsigned done = 0;
                if (os_write(output, st.buf.window, n, &done) != 0 || done != n)
                    fail(st.err_io, PRESS_E_WRITE);
            }
            if (output != 1)
                spinner_step();
            remaining -= n;
        }
        raw_in_close();
    }
    if (budget_left)
        *budget_left = (long)st.bits.budget;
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
    st.err_data = error ? error : default_error;
    st.err_io = error2 ? error2 : default_error;
    if (setjmp(abandon)) {
        st.abandon_armed = false;
        raw_in_close();
        return 1;
    }
    st.abandon_armed = true;
    int result = 0;
    if (!(flags & (PRESS_COMPRESS | PRESS_DECOMPRESS | PRESS_INIT | PRESS_RELEASE)))
        fail(st.err_data, PRESS_E_FLAGS);
    if (flags & PRESS_RELEASE) {
        press_release();
    } else if (flags & PRESS_INIT) {
        press_init(flags, bias);
    } else if (flags & PRESS_DECOMPRESS) {
        if (!buffers_for(PRESS_DECOMPRESS))
            fail(st.err_data, PRESS_E_NOINIT);
        result = press_decompress(input, output, next_fragment, output_fn, compressed_size,
                                  expanded_size, budget_left, expanded_left, last_fragment,
                                  framing);
    }
    // Flag 1 alone asks for compression, which is mkdist's: nothing to do here.
    st.abandon_armed = false;
    return result;
}
