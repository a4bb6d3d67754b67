// A window's print dialog on real windows: one at a time however often a page asks, through the shell or
// the page's own print(), shown without a main loop of its own, printing what was chosen in it, never
// keeping the user in the client, and gone with its window.
#include "shell/gtk/print_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/glib/glib_ptr.h"
#include "tests/common/file_text.h"
#include "tests/common/gtk_x11_window.h"
#include "tests/common/loopback_http_server.h"
#include "tests/common/temp_dir.h"
#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

using nlohmann::json;
using support::glib::GCharPtr;
using support::glib::GObjectPtr;

constexpr const char* kIndex = "<!doctype html><title>printable</title><p>A page to print.</p>";

// Local pages of "main" and "other" may call `print`, which prints the calling window, as a client's print
// command does. `hold_off` is the first hold-off of prints after a dismissal.
AppSpec printing_app(std::chrono::milliseconds hold_off = shell::kPrintHoldOff) {
    shell::PermissionData permissions;
    permissions.allowed["print"] = {local_grant({"main", "other"})};
    AppSpec spec{make_context({{"/index.html", kIndex}}, std::move(permissions)),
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
    spec.backend.print_hold_off = hold_off;
    return spec;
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

// The window "main" on the local page, with the print dialog its print() shows; every member is empty when
// a step fails.
struct PrintingWindow {
    GtkWindow* native = nullptr;
    std::optional<shell::WebviewWindow> window;
    GtkPrintUnixDialog* dialog = nullptr;
};
PrintingWindow print_main_window(shell::ClientHandle& handle) {
    PrintingWindow shown;
    shown.native = open_window(handle, "main");
    if (!shown.native) return {};
    shown.window = handle.find_webview_window("main");
    if (!shown.window || !shown.window->print()) return {};
    shown.dialog = mapped_print_dialog();
    return shown;
}

// Over its window and gone with it, holding no grab, while the page under it takes no input.
bool dialog_belongs_to(GtkPrintUnixDialog* dialog, GtkWindow* window) {
    return dialog && gtk_window_get_transient_for(GTK_WINDOW(dialog)) == window &&
           !gtk_window_get_modal(GTK_WINDOW(dialog)) &&
           gtk_window_get_destroy_with_parent(GTK_WINDOW(dialog)) &&
           !gtk_widget_get_sensitive(GTK_WIDGET(webview_of(window)));
}

// Escape in the dialog, as GTK binds it: the dialog's close.
void press_escape(GtkPrintUnixDialog* dialog) { g_signal_emit_by_name(dialog, "close"); }

// What a user would choose: GTK's print-to-file printer with `output`, a file that does not exist yet, and
// A5 paper across (the system's default is portrait A4 or Letter). Returns the Print button once it takes a
// click, which is when the printer is chosen and its details are in; null when that never comes.
GtkWidget* choose_print_to_file(GtkPrintUnixDialog* dialog, const std::filesystem::path& output) {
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

    GtkWidget* print_button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    const bool ready = pump_until([&] {
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
        return printer && std::string(gtk_printer_get_name(printer)) == "Print to File" &&
               gtk_widget_is_sensitive(print_button);
    });
    return ready ? print_button : nullptr;
}

// Notices a main loop run inside the test's own: a timeout that looks at the loop depth, and, run from a
// deeper loop than the one the watch was made in, takes note and cancels every print dialog, so that a
// dialog run in a loop of its own returns and the test fails instead of waiting for ever.
class NestedLoopWatch {
  public:
    NestedLoopWatch() {
        GSource* tick = g_timeout_source_new(50);
        g_source_set_callback(tick, &NestedLoopWatch::on_tick, this, nullptr);
        g_source_attach(tick, nullptr);
        tick_ = support::glib::AttachedSource(tick);
        // The first tick comes from the test's own pumping: its depth is that of no nested loop.
        pump_until([&] { return base_depth_ > 0; });
    }
    bool saw_nested_loop() const { return nested_; }

  private:
    static gboolean on_tick(gpointer data) {
        auto& self = *static_cast<NestedLoopWatch*>(data);
        if (self.base_depth_ == 0) {
            self.base_depth_ = g_main_depth();
        } else if (g_main_depth() > self.base_depth_) {
            self.nested_ = true;
            for (GtkPrintUnixDialog* dialog : print_dialogs())
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        }
        return G_SOURCE_CONTINUE;
    }

    int base_depth_ = 0;
    bool nested_ = false;
    support::glib::AttachedSource tick_;
};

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

// The hold after each dismissal, the dialog having opened `gap` after the hold before it ended and been
// dismissed at once.
std::vector<std::chrono::milliseconds> holds_after(shell::gtk::PrintHoldOff& hold_off,
                                                   const std::vector<std::chrono::milliseconds>& gaps) {
    using Clock = shell::gtk::PrintHoldOff::Clock;
    std::vector<std::chrono::milliseconds> holds;
    Clock::time_point hold_ended = Clock::time_point{} + std::chrono::hours(1);
    for (const auto gap : gaps) {
        const Clock::time_point now = hold_ended + gap;
        EXPECT_EQ(hold_off.held_at(now), Clock::duration::zero());
        hold_off.opened(now);
        hold_off.dismissed(now);
        holds.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(hold_off.held_at(now)));
        hold_ended = now + hold_off.held_at(now);
    }
    return holds;
}

// The hold doubles while the page asks again as soon as it ends, up to a minute; a dialog opened well after
// the last hold ended, as a user's own print comes, and a print the user goes through with, start over.
TEST(GtkPrintDialog, HoldOffGrowsWhileThePageAsksAgainAtOnceAndStartsOverAfterAQuietSpell) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const std::vector<milliseconds> at_once(7, 500ms);
    struct Case {
        const char* name;
        std::vector<milliseconds> gaps;
        std::vector<int> holds;  // in seconds
    };
    const Case cases[] = {
        {"asked for again within a second of each hold's end", at_once, {2, 4, 8, 16, 32, 60, 60}},
        {"a user's print 15 s after each dismissal", std::vector<milliseconds>(6, 13s), {2, 2, 2, 2, 2, 2}},
        {"asked for at once six times, then after a quiet spell",
         {0s, 0s, 0s, 0s, 0s, 0s, shell::kPrintHoldOffForgotten},
         {2, 4, 8, 16, 32, 60, 2}},
        {"a spell just short of quiet", {0s, shell::kPrintHoldOffForgotten - 1ms}, {2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::gtk::PrintHoldOff hold_off(shell::kPrintHoldOff, shell::kPrintHoldOffLongest,
                                          shell::kPrintHoldOffForgotten);
        std::vector<milliseconds> expected;
        for (int hold : c.holds) expected.push_back(seconds(hold));
        EXPECT_EQ(holds_after(hold_off, c.gaps), expected);
    }

    // A print the user went through with: the next dismissal holds as the first did.
    shell::gtk::PrintHoldOff hold_off(shell::kPrintHoldOff, shell::kPrintHoldOffLongest,
                                      shell::kPrintHoldOffForgotten);
    ASSERT_EQ(holds_after(hold_off, {0s, 0s, 0s}).back(), 8s);
    hold_off.printed();
    EXPECT_EQ(holds_after(hold_off, {0s}), std::vector<milliseconds>{2s});
}

// A page that asks every half second, with a user who dismisses each dialog at once: a handful of dialogs
// in the first minute, then one a minute.
TEST(GtkPrintDialog, APageAskingEveryHalfSecondOpensAHandfulOfDialogsAMinute) {
    using Clock = shell::gtk::PrintHoldOff::Clock;
    shell::gtk::PrintHoldOff hold_off(shell::kPrintHoldOff, shell::kPrintHoldOffLongest,
                                      shell::kPrintHoldOffForgotten);
    const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
    std::vector<int> opened_in_minute(11, 0);
    for (Clock::time_point now = start; now < start + std::chrono::minutes(11); now += 500ms) {
        if (hold_off.held_at(now) > Clock::duration::zero()) continue;
        hold_off.opened(now);
        ++opened_in_minute[std::chrono::duration_cast<std::chrono::minutes>(now - start).count()];
        hold_off.dismissed(now + 100ms);
    }
    EXPECT_LE(opened_in_minute[0], 5);
    for (std::size_t minute = 1; minute < opened_in_minute.size(); ++minute) {
        SCOPED_TRACE(minute);
        EXPECT_LE(opened_in_minute[minute], 1);
    }
}

TEST(GtkPrintDialog, AHeldPrintSaysForHowLong) {
    using std::chrono::milliseconds;
    const std::string held =
        "printing is held after the print dialog was dismissed; it can be asked for again in ";
    struct Case {
        milliseconds remaining;
        const char* seconds;
    };
    for (const Case& c : {Case{1ms, "1"}, Case{1s, "1"}, Case{1001ms, "2"}, Case{60s, "60"}}) {
        EXPECT_EQ(shell::gtk::print_held_error(c.remaining), held + c.seconds + " s");
    }
}

// However the user leaves the dialog, it is gone, the page takes input again, and the prints the page asks
// for right after open nothing until the hold-off has passed: the shell's print fails with the hold's
// error, and the page's own print() returns.
TEST(GtkPrintDialog, ADismissedDialogIsGoneAndPrintsWorkAgainAfterAWait) {
    struct Dismissal {
        const char* name;
        void (*dismiss)(GtkPrintUnixDialog*);
    };
    const Dismissal dismissals[] = {
        {"cancel", [](GtkPrintUnixDialog* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); }},
        {"Escape", press_escape},
        {"close request of the dialog",
         [](GtkPrintUnixDialog* d) { EXPECT_TRUE(test_support::send_close_request(GTK_WINDOW(d))); }},
    };
    // The first hold is 2 s: asked for at once, it has 2 s to go, or 1 s on a slow machine.
    const std::vector<std::string> held_errors = {shell::gtk::print_held_error(2s),
                                                  shell::gtk::print_held_error(1s)};
    const auto is_held_error = [&](const std::string& error) {
        return std::find(held_errors.begin(), held_errors.end(), error) != held_errors.end();
    };
    for (const Dismissal& dismissal : dismissals) {
        SCOPED_TRACE(dismissal.name);
        run_app(printing_app(), [&](shell::ClientHandle& handle) {
            auto [native, window, dialog] = print_main_window(handle);
            ASSERT_TRUE(dialog_belongs_to(dialog, native));

            dismissal.dismiss(dialog);
            ASSERT_TRUE(pump_until([] { return print_dialogs().empty(); }, 10s));
            // The hold began when the dialog went, at the latest: a close request takes a while to arrive.
            const auto dismissed_at = std::chrono::steady_clock::now();
            EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(native)));
            EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(webview_of(native))));

            // Asked for at once: refused with the hold's error, and nothing shows.
            const auto answer = invoke_from_page(webview_of(native), "print", "{}");
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->value("ok", true), false);
            EXPECT_TRUE(is_held_error(answer->value("error", ""))) << *answer;
            EXPECT_EQ(eval_json(webview_of(native), "print(); 'returned'"), R"("returned")");
            const auto printed = window->print();
            ASSERT_FALSE(printed);
            EXPECT_TRUE(is_held_error(printed.error())) << printed.error();
            pump_for(300ms);
            if (std::chrono::steady_clock::now() - dismissed_at < shell::kPrintHoldOff) {
                EXPECT_TRUE(print_dialogs().empty());
            }

            // An ordinary print after the wait shows the dialog again.
            pump_until(
                [&] { return std::chrono::steady_clock::now() - dismissed_at >= shell::kPrintHoldOff; });
            EXPECT_EQ(invoke_from_page(webview_of(native), "print", "{}"),
                      (json{{"ok", true}, {"value", nullptr}}));
            EXPECT_TRUE(dialog_belongs_to(mapped_print_dialog(), native));
        });
    }
}

