// A blocking HTTP client over libsoup: GET, the final response's status and announced length, and its body
// read whole or as a stream of chunks.
//
// clang-format off
//     auto client = support::http::Client::build({std::chrono::seconds(12), "Agent/1.0", 1 << 20});
//     if (!client) return client.error();                      // "builder error"
//     auto response = client->get("https://example.com/api");  // waits for the final response head
//     if (!response) return response.error();  // "error sending request for url (https://example.com/api)"
//     if (response->status() != 200) return "http " + support::http::status_text(response->status());
//     auto body = response->read_all(std::chrono::seconds(12));  // at most 1 MiB
// clang-format on
//
// Behaviour:
// - GET only. Request headers: User-Agent (when given) and Accept "*/*"; no Accept-Encoding, so bodies
//   arrive as the server stores them.
// - The URL text is read with the WHATWG URL parser. A text that is not a URL fails with "builder error";
//   a URL whose scheme is neither http nor https, or that has no host, fails with "builder error for url
//   (...)" before anything is sent. User information in the URL goes out as HTTP Basic authorization
//   (percent-decoded), never in the request line, and is not sent on to another host after a redirect.
// - Redirects are followed, at most 10; the 11th fails with "error following redirect for url (...)".
// - Certificates are verified against the system's root authorities (GIO's TLS back end); proxies are
//   taken from the standard environment variables (http_proxy, https_proxy, all_proxy, no_proxy) as they
//   are when the client is built.
// - The timeout bounds each wait on its own: everything up to the final response head (name lookup,
//   connection, TLS, sending, redirects, the head), then each single read of the body. A download as a
//   whole has no time limit.
// - A body that stops before its announced length or before its last chunk is a read error, not an end.
// - A body longer than max_body_size (when set) is a read error; the transfer reads at most two bytes past
//   the bound and hands none of them on, so memory stays flat whatever the server sends. A body announced
//   longer is not read at all (its status is still given).
//
// Error texts name the kind of failure and never its cause: "builder error", "error sending request",
// "error following redirect" and "error decoding response body". The first three concern the request and
// are followed by " for url (<url>)", the URL being the requested URL, normalised and without user
// information (builder errors for a text that is not a URL have none). Body read failures and read timeouts
// are "error decoding response body" without URL.
//
// Threads: each Client owns one worker thread that runs every transfer, started by build() and joined when
// the Client is destroyed; a Response that outlives its Client cannot complete: once the bytes that had
// already arrived are read, its reads fail. A Client may be used
// from several threads at once; a Response from one thread at a time. Memory for a body being streamed is
// bounded: when the reader falls behind, the transfer pauses.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/core/result.h"
#include "support/http/status_text.h"

namespace support::http {

class Engine;
struct Transfer;

struct ClientOptions {
    std::chrono::milliseconds timeout{30'000};
    std::string user_agent;  // empty: no User-Agent header
    // The longest body that is read; none: no bound. A longer body (announced or as it arrives) fails to
    // read with "error decoding response body" once the bound is passed, and the transfer stops there.
    std::optional<uint64_t> max_body_size;
};

// The final response of a GET: its head, and its body still to be read.
class Response {
  public:
    Response(Response&& other) noexcept = default;
    Response& operator=(Response&& other) noexcept;
    ~Response();  // abandons the rest of the body

    uint16_t status() const { return status_; }
    // The announced Content-Length; none for a chunked body or a body that ends with the connection.
    std::optional<uint64_t> content_length() const { return content_length_; }

    // Reads the next bytes of the body into `buffer`: at least one byte, 0 at the end of the body, or an
    // error. Each call waits at most the client's timeout for data. After an error every further read fails
    // the same way. `buffer` must not be empty (an empty buffer reads nothing and gives 0).
    support::Result<std::size_t> read_chunk(std::span<std::byte> buffer);

    // Reads the rest of the body into memory. Fails when it takes longer than `limit` as a whole, when a
    // single wait for data exceeds the client's timeout, when the body is cut short, or when it is longer
    // than the client's max_body_size.
    support::Result<std::string> read_all(std::chrono::milliseconds limit);

  private:
    friend class Client;
    Response(std::shared_ptr<Engine> engine, std::shared_ptr<Transfer> transfer,
             std::chrono::milliseconds timeout);
    void abandon();
    support::Unexpected<std::string> fail_read();

    std::shared_ptr<Engine> engine_;
    std::shared_ptr<Transfer> transfer_;
    std::chrono::milliseconds timeout_{};
    uint16_t status_ = 0;
    std::optional<uint64_t> content_length_;
    bool failed_ = false;
};

class Client {
  public:
    // Starts the client's worker thread. Fails with "builder error" when the thread cannot be started,
    // or when the user agent holds a character that cannot be sent in a header (a control character).
    static support::Result<Client> build(ClientOptions options);

    Client(Client&& other) noexcept = default;
    Client& operator=(Client&& other) noexcept;
    ~Client();  // ends any transfer still running and joins the worker thread

    // Sends a GET for `url_text` and waits, at most the timeout, for the final response head.
    support::Result<Response> get(std::string_view url_text);

  private:
    Client(ClientOptions options, std::shared_ptr<Engine> engine);

    ClientOptions options_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace support::http
