// The memory manager: limits, checks, chains, soft and fatal refusals, the
// working-buffer halving and the exact fatal reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "install/runtime/memory.h"
#include "install/runtime/os.h"

namespace {

// A text to look for in a death report, as a regular expression.
std::string lit(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
        out += c;
    }
    return out;
}

// Other modules of the process may hold blocks: limits count from what is live.
void allow(unsigned long bytes) { mem_limit = bytes ? mem_bytes_live + bytes : MEM_NO_LIMIT; }

struct Memory : ::testing::Test {
    void SetUp() override { mem_limit = MEM_NO_LIMIT; }
    void TearDown() override { mem_limit = MEM_NO_LIMIT; }
};

TEST_F(Memory, BlockIsZeroCheckedAndFreedToNull) {
    unsigned long before = mem_bytes_live;
    unsigned char *p = nullptr;
    ASSERT_EQ(EMemCalloc(&p, 1, 65534, "t"), 0);
    ASSERT_NE(p, nullptr);
    for (unsigned i = 0; i < 65534; i++) ASSERT_EQ(p[i], 0) << i;
    i_mem_check(p);
    EXPECT_EQ(mem_bytes_live, before + 65534u);
    EMemFree(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mem_bytes_live, before);
}

TEST_F(Memory, StrDupCopiesIntoOwnBlock) {
    char *s = nullptr;
    const char *text = "Hello, world";
    EXPECT_EQ(EMemStrDup(&s, text), s);
    EXPECT_STREQ(s, text);
    EXPECT_NE(s, text);
    i_mem_check(s);
}

struct BadSize {
    unsigned count, size;
    const char *message;
};

TEST_F(Memory, BadSizesAreFatalEvenWithoutTag) {
    const BadSize cases[] = {
        {1, 65535, "Internal memory error: Block too large to allocate"},
        {2, 40000, "Internal memory error: Block too large to allocate"},
        {65536, 65536, "Internal memory error: Block too large to allocate"}, // 2^32: no wrap
        {0, 10, "Internal memory error: Attempted to allocate zero-len block"},
        {10, 0, "Internal memory error: Attempted to allocate zero-len block"},
    };
    for (const BadSize &c : cases) {
        void *p = nullptr;
        std::string want = "\nFATAL INTERNAL MEMORY ERROR\n" + std::string(c.message) +
                           "\nCalling function: EMemCalloc\n";
        EXPECT_EXIT(EMemCalloc(&p, c.count, c.size, nullptr), ::testing::ExitedWithCode(1),
                    ::testing::ContainsRegex(lit(want)))
            << c.count << " x " << c.size;
    }
}

TEST_F(Memory, ChecksRejectForeignPointers) {
    char *p = nullptr;
    EMemCalloc(&p, 1, 16, "t");
    EXPECT_EXIT(i_mem_check(p + 1), ::testing::ExitedWithCode(1),
                ::testing::ContainsRegex(
                    lit("Memory check failed, block not allocated by smart_calloc()\n"
                        "Calling function: i_mem_check\n"
                        "Data pointed to by this block (may include hi-bit on chars):\n"
                        "\nPress any key to exit ...")));
    EXPECT_EXIT(i_mem_check(nullptr), ::testing::ExitedWithCode(1),
                ::testing::ContainsRegex(lit("Block checking called on a NULL pointer")));
    char *inner = p + 1;
    EXPECT_EXIT(EMemFree(&inner), ::testing::ExitedWithCode(1),
                ::testing::ContainsRegex(lit("block not allocated by smart_calloc()")));
}

TEST_F(Memory, DoubleFreeEndsWithMinusOne) {
    char *p = nullptr;
    EMemCalloc(&p, 1, 8, "t");
    EMemFree(&p);
    EXPECT_EXIT(EMemFree(&p), ::testing::ExitedWithCode(255),
                ::testing::ContainsRegex(
                    "^Attempt to free unallocated memoryPress any key to continue \\.\\.\\.$"));
}

TEST_F(Memory, BlocksSharingAChainAreFoundAndUnlinked) {
    // Allocate until two live blocks fall into one chain.
    std::vector<char *> blocks;
    char *a = nullptr, *b = nullptr;
    for (int i = 0; i < 2000 && !a; i++) {
        char *p = nullptr;
        EMemCalloc(&p, 1, 24, "t");
        for (char *q : blocks)
            if (mem_chain_of(q) == mem_chain_of(p)) {
                a = q;
                b = p;
            }
        blocks.push_back(p);
    }
    ASSERT_NE(a, nullptr);
    unsigned chain = mem_chain_of(a);
    const std::vector<char *> mine = blocks;
    MemNode *node, *pred;
    ASSERT_EQ(find_block(a, &node, &pred), 0);
    EXPECT_EQ(node->block, a);
    ASSERT_EQ(find_block(b, &node, &pred), 0);
    EXPECT_EQ(mem_chain_head(chain)->block, b); // the newer one is at the head
    // Free every block of the chain, the head first: the chain ends empty.
    for (char *&q : blocks)
        if (q && mem_chain_of(q) == chain && q == mem_chain_head(chain)->block) EMemFree(&q);
    for (char *&q : blocks)
        if (q && mem_chain_of(q) == chain) EMemFree(&q);
    // Blocks of other modules may share the chain; none of these is left in it.
    for (MemNode *n = mem_chain_head(chain); n; n = n->next)
        for (char *q : mine) EXPECT_NE(n->block, q);
    EXPECT_EQ(find_block(a, &node, &pred), 1);
    EXPECT_EQ(node, nullptr);
}

