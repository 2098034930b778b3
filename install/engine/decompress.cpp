// The decompressor of compressed sub-files: `press` with its initialise, decompress and
// release modes, `raw_in` (buffered reads, the 4,096-byte CRC framing, fragment
// switching), the 64-bit bit reader and the -lh5- decoder (canonical Huffman codes with
// 12-bit and 8-bit lookup tables and tree links for longer codes, a 12-bit table of whole
// codes, LZSS copies over an 8,192-byte window, kept in one buffer in front of the
// 32,768-byte output block).
//
// All state lives in one record (PressState): one decompression at a time; the decoding
// loop works on copies of the bit state in locals. The record is the thread's own: the
// helper threads that decode a large stream ahead of the caller (decompress_parallel.inc)
// and the one that decodes a library's next small members (decompress_ahead.inc) run the
// same decoder on records of their own. The tables are built apart from the
// loop, the bits fed past the end of the data are counted so that using one of them is
// an error, and every table build checks its code before it is used, so a damaged stream
// ends in one of the error texts and never reads or writes outside a buffer.
#include "install/engine/decompress.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "install/format/crc.h"
#include "install/format/libformat.h"
#include "install/runtime/exit.h"
#include "install/runtime/helpers.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/runtime/spinner.h"
#include "install/screen/dialogs.h"

