/*
 * Prepares the process once: it opens /dev/null on closed standard descriptors, ignores SIGPIPE,
 * and installs a SIGSEGV/SIGBUS handler for stack overflow. process_startup first names the main
 * thread and records its stack guard in the thread state. on_fault compares the faulting address
 * with that recorded range. On a hit it reports and aborts; otherwise it restores the default
 * action. The main thread's alternate stack is kept, so the handler has a stack to run on once the
 * thread's own stack is used up.
 */
#include "support/process/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "support/process/alt_signal_stack.h"
#include "support/process/fd_write.h"
#include "support/process/thread_state.h"

namespace support::process {
namespace {

std::atomic<bool> started{false};
std::atomic<bool> overflow_handler_installed{false};

void reopen_standard_descriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF counts as closed; any other fcntl failure leaves the descriptor as it is.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so open() hands out exactly this one.
        const int opened = open("/dev/null", O_RDWR);
        if (opened == -1) std::abort();
        if (opened != fd) {
            if (dup2(opened, fd) == -1) std::abort();
            close(opened);
        }
    }
}

void restore_default_and_return(int signal, const siginfo_t* info) noexcept {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    // A fault repeats when the handler returns and then meets the default action; a signal sent with
    // kill() or raise() does not, so send it again.
    if (info->si_code <= 0) raise(signal);
}

void on_fault(int signal, siginfo_t* info, void*) {
    const int saved_errno = errno;
    const detail::ThreadState& state = detail::this_thread_state();
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // A hit needs a fault raised by the kernel (si_code > 0) at an address inside the recorded
    // guard range. guard_high stays 0 when record_stack_guard stored no range for this thread, and
    // then no fault counts.
    if (info->si_code > 0 && state.guard_high != 0 && address >= state.guard_low &&
        address < state.guard_high) {
        char buffer[512];
        detail::FixedText report(buffer, sizeof buffer);
        report.append("thread '");
        if (state.named) {
            report.append(state.name, state.name_size);
        } else {
            report.append(getpid() == gettid() ? "main" : "<unnamed>");
        }
        report.append("' has overflowed its stack\n");
        iovec part{const_cast<char*>(report.data()), report.size()};
        detail::write_all(2, &part, 1);
        std::abort();
    }
    restore_default_and_return(signal, info);
    errno = saved_errno;
}

bool install_fault_handler(int signal) noexcept {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) return false;
    // Leave a handler that someone else installed (a sanitizer's, a debugger's) in place.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return false;
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

void process_startup() noexcept {
    // Only the first call, from any thread, does anything.
    if (started.exchange(true)) return;
    reopen_standard_descriptors();
    signal(SIGPIPE, SIG_IGN);

    detail::set_report_name("main");
    detail::record_stack_guard();
    const bool segv = install_fault_handler(SIGSEGV);
    const bool bus = install_fault_handler(SIGBUS);
    // The alternate stack is made when either handler went in. It is kept because those handlers
    // stay for the life of the process.
    if (segv || bus) {
        detail::AltSignalStack main_stack;
        main_stack.keep();
        overflow_handler_installed.store(true);
    }
}

bool stack_overflow_handler_installed() noexcept { return overflow_handler_installed.load(); }

}  // namespace support::process
