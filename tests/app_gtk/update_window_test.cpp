// The update window of a forced update in real GTK windows: how it is built, its close handling, the focus
// hand-over from the main window, and the update events reaching the pages of both windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/src/updater/update_events.h"
#include "tests/app_gtk/card_snapshot.h"
#include "tests/app_gtk/gtk_client.h"
#include "tests/app_gtk/test_pages.h"
#include "tests/app_gtk/update_page_fixture.h"
#include "tests/app_gtk/x11_input.h"
#include "tests/common/gtk_x11_window.h"

namespace app_gtk_test {
namespace {

using nlohmann::json;
using test_support::Reply;
using test_support::send_close_request;
using test_support::x11_facts;
using test_support::X11WindowFacts;

constexpr const char* kHtml = "text/html; charset=utf-8";

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Waits until the window is on the screen at its final size.
bool wait_mapped(GtkWindow* window, PixelSize size) {
    return pump_until(
        [&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) && window_size(window) == size; });
}

// Answers the version check at once with a forced update offering the service's /dl/app.dmg.
void serve_forced_update(GtkClient& client) {
    client.service().serve(
        "/api/client/version",
        Reply::text(200, forced_update_answer(client.service().url("/dl/app.dmg")), "application/json"));
}

// The update window once it has loaded its page and is on the screen at its first size; null, and a test
// failure, when it does not get there.
GtkWindow* shown_update_window() {
    GtkWindow* update = wait_for_window(update_window);
    if (!update) {
        ADD_FAILURE() << "no update window";
        return nullptr;
    }
    if (!wait_loaded(webview_of(update), "app://localhost/update.html")) {
        ADD_FAILURE() << "the update page did not load";
        return nullptr;
    }
    if (!wait_mapped(update, {400, 220})) {
        ADD_FAILURE() << "the update window is not on the screen at 400 x 220";
        return nullptr;
    }
    return update;
}

// Holds the version interface's answer back until the test lets it go.
class HeldAnswer {
  public:
    test_support::Reply wait(test_support::Reply reply) {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
        return reply;
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

TEST(UpdateWindow, ForcedUpdateShowsTheFramelessTransparentWindowOnTheLocalPage) {
    // The offer comes once the main page has loaded: the lock belongs to the document shown at that time.
    HeldAnswer held;
    GtkClient client("/lock.html");
    client.service().serve("/lock.html", Reply::text(200, kLockPage, kHtml));
    const Reply forced =
        Reply::text(200, forced_update_answer(client.service().url("/dl/app.dmg")), "application/json");
    client.service().handle("/api/client/version",
                            [&](const test_support::RecordedRequest&) { return held.wait(forced); });
    const int status = client.run([&](Session& session) {
        GtkWindow* main = wait_for_window(main_window);
        ASSERT_TRUE(wait_loaded(webview_of(main), client.service().url("/lock.html")));
        held.release();
        GtkWindow* update = shown_update_window();
        ASSERT_NE(update, nullptr);
        WebKitWebView* view = webview_of(update);

        const X11WindowFacts facts = x11_facts(update);
        EXPECT_EQ(facts.depth, 32) << "no visual with an alpha channel";
        EXPECT_EQ(facts.width, 400);
        EXPECT_EQ(facts.height, 220);
        EXPECT_NEAR(facts.x, (facts.screen_width - 400) / 2, 1) << "not centred";
        EXPECT_NEAR(facts.y, (facts.screen_height - 220) / 2, 1) << "not centred";
        EXPECT_TRUE(has(facts.net_wm_state, "_NET_WM_STATE_ABOVE"));
        EXPECT_EQ(facts.motif_decorations, 0L);
        // Neither the user nor the window manager may resize, minimise, maximise or close it.
        ASSERT_TRUE(facts.min_size && facts.max_size);
        EXPECT_EQ(*facts.min_size, std::make_pair(400, 220));
        EXPECT_EQ(*facts.max_size, std::make_pair(400, 220));
        ASSERT_TRUE(facts.motif_functions.has_value());
        constexpr long kAll = 1, kResize = 2, kMinimize = 8, kMaximize = 16, kClose = 32;
        EXPECT_EQ(*facts.motif_functions & (kAll | kResize | kMinimize | kMaximize | kClose), 0L);
        EXPECT_STREQ(gtk_window_get_title(update), "发现新版本");

        GdkRGBA background{};
        webkit_web_view_get_background_color(view, &background);
        EXPECT_EQ(background.alpha, 0.0);

        // The page: its logical size, the webview's own user agent, none of the main window's scripts, and
        // the offer's texts from get_update_info.
        EXPECT_EQ(eval_json(view, "[window.innerWidth, window.innerHeight]"), json::array({400, 220}));
        auto agent = eval_json(view, "navigator.userAgent");
        ASSERT_TRUE(agent && agent->is_string());
        EXPECT_EQ(agent->get<std::string>().find("KAVOClient"), std::string::npos);
        EXPECT_EQ(eval_json(view, "[typeof window.__kavoPrintPatched, typeof window.__kavoLinkPatched]"),
                  json::array({"undefined", "undefined"}));
        EXPECT_TRUE(wait_true(view, "document.getElementById('title').textContent === '新版 2.0'"));
        EXPECT_EQ(eval_json(view, "document.getElementById('primaryBtn').textContent"), json("马上升级"));
        EXPECT_EQ(session.seen.calls_of("get_update_info").size(), 1u);
        EXPECT_EQ(session.seen.calls_of("get_update_info")[0].window, "update");

        // The main page is locked.
        WebKitWebView* main_view = webview_of(main);
        EXPECT_EQ(eval_json(main_view, "document.querySelectorAll('#__kavo-update-lock-style').length"),
                  json(1));

        expect_card_fills_window(view, 400, 220, "offer");

        // The main window gaining the focus hands it on to the update window.
        int main_focus_ins = 0;
        const gulong watch = g_signal_connect(
            main, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer count) -> gboolean {
                ++*static_cast<int*>(count);
                return FALSE;
            }),
            &main_focus_ins);
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(update); }))
            << "the update window never got the focus";
        gtk_window_present(main);
        EXPECT_TRUE(pump_until([&] { return main_focus_ins > 0; })) << "the main window never got the focus";
        EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(update) && !gtk_window_is_active(main); }))
            << "the focus stayed on the main window";
        g_signal_handler_disconnect(main, watch);
    });
    EXPECT_EQ(status, kDriverFinished);
}

