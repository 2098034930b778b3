// The decompressor on several processors against itself on one: the same bytes, status,
// error text, damaged framing block and input left over, on streams of every kind cut
// into many small chunks, whole, damaged, cut short and split into fragments.
#include "press_helpers.h"

#include <random>

namespace {

using support::noise_bytes;

using Outcome = PressOutcome;

void expect_same(const Outcome &one, const Outcome &par, const std::string &what) {
    EXPECT_EQ(one.rc, par.rc) << what;
    EXPECT_EQ(one.message, par.message) << what;
    EXPECT_EQ(one.damaged, par.damaged) << what;
    EXPECT_EQ(one.budget, par.budget) << what;
    EXPECT_EQ(one.left, par.left) << what;
    EXPECT_EQ(one.out.size(), par.out.size()) << what;
    EXPECT_TRUE(one.out == par.out) << what;
}

PressFragments &fragments = press_fragments();

Bytes encode(const Bytes &data, unsigned block_codes) {
    Lh5Options o;
    o.block_codes = block_codes;
    return lh5_encode(data.data(), data.size(), o);
}

// Lines of words drawn from a vocabulary of 3,000 made-up ones: compresses like prose.
Bytes prose(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> words(3000);
    for (auto &w : words)
        for (unsigned k = 2 + rng() % 9; k; k--) w += (char)('a' + rng() % 26);
    Bytes b;
    while (b.size() < n) {
        const std::string &w = words[std::min(rng() % 3000, rng() % 3000)];
        b.insert(b.end(), w.begin(), w.end());
        b.push_back(rng() % 12 ? ' ' : '\n');
    }
    b.resize(n);
    return b;
}

// Pieces of 2 to 20 KB of text, program-like bytes, noise and runs, as an installation's
// files mix them.
Bytes mixed(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        size_t k = 2048 + rng() % 18000;
        Bytes piece;
        switch (rng() % 4) {
        case 0: piece = prose(k, rng()); break;
        case 1: piece = noise_bytes(k, rng(), 12); break;
        case 2: piece = noise_bytes(k, rng()); break;
        default: piece.assign(k, (unsigned char)rng()); break;
        }
        b.insert(b.end(), piece.begin(), piece.end());
    }
    b.resize(n);
    return b;
}

// Runs of 1 to 600 equal bytes: long matches at short distances.
Bytes runs(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) b.insert(b.end(), 1 + rng() % 600, (unsigned char)(rng() % 7));
    b.resize(n);
    return b;
}

class ParallelPress : public PressTest {
protected:
    press_output_fn output = collect_output; // where the expanded bytes go
    void TearDown() override {
        press_tune(0, 0);
        PressTest::TearDown();
    }

    // Expands stored bytes (cut into fragments at the points given) on `threads` threads
    // with chunks of `chunk` stream bytes.
    Outcome run(const Bytes &stored, long full, int framing, std::vector<size_t> cuts, int threads,
                long chunk) {
        press_tune(threads, chunk);
        cuts.insert(cuts.begin(), 0);
        cuts.push_back(stored.size());
        fragments = PressFragments{};
        for (size_t i = 0; i + 1 < cuts.size(); i++) {
            Bytes piece(stored.begin() + (long)cuts[i], stored.begin() + (long)cuts[i + 1]);
            fragments.handles.push_back(put("PART" + std::to_string(i) + ".DAT", piece));
            fragments.sizes.push_back((long)piece.size());
            open_handles.pop_back(); // closed by the callback or below
        }
        Outcome o;
        press_output().clear();
        press_message().clear();
        int first = fragments.handles[0];
        o.rc = press(PRESS_DECOMPRESS, 0, first, 0, next_fragment, output, record_error,
                     record_error, fragments.sizes[0], full, &o.budget, &o.left,
                     fragments.handles.size() == 1, framing);
        o.message = press_message();
        o.out = press_output();
        o.damaged = press_damaged_block();
        // the fragment press ended in stays open: ours to close, as are those not reached
        for (size_t i = fragments.next - 1; i < fragments.handles.size(); i++)
            os_close(fragments.handles[i]);
        return o;
    }

    // One thread against three with small chunks; returns the chunks taken from helpers.
    long differ(const Bytes &stored, long full, int framing, const std::vector<size_t> &cuts,
                long chunk, const std::string &what) {
        Outcome one = run(stored, full, framing, cuts, 1, 0);
        EXPECT_EQ(press_tune(3, chunk), 0) << what;
        Outcome par = run(stored, full, framing, cuts, 3, chunk);
        long adopted = press_tune(0, 0);
        expect_same(one, par, what);
        return adopted;
    }
};

// Chunks of a twelfth of the stream, at least 160 KB: a chunk holds a block of mkdist's or
// more (up to 64 K codes, some 100 KB of stream), so that most chunks have a start of
// their own.
long chunk_of(const Bytes &stored) { return std::max<long>(160 * 1024, (long)stored.size() / 12); }

