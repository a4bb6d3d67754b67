// Close requests with their veto, exit requests, the end of the loop and the clean-up.
#include <gtest/gtest.h>

#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

// A window whose close request is refused and turned into an exit request.
void keep_open_and_exit(const WebviewWindow& window, int status, int* close_requests) {
    // The lambda captures a copy of the handle, plus the status and the counter pointer, so it
    // does not depend on `window` outliving this call.
    auto handle = window.handle();
    // The registration is itself posted and takes effect only after the running task ends, as the
    // next tests show.
    ASSERT_TRUE(window.listen_window_events([handle, status, close_requests](const WindowSignal& signal) {
        if (!signal.is_close_request()) return;
        ++*close_requests;
        // The close is vetoed first and exit is requested afterwards, so the window stays open
        // until the loop's own clean-up.
        signal.prevent_close();
        handle.request_exit(status);
    }));
}

// Both close requests are vetoed and each one asks to exit with 3. Only one quit request is
// recorded, and run() returns that status.
TEST(Exit, VetoedCloseThenOneExitWithItsStatus) {
    int close_requests = 0;
    auto app = testing::make_app(testing::make_context(), [&](Builder& builder) {
        builder.set_setup_hook([&](ClientHandle& handle) -> support::Status {
            auto window =
                handle.build_webview_window(WebviewWindowBuilder("update", WebviewUrl::local("update.html")));
            if (!window) return support::fail(window.error());
            keep_open_and_exit(*window, 3, &close_requests);
            return {};
        });
    });
    bool window_open_after_veto = false;
    app.backend->set_driver([&](HeadlessBackend& backend) {
        backend.run_pending();  // the listener registration
        // play_close_request returns true when a listener vetoed the close.
        EXPECT_TRUE(backend.play_close_request("update"));
        EXPECT_TRUE(backend.play_close_request("update"));
        window_open_after_veto = app.handle().find_webview_window("update").has_value();
    });
    EXPECT_EQ(app.app->run(), 3);
    EXPECT_EQ(close_requests, 2);
    EXPECT_TRUE(window_open_after_veto);
    EXPECT_EQ(app.backend->quit_requests(), std::vector<int>{3});
    // The clean-up released the window.
    EXPECT_TRUE(app.backend->window("update")->torn_down);
    // The window was released by the clean-up at the end of run() without ever being destroyed by
    // a close.
    EXPECT_FALSE(app.backend->window("update")->destroyed);
}

// The close is played before run_pending, so it is not vetoed and the window is gone at once. The
// registration that runs later therefore has no window to attach to.
TEST(Exit, ListenerRegistrationTakesEffectAfterTheRunningTask) {
    auto app = testing::make_app(testing::make_context());
    auto window = testing::build_window(app.handle(), "update", WebviewUrl::local("update.html"));
    int close_requests = 0;
    keep_open_and_exit(window, 0, &close_requests);
    // Not yet in force: this close request is not vetoed.
    EXPECT_FALSE(app.backend->play_close_request("update"));
    EXPECT_EQ(close_requests, 0);
    EXPECT_FALSE(app.handle().find_webview_window("update"));
    // The registration then finds the window gone, and the last window's close asked for the exit.
    app.backend->run_pending();
    EXPECT_EQ(close_requests, 0);
    // The unvetoed close of the only window asks for exit with status 0.
    EXPECT_EQ(app.backend->quit_requests(), std::vector<int>{0});
}

TEST(Exit, OtherSignalsReachListenersWithoutVetoOrExit) {
    auto app = testing::make_app(testing::make_context());
    auto window = testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    std::vector<WindowSignalKind> seen;
    ASSERT_TRUE(
        window.listen_window_events([&](const WindowSignal& signal) { seen.push_back(signal.kind); }));
    app.backend->run_pending();
    WindowSignal focus;
    focus.kind = WindowSignalKind::Focused;
    focus.focused = true;
    // play_signal hands focus and resize to the listener synchronously, as the check before
    // run_pending shows.
    app.backend->play_signal("main", focus);
    WindowSignal resized;
    resized.kind = WindowSignalKind::Resized;
    app.backend->play_signal("main", resized);
    EXPECT_EQ(seen, (std::vector<WindowSignalKind>{WindowSignalKind::Focused, WindowSignalKind::Resized}));
    // This drains anything the signals posted; neither signal leads to an exit request.
    app.backend->run_pending();
    EXPECT_TRUE(app.backend->quit_requests().empty());
}

