/*
 * process_startup runs in forked children since it changes the process. It reopens closed standard
 * descriptors read-write on /dev/null, leaves open ones alone and ignores SIGPIPE. It installs a
 * fault handler on an alternate stack for SIGSEGV and SIGBUS unless another handler is already
 * there. It names the main thread main for reports without renaming it in the system, and a second
 * call changes nothing. A stack overflow on the main thread is then reported and aborts, while
 * other faults still end the process by SIGSEGV with nothing written.
 */
#include "support/process/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/process/thread.h"
#include "tests/process/forked_child.h"
#include "tests/process/stack_overflow.h"

namespace {

namespace sp = support::process;
using process_test::child_succeeded;
using process_test::run_in_child;
using ::testing::KilledBySignal;

// 0 when fd is open read-write on /dev/null, else a code naming the fault.
int check_on_dev_null(int fd) {
    // Codes step by three per check so each descriptor stays distinct: a descriptor 2 that is not
    // the null device gives 26, and one not open read-write gives 29.
    struct stat null_stat {};
    struct stat fd_stat {};
    if (stat("/dev/null", &null_stat) != 0) return 20;
    if (fstat(fd, &fd_stat) != 0) return 21 + fd;
    // The device number is compared too, as being a character device alone would also accept a
    // terminal.
    if (!S_ISCHR(fd_stat.st_mode) || fd_stat.st_rdev != null_stat.st_rdev) return 24 + fd;
    // O_ACCMODE masks off status bits such as O_APPEND.
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) return 27 + fd;
    return 0;
}

TEST(ProcessStartup, ReopensClosedStandardDescriptorsOnDevNull) {
    const int status = run_in_child([] {
        close(0);
        close(1);
        close(2);
        sp::process_startup();
        for (int fd = 0; fd <= 2; ++fd) {
            if (int fault = check_on_dev_null(fd); fault != 0) return fault;
        }
        // A file opened now no longer lands on a standard descriptor.
        const int next = open("/dev/null", O_RDONLY);
        return next > 2 ? 0 : 30;
    });
    EXPECT_TRUE(child_succeeded(status)) << "wait status " << status;
}

TEST(ProcessStartup, LeavesOpenDescriptorsAlone) {
    const int status = run_in_child([] {
        int fds[2];
        if (pipe(fds) != 0) return 10;
        dup2(fds[1], 2);  // standard error is a pipe
        close(1);         // standard output is closed
        struct stat before {};
        fstat(2, &before);
        sp::process_startup();
        struct stat after {};
        // An unchanged inode shows the pipe was kept, not reopened.
        if (fstat(2, &after) != 0 || after.st_ino != before.st_ino || !S_ISFIFO(after.st_mode)) return 11;
        return check_on_dev_null(1);
    });
    EXPECT_TRUE(child_succeeded(status)) << "wait status " << status;
}

TEST(ProcessStartup, IgnoresSigpipeSoWritesFailWithEpipe) {
    const int status = run_in_child([] {
        // Reset to the default first, so a SIG_IGN found afterwards was set by process_startup.
        signal(SIGPIPE, SIG_DFL);
        sp::process_startup();
        struct sigaction current {};
        sigaction(SIGPIPE, nullptr, &current);
        if (current.sa_handler != SIG_IGN) return 10;
        int fds[2];
        if (pipe(fds) != 0) return 11;
        close(fds[0]);
        if (write(fds[1], "x", 1) != -1 || errno != EPIPE) return 12;
        return 0;
    });
    EXPECT_TRUE(child_succeeded(status)) << "wait status " << status;
}

