// Native windows: size, focus, close requests, transparency and the hints given to the window manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/window_icon.h"
#include "tests/common/gtk_x11_window.h"
#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

using test_support::motif_hints;
using test_support::net_wm_states;
using test_support::send_close_request;
using test_support::x11_facts;

// The app every test here starts: its context serves a single page, /index.html, and both further
// fields of the spec are left empty.
AppSpec plain_app() {
    return AppSpec{make_context({{"/index.html", "<!doctype html><p>window</p>"}}), {}, {}};
}

// A builder for a window labelled `label` that loads the app's local index.html; the tests later
// look its native window up by the same string as its title.
shell::WebviewWindowBuilder local_window(std::string label) {
    return window_on(std::move(label), shell::WebviewUrl::local("index.html"));
}

// Runs the main loop until a toplevel with this title exists and is mapped, then hands back the
// last one found. When none ever appeared, the failure names the title and null comes back, which
// is why callers assert on the result.
GtkWindow* mapped_toplevel(std::string_view title) {
    GtkWindow* window = nullptr;
    pump_until([&] {
        window = find_toplevel(title);
        return window && gtk_widget_get_mapped(GTK_WIDGET(window));
    });
    EXPECT_NE(window, nullptr) << title;
    return window;
}

// One window per case: `requested` goes to set_size, and width and height are what both the
// Resized signal and GTK must then report. For example 500.4 × 300.6 rounds to 500 × 301, and 200
// × 100 below a 500 × 400 minimum becomes 500 × 400.
struct SizeCase {
    std::string name;
    bool resizable;
    std::optional<shell::LogicalSize> min;
    shell::LogicalSize requested;
    int width, height;  // what the window gets
};

TEST(GtkWindow, SetSizeGivesTheLogicalInnerSizeWithinTheMinimum) {
    const std::vector<SizeCase> cases = {
        {"resizable", true, std::nullopt, {640, 480}, 640, 480},
        {"fractional sizes round", true, std::nullopt, {500.4, 300.6}, 500, 301},
        {"below the minimum", true, shell::LogicalSize{500, 400}, {200, 100}, 500, 400},
        {"not resizable by the user", false, std::nullopt, {300, 200}, 300, 200},
    };
    run_app(plain_app(), [&](shell::ClientHandle& handle) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const SizeCase& c = cases[i];
            SCOPED_TRACE(c.name);
            // Each case gets a label of its own, so mapped_toplevel finds this case's window and
            // not one left from an earlier case.
            const std::string label = "size-" + std::to_string(i);
            auto builder = local_window(label);
            builder.resizable = c.resizable;
            builder.min_inner_size = c.min;
            auto window = handle.build_webview_window(std::move(builder));
            ASSERT_TRUE(window);
            std::vector<shell::LogicalSize> resized;
            // Listening starts before the window is mapped and resized, so every Resized signal
            // from here on lands in `resized`.
            ASSERT_TRUE(window->listen_window_events([&](const shell::WindowSignal& signal) {
                if (signal.kind == shell::WindowSignalKind::Resized) resized.push_back(signal.size);
            }));
            GtkWindow* native = mapped_toplevel(label);
            ASSERT_TRUE(native);
            ASSERT_TRUE(window->set_size(c.requested));
            const shell::LogicalSize expected{double(c.width), double(c.height)};
            // Waits for the latest Resized signal to equal the expected size, since earlier
            // signals may carry the window's first size. The failure message prints the last size
            // seen, or 0x0 if none came.
            EXPECT_TRUE(pump_until([&] { return !resized.empty() && resized.back() == expected; }))
                << (resized.empty() ? 0 : resized.back().width) << "x"
                << (resized.empty() ? 0 : resized.back().height);
            // GTK's own view of the window must agree with the signal, so the size is checked at
            // both ends.
            int width = 0, height = 0;
            gtk_window_get_size(native, &width, &height);
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    });
}

// True when a focus signal for `label` with this gained-or-lost value was recorded.
bool contains(const std::vector<std::pair<std::string, bool>>& signals, const std::string& label,
              bool gained) {
    return std::find(signals.begin(), signals.end(), std::pair(label, gained)) != signals.end();
}