// A user who dismisses the dialog and prints again a while later, over and over, gets the dialog every
// time: the hold is forgotten once the page has not asked for a print for a while.
TEST(GtkPrintDialog, AUsersSpacedPrintsAlwaysOpenTheDialog) {
    constexpr auto kHoldOff = 200ms;
    constexpr auto kForgotten = 600ms;
    AppSpec spec = printing_app(kHoldOff);
    spec.backend.print_hold_off_forgotten = kForgotten;
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        GtkWindow* native = open_window(handle, "main");
        ASSERT_TRUE(native);
        // Were the hold never forgotten, the fourth would be eight times the first: longer than the wait
        // below.
        for (int print = 1; print <= 6; ++print) {
            SCOPED_TRACE("print " + std::to_string(print));
            EXPECT_EQ(invoke_from_page(webview_of(native), "print", "{}"),
                      (json{{"ok", true}, {"value", nullptr}}));
            GtkPrintUnixDialog* dialog = mapped_print_dialog();
            ASSERT_TRUE(dialog_belongs_to(dialog, native));
            press_escape(dialog);
            ASSERT_TRUE(pump_until([] { return print_dialogs().empty(); }, 10s));
            pump_for(kHoldOff + kForgotten + 300ms);
        }
    });
}

TEST(GtkPrintDialog, PrintSendsThePageWithThePrinterAndPaperChosenInTheDialog) {
    TempDir folder;
    const std::filesystem::path output = folder.path() / "page.pdf";
    run_app(printing_app(), [&](shell::ClientHandle& handle) {
        auto [native, window, dialog] = print_main_window(handle);
        ASSERT_TRUE(dialog);

        GtkWidget* print_button = choose_print_to_file(dialog, output);
        ASSERT_TRUE(print_button);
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

// The page's own print() returns before anything is printed; the page hears beforeprint and afterprint
// around the print the user chose, so a page that prepares itself for printing there is printed prepared.
TEST(GtkPrintDialog, APagesBeforeprintAndAfterprintComeWithThePrintTheUserChose) {
    TempDir folder;
    AppSpec spec = printing_app();
    spec.context = make_context({{"/index.html", R"(<!doctype html><p>page</p><script>
        window.__heard = [];
        addEventListener('beforeprint', () => __heard.push('beforeprint'));
        addEventListener('afterprint', () => __heard.push('afterprint'));</script>)"}},
                                grant_locally({"print"}));
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        GtkWindow* native = open_window(handle, "main");
        ASSERT_TRUE(native);
        WebKitWebView* view = webview_of(native);
        EXPECT_EQ(eval_json(view, "print(), __heard.push('returned'), __heard"), R"(["returned"])");
        GtkPrintUnixDialog* dialog = mapped_print_dialog();
        ASSERT_TRUE(dialog);
        GtkWidget* print_button = choose_print_to_file(dialog, folder.path() / "page.pdf");
        ASSERT_TRUE(print_button);
        EXPECT_EQ(eval_json(view, "__heard"), R"(["returned"])");
        gtk_button_clicked(GTK_BUTTON(print_button));
        EXPECT_TRUE(pump_until([&] { return eval_json(view, "__heard.length") == "3"; }));
        EXPECT_EQ(eval_json(view, "__heard"), R"(["returned","beforeprint","afterprint"])");
    });
}

TEST(GtkPrintDialog, AnExitWithTheDialogOpenEndsCleanly) {
    AppSpec spec = printing_app();
    spec.exit_after_body = 7;
    const int status = run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        const PrintingWindow shown = print_main_window(handle);
        ASSERT_TRUE(dialog_belongs_to(shown.dialog, shown.native));
        // The exit is asked for once this returns; the clean-up destroys the window with its dialog open.
    });
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(print_dialogs().empty());
    EXPECT_EQ(find_toplevel("main"), nullptr);
}

