// The decompressor: round trips through our encoder, streams cut into fragments at any
// byte, the stream-format corners (one-code blocks, matches across output blocks,
// expanded size 0), every argument and stream error text, and damaged input that must end
// in an error text and never crash, hang or write past a buffer.
#include "press_helpers.h"

namespace {

PressFragments &frags = press_fragments();

Bytes encode(const Bytes &in) { return lh5_encode(in.data(), in.size()); }

// A hand-made stream: bits most significant first.
struct Bits {
    Bytes out;
    unsigned acc = 0;
    int n = 0;
    Bits &put(int bits, unsigned v) {
        for (int i = bits - 1; i >= 0; i--) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++n == 8) {
                out.push_back((unsigned char)acc);
                acc = 0;
                n = 0;
            }
        }
        return *this;
    }
    // the last bits flushed to a byte, nothing after them
    Bytes done() {
        while (n) put(1, 0);
        return out;
    }
};

Bytes repeated_chunk(size_t chunk, size_t total) {
    Bytes base = support::noise_bytes(chunk, 3), b;
    while (b.size() < total) b.insert(b.end(), base.begin(), base.end());
    b.resize(total);
    return b;
}

TEST_F(PressTest, RoundTrips) {
    struct {
        const char *what;
        Bytes data;
    } cases[] = {
        {"one byte", Bytes{'x'}},
        {"two bytes", Bytes{0, 255}},
        {"long run of one byte", Bytes(100000, 'a')},
        {"random", support::noise_bytes(50000, 1)},
        {"text", text_like(200000, 2)},
        // 300-byte period: matches of 256 bytes cross every 4,096-byte frame and every
        // 32,768-byte output block
        {"repeating random chunk", repeated_chunk(300, 70000)},
        {"period of the whole window", repeated_chunk(8191, 40000)},
        // matches that overlap the bytes they make, at every distance below 16
        {"periods of 1 to 15 bytes",
         [] {
             Bytes b;
             for (size_t period = 1; period < 16; period++) {
                 Bytes run = repeated_chunk(period, 3000 + period);
                 b.insert(b.end(), run.begin(), run.end());
             }
             return b;
         }()},
        {"all byte values",
         [] {
             Bytes b;
             for (int r = 0; r < 40; r++)
                 for (int i = 0; i < 256; i++) b.push_back((unsigned char)(i * r));
             return b;
         }()},
    };
    for (auto &c : cases) {
        Bytes stored = frame(encode(c.data));
        ASSERT_EQ(expand(stored, (long)c.data.size()), 0) << c.what << ": " << press_message();
        EXPECT_TRUE(press_output() == c.data) << c.what;
    }
}

TEST_F(PressTest, ExpandedSizeZeroReadsNothing) {
    // a compressed size the file does not have: any read would fail
    press_output().clear();
    int h = put("EMPTY.DAT", Bytes());
    EXPECT_EQ(press(PRESS_DECOMPRESS, 0, h, 0, nullptr, collect_output, record_error, record_error,
                    5000, 0, nullptr, nullptr, 1, 1),
              0);
    EXPECT_TRUE(press_output().empty());
    EXPECT_EQ(press_message(), "");
}

TEST_F(PressTest, BlockOfOneCharacterCode) {
    // count 1000; code-length code n=0 c=0; character code n=0 c='Q'; position n=0 c=0
    Bytes s =
        Bits().put(16, 1000).put(5, 0).put(5, 0).put(9, 0).put(9, 'Q').put(4, 0).put(4, 0).done();
    ASSERT_EQ(expand(frame(s), 1000), 0) << press_message();
    EXPECT_EQ(press_output(), Bytes(1000, 'Q'));
}

// A stream may end on the byte of its last code, as other encoders end theirs, or carry
// bytes after it; a stream one byte short of its last code is damaged, whatever the
// framing makes of the cut.
TEST_F(PressTest, StreamsEndAnywhereAfterTheirLastCode) {
    Lh5Options bare;
    bare.pad = 0;
    struct {
        const char *what;
        Bytes data;
    } cases[] = {
        {"one byte", Bytes{'x'}},
        {"text", text_like(30000, 31)},
        {"random", support::noise_bytes(9000, 32)},
        {"long run", Bytes(70000, 'r')},
        // stream lengths around the framing block: the last code in a block of its own
        {"text, a frame and a bit", text_like(11500, 33)},
    };
    for (auto &c : cases) {
        Bytes stream = lh5_encode(c.data.data(), c.data.size(), bare);
        for (size_t extra : {0, 1, 2, 7, 5000}) {
            Bytes s = stream;
            s.insert(s.end(), extra, (unsigned char)0xA5);
            ASSERT_EQ(expand(frame(s), (long)c.data.size()), 0)
                << c.what << " + " << extra << ": " << press_message();
            EXPECT_TRUE(press_output() == c.data) << c.what << " + " << extra;
        }
        Bytes shorter(stream.begin(), stream.end() - 1);
        EXPECT_EQ(expand(frame(shorter), (long)c.data.size()), 1) << c.what;
        EXPECT_EQ(press_message(), PRESS_E_CORRUPT) << c.what;
    }
}

