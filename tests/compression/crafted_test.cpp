// The decompressor on streams written code by code: blocks whose code lengths, symbols,
// lengths and distances are chosen here (literal-only blocks next to match blocks, codes
// of 13 to 16 bits beside short ones, codes of no bits, every position symbol, distances
// 1 to 16 and 8,192, matches of 256 bytes across the 32 KB output block and at the end
// of the file), checked byte for byte against the bytes the codes stand for, against
// mkdist's own decoder and against lhasa; then the same streams damaged.
#include "press_helpers.h"
#include "tests/compression/lzh_archive.h"
#include "tests/support/files.h"
#include "tools/mkdist/lh5dec.h"

#include <algorithm>
#include <random>

namespace {

// Bits most significant first.
struct BitWriter {
    Bytes out;
    unsigned acc = 0;
    int n = 0;
    void put(int bits, unsigned v) {
        for (int i = bits - 1; i >= 0; i--) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++n == 8) {
                out.push_back((unsigned char)acc);
                acc = n = 0;
            }
        }
    }
    Bytes done() {
        while (n) put(1, 0);
        return out;
    }
};

struct Token {
    unsigned sym;  // 0-255 literal, 256-509 match of length sym - 253
    unsigned dist; // a match's distance, 1 to 8,192
};

struct Block {
    std::vector<Token> tokens;
    std::vector<unsigned char> c_len, p_len; // empty: a one-symbol code of no bits
    unsigned c_single = 0, p_single = 0;
};

unsigned position_symbol(unsigned dist) {
    unsigned v = dist - 1, p = 0;
    while (v) {
        p++;
        v >>= 1;
    }
    return p;
}

// Canonical codes of a table of lengths: shorter first, symbols ascending.
std::vector<unsigned> canonical(const std::vector<unsigned char> &len) {
    std::vector<unsigned> code(len.size());
    unsigned next = 0;
    for (int l = 1; l <= 16; l++) {
        for (size_t s = 0; s < len.size(); s++)
            if (len[s] == l) code[s] = next++;
        next <<= 1;
    }
    return code;
}

// A complete code of n >= 2 lengths: leaves split from one, the deepest split with
// probability chain (long codes), any other otherwise; at most 16 bits.
std::vector<unsigned char> random_lengths(size_t n, std::mt19937 &rng, double chain) {
    std::vector<unsigned char> leaves{0};
    std::uniform_real_distribution<double> u(0, 1);
    while (leaves.size() < n) {
        size_t pick = leaves.size();
        if (u(rng) < chain) {
            for (size_t i = 0; i < leaves.size(); i++)
                if (leaves[i] < 16 && (pick == leaves.size() || leaves[i] > leaves[pick])) pick = i;
        } else {
            for (int tries = 0; tries < 64 && pick == leaves.size(); tries++) {
                size_t i = rng() % leaves.size();
                if (leaves[i] < 16) pick = i;
            }
            for (size_t i = 0; i < leaves.size() && pick == leaves.size(); i++)
                if (leaves[i] < 16) pick = i;
        }
        unsigned char l = (unsigned char)(leaves[pick] + 1);
        leaves[pick] = l;
        leaves.push_back(l);
    }
    std::sort(leaves.begin(), leaves.end());
    return leaves;
}

// Writes the lengths of a code in the short form (three bits, or 7 and a run of ones).
void put_length(BitWriter &w, unsigned c) {
    if (c < 7) {
        w.put(3, c);
    } else {
        w.put(3, 7);
        for (unsigned k = 7; k < c; k++) w.put(1, 1);
        w.put(1, 0);
    }
}

