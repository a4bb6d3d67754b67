/*
 * Exercises the thread-spawning helpers: stack sizes, thread names, alternate signal stacks,
 * joining, detaching and the fatal reports. Most tests start a thread that runs look_around on
 * itself and hands the resulting SeenInThread back. Joinable threads hand it back by reference
 * after a join in run_joinable; detached threads hand it back through a promise. Death tests run
 * the failing code in a child process under EXPECT_EXIT and match the whole stderr report with
 * anchored regular expressions. The stack overflow tests call process_startup inside that child
 * before spawning, and are skipped in sanitized builds.
 */
#include "support/process/thread.h"

#include <alloca.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <string>

#include "support/process/startup.h"
#include "tests/process/stack_overflow.h"

namespace {

namespace sp = support::process;
using ::testing::KilledBySignal;
using namespace std::chrono_literals;

// What a thread observes about itself; the defaults stay in place for anything the queries below
// cannot read.
struct SeenInThread {
    std::size_t stack_size = 0;
    std::string report_name;
    std::string os_name;
    bool has_signal_stack = false;
};

// Must run on the thread being inspected, since every query goes through pthread_self or the
// calling thread's signal stack. If pthread_getattr_np fails, stack_size stays 0, so the at-least
// checks fail instead of passing by accident.
SeenInThread look_around() {
    SeenInThread seen;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &seen.stack_size);
        pthread_attr_destroy(&attr);
    }
    seen.report_name = std::string(sp::current_thread_name());
    // Sixteen bytes holds the longest OS thread name plus its terminating NUL, which is why names
    // are cut to 15 bytes in the tests below.
    char os_name[16] = {};
    pthread_getname_np(pthread_self(), os_name, sizeof os_name);
    seen.os_name = os_name;
    stack_t alt{};
    // sigaltstack with a null new stack only queries; an installed alternate stack is one whose
    // flags lack SS_DISABLE.
    seen.has_signal_stack = sigaltstack(nullptr, &alt) == 0 && (alt.ss_flags & SS_DISABLE) == 0;
    return seen;
}

// Capturing seen by reference is sound only because the thread is joined before the function
// returns. If the spawn fails, the test is marked failed and a default SeenInThread comes back.
SeenInThread run_joinable(std::size_t stack_bytes, std::optional<std::string> name) {
    SeenInThread seen;
    auto thread = sp::spawn_joinable(
        stack_bytes, [&seen] { seen = look_around(); }, std::move(name));
    EXPECT_TRUE(thread.has_value()) << (thread ? "" : thread.error());
    if (thread) {
        auto joined = thread->join();
        EXPECT_TRUE(joined.has_value()) << (joined ? "" : joined.error());
    }
    return seen;
}

class StackSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StackSize, ThreadGetsAtLeastTheStackAskedFor) {
    const std::size_t wanted = GetParam();
    const SeenInThread seen = run_joinable(wanted, "sized");
    // At least: the system may hand out a larger stack that it kept from an earlier thread.
    EXPECT_GE(seen.stack_size, wanted);
}

// Besides the two named sizes, 3 MiB + 1 checks a size that is not a page multiple, and 16 MiB one
// larger than either constant.
INSTANTIATE_TEST_SUITE_P(Sizes, StackSize,
                         ::testing::Values(sp::kBackgroundThreadStackBytes, sp::kLargeThreadStackBytes,
                                           std::size_t{3 * 1024 * 1024 + 1}, std::size_t{16 * 1024 * 1024}));

TEST(Thread, ConstantsAreTheClientsSizes) {
    // 8388608 is 8 MiB and 2097152 is 2 MiB, matching the "8MiB" wording of the spawn-failure
    // report below.
    EXPECT_EQ(sp::kLargeThreadStackBytes, 8388608u);
    EXPECT_EQ(sp::kBackgroundThreadStackBytes, 2097152u);
}

TEST(Thread, TinyStackRequestsAreRaisedToTheSystemMinimum) {
    // A one-byte request must still start a working thread whose stack is at least the system
    // minimum.
    const SeenInThread seen = run_joinable(1, std::nullopt);
    EXPECT_GE(seen.stack_size, static_cast<std::size_t>(PTHREAD_STACK_MIN));
}

TEST(Thread, StackIsUsableToItsSize) {
    // Uses most of an 8 MiB stack, page by page; a thread with a smaller stack would fault.
    std::promise<bool> done;
    auto thread = sp::spawn_joinable(
        sp::kLargeThreadStackBytes,
        [&done] {
            const std::size_t bytes = 7 * 1024 * 1024;
            // volatile keeps the page writes from being optimized away, so each 4096-byte step
            // really touches a page; 7 MiB leaves about 1 MiB of the 8 MiB for frames.
            auto* block = static_cast<volatile char*>(alloca(bytes));
            for (std::size_t k = 0; k < bytes; k += 4096) block[k] = 1;
            // The thread body returns nothing, so its result comes out through the promise, which
            // is read only after the join.
            done.set_value(block[0] == 1);
        },
        "deep-stack");
    ASSERT_TRUE(thread.has_value()) << thread.error();
    EXPECT_TRUE(thread->join().has_value());
    EXPECT_TRUE(done.get_future().get());
}

