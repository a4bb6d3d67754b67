// The system's print dialog of one window: at most one open at a time, shown without a main loop of its
// own, never holding the user in the window, and the printing it starts.
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "support/core/result.h"
#include "support/glib/glib_ptr.h"

namespace shell::gtk {

// How long the prints a page asks for are held after the user dismissed the dialog, so that a page that
// asks again at once cannot keep putting the dialog back: the first dismissal holds them for `first`, each
// further one twice as long as the one before, up to `longest`, while the page keeps asking. A dialog opened
// `forgotten` or more after the last hold ended, as a user's own print comes, starts over, and so does a
// print the user goes through with.
class PrintHoldOff {
  public:
    using Clock = std::chrono::steady_clock;

    PrintHoldOff(Clock::duration first, Clock::duration longest, Clock::duration forgotten)
        : first_(first), longest_(longest), forgotten_(forgotten) {}

    // How long prints are still held at `now`; zero when a print may open the dialog.
    Clock::duration held_at(Clock::time_point now) const {
        return now < until_ ? until_ - now : Clock::duration::zero();
    }
    void opened(Clock::time_point now);
    void dismissed(Clock::time_point now);
    void printed();

  private:
    Clock::duration first_;
    Clock::duration longest_;
    Clock::duration forgotten_;
    Clock::duration next_ = first_;  // the hold of the next dismissal
    Clock::time_point until_{};
};

// The error of a print asked for while prints are held, `remaining` before they may open the dialog again.
std::string print_held_error(PrintHoldOff::Clock::duration remaining);

// WebKit's own webkit_print_operation_run_dialog runs the dialog with gtk_dialog_run, a nested main loop
// in which every page message is handled, one level deeper for each print a page asks for, under a grab
// over every window of the application. This shows the same dialog and answers it from its response
// signal instead, so that open() returns at once. The dialog is not modal: it stays over its window, whose
// view takes no input while it is open, and nothing holds back a close request of the window or of any
// other window.
class PrintDialog {
  public:
    // `parent` and `view` are borrowed: the window that holds both destroys this first. `first_hold_off`
    // is the hold-off's first step and `hold_off_forgotten` how long after a hold it is forgotten (see
    // PrintHoldOff). `after_printer_lookup` is called once WebKit's printer lookup (see print()) has
    // returned, with the dialog closed and nothing of this object in use.
    PrintDialog(GtkWindow* parent, WebKitWebView* view, std::chrono::milliseconds first_hold_off,
                std::chrono::milliseconds hold_off_forgotten, std::function<void()> after_printer_lookup);
    // Closes an open dialog. Printing under way goes on in WebKit, which holds its operation until the
    // job is sent.
    ~PrintDialog();
    PrintDialog(const PrintDialog&) = delete;
    PrintDialog& operator=(const PrintDialog&) = delete;

    // Shows the dialog for the page the view shows; nothing when it is already open. While prints are held
    // after a dismissal, nothing shows and the print fails with print_held_error.
    support::Status open();
    // The user left the dialog by closing its window: closed as a dismissal. Nothing when none is open.
    void dismiss();
    // WebKit is looking up the chosen printer, running the main loop while it does: the dialog still
    // shows, insensitive, and the view must stay.
    bool looking_up_printer() const { return looking_up_printer_; }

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
    PrintHoldOff hold_off_;
    std::function<void()> after_printer_lookup_;
    // The open dialog and the operation it chooses for; both empty while no dialog is open.
    support::glib::GObjectPtr<GtkWidget> dialog_;
    support::glib::GObjectPtr<WebKitPrintOperation> operation_;
    support::glib::SignalConnection response_;
    bool looking_up_printer_ = false;
    std::list<Printing> printing_;
    // Gone with this object: print() sees through it whether WebKit's nested loop destroyed it.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace shell::gtk
