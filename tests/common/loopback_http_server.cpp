#include "tests/common/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test_support {
namespace {

// Offsets k and k + kGeneratedPeriod give the same generated byte; the table below holds two
// periods, 2097166 bytes.
constexpr std::uint64_t kGeneratedPeriod = 1048583;  // a prime just above 2^20
// Largest request head accepted; read_request checks it before each read, so pending can pass it
// by up to one 8192-byte read before the request is refused.
constexpr std::size_t kMaxHead = 64 * 1024;

// Used for failures in setup, polling and stop signalling: prints the step and errno's text, then
// aborts the process.
[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "loopback HTTP server: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

// ASCII-only case folding, so header lookups treat "HOST" and "Host" alike; the lengths must match
// first.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Strips spaces and tabs from both ends, so a header written "X-Test:  padded " records the value
// "padded".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reason phrase used when a Reply names none; any code not listed here gives "Unknown".
const char* standard_reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

// One period of the generated sequence, twice over, so that any slice of up to one period is contiguous.
const std::vector<std::byte>& generated_table() {
    // Built once, on first use; a function-local static is initialised thread-safely, so
    // concurrent connections can share it.
    static const std::vector<std::byte> table = [] {
        std::vector<std::byte> t(2 * kGeneratedPeriod);
        for (std::uint64_t i = 0; i < t.size(); ++i) {
            // Filled from generated_byte, so copying from the table and calling generated_byte
            // agree byte for byte.
            t[i] = LoopbackHttpServer::generated_byte(i);
        }
        return t;
    }();
    return table;
}

// A file descriptor owned by one object.
class UniqueFd {
  public:
    // Takes ownership; a negative fd means there is nothing to close.
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is deleted so the descriptor is closed exactly once.
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// A non-blocking socket whose every wait also ends when the server stops.
class Socket {
  public:
    // Owns fd; stop_fd stays the server's and is only polled here.
    Socket(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

    // Waits for `events` on the socket; false when the server stops or `timeout` (if any) passes.
    bool wait(short events, int timeout_ms = -1) {
        // The stop eventfd is polled beside the socket; once the destructor writes it, it stays
        // readable, so every later wait returns at once.
        pollfd fds[2] = {{fd_.get(), events, 0}, {stop_fd_, POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, timeout_ms);
            if (n < 0 && errno == EINTR) continue;
            // n == 0 is the timeout; poll errors other than EINTR also end the wait.
            if (n <= 0) return false;
            // When the socket and stop fire together, stop wins and the wait reports false.
            return (fds[1].revents & POLLIN) == 0;
        }
    }

    // Sleeps unless the server stops; false when it stops.
    bool pause(std::chrono::milliseconds duration) {
        // A zero or negative duration returns without polling.
        if (duration.count() <= 0) return true;
        pollfd stop = {stop_fd_, POLLIN, 0};
        auto end = std::chrono::steady_clock::now() + duration;
        for (;;) {
            // Time left is recomputed each round, so a poll interrupted with n < 0 resumes with
            // what remains; under 1 ms left truncates to 0 and counts as done.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            int n = ::poll(&stop, 1, static_cast<int>(left.count()));
            if (n > 0) return false;
        }
    }

    // Reads some bytes: the count, 0 at the peer's end, -1 on error or stop.
    long read_some(char* out, std::size_t size) {
        for (;;) {
            // The socket is non-blocking, so EAGAIN means wait for readability and retry; a stop
            // during that wait becomes -1.
            ssize_t n = ::recv(fd_.get(), out, size, 0);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (!wait(POLLIN)) return -1;
        }
    }

    bool write_all(const void* data, std::size_t size) {
        auto p = static_cast<const char*>(data);
        while (size > 0) {
            // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising
            // SIGPIPE, which would end the test process.
            ssize_t n = ::send(fd_.get(), p, size, MSG_NOSIGNAL);
            if (n > 0) {
                p += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            // A zero-byte send or a full send buffer waits for room; a stop during the wait ends
            // the write with false.
            if (!wait(POLLOUT)) return false;
        }
        return true;
    }
    bool write_all(std::string_view s) { return write_all(s.data(), s.size()); }

    // Holds the connection open, sending nothing, until the peer closes it or the server stops.
    void hold() {
        // Received bytes are discarded; the loop ends on 0 (peer closed) or -1 (error or stop).
        char sink[4096];
        while (read_some(sink, sizeof sink) > 0) {
        }
    }

    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
    int stop_fd_;
};

// Reads one request from the socket; `pending` carries bytes read past the previous request.
// Empty when the peer closed, the request is malformed, or the server stops.
std::optional<RecordedRequest> read_request(Socket& socket, std::string& pending) {
    // Reads until the blank line that ends the head; bytes already in pending from a pipelined
    // request are searched first.
    std::size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
        if (pending.size() > kMaxHead) return std::nullopt;
        char buffer[8192];
        long n = socket.read_some(buffer, sizeof buffer);
        // A peer that closes between requests lands here, which is how a kept-alive connection
        // normally ends.
        if (n <= 0) return std::nullopt;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    // head views pending's storage, so pending is erased only after parsing has finished.
    std::string_view head(pending.data(), head_end);
    RecordedRequest request;

    auto line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    // The request line splits at its first and last space: "GET /a?x=1 HTTP/1.1" gives method
    // "GET", target "/a?x=1" and version "HTTP/1.1"; a line with fewer than two spaces is refused.
    auto first_space = request_line.find(' ');
    auto last_space = request_line.rfind(' ');
    if (first_space == std::string_view::npos || last_space == first_space) return std::nullopt;
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, last_space - first_space - 1);
    request.version = request_line.substr(last_space + 1);

    // Header lines start after the request line's CRLF; a head with no CRLF has no headers.
    std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        auto end = head.find("\r\n", pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        auto colon = line.find(':');
        // One header line without a colon makes the whole request malformed, which ends the
        // connection.
        if (colon == std::string_view::npos) return std::nullopt;
        request.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim(line.substr(colon + 1))));
        pos = end + 2;
    }
    // Drops the head and its blank line; what remains is this request's body and any request after
    // it.
    pending.erase(0, head_end + 4);

    std::uint64_t body_length = 0;
    if (auto length = request.header("Content-Length")) {
        // A non-numeric Content-Length parses as 0; without the header the request has no body.
        body_length = std::strtoull(length->c_str(), nullptr, 10);
    }
    while (pending.size() < body_length) {
        char buffer[65536];
        long n = socket.read_some(buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    // Only body_length bytes are taken; any extra bytes stay in pending for the next read_request
    // on this connection.
    request.body = pending.substr(0, body_length);
    pending.erase(0, body_length);
    return request;
}

// Writes body bytes [offset, offset + size).
bool write_body_bytes(Socket& socket, const Reply& reply, std::uint64_t offset, std::uint64_t size) {
    // Plain bodies are written straight from reply.body; offset + size must stay within it.
    if (!reply.generated_size) {
        return socket.write_all(reply.body.data() + offset, size);
    }
    const auto& table = generated_table();
    while (size > 0) {
        // start < kGeneratedPeriod and n <= kGeneratedPeriod, so start + n fits in the doubled
        // table: offset 1048580 with size 10 copies table[1048580, 1048590), running into the
        // second copy without wrapping.
        std::uint64_t start = offset % kGeneratedPeriod;
        std::uint64_t n = std::min(size, kGeneratedPeriod);
        if (!socket.write_all(table.data() + start, n)) return false;
        offset += n;
        size -= n;
    }
    return true;
}

// Case-insensitive presence check, so a header the Reply sets itself is not written a second time.
bool has_header(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equal_ignoring_case(h.first, name); });
}

// Sends the reply; false when the connection must be closed afterwards.
bool send_reply(Socket& socket, const Reply& reply, bool head_only) {
    // The head delay comes before anything is sent, interim responses included; a stop during it
    // closes the connection.
    if (!socket.pause(reply.head_delay)) return false;
    // A silent reply leaves the request unanswered until the peer or the server ends the
    // connection, which is then closed.
    if (reply.never_answer) {
        socket.hold();
        return false;
    }
    const std::uint64_t size = reply.body_size();
    // The connection is closed after until_close framing, after any cut (even cut_after 0) and
    // when the Reply asks.
    const bool closes =
        reply.close_connection || reply.framing == Reply::Framing::until_close || reply.cut_after;

    std::string head;
    // Each interim code becomes a bare status line with no headers, sent before the final head.
    for (int code : reply.interim)
        head += "HTTP/1.1 " + std::to_string(code) + " " + standard_reason(code) + "\r\n\r\n";
    head += "HTTP/1.1 " + std::to_string(reply.status) + " " +
            (reply.reason.empty() ? std::string(standard_reason(reply.status)) : reply.reason) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    // Added only for content_length framing when the Reply sets no Content-Length itself;
    // announced_length can state a value other than the real size, such as 9 for a 3-byte body.
    if (reply.framing == Reply::Framing::content_length && !has_header(reply.headers, "Content-Length")) {
        head += "Content-Length: " + std::to_string(reply.announced_length.value_or(size)) + "\r\n";
    }
    if (reply.framing == Reply::Framing::chunked) head += "Transfer-Encoding: chunked\r\n";
    // Announces the close decided above, unless the Reply writes its own Connection header.
    if (closes && !has_header(reply.headers, "Connection")) head += "Connection: close\r\n";
    head += "\r\n";
    if (!socket.write_all(head)) return false;
    // A HEAD request gets only the head; the connection stays open unless the reply closes.
    if (head_only) return !closes;

    // limit is how many body bytes go out at most; without a cut it is the whole size.
    const std::uint64_t limit = reply.cut_after ? std::min(*reply.cut_after, size) : size;
    // A piece size of 0 would never advance offset, so every piece holds at least 1 byte.
    const std::uint64_t piece = std::max<std::size_t>(reply.piece_size, 1);
    const bool chunked = reply.framing == Reply::Framing::chunked;
    for (std::uint64_t offset = 0; offset < size; offset += piece) {
        // The interval separates pieces only, never the head from the first piece.
        if (offset > 0 && !socket.pause(reply.piece_interval)) return false;
        // A cut on a piece boundary stops before the next chunk head: size 10, pieces 3, cut 6
        // sends two pieces and closes at offset 6.
        if (offset >= limit) return false;
        const std::uint64_t n = std::min(piece, size - offset);
        if (chunked) {
            char chunk_head[32];
            std::snprintf(chunk_head, sizeof chunk_head, "%llx\r\n", static_cast<unsigned long long>(n));
            if (!socket.write_all(chunk_head, std::strlen(chunk_head))) return false;
        }
        // sent falls short of n only in the piece holding the cut: body 10, pieces 4, cut 6 writes
        // chunk head "4" twice but only "ef" of the second chunk, then closes.
        const std::uint64_t sent = std::min(n, limit - offset);
        if (!write_body_bytes(socket, reply, offset, sent)) return false;
        if (sent < n) return false;
        if (chunked && !socket.write_all("\r\n", 2)) return false;
    }
    if (limit < size) return false;
    // With a cut at or past the body's size, every chunk goes out but the terminating zero chunk
    // does not, e.g. "abcd" cut at 4.
    if (reply.cut_after && chunked) return false;  // cut before the last chunk
    if (chunked && !socket.write_all("0\r\n\r\n", 5)) return false;
    // A reply that needs no close lets serve_connection read the next request on the same
    // connection.
    return !closes;
}

}  // namespace

// Target without its query: "/a?x=1" gives "/a"; with no '?' find returns npos and the whole
// target is kept.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

// Returns the first matching header's value, compared case-insensitively; repeats can be counted
// with header_count.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return equal_ignoring_case(h.first, name); }));
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    // Content-Type is added before any with_header call, so it precedes those headers on the wire.
    reply.headers.emplace_back("Content-Type", std::move(content_type));
    return reply;
}

