// What the fuzz targets share: a scratch tree per process, and the runner that tries one
// input in a child process so that every exit of the installer (status, fatal report,
// keys running out, @EXECUTE) ends that input and nothing of it stays for the next. The
// child's coverage counters are handed back to the fuzzer, so the search stays guided.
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
inline void put_file(const std::string &path, const std::string &text)
{
    put_file(path, text.data(), text.size());
}
std::string get_file(const std::string &path);
// Every entry below dir as "relative/path" lines, sorted (for checks that nothing
// appeared outside the directory a run may write).
std::string list_tree(const std::string &dir);

// Runs body(arg) in a child process and waits. The child ends by returning, by exit()
// (intercepted: the exit handlers of a finished run are not needed), or by exec (also
// intercepted: nothing the fuzzed input names is started). A sanitizer report, a signal,
// a leak or a run longer than seconds makes the parent abort, so that the fuzzer keeps
// the input as a crash. Returns the child's exit status.
int run_child(void (*body)(void *), void *arg, unsigned seconds);
// While a run goes on in process (in_process.h): what exit() and the hand-over of
// @EXECUTE of the program under test do instead (it does not return).
extern void (*in_process_end)(int status);
// A check inside the child failed: the message, and the parent treats it as a crash.
[[noreturn]] void child_fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fuzz