// The stream of the blocks, and the bytes they stand for.
Bytes write_stream(const std::vector<Block> &blocks) {
    BitWriter w;
    // the code-length code: 13 lengths of 4 bits and 6 of 5
    std::vector<unsigned char> t_len(19);
    for (unsigned s = 0; s < 19; s++) t_len[s] = s < 13 ? 4 : 5;
    std::vector<unsigned> t_code = canonical(t_len);
    for (const Block &b : blocks) {
        w.put(16, (unsigned)b.tokens.size());
        if (b.c_len.empty()) {
            w.put(5, 0);
            w.put(5, 0);
            w.put(9, 0);
            w.put(9, b.c_single);
        } else {
            w.put(5, 19);
            for (unsigned s = 0; s < 19; s++) {
                put_length(w, t_len[s]);
                if (s == 2) w.put(2, 0);
            }
            size_t n = b.c_len.size();
            while (n && !b.c_len[n - 1]) n--;
            w.put(9, (unsigned)n);
            for (size_t s = 0; s < n;) {
                if (!b.c_len[s]) {
                    // runs of absent symbols as the three run forms
                    size_t run = 1;
                    while (s + run < n && !b.c_len[s + run]) run++;
                    if (run >= 20) {
                        size_t r = std::min<size_t>(run, 531);
                        w.put(t_len[2], t_code[2]);
                        w.put(9, (unsigned)(r - 20));
                        s += r;
                    } else if (run >= 3) {
                        size_t r = std::min<size_t>(run, 18);
                        w.put(t_len[1], t_code[1]);
                        w.put(4, (unsigned)(r - 3));
                        s += r;
                    } else {
                        w.put(t_len[0], t_code[0]);
                        s++;
                    }
                    continue;
                }
                w.put(t_len[b.c_len[s] + 2], t_code[b.c_len[s] + 2]);
                s++;
            }
        }
        if (b.p_len.empty()) {
            w.put(4, 0);
            w.put(4, b.p_single);
        } else {
            size_t n = b.p_len.size();
            while (n && !b.p_len[n - 1]) n--;
            w.put(4, (unsigned)n);
            for (size_t s = 0; s < n; s++) put_length(w, b.p_len[s]);
        }
        std::vector<unsigned> c_code = canonical(b.c_len), p_code = canonical(b.p_len);
        for (const Token &t : b.tokens) {
            if (!b.c_len.empty()) w.put(b.c_len[t.sym], c_code[t.sym]);
            if (t.sym < 256) continue;
            unsigned p = position_symbol(t.dist);
            if (!b.p_len.empty()) w.put(b.p_len[p], p_code[p]);
            if (p > 1) w.put((int)p - 1, (t.dist - 1) - (1U << (p - 1)));
        }
    }
    return w.done();
}

Bytes expand_tokens(const std::vector<Block> &blocks) {
    Bytes out;
    for (const Block &b : blocks)
        for (const Token &t : b.tokens) {
            if (t.sym < 256) {
                out.push_back((unsigned char)t.sym);
                continue;
            }
            for (unsigned k = 0; k < t.sym - 253; k++) out.push_back(out[out.size() - t.dist]);
        }
    return out;
}

// What a block of the generator may use.
struct Shape {
    double match_share; // of the tokens
    double chain;       // long codes (see random_lengths)
    unsigned literals;  // distinct literal bytes (0: none)
    unsigned lengths;   // distinct match lengths (0: none)
    unsigned positions; // distinct position symbols (0: any that fits)
    bool literal_first; // literals get the shortest codes (a literal-only block)
    bool near = false;  // distances 1 to 16, 8,192 and 256-byte matches favoured
};

