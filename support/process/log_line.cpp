#include "support/process/log_line.h"

#include <pthread.h>

#include <csignal>
#include <ctime>

#include "support/process/fd_write.h"

namespace support::process {

void log_line(std::string_view line) noexcept {
    char newline[] = "\n";
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {newline, 1}};

    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        detail::write_all(2, parts, 2);
        return;
    }
    // SIGPIPE is not ignored (process_startup has not run): block it around the write and take back the
    // one this write raised, leaving alone one that was already pending.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &pipe_only, &previous) != 0) return;
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    detail::write_all(2, parts, 2);

    if (!was_pending) {
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec no_wait{0, 0};
            sigtimedwait(&pipe_only, nullptr, &no_wait);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace support::process
