/*
 * Plays the platform's part for tests, with no windows or event loop of its own. Tasks from post()
 * wait in a mutex-guarded queue, and the test's thread drains it through run_loop, run_one,
 * run_pending or run_until. Each window the core creates is a Window record kept in windows_, and
 * HeadlessWindow writes whatever the core does to it into that record. The play_* calls stand in
 * for the platform's own events and call the newest window of a label's WindowEvents, skipping
 * windows that are destroyed or torn down. The read-out calls give back what was recorded, and
 * delivered_events parses the recorded scripts again.
 */
#include "shell/headless_backend.h"

#include <algorithm>

namespace shell {

namespace {

// delivered_events counts a recorded script as an event delivery only when it starts with this
// text and ends with ')'.
constexpr std::string_view kDeliveryPrefix = "window.__SHELL__&&window.__SHELL__.__deliver(";

}  // namespace

// ---- PlayedCall ----

bool HeadlessBackend::PlayedCall::ok() const {
    // Only the first reply counts. Text that is not JSON parses to a discarded value, which is not
    // an object, so ok() is false.
    if (replies.empty()) return false;
    auto reply = nlohmann::json::parse(replies.front(), nullptr, false);
    return reply.is_object() && reply.value("ok", false);
}

nlohmann::json HeadlessBackend::PlayedCall::value() const {
    if (replies.empty()) return nullptr;
    auto reply = nlohmann::json::parse(replies.front(), nullptr, false);
    // A reply that has no "value" field gives null, the same as no reply at all.
    if (!reply.is_object() || !reply.contains("value")) return nullptr;
    return reply["value"];
}

std::string HeadlessBackend::PlayedCall::error() const {
    if (replies.empty()) return {};
    auto reply = nlohmann::json::parse(replies.front(), nullptr, false);
    if (!reply.is_object() || !reply.contains("error") || !reply["error"].is_string()) return {};
    return reply["error"].get<std::string>();
}

// ---- the window ----

class HeadlessBackend::HeadlessWindow final : public BackendWindow {
  public:
    explicit HeadlessWindow(Window& state) : state_(state) {}
    // The Window record outlives this object in windows_, so the flag makes later play_* calls
    // skip the window while tests can still read it.
    ~HeadlessWindow() override { state_.torn_down = true; }

    support::Status eval_script(std::string_view script) override {
        // Scripts are only recorded and never run, which is why delivered_events parses them
        // afterwards.
        state_.evaluated_scripts.emplace_back(script);
        return {};
    }
    support::Status print() override {
        ++state_.print_count;
        return {};
    }
    support::Status set_inner_size(LogicalSize size) override {
        state_.sizes_set.push_back(size);
        return {};
    }
    support::Status focus() override {
        ++state_.focus_count;
        return {};
    }
    std::string current_url() const override { return state_.current_url; }

  private:
    Window& state_;
};

// ---- Backend ----

HeadlessBackend::HeadlessBackend() : main_thread_(std::this_thread::get_id()) {}

HeadlessBackend::~HeadlessBackend() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        dropped.swap(queue_);
    }
}

bool HeadlessBackend::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// post may be called from any thread; the notify wakes a run_until that is waiting on wake_.
support::Status HeadlessBackend::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) return support::fail("event loop is not running");
        queue_.push_back(std::move(task));
    }
    wake_.notify_all();
    return {};
}

support::Result<std::unique_ptr<BackendWindow>> HeadlessBackend::create_window(const WindowSpec& spec,
                                                                               WindowEvents& events) {
    // The failure is one-shot: it is cleared here, so only the next create_window fails.
    if (fail_next_window_) {
        std::string error = std::move(*fail_next_window_);
        fail_next_window_.reset();
        return support::fail(std::move(error));
    }
    // The record is owned by windows_ for the back end's whole life, so HeadlessWindow's reference
    // stays valid and a window stays readable after it is destroyed.
    auto state = std::make_unique<Window>();
    state->spec = spec;
    state->current_url = spec.start_url;
    state->events = &events;
    Window& window = *state;
    windows_.push_back(std::move(state));
    return std::unique_ptr<BackendWindow>(std::make_unique<HeadlessWindow>(window));
}

void HeadlessBackend::set_asset_handler(AssetHandler handler) { asset_handler_ = std::move(handler); }

void HeadlessBackend::set_default_window_icon(const WindowIcon& icon) { default_window_icon_ = icon; }

