// One GET in flight: the state that the transfer thread (inside curl's callbacks) and the caller share.
//
// The transfer thread fills it: the final response head once it is known, body bytes into a bounded ring,
// and the end of the transfer. When the ring is full the body callback pauses the transfer, so that memory
// stays bounded however large the body is; the reader asks the engine to resume it once it has made room.
#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "support/http/byte_ring.h"

namespace support::http {

struct Transfer {
    explicit Transfer(std::size_t ring_capacity) : ring(ring_capacity) {}

    enum class End { running, complete, failed };

    // curl callbacks, run on the transfer thread; `self` is the Transfer.
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_body(char* data, size_t size, size_t count, void* self);
    // The transfer ended with `result` (or was ended by the engine); run on the transfer thread.
    void finish(CURLcode result, long response_code);

    // True when the reader has made enough room that the paused transfer should go on; marks the resume
    // as requested. Call with `mutex` held.
    bool should_resume_locked();

    std::mutex mutex;
    std::condition_variable changed;

    // Published under `mutex`.
    bool head_ready = false;
    uint16_t status = 0;
    std::optional<uint64_t> content_length;
    ByteRing ring;
    bool paused = false;            // the body callback refused data; curl holds it until resumed
    std::size_t refused = 0;        // how many bytes it refused
    bool resume_requested = false;  // the reader has asked the engine to resume
    End end = End::running;
    CURLcode result = CURLE_OK;
    bool redirect_failed = false;  // the transfer failed while following a redirect

  private:
    void publish_head_locked(uint16_t code);

    // The response whose head is being read; used by the transfer thread only.
    uint16_t parsing_status_ = 0;
    bool parsing_location_ = false;
    std::optional<uint64_t> parsing_length_;
    bool parsing_chunked_ = false;
    bool redirect_pending_ = false;  // the last complete head was a redirect that curl follows
};

}  // namespace support::http
