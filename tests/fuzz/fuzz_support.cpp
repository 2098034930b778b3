// The child-process runner of the fuzz targets and the scratch-tree helpers.
#include "tests/fuzz/fuzz_support.h"

#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern "C" {
// The fuzzer's inline 8-bit counters, bounded by the linker.
extern uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern uint8_t __stop___sancov_cntrs[] __attribute__((weak));
void __sanitizer_set_death_callback(void (*callback)(void));
int __lsan_do_recoverable_leak_check(void);
[[noreturn]] void __real_exit(int status);
int __real_execv(const char *path, char *const argv[]);
}

namespace {

enum { STATUS_SANITIZER = 222, STATUS_LEAK = 223, STATUS_EXEC = 0 };

bool in_child;
uint8_t *shared_counters;     // the child's counters, read by the parent after wait
size_t counter_bytes;

void hand_back_counters()
{
    if (shared_counters && counter_bytes)
        memcpy(shared_counters, __start___sancov_cntrs, counter_bytes);
}

[[noreturn]] void child_end(int status)
{
    fflush(nullptr);
    static const char *leaks = getenv("FUZZ_LEAKS");
    if (!(leaks && *leaks == '0') && __lsan_do_recoverable_leak_check())
        status = STATUS_LEAK;
    hand_back_counters();
    _exit(status & 0xFF);
}

void on_sanitizer_death()
{
    if (!in_child)
        return;
    hand_back_counters();
    _exit(STATUS_SANITIZER);
}

}  // namespace

namespace fuzz {
void (*in_process_end)(int status);
}

// Every exit() of the program under test ends the child here, or the run in process;
// the fuzzer's own exits go on as usual.
extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (in_child)
        child_end(status);
    if (fuzz::in_process_end)
        fuzz::in_process_end(status);
    __real_exit(status);
}

// @EXECUTE replaces the process: a fuzzed script must not start anything on this host.
extern "C" int __wrap_execv(const char *path, char *const argv[])
{
    if (in_child)
        child_end(STATUS_EXEC);
    if (fuzz::in_process_end)
        fuzz::in_process_end(STATUS_EXEC);
    return __real_execv(path, argv);
}

namespace fuzz {

const std::string &scratch(const char *name)
{
    static std::string dir;
    if (dir.empty()) {
        std::string tmpl = std::string("/tmp/fuzz_") + name + "_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) {
            perror("mkdtemp");
            abort();
        }
        dir = buf.data();
    }
    return dir;
}

static int remove_one(const char *path, const struct stat *, int, struct FTW *ftw)
{
    if (ftw->level > 0)
        remove(path);
    return 0;
}

void clear_dir(const std::string &dir)
{
    nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

void put_file(const std::string &path, const void *data, size_t n)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        abort();
    }
    if (n)
        fwrite(data, 1, n, f);
    fclose(f);
}

std::string get_file(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

static std::vector<std::string> *listing;
static size_t listing_base;

static int list_one(const char *path, const struct stat *, int, struct FTW *ftw)
{
    if (ftw->level > 0)
        listing->push_back(path + listing_base);
    return 0;
}

std::string list_tree(const std::string &dir)
{
    std::vector<std::string> all;
    listing = &all;
    listing_base = dir.size() + 1;
    nftw(dir.c_str(), list_one, 16, FTW_PHYS);
    std::sort(all.begin(), all.end());
    std::string out;
    for (auto &s : all)
        out += s + "\n";
    return out;
}

void child_fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("fuzz: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    if (!in_child)
        abort();
    hand_back_counters();
    _exit(STATUS_SANITIZER);
}

int run_child(void (*body)(void *), void *arg, unsigned seconds)
{
    static bool ready;
    if (!ready) {
        ready = true;
        if (__start___sancov_cntrs && (uintptr_t)__stop___sancov_cntrs > (uintptr_t)__start___sancov_cntrs) {
            counter_bytes = (size_t)(__stop___sancov_cntrs - __start___sancov_cntrs);
            void *m = mmap(nullptr, counter_bytes, PROT_READ | PROT_WRITE,
                           MAP_SHARED | MAP_ANONYMOUS, -1, 0);
            if (m != MAP_FAILED)
                shared_counters = (uint8_t *)m;
        }
    }
    if (shared_counters)
        memset(shared_counters, 0, counter_bytes);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        abort();
    }
    if (pid == 0) {
        in_child = true;
        // The fuzzer's own handlers belong to the parent: in the child a report ends the
        // child, an abort or the time limit kills it, and the parent keeps the input.
        __sanitizer_set_death_callback(on_sanitizer_death);
        for (int sig : {SIGALRM, SIGABRT, SIGFPE, SIGILL, SIGINT, SIGTERM, SIGXFSZ, SIGUSR1, SIGUSR2})
            signal(sig, SIG_DFL);
        alarm(seconds);
        body(arg);
        child_end(0);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (shared_counters)
        for (size_t i = 0; i < counter_bytes; i++)
            __start___sancov_cntrs[i] |= shared_counters[i];
    if (WIFSIGNALED(st)) {
        fprintf(stderr, "fuzz: the run ended by signal %d%s\n", WTERMSIG(st),
                WTERMSIG(st) == SIGALRM ? " (a hang: it ran past its limit)" : "");
        abort();
    }
    int status = WEXITSTATUS(st);
    if (status == STATUS_SANITIZER || status == STATUS_LEAK) {
        fprintf(stderr, "fuzz: the run ended with a %s report\n",
                status == STATUS_LEAK ? "leak" : "sanitizer");
        abort();
    }
    return status;
}

}  // namespace fuzz
