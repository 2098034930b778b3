// Test data: deterministic bytes that neither compress nor repeat, so that a fault that
// moves, drops or repeats data shows, and text that compresses well.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace support {

using Bytes = std::vector<unsigned char>;

// n bytes from a xorshift generator started at seed, each below alphabet.
inline Bytes noise_bytes(size_t n, unsigned seed, unsigned alphabet = 256) {
    Bytes b(n);
    unsigned x = seed * 2654435761u + 7;
    for (auto &c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = (unsigned char)((x >> 9) % alphabet);
    }
    return b;
}

inline std::string noise(size_t n, unsigned seed) {
    Bytes b = noise_bytes(n, seed);
    return std::string(b.begin(), b.end());
}

// n bytes of numbered CR LF lines; salt shifts the numbering.
inline std::string text(size_t n, int salt = 0) {
    std::string s;
    for (int i = 0; s.size() < n; i++)
        s += "line " + std::to_string((i + salt) % 97) + " of the product\r\n";
    s.resize(n);
    return s;
}

inline Bytes text_bytes(size_t n, int salt = 0) {
    std::string s = text(n, salt);
    return Bytes(s.begin(), s.end());
}

} // namespace support
