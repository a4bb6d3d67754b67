// Counts the webview's own print requests (a page's native window.print that reached WebKit) and keeps
// WebKit from opening its modal print dialog for them, for as long as the watch lives.
#pragma once

#include <webkit2/webkit2.h>

namespace app_gtk_test {

class NativePrintWatch {
  public:
    explicit NativePrintWatch(WebKitWebView* view) : view_(view) {
        if (view_) {
            g_object_ref(view_);
            id_ = g_signal_connect(view_, "print", G_CALLBACK(&NativePrintWatch::on_print), this);
        }
    }
    ~NativePrintWatch() {
        if (view_) {
            g_signal_handler_disconnect(view_, id_);
            g_object_unref(view_);
        }
    }
    NativePrintWatch(const NativePrintWatch&) = delete;
    NativePrintWatch& operator=(const NativePrintWatch&) = delete;

    int count() const { return count_; }

  private:
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
        ++static_cast<NativePrintWatch*>(self)->count_;
        return TRUE;  // handled: no dialog
    }

    WebKitWebView* view_ = nullptr;
    gulong id_ = 0;
    int count_ = 0;
};

}  // namespace app_gtk_test