TEST_F(Memory, LimitMakesSoftRequestsFailAndTaggedOnesFatal) {
    allow(1000);
    void *p = nullptr, *q = (void *)1;
    ASSERT_EQ(EMemCalloc(&p, 1, 900, nullptr), 0);
    EXPECT_EQ(EMemCalloc(&q, 1, 200, nullptr), 1);
    EXPECT_EQ(q, nullptr);
    EXPECT_EXIT(EMemCalloc(&q, 1, 200, "get_disk: new disk record"), ::testing::ExitedWithCode(1),
                ::testing::ContainsRegex(
                    "^FATAL ERROR: Out of memory in EMemCalloc, caller: "
                    "get_disk: new disk record\nPress any key to continue \\.\\.\\.$"));
    EXPECT_EXIT(Emalloc(200), ::testing::ExitedWithCode(1),
                ::testing::ContainsRegex(lit("caller: Emalloc:internal allocation\n")));
    EMemFree(&p);
    EXPECT_EQ(EMemCalloc(&q, 1, 200, nullptr), 0); // freed memory counts again
}

TEST_F(Memory, WorkingBufferHalvesDownToTheMinimum) {
    struct Case {
        unsigned long limit, minimum, preferred;
        int rc;
        unsigned size;
    };
    const Case cases[] = {
        {0, 512, 30720, 0, 30720}, {20000, 512, 30720, 0, 15360}, {1000, 512, 30720, 0, 960},
        {700, 512, 30720, 0, 480}, // 512 is allocated, the halved figure is reported
        {500, 512, 30720, 1, 0},   {0, 512, 0, 0, 512}, // an empty file's wish asks for the minimum
    };
    for (const Case &c : cases) {
        allow(c.limit);
        void *p = nullptr;
        unsigned size = 0;
        EXPECT_EQ(EMemCallocBuffer(&p, c.minimum, c.preferred, &size, nullptr), c.rc) << c.limit;
        if (c.rc == 0) {
            EXPECT_EQ(size, c.size) << c.limit;
            EMemFree(&p);
        } else {
            EXPECT_EQ(p, nullptr);
        }
    }
    allow(100);
    void *p = nullptr;
    unsigned size;
    EXPECT_EXIT(EMemCallocBuffer(&p, 512, 30720, &size, "Not enough memory for CRC buffer"),
                ::testing::ExitedWithCode(1),
                ::testing::ContainsRegex("^\n\nFATAL ERROR:Not enough memory for CRC buffer\n\n$"));
}

TEST_F(Memory, FreeAllReleasesEverything) {
    // In a child: the blocks of the other modules go too, as at the program's end.
    auto run = [] {
        for (int i = 0; i < 50; i++) Emalloc(100);
        // A block a module keeps for its next use is forgotten with the rest.
        static char *kept;
        EMemCalloc(&kept, 1, 10, "kept");
        mem_keep(&kept);
        EMemFreeAll();
        bool empty = mem_bytes_live == 0 && kept == nullptr;
        for (unsigned i = 0; i < MEM_CHAINS; i++) empty = empty && !mem_chain_head(i);
        std::exit(empty ? 0 : 2);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Memory, LimitComesFromTheEnvironment) {
    setenv("INSTALL_DRIVES", "C=/", 1);
    setenv("INSTALL_MEMLIMIT", "4096", 1);
    platform_init(nullptr);
    EXPECT_EQ(mem_limit, 4096u);
    for (const char *bad : {"", "12k", "-5", "lots"}) {
        setenv("INSTALL_MEMLIMIT", bad, 1);
        EXPECT_EXIT(platform_init(nullptr), ::testing::ExitedWithCode(1),
                    ::testing::ContainsRegex("^INSTALL: bad INSTALL_MEMLIMIT setting .*\n$"))
            << bad;
    }
    setenv("INSTALL_MEMLIMIT", "0", 1); // nothing at all: the first request stops
    platform_init(nullptr);
    void *p;
    EXPECT_EQ(EMemCalloc(&p, 1, 1, nullptr), 1);
    unsetenv("INSTALL_MEMLIMIT");
    platform_init(nullptr);
    EXPECT_EQ(mem_limit, MEM_NO_LIMIT);
}

} // namespace
