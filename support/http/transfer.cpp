/*
 * Holds the state shared by the transfer thread and the reader, each method taking `mutex` and
 * waking waiters on `changed` when the state they wait on moves. The transfer thread calls
 * publish_head, deliver and finish. The reader side calls should_resume_locked with the mutex
 * already held, and resumed once the engine has resumed.
 */
#include "support/http/transfer.h"

#include <algorithm>

namespace support::http {

void Transfer::publish_head(uint16_t code, std::optional<uint64_t> length) {
    std::lock_guard lock(mutex);
    if (head_ready) return;
    head_ready = true;
    status = code;
    content_length = length;
    changed.notify_all();
}

bool Transfer::deliver(std::span<const std::byte> bytes, std::size_t next_read) {
    std::lock_guard lock(mutex);
    if (!bytes.empty()) {
        if (ring.empty())
            ring.grow_empty(bytes.size());  // a piece larger than the ring still fits when empty
        const bool was_empty = ring.empty();
        ring.write(bytes);
        if (was_empty) changed.notify_all();
    }
    if (ring.free_space() >= next_read) return true;
    paused = true;
    refused = next_read;
    return false;
}

void Transfer::finish(bool complete, bool failed_on_redirect) {
    std::lock_guard lock(mutex);
    if (end != End::running) return;
    end = complete ? End::complete : End::failed;
    redirect_failed = !complete && failed_on_redirect;
    changed.notify_all();
}

bool Transfer::should_resume_locked() {
    if (!paused || resume_requested) return false;
    // Resume only when the free room covers both the held-back read and half the ring: capacity
    // 65536 with 1024 refused needs 32768 free, not 1024.
    if (ring.free_space() < std::max(refused, ring.capacity() / 2)) return false;
    resume_requested = true;
    return true;
}

void Transfer::resumed() {
    std::lock_guard lock(mutex);
    paused = false;
    resume_requested = false;
}

}  // namespace support::http
