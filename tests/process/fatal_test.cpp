/*
 * fatal writes one report to standard error and then dies by SIGABRT. The report is "thread 'NAME'
 * panicked at FILE:LINE:", a newline, the message and a newline. NAME is main on the main thread,
 * the name given to spawn_joinable on a worker, or <unnamed>. expect and unwrap build on fatal: on
 * an error they die with the context and the error's text, and on success they hand back the
 * value. The death tests match the dying child's whole standard error, so any other text there,
 * such as exit-handler output or flushed stdio, fails them.
 */
#include "support/process/fatal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/process/thread.h"

namespace {

using support::process::fatal;
using ::testing::KilledBySignal;

// Backslash-escaped because it is spliced into a regex.
constexpr const char* kThisFile = "tests/process/fatal_test\\.cpp";

// The whole of standard error: exactly one report, nothing before or after it.
std::string report_regex(const std::string& thread, int line, const std::string& message_regex) {
    return "^thread '" + thread + "' panicked at " + kThisFile + ":" + std::to_string(line) + ":\n" +
           message_regex + "\n$";
}

// A failed spawn aborts with no report, so the regex still fails the test although the signal
// matches.
void run_in_thread(std::optional<std::string> name, std::function<void()> body) {
    auto thread = support::process::spawn_joinable(support::process::kBackgroundThreadStackBytes,
                                                   std::move(body), std::move(name));
    if (!thread) std::abort();
    (void)thread->join();
}

TEST(FatalDeathTest, ReportsThreadLocationAndMessageThenAborts) {
    // The report names the line where fatal is called, so that call must stay on the next line.
    const int line = __LINE__ + 1;
    EXPECT_EXIT(fatal("context creation failed"), KilledBySignal(SIGABRT),
                report_regex("main", line, "context creation failed"));
}

TEST(FatalDeathTest, NamesTheBackgroundThreadItHappensOn) {
    const int line = __LINE__ + 1;
    // Though fatal runs on the worker, the report gives this line.
    auto body = [] { fatal("failed on a worker"); };
    EXPECT_EXIT(run_in_thread("version-check", body), KilledBySignal(SIGABRT),
                report_regex("version-check", line, "failed on a worker"));
}

TEST(FatalDeathTest, AnUnnamedThreadIsReportedAsUnnamed) {
    EXPECT_EXIT(run_in_thread(std::nullopt, [] { fatal("no name"); }), KilledBySignal(SIGABRT),
                "^thread '<unnamed>' panicked at .*:\nno name\n$");
}

// The name is longer than the 15 characters a Linux thread name holds, yet must come out uncut.
TEST(FatalDeathTest, LongThreadNamesAreReportedWhole) {
    EXPECT_EXIT(run_in_thread("installer-download-worker", [] { fatal("x"); }), KilledBySignal(SIGABRT),
                "^thread 'installer-download-worker' panicked at ");
}

// stderr is made fully buffered so the fputs text stays in its buffer unless something flushes
// stdio.
TEST(FatalDeathTest, RunsNoExitHandlersAndFlushesNoStdio) {
    // Both the exit handler's text and the buffered stdio text would show up in the child's standard error.
    EXPECT_EXIT(
        {
            std::atexit([] { (void)!write(2, "exit handler ran\n", 17); });
            setvbuf(stderr, nullptr, _IOFBF, 4096);
            std::fputs("buffered stderr text", stderr);
            fatal("stop");
        },
        KilledBySignal(SIGABRT), "^thread 'main' panicked at [^\n]*:\nstop\n$");
}

// Standard error of a child that runs body, read whole; the wait status goes to status.
std::string stderr_of_child(const std::function<void()>& body, int& status) {
    // Unlike EXPECT_EXIT, this gives the exact bytes the child wrote, with no regex.
    int fds[2];
    if (pipe(fds) != 0) return "<no pipe>";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        // _exit after body keeps a body that returns from going on through the rest of the test
        // program in the child.
        body();
        _exit(0);
    }
    // Closing the parent's write end is what lets read reach end of file once the child is gone.
    close(fds[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Waiting comes after draining, because the child blocks on a full pipe until the parent
    // reads.
    waitpid(pid, &status, 0);
    return out;
}

TEST(Fatal, WritesALongMessageWhole) {
    // Longer than the report's stack buffer and than a pipe's buffer.
    const std::string message = std::string(100000, 'm') + "END";
    int status = 0;
    const int line = __LINE__ + 1;
    const std::string report = stderr_of_child([&message] { fatal(message); }, status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "wait status " << status;
    EXPECT_EQ(report, "thread 'main' panicked at tests/process/fatal_test.cpp:" + std::to_string(line) +
                          ":\n" + message + "\n");
}

// Non-ASCII bytes and an inner newline pass through unchanged; only the final newline is added.
TEST(FatalDeathTest, KeepsMessageBytesAsTheyAre) {
    EXPECT_EXIT(fatal("无法创建线程: line one\nline two"), KilledBySignal(SIGABRT),
                ":\n无法创建线程: line one\nline two\n$");
}

// On an error, expect dies with its context, ": " and the error's text, for a Result and a Status
// alike.
TEST(FatalDeathTest, ExpectAddsTheErrorToTheMessage) {
    support::Result<int> failed = support::fail("Resource temporarily unavailable (os error 11)");
    EXPECT_EXIT(support::process::expect(std::move(failed), "unable to create thread with 8MiB stack"),
                KilledBySignal(SIGABRT),
                "panicked at [^\n]*:\nunable to create thread with 8MiB stack: Resource temporarily "
                "unavailable \\(os error 11\\)\n$");
    support::Status failed_status = support::fail("bad");
    EXPECT_EXIT(support::process::expect(std::move(failed_status), "setup hook failed"),
                KilledBySignal(SIGABRT), ":\nsetup hook failed: bad\n$");
}

// unwrap has no context, so a fixed sentence precedes the error.
TEST(FatalDeathTest, UnwrapSaysASuccessWasExpected) {
    support::Result<std::string> failed = support::fail("invalid glob pattern");
    EXPECT_EXIT(support::process::unwrap(std::move(failed)), KilledBySignal(SIGABRT),
                ":\na result expected to be a success was an error: invalid glob pattern\n$");
}

// On success neither one writes or dies, and the held value comes back.
TEST(Fatal, ExpectAndUnwrapHandBackTheValue) {
    EXPECT_EQ(support::process::expect(support::Result<int>(42), "never shown"), 42);
    EXPECT_EQ(support::process::unwrap(support::Result<std::string>(std::string("ok"))), "ok");
    support::process::expect(support::Status{}, "never shown");
    support::process::unwrap(support::Status{});
    const support::Result<std::string> kept(std::string("still here"));
    EXPECT_EQ(support::process::expect(kept, "never shown"), "still here");  // an lvalue is copied
    EXPECT_EQ(*kept, "still here");
}

}  // namespace
