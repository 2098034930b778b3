// The decompressor on any stream, cut into fragments at any byte and handed over by the
// fragment callback, framed correctly or not. It must end with 0 or 1, never read or
// write outside its buffers, and never produce more than it was asked for.
//
// Input: byte 0 options (bits 0-1 bias 0/50/100/invalid, bit 2 frame the stream here with
// correct check bytes, bit 3 the framing flag, bit 4 start from the callback, bit 5 write
// through a handle, bit 6 decode on three threads in chunks of 24 to 87 stream bytes),
// bytes 1-3 the expanded size (little-endian, at most 1 MB), byte 4 the
// number of cut points (0-3), then two bytes per cut point, then the stream.
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "install/engine/decompress.h"
#include "install/format/crc.h"
#include "install/format/libformat.h"
#include "install/runtime/os.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

typedef std::vector<unsigned char> Bytes;

void quiet_error(const char *, ...) {}

std::vector<int> handles; // the fragments still to hand over
std::vector<long> sizes;
size_t next_one;
long full_size;
long produced;
long limit;
int current; // the fragment press reads now (given to it or handed over), ours to close

int next_fragment(int *handle, long *compressed, long *expanded, int *last) {
    if (*handle >= 0) {
        if (*handle == current) current = -1;
        os_close(*handle);
    }
    *handle = -1;
    if (next_one >= handles.size()) return 1;
    size_t i = next_one++;
    *handle = handles[i];
    current = handles[i];
    handles[i] = -1;
    *compressed = sizes[i];
    if (expanded) *expanded = full_size;
    *last = next_one == handles.size();
    return 0;
}

long take_output(const unsigned char *, unsigned n) {
    produced += n;
    if (produced > limit) {
        fprintf(stderr, "press wrote %ld bytes of %ld asked for\n", produced, limit);
        abort();
    }
    return n;
}

Bytes frame(const unsigned char *s, size_t n) {
    Bytes out;
    for (size_t at = 0; at < n; at += FRAME_DATA) {
        size_t k = n - at < (size_t)FRAME_DATA ? n - at : (size_t)FRAME_DATA;
        out.insert(out.end(), s + at, s + at + k);
        unsigned short c = crc16(CRC_START, s + at, k);
        out.push_back((unsigned char)(c >> 8));
        out.push_back((unsigned char)c);
    }
    return out;
}

std::string root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    root = fuzz::scratch("press");
    setenv("INSTALL_DRIVES", ("T=" + root + ",hard").c_str(), 1);
    platform_init(nullptr);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    unsigned opt = data[0];
    long expanded = (long)(data[1] | data[2] << 8 | data[3] << 16);
    if (expanded > (1L << 20)) expanded = 1L << 20;
    unsigned cuts = data[4] & 3;
    size_t at = 5;
    if (size < at + 2 * cuts) return 0;
    std::vector<size_t> points;
    for (unsigned i = 0; i < cuts; i++, at += 2)
        points.push_back((size_t)(data[at] | data[at + 1] << 8));
    Bytes stream = (opt & 4) ? frame(data + at, size - at) : Bytes(data + at, data + size);

    // Cut the stream into fragment files T:\F0 .. T:\F3.
    std::vector<size_t> bounds{0};
    for (size_t p : points) bounds.push_back(std::min(stream.size(), std::max(bounds.back(), p)));
    bounds.push_back(stream.size());
    handles.clear();
    sizes.clear();
    for (size_t i = 0; i + 1 < bounds.size(); i++) {
        std::string name = "F" + std::to_string(i);
        fuzz::put_file(root + "/" + name, stream.data() + bounds[i], bounds[i + 1] - bounds[i]);
        int h = -1;
        if (os_open(("T:\\" + name).c_str(), OS_READ, OS_OPEN_EXISTING, &h) != 0) abort();
        handles.push_back(h);
        sizes.push_back((long)(bounds[i + 1] - bounds[i]));
    }

    // the parallel decoding, in chunks small enough for the fuzzer's streams
    press_tune((opt & 64) ? 3 : 1, 24 + (long)(data[1] & 63));
    static const int biases[] = {0, 50, 100, 7};
    int bias = biases[opt & 3];
    int rc = press(PRESS_INIT | PRESS_DECOMPRESS, bias, 0, 0, nullptr, nullptr, quiet_error,
                   quiet_error, 0, 0, nullptr, nullptr, 0, 0);
    if (rc == 0) {
        full_size = expanded;
        produced = 0;
        limit = expanded;
        int out = -1;
        if (opt & 32) os_open("T:\\OUT", OS_WRITE, OS_CREATE_REPLACE, &out);
        int input = -1;
        next_one = 0;
        if (!(opt & 16)) {
            input = handles[0];
            handles[0] = -1;
            next_one = 1;
        }
        current = input;
        long budget = 0, left = 0;
        // Output through the function names the standard output's handle, which keeps
        // the progress wheel off the error stream the reports go to.
        rc = press(PRESS_DECOMPRESS, bias, input, out >= 0 ? out : 1, next_fragment,
                   out >= 0 ? nullptr : take_output, quiet_error, quiet_error, sizes[0], expanded,
                   &budget, &left, handles.size() == 1, (opt & 8) ? 1 : 0);
        if (rc != 0 && rc != 1) abort();
        if (left < 0 || left > expanded) abort();
        if (out >= 0) os_close(out);
        // The fragment press ended on stays open: the caller closes it.
        if (current >= 0) os_close(current);
    }
    for (int h : handles)
        if (h >= 0) os_close(h);
    press(PRESS_RELEASE, 0, 0, 0, nullptr, nullptr, quiet_error, quiet_error, 0, 0, nullptr,
          nullptr, 0, 0);
    return 0;
}