// A close request of the window behind an open dialog closes the dialog and then the window, as any close
// request does; the application's other windows are not held meanwhile.
TEST(GtkPrintDialog, ACloseRequestOfItsWindowClosesTheDialogAndThenTheWindow) {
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

        // The other window closes while the dialog is open, and the application goes on.
        ASSERT_TRUE(test_support::send_close_request(other));
        ASSERT_TRUE(pump_until([&] { return destroyed.size() == 1; }));
        EXPECT_EQ(destroyed[0], "other");
        EXPECT_EQ(print_dialogs(), std::vector<GtkPrintUnixDialog*>{dialog});

        // The dialog's own window closes with it open, as the last one, ending the application.
        ASSERT_TRUE(test_support::send_close_request(main));
        ASSERT_TRUE(pump_until([&] { return destroyed.size() == 2; }));
        EXPECT_TRUE(print_dialogs().empty());
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(find_toplevel("main"), nullptr);
}

// The page's own print(), from its main frame or from a frame, same origin or not: the window's dialog,
// with no main loop of its own, one however often it is asked for, and print() returns at once.
TEST(GtkPrintDialog, APagesOwnPrintShowsTheWindowsDialogWithoutANestedLoop) {
    test_support::LoopbackHttpServer server;
    server.serve("/frame.html", test_support::Reply::text(200, R"(<!doctype html><p>frame</p><script>
        addEventListener('message', function () { print(); print(); parent.postMessage('printed', '*'); });
        </script>)",
                                                          "text/html"));
    struct Case {
        const char* name;
        std::string page;
        std::string call;  // runs in the main frame, awaited; returns once the page's print() returned
    };
    // The main document's load waits for its frames, so each frame is there when the call runs.
    const Case cases[] = {
        {"the main frame", "<!doctype html><p>main</p>", "print(); print(); return 'returned';"},
        {"a frame of the same origin", R"(<!doctype html><iframe srcdoc="<p>frame</p>"></iframe>)",
         R"(const frame = document.querySelector('iframe').contentWindow;
            frame.print(); frame.print(); return 'returned';)"},
        {"a frame of another origin",
         "<!doctype html><iframe src=\"" + server.url("/frame.html") + "\"></iframe>",
         R"(const printed = new Promise(r => addEventListener('message', e => r(e.data), { once: true }));
            document.querySelector('iframe').contentWindow.postMessage('print', '*');
            return await printed === 'printed' ? 'returned' : 'no answer';)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSpec spec = printing_app();
        spec.context = make_context({{"/index.html", c.page}}, grant_locally({"print"}));
        run_app(std::move(spec), [&](shell::ClientHandle& handle) {
            GtkWindow* native = open_window(handle, "main");
            ASSERT_TRUE(native);
            NestedLoopWatch nested;
            EXPECT_EQ(await_json(webview_of(native), c.call), R"("returned")");
            GtkPrintUnixDialog* dialog = mapped_print_dialog();
            EXPECT_TRUE(dialog_belongs_to(dialog, native));
            // The page is answered while the dialog is open, and a print adds nothing.
            EXPECT_EQ(invoke_from_page(webview_of(native), "print", "{}"),
                      (json{{"ok", true}, {"value", nullptr}}));
            pump_for(300ms);
            EXPECT_EQ(print_dialogs(), std::vector<GtkPrintUnixDialog*>{dialog});
            EXPECT_FALSE(nested.saw_nested_loop());
        });
    }
}