Reply Reply::redirect(int status, std::string location) {
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

Reply Reply::generated(std::uint64_t size, std::string content_type) {
    Reply reply;
    // No body string is stored; with generated_size set, write_body_bytes draws the bytes from the
    // generated sequence.
    reply.generated_size = size;
    reply.headers.emplace_back("Content-Type", std::move(content_type));
    return reply;
}

Reply Reply::uncached_page(const std::string& body) {
    // Prefixes a doctype and adds Cache-Control: no-store, so a reload fetches from the server
    // again.
    return text(200, "<!doctype html>" + body, "text/html").with_header("Cache-Control", "no-store");
}

Reply Reply::silent() {
    Reply reply;
    reply.never_answer = true;
    return reply;
}

// An empty phrase makes send_reply fall back to standard_reason.
Reply& Reply::with_status(int code, std::string phrase) {
    status = code;
    reason = std::move(phrase);
    return *this;
}

Reply& Reply::with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Reply& Reply::with_framing(Framing value) {
    framing = value;
    return *this;
}

Reply& Reply::with_announced_length(std::uint64_t length) {
    announced_length = length;
    return *this;
}

Reply& Reply::with_head_delay(std::chrono::milliseconds delay) {
    head_delay = delay;
    return *this;
}

// Each body write holds at most size bytes, with interval between writes; in chunked framing each
// piece is one chunk.
Reply& Reply::with_pieces(std::size_t size, std::chrono::milliseconds interval) {
    piece_size = size;
    piece_interval = interval;
    return *this;
}

// Any call, even with 0, makes the reply close its connection.
Reply& Reply::with_cut_after(std::uint64_t body_bytes) {
    cut_after = body_bytes;
    return *this;
}

Reply& Reply::with_interim(int code) {
    interim.push_back(code);
    return *this;
}

Reply& Reply::with_close() {
    close_connection = true;
    return *this;
}

// The byte depends only on offset modulo kGeneratedPeriod, so offset 1048583 repeats offset 0;
// using k + 1 keeps offset 0 from giving a zero product, and the shift plus the byte cast keep
// bits 13 to 20 of the product.
std::byte LoopbackHttpServer::generated_byte(std::uint64_t offset) {
    std::uint64_t k = offset % kGeneratedPeriod;
    return static_cast<std::byte>(((k + 1) * 2654435761u) >> 13);
}

// Copies from the doubled table in runs of at most one period, like write_body_bytes, so callers
// get exactly the bytes the server sends.
void LoopbackHttpServer::generated_bytes(std::uint64_t offset, std::span<std::byte> out) {
    const auto& table = generated_table();
    std::size_t done = 0;
    while (done < out.size()) {
        std::uint64_t start = (offset + done) % kGeneratedPeriod;
        std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, kGeneratedPeriod));
        std::memcpy(out.data() + done, table.data() + start, n);
        done += n;
    }
}