TEST_F(PressTest, StreamCutAtAnyByteIntoFragments) {
    Bytes data = text_like(30000, 9);
    data.insert(data.end(), 9000, 'z');
    Bytes stream = encode(data);
    // every cut position near the frame boundaries and a stride through the rest
    std::vector<size_t> cuts;
    for (size_t c = 1; c < stream.size(); c += 97) cuts.push_back(c);
    for (size_t c : {4093, 4094, 4095, 4096, 8188, 8189})
        if (c < stream.size()) cuts.push_back(c);
    for (size_t cut : cuts) {
        frags = PressFragments();
        Bytes a = frame(Bytes(stream.begin(), stream.begin() + cut));
        Bytes b = frame(Bytes(stream.begin() + cut, stream.end()));
        frags.handles = {put("FRAG1", a), put("FRAG2", b)};
        frags.sizes = {(long)a.size(), (long)b.size()};
        open_handles.clear(); // the callback closes them
        press_output().clear();
        press_message().clear();
        ASSERT_EQ(press(PRESS_DECOMPRESS, 0, frags.handles[0], 0, next_fragment, collect_output,
                        record_error, record_error, (long)a.size(), (long)data.size(), nullptr,
                        nullptr, 0, 1),
                  0)
            << "cut " << cut << ": " << press_message();
        ASSERT_TRUE(press_output() == data) << "cut " << cut;
        EXPECT_EQ(frags.calls, 1);
        os_close(frags.handles[1]);
    }
}

TEST_F(PressTest, ThreeFragmentsFromTheCallbackAlone) {
    Bytes data = support::noise_bytes(20000, 4);
    Bytes stream = encode(data);
    size_t third = stream.size() / 3;
    Bytes parts[3] = {frame(Bytes(stream.begin(), stream.begin() + third)),
                      frame(Bytes(stream.begin() + third, stream.begin() + 2 * third)),
                      frame(Bytes(stream.begin() + 2 * third, stream.end()))};
    frags = PressFragments();
    frags.handles = {-1, put("F1", parts[0]), put("F2", parts[1]), put("F3", parts[2])};
    frags.sizes = {0, (long)parts[0].size(), (long)parts[1].size(), (long)parts[2].size()};
    frags.full = (long)data.size();
    open_handles.clear();
    press_output().clear();
    // input -1: the first fragment comes from the callback too
    ASSERT_EQ(press(PRESS_DECOMPRESS, 0, -1, 0, next_fragment, collect_output, record_error,
                    record_error, 0, 0, nullptr, nullptr, 0, 1),
              0)
        << press_message();
    EXPECT_TRUE(press_output() == data);
    os_close(frags.handles[3]);
}

TEST_F(PressTest, ArgumentErrors) {
    int h = put("X.DAT", frame(encode(Bytes(10, 'x'))));
    struct {
        int flags, bias, in, out;
        press_output_fn fn;
        const char *text;
    } cases[] = {
        {PRESS_INIT | PRESS_DECOMPRESS, 7, 0, 0, nullptr, PRESS_E_BIAS},
        {0, 0, 0, 0, nullptr, PRESS_E_FLAGS},
        {16, 0, 0, 0, nullptr, PRESS_E_FLAGS},
        {PRESS_DECOMPRESS, 0, 0, 1, nullptr, PRESS_E_INHANDLE},
        {PRESS_DECOMPRESS, 0, h, 0, nullptr, PRESS_E_OUTHANDLE},
    };
    for (auto &c : cases) {
        press_message().clear();
        EXPECT_EQ(press(c.flags, c.bias, c.in, c.out, nullptr, c.fn, record_error, record_error, 10,
                        10, nullptr, nullptr, 1, 1),
                  1)
            << c.text;
        EXPECT_EQ(press_message(), c.text);
    }
    EXPECT_EQ(press(PRESS_COMPRESS, 0, 0, 0, nullptr, nullptr, record_error, record_error, 0, 0,
                    nullptr, nullptr, 0, 0),
              0); // flag 1 alone: nothing

    press(PRESS_RELEASE, 0, 0, 0, nullptr, nullptr, record_error, record_error, 0, 0, nullptr,
          nullptr, 0, 0);
    press_message().clear();
    EXPECT_EQ(press(PRESS_DECOMPRESS, 0, h, 0, nullptr, collect_output, record_error, record_error,
                    12, 10, nullptr, nullptr, 1, 1),
              1);
    EXPECT_EQ(press_message(), PRESS_E_NOINIT);
    // bias 100 gives the large buffers, and the stream still expands
    ASSERT_EQ(press(PRESS_INIT | PRESS_DECOMPRESS, 100, 0, 0, nullptr, nullptr, record_error,
                    record_error, 0, 0, nullptr, nullptr, 0, 0),
              0);
    Bytes data = text_like(100000, 5);
    ASSERT_EQ(expand(frame(encode(data)), (long)data.size()), 0) << press_message();
    EXPECT_TRUE(press_output() == data);
}

