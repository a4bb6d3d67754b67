// Runs the calling thread off the end of its stack.
#pragma once

// Sanitizers install their own fault handler, which process_startup leaves in place.
#if defined(__SANITIZE_ADDRESS__)
#define KAVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVO_SANITIZED 1
#endif
#endif

namespace process_test {

inline volatile bool keep_recursing = true;

// Each frame keeps a buffer alive across the call, so that the compiler can neither drop the recursion
// nor turn it into a loop.
[[gnu::noinline]] inline int recurse_forever(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (!keep_recursing) return frame[0];
    return recurse_forever(depth + 1) + frame[0];
}

}  // namespace process_test