// The window's one dialog outlives the document it was opened for: the next document's print, after a
// navigation or after the web process ended and the page came back, adds none.
TEST(GtkPrintDialog, TheDialogStaysOneAcrossANavigationAndAnEndedWebProcess) {
    run_app(printing_app(), [&](shell::ClientHandle& handle) {
        GtkWindow* native = open_window(handle, "main");
        ASSERT_TRUE(native);
        WebKitWebView* view = webview_of(native);
        EXPECT_EQ(eval_json(view, "print(); 'returned'"), R"("returned")");
        GtkPrintUnixDialog* dialog = mapped_print_dialog();
        ASSERT_TRUE(dialog_belongs_to(dialog, native));

        struct Step {
            const char* name;
            void (*leave)(WebKitWebView*);
        };
        const Step steps[] = {
            {"navigated",
             [](WebKitWebView* v) { eval_json(v, "location.href = 'app://localhost/next.html'"); }},
            {"web process ended", [](WebKitWebView*) { ASSERT_GE(test_support::kill_web_processes(), 1); }},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            ASSERT_EQ(eval_json(view, "window.__old = true"), "true");
            step.leave(view);
            ASSERT_TRUE(pump_until([&] {
                return !webkit_web_view_is_loading(view) &&
                       eval_json(view, "typeof window.__old") == R"("undefined")";
            }));
            EXPECT_EQ(eval_json(view, "print(); 'returned'"), R"("returned")");
            EXPECT_EQ(invoke_from_page(view, "print", "{}"), (json{{"ok", true}, {"value", nullptr}}));
            pump_for(300ms);
            EXPECT_EQ(print_dialogs(), std::vector<GtkPrintUnixDialog*>{dialog});
        }
    });
    EXPECT_TRUE(print_dialogs().empty());
}

