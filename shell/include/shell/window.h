// Windows and webviews: the builder with every setting, the handles, and the signals a window sends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/core/result.h"
#include "support/url/url.h"

namespace shell {

class ClientHandle;
class WebviewWindow;

namespace detail {
class Runtime;
struct WindowRecord;
}  // namespace detail

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The page a webview starts on: one of the application's own pages, served by the shell's asset scheme as
// app://localhost/<path>, or an external URL.
struct WebviewUrl {
    enum Kind { Local, External };
    Kind kind = Local;
    std::string local_path;                         // Local: "update.html" (a leading "/" is ignored)
    std::optional<support::url::Url> external_url;  // External

    static WebviewUrl local(std::string path) { return WebviewUrl{Local, std::move(path), std::nullopt}; }
    static WebviewUrl external(support::url::Url url) { return WebviewUrl{External, {}, std::move(url)}; }
};

// ---- Downloads ----

// The webview asks where to save a download; the handler may replace `destination`. A destination at
// which something exists is never written over: the download fails. Except when the handler sets
// `destination_reserved`: it has created the destination itself, as an empty file for this download alone
// (exclusively, so that no other download can be given the name). The complete download then replaces
// that file, and a download that fails removes it; a handler that reserves and then cancels removes it
// itself.
struct DownloadRequested {
    support::url::Url url;
    std::filesystem::path destination;
    bool destination_reserved = false;
};

// A download has ended. `path` is the final path when the back end knows it (the GTK back end never does).
struct DownloadFinished {
    support::url::Url url;
    std::optional<std::filesystem::path> path;
    bool success = false;
};

using DownloadSignal = std::variant<DownloadRequested*, const DownloadFinished*>;

class Webview;
// Called on the main thread; the answer allows (true) or cancels (false) a requested download and has no
// effect for a finished one.
using DownloadHandler = std::function<bool(const Webview&, DownloadSignal)>;

// ---- New windows ----

struct NewWindowFeatures {
    std::optional<LogicalPosition> position;
    std::optional<LogicalSize> size;
};

enum class NewWindowAnswer { Allow, Deny, Create };

struct NewWindowResponse {
    NewWindowAnswer answer = NewWindowAnswer::Deny;
    std::shared_ptr<WebviewWindow> window;  // Create: the window that takes the new page

    static NewWindowResponse allow() { return {NewWindowAnswer::Allow, nullptr}; }
    static NewWindowResponse deny() { return {NewWindowAnswer::Deny, nullptr}; }
    static NewWindowResponse create(WebviewWindow window);
};

// Called on the main thread whenever a page asks for a new window.
using NewWindowHandler = std::function<NewWindowResponse(const support::url::Url&, const NewWindowFeatures&)>;

// ---- The builder ----

// Every setting of a window and its one webview. Both bear `label`.
struct WebviewWindowBuilder {
    WebviewWindowBuilder(std::string label, WebviewUrl url) : label(std::move(label)), url(std::move(url)) {}

    std::string label;
    WebviewUrl url;
    std::optional<std::string> user_agent;
    std::string title;
    bool title_hidden = false;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool closable = true;
    bool decorations = true;
    bool transparent = false;              // the window
    std::optional<Rgba> background_color;  // the window
    bool always_on_top = false;
    bool shadow = true;
    bool centered = false;
    bool visible = true;
    bool focused = true;
    bool webview_transparent = false;
    std::optional<Rgba> webview_background_color;
    // Main frame only, at the start of every document, after the shell's own scripts, in this order.
    std::vector<std::string> page_scripts;
    DownloadHandler download_handler;
    NewWindowHandler new_window_handler;

    WebviewWindowBuilder& add_page_script(std::string script) {
        page_scripts.push_back(std::move(script));
        return *this;
    }
    WebviewWindowBuilder& set_download_handler(DownloadHandler handler) {
        download_handler = std::move(handler);
        return *this;
    }
    WebviewWindowBuilder& set_new_window_handler(NewWindowHandler handler) {
        new_window_handler = std::move(handler);
        return *this;
    }
};

// ---- Window signals ----

// Handed with a close request; any listener may keep the window open. The shell reads the veto after every
// listener (and its own handling) has run.
class CloseRequestApi {
  public:
    CloseRequestApi() : vetoed_(std::make_shared<bool>(false)) {}
    void prevent_close() const { *vetoed_ = true; }
    bool is_close_prevented() const { return *vetoed_; }

