/*
 * Runs xdotool as a child process and waits for it, so each input step has finished before the
 * caller goes on; the pointer and keyboard helpers only build its argument list.
 */
#include "tests/app_gtk/x11_input.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace app_gtk_test {

bool xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{"xdotool"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers point into `args`, which stays alive until the child has been started.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks xdotool up on PATH and passes this process's environment, DISPLAY
    // included.
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A child killed by a signal or exiting nonzero counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool click_at(ScreenPoint point, int repeat) {
    return xdotool({"mousemove", std::to_string(point.x), std::to_string(point.y), "click", "--repeat",
                    std::to_string(repeat), "--delay", "40", "1"});
}

bool wheel_down_at(ScreenPoint point, int notches) {
    // Button 5 is the X wheel-down button; each notch is one click of it.
    return xdotool({"mousemove", std::to_string(point.x), std::to_string(point.y), "click", "--repeat",
                    std::to_string(notches), "--delay", "30", "5"});
}

bool type_text(const std::string& text) { return xdotool({"type", "--delay", "30", text}); }

}  // namespace app_gtk_test