// One block of `count` tokens appended to `blocks`; `made` counts the bytes so far and
// `limit` caps them (the file's size).
void add_block(std::vector<Block> &blocks, const Shape &sh, unsigned count, size_t &made,
               size_t limit, std::mt19937 &rng) {
    Block b;
    std::vector<unsigned> lits, lens, poss;
    for (unsigned i = 0; i < 256; i++) lits.push_back(i);
    std::shuffle(lits.begin(), lits.end(), rng);
    lits.resize(sh.literals);
    for (unsigned i = 3; i <= 256; i++) lens.push_back(i);
    std::shuffle(lens.begin(), lens.end(), rng);
    if (sh.near) std::swap(*std::find(lens.begin(), lens.end(), 256u), lens[0]);
    lens.resize(sh.lengths);
    for (unsigned i = 0; i < 14; i++) poss.push_back(i);
    std::shuffle(poss.begin(), poss.end(), rng);
    if (sh.positions) poss.resize(sh.positions);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<unsigned> used_p;
    for (unsigned k = 0; k < count && made < limit; k++) {
        Token t{0, 0};
        bool match = !lens.empty() && u(rng) < sh.match_share;
        unsigned len = match ? lens[rng() % lens.size()] : 0;
        if (match && len > limit - made) {
            // the file's end: the longest length that still fits
            unsigned best = 0;
            for (unsigned l : lens)
                if (l <= limit - made && l > best) best = l;
            len = best;
            match = best != 0;
        }
        if (match) {
            std::vector<unsigned> fit;
            for (unsigned p : poss)
                if ((p == 0 ? 1u : (1u << (p - 1)) + 1) <= made) fit.push_back(p);
            if (fit.empty())
                match = false;
            else {
                unsigned p = fit[rng() % fit.size()];
                unsigned lo = p == 0 ? 1 : (1u << (p - 1)) + 1, hi = p == 0 ? 1 : 1u << p;
                hi = std::min<unsigned>(hi, (unsigned)made);
                unsigned r = rng() % 4;
                t.dist = !sh.near || r == 0 ? lo + rng() % (hi - lo + 1) : r == 1 ? lo : hi;
                t.sym = len + 253;
            }
        }
        if (!match) {
            if (lits.empty()) break;
            t.sym = lits[rng() % lits.size()];
            made += 1;
        } else {
            made += len;
        }
        b.tokens.push_back(t);
    }
    if (b.tokens.empty()) return;
    // the code lengths of the symbols the tokens use (and of the others offered)
    std::vector<unsigned> c_syms(lits.begin(), lits.end());
    for (unsigned l : lens) c_syms.push_back(l + 253);
    std::vector<unsigned> p_syms;
    for (const Token &t : b.tokens)
        if (t.sym >= 256) p_syms.push_back(position_symbol(t.dist));
    std::sort(p_syms.begin(), p_syms.end());
    p_syms.erase(std::unique(p_syms.begin(), p_syms.end()), p_syms.end());
    if (c_syms.size() == 1) {
        b.c_single = c_syms[0];
    } else {
        std::vector<unsigned char> l = random_lengths(c_syms.size(), rng, sh.chain);
        if (!sh.literal_first) std::shuffle(l.begin(), l.end(), rng);
        b.c_len.assign(510, 0);
        for (size_t i = 0; i < c_syms.size(); i++) b.c_len[c_syms[i]] = l[i];
    }
    if (p_syms.size() <= 1) {
        b.p_single = p_syms.empty() ? rng() % 14 : p_syms[0];
    } else {
        std::vector<unsigned char> l = random_lengths(p_syms.size(), rng, sh.chain);
        std::shuffle(l.begin(), l.end(), rng);
        b.p_len.assign(14, 0);
        for (size_t i = 0; i < p_syms.size(); i++) b.p_len[p_syms[i]] = l[i];
    }
    blocks.push_back(b);
}

// The shapes the generator mixes, by what they exercise.
const Shape SHAPES[] = {
    // nearly all literals, matches on long codes: the literal-block loop
    {0.01, 0.0, 256, 20, 0, true},
    {0.002, 0.0, 200, 3, 0, true, true},
    // literals and matches alike, codes of every length up to 16 bits
    {0.5, 0.3, 60, 40, 0, false},
    {0.5, 0.9, 100, 100, 0, false, true},
    // short overlapping distances, the longest matches
    {0.7, 0.1, 10, 8, 0, false, true},
    // codes of no bits: one literal; one match length; one position symbol
    {0.0, 0.0, 1, 0, 0, false},
    {1.0, 0.0, 0, 1, 1, false, true},
    {0.6, 0.2, 30, 12, 1, false, true},
    {0.6, 0.2, 1, 1, 0, false, true},
};

// A stream of random blocks up to `size` bytes (or short of it, when a block of
// matches alone cannot end it exactly), its bytes and its blocks.
struct Crafted {
    std::vector<Block> blocks;
    Bytes data, stream;
};

Crafted craft(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Crafted c;
    size_t made = 0;
    const size_t nshapes = sizeof SHAPES / sizeof SHAPES[0];
    while (made < size) {
        const Shape &sh = SHAPES[rng() % nshapes];
        unsigned most = rng() % 3 ? 3000 : 200;
        unsigned count = 1 + rng() % most;
        add_block(c.blocks, sh, count, made, size, rng);
        if (made < size && rng() % 8 == 0) {
            // a literal to end on, whatever the shapes left
            Shape lit{0.0, 0.0, 256, 0, 0, true};
            add_block(c.blocks, lit, (unsigned)std::min<size_t>(size - made, 50), made, size, rng);
        }
    }
    c.data = expand_tokens(c.blocks);
    c.stream = write_stream(c.blocks);
    return c;
}

struct ByteInput : Lh5Input {
    const Bytes &s;
    size_t at = 0;
    explicit ByteInput(const Bytes &b) : s(b) {}
    size_t read(unsigned char *buf, size_t max) override {
        size_t n = std::min(max, s.size() - at);
        memcpy(buf, s.data() + at, n);
        at += n;
        return n;
    }
};

