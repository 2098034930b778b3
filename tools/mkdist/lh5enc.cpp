// The -lh5- encoder. Matching: matches of four bytes and more come from hash chains of
// their first four bytes through the last 8,191 positions, taking the longest found
// within max_chain candidates; a three-byte match is the nearest such place, kept in a
// table of its own. A match is deferred by one byte when the next position has a longer
// one. Coding: the symbols are cut into blocks where an estimate from their counts says
// new codes pay, code lengths come from a Huffman tree limited to 16 bits, and the codes
// are canonical in the decoder's order (shorter lengths first, symbols ascending within a
// length). The input is parsed in segments of a megabyte, several at a time on threads
// of their own, and coded in order (Lh5Encoder::Impl below), so memory stays bounded.
#include "tools/mkdist/lh5enc.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace {

enum {
    NC = 510,
    NP = 14,
    NT = 19,
    CBIT = 9,
    PBIT = 4,
    TBIT = 5,
    WSIZE = 8192,
    MAX_DIST = WSIZE - 1, // every decoder's ring keeps the 8,191 bytes before this one
    MIN_MATCH = 3,
    MAX_MATCH = 256,
    MAX_BITS = 16,
    TOO_FAR = MAX_DIST, // measured: 3-byte matches pay across the whole window
    SKIP_AFTER = 256,   // literals in a row before the parser searches every other byte
};

// The stream's bits, most significant first, collected in a buffer of its own that the
// encoder hands over and empties after each segment.
class BitWriter {
public:
    // n is at most 16: the accumulator holds fewer than 32 bits between calls
    void put(int n, unsigned x) {
        if (n == 0) return;
        acc_ = (acc_ << n) | (x & ((1U << n) - 1));
        bits_ += n;
        if (bits_ >= 32) {
            bits_ -= 32;
            uint32_t v = (uint32_t)(acc_ >> bits_);
            if (cap_ - len_ < 4) grow(4);
            unsigned char *p = buf_.get() + len_;
            p[0] = (unsigned char)(v >> 24);
            p[1] = (unsigned char)(v >> 16);
            p[2] = (unsigned char)(v >> 8);
            p[3] = (unsigned char)v;
            len_ += 4;
        }
    }
    // Makes the whole bytes so far part of the buffer (the stream's own bits are unchanged).
    void whole_bytes() {
        if (cap_ - len_ < 8) grow(8);
        while (bits_ >= 8) {
            bits_ -= 8;
            buf_[len_++] = (unsigned char)(acc_ >> bits_);
        }
    }
    void flush() {
        whole_bytes();
        if (bits_) put(8 - bits_, 0);
        whole_bytes();
    }
    void zeros(size_t n) {
        if (cap_ - len_ < n) grow(n);
        memset(buf_.get() + len_, 0, n);
        len_ += n;
    }
    // Calls f(put) with a put of its own for at most `most` bytes of output: x fits in
    // n bits, n is at most 32, and the state stays in registers (stores into the buffer
    // could change the members, as far as the compiler knows).
    template <class F> void burst(size_t most, F f) {
        if (cap_ - len_ < most + 8) grow(most + 8);
        uint64_t acc = acc_;
        int bits = bits_;
        unsigned char *p = buf_.get() + len_;
        auto put = [&](int n, unsigned x) {
            acc = (acc << n) | x;
            bits += n;
            if (bits >= 32) {
                bits -= 32;
                const uint32_t v = (uint32_t)(acc >> bits);
                p[0] = (unsigned char)(v >> 24);
                p[1] = (unsigned char)(v >> 16);
                p[2] = (unsigned char)(v >> 8);
                p[3] = (unsigned char)v;
                p += 4;
            }
        };
        f(put);
        acc_ = acc;
        bits_ = bits;
        len_ = (size_t)(p - buf_.get());
    }
    const unsigned char *data() const { return buf_.get(); }
    size_t size() const { return len_; }
    void clear() { len_ = 0; }

private:
    void grow(size_t more) {
        size_t cap = std::max(cap_ * 2, len_ + more + 4096);
        std::unique_ptr<unsigned char[]> b(new unsigned char[cap]);
        if (len_) memcpy(b.get(), buf_.get(), len_);
        buf_ = std::move(b);
        cap_ = cap;
    }

    uint64_t acc_ = 0;
    int bits_ = 0;
    std::unique_ptr<unsigned char[]> buf_;
    size_t len_ = 0, cap_ = 0;
};