TEST(ProcessStartup, InstallsOverflowHandlerWithAlternateStackAndNamesMain) {
#ifdef KAVO_SANITIZED
    GTEST_SKIP() << "the sanitizer's own fault handler stays in sanitized builds";
#endif
    const int status = run_in_child([] {
        sp::process_startup();
        sp::process_startup();  // a second call changes nothing
        if (!sp::stack_overflow_handler_installed()) return 10;
        struct sigaction segv {};
        sigaction(SIGSEGV, nullptr, &segv);
        // The handler needs the alternate stack because an overflowed stack has no room left to
        // run it.
        if ((segv.sa_flags & SA_SIGINFO) == 0 || (segv.sa_flags & SA_ONSTACK) == 0) return 11;
        struct sigaction bus {};
        sigaction(SIGBUS, nullptr, &bus);
        if ((bus.sa_flags & SA_ONSTACK) == 0) return 12;
        stack_t alt{};
        if (sigaltstack(nullptr, &alt) != 0 || (alt.ss_flags & SS_DISABLE) != 0) return 13;
        if (sp::current_thread_name() != "main") return 14;
        return 0;
    });
    EXPECT_TRUE(child_succeeded(status)) << "wait status " << status;
}

TEST(ProcessStartup, KeepsTheProcessNameAsItIs) {
    // Read in the parent and compared in the child: the system thread name stays as it was,
    // although current_thread_name reports main.
    char before[16] = {};
    pthread_getname_np(pthread_self(), before, sizeof before);
    const int status = run_in_child([&before] {
        sp::process_startup();
        char after[16] = {};
        pthread_getname_np(pthread_self(), after, sizeof after);
        return std::string(after) == before ? 0 : 10;
    });
    EXPECT_TRUE(child_succeeded(status)) << "wait status " << status;
}

void ignore_signal(int) {}

TEST(ProcessStartup, LeavesAnotherFaultHandlerInPlace) {
    const int status = run_in_child([] {
        // With a handler already in place, process_startup leaves it and reports no handler of its
        // own.
        signal(SIGSEGV, ignore_signal);
        signal(SIGBUS, ignore_signal);
        sp::process_startup();
        struct sigaction segv {};
        sigaction(SIGSEGV, nullptr, &segv);
        if (segv.sa_handler != ignore_signal) return 10;
        return sp::stack_overflow_handler_installed() ? 11 : 0;
    });
    EXPECT_TRUE(child_succeeded(status)) << "wait status " << status;
}

TEST(ProcessStartupDeathTest, StackOverflowOnTheMainThreadIsReported) {
#ifdef KAVO_SANITIZED
    GTEST_SKIP() << "the sanitizer's own fault handler reports overflows in sanitized builds";
#endif
    auto overflow = [] {
        sp::process_startup();
        process_test::recurse_forever(0);
    };
    // SIGABRT rather than SIGSEGV, and a single line naming the thread.
    EXPECT_EXIT(overflow(), KilledBySignal(SIGABRT), "^thread 'main' has overflowed its stack\n$");
}

TEST(ProcessStartupDeathTest, OtherFaultsKeepTheirDefaultAction) {
#ifdef KAVO_SANITIZED
    GTEST_SKIP() << "the sanitizer reports faults itself in sanitized builds";
#endif
    auto null_write = [] {
        sp::process_startup();
        *static_cast<volatile int*>(nullptr) = 1;
    };
    // A fault away from the stack's end gets no report and keeps SIGSEGV's default action.
    EXPECT_EXIT(null_write(), KilledBySignal(SIGSEGV), "^$");
    auto sent_fault = [] {
        sp::process_startup();
        raise(SIGSEGV);
        _exit(0);  // not reached: a sent SIGSEGV ends the process as well
    };
    EXPECT_EXIT(sent_fault(), KilledBySignal(SIGSEGV), "^$");
    // The same holds for a fault on a spawned thread.
    auto thread_null_write = [] {
        sp::process_startup();
        auto thread = sp::spawn_joinable(
            sp::kBackgroundThreadStackBytes, [] { *static_cast<volatile int*>(nullptr) = 1; }, "worker");
        (void)thread->join();
    };
    EXPECT_EXIT(thread_null_write(), KilledBySignal(SIGSEGV), "^$");
}

}  // namespace
