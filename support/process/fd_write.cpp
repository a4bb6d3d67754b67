/*
 * Writes gathered buffers to a descriptor and builds text in a caller-supplied buffer, both
 * without allocating. write_all repeats writev until every buffer has gone out, and FixedText
 * copies bytes and decimal numbers in, dropping whatever is past its capacity.
 */
#include "support/process/fd_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace support::process::detail {

bool write_all(int fd, iovec* buffers, int count) noexcept {
    while (count > 0) {
        const ssize_t written = ::writev(fd, buffers, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto left = static_cast<std::size_t>(written);
        // Skip the buffers that were written in full, then move into the first one written only in
        // part; e.g. lengths 5 and 3 with 6 bytes written leave one buffer of 2 bytes. The
        // caller's iovec array is changed in place.
        while (count > 0 && left >= buffers->iov_len) {
            left -= buffers->iov_len;
            ++buffers;
            --count;
        }
        if (count > 0) {
            buffers->iov_base = static_cast<char*>(buffers->iov_base) + left;
            buffers->iov_len -= left;
        }
    }
    return true;
}

FixedText& FixedText::append(const char* text, unsigned long size) noexcept {
    const unsigned long room = capacity_ - size_;
    const unsigned long n = size < room ? size : room;
    std::memcpy(buffer_ + size_, text, n);
    size_ += n;
    return *this;
}

FixedText& FixedText::append(const char* text) noexcept { return append(text, std::strlen(text)); }

FixedText& FixedText::append_number(unsigned long value) noexcept {
    char digits[24];
    int n = 0;
    // The digits come out least significant first and are reversed below; 24 bytes hold the 20
    // digits of any 64-bit value.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char reversed[24];
    for (int k = 0; k < n; ++k) reversed[k] = digits[n - 1 - k];
    return append(reversed, static_cast<unsigned long>(n));
}

}  // namespace support::process::detail
