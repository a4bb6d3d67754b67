// A window's print dialog on real windows: one at a time however often a page asks, shown without a main
// loop of its own, printing what was chosen in it, and gone with its window.
#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/glib/glib_ptr.h"
#include "tests/common/file_text.h"
#include "tests/common/gtk_x11_window.h"
#include "tests/common/temp_dir.h"
#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

using nlohmann::json;
using support::glib::GCharPtr;
using support::glib::GObjectPtr;

constexpr const char* kIndex = "<!doctype html><title>printable</title><p>A page to print.</p>";

// Local pages of "main" and "other" may call `print`, which prints the calling window, as a client's print
// command does.
AppSpec printing_app() {
    shell::PermissionData permissions;
    permissions.allowed["print"] = {local_grant({"main", "other"})};
    return AppSpec{make_context({{"/index.html", kIndex}}, std::move(permissions)),
                   [](shell::CommandCall& call) {
                       if (call.command != "print") return false;
                       auto window = call.webview.handle().find_webview_window(call.webview.window_label());
                       if (!window) {
                           call.responder.reject("no window");
                           return true;
                       }
                       if (auto printed = window->print(); printed)
                           call.responder.resolve("null");
                       else
                           call.responder.reject(printed.error());
                       return true;
                   },
                   {}};
}

// The window `label`, built on the local page and shown with the page loaded; null when that fails.
GtkWindow* open_window(shell::ClientHandle& handle, const std::string& label) {
    if (!handle.build_webview_window(window_on(label, shell::WebviewUrl::local("index.html"))))
        return nullptr;
    GtkWindow* native = nullptr;
    pump_until([&] {
        native = find_toplevel(label);
        return native && gtk_widget_get_mapped(GTK_WIDGET(native));
    });
    if (!native || !wait_loaded(webview_of(native), "app://localhost/")) return nullptr;
    return native;
}

// Every print dialog GTK holds; a destroyed dialog is no longer among them.
std::vector<GtkPrintUnixDialog*> print_dialogs() {
    std::vector<GtkPrintUnixDialog*> dialogs;
    for (GtkWindow* window : test_support::toplevel_windows())
        if (GTK_IS_PRINT_UNIX_DIALOG(window)) dialogs.push_back(GTK_PRINT_UNIX_DIALOG(window));
    return dialogs;
}

// The one print dialog, once it is mapped on the screen; null when there is none or more than one.
GtkPrintUnixDialog* mapped_print_dialog() {
    pump_until([] {
        auto dialogs = print_dialogs();
        return dialogs.size() == 1 && gtk_widget_get_mapped(GTK_WIDGET(dialogs[0]));
    });
    auto dialogs = print_dialogs();
    EXPECT_EQ(dialogs.size(), 1u);
    return dialogs.size() == 1 ? dialogs[0] : nullptr;
}

bool dialog_belongs_to(GtkPrintUnixDialog* dialog, GtkWindow* window) {
    return dialog && gtk_window_get_transient_for(GTK_WINDOW(dialog)) == window &&
           gtk_window_get_modal(GTK_WINDOW(dialog)) && gtk_window_get_destroy_with_parent(GTK_WINDOW(dialog));
}

TEST(GtkPrintDialog, ManyPrintCallsShowOneDialogAndEachIsAnswered) {
    run_app(printing_app(), [&](shell::ClientHandle& handle) {
        GtkWindow* native = open_window(handle, "main");
        ASSERT_TRUE(native);

        // Fifty calls at once, none awaited before the next is made; a print that ran a loop of its own
        // would handle the next call inside it and leave every call unanswered while its dialog is open.
        auto answers = await_json(webview_of(native), R"(
            const calls = [];
            for (let i = 0; i < 50; ++i)
              calls.push(window.__SHELL__.core.invoke('print', {}).then(
                  value => JSON.stringify(value), error => 'rejected: ' + error));
            return await Promise.all(calls);)");
        ASSERT_TRUE(answers);
        EXPECT_EQ(json::parse(*answers), json(std::vector<std::string>(50, "null")));

        GtkPrintUnixDialog* dialog = mapped_print_dialog();
        EXPECT_TRUE(dialog_belongs_to(dialog, native));
        // The window's own print while the dialog is open adds nothing either.
        auto window = handle.find_webview_window("main");
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->print());
        pump_for(200ms);
        EXPECT_EQ(print_dialogs(), std::vector<GtkPrintUnixDialog*>{dialog});
    });
    EXPECT_TRUE(print_dialogs().empty());
}

TEST(GtkPrintDialog, ADismissedDialogIsGoneAndTheNextPrintShowsANewOne) {
    struct Dismissal {
        const char* name;
        void (*dismiss)(GtkPrintUnixDialog*);
    };
    const std::vector<Dismissal> dismissals = {
        {"cancel", [](GtkPrintUnixDialog* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); }},
        {"close request of the dialog",
         [](GtkPrintUnixDialog* d) { EXPECT_TRUE(test_support::send_close_request(GTK_WINDOW(d))); }},
    };
    run_app(printing_app(), [&](shell::ClientHandle& handle) {
        GtkWindow* native = open_window(handle, "main");
        ASSERT_TRUE(native);
        auto window = handle.find_webview_window("main");
        ASSERT_TRUE(window);
        for (const Dismissal& dismissal : dismissals) {
            SCOPED_TRACE(dismissal.name);
            ASSERT_TRUE(window->print());
            GtkPrintUnixDialog* dialog = mapped_print_dialog();
            ASSERT_TRUE(dialog_belongs_to(dialog, native));
            dismissal.dismiss(dialog);
            EXPECT_TRUE(pump_until([] { return print_dialogs().empty(); }, 10s));
            EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(native)));
        }
        ASSERT_TRUE(window->print());
        EXPECT_TRUE(dialog_belongs_to(mapped_print_dialog(), native));
    });
}