// Pages that put the dialog back as soon as it is dismissed: the user dismisses it again and again, then
// closes the window, which ends the application.
TEST(GtkPrintDialog, APageThatPutsTheDialogBackCannotKeepTheUserIn) {
    test_support::LoopbackHttpServer server;
    server.serve("/again.html", test_support::Reply::text(200, R"(<!doctype html><iframe srcdoc="<script>
        function again() { print(); setTimeout(again, 20); } again();</script>"></iframe>)",
                                                          "text/html"));
    struct Case {
        const char* name;
        shell::WebviewUrl url;
    };
    const Case cases[] = {
        {"a permitted page asking every 300 ms", shell::WebviewUrl::local("repeat.html")},
        {"a frame of a page outside the permitted origins printing whenever print() returns",
         external(server.url("/again.html"))},
    };
    constexpr auto kShortHoldOff = 100ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSpec spec = printing_app(kShortHoldOff);
        spec.context = make_context({{"/repeat.html", R"(<!doctype html><script>
            setInterval(function () { window.__SHELL__.core.invoke('print', {}); }, 300);</script>)"}},
                                    grant_locally({"print"}));
        spec.exit_after_body = 42;  // only seen if the close did not end the application
        const int status = run_app(std::move(spec), [&](shell::ClientHandle& handle) {
            ASSERT_TRUE(handle.build_webview_window(window_on("main", c.url)));
            GtkWindow* native = nullptr;
            ASSERT_TRUE(pump_until([&] { return (native = find_toplevel("main")) != nullptr; }));
            for (int dismissal = 1; dismissal <= 5; ++dismissal) {
                SCOPED_TRACE("dismissal " + std::to_string(dismissal));
                GtkPrintUnixDialog* dialog = mapped_print_dialog();
                ASSERT_TRUE(dialog_belongs_to(dialog, native));
                press_escape(dialog);
                ASSERT_TRUE(pump_until([] { return print_dialogs().empty(); }, 10s));
            }
            ASSERT_TRUE(dialog_belongs_to(mapped_print_dialog(), native));
            ASSERT_TRUE(test_support::send_close_request(native));
            EXPECT_TRUE(pump_until([] { return find_toplevel("main") == nullptr; }, 10s));
            EXPECT_TRUE(print_dialogs().empty());
        });
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
}  // namespace shell_gtk_test
