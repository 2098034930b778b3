// Checks against the outside: mkdist's streams wrapped as LZH archives extract with
// lhasa to the original bytes, and streams made by jlha (an independent -lh5- encoder),
// framed here, expand through press to the original bytes.
#include "press_helpers.h"
#include "tests/compression/lzh_archive.h"
#include "tests/support/files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

int run(const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

bool have(const char *tool) { return run(std::string("command -v ") + tool) == 0; }

// The corpus of both checks: the corner cases and a file of several megabytes.
struct Corpus {
    std::vector<std::pair<std::string, Bytes>> files;
    Corpus() {
        Bytes big = text_like(1500000, 11);
        Bytes noise = support::noise_bytes(1000000, 12);
        big.insert(big.end(), noise.begin(), noise.end());
        Bytes zeros(600000, 0);
        big.insert(big.end(), zeros.begin(), zeros.end());
        files = {
            {"empty.dat", Bytes()},
            {"one.dat", Bytes{'!'}},
            {"run.dat", Bytes(200000, 'a')},
            {"random.dat", support::noise_bytes(300000, 13)},
            {"text.txt", text_like(500000, 14)},
            {"big.dat", big},
        };
    }
};

// Finds name in dir without regard to case (archivers change the case of DOS names).
std::string find_nocase(const std::string &dir, const std::string &name) {
    std::string found;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcasecmp(e->d_name, name.c_str()) == 0) found = dir + "/" + e->d_name;
        closedir(d);
    }
    return found;
}

class Outside : public PressTest {
protected:
    void write_corpus() {
        for (auto &f : corpus.files)
            std::ofstream(dir + "/" + f.first, std::ios::binary)
                .write((const char *)f.second.data(), (std::streamsize)f.second.size());
    }
    Corpus corpus;
};

TEST_F(Outside, MkdistStreamsExtractWithLhasa) {
    // by its own name: "lha" may be another archiver
    ASSERT_TRUE(have("lhasa")) << "lhasa is not installed (scripts/setup installs it)";
    write_corpus();
    std::string cmd = "cd " + dir + " && " MKDIST_BIN " lzh ARC.LZH";
    for (auto &f : corpus.files) cmd += " " + f.first;
    ASSERT_EQ(run(cmd), 0);
    ASSERT_EQ(run("mkdir " + dir + "/out && cd " + dir + "/out && lhasa xq ../ARC.LZH"), 0);
    for (auto &f : corpus.files) {
        std::string path = find_nocase(dir + "/out", f.first);
        ASSERT_FALSE(path.empty()) << f.first << " not extracted";
        EXPECT_TRUE(support::read_bytes(path) == f.second) << f.first << " differs";
    }
}

TEST_F(Outside, StreamsOfAnIndependentEncoderExpand) {
    ASSERT_TRUE(have("jlha")) << "jlha is not installed (scripts/setup installs jlha-utils)";
    write_corpus();
    std::string cmd = "cd " + dir + " && jlha co5q J.LZH";
    for (auto &f : corpus.files) cmd += " " + f.first;
    ASSERT_EQ(run(cmd), 0);
    std::vector<lzh::Entry> entries = lzh::read(support::read_bytes(dir + "/J.LZH"));
    ASSERT_EQ(entries.size(), corpus.files.size());
    int expanded = 0;
    for (auto &f : corpus.files) {
        const lzh::Entry *e = nullptr;
        for (auto &x : entries)
            if (strcasecmp(x.name.c_str(), f.first.c_str()) == 0) e = &x;
        ASSERT_NE(e, nullptr) << f.first;
        ASSERT_EQ(e->original, f.second.size()) << f.first;
        if (e->method != "-lh5-") continue; // the encoder keeps what does not shrink as it is
        // the stream as that encoder wrote it: it ends on the byte of its last code
        ASSERT_EQ(expand(frame(e->data), (long)f.second.size()), 0)
            << f.first << ": " << press_message();
        EXPECT_TRUE(press_output() == f.second) << f.first;
        expanded++;
    }
    EXPECT_GE(expanded, 3); // the run, the text and the big file at least
}

} // namespace