LoopbackHttpServer::LoopbackHttpServer() {
    // SOCK_CLOEXEC keeps the listening socket out of any child process the test starts.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) die("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads the chosen one into port_.
    address.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("bind 127.0.0.1");
    if (::listen(listen_fd_, 128) != 0) die("listen");
    socklen_t length = sizeof address;
    if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) die("getsockname");
    port_ = ntohs(address.sin_port);
    // The eventfd starts at 0, so it is not readable until the destructor writes it.
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) die("eventfd");
    // The acceptor starts last, once every descriptor it polls exists.
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    std::uint64_t one = 1;
    // Stop is signalled first, so the acceptor and every connection wait end; only then can the
    // joins below return.
    if (::write(stop_fd_, &one, sizeof one) != sizeof one) die("eventfd write");
    acceptor_.join();
    // The acceptor has ended, so no thread is added any more.
    for (auto& [number, thread] : connection_threads_) thread.join();
    ::close(listen_fd_);
    ::close(stop_fd_);
}

std::string LoopbackHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LoopbackHttpServer::url(std::string_view target) const { return origin() + std::string(target); }

void LoopbackHttpServer::serve(std::string path, Reply reply) {
    // The Reply is captured once and copied out for each request.
    handle(std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void LoopbackHttpServer::handle(std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Registering a path again replaces its handler; lookups use the path without the query.
    handlers_[std::move(path)] = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can read it while connections keep recording.
    return requests_;
}

std::size_t LoopbackHttpServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool LoopbackHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // True once count requests have been recorded, false if the timeout passes first; requests are
    // recorded before their reply, so unanswered ones count too.
    return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::uint64_t LoopbackHttpServer::connection_count() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void LoopbackHttpServer::accept_loop() {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) die("poll");
        // Stop is checked before accepting, so a connection still queued at shutdown is never
        // accepted.
        if (fds[1].revents & POLLIN) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // A failed accept is skipped and the loop polls again.
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Threads of ended connections are joined before a new one is added, so
        // connection_threads_ does not grow over long runs.
        join_finished_connections();
        // The lock is held while the thread is stored, and the thread needs it to report itself
        // finished, so its number never reaches finished_connections_ before its entry is in
        // connection_threads_.
        std::lock_guard lock(mutex_);
        // Connection numbers start at 1 and end up in each request's connection field.
        std::uint64_t number = ++connections_;
        connection_threads_.emplace(number, std::thread([this, fd, number] {
                                        serve_connection(fd, number);
                                        std::lock_guard done(mutex_);
                                        finished_connections_.push_back(number);
                                    }));
    }
}