TEST(GtkWindow, FocusBringsAWindowToTheKeyboardAndLeavesHiddenOnesAlone) {
    run_app(plain_app(), [&](shell::ClientHandle& handle) {
        std::vector<std::pair<std::string, bool>> focus_signals;
        std::vector<shell::WebviewWindow> windows;
        // The label is a std::string per iteration and the listener captures its own copy of it,
        // since the loop variable is gone by the time signals arrive.
        for (std::string label : {"first", "second", "hidden"}) {
            auto builder = local_window(label);
            builder.visible = label != "hidden";
            auto window = handle.build_webview_window(std::move(builder));
            ASSERT_TRUE(window);
            ASSERT_TRUE(window->listen_window_events([&, label](const shell::WindowSignal& signal) {
                if (signal.kind == shell::WindowSignalKind::Focused)
                    focus_signals.emplace_back(label, signal.focused);
            }));
            // The handles are kept so the rounds below can reach them by index: 0 is first, 1 is
            // second and 2 is hidden.
            windows.push_back(*window);
        }
        // Only the visible windows are waited for; the hidden one is never mapped, so waiting on
        // it would only time out.
        ASSERT_TRUE(mapped_toplevel("first") && mapped_toplevel("second"));
        // Lets the focus changes from the windows first appearing arrive before the rounds start
        // clearing the list.
        pump_for(300ms);

        // Other programs on the same display (tests run side by side) may take the focus away again at any
        // moment, so what is checked is that each window gained it after being focused.
        for (int round = 0; round < 2; ++round) {
            // Two rounds over both windows, so each window is focused again after the other took
            // the focus from it, and not only from the state the windows started in.
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(windows[i].label());
                // Cleared before each focus() so that a gain recorded earlier cannot satisfy the
                // wait.
                focus_signals.clear();
                ASSERT_TRUE(windows[i].focus());
                EXPECT_TRUE(pump_until([&] { return contains(focus_signals, windows[i].label(), true); }));
            }
        }

        focus_signals.clear();
        // Focusing the hidden window must neither show it nor give it the focus. With no event to
        // wait for, the loop runs a fixed 300 ms before the checks.
        ASSERT_TRUE(windows[2].focus());
        pump_for(300ms);
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(find_toplevel("hidden"))));
        EXPECT_FALSE(contains(focus_signals, "hidden", true));
    });
}

TEST(GtkWindow, AVetoedCloseRequestKeepsTheWindowAndTheExitStatusIsTheRequestedOne) {
    // Counts the close requests the listener saw; the body's waits read it, and the handler ends
    // the app on the second.
    int close_requests = 0;
    const int status = run_app(plain_app(), [&](shell::ClientHandle& handle) {
        auto window = handle.build_webview_window(local_window("main"));
        ASSERT_TRUE(window);
        // The handle is captured by copy and everything else by reference, so the counter the body
        // waits on is the one the handler raises.
        ASSERT_TRUE(window->listen_window_events([&, handle](const shell::WindowSignal& signal) {
            if (!signal.is_close_request()) return;
            ++close_requests;
            // Every request is vetoed, the second one included, so the window never closes through
            // a request itself; only the exit asked for afterwards takes it down.
            signal.prevent_close();
            // The second request ends the application, as an update window does.
            if (close_requests == 2) handle.request_exit(7);
        }));
        GtkWindow* native = mapped_toplevel("main");
        ASSERT_TRUE(native);

        ASSERT_TRUE(send_close_request(native));
        ASSERT_TRUE(pump_until([&] { return close_requests == 1; }));
        // A close that went through despite the veto would have time to happen here, before the
        // checks that the same native window is still there, visible and known to the handle.
        pump_for(300ms);
        EXPECT_EQ(find_toplevel("main"), native);
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(native)));
        EXPECT_TRUE(handle.find_webview_window("main"));

        ASSERT_TRUE(send_close_request(native));
        ASSERT_TRUE(pump_until([&] { return close_requests == 2; }));
    });
    // run_app returns the status given to request_exit, which is 7, and by then the vetoed window
    // is gone along with the rest of the application.
    EXPECT_EQ(status, 7);
    EXPECT_EQ(find_toplevel("main"), nullptr);
}

