#include "app/src/updater/main_page_lock.h"

#include "app/src/command_handler.h"
#include "app/src/setup.h"

namespace client_kavo_lib {

const std::string_view update_lock_script = R"JS((function () {
  if (window.__kavoUpdateLock) return;
  window.__kavoUpdateLock = true;
  var style = document.createElement('style');
  style.id = '__kavo-update-lock-style';
  style.textContent = 'html, body { overflow: hidden !important; }\nbody::after {\n  content: "";\n' +
    '  position: fixed;\n  inset: 0;\n  z-index: 2147483647;\n  background: rgba(15, 23, 42, 0.45);\n' +
    '  pointer-events: auto;\n}';
  (document.head || document.documentElement).appendChild(style);
  var block = function (event) { event.preventDefault(); };
  window.__kavoUpdateBlock = block;
  window.addEventListener('wheel', block, { passive: false, capture: true });
  window.addEventListener('touchmove', block, { passive: false, capture: true });
  window.addEventListener('keydown', block, { passive: false, capture: true });
})();)JS";

void lock_main_for_update(const shell::ClientHandle& handle) {
    auto main = handle.find_webview_window(kMainWindowLabel);
    if (!main) return;
    // Before the service's page has committed, the lock waits for it: evaluated now, it would land in the
    // webview's empty start document and the page that follows would stay usable.
    (void)main->eval_script_in_page(update_lock_script);  // a page that cannot be reached stays as it is
    (void)main->listen_window_events([listener_handle = handle.clone()](const shell::WindowSignal& signal) {
        redirect_focus_to_update(listener_handle, signal);
    });
}

void redirect_focus_to_update(const shell::ClientHandle& handle, const shell::WindowSignal& signal) {
    if (signal.kind != shell::WindowSignalKind::Focused || !signal.focused) return;
    auto update = handle.find_webview_window(kUpdateWindowLabel);
    if (update) (void)update->focus();
}

}  // namespace client_kavo_lib