int HeadlessBackend::run_loop(std::function<void()> on_ready) {
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    if (on_ready) on_ready();
    run_pending();
    // The driver is moved out, so it runs at most once. It is skipped when on_ready or the first
    // tasks already asked to quit.
    if (driver_ && !stop_requested_) {
        auto driver = std::move(driver_);
        driver(*this);
    }
    run_pending();

    std::deque<std::function<void()>> dropped;
    // The first quit request wins: quit_loop(3) followed by quit_loop(0) returns 3. The loop
    // returns kIdleExit when no quit was asked for.
    int status = kIdleExit;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        accepting_ = false;
        dropped.swap(queue_);
        if (!quit_requests_.empty()) status = quit_requests_.front();
    }
    return status;
}

// This does not stop the running task; run_one checks stop_requested_ before taking each next one.
void HeadlessBackend::quit_loop(int status) {
    std::lock_guard lock(mutex_);
    quit_requests_.push_back(status);
    stop_requested_ = true;
}

void HeadlessBackend::end_process(int status) {
    std::lock_guard lock(mutex_);
    // Only the first status is kept; later calls leave it as it is.
    if (!ended_status_) ended_status_ = status;
}

// ---- driving the loop ----

void HeadlessBackend::set_driver(std::function<void(HeadlessBackend&)> driver) {
    driver_ = std::move(driver);
}

void HeadlessBackend::stop_taking_tasks() {
    // The lock is declared after dropped, so it is released before the dropped tasks are
    // destroyed.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    accepting_ = false;
    dropped.swap(queue_);
}

void HeadlessBackend::fail_next_window(std::string error_text) { fail_next_window_ = std::move(error_text); }

// The task runs outside the lock so that it can post again. Its new tasks run in the same
// run_pending pass unless a quit was requested.
bool HeadlessBackend::run_one() {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (stop_requested_ || queue_.empty()) return false;
        task = std::move(queue_.front());
        queue_.pop_front();
    }
    task();
    return true;
}

std::size_t HeadlessBackend::run_pending() {
    std::size_t ran = 0;
    while (run_one()) ++ran;
    return ran;
}

// Runs the queue and checks pred, then sleeps until a task arrives or the deadline passes. Once a
// quit is requested, new tasks no longer wake it, so it waits out the deadline.
bool HeadlessBackend::run_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        run_pending();
        if (pred()) return true;
        std::unique_lock lock(mutex_);
        // On timeout it drains the queue once more and returns pred's last answer.
        if (!wake_.wait_until(lock, deadline, [this] { return !queue_.empty() && !stop_requested_; })) {
            lock.unlock();
            run_pending();
            return pred();
        }
    }
}

std::size_t HeadlessBackend::queued_tasks() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool HeadlessBackend::loop_running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::vector<int> HeadlessBackend::quit_requests() const {
    std::lock_guard lock(mutex_);
    return quit_requests_;
}

std::optional<int> HeadlessBackend::ended_status() const {
    std::lock_guard lock(mutex_);
    return ended_status_;
}

// ---- playing a page ----

HeadlessBackend::Window* HeadlessBackend::find(std::string_view label) {
    // The newest window of the label: a label may come back after its window was closed.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if ((*it)->spec.settings.label == label) return it->get();
    }
    return nullptr;
}

const HeadlessBackend::Window* HeadlessBackend::find(std::string_view label) const {
    // The const overload reuses the mutable search, which changes nothing.
    return const_cast<HeadlessBackend*>(this)->find(label);
}

void HeadlessBackend::navigate(std::string_view label, std::string url) {
    Window* window = find(label);
    if (!window || window->destroyed || window->torn_down) return;
    // The URL is set before the commit is reported, so the core's handler reads the new address
    // through current_url().
    window->current_url = std::move(url);
    window->events->on_page_committed();
}

void HeadlessBackend::play_page_process_ended(std::string_view label) {
    Window* window = find(label);
    if (!window || window->destroyed || window->torn_down) return;
    window->events->on_page_process_ended();
}

std::shared_ptr<HeadlessBackend::PlayedCall> HeadlessBackend::play_message(std::string_view label,
                                                                           std::string body) {
    auto played = std::make_shared<PlayedCall>();
    Window* window = find(label);
    if (!window || window->destroyed || window->torn_down) return played;
    // The reply holds the call only weakly, so a reply made after the test dropped its PlayedCall
    // is discarded. All replies are kept, so a test can see whether a call was answered more than
    // once.
    std::weak_ptr<PlayedCall> weak = played;
    window->events->on_script_message(body, [weak](std::string reply) {
        if (auto call = weak.lock()) call->replies.push_back(std::move(reply));
    });
    return played;
}

