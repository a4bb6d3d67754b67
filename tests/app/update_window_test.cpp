// The forced update on the headless back end: the update window, its close handling, the main page lock
// and the commands the update page uses.
#include "app/src/updater/update_window.h"

#include <gtest/gtest.h>

#include "app/src/updater/main_page_lock.h"
#include "tests/app/client_harness.h"
#include "tests/common/stderr_capture.h"

namespace client_kavo_lib {
namespace {

using shell::HeadlessBackend;
using test_support::Reply;
using namespace std::chrono_literals;

constexpr const char* kForcedAnswer =
    R"({"success":true,"data":{"force_update":true,"title":"新版 \"2.0\"","content":"修复\n若干问题",)"
    R"("download":{"macos":"https://dl.example.test/app.dmg"}}})";

int count(const std::vector<std::string>& scripts, std::string_view script) {
    return static_cast<int>(std::count(scripts.begin(), scripts.end(), script));
}

// The main window shows the service's page, as it does once the page has committed.
void commit_main_page(HeadlessBackend& b, ClientHarness& client) {
    // The update lock is evaluated only once main has committed its first document, so tests that
    // count the lock script call this before showing the update window.
    b.navigate("main", client.service.url("/index.html?from=client"));
}

// Only the kind and the focused flag are set; gained true plays a focus gain and false a focus
// loss, with every other member left at its default.
shell::WindowSignal focus_signal(bool gained) {
    shell::WindowSignal signal;
    signal.kind = shell::WindowSignalKind::Focused;
    signal.focused = gained;
    return signal;
}

// The forced answer is served at the version path, so the client's own startup check opens the
// update window; the test pumps until it exists and then inspects its settings and its page's
// commands.
TEST(UpdateWindow, ForcedUpdateOpensTheWindowLocksMainAndServesThePage) {
    ClientHarness client;
    client.service.serve("/api/client/version", Reply::text(200, kForcedAnswer, "application/json"));
    int status = client.run([&](HeadlessBackend& b, const shell::ClientHandle&) {
        commit_main_page(b, client);
        ASSERT_TRUE(pump_until(
            b, [&] { return b.window("update") != nullptr; }, 10s));
        const auto* update = b.window("update");
        const shell::WebviewWindowBuilder& spec = update->spec.settings;
        // The update window loads the bundled update.html rather than a remote URL.
        EXPECT_EQ(spec.url.kind, shell::WebviewUrl::Local);
        EXPECT_EQ(spec.url.local_path, "update.html");
        EXPECT_EQ(spec.title, "发现新版本");
        EXPECT_EQ(spec.inner_size, (shell::LogicalSize{400, 220}));
        EXPECT_EQ(spec.min_inner_size, (shell::LogicalSize{360, 200}));
        // Every window control is switched off, closable included, yet a close request can still
        // reach the window; that request is handled at the end of this test.
        EXPECT_FALSE(spec.resizable || spec.minimizable || spec.maximizable || spec.closable ||
                     spec.decorations);
        EXPECT_TRUE(spec.transparent && spec.webview_transparent && spec.always_on_top && spec.centered);
        EXPECT_TRUE(spec.visible && spec.focused);
        EXPECT_FALSE(spec.shadow);
        // Both background colours have all four channels at zero, matching the transparent flags
        // above.
        EXPECT_EQ(spec.background_color, (shell::Rgba{0, 0, 0, 0}));
        EXPECT_EQ(spec.webview_background_color, (shell::Rgba{0, 0, 0, 0}));
        EXPECT_FALSE(spec.user_agent.has_value());
        // Each page script is searched for both marker names, so neither patch may appear in any
        // script given to the update page.
        for (const auto& script : spec.page_scripts) {
            EXPECT_EQ(script.find("__kavoPrintPatched"), std::string::npos);
            EXPECT_EQ(script.find("__kavoLinkPatched"), std::string::npos);
        }
        // Showing the window focuses it at least once.
        EXPECT_GE(update->focus_count, 1);
        // The lock script went into the committed main page exactly once.
        EXPECT_EQ(count(b.window("main")->evaluated_scripts, update_lock_script), 1);

        // The local page's commands.
        auto info = b.play_command("update", "get_update_info");
        // The reply is only produced when the backend runs the posted work, so each command is
        // followed by run_pending before it is checked.
        b.run_pending();
        ASSERT_TRUE(info->answered_once() && info->ok()) << info->error();
        // The members in their order, compact, escaped as JSON.
        EXPECT_EQ(
            info->replies[0],
            R"({"ok":true,"value":{"title":"新版 \"2.0\"","content":"修复\n若干问题","button_title":"立即升级"}})");

        // withProgress true sets the update window to 400×248 and false sets it back to 400×220.
        // The shrink is sent from main, yet both sizes land on the update window in call order.
        auto grow = b.play_command("update", "resize_update_window", R"({"withProgress":true})");
        auto shrink = b.play_command("main", "resize_update_window", R"({"withProgress":false})");
        // print_page is sent from the update page, but the print count rises on the main window.
        auto print = b.play_command("update", "print_page");
        b.run_pending();
        EXPECT_TRUE(grow->ok() && shrink->ok() && print->ok());
        EXPECT_EQ(b.window("update")->sizes_set, (std::vector<shell::LogicalSize>{{400, 248}, {400, 220}}));
        EXPECT_EQ(b.window("main")->print_count, 1);

        // Focus gained on main goes to the update window; focus lost does nothing.
        int before = b.window("update")->focus_count;
        // Each signal is checked against the count taken just before it, so only the gained signal
        // adds a focus.
        b.play_signal("main", focus_signal(false));
        EXPECT_EQ(b.window("update")->focus_count, before);
        b.play_signal("main", focus_signal(true));
        EXPECT_EQ(b.window("update")->focus_count, before + 1);

        // Other signals of the update window change nothing; a close request is vetoed and ends the client.
        shell::WindowSignal resized;
        resized.kind = shell::WindowSignalKind::Resized;
        b.play_signal("update", resized);
        b.play_signal("update", focus_signal(false));
        EXPECT_TRUE(b.quit_requests().empty());
        // Each play_close_request returns true because the close is vetoed; two requests in a row
        // are both vetoed, and the window is not destroyed.
        EXPECT_TRUE(b.play_close_request("update"));
        EXPECT_TRUE(b.play_close_request("update"));
        EXPECT_FALSE(b.window("update")->destroyed);
        // Running the posted work carries out the exit that the close request asked for, which
        // ends run with the status checked below.
        b.run_pending();
    });
    EXPECT_EQ(status, 0);  // the exit the close request asked for
}

