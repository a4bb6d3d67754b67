// Per-thread facts that fatal reports and the stack-overflow handler read. Internal to support_process.
//
// Plain data only: the signal handler reads it, so it must never need construction or allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace support::process::detail {

struct ThreadState {
    static constexpr std::size_t kNameCapacity = 128;
    char name[kNameCapacity];
    std::size_t name_size;
    bool named;
    // Addresses whose fault means this thread ran off the end of its stack: [guard_low, guard_high).
    std::uintptr_t guard_low;
    std::uintptr_t guard_high;
};

ThreadState& this_thread_state() noexcept;

// Sets the name used in reports (not the OS name); cut to the capacity at a UTF-8 boundary.
void set_report_name(std::string_view name) noexcept;

// Records the calling thread's stack guard, from the thread's stack attributes.
void record_stack_guard() noexcept;

// Length of the longest prefix of text that is at most max_bytes long and does not split a UTF-8
// sequence.
std::size_t utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;

}  // namespace support::process::detail