TEST(Thread, NameIsKeptForReportsAndSetAsOsName) {
    const SeenInThread seen = run_joinable(sp::kBackgroundThreadStackBytes, "ctx");
    EXPECT_EQ(seen.report_name, "ctx");
    EXPECT_EQ(seen.os_name, "ctx");
    // A spawned thread is expected to have an alternate signal stack installed, not just the
    // process's main thread.
    EXPECT_TRUE(seen.has_signal_stack);
}

TEST(Thread, OsNameIsCutTo15BytesReportNameIsNot) {
    const SeenInThread seen = run_joinable(sp::kBackgroundThreadStackBytes, "installer-download-worker");
    EXPECT_EQ(seen.report_name, "installer-download-worker");
    // "installer-downl" is exactly 15 bytes; the name kept for reports is not shortened.
    EXPECT_EQ(seen.os_name, "installer-downl");
}

TEST(Thread, OsNameIsCutBeforeASplitCharacter) {
    // "ab" and four three-byte characters are 14 bytes; the fifth character would end at byte 17.
    const SeenInThread seen = run_joinable(sp::kBackgroundThreadStackBytes, "ab下载线程下载");
    EXPECT_EQ(seen.report_name, "ab下载线程下载");
    // "ab下载线程" is 2 + 4 × 3 = 14 bytes, one short of the limit, because the fifth character would
    // not fit whole.
    EXPECT_EQ(seen.os_name, "ab下载线程");
}

TEST(Thread, UnnamedThreadIsUnnamed) {
    const SeenInThread seen = run_joinable(sp::kBackgroundThreadStackBytes, std::nullopt);
    // Without a name the report name is the placeholder "<unnamed>"; the OS name is not checked
    // here.
    EXPECT_EQ(seen.report_name, "<unnamed>");
    EXPECT_TRUE(seen.has_signal_stack);
}

// Runs on the test's own thread, which was never spawned through these helpers.
TEST(Thread, MainThreadIsMain) { EXPECT_EQ(sp::current_thread_name(), "main"); }

TEST(Thread, DetachedThreadRunsWithItsStackAndName) {
    std::promise<SeenInThread> seen;
    auto future = seen.get_future();
    auto started = sp::spawn_detached(
        sp::kBackgroundThreadStackBytes, [&seen] { seen.set_value(look_around()); }, "download");
    ASSERT_TRUE(started.has_value()) << started.error();
    // A detached thread cannot be joined, so the promise is the only way to wait; the 10 s bound
    // turns a thread that never runs into a failure instead of a hang.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const SeenInThread result = future.get();
    EXPECT_GE(result.stack_size, sp::kBackgroundThreadStackBytes);
    EXPECT_EQ(result.report_name, "download");
}

TEST(Thread, DetachedThreadOwnsWhatItCaptured) {
    std::promise<std::string> seen;
    auto future = seen.get_future();
    {
        std::string url = "https://dl.example.com/kavo.dmg";
        // url is captured by value; the 20 ms sleep makes the block end, destroying the caller's
        // string, before the thread reads its copy. The promise is captured by reference and
        // outlives the thread's use because the test waits on the future.
        ASSERT_TRUE(sp::spawn_detached(sp::kBackgroundThreadStackBytes, [url, &seen] {
                        std::this_thread::sleep_for(20ms);
                        seen.set_value(url);
                    }).has_value());
    }  // the caller's copy is gone before the thread reads its own
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), "https://dl.example.com/kavo.dmg");
}

TEST(Thread, JoinTwiceFails) {
    auto thread = sp::spawn_joinable(
        sp::kBackgroundThreadStackBytes, [] {}, std::nullopt);
    ASSERT_TRUE(thread.has_value());
    EXPECT_TRUE(thread->joinable());
    EXPECT_TRUE(thread->join().has_value());
    EXPECT_FALSE(thread->joinable());
    // A second join is refused with an error result rather than joining again.
    auto again = thread->join();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "thread already joined");
}

TEST(Thread, MovedThreadIsJoinedThroughItsNewOwner) {
    std::atomic<bool> ran{false};
    auto thread = sp::spawn_joinable(
        sp::kBackgroundThreadStackBytes, [&ran] { ran = true; }, "moved");
    ASSERT_TRUE(thread.has_value());
    // Moving leaves the source handle unjoinable, so only the new owner can join.
    sp::JoinableThread owner = std::move(*thread);
    EXPECT_FALSE(thread->joinable());
    EXPECT_TRUE(owner.joinable());
    EXPECT_TRUE(owner.join().has_value());
    EXPECT_TRUE(ran);
}