// mkdist's decoder on the stream; false with its fault.
bool mkdist_decode(const Bytes &stream, size_t size, Bytes &out, std::string &fault) {
    ByteInput in(stream);
    out.clear();
    try {
        Lh5Decoder d(in);
        while (out.size() < size) {
            unsigned n = (unsigned)std::min<size_t>(Lh5Decoder::WINDOW, size - out.size());
            const unsigned char *p = d.next(n);
            out.insert(out.end(), p, p + n);
        }
    } catch (const Lh5Fault &f) {
        fault = f.what();
        return false;
    }
    return true;
}

unsigned short crc16_arc(const Bytes &b) {
    unsigned c = 0;
    for (unsigned char x : b) {
        c ^= x;
        for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0xA001 : c >> 1;
    }
    return (unsigned short)c;
}

// An LZH archive (header level 0) of -lh5- entries.
void add_lzh_entry(Bytes &a, const std::string &name, const Bytes &stream, const Bytes &data) {
    Bytes h;
    auto le = [&](unsigned long v, int n) {
        for (int i = 0; i < n; i++) h.push_back((unsigned char)(v >> (8 * i)));
    };
    h.insert(h.end(), {'-', 'l', 'h', '5', '-'});
    le(stream.size(), 4);
    le(data.size(), 4);
    le(0x5A210000UL, 4); // a DOS time and date
    h.push_back(0x20);
    h.push_back(0);
    h.push_back((unsigned char)name.size());
    h.insert(h.end(), name.begin(), name.end());
    le(crc16_arc(data), 2);
    unsigned sum = 0;
    for (unsigned char x : h) sum += x;
    a.push_back((unsigned char)h.size());
    a.push_back((unsigned char)sum);
    a.insert(a.end(), h.begin(), h.end());
    a.insert(a.end(), stream.begin(), stream.end());
}

PressFragments &pieces = press_fragments();

class CraftedStreams : public PressTest {
protected:
    // expand, the stream's handle closed after it (many streams to a test)
    int expand_one(const Bytes &stream, size_t size) {
        int r = expand(frame(stream), (long)size);
        os_close(open_handles.back());
        open_handles.pop_back();
        return r;
    }
};

TEST_F(CraftedStreams, ExpandAsTheOtherDecodersExpandThem) {
    std::vector<size_t> sizes = {1,     2,     15,    16,    17,    300,   4096,
                                 8192,  8193,  32767, 32768, 32769, 40959, 40960,
                                 40961, 65536, 65537, 70000, 98304, 98305, 140000};
    Bytes archive;
    std::vector<std::pair<std::string, Bytes>> expect;
    for (unsigned seed = 1; seed <= 400; seed++) {
        size_t size = sizes[seed % sizes.size()];
        Crafted c = craft(size, seed);
        Bytes ref;
        std::string fault;
        ASSERT_TRUE(mkdist_decode(c.stream, c.data.size(), ref, fault)) << seed << ": " << fault;
        ASSERT_TRUE(ref == c.data) << "seed " << seed << ": mkdist's decoder differs";
        ASSERT_EQ(expand_one(c.stream, c.data.size()), 0)
            << "seed " << seed << ": " << press_message();
        const Bytes &got = press_output();
        ASSERT_EQ(got.size(), c.data.size()) << "seed " << seed;
        ASSERT_TRUE(got == c.data)
            << "seed " << seed << " size " << c.data.size() << ": first difference at "
            << std::mismatch(got.begin(), got.end(), c.data.begin()).first - got.begin();
        if (seed % 10 == 0) {
            std::string name = "C" + std::to_string(seed) + ".DAT";
            add_lzh_entry(archive, name, c.stream, c.data);
            expect.emplace_back(name, c.data);
        }
    }
    archive.push_back(0);
    std::ofstream(dir + "/ARC.LZH", std::ios::binary)
        .write((const char *)archive.data(), (std::streamsize)archive.size());
    // by its own name: "lha" may be another archiver
    ASSERT_EQ(system(("mkdir " + dir + "/x && cd " + dir + "/x && lhasa xq ../ARC.LZH").c_str()), 0)
        << "lhasa failed (scripts/setup installs it)";
    for (auto &e : expect) {
        Bytes got = support::read_bytes(dir + "/x/" + e.first);
        if (got.empty()) {
            std::string lower = e.first;
            for (char &ch : lower) ch = (char)tolower(ch);
            got = support::read_bytes(dir + "/x/" + lower);
        }
        EXPECT_TRUE(got == e.second) << e.first << " from lhasa";
    }
}

