/*
 * Makes the process key from 16 bytes of getrandom, each written as two lower-case hex digits,
 * giving 32 characters.
 */
#include "shell/src/process_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "support/process/fatal.h"
#include "support/process/os_error.h"

namespace shell::detail {

std::string make_process_key() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom can return fewer bytes than asked or be interrupted by a signal, so the loop asks
    // again for the remainder until all 16 are filled.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            support::process::fatal("failed to read the system's random source: " +
                                    support::process::os_error_text(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    key.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        // High nibble first: a byte 0xa7 gives 'a' then '7'.
        key.push_back(kHex[byte >> 4]);
        key.push_back(kHex[byte & 0x0f]);
    }
    return key;
}

}  // namespace shell::detail
