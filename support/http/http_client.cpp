/*
 * Implements the blocking Client and Response on top of the Engine's worker thread. get reads the
 * URL into a RequestTarget, creates a Transfer shared with the engine, posts it, then waits on the
 * transfer's condition variable until the head arrives, the transfer ends or the deadline passes.
 * Response then drains the transfer's ring under its mutex and asks the engine to resume whenever
 * should_resume_locked says so. It cancels the transfer on any read failure or when abandoned.
 * Once failed_ is set, every later read fails without touching the transfer again.
 */
#include "support/http/http_client.h"

#include <algorithm>

#include "support/http/engine.h"
#include "support/http/error_text.h"
#include "support/http/request_target.h"
#include "support/http/transfer.h"

namespace support::http {
namespace {

using Clock = std::chrono::steady_clock;

// Body bytes held between the transfer thread and the reader before the transfer pauses: enough that a
// reader thread briefly kept off the CPU does not stall a fast download.
constexpr std::size_t kBodyBufferSize = 8 * 1024 * 1024;
// What read_all reserves up front at most, whatever length the server announces.
constexpr uint64_t kMaxReserve = 16 * 1024 * 1024;

// Rejects control bytes other than tab, and DEL. For example, "Agent\r\nX: y" fails at '\r'
// (0x0d), while "Agent\t1.0" passes; bytes 0x80 and above are let through.
bool valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

}  // namespace

// ---- Client

support::Result<Client> Client::build(ClientOptions options) {
    // A bad user agent is refused before any worker thread is started.
    if (!valid_header_value(options.user_agent)) return support::fail(std::string(kBuilderError));
    auto engine = Engine::start();
    if (!engine) return support::fail(std::string(kBuilderError));
    return Client(std::move(options), std::move(engine));
}

Client::Client(ClientOptions options, std::shared_ptr<Engine> engine)
    : options_(std::move(options)), engine_(std::move(engine)) {}

Client& Client::operator=(Client&& other) noexcept {
    if (this != &other) {
        // Stops the engine this client held, so its transfers still running end as failed before
        // the other client's engine is taken.
        if (engine_) engine_->stop();
        options_ = std::move(other.options_);
        engine_ = std::move(other.engine_);
    }
    return *this;
}

Client::~Client() {
    if (engine_) engine_->stop();
}

support::Result<Response> Client::get(std::string_view url_text) {
    auto target = read_request_target(url_text);
    if (!target) return support::fail(std::move(target).error());
    // Copied before *target is moved into the engine, because the error texts below still need it.
    const std::string url = target->display_url;
    // A moved-from Client has no engine, so get reports a send error instead of dereferencing
    // null.
    if (!engine_) return support::fail(error_for_url(kSendError, url));

    auto transfer = std::make_shared<Transfer>(kBodyBufferSize, options_.max_body_size);
    // The deadline is taken before add, so the single wait covers lookup, connection, redirects
    // and the head together.
    const auto deadline = Clock::now() + options_.timeout;
    engine_->add(transfer, std::move(*target), options_.user_agent);

    std::unique_lock lock(transfer->mutex);
    // Wakes on the head or on any end. A transfer that fails before its head falls through to the
    // error below.
    transfer->changed.wait_until(
        lock, deadline, [&] { return transfer->head_ready || transfer->end != Transfer::End::running; });
    if (transfer->head_ready) {
        lock.unlock();
        return Response(engine_, std::move(transfer), options_.timeout);
    }
    // Still running after the wait means the deadline passed; only then is a cancel posted.
    const bool timed_out = transfer->end == Transfer::End::running;
    // Read under the lock; it picks "error following redirect" over "error sending request".
    const bool redirect = transfer->redirect_failed;
    lock.unlock();
    if (timed_out) engine_->cancel(std::move(transfer));
    return support::fail(error_for_url(redirect ? kRedirectError : kSendError, url));
}

// ---- Response

Response::Response(std::shared_ptr<Engine> engine, std::shared_ptr<Transfer> transfer,
                   std::chrono::milliseconds timeout)
    : engine_(std::move(engine)), transfer_(std::move(transfer)), timeout_(timeout) {
    // Status and length are copied once under the lock, so the accessors need no locking later.
    std::lock_guard lock(transfer_->mutex);
    status_ = transfer_->status;
    content_length_ = transfer_->content_length;
}

Response& Response::operator=(Response&& other) noexcept {
    if (this != &other) {
        abandon();
        engine_ = std::move(other.engine_);
        transfer_ = std::move(other.transfer_);
        timeout_ = other.timeout_;
        status_ = other.status_;
        content_length_ = other.content_length_;
        failed_ = other.failed_;
    }
    return *this;
}

Response::~Response() { abandon(); }

// Only a transfer still running is cancelled. Resetting both pointers releases this response's
// share of the engine.
void Response::abandon() {
    if (!transfer_) return;
    bool running;
    {
        std::lock_guard lock(transfer_->mutex);
        running = transfer_->end == Transfer::End::running;
    }
    if (running) engine_->cancel(transfer_);
    transfer_.reset();
    engine_.reset();
}

support::Unexpected<std::string> Response::fail_read() {
    // Only the first failure cancels the transfer; later calls just return the same error. A
    // moved-from Response, with no transfer_, fails the same way.
    if (!failed_ && transfer_) {
        failed_ = true;
        engine_->cancel(transfer_);
    }
    failed_ = true;
    return support::fail(std::string(kDecodeError));
}

support::Result<std::size_t> Response::read_chunk(std::span<std::byte> buffer) {
    if (failed_ || !transfer_) return fail_read();
    // An empty buffer returns 0 without waiting, the same value as the end of the body.
    if (buffer.empty()) return std::size_t{0};
    Transfer& t = *transfer_;
    const auto deadline = Clock::now() + timeout_;

    std::unique_lock lock(t.mutex);
    // A false result means the timeout passed with nothing buffered and the transfer still
    // running, which is a read error.
    if (!t.changed.wait_until(lock, deadline,
                              [&] { return !t.ring.empty() || t.end != Transfer::End::running; })) {
        lock.unlock();
        return fail_read();
    }
    // Buffered bytes are handed out even after the transfer has ended, so bytes that arrived are
    // read before a failure is reported.
    if (!t.ring.empty()) {
        const std::size_t n = t.ring.read(buffer);
        // Decided under the lock but acted on after unlocking, so the engine is never called while
        // the transfer mutex is held.
        const bool resume = t.should_resume_locked();
        lock.unlock();
        if (resume) engine_->resume(transfer_);
        return n;
    }
    // An empty ring with a complete end gives 0; a failed end gives the read error.
    if (t.end == Transfer::End::complete) return std::size_t{0};
    lock.unlock();
    return fail_read();
}

support::Result<std::string> Response::read_all(std::chrono::milliseconds limit) {
    if (failed_ || !transfer_) return fail_read();
    Transfer& t = *transfer_;
    const auto overall = Clock::now() + limit;

    // An announced length over the bound fails before waiting for any body. For example, a
    // Content-Length of 2 MiB with max_body_size 1 MiB fails here.
    if (content_length_ && t.body_limit && *content_length_ > *t.body_limit) return fail_read();
    std::string body;
    // Reserving is capped: an announced 100 MiB reserves only 16 MiB, and the string grows past
    // that as bytes arrive.
    if (content_length_) body.reserve(static_cast<std::size_t>(std::min(*content_length_, kMaxReserve)));
    std::unique_lock lock(t.mutex);
    for (;;) {
        if (!t.ring.empty()) {
            // The ring's contents come as two spans, appended in order before the whole is
            // consumed.
            for (auto part : {t.ring.first_span(), t.ring.second_span()}) {
                body.append(reinterpret_cast<const char*>(part.data()), part.size());
            }
            t.ring.consume(t.ring.size());
            // The lock is dropped around resume and taken again before end is checked.
            if (t.should_resume_locked()) {
                lock.unlock();
                engine_->resume(transfer_);
                lock.lock();
            }
        }
        // Completion counts only once the ring is drained, so no buffered bytes are lost.
        if (t.ring.empty() && t.end == Transfer::End::complete) return body;
        if (t.end == Transfer::End::failed) break;
        const auto now = Clock::now();
        if (now >= overall) break;
        // Each wait is bounded by the client timeout or the overall deadline, whichever comes
        // first. For example, with a 30 s timeout and 5 s left of limit, it waits at most 5 s.
        if (!t.changed.wait_until(lock, std::min(now + timeout_, overall),
                                  [&] { return !t.ring.empty() || t.end != Transfer::End::running; })) {
            break;
        }
    }
    lock.unlock();
    return fail_read();
}

}  // namespace support::http
