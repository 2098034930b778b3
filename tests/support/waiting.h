// Waiting for another process to reach a state: look again and again until it is
// there, and give up only after a bound long enough for a loaded machine (a small CI
// machine running the whole suite at once). The looks begin close together, so that
// a state reached at once costs next to nothing.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace waiting {

// What a test waits at most for one state before it calls the state missing.
inline constexpr std::chrono::milliseconds BOUND{30000};

// True as soon as holds() is; false when it still is not after the bound.
template <class F> bool until(F &&holds, std::chrono::milliseconds bound = BOUND) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + bound;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (holds()) return true;
        if (clock::now() >= end) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(25));
    }
}

} // namespace waiting
