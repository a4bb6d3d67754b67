#include "shell/gtk/print_dialog.h"

#include <algorithm>
#include <utility>

#include "shell/gtk/gtk_backend_options.h"

namespace shell::gtk {

using support::glib::GObjectPtr;
using support::glib::SignalConnection;

namespace {

// The choices WebKit's own dialog offers: WebKit lays the pages out itself, so the dialog may offer how
// many go on a sheet and in what order, which ones, how many copies and the scale.
constexpr auto kCapabilities = static_cast<GtkPrintCapabilities>(
    GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT | GTK_PRINT_CAPABILITY_PAGE_SET |
    GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
    GTK_PRINT_CAPABILITY_SCALE);

PrintDialog& self_of(gpointer data) { return *static_cast<PrintDialog*>(data); }

}  // namespace

void PrintHoldOff::opened(Clock::time_point now) {
    // Long after the last hold, this is no page asking again at once but a print of its own.
    if (now - until_ >= forgotten_) next_ = first_;
}

void PrintHoldOff::dismissed(Clock::time_point now) {
    until_ = now + next_;
    next_ = std::min(next_ * 2, longest_);
}

void PrintHoldOff::printed() {
    until_ = {};
    next_ = first_;
}

std::string print_held_error(PrintHoldOff::Clock::duration remaining) {
    const auto seconds =
        std::max<std::chrono::seconds::rep>(1, std::chrono::ceil<std::chrono::seconds>(remaining).count());
    return "printing is held after the print dialog was dismissed; it can be asked for again in " +
           std::to_string(seconds) + " s";
}

PrintDialog::PrintDialog(GtkWindow* parent, WebKitWebView* view, std::chrono::milliseconds first_hold_off,
                         std::chrono::milliseconds hold_off_forgotten,
                         std::function<void()> after_printer_lookup)
    : parent_(parent),
      view_(view),
      hold_off_(first_hold_off, std::max<PrintHoldOff::Clock::duration>(first_hold_off, kPrintHoldOffLongest),
                hold_off_forgotten),
      after_printer_lookup_(std::move(after_printer_lookup)) {}

PrintDialog::~PrintDialog() { close(); }

support::Status PrintDialog::open() {
    if (dialog_) return {};
    const PrintHoldOff::Clock::time_point now = PrintHoldOff::Clock::now();
    if (const auto held = hold_off_.held_at(now); held > PrintHoldOff::Clock::duration::zero())
        return support::fail(print_held_error(held));
    hold_off_.opened(now);
    // A new operation for each dialog: each starts from the system's defaults, not from the last one's
    // choices.
    operation_ = GObjectPtr<WebKitPrintOperation>(webkit_print_operation_new(view_));
    // GTK owns a toplevel until it is destroyed; this reference keeps the object valid until close().
    dialog_ = GObjectPtr<GtkWidget>::ref(gtk_print_unix_dialog_new(nullptr, parent_));
    auto* dialog = GTK_PRINT_UNIX_DIALOG(dialog_.get());
    gtk_print_unix_dialog_set_manual_capabilities(dialog, kCapabilities);
    // Settings, even empty ones: GTK's print-to-file backend fails on a dialog that has none.
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_unix_dialog_set_settings(dialog, settings.get());
    // The paper and its orientation are chosen in the dialog itself; there is no separate page setup.
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);

    // Over its window and gone with it, but not modal: a modal window's grab drops every close request of
    // the windows it holds, and a page that puts the dialog back as soon as it is dismissed would keep the
    // user in the client. The page under the dialog takes no input instead.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_widget_set_sensitive(GTK_WIDGET(view_), FALSE);
    response_ = SignalConnection(
        dialog, g_signal_connect(dialog, "response", G_CALLBACK(&PrintDialog::on_response), this));
    gtk_widget_show(dialog_.get());
    return {};
}

void PrintDialog::dismiss() {
    if (!dialog_ || looking_up_printer_) return;
    hold_off_.dismissed(PrintHoldOff::Clock::now());
    close();
}

void PrintDialog::close() {
    if (!dialog_) return;
    response_.disconnect();
    operation_.reset();
    GObjectPtr<GtkWidget> dialog = std::move(dialog_);
    gtk_widget_destroy(dialog.get());
    gtk_widget_set_sensitive(GTK_WIDGET(view_), TRUE);
}

void PrintDialog::on_response(GtkDialog* dialog, gint response, gpointer data) {
    // Print is the one answer that prints; cancel, Escape and the dialog's own close dismiss it.
    if (response == GTK_RESPONSE_OK)
        self_of(data).print(GTK_PRINT_UNIX_DIALOG(dialog));
    else
        self_of(data).dismiss();
}

void PrintDialog::print(GtkPrintUnixDialog* dialog) {
    hold_off_.printed();
    GObjectPtr<WebKitPrintOperation> operation = std::move(operation_);
    // The chosen printer goes with the settings, by its name.
    GObjectPtr<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(dialog));
    webkit_print_operation_set_print_settings(operation.get(), settings.get());
    webkit_print_operation_set_page_setup(operation.get(), gtk_print_unix_dialog_get_page_setup(dialog));
    Printing& job = printing_.emplace_back(Printing{operation, {}});
    job.finished = SignalConnection(
        operation.get(),
        g_signal_connect(operation.get(), "finished", G_CALLBACK(&PrintDialog::on_finished), this));

    // WebKit looks the printer up by that name, running the main loop until every print backend has listed
    // its printers. Until then the dialog stays, taking no further answer: a print asked for meanwhile
    // opens no second one, and the window holds a close request back until the lookup has returned, since
    // WebKit still needs the view. An exit may still destroy the window while the loop runs: the dialog
    // that is gone by the time the lookup returns is not touched.
    response_.disconnect();
    gtk_widget_set_sensitive(GTK_WIDGET(dialog), FALSE);
    const std::weak_ptr<const bool> still_here = alive_;
    looking_up_printer_ = true;
    webkit_print_operation_print(operation.get());
    if (still_here.expired()) return;
    looking_up_printer_ = false;
    close();
    // Last, from a copy: the window may act on a close request it held back, which can destroy this
    // object.
    if (const std::function<void()> after = after_printer_lookup_) after();
}

void PrintDialog::on_finished(WebKitPrintOperation* operation, gpointer data) {
    // WebKit emits this after a failure too, and holds the operation while it does.
    self_of(data).printing_.remove_if(
        [operation](const Printing& job) { return job.operation.get() == operation; });
}

}  // namespace shell::gtk
