// An in-memory back end for tests of everything above the platform: no display, no web engine.
//
// The thread that constructs it is its main thread and must be the one that calls run_loop (App::run).
// Tasks posted to it wait in a queue until the loop, or a test through run_pending()/run_until(), runs
// them. Pages run no script: a test plays what a page would send (command calls, downloads, new-window
// requests, window signals, the end of a page's web process) and reads what the shell did (windows built,
// scripts evaluated, events delivered, exit requested).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/backend.h"

namespace shell {

class HeadlessBackend final : public Backend {
  public:
    // run_loop's status when the test's driver returned and the queue ran dry without any exit request.
    static constexpr int kIdleExit = -1;

    // What a played command call got back: every reply the shell made (there must be exactly one).
    struct PlayedCall {
        std::vector<std::string> replies;

        bool answered_once() const { return replies.size() == 1; }
        bool ok() const;
        // The answer's value (ok) as JSON, or null.
        nlohmann::json value() const;
        // The rejection's text (not ok), or "".
        std::string error() const;
    };

    // An event the shell handed to a page, read back from its delivery script.
    struct DeliveredEvent {
        std::string name;
        std::vector<std::uint64_t> listener_ids;
        nlohmann::json payload;
    };

    // One window as the shell created it.
    struct Window {
        WindowSpec spec;
        std::string current_url;
        std::vector<std::string> evaluated_scripts;
        std::vector<LogicalSize> sizes_set;
        int print_count = 0;
        int focus_count = 0;
        bool destroyed = false;  // by a close request that was not vetoed
        bool torn_down = false;  // the shell released the window
        WindowEvents* events = nullptr;
    };

    HeadlessBackend();
    ~HeadlessBackend() override;

    // ---- Backend ----
    bool is_main_thread() const override;
    support::Status post(std::function<void()> task) override;
    support::Result<std::unique_ptr<BackendWindow>> create_window(const WindowSpec& spec,
                                                                  WindowEvents& events) override;
    void set_asset_handler(AssetHandler handler) override;
    void set_default_window_icon(const WindowIcon& icon) override;
    int run_loop(std::function<void()> on_ready) override;
    void quit_loop(int status) override;
    void end_process(int status) override;

    // ---- Test API (main thread unless said otherwise) ----

    // Called by run_loop after on_ready and the tasks it queued; the loop then runs what is left and ends
    // (with kIdleExit when nobody asked for an exit).
    void set_driver(std::function<void(HeadlessBackend&)> driver);
    // From now on the loop takes no more tasks, as when it has ended (queued ones are dropped).
    void stop_taking_tasks();
    // Makes create_window fail with this text (once).
    void fail_next_window(std::string error_text);

    // Runs queued tasks until the queue is empty or the loop has been asked to stop. Returns how many ran.
    std::size_t run_pending();
    // Runs tasks, waiting for tasks from other threads, until pred() holds or the time is up.
    bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
    std::size_t queued_tasks() const;

    // The page of a window moves to `url` and commits (its event listeners are dropped).
    void navigate(std::string_view label, std::string url);
    // The web process of a window's page ends on its own. A real back end then loads the page again; play
    // the commit of the restored document with navigate(label, its URL).
    void play_page_process_ended(std::string_view label);
    // A page's message as the channel delivers it, key and all.
    std::shared_ptr<PlayedCall> play_message(std::string_view label, std::string body);
    // A page's invoke(cmd, args) from the window's current page, with the right key.
    std::shared_ptr<PlayedCall> play_command(std::string_view label, std::string_view command,
                                             std::string args_json = "{}");
    std::optional<DownloadDestination> play_download_requested(std::string_view label, std::string_view url,
                                                               std::filesystem::path proposed);
    void play_download_finished(std::string_view label, std::string_view url, bool success);
    BackendNewWindowAnswer play_new_window(std::string_view label, std::string_view url,
                                           NewWindowFeatures features = {});
    // A close request; returns whether it was vetoed. Not vetoed: the window is destroyed and Destroyed is
    // reported.
    bool play_close_request(std::string_view label);
    void play_signal(std::string_view label, const WindowSignal& signal);
    AssetResponse play_asset_request(std::string url, std::optional<std::string> origin = {});

    // Windows in creation order (destroyed ones included).
    std::vector<std::string> window_labels() const;
    const Window* window(std::string_view label) const;
    // Events delivered to the window's page, in order.
    std::vector<DeliveredEvent> delivered_events(std::string_view label) const;

    bool loop_running() const;
    // Statuses given to quit_loop, in order (the loop stops at the first).
    std::vector<int> quit_requests() const;
    // The status end_process was called with.
    std::optional<int> ended_status() const;
    // The default window icon the shell set, if any.
    const std::optional<WindowIcon>& default_window_icon() const { return default_window_icon_; }

  private:
    class HeadlessWindow;
    Window* find(std::string_view label);
    const Window* find(std::string_view label) const;
    bool run_one();

    std::thread::id main_thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool accepting_ = true;
    bool running_ = false;
    bool stop_requested_ = false;
    std::vector<int> quit_requests_;
    std::optional<int> ended_status_;

    std::function<void(HeadlessBackend&)> driver_;
    std::optional<std::string> fail_next_window_;
    AssetHandler asset_handler_;
    std::optional<WindowIcon> default_window_icon_;
    std::vector<std::unique_ptr<Window>> windows_;
};

}  // namespace shell
