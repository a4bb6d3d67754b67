/*
 * Implements the public Webview and WebviewWindow handles on top of the runtime. A Webview holds
 * only a label and looks its record up on each call, so it finds any live window of that label. A
 * WebviewWindow holds a weak reference to its own record and reports the window gone once that
 * record is released. Both pass the work to Runtime::with_window, which runs it at once on the
 * main thread or posts it there. Off the main thread the returned status only tells whether
 * posting succeeded, not what the window did.
 */
#include "shell/window.h"

#include "shell/client_handle.h"
#include "shell/src/runtime.h"

namespace shell {

namespace {

support::Status gone(std::string_view label) { return support::fail(detail::window_gone_text(label)); }

}  // namespace

ClientHandle Webview::handle() const { return ClientHandle(runtime_); }

support::Status Webview::eval_script(std::string_view script) const {
    // find_window never returns a destroyed record, so a closed window gives the "no longer
    // exists" error.
    auto record = runtime_->find_window(window_label_);
    if (!record) return gone(window_label_);
    return runtime_->with_window(
        record, [text = std::string(script)](BackendWindow& window) { return window.eval_script(text); });
}

Webview WebviewWindow::webview() const { return runtime_->make_webview(label_); }

ClientHandle WebviewWindow::handle() const { return ClientHandle(runtime_); }

support::Status WebviewWindow::eval_script(std::string_view script) const {
    auto record = record_.lock();
    if (!record) return gone(label_);
    return runtime_->with_window(
        record, [text = std::string(script)](BackendWindow& window) { return window.eval_script(text); });
}

support::Status WebviewWindow::eval_script_in_page(std::string_view script) const {
    auto record = record_.lock();
    if (!record) return gone(label_);
    // Unlike eval_script, this goes through the runtime, which records the script so that it is
    // run again when a first or restored document commits.
    return runtime_->eval_script_in_page(record, std::string(script));
}

support::Status WebviewWindow::print() const {
    auto record = record_.lock();
    if (!record) return gone(label_);
    return runtime_->with_window(record, [](BackendWindow& window) { return window.print(); });
}

support::Status WebviewWindow::set_size(LogicalSize size) const {
    auto record = record_.lock();
    if (!record) return gone(label_);
    return runtime_->with_window(record,
                                 [size](BackendWindow& window) { return window.set_inner_size(size); });
}

support::Status WebviewWindow::focus() const {
    auto record = record_.lock();
    if (!record) return gone(label_);
    return runtime_->with_window(record, [](BackendWindow& window) { return window.focus(); });
}

support::Status WebviewWindow::listen_window_events(WindowEventListener listener) const {
    auto record = record_.lock();
    // A destroyed record is refused here and checked again in the posted task, since the window
    // can be destroyed before that task runs.
    if (!record || record->destroyed) return gone(label_);
    // Through the queue even on the main thread: the listener is in force once the running task returns.
    return runtime_->backend().post([record, listener = std::move(listener)]() mutable {
        if (!record->destroyed) record->listeners.push_back(std::move(listener));
    });
}

}  // namespace shell
