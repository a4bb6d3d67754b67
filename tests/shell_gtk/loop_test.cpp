// The event loop: tasks from other threads, the exit status, and what happens once the loop has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

TEST(GtkLoop, TasksFromOtherThreadsRunOnTheMainThreadInTheOrderEachThreadPosted) {
    constexpr int kPerThread = 500;
    const std::thread::id main_thread = std::this_thread::get_id();
    std::vector<std::pair<int, int>> ran;  // thread, sequence
    bool all_on_main = true;
    run_app({make_context({}), {}, {}}, [&](shell::ClientHandle& handle) {
        std::vector<std::thread> senders;
        for (int t = 0; t < 2; ++t) {
            senders.emplace_back([&, t, handle] {
                for (int i = 0; i < kPerThread; ++i) {
                    EXPECT_TRUE(handle.run_on_main_thread([&, t, i] {
                        all_on_main = all_on_main && std::this_thread::get_id() == main_thread;
                        ran.emplace_back(t, i);
                    }));
                }
            });
        }
        for (auto& sender : senders) sender.join();
        ASSERT_TRUE(pump_until([&] { return ran.size() == 2 * kPerThread; }));

        // On the main thread itself the task runs before the call returns.
        bool at_once = false;
        ASSERT_TRUE(handle.run_on_main_thread([&] { at_once = true; }));
        EXPECT_TRUE(at_once);
    });
    EXPECT_TRUE(all_on_main);
    std::vector<int> next(2, 0);
    for (const auto& [thread, sequence] : ran) EXPECT_EQ(sequence, next[thread]++) << "thread " << thread;
}

TEST(GtkLoop, RequestExitEndsTheLoopWithItsStatusAndClosesTheWindows) {
    const int status =
        run_app({make_context({{"/index.html", "<p>x</p>"}}), {}, {}}, [&](shell::ClientHandle& handle) {
            ASSERT_TRUE(
                handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
            ASSERT_NE(find_toplevel("main"), nullptr);
            // From another thread, as the updater does once it has handed over the installer.
            std::thread([handle] { handle.request_exit(3); }).join();
        });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(find_toplevel("main"), nullptr);
}

TEST(GtkLoop, OnceTheLoopHasEndedTasksAndEventsCannotBePosted) {
    std::optional<shell::ClientHandle> kept;
    run_app({make_context({}), {}, {}}, [&](shell::ClientHandle& handle) { kept = handle; });
    ASSERT_TRUE(kept);
    bool ran = false;
    support::Status posted;
    std::thread([&] { posted = kept->run_on_main_thread([&] { ran = true; }); }).join();
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error(), "event loop is not running");
    EXPECT_FALSE(ran);

    // The last handle goes away on a background thread: the application is torn down there, without
    // touching WebKit off its thread.
    std::thread([last = std::move(*kept)] {}).join();
    kept.reset();
}

}  // namespace
}  // namespace shell_gtk_test
