/*
 * Receives the back end's callbacks for one window and turns them into runtime calls and the
 * window's handler calls. Each callback first locks the weak record and gives up, or gives a
 * default answer, once the record is released. Script messages are also dropped for a destroyed
 * window. Handlers are copied out of the record before they are called, and URLs from the back end
 * are parsed first, an unparsable one leading to the default.
 */
#include "shell/src/window_events.h"

#include "shell/src/runtime.h"

namespace shell::detail {

void WindowEventsImpl::on_script_message(std::string_view body, std::function<void(std::string)> reply) {
    auto record = record_.lock();
    if (!record || record->destroyed) return;
    runtime_.handle_message(record, body, std::move(reply));
}

std::optional<DownloadDestination> WindowEventsImpl::on_download_requested(std::string_view url,
                                                                           std::filesystem::path proposed) {
    auto record = record_.lock();
    // Without the record, a handler or a parsable URL, the download goes ahead to the proposed
    // path.
    if (!record) return DownloadDestination{std::move(proposed)};
    // A copy: the handler may end the application, which releases the record's handlers.
    DownloadHandler handler = record->download_handler;
    if (!handler) return DownloadDestination{std::move(proposed)};
    auto parsed = support::url::Url::parse(url);
    if (!parsed) return DownloadDestination{std::move(proposed)};
    DownloadRequested request{std::move(*parsed), std::move(proposed)};
    // The handler sees the request through DownloadSignal and may change request.destination and
    // destination_reserved, which are returned; answering false cancels the download.
    bool allow = handler(runtime_.make_webview(record->label), DownloadSignal(&request));
    if (!allow) return std::nullopt;
    return DownloadDestination{std::move(request.destination), request.destination_reserved};
}

void WindowEventsImpl::on_download_finished(std::string_view url, bool success) {
    auto record = record_.lock();
    if (!record) return;
    DownloadHandler handler = record->download_handler;
    if (!handler) return;
    auto parsed = support::url::Url::parse(url);
    if (!parsed) return;
    const DownloadFinished finished{std::move(*parsed), std::nullopt, success};
    (void)handler(runtime_.make_webview(record->label), DownloadSignal(&finished));
}

BackendNewWindowAnswer WindowEventsImpl::on_new_window(std::string_view url,
                                                       const NewWindowFeatures& features) {
    auto record = record_.lock();
    if (!record) return {};
    NewWindowHandler handler = record->new_window_handler;
    // Without a handler no page opens windows of its own.
    if (!handler) return {};
    auto parsed = support::url::Url::parse(url);
    if (!parsed) return {};
    NewWindowResponse response = handler(*parsed, features);
    // Allow lets the back end open its own window. Create hands over the native window of a
    // WebviewWindow the handler built, and falls back to the empty answer Deny gives when that
    // window is missing, destroyed or has no native window.
    switch (response.answer) {
        case NewWindowAnswer::Allow:
            return {NewWindowAnswer::Allow, nullptr};
        case NewWindowAnswer::Deny:
            return {};
        case NewWindowAnswer::Create: {
            auto created = response.window ? Runtime::record_of(*response.window) : nullptr;
            if (!created || created->destroyed || !created->window) return {};
            return {NewWindowAnswer::Create, created->window.get()};
        }
    }
    // Reached only for an answer value outside the three cases.
    return {};
}

bool WindowEventsImpl::on_close_requested() {
    auto record = record_.lock();
    // A released record answers false, meaning the close is not prevented.
    if (!record) return false;
    return runtime_.close_requested(record);
}

void WindowEventsImpl::on_signal(const WindowSignal& signal) {
    auto record = record_.lock();
    if (!record) return;
    runtime_.window_signal(record, signal);
}

void WindowEventsImpl::on_page_committed() {
    auto record = record_.lock();
    if (!record) return;
    // The runtime clears the page's listeners and, for the first document or one restored after
    // its web process ended, runs the held in-page scripts again.
    runtime_.page_committed(record);
}

void WindowEventsImpl::on_page_process_ended() {
    auto record = record_.lock();
    if (!record) return;
    // Only marks the record, so the next commit replays the in-page scripts.
    runtime_.page_process_ended(record);
}

}  // namespace shell::detail
