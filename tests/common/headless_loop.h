// Waiting on the headless back end's main thread.
#pragma once

#include <chrono>
#include <functional>

#include "shell/headless_backend.h"

namespace test_support {

// Runs the main thread's tasks until pred() holds, looking at it at least every 10 ms (pred may depend on
// other threads, which post nothing when it changes).
inline bool pump_until(shell::HeadlessBackend& backend, const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (backend.run_until(pred, std::chrono::milliseconds(10))) return true;
    }
    return pred();
}

}  // namespace test_support
