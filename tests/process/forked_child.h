// Runs a check in a forked child, for checks that change the process (closed descriptors, signal
// dispositions) or may kill it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace process_test {

// The child's exit code is body's result; the answer is the wait status.
inline int run_in_child(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// True when the child ended normally with exit code 0.
inline bool child_succeeded(int status) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace process_test