// Calling show_update_window a second time builds no second window. It evaluates the lock script
// in main again and focuses the existing update window once more.
TEST(UpdateWindow, SecondShowingOnlyLocksAgainAndFocuses) {
    ClientHarness client;
    client.run([&](HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        commit_main_page(b, client);
        // Each call gets its own cloned handle.
        show_update_window(handle.clone());
        b.run_pending();
        int focus_after_first = b.window("update")->focus_count;
        show_update_window(handle.clone());
        b.run_pending();
        EXPECT_EQ(b.window_labels(), (std::vector<std::string>{"main", "update"}));
        EXPECT_EQ(b.window("update")->focus_count, focus_after_first + 1);
        // One lock script per showing: two showings give a count of two.
        EXPECT_EQ(count(b.window("main")->evaluated_scripts, update_lock_script), 2);
        // One close listener: one exit request for one close request.
        EXPECT_TRUE(b.play_close_request("update"));
        b.run_pending();
        // A single quit request shows that the second showing added no second close listener.
        EXPECT_EQ(b.quit_requests().size(), 1u);
    });
}

// fail_next_window makes the next window build fail with "no display". No update window exists
// afterwards, but the lock script has already gone into main once, so main stays locked.
TEST(UpdateWindow, FailedBuildWritesOneLineAndLeavesMainLocked) {
    StderrCapture errors;
    ClientHarness client;
    client.run([&](HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        commit_main_page(b, client);
        b.fail_next_window("no display");
        show_update_window(handle.clone());
        b.run_pending();
        EXPECT_EQ(b.window("update"), nullptr);
        EXPECT_EQ(count(b.window("main")->evaluated_scripts, update_lock_script), 1);
        b.play_signal("main", focus_signal(true));  // nothing to hand the focus to
    });
    auto lines = errors.kavo_lines();
    // The message is the build error appended to a fixed prefix and written as the last line with
    // the tag.
    EXPECT_EQ(lines.back(), "[kavo] show update window failed: no display");
}

