// The encoder's corner cases checked by an independent decoder: mkdist wraps each input
// as an LZH archive and lhasa must give back the same bytes. The inputs aim at the edges
// of the match search: the last bytes of a file, three-byte matches at the distance where
// they stop paying, repeats just inside and just outside the window, and data whose long
// candidate chains make the search cut itself short.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/data.h"
#include "tests/support/files.h"

typedef std::vector<unsigned char> Bytes;

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes text(const char *s) { return Bytes(s, s + strlen(s)); }

// A random chunk over and over: every match lies exactly one period back.
Bytes periodic(size_t period, size_t total) {
    Bytes chunk = support::noise_bytes(period, (unsigned)period), b;
    while (b.size() < total) b.insert(b.end(), chunk.begin(), chunk.end());
    b.resize(total);
    return b;
}

// "XYZ" at the start and again dist bytes later, noise between and after: the only match
// of the second copy is three bytes long.
Bytes three_bytes_back(size_t dist) {
    Bytes noise = support::noise_bytes(dist - 3, (unsigned)dist, 200);
    for (auto &c : noise) c = (unsigned char)(c + 40); // never 'X', 'Y' or 'Z' next to each other
    return cat({text("XYZ"), noise, text("XYZ"), support::noise_bytes(50, 3)});
}

TEST(Encoder, CornerCasesExtractWithLhasa) {
    // lhasa by its own name ("lha" may be another archiver), and clearly when it is missing
    ASSERT_EQ(system("command -v lhasa >/dev/null"), 0)
        << "lhasa is not installed (scripts/setup installs it)";
    Bytes runs;
    for (int i = 0; i < 400; i++) {
        Bytes r(300, (unsigned char)('a' + i % 3));
        r[i % 300] = '!';
        runs.insert(runs.end(), r.begin(), r.end());
    }
    const struct {
        const char *name;
        Bytes data;
    } cases[] = {
        {"ABC.DAT", text("abc")},
        {"ABCABC.DAT", text("abcabc")}, // a match of the last three bytes
        {"ABCDABCD.DAT", text("abcdabcd")},
        {"AAAAA.DAT", text("aaaaa")},
        {"AB_TAIL.DAT",
         cat({support::noise_bytes(5000, 1), text("abcdefgh"), support::noise_bytes(70, 2),
              text("abcdefgh")})}, // the longest match ends the file
        {"D4096.DAT", three_bytes_back(4096)},
        {"D4097.DAT", three_bytes_back(4097)},
        {"P8191.DAT", periodic(8191, 60000)}, // the farthest a match may reach
        {"P8192.DAT", periodic(8192, 60000)}, // one byte beyond it
        {"P8193.DAT", periodic(8193, 60000)},
        {"TWO.DAT", support::noise_bytes(200000, 4, 2)}, // two symbols: very long chains
        {"FOUR.DAT", support::noise_bytes(200000, 5, 4)},
        {"RUNS.DAT", runs}, // long matches broken every 300 bytes
        // the encoder reads its input in windows of a megabyte: matches that reach back
        // across the joins of the windows, up to the farthest distance
        {"WINDOWS.DAT", cat({periodic(8191, 1100000), support::noise_bytes(1000000, 6, 16),
                             periodic(4000, 1200000)})},
    };
    std::string dir = std::filesystem::temp_directory_path() / "mkenc_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::string cmd = "cd " + dir + " && " MKDIST_BIN " lzh ARC.LZH";
    for (auto &c : cases) {
        std::ofstream(dir + "/" + c.name, std::ios::binary)
            .write((const char *)c.data.data(), (std::streamsize)c.data.size());
        cmd += std::string(" ") + c.name;
    }
    ASSERT_EQ(system((cmd + " >/dev/null").c_str()), 0);
    std::filesystem::create_directory(dir + "/out");
    ASSERT_EQ(system(("cd " + dir + "/out && lhasa xq ../ARC.LZH").c_str()), 0);
    for (auto &c : cases) {
        std::string lower = c.name;
        for (char &ch : lower) ch = (char)tolower((unsigned char)ch);
        std::string got =
            dir + "/out/" + (std::filesystem::exists(dir + "/out/" + lower) ? lower : c.name);
        EXPECT_TRUE(support::read_bytes(got) == c.data) << c.name;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
