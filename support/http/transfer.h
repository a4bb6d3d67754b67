// One GET in flight: the state that the transfer thread and the caller share.
//
// The transfer thread fills it: the final response head once it is known, body bytes into a bounded ring,
// and the end of the transfer. When the ring has no room for another read the transfer thread stops
// reading (the transfer pauses), so that memory stays bounded however large the body is; the reader asks
// the engine to resume it once it has made room.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "support/http/byte_ring.h"

namespace support::http {

struct Transfer {
    Transfer(std::size_t ring_capacity, std::optional<uint64_t> max_body_size)
        : body_limit(max_body_size), ring(ring_capacity) {}

    enum class End { running, complete, failed };

    // Run on the transfer thread.
    // The final response head has arrived.
    void publish_head(uint16_t code, std::optional<uint64_t> length);
    // Stores body bytes that the transfer thread has read; they always fit, as the transfer pauses before
    // a read that could overflow the ring. Returns whether a further read of `next_read` bytes fits now;
    // when it does not, the transfer is marked paused until the reader makes room.
    bool deliver(std::span<const std::byte> bytes, std::size_t next_read);
    // The transfer has ended: completely, or failed (`redirect_failed`: while following a redirect).
    // Only the first end counts.
    void finish(bool complete, bool redirect_failed = false);

    // True when the reader has made enough room that the paused transfer should go on; marks the resume
    // as requested. Call with `mutex` held.
    bool should_resume_locked();
    // The engine has resumed the transfer.
    void resumed();

    // The most body bytes the reader accepts; none: no bound. Set at the start, never changed. The transfer
    // thread reads at most two bytes past it, delivers none of those and fails the transfer, so no more is
    // ever held.
    const std::optional<uint64_t> body_limit;

    std::mutex mutex;
    std::condition_variable changed;

    // Published under `mutex`.
    bool head_ready = false;
    uint16_t status = 0;
    std::optional<uint64_t> content_length;
    ByteRing ring;
    bool paused = false;            // the transfer thread stopped reading for want of room
    std::size_t refused = 0;        // the size of the read it held back
    bool resume_requested = false;  // the reader has asked the engine to resume
    End end = End::running;
    bool redirect_failed = false;  // the transfer failed while following a redirect
};

}  // namespace support::http
