// The -lh5- encoder of mkdist: LZSS over the 8,192-byte window (lengths 3 to 256, hash
// chains, one-step lazy matching) and per-block canonical Huffman codes written exactly
// as the decoder of install/engine/decompress.cpp and any -lh5- decoder reads them.
// Called by mkdist's library, split and LZH writers and by the tests.
#pragma once

#include <functional>
#include <memory>
#include <stddef.h>
#include <vector>

struct Lh5Options {
    unsigned max_chain = 1024;  // candidates tried per position
    unsigned nice_length = 256; // a match this long is taken without looking further
    unsigned good_length = 7;   // with a match this long in hand, the search for a longer
    unsigned good_chain = 2;    // one at the next byte tries only this many candidates
                                // (measured: 7 and 2 give smaller streams than 8 and 16)
    bool lazy = true;           // try the next position before taking a match
    unsigned block_codes =
        1024;         // step in which Huffman blocks grow (blocks stay below 65,536 codes)
    unsigned pad = 2; // zero bytes after the final byte (see LH5_PAD)
};

// The encoder over an input that comes in pieces: memory stays bounded (a window of the
// input and the codes of the blocks not yet written) whatever the input's size, and the
// stream leaves through the sink as its blocks are made. The stream is the same as
// lh5_encode's of the whole input.
class Lh5Encoder {
public:
    typedef std::function<void(const unsigned char *, size_t)> Sink;
    explicit Lh5Encoder(Sink sink, const Lh5Options &opt = Lh5Options());
    ~Lh5Encoder();
    void feed(const void *data, size_t n);
    // Codes the rest, flushes the last bits to a byte and adds opt.pad zero bytes.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Compresses n bytes. The result ends with the last bits flushed to a byte and
// opt.pad zero bytes.
std::vector<unsigned char> lh5_encode(const unsigned char *data, size_t n,
                                      const Lh5Options &opt = Lh5Options());
