#include "shell/gtk/window_icon.h"

#include <cstdint>

namespace shell::gtk {

support::glib::GObjectPtr<GdkPixbuf> pixbuf_of(const WindowIcon& icon) {
    // Sides that fit GDK's int arithmetic (its rows and sizes), and exactly four bytes a pixel.
    constexpr std::uint32_t kLargestSide = 4096;
    if (icon.width == 0 || icon.height == 0 || icon.width > kLargestSide || icon.height > kLargestSide ||
        icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
        return {};
    // The pixbuf takes a reference of its own to the copied pixels.
    support::glib::GBytesPtr pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    return support::glib::GObjectPtr<GdkPixbuf>(
        gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
}

}  // namespace shell::gtk
