// Real pointer and keyboard input for the client's windows, through xdotool (XTEST). What the X server
// holds for a window, and the close request, are test_support's (tests/common/gtk_x11_window.h).
#pragma once

#include <string>
#include <vector>

#include "tests/app_gtk/page_probe.h"

namespace app_gtk_test {

// Runs xdotool with the arguments and waits for it; false when it could not run or failed.
bool xdotool(const std::vector<std::string>& arguments);
// Moves the pointer there and clicks the primary button `repeat` times.
bool click_at(ScreenPoint point, int repeat = 1);
// Turns the mouse wheel `notches` times downwards with the pointer there.
bool wheel_down_at(ScreenPoint point, int notches);
// Types the text into whatever has the keyboard focus.
bool type_text(const std::string& text);

}  // namespace app_gtk_test
