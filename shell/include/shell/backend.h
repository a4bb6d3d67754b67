// The interface between the shell's core and a platform back end (GTK + WebKitGTK, or headless).
//
// Threads: the back end's main thread is the one that runs run_loop(). Every WindowEvents callback is made
// on it, and the core calls BackendWindow operations only on it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_protocol.h"
#include "shell/context.h"
#include "shell/window.h"
#include "support/core/result.h"

namespace shell {

using AssetHandler = std::function<AssetResponse(const AssetRequest&)>;

// Everything a back end needs to create one window with its webview.
struct WindowSpec {
    // Every setting; the handlers are left empty here (the core calls them through WindowEvents).
    WebviewWindowBuilder settings{"", WebviewUrl::local("")};
    // The URL to load first: app://localhost/<path> for a local page, the external URL's href otherwise.
    std::string start_url;
    // Main frame only, at document start, in the page's own script world, in this order: the page API
    // scripts, the plugins' scripts, the window's own page scripts.
    std::vector<std::string> document_start_scripts;
    // Whether each document of the main frame gets the bridge's port (false when the application has no
    // page API, so that no page talks to the shell).
    bool page_port = false;
    // The per-process key; the web process's half of the bridge puts it into every message, and back ends
    // that play page messages themselves (headless tests) do the same.
    std::string ipc_key;
};

// Where a download goes: the path, and whether the download handler reserved it (DownloadRequested).
struct DownloadDestination {
    std::filesystem::path path;
    bool reserved = false;
    friend bool operator==(const DownloadDestination&, const DownloadDestination&) = default;
};

// A back end's answer to a new-window request.
class BackendWindow;
struct BackendNewWindowAnswer {
    NewWindowAnswer answer = NewWindowAnswer::Deny;
    BackendWindow* window = nullptr;  // Create: the window that takes the new page
};

// The core's side of one window; the back end calls it on the main thread.
class WindowEvents {
  public:
    virtual ~WindowEvents() = default;

    // A message from the page's channel: `body` is the text the page API passed to postMessage. `reply`
    // answers the page's postMessage promise with a JSON text ({"ok":true,"value":...} or
    // {"ok":false,"error":"..."}). It is called at most once, on the main thread; a message that is dropped
    // is never answered. An unanswered reply may be destroyed on another thread once the loop has ended.
    virtual void on_script_message(std::string_view body,
                                   std::function<void(std::string reply_json)> reply) = 0;

    // A download asks where to go: the destination to use, or nothing to cancel it.
    virtual std::optional<DownloadDestination> on_download_requested(std::string_view url,
                                                                     std::filesystem::path proposed) = 0;
    // Exactly once per download (WebKit's failed + finished pair is one finished(false)).
    virtual void on_download_finished(std::string_view url, bool success) = 0;

    virtual BackendNewWindowAnswer on_new_window(std::string_view url, const NewWindowFeatures& features) = 0;

    // A close request: true when vetoed (the window stays open). Otherwise the back end destroys the window
    // and then reports on_signal(Destroyed).
    virtual bool on_close_requested() = 0;

    // Every other signal (Resized, Moved, Destroyed, Focused, ScaleFactorChanged, DragDrop, ThemeChanged).
    // After Destroyed the back end makes no further call for this window.
    virtual void on_signal(const WindowSignal& signal) = 0;

    // The main frame committed a new document: the page's event listeners are gone.
    virtual void on_page_committed() = 0;

    // The web process that showed the page ended on its own (a crash, its memory limit), and the back end
    // loads the page again: the next commit is the document that was shown, restored.
    virtual void on_page_process_ended() = 0;
};

// One native window with its webview. The core destroys the object to tear the window down (without any
// further WindowEvents call); it never does so from inside a WindowEvents callback of the same window.
class BackendWindow {
  public:
    virtual ~BackendWindow() = default;
    virtual support::Status eval_script(std::string_view script) = 0;
    virtual support::Status print() = 0;
    virtual support::Status set_inner_size(LogicalSize size) = 0;
    virtual support::Status focus() = 0;
    // The webview's current URI ("" when it has none yet).
    virtual std::string current_url() const = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Whether the caller is the back end's main (event-loop) thread.
    virtual bool is_main_thread() const = 0;
    // Queues the task on the event loop (also when called from the main thread). Fails once the loop no
    // longer takes tasks (e.g. "event loop is not running"); the task is then dropped.
    virtual support::Status post(std::function<void()> task) = 0;
    // Main thread only. `events` outlives the returned window.
    virtual support::Result<std::unique_ptr<BackendWindow>> create_window(const WindowSpec& spec,
                                                                          WindowEvents& events) = 0;
    // Serves the asset scheme ("app") for every webview; set before the loop runs.
    virtual void set_asset_handler(AssetHandler handler) = 0;
    // The icon of every window that has none of its own (the context's default window icon); set before
    // the first window is created. An icon whose pixels do not match its size is not used.
    virtual void set_default_window_icon(const WindowIcon& icon) = 0;
    // Runs the event loop on the calling thread; `on_ready` is called once, from the loop, when it is
    // ready. Returns the status given to quit_loop when the loop has stopped; tasks still queued then are
    // dropped and later posts fail.
    virtual int run_loop(std::function<void()> on_ready) = 0;
    // Stops the loop with the status once the running task returns (main thread).
    virtual void quit_loop(int status) = 0;
    // Ends the process with the status (the headless back end records it instead). When an exit is
    // requested after the loop has ended, the core first destroys every window (possibly from inside a
    // callback of one of them, on whatever thread asked) and then calls this: a real back end must not
    // return from it.
    virtual void end_process(int status) = 0;
};

}  // namespace shell