TEST(Exit, ClosingTheLastWindowEndsWithStatusZero) {
    auto app = testing::make_app(testing::make_context());
    app.backend->set_driver([&](HeadlessBackend& backend) {
        testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
        testing::build_window(app.handle(), "second", WebviewUrl::local("index.html"));
        std::vector<WindowSignalKind> seen;
        auto main = app.handle().find_webview_window("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(
            main->listen_window_events([&](const WindowSignal& signal) { seen.push_back(signal.kind); }));
        backend.run_pending();
        // false means no veto. Closing "second" leaves "main" open, so no exit is requested.
        EXPECT_FALSE(backend.play_close_request("second"));
        backend.run_pending();
        EXPECT_TRUE(backend.quit_requests().empty());
        // Closing the last window delivers CloseRequested and then Destroyed synchronously and
        // removes the window, which leads to the exit with 0.
        EXPECT_FALSE(backend.play_close_request("main"));
        EXPECT_EQ(seen, (std::vector<WindowSignalKind>{WindowSignalKind::CloseRequested,
                                                       WindowSignalKind::Destroyed}));
        EXPECT_FALSE(app.handle().find_webview_window("main"));
    });
    EXPECT_EQ(app.app->run(), 0);
    EXPECT_EQ(app.backend->quit_requests(), std::vector<int>{0});
    EXPECT_TRUE(app.backend->window("main")->torn_down);
}

TEST(Exit, WhenTheLoopIsGoneCleansUpAtOnceAndEndsWithTheStatus) {
    auto app = testing::make_app(testing::make_context());
    auto window = testing::build_window(app.handle(), "update", WebviewUrl::local("update.html"));
    int close_requests = 0;
    keep_open_and_exit(window, 7, &close_requests);
    app.backend->run_pending();
    app.backend->stop_taking_tasks();

    // The close is vetoed and the listener requests exit with 7. Because nothing can be posted,
    // the process ends right away with 7, with no quit request and with clean-up done immediately.
    EXPECT_TRUE(app.backend->play_close_request("update"));
    EXPECT_EQ(close_requests, 1);
    EXPECT_EQ(app.backend->ended_status(), 7);
    EXPECT_TRUE(app.backend->quit_requests().empty());
    EXPECT_TRUE(app.backend->window("update")->torn_down);
    EXPECT_FALSE(app.handle().find_webview_window("update"));
}

TEST(Exit, AfterTheLoopHasEndedTheRequestEndsTheProcess) {
    auto app = testing::make_app(testing::make_context());
    app.backend->set_driver([&](HeadlessBackend&) { app.handle().request_exit(2); });
    EXPECT_EQ(app.app->run(), 2);
    // ended_status stays empty when run() returned normally. Only a request made after the loop
    // has ended sets it, here to 9.
    EXPECT_FALSE(app.backend->ended_status());
    app.handle().request_exit(9);
    EXPECT_EQ(app.backend->ended_status(), 9);
}

TEST(Exit, LoopWithoutExitRequestEndsIdle) {
    int setup_calls = 0;
    auto app = testing::make_app(testing::make_context(), [&](Builder& builder) {
        builder.set_setup_hook([&](ClientHandle&) -> support::Status {
            ++setup_calls;
            return {};
        });
    });
    // With no exit request, run() returns the back end's kIdleExit, and the setup hook has run
    // exactly once.
    EXPECT_EQ(app.app->run(), HeadlessBackend::kIdleExit);
    EXPECT_EQ(setup_calls, 1);
}

TEST(Exit, RunAppEndsTheProcessWithTheLoopStatus) {
    auto backend = std::make_unique<HeadlessBackend>();
    // headless is a raw pointer into the back end that moves into the builder. It stays usable
    // only because `kept` holds the application alive.
    HeadlessBackend* headless = backend.get();
    Builder builder(std::move(backend));
    std::optional<ClientHandle> kept;  // keeps the application, and so the back end, for the check
    builder.set_setup_hook([&kept](ClientHandle& handle) -> support::Status {
        kept = handle.clone();
        handle.request_exit(4);
        return {};
    });
    // run_app succeeds, and the back end records the setup hook's exit status as the process's
    // end.
    ASSERT_TRUE(run_app(std::move(builder), testing::make_context()));
    EXPECT_EQ(headless->ended_status(), 4);
}

TEST(ExitDeathTest, FailingSetupHookIsFatalWithItsText) {
    // The threadsafe style re-runs the test binary for the death statement, so the child does not
    // rely on the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto app = testing::make_app(testing::make_context(), [](Builder& builder) {
                builder.set_setup_hook(
                    [](ClientHandle&) -> support::Status { return support::fail("main window not built"); });
            });
            app.app->run();
        },
        "setup hook failed: main window not built");
}

}  // namespace
}  // namespace shell