TEST_F(PressTest, StreamErrors) {
    Bytes data = support::noise_bytes(20000, 6);
    Bytes stored = frame(encode(data));
    ASSERT_GT(stored.size(), 4096u * 2 + 1);

    Bytes bad_check = stored;
    bad_check[4095] ^= 1; // second check byte of the first frame
    EXPECT_EQ(expand(bad_check, (long)data.size()), 1);
    EXPECT_EQ(press_message(), PRESS_E_CORRUPT);

    Bytes one_byte_block = stored;
    one_byte_block.resize(4096 * 2 + 1); // a last frame of a single byte
    EXPECT_EQ(expand(one_byte_block, (long)data.size()), 1);
    EXPECT_EQ(press_message(), PRESS_E_CORRUPT);

    // the file is shorter than the compressed size says
    press_message().clear();
    int h = put("SHORT.DAT", Bytes(stored.begin(), stored.begin() + 5000));
    EXPECT_EQ(press(PRESS_DECOMPRESS, 0, h, 0, nullptr, collect_output, record_error, record_error,
                    (long)stored.size(), (long)data.size(), nullptr, nullptr, 1, 1),
              1);
    EXPECT_EQ(press_message(), PRESS_E_READ);

    // an expanded size larger than the stream holds: after the one block of 1,000 codes
    // the next block header would be read from beyond the data
    Bytes q =
        Bits().put(16, 1000).put(5, 0).put(5, 0).put(9, 0).put(9, 'Q').put(4, 0).put(4, 0).done();
    EXPECT_EQ(expand(frame(q), 5000), 1);
    EXPECT_EQ(press_message(), PRESS_E_CORRUPT);
    EXPECT_TRUE(press_output().empty()) << "nothing decoded from beyond the data is written";

    // lengths that do not fill the code space: three character codes of length 2
    Bytes s = Bits().put(16, 10).put(5, 0).put(5, 4).put(9, 3).done();
    EXPECT_EQ(expand(frame(s), 10), 1);
    EXPECT_EQ(press_message(), PRESS_E_TABLE);

    // code-length code: lengths 1, 1 and 17 (the long one is not counted, then met)
    Bytes t = Bits()
                  .put(16, 10)
                  .put(5, 3)
                  .put(3, 1)
                  .put(3, 1)
                  .put(3, 7)
                  .put(10, 0x3FF)
                  .put(1, 0)
                  .put(2, 0)
                  .put(9, 0)
                  .done();
    EXPECT_EQ(expand(frame(t), 10), 1);
    EXPECT_EQ(press_message(), PRESS_E_MAKETABLE);
}

// Damaged streams, framed afresh so that the damage reaches the decoder: each ends with
// 0 or 1 and, for 1, one of the decompressor's texts (the sanitizer build checks that no
// buffer is overrun on the way).
TEST_F(PressTest, DamagedStreamsEndCleanly) {
    const std::vector<std::string> known = {PRESS_E_CORRUPT, PRESS_E_TABLE, PRESS_E_MAKETABLE};
    Bytes data = text_like(40000, 8);
    data.insert(data.end(), 5000, '-');
    Bytes stream = encode(data);
    auto check = [&](const Bytes &s, long full, const std::string &what) {
        int r = expand(frame(s), full);
        if (r != 0) {
            EXPECT_NE(std::find(known.begin(), known.end(), press_message()), known.end())
                << what << ": " << press_message();
        }
    };
    for (size_t cut : {0, 1, 2, 3, 5, 17, 100, 1000, 4094, 4095, 9000})
        if (cut < stream.size())
            check(Bytes(stream.begin(), stream.begin() + cut), (long)data.size(), "truncated");
    unsigned x = 12345;
    for (int i = 0; i < 300; i++) {
        Bytes s = stream;
        for (int k = 0; k < 1 + i % 4; k++) {
            x = x * 1103515245u + 12345u;
            size_t at = (i < 150) ? (x >> 8) % 64 : (x >> 8) % s.size(); // headers first
            s[at] ^= (unsigned char)(1u << ((x >> 4) & 7));
        }
        check(s, (long)data.size(), "bit flips " + std::to_string(i));
    }
    for (unsigned seed = 1; seed <= 100; seed++)
        check(support::noise_bytes(300 + seed * 7, seed), 100000, "random bytes");
}

TEST(PressDefault, NullErrorRoutineReportsOnTheErrorStreamAndEndsWithStatusOne) {
    EXPECT_EXIT(press(PRESS_INIT | PRESS_DECOMPRESS, 3, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
                      0, nullptr, nullptr, 0, 0),
                ::testing::ExitedWithCode(1), "Out-of-range bias parameter to press\\(\\)");
}

} // namespace