// Crafted streams (codes up to 16 bits) split in two at a stride of bytes and at the
// frame ends: the cut falls inside codes of every length.
TEST_F(CraftedStreams, CutIntoFragmentsInsideCodesExpandAlike) {
    for (unsigned seed : {3u, 17u, 41u}) {
        Crafted c = craft(50000, seed);
        std::vector<size_t> cuts;
        for (size_t at = 1; at < c.stream.size(); at += 61) cuts.push_back(at);
        for (size_t at : {4093, 4094, 4095, 4096})
            if (at < c.stream.size()) cuts.push_back(at);
        for (size_t cut : cuts) {
            pieces = PressFragments();
            Bytes a = frame(Bytes(c.stream.begin(), c.stream.begin() + cut));
            Bytes b = frame(Bytes(c.stream.begin() + cut, c.stream.end()));
            pieces.handles = {put("P1", a), put("P2", b)};
            pieces.sizes = {(long)a.size(), (long)b.size()};
            open_handles.clear(); // the callback closes them
            press_output().clear();
            press_message().clear();
            ASSERT_EQ(press(PRESS_DECOMPRESS, 0, pieces.handles[0], 0, next_fragment,
                            collect_output, record_error, record_error, (long)a.size(),
                            (long)c.data.size(), nullptr, nullptr, 0, 1),
                      0)
                << "seed " << seed << " cut " << cut << ": " << press_message();
            ASSERT_TRUE(press_output() == c.data) << "seed " << seed << " cut " << cut;
            os_close(pieces.handles[1]);
        }
    }
}

// Data of the sizes around the output block and the window, compressed by jlha (its
// streams end on their last code's byte) and by our encoder with and without padding.
TEST_F(CraftedStreams, EdgeSizesFromBothEncodersExpand) {
    auto pattern = [](int kind, size_t n) {
        Bytes b;
        if (kind == 0) return support::noise_bytes(n, 5); // literal blocks
        while (b.size() < n) {
            if (kind == 1) { // packed stretches and repeats in turn
                Bytes noise = support::noise_bytes(3000, (unsigned)b.size());
                b.insert(b.end(), noise.begin(), noise.end());
                Bytes back(b.end() - 2000, b.end());
                b.insert(b.end(), back.begin(), back.end());
                b.insert(b.end(), 700, (unsigned char)b.size());
            } else if (kind == 2) { // periods of 1 to 16 bytes
                size_t period = 1 + b.size() / 97 % 16;
                Bytes p = support::noise_bytes(period, (unsigned)b.size());
                for (int r = 0; r < 40; r++) b.insert(b.end(), p.begin(), p.end());
            } else { // a window's period: distance 8,192 and 256-byte matches
                Bytes w = support::noise_bytes(8192, 9);
                b.insert(b.end(), w.begin(), w.end());
            }
        }
        b.resize(n);
        return b;
    };
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<Bytes> datas;
    for (size_t n : {1, 2, 15, 16, 17, 32767, 32768, 32769, 40959, 40960, 40961})
        for (int kind = 0; kind < 4; kind++) {
            Bytes d = pattern(kind, n);
            // jlha keeps what does not shrink as it is: its streams only of the rest
            if (kind != 0 && (n > 100 || (kind == 2 && n >= 15))) {
                files.emplace_back("F" + std::to_string(n) + "_" + std::to_string(kind),
                                   std::string(d.begin(), d.end()));
            }
            datas.push_back(d);
        }
    std::vector<Bytes> jlha = lzh::jlha_streams(dir, files);
    ASSERT_EQ(jlha.size(), files.size());
    for (size_t i = 0; i < files.size(); i++) {
        Bytes d(files[i].second.begin(), files[i].second.end());
        ASSERT_EQ(expand_one(jlha[i], d.size()), 0) << files[i].first << ": " << press_message();
        EXPECT_TRUE(press_output() == d) << files[i].first << " from jlha";
    }
    Lh5Options bare;
    bare.pad = 0;
    for (const Bytes &d : datas)
        for (const Bytes &s :
             {lh5_encode(d.data(), d.size()), lh5_encode(d.data(), d.size(), bare)}) {
            ASSERT_EQ(expand_one(s, d.size()), 0) << d.size() << ": " << press_message();
            EXPECT_TRUE(press_output() == d) << d.size() << " from our encoder";
        }
}

