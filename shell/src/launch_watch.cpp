/*
 * Keeps one detached thread that turns a private GLib main context forever, and counts launches in
 * flight with an atomic counter capped at kMaxLaunchesInFlight. A caller first takes a WatchTicket
 * from admit(), which holds one place. watch_child hands that ticket and an exit callback to a
 * child-watch source, and the place comes back when the child is reaped. run_on_watch_thread
 * queues a one-shot idle source on the same context, so work started there gets its callbacks on
 * the watch thread.
 */
#include "shell/src/launch_watch.h"

#include <memory>
#include <string>
#include <utility>

#include "support/process/thread.h"

namespace shell::detail {

namespace {

// The source owns this; its destroy notify deletes it.
struct WatchedChild {
    WatchTicket ticket;
    std::function<void(int)> exited;
};

void on_child_exited(GPid pid, gint wait_status, gpointer data) {
    auto& child = *static_cast<WatchedChild*>(data);
    g_spawn_close_pid(pid);
    // Released before the call, so an `exited` that admits a new launch finds the place free.
    child.ticket.release();
    auto exited = std::move(child.exited);
    if (exited) exited(wait_status);
}

gboolean run_once(gpointer data) {
    auto& start = *static_cast<std::function<void()>*>(data);
    // The function is emptied before it runs, so it runs at most once even if the source fires
    // again.
    if (start) std::exchange(start, nullptr)();
    return G_SOURCE_REMOVE;
}

}  // namespace

WatchTicket& WatchTicket::operator=(WatchTicket&& other) noexcept {
    if (this != &other) {
        // Without the self-check, self-assignment would give the place back and then take a null
        // pointer, losing the place.
        release();
        in_flight_ = std::exchange(other.in_flight_, nullptr);
    }
    return *this;
}

void WatchTicket::release() {
    // The pointer is nulled as it is read, so a second release, or the destructor after release,
    // gives back nothing.
    if (in_flight_) std::exchange(in_flight_, nullptr)->fetch_sub(1);
}

std::string too_many_launches_text() {
    return "too many launches in flight (" + std::to_string(kMaxLaunchesInFlight) + ")";
}

LaunchWatch& LaunchWatch::get() {
    // Never destroyed: the thread runs on while the process ends.
    static LaunchWatch* const watch = new LaunchWatch();
    return *watch;
}

LaunchWatch::LaunchWatch() : context_(g_main_context_new()) {
    support::process::spawn_detached_or_die(
        support::process::kBackgroundThreadStackBytes, [this] { run(); }, "launch-watch");
}

void LaunchWatch::run() {
    // Made thread-default so GIO operations begun on this thread report back to this context.
    g_main_context_push_thread_default(context_);
    for (;;) g_main_context_iteration(context_, TRUE);
}

support::Result<WatchTicket> LaunchWatch::admit() {
    std::size_t now = in_flight_.load();
    do {
        if (now >= kMaxLaunchesInFlight) return support::fail(too_many_launches_text());
    } while (!in_flight_.compare_exchange_weak(now, now + 1));
    return WatchTicket(&in_flight_);
}

void LaunchWatch::watch_child(pid_t pid, WatchTicket ticket, std::function<void(int wait_status)> exited) {
    GSource* source = g_child_watch_source_new(pid);
    g_source_set_callback(source, G_SOURCE_FUNC(on_child_exited),
                          new WatchedChild{std::move(ticket), std::move(exited)},
                          [](gpointer data) { delete static_cast<WatchedChild*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
}

void LaunchWatch::run_on_watch_thread(std::function<void()> start) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(start)),
                          [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
}

}  // namespace shell::detail
