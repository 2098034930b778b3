// The decompressor: `press` expands the -lh5- bit stream of compressed library sub-files
// (technique 11) from CRC-framed 4,096-byte blocks, across the fragments of a split file.
// Called by the run's start-up and exit (initialise, release) and by `expand` of the
// install pass (decompress); the pass supplies `join` as the fragment callback.
#pragma once

// Flags of press(); initialise goes with decompress and/or compress.
enum {
    PRESS_COMPRESS = 1,
    PRESS_DECOMPRESS = 2,
    PRESS_INIT = 4,
    PRESS_RELEASE = 8,
};

// Sizes fixed by the stream and the framing.
enum {
    PRESS_WINDOW = 8192,     // the stream's window: how far back a match reaches
    PRESS_OUTBLOCK = 32768,  // output block; the buffer holding it ("press 3") keeps
                             // the window too, as the 8,192 bytes in front of it
    PRESS_BUF_SMALL = 4096,  // raw input buffer for bias 0 ("press 1")
    PRESS_BUF_LARGE = 28672, // raw input buffer for bias 50 and 100 (7 frames)
    PRESS_READ = 61440,      // what the decompressor reads at a time (15 frames, the
                             // largest whole number of them in one memory block)
    PRESS_FRAME = 4096,      // framing block, its last two bytes the check value
    PRESS_NC = 510,          // character/length symbols
    PRESS_NP = 14,           // position symbols
    PRESS_NT = 19,           // code-length symbols
    PRESS_TREE = 1019,       // entries of the left and right tree links (2*NC - 1)
};

// The error routines: printf-style, may end the program (error_exit does). If one
// returns, press abandons the call and returns 1; nothing further is read or written.
typedef void (*press_error_fn)(const char *fmt, ...);

// The fragment callback (the split-file reader `join`): closes the current input, opens
// the next fragment positioned at its data and stores its handle, its compressed size,
// its expanded size (when the address is not null) and its last-fragment flag. Returns 0,
// non-zero when it cannot continue (press then fails reading: "error reading input file").
typedef int (*press_fragment_fn)(int *handle, long *compressed_size, long *expanded_size,
                                 int *last_fragment);

// The output function, used instead of the output handle when given: takes n bytes,
// returns how many it took (fewer is "Can't write output data during decompression phase").
typedef long (*press_output_fn)(const unsigned char *buf, unsigned n);

// press(flags, bias, input, output, fragment callback, output function, error, error2,
//       compressed size, expanded size, remaining budget, remaining expanded size,
//       last-fragment flag, framing flag) -> 0 success, 1 failure.
//  - flags PRESS_INIT|PRESS_DECOMPRESS (6) with bias 0, 50 or 100 allocates the window,
//    the raw input buffer and the decoding tables once; any other bias is
//    "Out-of-range bias parameter to press()".
//  - PRESS_RELEASE frees all of them and forgets the error routines.
//  - PRESS_DECOMPRESS reads compressed_size bytes of framed stream from `input`
//    (or, when input is -1, from the first fragment the callback yields), writes
//    expanded_size bytes to `output` (or the output function) in blocks of up to
//    32,768 bytes, switching fragments through the callback while last_fragment is 0.
//    framing 1 checks and strips each 4,096-byte block's two check bytes.
//  - `error` receives the stream and argument errors, `error2` the read and write
//    errors; a null routine is replaced by the default (message on the error stream,
//    wait for a key, exit status 1).
//    The stream may end anywhere after its last code: the bit reader's look-ahead past
//    the end of the last fragment takes zero bits, and only a decode that uses bits
//    beyond the data is damaged input ("Corrupt input file: raw_in_more"). After the
//    last byte is produced the rest of the input, up to the end of the last fragment,
//    is read and checked, so the input is left behind the data.
//  - budget_left and expanded_left, when not null, receive how many stored bytes of the
//    fragment the decode ended in were left unused when the last byte was produced,
//    and how much was not produced.
int press(int flags, int bias, int input, int output, press_fragment_fn next_fragment,
          press_output_fn output_fn, press_error_fn error, press_error_fn error2,
          long compressed_size, long expanded_size, long *budget_left, long *expanded_left,
          int last_fragment, int framing);

// After "Corrupt input file: raw_in_more": the 1-based number of the framing block that
// failed its check, counted from the start of the fragment being read; 0 otherwise.
unsigned long press_damaged_block(void);

// The decompressor as at the program's start, its buffers forgotten (they went with
// the memory manager's other blocks) and no call under way, also after a run that
// ended from inside one.
void press_reset(void);

// The stream of a large fragment (2 MB stored and more) is decoded on several processors:
// by default on as many as the process may run on, at most 8, or on INSTALL_THREADS of
// them (1: on the calling thread alone, as a small fragment always is). The bytes, the
// errors and their texts, and what is left of the input are those of the one thread.
// The helper threads and their memory are made once and kept for the fragments after,
// until press_reset.
// For the tests: threads (0: as by default) and the stream bytes of a chunk handed to a
// helper (0: the usual 256 KB; a fragment of twice as many stored bytes and more is then
// decoded in parallel). Returns how many chunks the decoder took from its helpers since
// the last call.
long press_tune(int threads, long chunk_bytes);

// The next compressed members of a library (up to 2 MB expanded) are decoded
// ahead of the caller, on one helper thread, while it writes the file before (not with
// INSTALL_THREADS=1, nor on a single processor). handle: the library, open for reading;
// header: the position of the sub-file header of the next member the caller expects to
// expand, or -1 when the library is about to be closed (its results and the helper's
// descriptor of it go). The helper reads the library on its own, never through the
// handle, and its results are taken only while press reads the very bytes they were made
// from: bytes, errors and texts stay those of the one thread. Its memory (20 MB at most)
// is its own, not the memory manager's.
void press_ahead(int handle, long header);
// For the tests: wait (non-zero) makes press wait for the helper's result of each member
// its walk will reach, so that they do not depend on the machine's load; 2 also waits
// until the helper has walked as far as it will. Returns how many results press took
// from the helper since the last call.
long press_ahead_tune(int wait);

// The error texts, exactly as the error routines receive them.
#define PRESS_E_BIAS      "Out-of-range bias parameter to press()"
#define PRESS_E_FLAGS     "Unrecgonized parameter passed to press()"
#define PRESS_E_NOINIT    "Function press() called w/o proper initilization"
#define PRESS_E_INHANDLE  "Invalid input handle/function argument"
#define PRESS_E_OUTHANDLE "Invalid output handle/function argument"
#define PRESS_E_OPEN      "internal error: raw_in is already open"
#define PRESS_E_READ      "error reading input file"
#define PRESS_E_CORRUPT   "Corrupt input file: raw_in_more"
#define PRESS_E_WRITE     "Can't write output data during decompression phase"
#define PRESS_E_TABLE     "Bad table"
#define PRESS_E_MAKETABLE "internal error make_table"