TEST(GtkWindow, ClosingAWindowDestroysItAndClosingTheLastEndsTheApplication) {
    AppSpec spec = plain_app();
    spec.exit_after_body = 42;  // only seen if closing the last window did not end the application
    const int status = run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        std::vector<std::string> destroyed;
        for (std::string label : {"one", "two"}) {
            auto window = handle.build_webview_window(local_window(label));
            ASSERT_TRUE(window);
            ASSERT_TRUE(window->listen_window_events([&, label](const shell::WindowSignal& signal) {
                if (signal.kind == shell::WindowSignalKind::Destroyed) destroyed.push_back(label);
            }));
        }
        // Both windows are mapped before either is closed, so the first close cannot be the last
        // one.
        GtkWindow* one = mapped_toplevel("one");
        GtkWindow* two = mapped_toplevel("two");
        ASSERT_TRUE(one && two);

        // Closing one of two windows destroys only that one. Its Destroyed signal arrives, and its
        // native window and handle go away. The other window stays the same native window.
        ASSERT_TRUE(send_close_request(one));
        ASSERT_TRUE(pump_until([&] { return destroyed.size() == 1; }));
        EXPECT_EQ(destroyed[0], "one");
        EXPECT_EQ(find_toplevel("one"), nullptr);
        EXPECT_FALSE(handle.find_webview_window("one"));
        EXPECT_TRUE(handle.find_webview_window("two"));
        EXPECT_EQ(find_toplevel("two"), two);

        // Closing the last window ends the run with status 0 before the body could fall through to
        // its exit of 42.
        ASSERT_TRUE(send_close_request(two));
        ASSERT_TRUE(pump_until([&] { return destroyed.size() == 2; }));
        EXPECT_EQ(find_toplevel("two"), nullptr);
    });
    EXPECT_EQ(status, 0);
}

// One window per case: `depth` is the X visual depth expected (32 with alpha, 24 without), and
// `background` is the webview's colour as GDK's 0 to 1 components.
struct LookCase {
    std::string name;
    bool transparent;
    bool webview_transparent;
    std::optional<shell::Rgba> webview_color;
    int depth;
    GdkRGBA background;
};

TEST(GtkWindow, TransparencyGivesAnAlphaVisualAndAClearWebview) {
    // The coloured case shows the conversion: Rgba{255, 0, 0, 51} becomes red 255 / 255 = 1 and
    // alpha 51 / 255 = 0.2.
    const std::vector<LookCase> cases = {
        {"opaque", false, false, std::nullopt, 24, {1, 1, 1, 1}},
        {"transparent", true, true, std::nullopt, 32, {0, 0, 0, 0}},
        {"coloured webview", false, false, shell::Rgba{255, 0, 0, 51}, 24, {1, 0, 0, 0.2}},
    };
    run_app(plain_app(), [&](shell::ClientHandle& handle) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The case's name is also the window's label, which keeps each case's window apart
            // from the others.
            auto builder = local_window(c.name);
            builder.transparent = c.transparent;
            builder.webview_transparent = c.webview_transparent;
            builder.webview_background_color = c.webview_color;
            ASSERT_TRUE(handle.build_webview_window(std::move(builder)));
            GtkWindow* native = mapped_toplevel(c.name);
            ASSERT_TRUE(native);
            EXPECT_EQ(x11_facts(native).depth, c.depth);
            // A transparent window paints its own background, so GTK must not fill it.
            EXPECT_EQ(gtk_widget_get_app_paintable(GTK_WIDGET(native)), c.transparent);
            GdkRGBA background{};
            webkit_web_view_get_background_color(webview_of(native), &background);
            // Compares within 1e-3, since the colour passes from 8-bit components to doubles.
            const auto close = [](double a, double b) { return std::abs(a - b) < 1e-3; };
            EXPECT_TRUE(
                close(background.red, c.background.red) && close(background.green, c.background.green) &&
                close(background.blue, c.background.blue) && close(background.alpha, c.background.alpha))
                << background.red << " " << background.green << " " << background.blue << " "
                << background.alpha;
        }
    });
}

