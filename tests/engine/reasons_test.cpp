// Error windows whose own text names no reason a user can act on carry one line more,
// after the system's own lines: the object and the host's reason (a full disk while
// decompressing, a directory that cannot be made on a write-protected drive, a
// damaged frame of a compressed member).
#include "tests/engine/engine_util.h"

#include <fstream>

using namespace engine;

namespace {

// Letters of a small alphabet: they compress to about half, so a 40,000-byte file
// takes five framing blocks.
std::string letters(size_t n) {
    std::string s = noise(n, 5);
    for (char &c : s) c = (char)('a' + ((unsigned char)c & 15));
    return s;
}

void flip_byte(const fs::path &p, long at) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    char c = 0;
    f.read(&c, 1);
    c = (char)(c ^ 0x5A);
    f.seekp(at);
    f.write(&c, 1);
}

} // namespace

TEST(Reasons, ErrorWindowsNameTheObjectAndTheHostsReason) {
    const std::string esc = "Press the [Esc] key...";
    struct Case {
        const char *what;
        const char *drives;
        std::string file_line;
        std::vector<std::string> window;
        // A fault of the disks gives the run up (2); a directory that cannot be made
        // is the fatal report (1).
        int status;
        const char *in_the_way = nullptr; // a file made where the directory goes
    } cases[] = {
        {"full disk while decompressing",
         "A=a1,floppy;C=c,hard,size=16K",
         "  @FILE BIG.CMP @DECOMPRESS @OUT BIG.DAT\r\n",
         {"Can't write output data during decompression phase",
          "C:\\APP\\BIG.DAT: no space left on drive C:", esc},
         2},
        {"directory on a write-protected drive",
         "A=a1,floppy;C=c,hard,ro",
         "  @FILE README.TXT @OUT \\PROD\\BIN\\*.*\r\n",
         {"Unable to make new directory", "Directory: PROD",
          "C:\\PROD: the disk in drive C: is write-protected", esc},
         1},
        {"directory where a file of that name is",
         "A=a1,floppy;C=c,hard",
         "  @FILE README.TXT @OUT \\PROD\\BIN\\*.*\r\n",
         {"Unable to make new directory", "Directory: BIN",
          "C:\\PROD\\BIN: a file of that name is in the way", esc},
         1,
         "c/PROD/BIN"},
        {"damaged frame of a library member",
         "A=a1,floppy;C=c,hard",
         "  @BEGINLIB DATA.RED\r\n    @FILE BIG.DAT\r\n  @ENDLIB\r\n",
         {"Corrupt input file: raw_in_more", "A:\\DATA.RED: damaged data in block 3", esc},
         2},
    };
    for (const Case &c : cases) {
        Tree t;
        t.write("src/BIG.DAT", letters(40000));
        ASSERT_EQ(mkdist(t, {"compress", "a1/BIG.CMP", "src/BIG.DAT"}), 0);
        ASSERT_EQ(mkdist(t, {"lib", "a1/DATA.RED", "-c", "src/BIG.DAT"}), 0);
        ASSERT_GT(fs::file_size(t.path("a1/DATA.RED")), 41u + 3 * 4096)
            << "too few blocks to damage the third";
        flip_byte(t.path("a1/DATA.RED"), 41 + 2 * 4096 + 100); // inside the third block
        t.write("a1/README.TXT", "read me\r\n");
        if (c.in_the_way) t.write(c.in_the_way, "a file\r\n");
        first_disk(
            t, "a1", "DISK1",
            script("@DEFINEDISK\r\n  @LABEL = \"DISK1\"\r\n" + c.file_line + "@ENDDISK\r\n"));
        RunResult r = run(t, c.drives, "Esc Space");
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.window("ERROR"), c.window) << c.what << "\n" << r.transcript;
    }
}
