// Writing to a descriptor without allocating. Internal to support_process.
#pragma once

#include <sys/uio.h>

namespace support::process::detail {

// Writes every byte of the buffers, retrying after EINTR and partial writes. False on any other error.
// Async-signal-safe.
bool write_all(int fd, iovec* buffers, int count) noexcept;

// Appends to a fixed buffer, cutting what does not fit. Async-signal-safe.
class FixedText {
  public:
    FixedText(char* buffer, unsigned long capacity) noexcept : buffer_(buffer), capacity_(capacity) {}
    FixedText& append(const char* text, unsigned long size) noexcept;
    FixedText& append(const char* text) noexcept;
    FixedText& append_number(unsigned long value) noexcept;
    const char* data() const noexcept { return buffer_; }
    unsigned long size() const noexcept { return size_; }

  private:
    char* buffer_;
    unsigned long capacity_;
    unsigned long size_ = 0;
};

}  // namespace support::process::detail
