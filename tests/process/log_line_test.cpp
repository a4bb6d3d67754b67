/*
 * log_line writes its text and a newline to standard error in a single write(2), bytes unchanged.
 * A closed descriptor drops the line. A pipe without a reader raises no SIGPIPE and leaves none
 * pending, the signal mask comes back as it was, and a SIGPIPE pending from before is kept. Tests
 * that close descriptors or change signal dispositions run in forked children.
 */
#include "support/process/log_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/process/forked_child.h"

namespace {

using process_test::child_succeeded;
using process_test::run_in_child;
using support::process::log_line;

// Standard error pointed at a datagram-like socket: every write(2) arrives as one message, so one recv()
// shows what one write carried.
class StderrToPackets {
  public:
    // SOCK_SEQPACKET keeps each write as one record; saved_ holds the real standard error for the
    // destructor.
    StderrToPackets() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets_), 0);
        saved_ = dup(2);
        dup2(sockets_[0], 2);
    }
    // Standard error goes back to the saved descriptor before the sockets close.
    ~StderrToPackets() {
        dup2(saved_, 2);
        close(saved_);
        close(sockets_[0]);
        close(sockets_[1]);
    }
    // The next message written to standard error, or "<none>".
    std::string next_message() {
        // A record longer than the buffer would be cut short; 1 MiB exceeds any line written here.
        std::string buffer(1 << 20, '\0');
        const ssize_t n = recv(sockets_[1], buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) return "<none>";
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

  private:
    int sockets_[2] = {-1, -1};
    int saved_ = -1;
};

TEST(LogLine, WritesTheLineAndNewlineInOneWrite) {
    StderrToPackets capture;
    log_line("[kavo] CLIENT_BASE_URL => https://example.com/");
    log_line("");
    log_line("二行目");
    EXPECT_EQ(capture.next_message(), "[kavo] CLIENT_BASE_URL => https://example.com/\n");
    EXPECT_EQ(capture.next_message(), "\n");
    EXPECT_EQ(capture.next_message(), "二行目\n");
    EXPECT_EQ(capture.next_message(), "<none>");
}

TEST(LogLine, KeepsEmbeddedNulAndNewlineBytes) {
    StderrToPackets capture;
    // Explicit lengths keep the NUL in both the argument and the expectation.
    log_line(std::string_view("a\0b\nc", 5));
    EXPECT_EQ(capture.next_message(), std::string("a\0b\nc\n", 6));
}

TEST(LogLine, ClosedStandardErrorDropsTheLine) {
    const int status = run_in_child([] {
        close(2);
        log_line("nobody hears this");
        log_line("nor this");
        return 0;
    });
    EXPECT_TRUE(child_succeeded(status)) << "wait status " << status;
}

TEST(LogLine, PipeWithoutReaderRaisesNoSigpipe) {
    const int status = run_in_child([] {
        signal(SIGPIPE, SIG_DFL);  // as before process_startup: a SIGPIPE would end the child
        int fds[2];
        // Each exit code names the check that failed, which the wait status then carries into the
        // message.
        if (pipe(fds) != 0) return 10;
        close(fds[0]);
        // The read end is closed, so writing here fails with EPIPE.
        dup2(fds[1], 2);
        log_line("to a pipe without reader");
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) return 11;  // left behind for later
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        if (sigismember(&blocked, SIGPIPE)) return 12;  // mask not restored
        return 0;
    });
    EXPECT_TRUE(child_succeeded(status)) << "wait status " << status;
}

TEST(LogLine, LeavesAnEarlierPendingSigpipePending) {
    const int status = run_in_child([] {
        signal(SIGPIPE, SIG_DFL);
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        // Blocked and then raised, this SIGPIPE stays pending; log_line must neither take it nor
        // unblock it.
        pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
        raise(SIGPIPE);  // someone else's, waiting to be handled
        int fds[2];
        if (pipe(fds) != 0) return 10;
        close(fds[0]);
        dup2(fds[1], 2);
        log_line("to a pipe without reader");
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (!sigismember(&pending, SIGPIPE)) return 11;
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        if (!sigismember(&blocked, SIGPIPE)) return 12;  // the caller's mask comes back as it was
        return 0;
    });
    EXPECT_TRUE(child_succeeded(status)) << "wait status " << status;
}

}  // namespace