// Bits of the _MOTIF_WM_HINTS fields as the Motif hints define them. The first two say which
// fields the flags mark as set, and the rest are function bits.
constexpr long kMotifFunctions = 1, kMotifDecorations = 2;
constexpr long kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;

TEST(GtkWindow, WindowManagerHintsFollowTheSettings) {
    run_app(plain_app(), [&](shell::ClientHandle& handle) {
        auto plain = local_window("plain");
        ASSERT_TRUE(handle.build_webview_window(std::move(plain)));
        auto floating = local_window("floating");
        floating.always_on_top = true;
        floating.decorations = false;
        floating.minimizable = false;
        floating.maximizable = false;
        floating.shadow = false;
        ASSERT_TRUE(handle.build_webview_window(std::move(floating)));

        GtkWindow* plain_native = mapped_toplevel("plain");
        GtkWindow* floating_native = mapped_toplevel("floating");
        ASSERT_TRUE(plain_native && floating_native);

        auto states = net_wm_states(floating_native);
        EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
        EXPECT_FALSE(gtk_window_get_decorated(floating_native));
        auto hints = motif_hints(floating_native);
        ASSERT_TRUE(hints);
        // Decorations are flagged and set to 0. The functions field is flagged and holds 2 | 4 |
        // 32 = 38: resize, move and close, with minimize and maximize left out as the builder
        // asked.
        EXPECT_TRUE(hints->flags & kMotifDecorations);
        EXPECT_EQ(hints->decorations, 0);
        EXPECT_TRUE(hints->flags & kMotifFunctions);
        EXPECT_EQ(hints->functions, kFuncResize | kFuncMove | kFuncClose);

        states = net_wm_states(plain_native);
        EXPECT_EQ(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
        EXPECT_TRUE(gtk_window_get_decorated(plain_native));
        auto plain_hints = motif_hints(plain_native);
        // For the plain window any of these passes: no hints at all, hints that do not restrict
        // functions, or functions that still include minimize or maximize.
        EXPECT_TRUE(!plain_hints || !(plain_hints->flags & kMotifFunctions) ||
                    (plain_hints->functions & (kFuncMinimize | kFuncMaximize)) != 0);
    });
}

// The window is 400 × 300 and not resizable, so it keeps the sides the expected position is
// computed from. On a monitor at 0,0 that is 1920 wide, x = (1920 − 400) / 2 = 760.
TEST(GtkWindow, ACentredWindowSitsInTheMiddleOfTheScreen) {
    run_app(plain_app(), [&](shell::ClientHandle& handle) {
        auto builder = local_window("centred");
        builder.centered = true;
        builder.inner_size = {400, 300};
        builder.resizable = false;
        ASSERT_TRUE(handle.build_webview_window(std::move(builder)));
        GtkWindow* native = mapped_toplevel("centred");
        ASSERT_TRUE(native);
        GdkScreen* screen = gtk_window_get_screen(native);
        GdkRectangle monitor{};
        gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_screen_get_display(screen)), &monitor);
        int x = 0, y = 0;
        // gdk_window_get_origin gives the top left of the window's own area in root coordinates,
        // so the check is on the inner 400 × 300 area and not on the frame.
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(native)), &x, &y);
        EXPECT_EQ(x, monitor.x + (monitor.width - 400) / 2);
        EXPECT_EQ(y, monitor.y + (monitor.height - 300) / 2);
    });
}