// Code lengths of at most MAX_BITS for the symbols with non-zero frequency. Returns the
// number of such symbols.
int make_lengths(const unsigned *freq, int n, unsigned char *len) {
    memset(len, 0, n);
    // The Huffman tree by two queues: the symbols sorted by weight, and the inner nodes,
    // which are made in order of weight. The lighter front is taken each time, a symbol
    // before an inner node of the same weight: the tree of a heap ordered by weight and
    // then number, where the symbols have the lower numbers, without its cost.
    int leaves[NC];
    int used = 0;
    unsigned most = 0;
    for (int i = 0; i < n; i++)
        if (freq[i]) {
            leaves[used++] = i;
            most = std::max(most, freq[i]);
        }
    if (used < 2) return used;
    if (most <= 0xFFFF) {
        // the counts of a block: sorted a byte at a time, each pass keeping the order of
        // the one before (the symbols' order first), as a comparison sort costs more
        int other[NC];
        for (int shift = 0; shift < 16; shift += 8) {
            unsigned at[257] = {0};
            for (int k = 0; k < used; k++) at[((freq[leaves[k]] >> shift) & 255) + 1]++;
            for (int b = 0; b < 256; b++) at[b + 1] += at[b];
            for (int k = 0; k < used; k++)
                other[at[(freq[leaves[k]] >> shift) & 255]++] = leaves[k];
            memcpy(leaves, other, used * sizeof *leaves);
        }
    } else {
        std::sort(leaves, leaves + used,
                  [&](int a, int b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
    }
    uint64_t weight[2 * NC];
    int parent[2 * NC];
    for (int i = 0; i < 2 * n; i++) parent[i] = -1;
    int next = n, inner = n, li = 0;
    auto lightest = [&]() {
        if (li < used && (inner == next || freq[leaves[li]] <= weight[inner])) return leaves[li++];
        return inner++;
    };
    for (int k = 1; k < used; k++) {
        const int a = lightest(), b = lightest();
        parent[a] = parent[b] = next;
        weight[next] = (a < n ? freq[a] : weight[a]) + (b < n ? freq[b] : weight[b]);
        next++;
    }
    int root = next - 1;
    int depth[2 * NC];
    depth[root] = 0;
    for (int i = root - 1; i >= 0; i--)
        if (parent[i] >= 0) depth[i] = depth[parent[i]] + 1;

    // count by length, folding overlong codes into the longest allowed and then
    // restoring the code space (each step lengthens one shorter code)
    unsigned count[MAX_BITS + 1] = {0};
    for (int i = 0; i < n; i++)
        if (freq[i]) count[std::min(depth[i], (int)MAX_BITS)]++;
    uint64_t kraft = 0;
    for (int l = 1; l <= MAX_BITS; l++) kraft += (uint64_t)count[l] << (MAX_BITS - l);
    while (kraft > (1ULL << MAX_BITS)) {
        count[MAX_BITS]--;
        for (int l = MAX_BITS - 1; l >= 1; l--)
            if (count[l]) {
                count[l]--;
                count[l + 1] += 2;
                break;
            }
        kraft--;
    }
    // most frequent symbols get the shortest codes (ties in the order of the symbols):
    // the sorted symbols from the most frequent down, each run of equal counts in the
    // symbols' order, then put in order of depth keeping that order
    int by_count[NC], order[NC];
    for (int hi = used, k = 0; hi > 0;) {
        int lo = hi - 1;
        while (lo > 0 && freq[leaves[lo - 1]] == freq[leaves[hi - 1]]) lo--;
        for (int j = lo; j < hi; j++) by_count[k++] = leaves[j];
        hi = lo;
    }
    int deepest = 0;
    for (int k = 0; k < used; k++) deepest = std::max(deepest, depth[by_count[k]]);
    int at[NC + 1]; // a depth is below the number of symbols
    memset(at, 0, (deepest + 2) * sizeof *at);
    for (int k = 0; k < used; k++) at[depth[by_count[k]] + 1]++;
    for (int d = 0; d <= deepest; d++) at[d + 1] += at[d];
    for (int k = 0; k < used; k++) order[at[depth[by_count[k]]]++] = by_count[k];
    size_t k = 0;
    for (int l = 1; l <= MAX_BITS; l++)
        for (unsigned c = 0; c < count[l]; c++) len[order[k++]] = (unsigned char)l;
    return used;
}

void make_codes(const unsigned char *len, int n, unsigned short *code) {
    unsigned count[MAX_BITS + 1] = {0}, start[MAX_BITS + 2];
    for (int i = 0; i < n; i++) count[len[i]]++;
    start[1] = 0;
    for (int l = 1; l <= MAX_BITS; l++) start[l + 1] = (start[l] + count[l]) << 1;
    for (int i = 0; i < n; i++)
        if (len[i]) code[i] = (unsigned short)start[len[i]]++;
}

struct Code {
    unsigned short sym;  // 0..255 literal, 256..509 match length - 3 + 256
    unsigned short dist; // distance - 1 for matches
};

struct Freqs {
    unsigned c[NC];
    unsigned p[NP];
    unsigned codes; // the sum of c[]: every code has one symbol there
    void clear() { memset(this, 0, sizeof *this); }
    void add(const Freqs &o) {
        for (int i = 0; i < NC; i++) c[i] += o.c[i];
        for (int i = 0; i < NP; i++) p[i] += o.p[i];
        codes += o.codes;
    }
    void sub(const Freqs &o) {
        for (int i = 0; i < NC; i++) c[i] -= o.c[i];
        for (int i = 0; i < NP; i++) p[i] -= o.p[i];
        codes -= o.codes;
    }
};

// The number of bits of d: 0 for 0.
inline int pos_symbol(unsigned d) { return d ? 32 - __builtin_clz(d) : 0; }

void count_codes(const Code *codes, size_t n, Freqs &f) {
    f.clear();
    for (size_t i = 0; i < n; i++) {
        f.c[codes[i].sym]++;
        if (codes[i].sym >= 256) f.p[pos_symbol(codes[i].dist)]++;
    }
    f.codes = (unsigned)n;
}

// log2 and n*log2(n) for every count a block can hold, for the cost estimates below.
struct Logs {
    float lg[65536];
    float nlg[65536];
    Logs() {
        lg[0] = nlg[0] = 0;
        for (int i = 1; i < 65536; i++) {
            lg[i] = (float)std::log2((double)i);
            nlg[i] = (float)i * lg[i];
        }
    }
};

const Logs &logs() {
    static const Logs t;
    return t;
}

// Bits that a block with these counts takes: header, code tables and codes. An
// estimate from the counts alone (the codes' share as their entropy, code lengths as
// log2(total / count)): it decides where blocks end a thousand times per megabyte, and
// building the Huffman trees for that cost more than finding the matches. One pass over
// the symbols gives the codes' share and the run coding of their table through the
// code-length code, whose own table is estimated from that.
double block_cost(const Freqs &f) {
    const Logs &L = logs();
    double bits = 16;
    const unsigned ct = f.codes;
    const float lt = L.lg[ct];
    unsigned cu = 0, t_freq[NT] = {0};
    double cn = 0, extra = (int)CBIT;
    int run = 0; // zeros before this symbol; those after the last are not in the table
    for (int i = 0; i < NC; i++) {
        const unsigned c = f.c[i];
        if (!c) {
            run++;
            continue;
        }
        if (run > 0) {
            if (run <= 2)
                t_freq[0] += run;
            else if (run <= 18)
                t_freq[1]++, extra += 4;
            else if (run == 19)
                t_freq[0]++, t_freq[1]++, extra += 4;
            else
                t_freq[2]++, extra += (int)CBIT;
            run = 0;
        }
        cu++;
        cn += L.nlg[c];
        const int k = (int)(lt - L.lg[c] + 0.5f);
        t_freq[std::min(std::max(k, 1), (int)MAX_BITS) + 2]++;
    }
    if (cu >= 2) {
        unsigned tt = 0, tu = 0;
        double tn = 0;
        for (int i = 0; i < NT; i++)
            if (t_freq[i]) {
                tt += t_freq[i];
                tu++;
                tn += L.nlg[t_freq[i]];
            }
        // the code-length code's table: about four bits for each length it gives
        const double table = extra + (tt * (double)L.lg[tt] - tn) + (int)TBIT + 2 + 4.0 * tu;
        bits += table + (ct * (double)L.lg[ct] - cn);
    } else {
        bits += 2 * TBIT + 2 * CBIT;
    }
    unsigned pt = 0, pu = 0;
    double pn = 0, pextra = 0;
    for (int i = 0; i < NP; i++)
        if (f.p[i]) {
            pt += f.p[i];
            pu++;
            pn += L.nlg[f.p[i]];
            if (i > 1) pextra += (double)f.p[i] * (i - 1);
        }
    if (pu >= 2)
        bits += (int)PBIT + 4.0 * pu + (pt * (double)L.lg[pt] - pn);
    else
        bits += 2 * PBIT;
    return bits + pextra;
}

class BlockWriter {
public:
    explicit BlockWriter(BitWriter &bw) : bw_(bw) {}

    // f: the counts of the codes, as write_blocks has them already
    void write(const Code *codes, size_t count, const Freqs &f) {
        const unsigned *c_freq = f.c, *p_freq = f.p;
        bw_.put(16, (unsigned)count & 0xFFFF);

        int c_used = make_lengths(c_freq, NC, c_len_);
        if (c_used >= 2) {
            make_codes(c_len_, NC, c_code_);
            unsigned t_freq[NT];
            count_t_freq(t_freq);
            int t_used = make_lengths(t_freq, NT, pt_len_);
            if (t_used >= 2) {
                make_codes(pt_len_, NT, pt_code_);
                write_pt_len(NT, TBIT, 3);
            } else {
                int only = single(t_freq, NT);
                bw_.put(TBIT, 0);
                bw_.put(TBIT, only);
                memset(pt_len_, 0, sizeof pt_len_); // the one symbol costs no bits
            }
            write_c_len();
        } else {
            bw_.put(TBIT, 0);
            bw_.put(TBIT, 0);
            bw_.put(CBIT, 0);
            bw_.put(CBIT, single(c_freq, NC));
            memset(c_len_, 0, sizeof c_len_);
            memset(c_code_, 0, sizeof c_code_);
        }

        int p_used = make_lengths(p_freq, NP, p_len_);
        if (p_used >= 2) {
            make_codes(p_len_, NP, p_code_);
            memcpy(pt_len_, p_len_, NP);
            write_pt_len(NP, PBIT, ~0U);
        } else {
            bw_.put(PBIT, 0);
            bw_.put(PBIT, p_used ? single(p_freq, NP) : 0);
            memset(p_len_, 0, sizeof p_len_);
        }

        // A position goes out as one piece: its code and its extra bits. A symbol of
        // no bits (the only one of its kind in the block) has the code 0.
        unsigned char p_bits[NP];
        unsigned p_value[NP];
        for (int p = 0; p < NP; p++) {
            const int extra = p > 1 ? p - 1 : 0;
            p_bits[p] = (unsigned char)(p_len_[p] + extra);
            p_value[p] = p_len_[p] ? (unsigned)p_code_[p] << extra : 0;
        }
        // each code takes at most 16 + 16 + 12 bits
        bw_.burst(count * 6, [&](auto &put) {
            for (size_t i = 0; i < count; i++) {
                const unsigned sym = codes[i].sym;
                put(c_len_[sym], c_code_[sym]);
                if (sym >= 256) {
                    const unsigned d = codes[i].dist;
                    const int p = pos_symbol(d);
                    put(p_bits[p], p_value[p] | (d & ((1U << p >> 1) - 1)));
                }
            }
        });
    }

private:
    static int single(const unsigned *freq, int n) {
        for (int i = 0; i < n; i++)
            if (freq[i]) return i;
        return 0;
    }

    int c_count() const {
        int n = NC;
        while (n > 0 && c_len_[n - 1] == 0) n--;
        return n;
    }

    void count_t_freq(unsigned *t_freq) {
        memset(t_freq, 0, NT * sizeof *t_freq);
        int n = c_count();
        int i = 0;
        while (i < n) {
            int k = c_len_[i++];
            if (k == 0) {
                int run = 1;
                while (i < n && c_len_[i] == 0) {
                    i++;
                    run++;
                }
                if (run <= 2)
                    t_freq[0] += run;
                else if (run <= 18)
                    t_freq[1]++;
                else if (run == 19) {
                    t_freq[0]++;
                    t_freq[1]++;
                } else
                    t_freq[2]++;
            } else {
                t_freq[k + 2]++;
            }
        }
    }

    void write_pt_len(int n, int nbit, unsigned i_special) {
        while (n > 0 && pt_len_[n - 1] == 0) n--;
        bw_.put(nbit, n);
        int i = 0;
        while (i < n) {
            int k = pt_len_[i++];
            if (k <= 6)
                bw_.put(3, k);
            else
                bw_.put(k - 3, (1U << (k - 3)) - 2);
            if ((unsigned)i == i_special) {
                while (i < 6 && pt_len_[i] == 0) i++;
                bw_.put(2, (i - 3) & 3);
            }
        }
    }

    void put_t(int sym) { bw_.put(pt_len_[sym], pt_code_[sym]); }

    void write_c_len() {
        int n = c_count();
        bw_.put(CBIT, n);
        int i = 0;
        while (i < n) {
            int k = c_len_[i++];
            if (k == 0) {
                int run = 1;
                while (i < n && c_len_[i] == 0) {
                    i++;
                    run++;
                }
                if (run <= 2) {
                    for (int r = 0; r < run; r++) put_t(0);
                } else if (run <= 18) {
                    put_t(1);
                    bw_.put(4, run - 3);
                } else if (run == 19) {
                    put_t(0);
                    put_t(1);
                    bw_.put(4, 15);
                } else {
                    put_t(2);
                    bw_.put(CBIT, run - 20);
                }
            } else {
                put_t(k + 2);
            }
        }
    }

    BitWriter &bw_;
    unsigned char c_len_[NC];
    unsigned short c_code_[NC];
    unsigned char pt_len_[NT];
    unsigned short pt_code_[NT];
    unsigned char p_len_[NP];
    unsigned short p_code_[NP];
};

class MatchFinder {
public:
    MatchFinder(unsigned chain, unsigned good_length, unsigned good_chain)
        : chain_(chain), good_length_(good_length), good_chain_(good_chain),
          head3_((uint32_t *)calloc(HASH3_SIZE, 4)), head4_((uint32_t *)calloc(HASH4_SIZE, 4)),
          prev4_((uint16_t *)calloc(WSIZE, 2)) {}

    void search(unsigned chain, unsigned good_length, unsigned good_chain) {
        chain_ = chain;
        good_length_ = good_length;
        good_chain_ = good_chain;
    }

    // Forgets every position, for another input.
    void clear() {
        memset(head3_.p, 0, HASH3_SIZE * sizeof(uint32_t));
        memset(head4_.p, 0, HASH4_SIZE * sizeof(uint32_t));
        memset(prev4_.p, 0, WSIZE * sizeof(uint16_t));
    }

    // Starts afresh on the bytes from absolute position base on, which lie at buf, up
    // to position n (no match reaches beyond it). Nothing before base is known.
    void view(const unsigned char *buf, size_t base, size_t n) {
        buf_ = buf;
        base_ = base;
        n_ = n;
        inserted_ = base;
        last3_ = n >= 3 ? n - 3 + 1 : 0;
        last4_ = n >= 4 ? n - 4 + 1 : 0;
    }

    // The longest match for pos among the positions before it (all inserted first)
    // that is longer than best_len on entry; best_len stays as it was when there is
    // none. The first candidate to reach the longest length wins, that is the nearest.
    // Inlined into the parser, so that the lengths and distances stay in registers and
    // a byte without a match costs no call.
    __attribute__((always_inline)) void find(size_t pos, unsigned &best_len, unsigned &best_dist,
                                             unsigned nice) {
        insert_upto(pos);
        if (pos + MIN_MATCH > n_) return;
        unsigned max_len = (unsigned)std::min<size_t>(MAX_MATCH, n_ - pos);
        if (best_len >= max_len) return;
        const unsigned char *here = at(pos);
        unsigned len = best_len;
        if (max_len >= 4) {
            // Positions are kept as 32-bit numbers plus one; inputs beyond 4 GB are not cut
            // into libraries. A link at or below low lies further back than the window or
            // is "none" (0): either ends the chain, in one test.
            const uint32_t low = pos > MAX_DIST ? (uint32_t)(pos - MAX_DIST) : 0;
            // Matches of four bytes and more share their first four bytes: their chain
            // leaves out the many places where only three agree.
            uint32_t link = head4_[hash4(load32(here))];
            unsigned tries = chain_;
            // Beating a match that is already good enough is worth a short look only:
            // the search for a longer one at the next byte costs far less so.
            if (len >= good_length_ && tries > good_chain_) tries = good_chain_;
            const uint32_t first4 = load32(here);
            // The two bytes ending at the length to beat decide most candidates at once;
            // they change only when a longer match is found.
            unsigned end = len >= 4 ? len - 1 : 2;
            uint16_t want = load16(here + end);
            // where a link's bytes lie, at(link - 1), as one addition; the tables in
            // locals, as the stores through best_dist could otherwise change them
            const uintptr_t linked = (uintptr_t)buf_ - base_ - 1;
            const uint16_t *const prev = prev4_.p;
            while (link > low && tries--) {
                const unsigned char *there = (const unsigned char *)(linked + link);
                if (load16(there + end) == want && load32(there) == first4) {
                    unsigned l = 4;
                    while (l + 8 <= max_len) {
                        uint64_t x = load64(there + l) ^ load64(here + l);
                        if (x) {
                            l += (unsigned)__builtin_ctzll(x) >> 3;
                            goto measured;
                        }
                        l += 8;
                    }
                    while (l < max_len && there[l] == here[l]) l++;
                measured:
                    if (l > len) {
                        len = l;
                        best_dist = (unsigned)(pos + 1 - link);
                        if (l >= nice || l == max_len) break;
                        end = l - 1;
                        want = load16(here + end);
                    }
                }
                link -= prev[link & (WSIZE - 1)];
            }
        }
        if (len < MIN_MATCH) {
            // Three bytes only: the nearest place, and only when it is near enough to
            // cost less than three literals.
            uint32_t cand =
                head3_[hash3(max_len >= 4 ? load32(here) & 0xFFFFFF : bytes3(here))] - 1;
            if (cand != NONE && pos - cand <= TOO_FAR && here[0] == *at(cand) &&
                load16(here + 1) == load16(at(cand) + 1)) {
                len = MIN_MATCH;
                best_dist = (unsigned)(pos - cand);
            }
        }
        best_len = len;
    }

    // Links are kept at the slot of the position plus one, as the heads keep them. The
    // tables and the count in locals: the stores into the tables could otherwise change
    // them, as far as the compiler knows.
    __attribute__((always_inline)) void insert_upto(size_t pos) {
        size_t i = inserted_;
        uint32_t *const h3 = head3_.p, *const h4 = head4_.p;
        uint16_t *const prev = prev4_.p;
        const unsigned char *p = at(i);
        for (size_t upto = std::min(pos, last4_); i < upto; i++, p++) {
            const uint32_t v = load32(p), link = (uint32_t)i + 1;
            h3[hash3(v & 0xFFFFFF)] = link;
            const unsigned h = hash4(v);
            const uint32_t back = link - h4[h];
            prev[link & (WSIZE - 1)] = (uint16_t)std::min(back, 0xFFFFu);
            h4[h] = link;
        }
        if (__builtin_expect(pos > last4_, 0)) // the last three positions of the input
            for (size_t upto = std::min(pos, last3_); i < upto; i++, p++)
                h3[hash3(bytes3(p))] = (uint32_t)i + 1;
        inserted_ = std::max(i, pos);
    }

private:
    static constexpr uint32_t NONE = 0xFFFFFFFFu;
    enum {
        HASH3_BITS = 16,
        HASH3_SIZE = 1 << HASH3_BITS,
        HASH4_BITS = 15,
        HASH4_SIZE = 1 << HASH4_BITS
    };

    static uint16_t load16(const unsigned char *p) {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    static uint32_t load32(const unsigned char *p) {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    static uint64_t load64(const unsigned char *p) {
        uint64_t v;
        memcpy(&v, p, 8);
        return v;
    }

    // The first three bytes as the low 24 bits of a four-byte load give them: the last
    // three positions of the input cannot load four.
    static uint32_t bytes3(const unsigned char *p) {
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    }
    static unsigned hash3(uint32_t v) { return (v * 2654435761u) >> (32 - HASH3_BITS); }
    static unsigned hash4(uint32_t v) { return (v * 2654435761u) >> (32 - HASH4_BITS); }

    const unsigned char *at(size_t pos) const { return buf_ + (pos - base_); }

    const unsigned char *buf_ = nullptr;
    size_t base_ = 0, n_ = 0;
    unsigned chain_, good_length_, good_chain_;
    // Positions are kept plus one, so that the zeros of fresh memory mean "none" and the
    // tables cost nothing until they are used; reading takes the one off again (none
    // becomes NONE). Entries left from an earlier segment lie before its window and end
    // a search as "none" does, so a segment needs no clearing.
    template <class T> struct Table {
        T *p;
        explicit Table(T *q) : p(q) {
            if (!p) throw std::bad_alloc();
        }
        ~Table() { free(p); }
        T &operator[](size_t i) { return p[i]; }
    };
    Table<uint32_t> head3_, head4_;
    // A chain's links as the distance back to the place before, in 16 bits: half the
    // memory of positions, which the search reads one after the other and which shared
    // the processor's first-level cache with the window and the heads. A distance of
    // more than 65,535 is kept as 65,535: beyond the window either way, where the search
    // ends (the link back never passes below zero, as it never exceeds the position).
    Table<uint16_t> prev4_;
    size_t inserted_ = 0, last3_ = 0, last4_ = 0;
};

// Cuts the codes into Huffman blocks: a block grows by one chunk at a time while coding
// the chunk with the block's codes costs no more than giving it codes of its own. Before
// the last codes are known, only blocks whose end is settled are written: those with a
// full block and one chunk more behind their start. Returns how many codes were written.
size_t write_blocks(BlockWriter &blocks, const Code *codes, size_t n, unsigned chunk, bool final) {
    const size_t limit = 65535;
    chunk = std::min(std::max(chunk, 64U), 16384U);
    size_t i = 0;
    Freqs cur, next;
    // the chunk that ended the last block opens the next one: its counts and cost are
    // known already
    bool have_next = false;
    double next_cost = 0;
    while (i < n && (final || n - i >= limit + chunk)) {
        size_t end = std::min(n, i + chunk);
        double cost;
        if (have_next) {
            cur = next;
            cost = next_cost;
            have_next = false;
        } else {
            count_codes(&codes[i], end - i, cur);
            cost = block_cost(cur);
        }
        while (end < n && end - i + chunk <= limit) {
            size_t e2 = std::min(n, end + chunk);
            count_codes(&codes[end], e2 - end, next);
            cur.add(next);
            const double both = block_cost(cur), alone = block_cost(next);
            if (both > cost + alone) {
                cur.sub(next);
                have_next = true;
                next_cost = alone;
                break;
            }
            cost = both;
            end = e2;
        }
        blocks.write(&codes[i], end - i, cur);
        i = end;
    }
    return i;
}

} // namespace

// The input is coded in segments of a megabyte, each parsed on its own with the 8,192
// bytes before it in its match finder's chains, its matches ending inside it. So the
// segments of a batch are parsed at the same time on several processors, and the
// stream depends only on the input, never on how many there are. The codes then go
// through one block writer in order.
namespace {

enum { SEG = 1 << 20, KEEP = WSIZE };

// The memory of a slot: taken when the slot is first used (a small file needs one slot
// only) and kept for the next encoder of the program, so that a library of many small
// files does not map, fault in and clear megabytes for each.
struct SlotMemory {
    std::unique_ptr<unsigned char[]> buf{new unsigned char[KEEP + SEG]};
    std::unique_ptr<Code[]> codes{new Code[SEG]};
    std::unique_ptr<MatchFinder> mf;
    bool used = false;
};

std::mutex pool_lock;
std::vector<std::unique_ptr<SlotMemory>> pool;

std::unique_ptr<SlotMemory> take_slot(const Lh5Options &opt) {
    std::unique_ptr<SlotMemory> m;
    {
        std::lock_guard<std::mutex> hold(pool_lock);
        if (!pool.empty()) {
            m = std::move(pool.back());
            pool.pop_back();
        }
    }
    if (!m) m.reset(new SlotMemory);
    if (!m->mf)
        m->mf.reset(new MatchFinder(1, 1, 1));
    else if (m->used)
        m->mf->clear();
    m->used = true;
    // the search options are the encoder's own
    m->mf->search(opt.max_chain ? opt.max_chain : 1, opt.good_length,
                  opt.good_chain ? opt.good_chain : 1);
    return m;
}

void give_slot(std::unique_ptr<SlotMemory> m) {
    std::lock_guard<std::mutex> hold(pool_lock);
    pool.push_back(std::move(m));
}

struct Segment {
    std::unique_ptr<SlotMemory> mem;
    unsigned char *buf = nullptr;
    Code *codes = nullptr;
    MatchFinder *mf = nullptr;
    size_t base = 0, start = 0, end = 0; // absolute positions of buf[0], the segment
    size_t ncodes = 0;
};

// The options and the segment's fields are copied into locals first: the options lie
// beside the block writer that the program's thread changes all the time, and reading
// them from there on every byte took a fifth of the time of four threads in moving the
// memory they share between the processors.
void parse(Segment &g, const Lh5Options &shared_opt) {
    const Lh5Options opt = shared_opt;
    const unsigned char *const buf = g.buf;
    const size_t base = g.base, end = g.end;
    Code *const codes = g.codes;
    MatchFinder &mf = *g.mf;
    mf.view(buf, base, end);
    size_t pos = g.start, n = 0;
    unsigned len = 0, dist = 0;
    bool have = false;   // len/dist already found for pos
    unsigned misses = 0; // bytes since the last match
    while (pos < end) {
        if (!have) {
            len = 0;
            mf.find(pos, len, dist, opt.nice_length);
        }
        have = false;
        if (len >= MIN_MATCH && opt.lazy && len < opt.nice_length && pos + 1 < end) {
            // Only a longer match at the next position matters: the search starts there.
            unsigned len2 = len, dist2 = 0;
            mf.find(pos + 1, len2, dist2, opt.nice_length);
            if (len2 > len) {
                codes[n++] = {buf[pos - base], 0};
                pos++;
                len = len2;
                dist = dist2;
                have = true;
                continue;
            }
        }
        if (len >= MIN_MATCH) {
            codes[n++] = {(unsigned short)(256 + len - MIN_MATCH), (unsigned short)(dist - 1)};
            pos += len;
            misses = 0;
        } else {
            codes[n++] = {buf[pos - base], 0};
            pos++;
            // After a long run without a match (data that does not compress: a search
            // there costs more than the rare match it finds), every other byte is
            // searched; all are still inserted, so matches into the run stay.
            if (++misses >= SKIP_AFTER && pos < end) {
                codes[n++] = {buf[pos - base], 0};
                pos++;
            }
        }
    }
    g.ncodes = n;
}

unsigned parallel_segments() {
    unsigned n = std::thread::hardware_concurrency();
    return n < 1 ? 1 : n > 4 ? 4 : n;
}

} // namespace

// A ring of slots, one more than the segments parsed at a time: the caller's thread
// fills one slot, the others are parsed by threads of their own, and the caller's
// thread codes the oldest parsed segment before it reuses its slot.
struct Lh5Encoder::Impl {
    Impl(Sink s, const Lh5Options &o) : sink(std::move(s)), opt(o), blocks(bw) {
        segs.resize(parallel_segments() + 1);
        threads.resize(segs.size());
        begin(0, true);
    }
    ~Impl() {
        for (auto &t : threads)
            if (t.joinable()) t.join();
        for (auto &g : segs)
            if (g.mem) give_slot(std::move(g.mem));
    }

    void feed(const unsigned char *p, size_t n) {
        while (n) {
            Segment &g = segs[cur];
            size_t take = std::min(n, (size_t)SEG - (g.end - g.start));
            memcpy(g.buf + (g.end - g.base), p, take);
            g.end += take;
            p += take;
            n -= take;
            if (g.end - g.start == SEG) {
                threads[cur] = std::thread(parse, std::ref(g), std::cref(opt));
                size_t next = (cur + 1) % segs.size();
                if (threads[next].joinable()) code(next, false);
                begin(next);
            }
        }
    }

    void finish() {
        // the segments in flight, oldest first, then the one being filled
        for (size_t k = 1; k <= segs.size(); k++) {
            size_t i = (cur + k) % segs.size();
            if (i == cur) parse(segs[i], opt);
            if (threads[i].joinable() || i == cur) code(i, i == cur);
        }
        bw.flush();
        bw.zeros(opt.pad);
        drain();
    }

    // Opens slot k for the segment after the one in the current slot (the first
    // segment when first), with the window before it.
    void begin(size_t k, bool first = false) {
        Segment &g = segs[k];
        if (!g.mem) {
            g.mem = take_slot(opt);
            g.buf = g.mem->buf.get();
            g.codes = g.mem->codes.get();
            g.mf = g.mem->mf.get();
        }
        const Segment &prev = segs[cur];
        size_t at = first ? 0 : prev.end;
        size_t base = at > KEEP ? at - KEEP : 0;
        if (at > base) memcpy(g.buf, prev.buf + (base - prev.base), at - base);
        g.base = base;
        g.start = g.end = at;
        cur = k;
    }

    // Codes the parsed segment of slot i (waiting for its thread) into blocks.
    void code(size_t i, bool final) {
        if (threads[i].joinable()) threads[i].join();
        Segment &g = segs[i];
        memcpy(codes.get() + ncodes, g.codes, g.ncodes * sizeof(Code));
        ncodes += g.ncodes;
        g.ncodes = 0;
        size_t done = write_blocks(blocks, codes.get(), ncodes, opt.block_codes, final);
        memmove(codes.get(), codes.get() + done, (ncodes - done) * sizeof(Code));
        ncodes -= done;
        bw.whole_bytes();
        drain();
    }

    void drain() {
        if (bw.size()) sink(bw.data(), bw.size());
        bw.clear();
    }

    Sink sink;
    Lh5Options opt;
    BitWriter bw;
    BlockWriter blocks;
    std::vector<Segment> segs;
    std::vector<std::thread> threads; // the one parsing each slot, while it does
    size_t cur = 0;                   // the slot being filled
    // made, not yet written in a block: at most a block and a step left over, and the
    // codes of one segment
    enum { MAX_CODES = SEG + 65535 + 16384 + 16 };
    std::unique_ptr<Code[]> codes{new Code[MAX_CODES]};
    size_t ncodes = 0;
};

Lh5Encoder::Lh5Encoder(Sink sink, const Lh5Options &opt) : impl_(new Impl(std::move(sink), opt)) {}
Lh5Encoder::~Lh5Encoder() = default;
void Lh5Encoder::feed(const void *data, size_t n) { impl_->feed((const unsigned char *)data, n); }
void Lh5Encoder::finish() { impl_->finish(); }

std::vector<unsigned char> lh5_encode(const unsigned char *data, size_t n, const Lh5Options &opt) {
    std::vector<unsigned char> out;
    Lh5Encoder e([&](const unsigned char *p, size_t k) { out.insert(out.end(), p, p + k); }, opt);
    e.feed(data, n);
    e.finish();
    return out;
}
