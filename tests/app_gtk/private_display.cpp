/*
 * Starts a private Xvfb child once per process and learns its display number through a pipe, using
 * -displayfd. DISPLAY is set only when a number arrives; otherwise the environment is left as it
 * was. The server is stopped when the static holder is destroyed at exit, or by SIGTERM if this
 * process dies first.
 */
#include "tests/app_gtk/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace app_gtk_test {

namespace {

// The program's path, searched in PATH the way execvp would; empty when not found.
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    // When PATH is unset, this fallback list is searched instead.
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    // The <= lets the segment after the last colon be tried as well; the first executable
    // candidate wins.
    while (from <= dirs.size()) {
        std::size_t colon = dirs.find(':', from);
        if (colon == std::string::npos) colon = dirs.size();
        std::string candidate = dirs.substr(from, colon - from) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = colon + 1;
    }
    return {};
}

class XvfbServer {
  public:
    XvfbServer() {
        const std::string program = find_program("Xvfb");
        if (program.empty()) return;
        int pipe_fds[2];
        // Thanks to O_CLOEXEC, both pipe ends close in Xvfb on exec; only the copy made on fd 3
        // stays open, because dup2 clears that flag.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args{program, "-displayfd",   "3",         "-screen",
                                      "0",     "1920x1080x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The parent's pid is taken before fork so that the child can tell whether its parent had
        // already gone before prctl took effect.
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // The server ends with this program, however it ends (a crash included).
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent has already died, the death signal would never arrive, so the child
            // quits instead.
            if (::getppid() != parent) ::_exit(1);
            // Xvfb writes the display number to fd 3 once it accepts connections.
            ::dup2(pipe_fds[1], 3);
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        if (pid_ < 0) {
            ::close(pipe_fds[0]);
            return;
        }
        std::string number;
        pollfd ready{pipe_fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&ready, 1, 10000) > 0 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipe_fds[0]);
        // Without a number the child is stopped and DISPLAY is not touched.
        if (number.empty()) {
            stop();
            return;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~XvfbServer() { stop(); }

  private:
    // A pid of -1 or 0 means that nothing is running: the server never started, fork failed, or it
    // was already stopped.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

}  // namespace

// As a function-local static, the server is built on the first call only and destroyed at process
// exit.
void use_private_display() { static XvfbServer server; }

}  // namespace app_gtk_test