TEST_F(CraftedStreams, DamagedEndInAnErrorOrInTheOtherDecodersBytes) {
    const std::vector<std::string> known = {PRESS_E_CORRUPT, PRESS_E_TABLE, PRESS_E_MAKETABLE};
    unsigned x = 777;
    unsigned agree = 0, errors = 0;
    for (unsigned seed = 1; seed <= 60; seed++) {
        Crafted c = craft(seed % 3 ? 20000 : 45000, 1000 + seed);
        for (int i = 0; i < 40; i++) {
            Bytes s = c.stream;
            x = x * 1103515245u + 12345u;
            if (i % 5 == 0) {
                s.resize((x >> 8) % s.size());
            } else {
                for (int k = 0; k <= i % 3; k++) {
                    x = x * 1103515245u + 12345u;
                    size_t at =
                        i % 2 ? (x >> 8) % std::min<size_t>(s.size(), 200) : (x >> 8) % s.size();
                    s[at] ^= (unsigned char)(1u << ((x >> 4) & 7));
                }
            }
            int r = expand_one(s, c.data.size());
            Bytes ref;
            std::string fault;
            bool ok = mkdist_decode(s, c.data.size(), ref, fault);
            if (r != 0) {
                errors++;
                EXPECT_NE(std::find(known.begin(), known.end(), press_message()), known.end())
                    << press_message();
                EXPECT_FALSE(ok) << "seed " << seed << " case " << i << ": press failed ("
                                 << press_message() << "), mkdist's decoder did not";
            } else {
                agree++;
                EXPECT_TRUE(ok) << "seed " << seed << " case " << i << ": " << fault;
                EXPECT_TRUE(press_output() == ref) << "seed " << seed << " case " << i;
            }
        }
    }
    // the damage reaches both outcomes
    EXPECT_GT(agree, 100u);
    EXPECT_GT(errors, 100u);
}

// The streams on several processors in chunks of 3 to 8 KB (blocks of up to 3,000
// codes), against one thread: the same
// bytes, status, text and damaged block. Half of them carry a literal block of eight-bit
// codes (literal b coded as b) whose bytes are another stream, its headers and codes at
// every bit offset there: a helper that starts in it starts falsely. Then each damaged.
TEST_F(CraftedStreams, ExpandAlikeOnSeveralProcessors) {
    struct Outcome {
        int rc;
        std::string message;
        Bytes out;
        unsigned long damaged;
    };
    auto run = [&](const Bytes &stream, size_t size, int threads, long chunk) {
        press_tune(threads, chunk);
        Outcome o;
        o.rc = expand_one(stream, size);
        o.message = press_message();
        o.out = press_output();
        o.damaged = press_damaged_block();
        return o;
    };
    std::mt19937 rng(91);
    long adopted = 0;
    for (unsigned seed = 1; seed <= 10; seed++) {
        Crafted c = craft(2000000 + seed * 200000, seed * 7);
        if (seed % 2 == 0) {
            Block fake;
            fake.c_len.assign(PRESS_NC, 0);
            for (unsigned b = 0; b < 256; b++) fake.c_len[b] = 8;
            for (unsigned char byte : craft(60000, seed + 1000).stream)
                fake.tokens.push_back({byte, 0});
            c.blocks.insert(c.blocks.begin() + (long)c.blocks.size() / 2, fake);
            c.data = expand_tokens(c.blocks);
            c.stream = write_stream(c.blocks);
        }
        const long chunk = 3000 + (long)seed * 500;
        for (int damage = 0; damage < 4; damage++) {
            Bytes s = c.stream;
            if (damage) {
                size_t bit = rng() % (s.size() * 8);
                s[bit / 8] ^= (unsigned char)(0x80 >> (bit % 8));
            }
            Outcome one = run(s, c.data.size(), 1, 0);
            press_tune(4, chunk);
            Outcome par = run(s, c.data.size(), 4, chunk);
            if (!damage) {
                adopted += press_tune(4, chunk);
                EXPECT_EQ(par.rc, 0) << "seed " << seed << ": " << par.message;
                EXPECT_TRUE(par.out == c.data) << "seed " << seed;
            }
            EXPECT_EQ(one.rc, par.rc) << "seed " << seed << " damage " << damage;
            EXPECT_EQ(one.message, par.message) << "seed " << seed << " damage " << damage;
            EXPECT_EQ(one.damaged, par.damaged) << "seed " << seed << " damage " << damage;
            EXPECT_TRUE(one.out == par.out) << "seed " << seed << " damage " << damage;
        }
    }
    press_tune(0, 0);
    EXPECT_GT(adopted, 20) << "the helpers' chunks were seldom taken";
}

} // namespace
