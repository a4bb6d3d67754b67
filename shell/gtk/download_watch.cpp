#include "shell/gtk/download_watch.h"

#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/download_staging.h"
#include "shell/gtk/window_link.h"

namespace shell::gtk {

using support::glib::GCharPtr;
using support::glib::SignalConnection;

namespace {

// One download in flight; owned by the WebKitDownload (freed with it).
struct DownloadState {
    std::string url;
    std::weak_ptr<WindowLink> link;
    std::optional<StagedDownload> staged;  // once the destination is decided
    bool failed = false;
    bool reported = false;
};

constexpr const char* kStateKey = "shell-download-state";

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer data) {
    auto& state = *static_cast<DownloadState*>(data);
    std::shared_ptr<WindowLink> link = state.link.lock();
    if (!link || !link->events) {
        webkit_download_cancel(download);
        return TRUE;
    }
    std::optional<DownloadDestination> destination = link->events->on_download_requested(
        state.url, default_download_folder() / safe_download_name(suggested_name ? suggested_name : ""));
    if (!destination || destination->path.empty()) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // A destination that is taken (and not the handler's reservation) is never written: the download is
    // cancelled before it starts.
    auto staged = StagedDownload::begin(*destination);
    if (!staged) {
        webkit_download_cancel(download);
        return TRUE;
    }
    GCharPtr uri(g_filename_to_uri(staged->staged_file().c_str(), nullptr, nullptr));
    if (!uri) {
        webkit_download_cancel(download);  // `staged` abandons the download as it goes
        return TRUE;
    }
    state.staged.emplace(std::move(*staged));
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

// WebKit reports a download whose connection ended early, before the announced length, as finished. A
// body sent with a content encoding is announced by its encoded length, which cannot be compared.
bool arrived_whole(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
    if (announced == 0) return true;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return true;
    return webkit_download_get_received_data_length(download) >= announced;
}

void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<DownloadState*>(data)->failed = true; }

void on_finished(WebKitDownload* download, gpointer data) {
    auto& state = *static_cast<DownloadState*>(data);
    if (state.reported) return;
    state.reported = true;
    if (!state.failed && !arrived_whole(download)) state.failed = true;
    if (state.staged) {
        if (state.failed) {
            state.staged->abandon();
        } else if (!state.staged->complete()) {
            state.failed = true;
        }
    }
    if (std::shared_ptr<WindowLink> link = state.link.lock(); link && link->events)
        link->events->on_download_finished(state.url, !state.failed);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    std::shared_ptr<WindowLink> link = window_link_of(webkit_download_get_web_view(download));
    if (!link) {
        webkit_download_cancel(download);
        return;
    }
    auto* state = new DownloadState;
    WebKitURIRequest* request = webkit_download_get_request(download);
    if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr) state->url = uri;
    state->link = link;
    g_object_set_data_full(G_OBJECT(download), kStateKey, state,
                           [](gpointer p) { delete static_cast<DownloadState*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

SignalConnection watch_downloads(WebKitWebContext* context) {
    return SignalConnection(
        context, g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr));
}

std::filesystem::path safe_download_name(std::string_view suggested) {
    std::string name(suggested);
    // Both separators count, whatever system the name was made for.
    if (auto cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
    // No name of our own is made up here: the download handler has its own rule for that case.
    if (name == "." || name == "..") return {};
    return name;
}

std::filesystem::path default_download_folder() {
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder)
        return folder;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

}  // namespace shell::gtk
