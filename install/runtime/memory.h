// Memory manager: every record, text and buffer of the installer comes from here,
// tagged with its caller, tracked in a 211-chain table and released at exit.
// Called by every subsystem; reports go straight to the error stream, not to windows.
#pragma once

// One tracking node per live block; nodes of one chain are linked through next.
struct MemNode {
    void *block;        // first byte of the live block
    MemNode *next;      // next node of the same chain, or null
    unsigned long size; // bytes of the block, for the INSTALL_MEMLIMIT account only
};

enum { MEM_CHAINS = 211, MEM_MAX_BLOCK = 65534 };

// Allocates count * size zero bytes and stores the pointer at *address_of_pointer
// (a T ** passed as void *). 0 on success. With a null tag a refusal is soft (pointer
// null, result 1); with a tag it is the fatal out-of-memory stop naming the tag.
int EMemCalloc(void *address_of_pointer, unsigned count, unsigned size, const char *tag);
// EMemCalloc(&p, 1, size, "Emalloc:internal allocation"); never null.
void *Emalloc(unsigned size);
// Releases the block whose pointer is stored at *address_of_pointer and nulls it.
void EMemFree(void *address_of_pointer);
// Copies text into a new block (tag "permanent"), stores and returns the pointer.
char *EMemStrDup(char **p, const char *text);
// A working buffer between minimum and preferred bytes, halving on refusal. The size
// to use goes to *size. 0 on success; on failure fatal_error(message) when message
// is not null, else 1.
int EMemCallocBuffer(void *address_of_pointer, unsigned minimum, unsigned preferred, unsigned *size,
                     const char *message);
// Returns when p is the start of a live block; otherwise the fatal memory report.
void i_mem_check(const void *p);
// Releases every live block (the exit handler); pointers held elsewhere stay as they
// are, except those registered with mem_keep, which become null.
void EMemFreeAll(void);
// A module that keeps a block from one use to the next (made on first use) registers
// the address of its pointer, so that after EMemFreeAll its next use makes the block
// afresh instead of writing into a released one.
void mem_keep(void *address_of_pointer);
// Counts the calls of EMemFreeAll, so that a module keeping blocks between calls can
// tell that they are gone.
extern unsigned long mem_generation;
// Looks p up in its chain: 0 and the node (and its predecessor) when live, else 1.
int find_block(const void *p, MemNode **node, MemNode **pred);
// The fatal internal memory report; ends with status 1.
[[noreturn]] void i_mem_error(const void *block, const char *function, const char *message);

// Chain index of a pointer (first four bytes of its stored form, modulo 211).
unsigned mem_chain_of(const void *p);
// Head of chain i (for checks and tests).
MemNode *mem_chain_head(unsigned i);

// The "wait for one key" of the memory reports. The screen module plugs the keyboard
// in; until then it returns at once.
extern void (*mem_wait_key_hook)(void);

// Cap on the bytes of live blocks (INSTALL_MEMLIMIT; 0 lets nothing through);
// MEM_NO_LIMIT means no cap. Set by platform_init; tests may set it directly.
// mem_bytes_live is what is handed out.
#define MEM_NO_LIMIT (~0UL)
extern unsigned long mem_limit;
extern unsigned long mem_bytes_live;
