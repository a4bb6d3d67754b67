/*
 * Starts pthreads with a stack size rounded to whole pages, an optional name and an owned body,
 * and wraps joinable ones in a move-only handle. start_thread passes a heap StartRecord to
 * thread_main. thread_main takes ownership, names the thread, sets up its alternate signal stack
 * and records its stack guard before it runs the body. run_body turns any exception that escapes
 * into a fatal report. A JoinableThread that is destroyed or overwritten before a join detaches
 * its thread.
 */
#include "support/process/thread.h"

#include <cxxabi.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

#include "support/process/alt_signal_stack.h"
#include "support/process/fatal.h"
#include "support/process/os_error.h"
#include "support/process/thread_state.h"

namespace support::process {
namespace {

// Linux keeps at most 15 bytes of a thread's name.
constexpr std::size_t kOsNameBytes = 15;

struct StartRecord {
    std::function<void()> body;
    std::optional<std::string> name;
};

void run_body(StartRecord& start) {
    try {
        start.body();
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation unwinds through here and must go on
    } catch (const std::exception& error) {
        // fatal does not return, so an escaping exception ends the whole process here.
        fatal(std::string("uncaught exception in thread: ") + error.what());
    } catch (...) {
        fatal("uncaught exception in thread");
    }
}

extern "C" void* thread_main(void* argument) {
    // Takes over the record that start_thread released; it is freed when the thread function
    // returns.
    std::unique_ptr<StartRecord> start(static_cast<StartRecord*>(argument));
    if (start->name) set_current_thread_name(*start->name);
    // The signal stack lasts while the body runs and is removed when thread_main returns, on the
    // same thread that made it, as its destructor requires.
    detail::AltSignalStack signal_stack;
    detail::record_stack_guard();
    run_body(*start);
    return nullptr;
}

// The size is raised to PTHREAD_STACK_MIN and rounded up to a whole page. largest is the biggest
// page multiple that fits in size_t, so the rounding cannot overflow; with 4096-byte pages, 10000
// becomes 12288.
std::size_t stack_size_for(std::size_t wanted) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    if (wanted < minimum) wanted = minimum;
    const std::size_t largest = static_cast<std::size_t>(-1) / page * page;
    if (wanted > largest) return largest;
    return (wanted + page - 1) / page * page;
}

class ThreadAttributes {
  public:
    ThreadAttributes() { ok_ = pthread_attr_init(&attr_) == 0; }
    ~ThreadAttributes() {
        if (ok_) pthread_attr_destroy(&attr_);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    bool ok() const { return ok_; }
    pthread_attr_t* get() { return &attr_; }

  private:
    pthread_attr_t attr_;
    bool ok_ = false;
};

support::Result<pthread_t> start_thread(std::size_t stack_bytes, std::function<void()> body,
                                        std::optional<std::string> name, bool detached) {
    ThreadAttributes attributes;
    // A failed pthread_attr_init is reported with the ENOMEM text.
    if (!attributes.ok()) return support::fail(os_error_text(ENOMEM));
    if (int error = pthread_attr_setstacksize(attributes.get(), stack_size_for(stack_bytes)); error != 0) {
        return support::fail(os_error_text(error));
    }
    if (detached) {
        if (int error = pthread_attr_setdetachstate(attributes.get(), PTHREAD_CREATE_DETACHED); error != 0) {
            return support::fail(os_error_text(error));
        }
    }
    auto start = std::make_unique<StartRecord>(StartRecord{std::move(body), std::move(name)});
    pthread_t handle;
    // If creation fails, the unique_ptr still owns the record and frees it. It is released only
    // once the thread has it.
    if (int error = pthread_create(&handle, attributes.get(), thread_main, start.get()); error != 0) {
        return support::fail(os_error_text(error));
    }
    start.release();  // the thread owns it now
    return handle;
}

}  // namespace

JoinableThread::JoinableThread(JoinableThread&& other) noexcept
    : handle_(other.handle_), joinable_(other.joinable_) {
    other.joinable_ = false;
}

JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept {
    if (this != &other) {
        // A handle that is still joinable is detached before it is overwritten, so its thread runs
        // on unjoined.
        if (joinable_) pthread_detach(handle_);
        handle_ = other.handle_;
        joinable_ = other.joinable_;
        other.joinable_ = false;
    }
    return *this;
}

JoinableThread::~JoinableThread() {
    if (joinable_) pthread_detach(handle_);
}

support::Status JoinableThread::join() {
    if (!joinable_) return support::fail("thread already joined");
    const int error = pthread_join(handle_, nullptr);
    if (error == EDEADLK) return support::fail(os_error_text(error));  // joining itself: still joinable
    // Any result other than EDEADLK, success or error, ends joinability, so a later join fails
    // with "thread already joined".
    joinable_ = false;
    if (error != 0) return support::fail(os_error_text(error));
    return {};
}

support::Result<JoinableThread> spawn_joinable(std::size_t stack_bytes, std::function<void()> body,
                                               std::optional<std::string> name) {
    auto handle = start_thread(stack_bytes, std::move(body), std::move(name), false);
    if (!handle) return support::unexpected(std::move(handle).error());
    return JoinableThread(*handle);
}

support::Status spawn_detached(std::size_t stack_bytes, std::function<void()> body,
                               std::optional<std::string> name) {
    auto handle = start_thread(stack_bytes, std::move(body), std::move(name), true);
    if (!handle) return support::unexpected(std::move(handle).error());
    return {};
}

JoinableThread spawn_joinable_or_die(std::size_t stack_bytes, std::function<void()> body,
                                     std::optional<std::string> name, std::string_view fatal_prefix,
                                     std::source_location where) {
    return expect(spawn_joinable(stack_bytes, std::move(body), std::move(name)), fatal_prefix, where);
}

void spawn_detached_or_die(std::size_t stack_bytes, std::function<void()> body,
                           std::optional<std::string> name, std::string_view fatal_prefix,
                           std::source_location where) {
    expect(spawn_detached(stack_bytes, std::move(body), std::move(name)), fatal_prefix, where);
}

void set_current_thread_name(std::string_view name) noexcept {
    // Text after an embedded NUL is dropped, because the OS name is a C string.
    if (const auto nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
    detail::set_report_name(name);
    char os_name[kOsNameBytes + 1] = {};
    const std::size_t n = detail::utf8_prefix(name, kOsNameBytes);
    // os_name is zero-filled, so the copied prefix is always terminated; e.g. a 20-byte ASCII name
    // keeps its first 15 bytes.
    for (std::size_t k = 0; k < n; ++k) os_name[k] = name[k];
    pthread_setname_np(pthread_self(), os_name);
}

std::string_view current_thread_name() noexcept {
    const detail::ThreadState& state = detail::this_thread_state();
    if (state.named) return std::string_view(state.name, state.name_size);
    // Only on the process's main thread is the thread id equal to the process id.
    if (getpid() == gettid()) return "main";
    return "<unnamed>";
}

}  // namespace support::process