TEST(GtkWindow, PrintOpensTheSystemDialogForTheWindow) {
    run_app(plain_app(), [&](shell::ClientHandle& handle) {
        auto window = handle.build_webview_window(local_window("main"));
        ASSERT_TRUE(window);
        GtkWindow* native = mapped_toplevel("main");
        ASSERT_TRUE(native);
        // Printing is asked for only once the page has loaded.
        ASSERT_TRUE(wait_loaded(webview_of(native), "app://localhost/"));

        // print() only shows the dialog, which runs no loop of its own: the test's loop finds it and
        // cancels it.
        struct Seen {
            // The window the dialog should be transient for, taken from `native`; dialog and owned
            // record what the loop saw.
            GtkWindow* owner;
            bool dialog = false;
            bool owned = false;
        } seen{native};
        EXPECT_TRUE(window->print());
        pump_until([&] {
            GList* all = gtk_window_list_toplevels();
            GtkDialog* found = nullptr;
            // Looks through every toplevel for a visible GtkPrintUnixDialog, matched by type name,
            // and notes whether it is transient for the test's window.
            for (GList* item = all; item; item = item->next) {
                if (std::string_view(G_OBJECT_TYPE_NAME(item->data)) == "GtkPrintUnixDialog" &&
                    gtk_widget_get_visible(GTK_WIDGET(item->data))) {
                    seen.dialog = true;
                    seen.owned = gtk_window_get_transient_for(GTK_WINDOW(item->data)) == seen.owner;
                    found = GTK_DIALOG(item->data);
                }
            }
            // Frees only the list; the windows in it are not released by this call.
            g_list_free(all);
            // Cancelling destroys the dialog with its popup windows, which the list holds too.
            if (found) gtk_dialog_response(found, GTK_RESPONSE_CANCEL);
            return seen.dialog;
        });
        EXPECT_TRUE(seen.dialog);
        EXPECT_TRUE(seen.owned);
    });
}

TEST(GtkWindow, APrintOverrideSeesThePageInsteadOfADialog) {
    std::vector<std::string> printed;
    AppSpec spec = plain_app();
    // With the override set, print() hands the page's URL to it and shows no dialog. The vector
    // outlives run_app, so it is read after the run ends.
    spec.backend.print_dialog_override = [&](const std::string& url) { printed.push_back(url); };
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        auto window = handle.build_webview_window(local_window("main"));
        ASSERT_TRUE(window);
        ASSERT_TRUE(wait_loaded(webview_titled("main"), "app://localhost/"));
        EXPECT_TRUE(window->print());
    });
    // Exactly one URL is expected: the full address of the local page, not the root address the
    // load was waited on.
    EXPECT_EQ(printed, std::vector<std::string>{"app://localhost/index.html"});
}

TEST(GtkWindowIcon, APixbufOnlyWhenThePixelsMatchTheSize) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::size_t bytes;
        bool usable;
    };
    // The bytes must equal width × height × 4. A 2 × 1 icon needs 8, so 9 or 15 are refused.
    // 0x80000000 × 2 wraps to 0 in 32 bits, which equals the 0 bytes given, and the icon must
    // still be refused.
    const Case cases[] = {
        {"2 x 1, 8 bytes", 2, 1, 8, true},
        {"empty", 0, 0, 0, false},
        {"no height", 2, 0, 8, false},
        {"too few bytes", 2, 2, 15, false},
        {"too many bytes", 2, 1, 9, false},
        // Sides whose product overflows 32 bits must not wrap round to the byte count.
        {"overflowing sides", 0x80000000u, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::WindowIcon icon{c.width, c.height, std::vector<std::uint8_t>(c.bytes)};
        // Fills each byte with i × 17 modulo 256 (0, 17, ..., 119 for 8 bytes), so a byte out of
        // place shows up in the comparison.
        for (std::size_t i = 0; i < icon.rgba.size(); ++i) icon.rgba[i] = static_cast<std::uint8_t>(i * 17);
        auto pixbuf = shell::gtk::pixbuf_of(icon);
        ASSERT_EQ(static_cast<bool>(pixbuf), c.usable);
        // Refused icons stop here; only the usable case reaches the pixel checks.
        if (!pixbuf) continue;
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), static_cast<int>(c.width));
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), static_cast<int>(c.height));
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
        const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
        // Only the 2 × 1 case gets here, one row of 8 bytes, so the pixbuf's pixels compare
        // directly with the icon's bytes.
        EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), pixels));
    }
}

}  // namespace
}  // namespace shell_gtk_test