namespace {

enum {
    NC = PRESS_NC,    // 256 literals + 254 match lengths (3..256)
    NP = PRESS_NP,    // position symbols of the 8,192-byte window
    NT = PRESS_NT,    // code-length symbols
    CBIT = 9,         // bits of the character/length code's count
    PBIT = 4,         // ... of the position code's
    TBIT = 5,         // ... of the code-length code's
    CTABLE_BITS = 12, // direct lookup of the character/length code (see PACKED_TREE)
    FAST_BITS = 12,   // lookup of a whole code, a match with its position (see FAST_*)
    PTTABLE_BITS = 8,
    THRESHOLD = 3, // shortest match
    MAX_MATCH = 256,
    // bytes behind the block that the last match (and its last chunk) may make
    COPY_SLACK = MAX_MATCH + 32,
};

// Buffers and tables made by the initialise mode.
struct PressBuffers {
    bool initialised;
    unsigned char *window;  // "press 3": window and output block
    unsigned char *in_buf;  // "press 1": raw input
    unsigned char *out_buf; // "press 2": output staging of the compressor
    unsigned in_size;
    unsigned short *left;     // "huf 2"
    unsigned short *right;    // "huf 3"
    unsigned char *c_len;     // "huf 4"
    unsigned char *pt_len;    // "huf 5"
    unsigned short *c_table;  // "huf 7"
    unsigned short *pt_table; // "huf 10"
    uint32_t *fast_table;     // "huf 8": whole codes, see FAST_*
};

// Bit reader: a 64-bit buffer whose top bits are the next bits of the stream. `count`
// bits are valid; below them lie zeros or the stream's own next bits (the eight-byte
// refill may load a byte it does not count yet). Past the end of the last fragment's data
// zero bytes enter, counted in `beyond`: they stay at the bottom of the valid bits, so a
// decode that takes more bits than count - beyond has read past the data.
struct BitReader {
    uint64_t buf;
    unsigned count;
    unsigned beyond; // zero bits fed past the end of the data
};

struct RawIn {
    bool open;
    bool speculative; // a helper thread's record: its data ends where it ends
    bool ahead;       // the record of the helper decoding library members ahead: its
                      // input is all in memory, and no parallel decoding is its
    // Stored bytes read before (the helper's copy of a member, or what the caller read
    // of one before it found them changed): reads are served from them, in the same
    // sizes, up to mem_len, and from the input after that.
    const unsigned char *mem;
    unsigned long mem_len, mem_used;
    unsigned long reads; // reads of this stream's stored bytes so far
    bool draining;       // the rest is read only to be passed over
    long long base;      // stream offset of buf[0] while decoding in parallel
    int handle;
    unsigned char *buf;      // unframed stream bytes
    unsigned size;           // capacity of buf (whole framing blocks)
    unsigned avail;          // stream bytes in buf
    unsigned pos;            // next of them
    unsigned long frag_left; // stored bytes still to read of this fragment
    bool last;               // this fragment is the last one
    bool framing;
    unsigned block; // framing block size
    press_fragment_fn next_fragment;
    unsigned long frames;    // framing blocks of this fragment checked so far
    unsigned long bad_frame; // 1-based number of the block that failed, 0 none
};

struct Decoder {
    unsigned long codes_left; // codes of the current Huffman block
    unsigned carry;           // bytes the last block's last match made past its end
    bool literal_block;       // the Huffman block's matches are rare (see decode_run)
    unsigned literal_len;     // ... and the length most of its literals have
    // Asked where a block header is due (at: its bit offset in the stream, made: the
    // bytes of the output block made so far): true stops decode_block there, stopped set.
    bool (*at_header)(long long at, unsigned made);
    bool stopped;
    unsigned long block_left; // outputs still to make when the output block began
    unsigned short coded[NC]; // the character/length symbols with a code, in order
    unsigned ncoded;
};

// The whole state of the decompressor, in one record: one decompression at a time.
struct PressState {
    PressBuffers buf;
    BitReader bits;
    RawIn raw;
    Decoder dec;
    press_error_fn err_data; // stream and argument errors
    press_error_fn err_io;   // read and write errors
    bool abandon_armed;      // a press() call is under way
};
thread_local PressState st;
// The installer's error routines never return (they end the run through its one exit),
// but a caller may pass routines that do: the tests and the fuzz target collect the
// text and go on with the next stream. Such a return gives up the whole press() call
// at once, from however deep in the decoder it came: the jump lands in press(), and
// nothing between holds a resource of its own (every buffer and handle is in st, and
// raw_in_close puts the input back), so no frame is skipped that had to be unwound.
thread_local jmp_buf abandon;

// The helper threads of a parallel decode are stopped and joined before any error routine
// runs and before press returns (decompress_parallel.inc).
void par_stop(void);
bool par_running(void);
bool par_pending(void);
void par_flush(bool wait);
void par_flush_before_error(void);
void par_io(int output, press_output_fn output_fn);
bool par_raw_more(void);
bool par_fragment_begins(bool stream_start);
void par_adopt(unsigned n, unsigned long &remaining, int output, press_output_fn output_fn);

// The routine used when a caller gives none: message, a key, status 1.
void default_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputc('\n', stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    if (mem_wait_key_hook) mem_wait_key_hook();
    program_exit(EXIT_FATAL, 1);
}

[[noreturn]] void fail(press_error_fn routine, const char *text) {
    if (par_running()) {
        par_flush_before_error();
        par_stop();
    }
    (routine ? routine : default_error)("%s", text);
    // The routine came back: give up this call; press returns 1.
    if (st.abandon_armed) longjmp(abandon, 1);
    program_exit(EXIT_FATAL, 1);
}

// ---- raw input ----

void raw_in_open(int handle, unsigned long compressed, int last, bool framing,
                 press_fragment_fn next) {
    if (st.raw.open) fail(st.err_data, PRESS_E_OPEN);
    st.raw.open = true;
    st.raw.handle = handle;
    st.raw.buf = st.buf.in_buf;
    st.raw.size = st.buf.in_size;
    st.raw.avail = st.raw.pos = 0;
    st.raw.frag_left = compressed;
    st.raw.last = last != 0;
    st.raw.framing = framing;
    st.raw.block = PRESS_FRAME;
    st.raw.next_fragment = next;
    st.raw.frames = 0;
    st.raw.bad_frame = 0;
    st.raw.mem = nullptr;
    st.raw.mem_len = st.raw.mem_used = 0;
    st.raw.reads = 0;
}

void raw_in_close(void) {
    st.raw.open = false;
    st.raw.handle = -1;
    st.raw.buf = nullptr;
    st.raw.next_fragment = nullptr;
}

// Checks each framing block of n freshly read bytes and closes up the stream bytes, in
// one pass over them.
unsigned raw_in_unframe(unsigned n) {
    unsigned out = 0;
    for (unsigned at = 0; at < n; at += st.raw.block) {
        unsigned len = n - at < st.raw.block ? n - at : st.raw.block;
        st.raw.frames++;
        if (len < 2) {
            st.raw.bad_frame = st.raw.frames;
            fail(st.err_data, PRESS_E_CORRUPT);
        }
        unsigned short c = crc16_move(CRC_START, st.raw.buf + out, st.raw.buf + at, len - 2);
        const unsigned char *check = st.raw.buf + at + len - 2;
        if (c != (unsigned)(check[0] << 8 | check[1])) {
            st.raw.bad_frame = st.raw.frames;
            fail(st.err_data, PRESS_E_CORRUPT);
        }
        out += len - 2;
    }
    return out;
}

// Refills the buffer from the current fragment, or the next one; false when the last
// fragment's data is used up.
bool raw_in_more(void) {
    if (par_running() && par_raw_more()) return true;
    for (;;) {
        if (st.raw.frag_left == 0) {
            if (st.raw.last) return false;
            long compressed = 0, expanded = 0;
            int last = 1;
            if (!st.raw.next_fragment ||
                st.raw.next_fragment(&st.raw.handle, &compressed, &expanded, &last) != 0 ||
                compressed < 0)
                fail(st.err_io, PRESS_E_READ);
            st.raw.frag_left = (unsigned long)compressed;
            st.raw.last = last != 0;
            st.raw.frames = 0; // the blocks of the next fragment count from its start
            if (par_fragment_begins(false) && par_raw_more()) return true;
            continue;
        }
        unsigned n = st.raw.frag_left < st.raw.size ? (unsigned)st.raw.frag_left : st.raw.size;
        unsigned done = 0;
        if (st.raw.mem_used < st.raw.mem_len) {
            if (st.raw.mem_len - st.raw.mem_used < n) fail(st.err_io, PRESS_E_READ);
            memcpy(st.raw.buf, st.raw.mem + st.raw.mem_used, n);
            st.raw.mem_used += n;
        } else if (st.raw.ahead || os_read(st.raw.handle, st.raw.buf, n, &done) != 0 || done != n) {
            fail(st.err_io, PRESS_E_READ);
        }
        st.raw.reads++;
        st.raw.frag_left -= n;
        st.raw.avail = st.raw.framing ? raw_in_unframe(n) : n;
        st.raw.pos = 0;
        if (st.raw.avail) return true;
        // a block of check bytes alone
    }
}

// Reads what is left of the input, up to the end of the last fragment, so that the
// input is left behind the split file's data wherever the stream's last code lay.
void raw_in_drain(void) {
    st.raw.draining = true;
    st.raw.pos = st.raw.avail;
    while (raw_in_more()) st.raw.pos = st.raw.avail;
}

// ---- bit reader ----

inline uint64_t load_be64(const unsigned char *p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// Tops the buffer up to 56 to 63 valid bits (never 64: the eight-byte refill shifts by
// the count), byte by byte across buffer and fragment ends; past the data zero bytes
// enter and are counted. A decode that has already taken bits beyond the data is damaged
// input.
void refill_slow(BitReader &b) {
    if (b.count < b.beyond) fail(st.err_data, PRESS_E_CORRUPT);
    while (b.count <= 55) {
        if (st.raw.pos < st.raw.avail || (b.beyond == 0 && raw_in_more())) {
            b.buf |= (uint64_t)st.raw.buf[st.raw.pos++] << (56 - b.count);
        } else {
            // a helper decodes no bit it was not given
            if (st.raw.speculative) fail(st.err_data, PRESS_E_CORRUPT);
            b.beyond += 8;
        }
        b.count += 8;
    }
}

// The eight-byte refill on a copy of the bit state held in locals: bb and bc the bit
// buffer and its count, ip and ie the next and the end of the stream bytes in the raw
// buffer. Near the end of the buffered bytes it hands over to refill_slow.
#define BITS_REFILL(bb, bc, ip, ie)                   \
    do {                                              \
        if (ie - ip >= 8) {                           \
            bb |= load_be64(ip) >> bc;                \
            ip += (63 - bc) >> 3;                     \
            bc |= 56;                                 \
        } else {                                      \
            st.bits.buf = bb;                         \
            st.bits.count = bc;                       \
            st.raw.pos = (unsigned)(ip - st.raw.buf); \
            refill_slow(st.bits);                     \
            bb = st.bits.buf;                         \
            bc = st.bits.count;                       \
            ip = st.raw.buf + st.raw.pos;             \
            ie = st.raw.buf + st.raw.avail;           \
        }                                             \
    } while (0)

// At least n (up to 56) bits in the record's buffer.
inline void need(unsigned n) {
    if (st.bits.count < n) {
        uint64_t bb = st.bits.buf;
        unsigned bc = st.bits.count;
        const unsigned char *ip = st.raw.buf + st.raw.pos, *ie = st.raw.buf + st.raw.avail;
        BITS_REFILL(bb, bc, ip, ie);
        st.bits.buf = bb;
        st.bits.count = bc;
        st.raw.pos = (unsigned)(ip - st.raw.buf);
    }
}

inline unsigned peekbits(int n) { return (unsigned)(st.bits.buf >> (64 - n)); }

inline void dropbits(unsigned n) {
    st.bits.buf <<= n;
    st.bits.count -= n;
}

inline unsigned getbits(int n) {
    need((unsigned)n);
    unsigned x = peekbits(n);
    dropbits((unsigned)n);
    return x;
}

void init_getbits(void) {
    st.bits.buf = 0;
    st.bits.count = 0;
    st.bits.beyond = 0;
}

// ---- code tables ----

// The lookup tables the decoding loop reads carry each direct symbol's code length with
// it: one load gives both. An entry is length << 9 | symbol for a code that fits the
// table, PACKED_TREE | node for one that continues in the tree links. (A one-symbol
// code of length 0 reads as itself either way.) The position code's length counts the
// bits of the distance that follow the code as well, so one shift takes both.
enum { PACKED_TREE = 0x8000, PACKED_SYMBOL = 0x1FF, PACKED_SHIFT = 9 };

// Builds the lookup of a canonical code: direct entries for codes up to table_bits long,
// tree links (nodes numbered from nchar upward) below the entries of longer codes; with
// packed, the entries of the form above.
enum Packing { PLAIN, PACKED, PACKED_POSITION };

// The symbols of bitlen that have a code, in order, into used; returns their number. The
// zero lengths are passed over eight at a time: a small stream's codes use few symbols.
unsigned coded_symbols(unsigned nchar, const unsigned char *bitlen, unsigned short *used) {
    unsigned nused = 0;
    unsigned i8 = 0;
    for (; i8 + 8 <= nchar; i8 += 8) {
        uint64_t eight;
        memcpy(&eight, bitlen + i8, 8);
        if (eight)
            for (unsigned k = i8; k < i8 + 8; k++)
                if (bitlen[k]) used[nused++] = (unsigned short)k;
    }
    for (; i8 < nchar; i8++)
        if (bitlen[i8]) used[nused++] = (unsigned short)i8;
    return nused;
}

// used: the nused symbols that have a code, in order (see coded_symbols).
template <Packing packing>
void make_table(unsigned nchar, const unsigned char *bitlen, const unsigned short *used,
                unsigned nused, int table_bits, unsigned short *table) {
    const bool packed = packing != PLAIN;
    unsigned long count[17] = {}, weight[17], start[18];
    for (unsigned u = 0; u < nused; u++)
        if (bitlen[used[u]] <= 16) count[bitlen[used[u]]]++;
    unsigned long total = 0;
    const int m = 16 - table_bits;
    for (int i = 1; i <= 16; i++) {
        // a code of the table's length or shorter: its entries, else its share of 2^16
        unsigned long w = 1UL << (16 - i);
        weight[i] = i <= table_bits ? w >> m : w;
        start[i] = i <= table_bits ? total >> m : total;
        total += w * count[i];
    }
    start[17] = total;
    if (total != 65536UL) fail(st.err_data, PRESS_E_TABLE);

    // entries that lead into the trees start empty (0: no node yet)
    unsigned long first_long = start[table_bits + 1] >> m;
    unsigned long table_size = 1UL << table_bits;
    for (unsigned long i = first_long; i < table_size; i++) table[i] = 0;

    unsigned avail = nchar;
    for (unsigned u = 0; u < nused; u++) {
        unsigned ch = used[u];
        int len = bitlen[ch];
        if (len > 16) fail(st.err_data, PRESS_E_MAKETABLE);
        unsigned long next = start[len] + weight[len];
        if (len <= table_bits) {
            // a position symbol p is followed by p - 1 more bits: its entry takes them too
            unsigned take = len + (packing == PACKED_POSITION && ch ? ch - 1 : 0);
            unsigned short v = (unsigned short)(packed ? take << PACKED_SHIFT | ch : ch);
            unsigned long i = start[len];
            if (next - i >= 8) {
                // the short codes fill runs of eight entries and more (a power of two
                // long, aligned to its length)
                unsigned short eight[8] = {v, v, v, v, v, v, v, v};
                if (next - i <= 16) {
                    memcpy(table + i, eight, 16);
                    if (next - i == 16) memcpy(table + i + 8, eight, 16);
                    i = next;
                }
                for (; i < next; i += 32) {
                    memcpy(table + i, eight, 16);
                    memcpy(table + i + 8, eight, 16);
                    memcpy(table + i + 16, eight, 16);
                    memcpy(table + i + 24, eight, 16);
                }
            }
            for (; i < next; i++) table[i] = v;
        } else {
            unsigned long code = start[len];
            unsigned short *p = &table[code >> m];
            code <<= table_bits;
            bool in_table = true;
            for (int n = len - table_bits; n > 0; n--) {
                unsigned short mark = in_table && packed ? PACKED_TREE : 0;
                if (*p == 0) {
                    if (avail >= PRESS_TREE) fail(st.err_data, PRESS_E_MAKETABLE);
                    st.buf.right[avail] = st.buf.left[avail] = 0;
                    *p = (unsigned short)(mark | avail++);
                }
                unsigned node = *p & ~mark & 0xFFFF;
                p = (code & 0x8000) ? &st.buf.right[node] : &st.buf.left[node];
                code = (code << 1) & 0xFFFF;
                in_table = false;
            }
            *p = (unsigned short)ch;
        }
        start[len] = next;
    }
}

// Follows the tree links below a table entry of table_bits bits, taking the bits after
// them from bb; a complete code ends at a symbol within sixteen steps, anything else is a
// damaged table.
inline unsigned walk_tree(unsigned j, unsigned nsym, uint64_t bb, int table_bits) {
    uint64_t mask = 1ULL << (63 - table_bits);
    int steps = 0;
    do {
        j = (bb & mask) ? st.buf.right[j] : st.buf.left[j];
        mask >>= 1;
        if (++steps > 16 || j >= PRESS_TREE) fail(st.err_data, PRESS_E_TABLE);
    } while (j >= nsym);
    return j;
}

// The code-length code (nn = NT, i_special 3) or the position code (nn = NP, no zero run).
void read_pt_len(unsigned nn, int nbit, unsigned i_special) {
    unsigned n = getbits(nbit);
    if (n == 0) {
        unsigned c = getbits(nbit);
        if (c >= nn) fail(st.err_data, PRESS_E_TABLE);
        memset(st.buf.pt_len, 0, nn);
        // a code of no bits; a position symbol still takes its distance bits
        unsigned v = nn == NP && c ? (c - 1) << PACKED_SHIFT | c : c;
        for (unsigned i = 0; i < 256; i++) st.buf.pt_table[i] = (unsigned short)v;
        return;
    }
    if (n > nn) fail(st.err_data, PRESS_E_TABLE);
    unsigned i = 0;
    while (i < n) {
        need(20);
        unsigned c = peekbits(3);
        if (c == 7) {
            // a run of ones after the 7 extends the length, its closing 0 is taken too
            unsigned window = peekbits(16);
            unsigned mask = 1U << 12;
            while (mask & window) {
                mask >>= 1;
                c++;
            }
        }
        dropbits(c < 7 ? 3 : c - 3);
        st.buf.pt_len[i++] = (unsigned char)c;
        if (i == i_special) {
            unsigned zeros = getbits(2);
            if (i + zeros > nn) fail(st.err_data, PRESS_E_TABLE);
            while (zeros--) st.buf.pt_len[i++] = 0;
        }
    }
    while (i < nn) st.buf.pt_len[i++] = 0;
    unsigned short used[NT];
    unsigned nused = coded_symbols(nn, st.buf.pt_len, used);
    // the position code is read by the decoding loop, the code-length code here
    if (nn == NP)
        make_table<PACKED_POSITION>(nn, st.buf.pt_len, used, nused, PTTABLE_BITS, st.buf.pt_table);
    else
        make_table<PLAIN>(nn, st.buf.pt_len, used, nused, PTTABLE_BITS, st.buf.pt_table);
}

void read_c_len(void) {
    unsigned n = getbits(CBIT);
    if (n == 0) {
        unsigned c = getbits(CBIT);
        if (c >= NC) fail(st.err_data, PRESS_E_TABLE);
        memset(st.buf.c_len, 0, NC);
        st.dec.ncoded = 0;
        for (unsigned i = 0; i < (1U << CTABLE_BITS); i++) st.buf.c_table[i] = (unsigned short)c;
        return;
    }
    if (n > NC) fail(st.err_data, PRESS_E_TABLE);
    // the symbols with a code are listed as their lengths are read; the bit state is held
    // in locals meanwhile, as in the decoding loop
    unsigned short *coded = st.dec.coded;
    unsigned ncoded = 0;
    unsigned char *c_len = st.buf.c_len;
    const unsigned short *pt = st.buf.pt_table;
    const unsigned char *pt_len = st.buf.pt_len;
    uint64_t bb = st.bits.buf;
    unsigned bc = st.bits.count;
    const unsigned char *ip = st.raw.buf + st.raw.pos, *ie = st.raw.buf + st.raw.avail;
    unsigned i = 0;
    while (i < n) {
        // a length's code and the count of a zero run after it
        if (bc < 16 + CBIT) BITS_REFILL(bb, bc, ip, ie);
        unsigned c = pt[bb >> (64 - PTTABLE_BITS)];
        if (c >= NT) c = walk_tree(c, NT, bb, PTTABLE_BITS);
        bb <<= pt_len[c];
        bc -= pt_len[c];
        if (c <= 2) {
            if (c == 0) {
                if (i + 1 > NC) fail(st.err_data, PRESS_E_TABLE);
                c_len[i++] = 0;
                continue;
            }
            unsigned bits = c == 1 ? 4 : CBIT;
            unsigned zeros = (unsigned)(bb >> (64 - bits)) + (c == 1 ? 3 : 20);
            bb <<= bits;
            bc -= bits;
            if (i + zeros > NC) fail(st.err_data, PRESS_E_TABLE);
            memset(c_len + i, 0, zeros);
            i += zeros;
        } else {
            coded[ncoded++] = (unsigned short)i;
            c_len[i++] = (unsigned char)(c - 2);
        }
    }
    st.bits.buf = bb;
    st.bits.count = bc;
    st.raw.pos = (unsigned)(ip - st.raw.buf);
    memset(c_len + i, 0, NC - i);
    st.dec.ncoded = ncoded;
    make_table<PACKED>(NC, st.buf.c_len, coded, ncoded, CTABLE_BITS, st.buf.c_table);
}

// Per position symbol: the distance of its first value, and which of the bits taken with
// the code are the distance's own.
const unsigned short DIST_BASE[NP] = {1, 2, 3, 5, 9, 17, 33, 65, 129, 257, 513, 1025, 2049, 4097};
const unsigned short DIST_MASK[NP] = {0, 0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};

// The whole-code table: indexed by the next FAST_BITS bits, an entry tells what the code
// there makes, for a literal and for a match whose position code ends within those bits
// too, so that the decoding loop treats both alike, without a branch between them:
//   bits 0-4    FAST_TOTAL: all the bits the code takes (a match's: its code, the position
//               code and the distance bits after it)
//   bit 5       FAST_SLOW: the code (or its position code) is longer than the index, or
//               the match is one of distance 1; the loop decodes it from c_table and
//               pt_table
//   bit 6       FAST_CAREFUL: a match longer than 16 bytes or one whose distance may be
//               below 16 (position symbol 4 and less): its 16-byte copy is not enough
//   bit 7       FAST_LITERAL (FAST_LITERAL_SHIFT)
//   bits 8-16   the length (1 for a literal)
//   bits 17-29  the distance without its bits, b: the distance bits are the last of the
//               total, and b - 2 is their mask (2^(p-1) + 1 and 2^(p-1) - 1 for position
//               symbol p >= 1). A literal's is 2,048 plus the byte: the loop's (unused)
//               copy for it then reads settled bytes 2,048 to 4,604 back.
enum {
    FAST_TOTAL = 0x1F,
    FAST_SLOW = 0x20,
    FAST_CAREFUL = 0x40,
    FAST_LITERAL_SHIFT = 7,
    FAST_LEN_SHIFT = 8,
    FAST_BASE_SHIFT = 17,
    FAST_LITERAL_BASE = 2048,
    FAST_RUN_MAKES = 16, // what a code without FAST_CAREFUL makes at most
};

inline uint32_t fast_literal(unsigned total, unsigned byte) {
    return total | 1U << FAST_LITERAL_SHIFT | 1U << FAST_LEN_SHIFT |
           (FAST_LITERAL_BASE + byte) << FAST_BASE_SHIFT;
}

// Runs of entries are powers of two long, and aligned to their length.
inline void fill32(uint32_t *p, unsigned count, uint32_t v) {
    if (count >= 4) {
        uint32_t four[4] = {v, v, v, v};
        if (count <= 8) {
            memcpy(p, four, 16);
            if (count == 8) memcpy(p + 4, four, 16);
            return;
        }
        for (unsigned k = 0; k < count; k += 16) {
            memcpy(p + k, four, 16);
            memcpy(p + k + 4, four, 16);
            memcpy(p + k + 8, four, 16);
            memcpy(p + k + 12, four, 16);
        }
    } else {
        for (unsigned k = 0; k < count; k++) p[k] = v;
    }
}

// The position code as the whole-code table meets it: a code of at most PTTABLE_BITS bits
// (its length without the distance bits), and what it adds to the entry of the match
// before it (0: none, the match is decoded the slow way).
struct FastPosition {
    unsigned bits;
    uint32_t add;
};

// Made from c_table and pt_table once both codes of a block are known: a character/length
// entry covers 2^(12 - length) indexes; for a match those split further by the position
// code in the bits after it. Both tables hold canonical codes, so the position codes that
// follow a match's code there come in the order of pt_table's runs, shortest first, and
// those too long for the bits left all come last.
void make_fast_table(void) {
    static_assert(FAST_BITS == CTABLE_BITS, "the whole-code table is indexed as c_table");
    // the matches' share of the code space is about their share of the codes
    unsigned long match_space = 0;
    unsigned long space[17] = {};
    unsigned u = 0;
    for (; u < st.dec.ncoded && st.dec.coded[u] < 256; u++)
        space[st.buf.c_len[st.dec.coded[u]]] += 1UL << (16 - st.buf.c_len[st.dec.coded[u]]);
    for (; u < st.dec.ncoded; u++) match_space += 1UL << (16 - st.buf.c_len[st.dec.coded[u]]);
    st.dec.literal_block = match_space < (1UL << 16) / 32;
    st.dec.literal_len = 1;
    for (unsigned len = 2; len <= FAST_BITS; len++)
        if (space[len] > space[st.dec.literal_len]) st.dec.literal_len = len;
    const unsigned short *ct = st.buf.c_table, *pt = st.buf.pt_table;
    // a position code's entry without its match's part: the bits it takes with its
    // distance bits, whether its distance may be below 16, the distance's base
    FastPosition pos[NP];
    unsigned npos = 0;
    for (unsigned j = 0; j < 1U << PTTABLE_BITS && npos < NP;) {
        unsigned pe = pt[j];
        if (pe & PACKED_TREE) break; // longer than eight bits: all that follow
        unsigned p = pe & PACKED_SYMBOL, taken = pe >> PACKED_SHIFT;
        unsigned bits = taken - (p ? p - 1 : 0);
        pos[npos++] = {bits, p ? taken | (p <= 4 ? FAST_CAREFUL : 0) |
                                     (uint32_t)DIST_BASE[p] << FAST_BASE_SHIFT
                               : 0};
        j += 1U << (PTTABLE_BITS - bits);
    }
    uint32_t *fast = st.buf.fast_table;
    const unsigned size = 1U << FAST_BITS;
    unsigned i = 0;
    while (i < size) {
        unsigned ce = ct[i];
        if (ce & PACKED_TREE) {
            fast[i++] = FAST_SLOW;
            continue;
        }
        unsigned len = ce >> PACKED_SHIFT, sym = ce & PACKED_SYMBOL;
        unsigned r = FAST_BITS - len; // bits of the index after the code
        unsigned run = 1U << r;
        if (sym < 256) {
            fill32(fast + i, run, fast_literal(len, sym));
            i += run;
            continue;
        }
        // the match's part of its entries: the code's length, the match's, a long match
        // careful
        unsigned mlen = sym - 256 + THRESHOLD;
        uint32_t match = len | mlen << FAST_LEN_SHIFT;
        uint32_t careful = mlen > FAST_RUN_MAKES ? FAST_CAREFUL : 0;
        unsigned j = 0;
        for (unsigned k = 0; k < npos && pos[k].bits <= r; k++) {
            unsigned step = 1U << (r - pos[k].bits);
            fill32(fast + i + j, step,
                   pos[k].add ? (match + pos[k].add) | careful : (uint32_t)FAST_SLOW);
            j += step;
        }
        // the position codes longer than the bits left
        for (; j < run; j++) fast[i + j] = FAST_SLOW;
        i += run;
    }
}

void read_block_header(void) {
    unsigned n = getbits(16);
    st.dec.codes_left = n ? n : 65536UL;
    read_pt_len(NT, TBIT, 3);
    read_c_len();
    read_pt_len(NP, PBIT, ~0U);
    make_fast_table();
}

// Copies a match of len bytes from dist back to pos, whole: a match that runs past the
// block's end makes its last bytes there, and they open the next block.
inline void copy_match(unsigned char *d, unsigned dist, unsigned len) {
    const unsigned char *from = d - dist;
    if (dist < 8) {
        // A short distance repeats its bytes: once the first step (a multiple of the
        // distance, 8 to 14 bytes) is made byte by byte, that step back holds the same
        // bytes and the rest goes in chunks.
        static const unsigned char STEP[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        unsigned step = STEP[dist];
        unsigned first = len < step ? len : step;
        for (unsigned k = 0; k < first; k++) d[k] = from[k];
        if (len <= step) return;
        d += step;
        len -= step;
        from = d - step;
        dist = step;
    }
    // Chunks of 16 (or 8) bytes: the source lies at least one chunk behind the bytes
    // being made, so each chunk reads only bytes that are final. The last chunk may write
    // up to 15 bytes beyond the match, into bytes not made yet (or the slack behind the
    // buffer): they are made again before anything reads them.
    if (dist >= 16) {
        for (unsigned k = 0; k < len; k += 16) memcpy(d + k, from + k, 16);
    } else {
        for (unsigned k = 0; k < len; k += 8) memcpy(d + k, from + k, 8);
    }
}

// The bit state the rare codes are decoded with, away from the loop's own locals.
struct Cursor {
    uint64_t bb;
    unsigned bc;
    const unsigned char *ip, *ie;
};

// A code the whole-code table does not hold (longer than its index, or a match whose
// position code is): decoded from c_table and pt_table. Returns the bytes it made at d.
unsigned decode_slow(Cursor &k, unsigned char *d) {
    uint64_t bb = k.bb;
    unsigned bc = k.bc;
    unsigned c = st.buf.c_table[bb >> (64 - CTABLE_BITS)], cl;
    if (!(c & PACKED_TREE)) {
        cl = c >> PACKED_SHIFT;
        c &= PACKED_SYMBOL;
        bb <<= cl;
        bc -= cl;
    } else {
        c = walk_tree(c & ~PACKED_TREE, NC, bb, CTABLE_BITS);
        cl = st.buf.c_len[c];
        bb <<= cl;
        bc -= cl;
        // a code longer than the table may leave too few bits for the position code and
        // the next lookup: top them up
        if (k.ie - k.ip >= 8) {
            bb |= load_be64(k.ip) >> bc;
            k.ip += (63 - bc) >> 3;
            bc |= 56;
        }
    }
    unsigned len = 1;
    if (c < 256) {
        d[0] = (unsigned char)c;
    } else {
        len = c - 256 + THRESHOLD;
        unsigned p = st.buf.pt_table[bb >> (64 - PTTABLE_BITS)], pl;
        if (!(p & PACKED_TREE)) {
            pl = p >> PACKED_SHIFT;
            p &= PACKED_SYMBOL;
        } else {
            p = walk_tree(p & ~PACKED_TREE, NP, bb, PTTABLE_BITS);
            pl = st.buf.pt_len[p] + (p ? p - 1 : 0);
        }
        // the code and then p - 1 more bits (none for p 0 and 1): distance
        // 2^(p-1) + those bits + 1, or 1 for p 0
        unsigned dist = DIST_BASE[p] + ((unsigned)((bb >> 1) >> (63 - pl)) & DIST_MASK[p]);
        bb <<= pl;
        bc -= pl;
        copy_match(d, dist, len);
    }
    k.bb = bb;
    k.bc = bc;
    return len;
}

// One code of the whole-code table (e its entry, not FAST_SLOW) at d: returns the bytes
// made, takes its bits from bb and bc. careful: e may have FAST_CAREFUL.
__attribute__((always_inline)) inline size_t decode_fast(uint32_t e, uint64_t &bb, unsigned &bc,
                                                         unsigned char *d, bool careful) {
    // the low six bits are the total (FAST_SLOW is clear), as a shift count takes them:
    // nothing between the lookup and the next one but the shift
    unsigned total = e & 63;
    size_t len = (e >> FAST_LEN_SHIFT) & 511;
    unsigned base = e >> FAST_BASE_SHIFT;
    // the code's bits rotated to the bottom: the distance bits are their last
    uint64_t taken = bb << total | bb >> ((64 - total) & 63);
    unsigned dist = base + ((unsigned)taken & (base - 2));
    bb <<= total;
    bc -= total;
    // a match's 16 bytes go over the byte; a literal's byte stays, its (unused) copy
    // goes one byte further
    unsigned char v[16];
    memcpy(v, d - dist, 16);
    d[0] = (unsigned char)base;
    memcpy(d + ((e >> FAST_LITERAL_SHIFT) & 1), v, 16);
    // a match that may overlap its own 16 bytes, or is longer, is made again in full
    if (careful && (e & FAST_CAREFUL)) copy_match(d, dist, (unsigned)len);
    return len;
}

// A run of at most `run` codes (see decode_block), the bits refilled; returns how many it
// decoded. LITERALS: the Huffman block is mostly literals (data that does not compress),
// and a literal is made by its byte alone, the branch to it taken nearly always. The
// entry of the code after the next one is looked up too, as if the next were a literal
// of the block's usual length `usual` (all but a few are): when it is, two literals go
// on one lookup's wait.
template <bool LITERALS>
__attribute__((always_inline)) inline unsigned long
decode_run(unsigned long run, uint64_t &bb, unsigned &bc, const unsigned char *&ip,
           const unsigned char *ie, unsigned char *&d, const uint32_t *fast, unsigned usual) {
    const uint32_t literal = 1U << FAST_LITERAL_SHIFT;
    unsigned long left = run;
    uint32_t e = fast[bb >> (64 - FAST_BITS)], after = 0;
    if (LITERALS) after = fast[(bb << usual) >> (64 - FAST_BITS)];
    do {
        if (LITERALS && __builtin_expect(e & literal, 1)) {
            // at most 12 bits each: after two, 32 of the 56 are left
            *d = (unsigned char)(e >> FAST_BASE_SHIFT);
            unsigned total = e & 63;
            if (__builtin_expect(total == usual && (after & literal) && left > 1, 1)) {
                d[1] = (unsigned char)(after >> FAST_BASE_SHIFT);
                d += 2;
                total += after & 63;
                --left;
            } else {
                d += 1;
            }
            bb <<= total;
            bc -= total;
        } else if (__builtin_expect(!(e & (FAST_SLOW | FAST_CAREFUL)), 1)) {
            d += decode_fast(e, bb, bc, d, false);
        } else if (!(e & FAST_SLOW)) {
            size_t made = decode_fast(e, bb, bc, d, true);
            d += made;
            if (made > FAST_RUN_MAKES) return run - left + 1;
        } else {
            Cursor k{bb, bc, ip, ie};
            d += decode_slow(k, d);
            bb = k.bb;
            bc = k.bc;
            ip = k.ip;
            return run - left + 1;
        }
        e = fast[bb >> (64 - FAST_BITS)];
        if (LITERALS) after = fast[(bb << usual) >> (64 - FAST_BITS)];
        bb |= load_be64(ip) >> bc;
        ip += (63 - bc) >> 3;
        bc |= 56;
    } while (--left);
    return run;
}

// The literal run as a function of its own, with its state in its own locals: inlined
// beside the other run, it would cost that one registers.
struct RunState {
    uint64_t bb;
    unsigned bc;
    const unsigned char *ip;
    unsigned char *d;
};

__attribute__((noinline)) unsigned long decode_literal_run(unsigned long run, RunState &state,
                                                           const unsigned char *ie,
                                                           const uint32_t *fast, unsigned usual) {
    uint64_t bb = state.bb;
    unsigned bc = state.bc;
    const unsigned char *ip = state.ip;
    unsigned char *d = state.d;
    unsigned long done = decode_run<true>(run, bb, bc, ip, ie, d, fast, usual);
    state = RunState{bb, bc, ip, d};
    return done;
}

// Makes block positions 0 .. n-1 (and, where the last match runs past n, the bytes after
// it, kept for the next block). The block follows the window's 8,192 bytes in one buffer,
// so a match never wraps. The bit buffer, the count of codes and the tables live in locals
// here: the stores into the buffer could otherwise alias them, and every store would
// reload them.
//
// Most codes are decoded by one lookup in the whole-code table, literals and matches
// alike: every such code stores its byte (a literal's; a match's is a dummy) and copies
// 16 bytes from its distance back over it (a literal: from 2,048 and more back, to one
// byte further), and advances by its length.
// On program-like data, where literals and matches alternate at random, a branch between
// the two went wrong about every fourth code.
//
// The codes go in runs that need no test but their count: as many as the buffered stream
// bytes hold for certain (a code takes at most 44 bits, so the eight-byte refill after it
// moves on at most 6 bytes), as the Huffman block has left, and as make at most 16 bytes
// each without reaching the block's end. A code that makes more (a long match, or one
// decoded the slow way) ends its run; it may run past the end. Within a run the entry of
// the next code is looked up as soon as this one's bits are taken, from the 12 and more
// bits left then: the refill only adds bits below those. Outside the runs each code is
// read with every test.
void decode_block(unsigned n) {
    unsigned char *w = st.buf.window + PRESS_WINDOW;
    unsigned char *d = w + st.dec.carry, *const end = w + n;
    uint64_t bb = st.bits.buf;
    unsigned bc = st.bits.count;
    const unsigned char *ip = st.raw.buf + st.raw.pos, *ie = st.raw.buf + st.raw.avail;
    unsigned long codes_left = st.dec.codes_left;
    const uint32_t *fast = st.buf.fast_table;
    while (d < end) {
        size_t room = (size_t)(ie - ip);
        unsigned long run = room >= 22 ? (room - 16) / 6 : 0;
        if (run > codes_left) run = codes_left;
        unsigned long by_end = (unsigned long)(end - d) / FAST_RUN_MAKES;
        if (run > by_end) run = by_end;
        if (__builtin_expect(run != 0, 1)) {
            bb |= load_be64(ip) >> bc;
            ip += (63 - bc) >> 3;
            bc |= 56;
            if (st.dec.literal_block) {
                RunState state{bb, bc, ip, d};
                codes_left -= decode_literal_run(run, state, ie, fast, st.dec.literal_len);
                bb = state.bb;
                bc = state.bc;
                ip = state.ip;
                d = state.d;
            } else {
                codes_left -= decode_run<false>(run, bb, bc, ip, ie, d, fast, 0);
            }
            continue;
        }
        // One code and its position take at most 16 + 16 + 12 bits. The refill runs
        // without asking whether it is needed while eight stream bytes are at hand (a full
        // buffer takes nothing), else byte by byte when the bits run short.
        if (ie - ip >= 8) {
            bb |= load_be64(ip) >> bc;
            ip += (63 - bc) >> 3;
            bc |= 56;
        } else if (bc < 44) {
            BITS_REFILL(bb, bc, ip, ie);
        }
        if (codes_left == 0) {
            st.bits.buf = bb;
            st.bits.count = bc;
            st.raw.pos = (unsigned)(ip - st.raw.buf);
            if (st.dec.at_header && st.bits.beyond == 0) {
                long long at = (st.raw.base + (long long)st.raw.pos) * 8 - bc;
                if (st.dec.at_header(at, (unsigned)(d - w))) {
                    st.dec.carry = (unsigned)(d - w);
                    st.dec.codes_left = 0;
                    st.dec.stopped = true;
                    return;
                }
            }
            read_block_header();
            codes_left = st.dec.codes_left;
            bb = st.bits.buf;
            bc = st.bits.count;
            ip = st.raw.buf + st.raw.pos;
            ie = st.raw.buf + st.raw.avail;
            BITS_REFILL(bb, bc, ip, ie);
        }
        codes_left--;
        uint32_t e = fast[bb >> (64 - FAST_BITS)];
        if (!(e & FAST_SLOW)) {
            d += decode_fast(e, bb, bc, d, true);
        } else {
            Cursor k{bb, bc, ip, ie};
            d += decode_slow(k, d);
            bb = k.bb;
            bc = k.bc;
            ip = k.ip;
        }
    }
    st.dec.carry = (unsigned)(d - end);
    st.bits.buf = bb;
    st.bits.count = bc;
    st.raw.pos = (unsigned)(ip - st.raw.buf);
    st.dec.codes_left = codes_left;
    // the last codes of the block took bits beyond the data: damaged input, and nothing
    // made of them is written
    if (st.bits.count < st.bits.beyond) fail(st.err_data, PRESS_E_CORRUPT);
}

#include "install/engine/decompress_parallel.inc"
// (after the parallel part, whose thread count and quiet error routine it uses)
#include "install/engine/decompress_ahead.inc"

// ---- the modes ----

bool buffers_for(int flags) {
    if (!st.buf.initialised) return false;
    if ((flags & PRESS_DECOMPRESS) && !st.buf.in_buf) return false;
    if ((flags & PRESS_COMPRESS) && !st.buf.out_buf) return false;
    return true;
}

template <class T> void take(T **p, unsigned count, const char *tag) {
    if (!*p) EMemCalloc(p, count, sizeof(T), tag);
}

template <class T> void give_back(T **p) {
    if (*p) EMemFree(p);
}

void press_init(int flags, int bias) {
    unsigned size;
    if (bias == 0)
        size = PRESS_BUF_SMALL;
    else if (bias == 50 || bias == 100)
        size = PRESS_BUF_LARGE;
    else
        fail(st.err_data, PRESS_E_BIAS);
    take(&st.buf.window, (unsigned)PRESS_WINDOW + (unsigned)PRESS_OUTBLOCK + (unsigned)COPY_SLACK,
         "press 3");
    if ((flags & PRESS_DECOMPRESS) && !st.buf.in_buf) {
        // The input is read fifteen framing blocks at a time whatever the bias: fewer
        // reads, and the eight-byte refill runs on longer stretches of stream.
        take(&st.buf.in_buf, PRESS_READ, "press 1");
        st.buf.in_size = PRESS_READ;
    }
    if (flags & PRESS_COMPRESS) take(&st.buf.out_buf, size, "press 2");
    take(&st.buf.left, PRESS_TREE, "huf 2");
    take(&st.buf.right, PRESS_TREE, "huf 3");
    take(&st.buf.c_len, NC, "huf 4");
    take(&st.buf.pt_len, NT, "huf 5");
    take(&st.buf.c_table, 1U << CTABLE_BITS, "huf 7");
    take(&st.buf.pt_table, 1U << PTTABLE_BITS, "huf 10");
    take(&st.buf.fast_table, 1U << FAST_BITS, "huf 8");
    st.buf.initialised = true;
}

void press_release(void) {
    ahead_stop();
    if (!st.buf.initialised) return;
    give_back(&st.buf.window);
    give_back(&st.buf.in_buf);
    give_back(&st.buf.out_buf);
    give_back(&st.buf.left);
    give_back(&st.buf.right);
    give_back(&st.buf.c_len);
    give_back(&st.buf.pt_len);
    give_back(&st.buf.c_table);
    give_back(&st.buf.pt_table);
    give_back(&st.buf.fast_table);
    st.buf = PressBuffers{};
    st.err_data = st.err_io = nullptr;
}

int press_decompress(int input, int output, press_fragment_fn next_fragment,
                     press_output_fn output_fn, long compressed, long expanded, long *budget_left,
                     long *expanded_left, int last, int framing) {
    if (input < 1 && !next_fragment) fail(st.err_data, PRESS_E_INHANDLE);
    if (output < 1 && !output_fn) fail(st.err_data, PRESS_E_OUTHANDLE);
    if (input == -1) {
        int handle = -1;
        if (next_fragment(&handle, &compressed, &expanded, &last) != 0 || handle < 0) return 1;
        input = handle;
    }
    if (compressed < 0 || expanded < 0) fail(st.err_data, PRESS_E_INHANDLE);

    unsigned long remaining = (unsigned long)expanded;
    unsigned long unread = (unsigned long)compressed;
    if (remaining != 0) {
        raw_in_open(input, (unsigned long)compressed, last, framing != 0, next_fragment);
        // A member the helper has decoded ahead: its stream read as below, and its output
        // taken while the bytes are those the helper decoded. Where they are not, the
        // blocks that went out are made again without going out, from the bytes read.
        unsigned long skip = 0;
        if (last && framing && compressed >= 1 && (unsigned long)compressed <= AHEAD_STORED_MAX)
            if (AheadResult *r = ahead_find(input, compressed, expanded)) {
                long out = ahead_use(*r, output, output_fn);
                if (out < 0) {
                    if (budget_left) *budget_left = r->unread;
                    if (expanded_left) *expanded_left = 0;
                    raw_in_close();
                    return 0;
                }
                skip = (unsigned long)out;
            }
        // a damaged stream that copies from before its start gets blanks, never the
        // previous file's bytes: it reaches the window's bytes before the first block
        memset(st.buf.window, ' ', PRESS_WINDOW);
        init_getbits();
        st.dec.codes_left = 0;
        st.dec.carry = 0;
        st.dec.stopped = false;
        st.raw.draining = false;
        st.raw.base = 0;
        par_io(output, output_fn);
        if (!st.raw.mem)
            par_fragment_begins(true); // a large stream is decoded on several processors
        while (remaining) {
            unsigned n =
                remaining < PRESS_OUTBLOCK ? (unsigned)remaining : (unsigned)PRESS_OUTBLOCK;
            st.dec.block_left = remaining;
            decode_block(n);
            if (skip) {
                // out already, from the helper's bytes
                skip--;
                if (remaining > n)
                    memmove(st.buf.window, st.buf.window + n, PRESS_WINDOW + st.dec.carry);
                remaining -= n;
                continue;
            }
            if (st.dec.stopped) {
                // a helper's chunk starts here: its bytes go out as this loop's would
                st.dec.stopped = false;
                par_adopt(n, remaining, output, output_fn);
                continue;
            }
            if (par_pending()) par_flush(true); // chunks taken before this block go first
            check_user_abort();                 // Esc may end the installation between blocks
            const unsigned char *block = st.buf.window + PRESS_WINDOW;
            if (output_fn) {
                if (output_fn(block, n) != (long)n) fail(st.err_io, PRESS_E_WRITE);
            } else {
                unsigned done = 0;
                if (os_write(output, block, n, &done) != 0 || done != n)
                    fail(st.err_io, PRESS_E_WRITE);
            }
            // the block's last 8,192 bytes become the window of the next, followed by
            // what its last match made beyond it (the last block has no next)
            if (remaining > n)
                memmove(st.buf.window, st.buf.window + n, PRESS_WINDOW + st.dec.carry);
            // the sign turns once per 8,192 bytes, as it did when that was the block
            if (output != 1) spinner_steps((n + PRESS_WINDOW - 1) / PRESS_WINDOW);
            remaining -= n;
        }
        unread = st.raw.frag_left + (st.raw.avail - st.raw.pos);
        raw_in_drain();
        par_stop();
        raw_in_close();
    }
    if (budget_left) *budget_left = (long)unread;
    if (expanded_left) *expanded_left = (long)remaining;
    return 0;
}

} // namespace

int press(int flags, int bias, int input, int output, press_fragment_fn next_fragment,
          press_output_fn output_fn, press_error_fn error, press_error_fn error2,
          long compressed_size, long expanded_size, long *budget_left, long *expanded_left,
          int last_fragment, int framing) {
    st.err_data = error ? error : default_error;
    st.err_io = error2 ? error2 : default_error;
    if (setjmp(abandon)) {
        st.abandon_armed = false;
        raw_in_close();
        return 1;
    }
    st.abandon_armed = true;
    int result = 0;
    try {
        if (!(flags & (PRESS_COMPRESS | PRESS_DECOMPRESS | PRESS_INIT | PRESS_RELEASE)))
            fail(st.err_data, PRESS_E_FLAGS);
        if (flags & PRESS_RELEASE) {
            press_release();
        } else if (flags & PRESS_INIT) {
            press_init(flags, bias);
        } else if (flags & PRESS_DECOMPRESS) {
            if (!buffers_for(PRESS_DECOMPRESS)) fail(st.err_data, PRESS_E_NOINIT);
            result =
                press_decompress(input, output, next_fragment, output_fn, compressed_size,
                                 expanded_size, budget_left, expanded_left, last_fragment, framing);
        }
    } catch (...) {
        // an output function or error routine that throws: no helper outlives the call
        par_stop();
        st.abandon_armed = false;
        raw_in_close();
        throw;
    }
    // Flag 1 alone asks for compression, which is mkdist's: nothing to do here.
    st.abandon_armed = false;
    return result;
}

void press_reset(void) {
    par_teardown();
    ahead_stop();
    st = PressState{};
}

unsigned long press_damaged_block(void) { return st.raw.bad_frame; }

void press_ahead(int handle, long header) { ahead_hint(handle, header); }

long press_ahead_tune(int wait) {
    ahead.wait_all = wait != 0;
    if (wait == 2) ahead_idle();
    long taken = ahead.taken;
    ahead.taken = 0;
    return taken;
}

long press_tune(int threads, long chunk_bytes) {
    par_tune.threads = threads;
    par_tune.chunk = chunk_bytes;
    long adopted = par_tune.adopted;
    par_tune.adopted = 0;
    return adopted;
}
