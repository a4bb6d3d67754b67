#include "shell/gtk/print_dialog.h"

#include <utility>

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

PrintDialog::PrintDialog(GtkWindow* parent, WebKitWebView* view) : parent_(parent), view_(view) {}

PrintDialog::~PrintDialog() { close(); }

void PrintDialog::open() {
    if (dialog_) return;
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

    GtkWindow* window = GTK_WINDOW(dialog);
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_destroy_with_parent(window, TRUE);
    // Modal to its own window only: a modal window's grab holds every window of its window group, so the
    // window and its dialog get a group of their own, and the application's other windows stay usable.
    if (!gtk_window_has_group(parent_)) {
        GObjectPtr<GtkWindowGroup> group(gtk_window_group_new());
        gtk_window_group_add_window(group.get(), parent_);
    }
    gtk_window_group_add_window(gtk_window_get_group(parent_), window);
    response_ = SignalConnection(
        dialog, g_signal_connect(dialog, "response", G_CALLBACK(&PrintDialog::on_response), this));
    gtk_widget_show(dialog_.get());
}

void PrintDialog::close() {
    if (!dialog_) return;
    response_.disconnect();
    operation_.reset();
    GObjectPtr<GtkWidget> dialog = std::move(dialog_);
    gtk_widget_destroy(dialog.get());
}

void PrintDialog::on_response(GtkDialog* dialog, gint response, gpointer data) {
    // Print is the one answer that prints; cancel and the dialog's own close only end the dialog.
    if (response == GTK_RESPONSE_OK)
        self_of(data).print(GTK_PRINT_UNIX_DIALOG(dialog));
    else
        self_of(data).close();
}

void PrintDialog::print(GtkPrintUnixDialog* dialog) {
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
    // opens no second one, and its modal grab holds back a close request for the window, whose view WebKit
    // still needs. Nothing else destroys a window while the loop runs; should that change, the dialog
    // that is gone by the time the lookup returns is not touched.
    response_.disconnect();
    gtk_widget_set_sensitive(GTK_WIDGET(dialog), FALSE);
    const std::weak_ptr<const bool> still_here = alive_;
    webkit_print_operation_print(operation.get());
    if (still_here.expired()) return;
    close();
}

void PrintDialog::on_finished(WebKitPrintOperation* operation, gpointer data) {
    // WebKit emits this after a failure too, and holds the operation while it does.
    self_of(data).printing_.remove_if(
        [operation](const Printing& job) { return job.operation.get() == operation; });
}

}  // namespace shell::gtk
