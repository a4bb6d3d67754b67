// The launcher's waiting room: one thread with a GLib main context of its own on which the launcher's
// children are reaped and its D-Bus requests report back, so that no caller ever waits for them.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "support/core/result.h"

namespace shell::detail {

// How many programs and file-manager requests may be in flight at once. A page may call the launcher as
// often as it likes, and an opener that does not return (one that stays until the browser it started
// exits, say) would otherwise leave one more process behind per call. A person clicking links keeps a
// few in flight at most.
inline constexpr std::size_t kMaxLaunchesInFlight = 16;

// One place among the kMaxLaunchesInFlight, given back when the ticket goes.
class WatchTicket {
  public:
    WatchTicket() = default;
    explicit WatchTicket(std::atomic<std::size_t>* in_flight) : in_flight_(in_flight) {}
    WatchTicket(WatchTicket&& other) noexcept : in_flight_(other.in_flight_) { other.in_flight_ = nullptr; }
    WatchTicket& operator=(WatchTicket&& other) noexcept;
    WatchTicket(const WatchTicket&) = delete;
    WatchTicket& operator=(const WatchTicket&) = delete;
    ~WatchTicket() { release(); }

    void release();

  private:
    std::atomic<std::size_t>* in_flight_ = nullptr;
};

class LaunchWatch {
  public:
    // The process's one watch, started on first use; it runs until the process ends, since children
    // and requests may outlive every application that started them. A thread that cannot be started is
    // fatal.
    static LaunchWatch& get();

    // A place for one more program or request; fails with "too many launches in flight ({max})".
    support::Result<WatchTicket> admit();

    // Reaps the started child `pid` when it ends and then calls `exited` with its wait status, on the
    // watch's thread; the ticket is given back before the call.
    void watch_child(pid_t pid, WatchTicket ticket, std::function<void(int wait_status)> exited);

    // Runs `start` on the watch's thread; GIO operations begun there report back there.
    void run_on_watch_thread(std::function<void()> start);

    // How many places are taken now.
    std::size_t in_flight() const { return in_flight_.load(); }

  private:
    LaunchWatch();
    void run();

    GMainContext* context_;
    std::atomic<std::size_t> in_flight_{0};
};

// "too many launches in flight (16)".
std::string too_many_launches_text();

}  // namespace shell::detail
