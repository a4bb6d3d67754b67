/*
 * Starts programs with posix_spawnp and waits for them. start_process builds file actions (the
 * streams on /dev/null when silenced) and attributes that reset SIGPIPE and clear the signal mask,
 * then spawns. run_and_wait starts a program silenced and blocks in waitpid, and wait_status_text
 * describes the status that comes back.
 */
#include "shell/src/launch_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/process/os_error.h"

// The child receives the shell's current environment.
extern char** environ;

namespace shell::detail {

namespace {

// Frees the spawn objects on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    // The ready flags record which init calls succeeded, so the destructor destroys only those
    // objects.
    bool actions_ready = false;
    bool attributes_ready = false;
    ~SpawnSetup() {
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attributes_ready) posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

support::Result<pid_t> start_process(std::span<const std::string> argv, ChildStreams streams) {
    // An empty argv has no program to find and fails with EINVAL's text.
    if (argv.empty()) return support::fail(support::process::os_error_text(EINVAL));
    SpawnSetup setup;
    if (int error = posix_spawn_file_actions_init(&setup.actions)) {
        return support::fail(support::process::os_error_text(error));
    }
    setup.actions_ready = true;
    if (streams == ChildStreams::Silenced) {
        // Descriptors 0, 1 and 2 are each reopened on /dev/null, read-only for stdin and
        // write-only for the other two.
        for (int fd : {0, 1, 2}) {
            int flags = fd == 0 ? O_RDONLY : O_WRONLY;
            if (int error = posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", flags, 0)) {
                return support::fail(support::process::os_error_text(error));
            }
        }
    }
    if (int error = posix_spawnattr_init(&setup.attributes)) {
        return support::fail(support::process::os_error_text(error));
    }
    setup.attributes_ready = true;
    // The shell ignores SIGPIPE and its threads may block signals: the child starts with the defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    // Only SIGPIPE is reset to its default action. Across exec, other ignored signals stay ignored
    // and caught ones revert to the default.
    sigaddset(&defaults, SIGPIPE);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // posix_spawnp takes char* const[], so c_str is cast; argv's strings must outlive the call,
    // and the array ends with nullptr.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    // args[0] is searched for through PATH. posix_spawnp returns the error number rather than
    // setting errno.
    if (int error = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ)) {
        return support::fail(support::process::os_error_text(error));
    }
    return pid;
}

support::Result<int> run_and_wait(std::span<const std::string> argv) {
    auto pid = start_process(argv, ChildStreams::Silenced);
    if (!pid) return support::fail(std::move(pid).error());
    int status = 0;
    for (;;) {
        // A wait interrupted by a signal is retried; any other waitpid failure, such as ECHILD,
        // becomes an error.
        pid_t waited = waitpid(*pid, &status, 0);
        if (waited == *pid) return status;
        if (waited < 0 && errno == EINTR) continue;
        return support::fail(support::process::os_error_text(errno));
    }
}

std::string wait_status_text(int wait_status) {
    if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        int signal_number = WTERMSIG(wait_status);
        std::string text = "signal: " + std::to_string(signal_number);
        // sigabbrev_np gives the name without the SIG prefix, or null for an unknown number, in
        // which case only the number is shown.
        if (const char* name = sigabbrev_np(signal_number)) text += std::string(" (SIG") + name + ")";
        if (WCOREDUMP(wait_status)) text += " (core dumped)";
        return text;
    }
    // Stopped or continued statuses land here; the blocking waitpid in run_and_wait, called
    // without WUNTRACED, does not report them.
    return "unrecognized wait status: " + std::to_string(wait_status);
}

}  // namespace shell::detail
