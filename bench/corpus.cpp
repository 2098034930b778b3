// The benchmark inputs, made afresh by every run so that both sides of a comparison read
// the same bytes and the figures repeat from machine to machine. Run by scripts/bench.
//   corpus text|binary|repetitive|random|mix SIZE FILE   one file of SIZE bytes
//   corpus tree DIR                    2,000 small and 20 large files in DIR
//   corpus many COUNT DIR              COUNT small text files in DIR (F00000.TXT ...)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

namespace {

unsigned long long rng_state = 0x9E3779B97F4A7C15ull;

void seed(unsigned long long s) { rng_state = s * 0x9E3779B97F4A7C15ull + 1; }

unsigned long long next() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 7;
    rng_state ^= rng_state << 17;
    return rng_state;
}

unsigned below(unsigned n) { return (unsigned)(next() % n); }

// Picks rank r of n with weight 1/(r+1): word and opcode frequencies fall off that way.
struct Zipf {
    std::vector<double> cum;
    explicit Zipf(unsigned n) {
        double t = 0;
        for (unsigned r = 0; r < n; r++) cum.push_back(t += 1.0 / (r + 1));
    }
    unsigned pick() {
        double x = (double)(next() >> 11) / 9007199254740992.0 * cum.back();
        return (unsigned)(std::lower_bound(cum.begin(), cum.end(), x) - cum.begin());
    }
};

void put(Bytes &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }

