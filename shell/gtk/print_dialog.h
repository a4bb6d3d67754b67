// The system's print dialog of one window: at most one open at a time, shown without a main loop of its
// own, and the printing it starts.
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <list>
#include <memory>

#include "support/glib/glib_ptr.h"

namespace shell::gtk {

// WebKit's own webkit_print_operation_run_dialog runs the dialog with gtk_dialog_run, a nested main loop
// in which every page message is handled, one level deeper for each print a page asks for. This shows the
// same dialog and answers it from its response signal instead, so that open() returns at once.
class PrintDialog {
  public:
    // `parent` and `view` are borrowed: the window that holds both destroys this first.
    PrintDialog(GtkWindow* parent, WebKitWebView* view);
    // Closes an open dialog. Printing under way goes on in WebKit, which holds its operation until the
    // job is sent.
    ~PrintDialog();
    PrintDialog(const PrintDialog&) = delete;
    PrintDialog& operator=(const PrintDialog&) = delete;

    // Shows the dialog for the page the view shows; nothing when it is already open.
    void open();

  private:
    // An operation whose job is under way, held until WebKit reports its end.
    struct Printing {
        support::glib::GObjectPtr<WebKitPrintOperation> operation;
        support::glib::SignalConnection finished;
    };

    void close();
    void print(GtkPrintUnixDialog* dialog);

    static void on_response(GtkDialog* dialog, gint response, gpointer self);
    static void on_finished(WebKitPrintOperation* operation, gpointer self);

    GtkWindow* parent_;
    WebKitWebView* view_;
    // The open dialog and the operation it chooses for; both empty while no dialog is open.
    support::glib::GObjectPtr<GtkWidget> dialog_;
    support::glib::GObjectPtr<WebKitPrintOperation> operation_;
    support::glib::SignalConnection response_;
    std::list<Printing> printing_;
    // Gone with this object: print() sees through it whether WebKit's nested loop destroyed it.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace shell::gtk
