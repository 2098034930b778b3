// Runs one command for scripts/bench and writes what it cost to a file: wall time and
// processor time (user and system, of the command and everything it waited for) in
// microseconds, and its peak resident set size in KB. The command's output goes where
// the caller sends it; the status is the command's.
//   bench_run OUTFILE COMMAND [ARGUMENT...]
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long micros(const struct timeval &t) {
    return (long long)t.tv_sec * 1000000 + t.tv_usec;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fputs("usage: bench_run OUTFILE COMMAND [ARGUMENT...]\n", stderr);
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
        execvp(argv[2], argv + 2);
        perror(argv[2]);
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