// Prose of made-up words in sentences, lines wrapped at 72 columns with CR LF, paragraphs
// parted by blank lines, now and then a number: compresses about as manuals do.
Bytes make_text(size_t size) {
    static const char *syl[] = {
        "in",    "stal", "la",  "tion", "dis", "ket", "te",   "pro",  "gram", "con", "fig",   "ur",
        "e",     "file", "di",  "rec",  "to",  "ry",  "the",  "and",  "of",   "ma",  "chine", "fax",
        "board", "chan", "nel", "set",  "up",  "ver", "sion", "driv", "er",   "mem", "o",     "ry",
        "sys",   "tem",  "us",  "er",   "en",  "ter", "se",   "lect", "op",   "tion"};
    const unsigned nsyl = sizeof syl / sizeof syl[0];
    std::vector<std::string> words;
    for (unsigned i = 0; i < 3000; i++) {
        std::string w;
        unsigned n = 1 + below(3) + (i > 200 ? below(2) : 0);
        for (unsigned k = 0; k < n; k++) w += syl[below(nsyl)];
        words.push_back(w);
    }
    Zipf zipf((unsigned)words.size());
    Bytes b;
    std::string line;
    auto emit = [&](const std::string &w) {
        if (!line.empty() && line.size() + 1 + w.size() > 72) {
            put(b, line + "\r\n");
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += w;
    };
    while (b.size() < size) {
        unsigned sentences = 2 + below(6);
        for (unsigned s = 0; s < sentences; s++) {
            unsigned n = 4 + below(16);
            for (unsigned k = 0; k < n; k++) {
                std::string w = below(40) == 0 ? std::to_string(below(10000)) : words[zipf.pick()];
                if (k == 0) w[0] = (char)toupper((unsigned char)w[0]);
                if (k + 1 == n)
                    w += '.';
                else if (below(9) == 0)
                    w += ',';
                emit(w);
            }
        }
        put(b, line + "\r\n\r\n");
        line.clear();
    }
    b.resize(size);
    return b;
}

// Something like a program file: instructions drawn from a table of a few hundred byte
// patterns with a skewed frequency, 32-bit operands (small numbers, addresses near each
// other, now and then anything), string tables, and packed resources that do not compress.
Bytes make_binary(size_t size) {
    std::vector<Bytes> ops(400);
    for (auto &op : ops) {
        op.resize(1 + below(4));
        for (auto &c : op) c = (unsigned char)next();
    }
    Zipf zipf((unsigned)ops.size());
    Bytes b;
    unsigned base = (unsigned)next();
    while (b.size() < size) {
        unsigned kind = below(100);
        if (kind < 4) { // a packed resource
            unsigned n = 256 + below(4096);
            for (unsigned i = 0; i < n; i++) b.push_back((unsigned char)next());
        } else if (kind < 8) { // a string table
            unsigned n = 4 + below(40);
            for (unsigned i = 0; i < n; i++) {
                unsigned len = 3 + below(20);
                for (unsigned k = 0; k < len; k++) b.push_back((unsigned char)('a' + below(26)));
                b.push_back(0);
            }
        } else { // a run of code
            unsigned n = 20 + below(200);
            for (unsigned i = 0; i < n; i++) {
                const Bytes &op = ops[zipf.pick()];
                b.insert(b.end(), op.begin(), op.end());
                unsigned r = below(10);
                unsigned v = r < 5 ? below(256) : r < 9 ? base + below(65536) : (unsigned)next();
                if (r < 3)
                    b.push_back((unsigned char)v);
                else
                    for (int k = 0; k < 4; k++) b.push_back((unsigned char)(v >> (8 * k)));
            }
        }
    }
    b.resize(size);
    return b;
}

// A log of nearly identical lines, runs of zero bytes and one block repeated: long matches
// all the way, as in padded data files and images.
Bytes make_repetitive(size_t size) {
    Bytes block(1024);
    for (auto &c : block) c = (unsigned char)next();
    Bytes b;
    unsigned record = 0;
    while (b.size() < size) {
        unsigned kind = below(10);
        if (kind < 6) {
            unsigned n = 50 + below(400);
            for (unsigned i = 0; i < n; i++) {
                char line[96];
                snprintf(line, sizeof line, "2026-12-22 04:%02u:%02u record %08u status OK\r\n",
                         (record / 60) % 60, record % 60, record);
                record++;
                put(b, line);
            }
        } else if (kind < 9) {
            b.insert(b.end(), 1024 + below(65536), 0);
        } else {
            for (unsigned i = 0, n = 1 + below(16); i < n; i++)
                b.insert(b.end(), block.begin(), block.end());
        }
    }
    b.resize(size);
    return b;
}

Bytes make_random(size_t size) {
    Bytes b(size);
    for (auto &c : b) c = (unsigned char)(next() >> 24);
    return b;
}

// The mix an installation is made of: pieces of 256 KB of text, program-like data and
// data that does not compress (already packed), in the proportions 2 : 2 : 1.
Bytes make_mix(size_t size) {
    static const char order[] = "tbtrb";
    Bytes b;
    for (unsigned i = 0; b.size() < size; i++) {
        size_t n = std::min<size_t>(262144, size - b.size());
        char k = order[i % 5];
        Bytes piece = k == 't' ? make_text(n) : k == 'b' ? make_binary(n) : make_random(n);
        b.insert(b.end(), piece.begin(), piece.end());
    }
    return b;
}

bool write_file(const std::string &path, const Bytes &b) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

Bytes make(const char *kind, size_t size) {
    if (!strcmp(kind, "text")) return make_text(size);
    if (!strcmp(kind, "binary")) return make_binary(size);
    if (!strcmp(kind, "repetitive")) return make_repetitive(size);
    if (!strcmp(kind, "random")) return make_random(size);
    if (!strcmp(kind, "mix")) return make_mix(size);
    fprintf(stderr, "corpus: unknown kind %s\n", kind);
    exit(2);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && !strcmp(argv[1], "many")) {
        // Files of 100 to 400 bytes: the cost per file, not per byte.
        std::string dir = argv[3];
        long count = atol(argv[2]);
        for (long i = 0; i < count; i++) {
            seed(20000 + (unsigned long long)i);
            char name[32];
            snprintf(name, sizeof name, "/F%05ld.TXT", i);
            if (!write_file(dir + name, make_text(100 + below(300)))) return perror(name), 1;
        }
        return 0;
    }
    if (argc == 4) {
        seed(strlen(argv[1]));
        if (!write_file(argv[3], make(argv[1], (size_t)atol(argv[2])))) {
            perror(argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && !strcmp(argv[1], "tree")) {
        // Small files of 200 bytes to 8 KB, mostly text; large ones of 1 to 2 MB, text
        // and program files in turn.
        std::string dir = argv[2];
        for (unsigned i = 0; i < 2000; i++) {
            seed(1000 + i);
            char name[32];
            snprintf(name, sizeof name, "/S%04u.%s", i, i % 5 == 4 ? "BIN" : "TXT");
            size_t n = 200 + below(8000);
            if (!write_file(dir + name, make(i % 5 == 4 ? "binary" : "text", n)))
                return perror(name), 1;
        }
        for (unsigned i = 0; i < 20; i++) {
            seed(5000 + i);
            char name[32];
            snprintf(name, sizeof name, "/L%02u.%s", i, i % 2 ? "EXE" : "DOC");
            size_t n = 1000000 + 50000 * i;
            if (!write_file(dir + name, make(i % 2 ? "binary" : "text", n))) return perror(name), 1;
        }
        return 0;
    }
    fputs("usage: corpus text|binary|repetitive|random|mix SIZE FILE | corpus tree DIR | "
          "corpus many COUNT DIR\n",
          stderr);
    return 2;
}
