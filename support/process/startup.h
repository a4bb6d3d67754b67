// Process start-up; call first thing in main.
#pragma once

namespace support::process {

// - opens /dev/null on descriptors 0, 1 and 2 where they are closed, so that later files never land on
//   them (abort when /dev/null cannot be opened);
// - ignores SIGPIPE, so that a write to a pipe without reader fails with EPIPE instead of ending us
//   (programs started with exec inherit the ignored disposition: restore the default in the child,
//   e.g. with posix_spawnattr_setsigdefault, unless the child should inherit it);
// - installs the stack-overflow handler: an alternate signal stack for this thread and a SIGSEGV/SIGBUS
//   handler that reports a fault in the current thread's stack guard as the fatal report
//   "thread '{name}' has overflowed its stack" and aborts; any other fault gets the default action.
//   It is left out when another handler (a sanitizer's) is already installed;
// - names the calling thread "main" for fatal reports (the OS name, which is also the process's name in
//   ps and /proc, stays as it is).
// Calling it again does nothing.
void process_startup() noexcept;

// Whether process_startup has installed the stack-overflow handler.
bool stack_overflow_handler_installed() noexcept;

}  // namespace support::process