TEST(UpdateWindow, CloseRequestsKeepTheWindowAndEndTheRunWithStatusZero) {
    GtkClient client;
    serve_forced_update(client);
    const int status = client.run([&](Session& session) {
        GtkWindow* update = shown_update_window();
        ASSERT_NE(update, nullptr);

        // Two requests before the exit is handled: both are refused, and the run ends once.
        ASSERT_TRUE(send_close_request(update));
        ASSERT_TRUE(send_close_request(update));
        ASSERT_TRUE(session.wait_for_exit());
        EXPECT_EQ(session.seen.exit_status(), 0);
        EXPECT_EQ(update_window(), update) << "the update window was closed";
        EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(update)));
        EXPECT_TRUE(session.handle.find_webview_window("update").has_value());
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(client.seen().process_end_status(), std::nullopt);
}

TEST(UpdateWindow, CloseRequestDuringTheDownloadEndsTheRunAndKeepsThePartialFile) {
    GtkClient client;
    constexpr std::uint64_t kSize = 4 << 20;
    // 64 KiB every 100 ms: the download takes several seconds.
    client.service().serve("/dl/app.dmg",
                           Reply::generated(kSize).with_pieces(64 << 10, std::chrono::milliseconds(100)));
    serve_forced_update(client);
    const int status = client.run([&](Session& session) {
        GtkWindow* update = shown_update_window();
        ASSERT_NE(update, nullptr);
        WebKitWebView* view = webview_of(update);
        ASSERT_TRUE(wait_true(view, "document.getElementById('primaryBtn').textContent === '马上升级'"));
        // The listeners are registered once the texts have come; a determinate label shows progress.
        auto button = element_centre_on_screen(view, "#primaryBtn");
        ASSERT_TRUE(button);
        ASSERT_TRUE(click_at(*button));
        ASSERT_TRUE(
            wait_true(view, "document.getElementById('progressLabel').textContent.indexOf(' / ') > 0"));

        ASSERT_TRUE(send_close_request(update));
        ASSERT_TRUE(session.wait_for_exit());
        EXPECT_EQ(session.seen.exit_status(), 0);
    });
    EXPECT_EQ(status, 0);
    std::error_code error;
    const auto written = std::filesystem::file_size(client.download_dir() / "app.dmg", error);
    ASSERT_FALSE(error) << "no partial installer: " << error.message();
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, kSize);
}

TEST(UpdateWindow, UpdateEventsReachListeningPagesOfBothWindowsInOrder) {
    GtkClient client("/listening.html");
    client.service().serve("/listening.html", Reply::text(200, kListeningPage, kHtml));
    client.run([&](Session& session) {
        WebKitWebView* main_view = webview_of(wait_for_window(main_window));
        ASSERT_TRUE(wait_loaded(main_view, client.service().url("/listening.html")));
        WebKitWebView* update_view =
            open_update_page(session, {"标题", "内容", "升级", client.service().url("/dl/app.dmg")});
        ASSERT_NE(update_view, nullptr);

        constexpr std::string_view kRecorder = R"JS(
            window.__got = [];
            await Promise.all(['update-progress', 'update-done', 'update-error'].map(function (name) {
              return window.__SHELL__.event.listen(name, function (e) { window.__got.push([e.event, e.payload]); });
            }));
            return true;)JS";
        ASSERT_EQ(await_json(main_view, kRecorder), json(true));
        ASSERT_EQ(await_json(update_view, kRecorder), json(true));

        const std::string message = "下载更新失败：\"quoted\" \\ back\nline\ttab\x01";
        // Sent from a thread of its own, as the installer download does.
        std::thread sender([handle = session.handle.clone(), message] {
            (void)client_kavo_lib::emit_update_progress(handle, {1, 3, 33});
            (void)client_kavo_lib::emit_update_progress(handle, {4294967301ULL, 8589934592ULL, 50});
            (void)client_kavo_lib::emit_update_progress(handle, {8589934592ULL, 8589934592ULL, 100});
            (void)client_kavo_lib::emit_update_done(handle);
            (void)client_kavo_lib::emit_update_error(handle, message);
        });
        sender.join();

        const json expected = json::array({
            json::array({"update-progress", {{"downloaded", 1}, {"total", 3}, {"percent", 33}}}),
            json::array({"update-progress",
                         {{"downloaded", 4294967301ULL}, {"total", 8589934592ULL}, {"percent", 50}}}),
            json::array({"update-progress",
                         {{"downloaded", 8589934592ULL}, {"total", 8589934592ULL}, {"percent", 100}}}),
            json::array({"update-done", nullptr}),
            json::array({"update-error", {{"message", message}}}),
        });
        for (WebKitWebView* view : {main_view, update_view}) {
            ASSERT_TRUE(wait_true(view, "window.__got.length >= 5"));
            EXPECT_EQ(eval_json(view, "window.__got"), expected);
        }
    });
}

}  // namespace
}  // namespace app_gtk_test
