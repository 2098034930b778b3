// The memory manager: tagged, zero-filled blocks tracked in 211 chains so that
// every free and check can be verified, and every block released at exit.
#include "install/runtime/memory.h"
#include "install/runtime/exit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/runtime/fatal.h"

enum { MEM_KEPT_MAX = 64 };

// A block and its node are one request to the host, the node in front of the block: one
// allocation and one release instead of two for each of the many small blocks of a run
// (the system variables alone are some three hundred). The sanitizer build keeps them
// apart, so that a write just before a block is still caught there.
#if defined(__SANITIZE_ADDRESS__)
#define MEM_NODE_APART 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_NODE_APART 1
#endif
#endif
namespace {
struct alignas(16) NodeAndBlock { // the block follows, as aligned as the host's own
    MemNode node;
};
} // namespace
// The manager's own state: the chains of blocks by tag, and the pointers of the blocks
// modules keep from one use to the next.
static struct MemoryState {
    MemNode *block_table[MEM_CHAINS];
    void **kept_pointers[MEM_KEPT_MAX];
    unsigned kept_count;
} memory;
void (*mem_wait_key_hook)(void) = nullptr;
unsigned long mem_limit = MEM_NO_LIMIT;
unsigned long mem_bytes_live = 0;

static void wait_one_key(void) {
    std::fflush(stderr);
    if (mem_wait_key_hook) mem_wait_key_hook();
}

unsigned mem_chain_of(const void *p) {
    unsigned char b[sizeof p];
    std::memcpy(b, &p, sizeof p);
    // The first four bytes of the stored pointer, weighted by powers of four.
    unsigned index = ((b[0] * 4u + b[1]) * 4u + b[2]) * 4u + b[3];
    return index % MEM_CHAINS;
}

MemNode *mem_chain_head(unsigned i) { return i < MEM_CHAINS ? memory.block_table[i] : nullptr; }

void i_mem_error(const void *block, const char *function, const char *message) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nFATAL INTERNAL MEMORY ERROR\n");
    std::fprintf(stderr, "%s\n", message);
    std::fprintf(stderr, "Calling function: %s\n", function);
    std::fprintf(stderr, "Data pointed to by this block (may include hi-bit on chars):\n");
    if (block) std::fputs((const char *)block, stderr);
    std::fprintf(stderr, "\nPress any key to exit ...");
    wait_one_key();
    program_exit(EXIT_FATAL, 1);
}

int find_block(const void *p, MemNode **node, MemNode **pred) {
    unsigned i = mem_chain_of(p);
    MemNode *before = memory.block_table[i];
    for (MemNode *n = memory.block_table[i]; n; before = n, n = n->next) {
        if (n->block == p) {
            if (node) *node = n;
            if (pred) *pred = before;
            return 0;
        }
    }
    if (node) *node = nullptr;
    if (pred) *pred = nullptr;
    return 1;
}

void i_mem_check(const void *p) {
    if (!p) i_mem_error(nullptr, "i_mem_check", "Block checking called on a NULL pointer");
    if (find_block(p, nullptr, nullptr) != 0)
        i_mem_error(nullptr, "i_mem_check",
                    "Memory check failed, block not allocated by smart_calloc()");
}

int EMemCalloc(void *address_of_pointer, unsigned count, unsigned size, const char *tag) {
    void **where = (void **)address_of_pointer;
    unsigned long long total = (unsigned long long)count * size;
    if (total >= 65535ULL)
        i_mem_error(nullptr, "EMemCalloc", "Internal memory error: Block too large to allocate");
    if (count == 0 || size == 0)
        i_mem_error(nullptr, "EMemCalloc",
                    "Internal memory error: Attempted to allocate zero-len block");
    void *block = nullptr;
    MemNode *node = nullptr;
    if (mem_limit == MEM_NO_LIMIT || mem_bytes_live + total <= mem_limit) {
#ifdef MEM_NODE_APART
        block = std::calloc(1, (size_t)total);
#else
        auto *both = (NodeAndBlock *)std::calloc(1, sizeof(NodeAndBlock) + (size_t)total);
        if (both) {
            node = &both->node;
            block = both + 1;
        }
#endif
    }
    if (!block) {
        if (!tag) {
            *where = nullptr;
            return 1;
        }
        std::fflush(stdout);
        std::fprintf(stderr, "FATAL ERROR: Out of memory in EMemCalloc, caller: %s\n", tag);
        std::fprintf(stderr, "Press any key to continue ...");
        wait_one_key();
        program_exit(EXIT_FATAL, 1);
    }
#ifdef MEM_NODE_APART
    node = (MemNode *)std::calloc(1, sizeof(MemNode));
    if (!node) fatal_error("new_block:DosAllocSeg");
#endif
    node->block = block;
    node->size = (unsigned long)total;
    unsigned i = mem_chain_of(block);
    node->next = memory.block_table[i];
    memory.block_table[i] = node;
    mem_bytes_live += (unsigned long)total;
    i_mem_check(block);
    *where = block;
    return 0;
}

