// An alternate signal stack for the calling thread, so that the stack-overflow handler can run after the
// thread's own stack is used up. Internal to support_process.
#pragma once

#include <cstddef>

namespace support::process::detail {

class AltSignalStack {
  public:
    // Maps a stack with a guard page below it and makes it the calling thread's alternate signal stack,
    // unless the thread already has one. Failures leave the thread without one.
    AltSignalStack() noexcept;
    // Removes it again (only from the thread that made it).
    ~AltSignalStack();
    AltSignalStack(const AltSignalStack&) = delete;
    AltSignalStack& operator=(const AltSignalStack&) = delete;

    // Keeps the stack for the rest of the process (the main thread's).
    void keep() noexcept { mapping_ = nullptr; }

  private:
    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
};

}  // namespace support::process::detail