TEST(Thread, DroppedHandleLetsTheThreadFinish) {
    std::promise<void> finished;
    auto future = finished.get_future();
    {
        auto thread = sp::spawn_joinable(
            sp::kBackgroundThreadStackBytes,
            [&finished] {
                std::this_thread::sleep_for(20ms);
                finished.set_value();
            },
            std::nullopt);
        ASSERT_TRUE(thread.has_value());
    }
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
}

TEST(Thread, StartFailureIsTheSystemsErrorText) {
    // No system can map a stack of half the address space.
    const std::size_t impossible = static_cast<std::size_t>(1) << 62;
    auto joinable = sp::spawn_joinable(
        impossible, [] {}, "never");
    ASSERT_FALSE(joinable.has_value());
    EXPECT_EQ(joinable.error(), "Resource temporarily unavailable (os error 11)");
    auto detached = sp::spawn_detached(impossible, [] {});
    ASSERT_FALSE(detached.has_value());
    EXPECT_EQ(detached.error(), "Resource temporarily unavailable (os error 11)");
}

TEST(ThreadDeathTest, StartFailureIsFatalWithTheCallersPrefix) {
    const std::size_t impossible = static_cast<std::size_t>(1) << 62;
    // The report names the calling thread and this test file's location, then the caller-supplied
    // prefix from kLargeThreadSpawnFailed, a colon and the system error.
    EXPECT_EXIT(
        sp::spawn_joinable_or_die(
            impossible, [] {}, std::nullopt, sp::kLargeThreadSpawnFailed),
        KilledBySignal(SIGABRT),
        "^thread 'main' panicked at tests/process/thread_test\\.cpp:[0-9]+:\nunable to create thread with "
        "8MiB stack: Resource temporarily unavailable \\(os error 11\\)\n$");
    // Without a caller prefix the detached variant uses "failed to spawn thread"; only the tail of
    // its report is matched.
    EXPECT_EXIT(sp::spawn_detached_or_die(impossible, [] {}), KilledBySignal(SIGABRT),
                ":\nfailed to spawn thread: Resource temporarily unavailable \\(os error 11\\)\n$");
}

TEST(Thread, OrDieHelpersStartThreads) {
    std::promise<std::string> seen;
    auto future = seen.get_future();
    sp::spawn_detached_or_die(
        sp::kBackgroundThreadStackBytes, [&seen] { seen.set_value(std::string(sp::current_thread_name())); },
        "bg");
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), "bg");

    std::string name;
    // On success the or-die helper returns the JoinableThread itself, with no result wrapper.
    sp::JoinableThread thread = sp::spawn_joinable_or_die(
        sp::kLargeThreadStackBytes, [&name] { name = std::string(sp::current_thread_name()); }, "context",
        sp::kLargeThreadSpawnFailed);
    EXPECT_TRUE(thread.join().has_value());
    EXPECT_EQ(name, "context");
}

TEST(ThreadDeathTest, EscapingExceptionIsFatalOnItsThread) {
    // The join never returns: the exception escaping the thread body aborts the child process with
    // a report naming the thread 'checker'.
    auto throw_in_thread = [] {
        auto thread = sp::spawn_joinable(
            sp::kBackgroundThreadStackBytes, [] { throw std::runtime_error("bad answer"); }, "checker");
        (void)thread->join();
    };
    EXPECT_EXIT(throw_in_thread(), KilledBySignal(SIGABRT),
                "^thread 'checker' panicked at [^\n]*:\nuncaught exception in thread: bad answer\n$");
}

TEST(ThreadDeathTest, StackOverflowInAThreadIsReportedWithItsName) {
#ifdef KAVO_SANITIZED
    GTEST_SKIP() << "the sanitizer's own fault handler reports overflows in sanitized builds";
#endif
    auto overflow_in_thread = [] {
        // process_startup is called inside the death-test child, before the spawn, so whatever it
        // sets up exists in the process that overflows.
        sp::process_startup();
        auto thread = sp::spawn_joinable(
            sp::kBackgroundThreadStackBytes, [] { process_test::recurse_forever(0); }, "deep");
        (void)thread->join();
    };
    EXPECT_EXIT(overflow_in_thread(), KilledBySignal(SIGABRT), "^thread 'deep' has overflowed its stack\n$");
}

TEST(ThreadDeathTest, StackOverflowInAnUnnamedThread) {
#ifdef KAVO_SANITIZED
    GTEST_SKIP() << "the sanitizer's own fault handler reports overflows in sanitized builds";
#endif
    auto overflow_in_thread = [] {
        sp::process_startup();
        // The same overflow on an 8 MiB unnamed thread reports the "<unnamed>" placeholder as the
        // thread name.
        auto thread = sp::spawn_joinable(
            sp::kLargeThreadStackBytes, [] { process_test::recurse_forever(0); }, std::nullopt);
        (void)thread->join();
    };
    EXPECT_EXIT(overflow_in_thread(), KilledBySignal(SIGABRT),
                "^thread '<unnamed>' has overflowed its stack\n$");
}

}  // namespace
