// The client's windows carry its default window icon, where a taskbar finds it (_NET_WM_ICON).
#include <gtest/gtest.h>

#include "app/src/context/context_data.h"
#include "tests/app_gtk/gtk_client.h"
#include "tests/app_gtk/update_page_fixture.h"
#include "tests/common/gtk_x11_window.h"

namespace app_gtk_test {
namespace {

using test_support::x11_icons;
using test_support::X11Icon;

// The context's icon as _NET_WM_ICON spells a pixel: 0xAARRGGBB.
std::vector<std::uint32_t> expected_argb() {
    // The icon's bytes come as R, G, B, A per pixel.
    const auto& icon = client_kavo_lib::context_data::kDefaultWindowIcon;
    std::vector<std::uint32_t> argb;
    // A trailing group of fewer than four bytes is dropped.
    for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
        // Alpha moves to the top byte; bytes 11 22 33 44 become 0x44112233.
        argb.push_back(std::uint32_t{icon.rgba[i + 3]} << 24 | std::uint32_t{icon.rgba[i]} << 16 |
                       std::uint32_t{icon.rgba[i + 1]} << 8 | icon.rgba[i + 2]);
    }
    return argb;
}

void expect_client_icon(GtkWindow* window, const char* name) {
    // Labels every failure below with the window's name.
    SCOPED_TRACE(name);
    // A fatal assertion here returns from this helper only, so the test goes on to the next
    // window.
    ASSERT_NE(window, nullptr);
    const std::vector<X11Icon> icons = x11_icons(window);
    ASSERT_FALSE(icons.empty()) << "no icon";
    bool found = false;
    for (const X11Icon& icon : icons) {
        // Only the 32 × 32 images are compared; every one of them must match, and at least one
        // must be present.
        if (icon.width != 32 || icon.height != 32) continue;
        found = true;
        EXPECT_TRUE(icon.argb == expected_argb()) << "the 32 x 32 image is not the client's icon";
    }
    EXPECT_TRUE(found) << "no 32 x 32 image among " << icons.size();
}

TEST(WindowIcon, MainAndUpdateWindowsShowTheClientsIcon) {
    // The search for a 32 × 32 image relies on the icon being that size.
    ASSERT_EQ(client_kavo_lib::context_data::kDefaultWindowIcon.width, 32u);
    ASSERT_EQ(client_kavo_lib::context_data::kDefaultWindowIcon.height, 32u);
    GtkClient client;
    client.run([&](Session& session) {
        GtkWindow* main = wait_for_window(main_window);
        // The X window, and with it _NET_WM_ICON, exists only once the widget is realized.
        ASSERT_TRUE(pump_until([&] { return main && gtk_widget_get_realized(GTK_WIDGET(main)); }));
        expect_client_icon(main, "main");
        ASSERT_NE(open_update_page(session, {"新版", "说明", "升级", "https://dl.example.test/a.dmg"}),
                  nullptr);
        // The update window must exist by now, since open_update_page did not return null.
        expect_client_icon(update_window(), "update");
    });
}

}  // namespace
}  // namespace app_gtk_test
