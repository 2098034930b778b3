// Runs one command for scripts/bench and writes what it cost to a file: wall time and
// processor time (user and system, of the command and everything it waited for) in
// microseconds, and its peak resident set size in KB. The command's output goes where
// the caller sends it, or to FILE with -o; the status is the command's.
//   bench_run OUTFILE [-C DIR] [-o FILE] [NAME=VALUE...] COMMAND [ARGUMENT...]
// The directory, the output file and the settings are made by bench_run itself in the
// child, so that a side is the program alone, with no shell started in front of it.
#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long micros(const struct timeval &t) {
    return (long long)t.tv_sec * 1000000 + t.tv_usec;
}

// NAME=VALUE with NAME a shell variable's name
static bool assignment(const char *s) {
    if (!(isalpha((unsigned char)*s) || *s == '_')) return false;
    while (isalnum((unsigned char)*s) || *s == '_') s++;
    return *s == '=';
}

int main(int argc, char **argv) {
    const char *dir = nullptr, *out = nullptr;
    int first = 2;
    for (;;) {
        if (first + 1 < argc && strcmp(argv[first], "-C") == 0) {
            dir = argv[first + 1];
            first += 2;
        } else if (first + 1 < argc && strcmp(argv[first], "-o") == 0) {
            out = argv[first + 1];
            first += 2;
        } else {
            break;
        }
    }
    int settings = first;
    while (first < argc && assignment(argv[first])) first++;
    if (first >= argc) {
        fputs("usage: bench_run OUTFILE [-C DIR] [-o FILE] [NAME=VALUE...] COMMAND [ARGUMENT...]\n",
              stderr);
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid < 0) {
        perror("bench_run: fork");
        return 2;
    }
    if (pid == 0) {
        if (dir && chdir(dir) != 0) {
            perror(dir);
            _exit(127);
        }
        if (out) {
            int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0 || dup2(fd, 1) < 0) {
                perror(out);
                _exit(127);
            }
            close(fd);
        }
        for (int i = settings; i < first; i++) putenv(argv[i]);
        execvp(argv[first], argv + first);
        perror(argv[first]);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
        perror("bench_run: wait");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    // the command and whatever it ran and waited for: the only children there are
    struct rusage use;
    getrusage(RUSAGE_CHILDREN, &use);
    long long wall = (end.tv_sec - start.tv_sec) * 1000000LL + (end.tv_nsec - start.tv_nsec) / 1000;
    FILE *f = fopen(argv[1], "w");
    if (!f) {
        perror(argv[1]);
        return 2;
    }
    fprintf(f, "%lld %lld %ld\n", wall, micros(use.ru_utime) + micros(use.ru_stime), use.ru_maxrss);
    fclose(f);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
