// The in-process runner: the installer's one exit (program_exit) calls the hook
// registered here, or, when the run registered its own (a whole run of install_main),
// ends in exit(), which the fuzz support hands here; either throws back to the runner,
// so that an input that ends the run (a fatal report, keys running out, the user
// abandoning, a hand-over) ends this input only and the fuzzer goes on in the same
// process without a fork per input. The unwinding runs the destructors of the frames it
// leaves; what the run kept in its modules the target resets before its next input.
#pragma once

#include "install/runtime/exit.h"
#include "install/runtime/os.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

struct RunEnded {
    int status;
};

// What the target's exit handlers do while the run's frames still stand.
inline void (*&run_end_tidy())(void) {
    static void (*tidy)(void) = nullptr;
    return tidy;
}

inline void throw_run_end(int, int status) {
    if (run_end_tidy()) run_end_tidy()();
    throw RunEnded{status};
}

// Runs body(arg); returns 0 when it returned, else the status the run ended with. tidy,
// when given, runs at the end of the run before its frames are left. Handles the run
// left open are closed (the platform numbers them from 5).
inline int run_in_process(void (*body)(void *), void *arg, void (*tidy)(void) = nullptr) {
    run_end_tidy() = tidy;
    set_exit_hook(throw_run_end);
    in_process_end = [](int status) { throw_run_end(0, status); };
    int status = 0;
    try {
        body(arg);
    } catch (const RunEnded &end) {
        status = end.status & 0xFF;
    }
    in_process_end = nullptr;
    set_exit_hook(nullptr);
    for (int handle = 5; handle < 5 + 64; handle++) os_close(handle);
    return status;
}

} // namespace fuzz