std::shared_ptr<HeadlessBackend::PlayedCall> HeadlessBackend::play_command(std::string_view label,
                                                                           std::string_view command,
                                                                           std::string args_json) {
    const Window* window = find(label);
    // The window's own key lets the message pass the core's key check; an unknown label gives an
    // empty key, and play_message then returns an empty call.
    std::string key = window ? window->spec.ipc_key : std::string();
    nlohmann::json message = {{"key", key},
                              {"id", 1},
                              {"cmd", command},
                              {"args", nlohmann::json::parse(args_json, nullptr, false)}};
    // Text that is not JSON goes to the core as a JSON string in place of the args.
    if (message["args"].is_discarded()) message["args"] = args_json;  // not JSON: sent as a string
    return play_message(label, message.dump());
}

std::optional<DownloadDestination> HeadlessBackend::play_download_requested(std::string_view label,
                                                                            std::string_view url,
                                                                            std::filesystem::path proposed) {
    Window* window = find(label);
    if (!window || window->destroyed || window->torn_down) return std::nullopt;
    return window->events->on_download_requested(url, std::move(proposed));
}

void HeadlessBackend::play_download_finished(std::string_view label, std::string_view url, bool success) {
    Window* window = find(label);
    if (!window || window->destroyed || window->torn_down) return;
    window->events->on_download_finished(url, success);
}

BackendNewWindowAnswer HeadlessBackend::play_new_window(std::string_view label, std::string_view url,
                                                        NewWindowFeatures features) {
    Window* window = find(label);
    if (!window || window->destroyed || window->torn_down) return {};
    return window->events->on_new_window(url, features);
}

bool HeadlessBackend::play_close_request(std::string_view label) {
    Window* window = find(label);
    if (!window || window->destroyed || window->torn_down) return false;
    // When the close is not vetoed, this plays the back end's part from the WindowEvents contract:
    // the window is marked destroyed and then gets its Destroyed signal.
    if (window->events->on_close_requested()) return true;
    window->destroyed = true;
    WindowSignal destroyed;
    destroyed.kind = WindowSignalKind::Destroyed;
    window->events->on_signal(destroyed);
    return false;
}

void HeadlessBackend::play_signal(std::string_view label, const WindowSignal& signal) {
    Window* window = find(label);
    if (!window || window->destroyed || window->torn_down) return;
    // Once Destroyed has been played, every later play_* call for this window is skipped.
    if (signal.kind == WindowSignalKind::Destroyed) window->destroyed = true;
    window->events->on_signal(signal);
}

AssetResponse HeadlessBackend::play_asset_request(std::string url, std::optional<std::string> origin) {
    // With no handler set, every request gets a 404 with an empty body.
    if (!asset_handler_) return AssetResponse{404, "text/plain", {}, {}};
    return asset_handler_(AssetRequest{std::move(url), std::move(origin)});
}

// ---- reading what the shell did ----

std::vector<std::string> HeadlessBackend::window_labels() const {
    std::vector<std::string> labels;
    // Lists every window ever created, in creation order, including destroyed ones and labels that
    // repeat.
    for (const auto& window : windows_) labels.push_back(window->spec.settings.label);
    return labels;
}

const HeadlessBackend::Window* HeadlessBackend::window(std::string_view label) const { return find(label); }

std::vector<HeadlessBackend::DeliveredEvent> HeadlessBackend::delivered_events(std::string_view label) const {
    std::vector<DeliveredEvent> events;
    const Window* window = find(label);
    // Destroyed and torn-down windows are read too.
    if (!window) return events;
    for (const auto& script : window->evaluated_scripts) {
        if (!script.starts_with(kDeliveryPrefix) || !script.ends_with(')')) continue;
        std::string_view arguments(script);
        arguments.remove_prefix(kDeliveryPrefix.size());
        arguments.remove_suffix(1);
        // The arguments are read as a JSON array: __deliver("ready",[1,2],{"a":1}) gives the name
        // "ready", the listener ids 1 and 2, and the payload {"a":1}. A script that does not parse
        // to three items is skipped.
        auto parsed = nlohmann::json::parse("[" + std::string(arguments) + "]", nullptr, false);
        if (parsed.is_discarded() || parsed.size() != 3) continue;
        DeliveredEvent event;
        event.name = parsed[0].get<std::string>();
        event.listener_ids = parsed[1].get<std::vector<std::uint64_t>>();
        event.payload = parsed[2];
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace shell
