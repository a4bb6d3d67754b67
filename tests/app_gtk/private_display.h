// An X server of this test program's own. The tests move the real pointer, type on the real keyboard and
// expect their windows on top: on a display shared with other test programs that ctest runs at the same
// time, another program's window or pointer could take their input.
#pragma once

namespace app_gtk_test {

// Starts Xvfb (1920x1080, 24 bits) once per process and points DISPLAY at it, before GTK opens a display.
// Keeps the display that is set when Xvfb cannot be started.
void use_private_display();

}  // namespace app_gtk_test