  private:
    std::shared_ptr<bool> vetoed_;
};

enum class WindowSignalKind {
    Resized,
    Moved,
    CloseRequested,
    Destroyed,
    Focused,
    ScaleFactorChanged,
    DragDrop,
    ThemeChanged
};

enum class Theme { Light, Dark };

struct WindowSignal {
    WindowSignalKind kind = WindowSignalKind::Resized;
    LogicalSize size;                          // Resized
    LogicalPosition position;                  // Moved, DragDrop
    bool focused = false;                      // Focused: gained (true) or lost (false)
    double scale_factor = 1.0;                 // ScaleFactorChanged
    std::vector<std::filesystem::path> paths;  // DragDrop
    Theme theme = Theme::Light;                // ThemeChanged
    std::optional<CloseRequestApi> close;      // CloseRequested

    bool is_close_request() const { return kind == WindowSignalKind::CloseRequested; }
    // Keeps the window open; does nothing for other signals.
    void prevent_close() const {
        if (close) close->prevent_close();
    }
};

// Called on the main thread with every signal of the window it is registered on.
using WindowEventListener = std::function<void(const WindowSignal&)>;

// ---- Handles ----

// A webview: its label, its window's label and the application it belongs to.
class Webview {
  public:
    const std::string& label() const { return label_; }
    const std::string& window_label() const { return window_label_; }
    ClientHandle handle() const;
    // On the main thread the script is evaluated before this returns; from other threads it is posted.
    support::Status eval_script(std::string_view script) const;

  private:
    friend class detail::Runtime;
    Webview(std::shared_ptr<detail::Runtime> runtime, std::string label, std::string window_label)
        : runtime_(std::move(runtime)), label_(std::move(label)), window_label_(std::move(window_label)) {}

    std::shared_ptr<detail::Runtime> runtime_;
    std::string label_;
    std::string window_label_;
};

// A window with its one webview. Operations on a window that no longer exists fail with a text naming it.
// On the main thread eval_script, print, set_size and focus act before they return; from other threads
// they are posted to the main thread, and only a failure to post is reported.
class WebviewWindow {
  public:
    const std::string& label() const { return label_; }
    Webview webview() const;
    ClientHandle handle() const;

    support::Status eval_script(std::string_view script) const;
    // Like eval_script, for a script that belongs to the document the webview shows. A webview that has
    // not yet committed its first document has no page to run the script in (only WebKit's empty start
    // document): the script is then held and evaluated in the first document the webview commits. When the
    // web process of the document shown ends on its own and the back end loads the page again, the script
    // is evaluated again in the restored document (and held until it commits). Any other new document
    // starts without it.
    support::Status eval_script_in_page(std::string_view script) const;
    // The system's print dialog for the page shown.
    support::Status print() const;
    // The logical inner size.
    support::Status set_size(LogicalSize size) const;
    // Front, key window, application activated; nothing for a minimised or hidden window.
    support::Status focus() const;
    // The registration goes through the event loop's queue: the listener is in force once the running task
    // has returned. Fails when it cannot be posted.
    support::Status listen_window_events(WindowEventListener listener) const;

  private:
    friend class detail::Runtime;
    WebviewWindow(std::shared_ptr<detail::Runtime> runtime, std::shared_ptr<detail::WindowRecord> record,
                  std::string label)
        : runtime_(std::move(runtime)), record_(std::move(record)), label_(std::move(label)) {}

    std::shared_ptr<detail::Runtime> runtime_;
    std::weak_ptr<detail::WindowRecord> record_;
    std::string label_;
};

inline NewWindowResponse NewWindowResponse::create(WebviewWindow window) {
    return {NewWindowAnswer::Create, std::make_shared<WebviewWindow>(std::move(window))};
}

}  // namespace shell