TEST(GtkPrintDialog, PrintSendsThePageWithThePrinterAndPaperChosenInTheDialog) {
    TempDir folder;
    const std::filesystem::path output = folder.path() / "page.pdf";
    run_app(printing_app(), [&](shell::ClientHandle& handle) {
        GtkWindow* native = open_window(handle, "main");
        ASSERT_TRUE(native);
        auto window = handle.find_webview_window("main");
        ASSERT_TRUE(window && window->print());
        GtkPrintUnixDialog* dialog = mapped_print_dialog();
        ASSERT_TRUE(dialog);

        // What a user would choose: GTK's print-to-file printer with a file that does not exist yet, and
        // A5 paper across (the system's default is portrait A4 or Letter).
        GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
        gtk_print_settings_set_printer(settings.get(), "Print to File");
        GCharPtr uri(g_filename_to_uri(output.c_str(), nullptr, nullptr));
        gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
        gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gtk_print_unix_dialog_set_settings(dialog, settings.get());
        GObjectPtr<GtkPageSetup> paper(gtk_page_setup_new());
        GtkPaperSize* a5 = gtk_paper_size_new(GTK_PAPER_NAME_A5);
        gtk_page_setup_set_paper_size_and_default_margins(paper.get(), a5);
        gtk_paper_size_free(a5);
        gtk_page_setup_set_orientation(paper.get(), GTK_PAGE_ORIENTATION_LANDSCAPE);
        gtk_print_unix_dialog_set_page_setup(dialog, paper.get());

        // The Print button takes a click once the printer is chosen and its details are in.
        GtkWidget* print_button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        ASSERT_TRUE(pump_until([&] {
            GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
            return printer && std::string(gtk_printer_get_name(printer)) == "Print to File" &&
                   gtk_widget_is_sensitive(print_button);
        }));
        gtk_button_clicked(GTK_BUTTON(print_button));
        EXPECT_TRUE(print_dialogs().empty());

        ASSERT_TRUE(
            pump_until([&] { return test_support::file_text(output).find("%%EOF") != std::string::npos; }));
        const std::string pdf = test_support::file_text(output);
        EXPECT_TRUE(pdf.starts_with("%PDF-"));
        // Its pages are A5 across, 210 mm by 148 mm in points.
        EXPECT_NE(pdf.find("/MediaBox [0 0 595 420]"), std::string::npos);

        // The dialog went with the print: the next print shows a new one.
        ASSERT_TRUE(window->print());
        EXPECT_TRUE(dialog_belongs_to(mapped_print_dialog(), native));
    });
}

TEST(GtkPrintDialog, AnExitWithTheDialogOpenEndsCleanly) {
    AppSpec spec = printing_app();
    spec.exit_after_body = 7;
    const int status = run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        GtkWindow* native = open_window(handle, "main");
        ASSERT_TRUE(native);
        auto window = handle.find_webview_window("main");
        ASSERT_TRUE(window && window->print());
        ASSERT_TRUE(dialog_belongs_to(mapped_print_dialog(), native));
        // The exit is asked for once this returns; the clean-up destroys the window with its dialog open.
    });
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(print_dialogs().empty());
    EXPECT_EQ(find_toplevel("main"), nullptr);
}

TEST(GtkPrintDialog, TheDialogHoldsOnlyItsOwnWindowAndGoesWithIt) {
    AppSpec spec = printing_app();
    spec.exit_after_body = 42;  // only seen if closing the last window did not end the application
    const int status = run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        GtkWindow* main = open_window(handle, "main");
        GtkWindow* other = open_window(handle, "other");
        ASSERT_TRUE(main && other);
        std::vector<std::string> destroyed;
        for (const char* label : {"main", "other"}) {
            auto window = handle.find_webview_window(label);
            ASSERT_TRUE(window);
            ASSERT_TRUE(window->listen_window_events([&, label](const shell::WindowSignal& signal) {
                if (signal.kind == shell::WindowSignalKind::Destroyed) destroyed.push_back(label);
            }));
        }
        auto window = handle.find_webview_window("main");
        ASSERT_TRUE(window && window->print());
        GtkPrintUnixDialog* dialog = mapped_print_dialog();
        ASSERT_TRUE(dialog_belongs_to(dialog, main));

        // The modal dialog holds its own window: GTK drops a close request for it while the dialog is open.
        ASSERT_TRUE(test_support::send_close_request(main));
        pump_for(300ms);
        EXPECT_TRUE(destroyed.empty());
        EXPECT_EQ(print_dialogs(), std::vector<GtkPrintUnixDialog*>{dialog});

        // The application's other windows are not held: this one closes, and the application goes on.
        ASSERT_TRUE(test_support::send_close_request(other));
        ASSERT_TRUE(pump_until([&] { return destroyed.size() == 1; }));
        EXPECT_EQ(destroyed[0], "other");
        EXPECT_EQ(print_dialogs(), std::vector<GtkPrintUnixDialog*>{dialog});

        // Once the dialog is dismissed its window closes, as the last one, ending the application.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(test_support::send_close_request(main));
        ASSERT_TRUE(pump_until([&] { return destroyed.size() == 2; }));
        EXPECT_TRUE(print_dialogs().empty());
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(find_toplevel("main"), nullptr);
}

}  // namespace
}  // namespace shell_gtk_test
