// Writes what a window shows as a PAM image (P7, RGB_ALPHA, 8 bits a channel) to standard output.
//
// Usage: e2e_capture_window [--own] WINDOW_ID > image.pam
//
// By default the window's area is read from the screen, as the user sees it (a toolkit may draw
// into child windows of another visual, which the window's own contents would not show); the image
// is opaque. With --own the window's own contents are read, with their alpha channel when the
// window has one (32-bit visuals, as transparent windows use). The tests read pixels of the image;
// the screenshot script turns it into PNG.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/common/x11_connection.h"

namespace {

struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// The 8-bit value of the channel that `mask` selects in `pixel`; 255 for a channel that is absent.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 255;
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--own] WINDOW_ID\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool own = false;
    const char* id_text = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--own") == 0) {
            own = true;
        } else if (id_text == nullptr) {
            id_text = argv[i];
        } else {
            return usage(argv[0]);
        }
    }
    if (id_text == nullptr) return usage(argv[0]);
    const auto parsed_id = test_support::parse_window_id(id_text);
    if (!parsed_id) {
        std::fprintf(stderr, "not a window id: %s\n", id_text);
        return 2;
    }
    const unsigned long id = *parsed_id;
    test_support::DisplayPtr display = test_support::open_display();
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    test_support::X11ErrorTrap errors;

    XWindowAttributes window{};
    if (!XGetWindowAttributes(display.get(), id, &window) || errors.caught()) {
        std::fprintf(stderr, "no window 0x%lx\n", id);
        return 1;
    }
    Window source = id;
    int x = 0, y = 0;
    XWindowAttributes source_attributes = window;
    if (!own) {
        Window child = 0;
        XTranslateCoordinates(display.get(), id, window.root, 0, 0, &x, &y, &child);
        XGetWindowAttributes(display.get(), window.root, &source_attributes);
        source = window.root;
    }
    std::unique_ptr<XImage, ImageDestroyer> image(
        XGetImage(display.get(), source, x, y, window.width, window.height, AllPlanes, ZPixmap));
    XSync(display.get(), False);
    if (!image || errors.caught()) {
        std::fprintf(stderr, "cannot read window 0x%lx (is it mapped and on the screen?)\n", id);
        return 1;
    }

    const Visual* visual = source_attributes.visual;
    const unsigned long colours = visual->red_mask | visual->green_mask | visual->blue_mask;
    const unsigned long alpha_mask = source_attributes.depth == 32 ? (0xffffffffUL & ~colours) : 0;
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(window.width) * window.height * 4);
    for (int row = 0; row < window.height; ++row) {
        for (int column = 0; column < window.width; ++column) {
            const unsigned long pixel = XGetPixel(image.get(), column, row);
            pixels.push_back(channel(pixel, visual->red_mask));
            pixels.push_back(channel(pixel, visual->green_mask));
            pixels.push_back(channel(pixel, visual->blue_mask));
            pixels.push_back(channel(pixel, alpha_mask));
        }
    }
    std::printf("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", window.width,
                window.height);
    if (std::fwrite(pixels.data(), 1, pixels.size(), stdout) != pixels.size() || std::fflush(stdout) != 0) {
        return 1;
    }
    return 0;
}