void *Emalloc(unsigned size) {
    void *p = nullptr;
    EMemCalloc(&p, 1, size, "Emalloc:internal allocation");
    return p;
}

static void release(unsigned chain, MemNode *node, MemNode *pred) {
    if (memory.block_table[chain] == node)
        memory.block_table[chain] = node->next;
    else if (pred)
        pred->next = node->next;
    mem_bytes_live -= node->size;
#ifdef MEM_NODE_APART
    std::free(node->block);
    std::free(node);
#else
    std::free((NodeAndBlock *)node); // the node is the first member
#endif
}

void EMemFree(void *address_of_pointer) {
    void **where = (void **)address_of_pointer;
    if (!where || !*where) {
        std::fflush(stdout);
        std::fprintf(stderr, "Attempt to free unallocated memory");
        std::fprintf(stderr, "Press any key to continue ...");
        wait_one_key();
        program_exit(EXIT_FATAL, -1);
    }
    MemNode *node, *pred;
    // A pointer that is not a live block would corrupt the table: stop here.
    if (find_block(*where, &node, &pred) != 0)
        i_mem_error(nullptr, "EMemFree",
                    "Memory check failed, block not allocated by smart_calloc()");
    release(mem_chain_of(*where), node, pred);
    *where = nullptr;
}

char *EMemStrDup(char **p, const char *text) {
    size_t len = text ? std::strlen(text) : 0;
    EMemCalloc(p, 1, (unsigned)(len + 1), "permanent");
    if (len) std::memcpy(*p, text, len);
    return *p;
}

int EMemCallocBuffer(void *address_of_pointer, unsigned minimum, unsigned preferred, unsigned *size,
                     const char *message) {
    // An empty wish (a file of length 0) would be a zero-length block: ask for
    // the minimum instead.
    if (preferred == 0) preferred = minimum;
    unsigned try_size = preferred;
    for (;;) {
        if (try_size && EMemCalloc(address_of_pointer, 1, try_size, nullptr) == 0) {
            if (size) *size = try_size;
            return 0;
        }
        try_size >>= 1;
        if (try_size <= minimum) break;
    }
    if (minimum && EMemCalloc(address_of_pointer, 1, minimum, nullptr) == 0) {
        // The halved figure is what the caller works with, even below the minimum;
        // only a figure halved down to nothing would leave it no room at all.
        if (size) *size = try_size ? try_size : minimum;
        return 0;
    }
    if (message) fatal_error(message);
    return 1;
}

unsigned long mem_generation = 0;

void mem_keep(void *address_of_pointer) {
    void **p = (void **)address_of_pointer;
    for (unsigned i = 0; i < memory.kept_count; i++)
        if (memory.kept_pointers[i] == p) return;
    if (memory.kept_count == MEM_KEPT_MAX) i_mem_error(p, "mem_keep", "too many kept blocks");
    memory.kept_pointers[memory.kept_count++] = p;
}

void EMemFreeAll(void) {
    mem_generation++;
    for (unsigned i = 0; i < MEM_CHAINS; i++)
        while (memory.block_table[i]) release(i, memory.block_table[i], memory.block_table[i]);
    for (unsigned i = 0; i < memory.kept_count; i++) *memory.kept_pointers[i] = nullptr;
}
