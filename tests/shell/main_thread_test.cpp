// run_on_main_thread: at once on the main thread, queued in order from others.
#include <gtest/gtest.h>

#include <thread>

#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

// Called from the test's own thread, which the test expects the back end to treat as the main
// thread: the task has to run inside the call and leave no task queued.
TEST(RunOnMainThread, RunsAtOnceOnTheMainThread) {
    auto app = testing::make_app(testing::make_context());
    bool ran = false;
    ASSERT_TRUE(app.handle().run_on_main_thread([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(app.backend->queued_tasks(), 0u);
}

TEST(RunOnMainThread, QueuesInOrderFromOtherThreads) {
    auto app = testing::make_app(testing::make_context());
    std::vector<int> order;
    std::vector<bool> on_main;
    auto handle = app.handle();
    // The worker posts five tasks. Each task copies its own i, so the recorded order shows the
    // posting order. The vectors are captured by reference and are only touched when the tasks
    // finally run.
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(handle.run_on_main_thread([&, i] {
                order.push_back(i);
                on_main.push_back(app.backend->is_main_thread());
            }));
        }
    });
    worker.join();
    // Joining the worker runs none of the tasks. Queued tasks wait until run_pending is called on
    // this thread, which returns how many it ran, here 5.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(app.backend->run_pending(), 5u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // is_main_thread was read inside every task, so all true shows that run_pending ran them on
    // the main thread and not on the worker.
    EXPECT_EQ(on_main, std::vector<bool>(5, true));
}

TEST(RunOnMainThread, FailsFromOtherThreadsOnceTheLoopTakesNoTasks) {
    auto app = testing::make_app(testing::make_context());
    app.backend->stop_taking_tasks();
    auto handle = app.handle();
    support::Status from_worker;
    bool ran = false;
    // After stop_taking_tasks a post from another thread returns an error Status and drops the
    // task: ran stays false and nothing runs it later.
    std::thread worker([&] { from_worker = handle.run_on_main_thread([&] { ran = true; }); });
    worker.join();
    ASSERT_FALSE(from_worker);
    EXPECT_EQ(from_worker.error(), "event loop is not running");
    EXPECT_FALSE(ran);
    // On the main thread the task still runs at once.
    EXPECT_TRUE(handle.run_on_main_thread([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace shell
