// What the fuzz targets share: a scratch tree per process, and the catch of the exits of
// the program under test (exit, the hand-over of @EXECUTE) for the in-process runner
// (in_process.h), so that every end of a run ends that input only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace fuzz {

// A fresh empty directory for this process (made once), "/tmp/fuzz_NAME_XXXXXX".
const std::string &scratch(const char *name);
// Removes everything below dir and leaves dir itself (no links followed).
void clear_dir(const std::string &dir);
void put_file(const std::string &path, const void *data, size_t n);
inline void put_file(const std::string &path, const std::string &text) {
    put_file(path, text.data(), text.size());
}
std::string get_file(const std::string &path);
// Every entry below dir as "relative/path" lines, sorted (for checks that nothing
// appeared outside the directory a run may write).
std::string list_tree(const std::string &dir);

// While a run goes on in process (in_process.h): what exit() and the hand-over of
// @EXECUTE of the program under test do instead (it does not return).
extern void (*in_process_end)(int status);
// A check of the target failed: the message, then abort, so that the fuzzer keeps the
// input as a crash.
[[noreturn]] void child_fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace fuzz
