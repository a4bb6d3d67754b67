// Threads with a chosen stack size and a name.
//
// A thread made here carries its name for fatal reports (and, cut to 15 bytes, as its OS name), and gets
// an alternate signal stack and its stack guard recorded, so that a stack overflow in it is reported as
// "thread '{name}' has overflowed its stack" once process_startup has installed the handler.
// An exception that escapes the thread's body is a fatal error.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "support/core/result.h"

namespace support::process {

// 8 MiB: the stack of the start-up thread that builds the application context.
inline constexpr std::size_t kLargeThreadStackBytes = 8 * 1024 * 1024;
// 2 MiB: the stack of detached background threads (version check, installer downloads).
inline constexpr std::size_t kBackgroundThreadStackBytes = 2 * 1024 * 1024;

// Fatal prefixes used by the client when a thread cannot be started.
inline constexpr std::string_view kLargeThreadSpawnFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kSpawnFailed = "failed to spawn thread";

class JoinableThread {
  public:
    JoinableThread(JoinableThread&& other) noexcept;
    JoinableThread& operator=(JoinableThread&& other) noexcept;
    JoinableThread(const JoinableThread&) = delete;
    JoinableThread& operator=(const JoinableThread&) = delete;
    // A thread that was never joined is detached: it runs on, owning its body.
    ~JoinableThread();

    // Waits for the thread to end. Fails with the system's error text, or when already joined.
    support::Status join();
    bool joinable() const { return joinable_; }

  private:
    friend support::Result<JoinableThread> spawn_joinable(std::size_t, std::function<void()>,
                                                          std::optional<std::string>);
    explicit JoinableThread(pthread_t handle) : handle_(handle), joinable_(true) {}

    pthread_t handle_{};
    bool joinable_ = false;
};

// Starts a thread with at least stack_bytes of stack (rounded up to whole pages and to the system's
// minimum). Fails with the system's error text, e.g. "Resource temporarily unavailable (os error 11)".
support::Result<JoinableThread> spawn_joinable(std::size_t stack_bytes, std::function<void()> body,
                                               std::optional<std::string> name);

support::Status spawn_detached(std::size_t stack_bytes, std::function<void()> body,
                               std::optional<std::string> name = {});

// As above; a thread that cannot be started is fatal with "{fatal_prefix}: {system error}".
JoinableThread spawn_joinable_or_die(std::size_t stack_bytes, std::function<void()> body,
                                     std::optional<std::string> name, std::string_view fatal_prefix,
                                     std::source_location where = std::source_location::current());

void spawn_detached_or_die(std::size_t stack_bytes, std::function<void()> body,
                           std::optional<std::string> name = {}, std::string_view fatal_prefix = kSpawnFailed,
                           std::source_location where = std::source_location::current());

// Names the calling thread for fatal reports and sets its OS name (cut to 15 bytes). For threads that
// were not made here.
void set_current_thread_name(std::string_view name) noexcept;

// The name fatal reports give the calling thread: its given name, "main" on the process's main thread,
// else "<unnamed>".
std::string_view current_thread_name() noexcept;

}  // namespace support::process