// An offer that comes before the service's page has committed locks that page when it commits, and no
// later one.
TEST(UpdateWindow, LockWaitsForTheFirstDocumentOfMainAndGoesIntoItOnce) {
    ClientHarness client;
    client.service.serve("/api/client/version", Reply::text(200, kForcedAnswer, "application/json"));
    client.run([&](HeadlessBackend& b, const shell::ClientHandle&) {
        ASSERT_TRUE(pump_until(
            b, [&] { return b.window("update") != nullptr; }, 10s));
        // The offer has come, but main has committed no document yet, so no lock script is
        // evaluated.
        EXPECT_EQ(count(b.window("main")->evaluated_scripts, update_lock_script), 0);
        commit_main_page(b, client);
        EXPECT_EQ(count(b.window("main")->evaluated_scripts, update_lock_script), 1);
        // A later document in main gets no lock: the count stays at one after this navigation.
        b.navigate("main", client.service.url("/other.html"));
        b.run_pending();
        EXPECT_EQ(count(b.window("main")->evaluated_scripts, update_lock_script), 1);
        // The focus hand-over does not wait for the page.
        const int before = b.window("update")->focus_count;
        b.play_signal("main", focus_signal(true));
        EXPECT_EQ(b.window("update")->focus_count, before + 1);
        // The close request ends the client, so run returns.
        EXPECT_TRUE(b.play_close_request("update"));
        b.run_pending();
    });
}

TEST(UpdateWindow, WithoutMainTheWindowStillOpens) {
    ClientHarness client;
    client.run([&](HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        // The close request on main returns false because nothing vetoes it; run_pending then
        // destroys main before the update window is shown.
        EXPECT_FALSE(b.play_close_request("main"));  // the main window has no veto of its own
        b.run_pending();
        show_update_window(handle.clone());
        b.run_pending();
        ASSERT_NE(b.window("update"), nullptr);
        EXPECT_TRUE(b.window("main")->destroyed);
        // The destroyed main gets no lock script.
        EXPECT_EQ(count(b.window("main")->evaluated_scripts, update_lock_script), 0);
    });
}

// The installer is served as a 404, so each download fails after its request. The test only counts
// requests: two calls made back to back must give two requests.
TEST(UpdateWindow, OfferAnswersAndStartUpdateDownloadStartsADownload) {
    ClientHarness client;
    test_support::LoopbackHttpServer files;
    files.serve("/dl/app.dmg", Reply::text(404, "no"));
    std::string answer = std::string(R"({"data":{"force_update":true,"download":{"macos":")") +
                         files.url("/dl/app.dmg") + R"("}}})";
    client.service.serve("/api/client/version", Reply::text(200, answer, "application/json"));
    client.run([&](HeadlessBackend& b, const shell::ClientHandle&) {
        ASSERT_TRUE(pump_until(
            b, [&] { return b.window("update") != nullptr; }, 10s));
        auto first = b.play_command("update", "start_update_download");
        auto second = b.play_command("update", "start_update_download");
        b.run_pending();
        EXPECT_TRUE(first->ok() && second->ok());
        // An accepted call answers with a JSON null value.
        EXPECT_EQ(first->value().dump(), "null");
        // Each accepted call starts its own download.
        EXPECT_TRUE(files.wait_for_requests(2, 10s));
        // The predicate never holds, so this only pumps the backend for 300 ms, letting the
        // downloads' posted work run before the client ends; its result is ignored.
        pump_until(
            b, [&] { return false; }, 300ms);
    });
}

}  // namespace
}  // namespace client_kavo_lib