// Long runs make many connections: their ended threads are joined as new ones come.
void LoopbackHttpServer::join_finished_connections() {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        for (std::uint64_t number : finished_connections_) {
            auto it = connection_threads_.find(number);
            finished.push_back(std::move(it->second));
            connection_threads_.erase(it);
        }
        finished_connections_.clear();
    }
    // Joined after the lock is released, so other connections can record requests meanwhile; each
    // of these threads has already pushed its number and is ending.
    for (auto& thread : finished) thread.join();
}

void LoopbackHttpServer::serve_connection(int fd, std::uint64_t number) {
    // The Socket owns fd and closes it when this function returns, which is how the client sees
    // the connection end.
    Socket socket(fd, stop_fd_);
    // pending lives across requests so pipelined bytes carry over from one read_request to the
    // next.
    std::string pending;
    for (;;) {
        auto request = read_request(socket, pending);
        if (!request) return;
        request->connection = number;
        const bool head_only = request->method == "HEAD";
        // Recorded before the reply is built or sent, so waiters see requests whose reply is
        // delayed or never comes.
        record(*request);
        Reply reply = reply_for(*request);
        if (!send_reply(socket, reply, head_only)) return;
    }
}

// The handler is copied under the lock and called outside it, so a slow handler blocks no other
// connection or test call; paths with no handler get a 404 text reply.
Reply LoopbackHttpServer::reply_for(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = handlers_.find(request.path());
        if (it != handlers_.end()) handler = it->second;
    }
    if (!handler) return Reply::text(404, "not found");
    return handler(request);
}

void LoopbackHttpServer::record(RecordedRequest request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    recorded_.notify_all();
}

}  // namespace test_support
