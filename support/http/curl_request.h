// The curl handle of one GET, configured with the client's fixed behaviour.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "support/core/result.h"
#include "support/http/engine.h"
#include "support/http/request_target.h"
#include "support/http/transfer.h"

namespace support::http {

struct CurlRequest {
    CurlEasy easy;
    CurlHeaders headers;  // must outlive `easy`'s transfer
};

// A GET of `target` whose callbacks feed `transfer`. Fails (with no text of its own) only when curl cannot
// make or configure a handle.
support::Result<CurlRequest> make_curl_request(const RequestTarget& target, std::chrono::milliseconds timeout,
                                               const std::string& user_agent, Transfer& transfer);

}  // namespace support::http