TEST_F(ParallelPress, EveryKindExpandsAsOnOneThread) {
    struct Case {
        const char *name;
        Bytes data;
        unsigned block_codes;
        bool helped; // its blocks are small enough beside the chunks for a helper's
    } cases[] = {
        {"prose", prose(2500000, 3), 1024, true},
        {"program-like", noise_bytes(1200000, 5, 12), 1024, true},
        {"noise (literal blocks)", noise_bytes(1000000, 7), 1024, true},
        {"mixed", mixed(1500000, 9), 1024, true},
        {"mixed, small blocks", mixed(900000, 11), 128, true},
        {"runs", runs(2000000, 13), 1024, false},
    };
    for (const Case &c : cases) {
        Bytes stream = encode(c.data, c.block_codes);
        Bytes stored = frame(stream);
        long chunk = chunk_of(stored);
        long adopted = differ(stored, (long)c.data.size(), 1, {}, chunk, c.name);
        if (c.helped) {
            EXPECT_GT(adopted, 0) << c.name << ": no chunk was decoded by a helper";
        }
        EXPECT_TRUE(press_output() == c.data) << c.name;
        // unframed, and across three fragments
        differ(stream, (long)c.data.size(), 0, {}, chunk, std::string(c.name) + ", unframed");
        differ(stored, (long)c.data.size(), 1, {stored.size() / 5, stored.size() / 2 + 77}, chunk,
               std::string(c.name) + ", three fragments");
    }
}

TEST_F(ParallelPress, DamageEndsAsOnOneThread) {
    Bytes data = mixed(1500000, 21);
    Bytes stream = encode(data, 128), stored = frame(stream);
    const long chunk = chunk_of(stored);
    std::mt19937 rng(23);
    const long full = (long)data.size();
    for (int k = 0; k < 12; k++) {
        // a bit of the stream: a wrong code, table or count, framed with good checks
        Bytes s = stream;
        size_t bit = rng() % (s.size() * 8);
        s[bit / 8] ^= (unsigned char)(0x80 >> (bit % 8));
        differ(frame(s), full, 1, {}, chunk, "stream bit " + std::to_string(bit));
        // a bit of the stored bytes: a framing block that fails its check
        Bytes f = stored;
        size_t at = rng() % f.size();
        f[at] ^= 0x10;
        differ(f, full, 1, {}, chunk, "stored byte " + std::to_string(at));
        // the stored bytes cut short, whole fragments or not
        size_t cut = rng() % stored.size();
        Bytes c(stored.begin(), stored.begin() + (long)cut);
        differ(c, full, 1, {}, chunk, "cut at " + std::to_string(cut));
        differ(c, full, 1, {cut / 3}, chunk, "cut at " + std::to_string(cut) + ", two fragments");
    }
    // the expanded size reached inside a chunk, or never reached
    for (long size : {full / 3 + 17, full - 1, full + 1, full + 100000})
        differ(stored, size, 1, {}, chunk, "expanded size " + std::to_string(size));
    // a damaged last fragment of three
    Bytes f = stored;
    f[f.size() - 1000] ^= 1;
    differ(f, full, 1, {stored.size() / 3, 2 * stored.size() / 3}, chunk, "damaged third fragment");
}

// The helpers and their buffers are kept from one stream to the next: after a stream that
// fails part way through (helpers still at its chunks), with larger chunks (larger buffers)
// or with another number of threads (other helpers), the next stream is still decoded by
// helpers, as on one thread.
TEST_F(ParallelPress, HelpersServeStreamAfterStream) {
    Bytes data = mixed(1500000, 41);
    Bytes stored = frame(encode(data, 1024));
    Bytes damaged = stored;
    damaged[stored.size() / 3] ^= 4;
    const long full = (long)data.size(), chunk = chunk_of(stored);
    Outcome good = run(stored, full, 1, {}, 1, 0);
    Outcome bad = run(damaged, full, 1, {}, 1, 0);
    struct Step {
        int threads;
        long chunk;
    } steps[] = {{3, chunk}, {3, 2 * chunk}, {3, chunk}, {4, chunk}, {3, chunk}};
    for (const Step &s : steps) {
        std::string what =
            std::to_string(s.threads) + " threads, chunks of " + std::to_string(s.chunk);
        expect_same(bad, run(damaged, full, 1, {}, s.threads, s.chunk), what + ", damaged");
        expect_same(good, run(stored, full, 1, {}, s.threads, s.chunk), what);
        EXPECT_GT(press_tune(0, 0), 0) << what << ": no chunk was decoded by a helper";
    }
}

// An output function that fails on its nth call, and counts the calls after that one.
struct FailingOutput {
    long n = 0, calls = 0, after = 0;
} failing;

long fail_once(const unsigned char *buf, unsigned n) {
    if (++failing.calls > failing.n) failing.after++;
    return failing.calls == failing.n ? -1 : collect_output(buf, n);
}

// A write that fails ends the call there, as on one thread: nothing more is written, not
// even the blocks of chunks taken before it and not yet written.
TEST_F(ParallelPress, AFailedWriteIsTheLast) {
    Bytes data = mixed(1500000, 31);
    Bytes stored = frame(encode(data, 1024));
    output = fail_once;
    for (long n : {1L, 3L, 9L, 20L, 35L}) {
        failing = FailingOutput{n};
        Outcome one = run(stored, (long)data.size(), 1, {}, 1, 0);
        EXPECT_EQ(failing.after, 0) << n;
        failing = FailingOutput{n};
        Outcome par = run(stored, (long)data.size(), 1, {}, 3, chunk_of(stored));
        EXPECT_EQ(failing.after, 0) << "calls after the failed one, failing call " << n;
        expect_same(one, par, "failing call " + std::to_string(n));
    }
}

} // namespace
