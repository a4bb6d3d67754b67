// Checks a snapshot of the update page: a white card that fills the window inside a 10px transparent
// frame, with rounded, transparent corners.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/app_gtk/page_probe.h"

namespace app_gtk_test {

inline void expect_card_fills_window(WebKitWebView* view, int width, int height, const std::string& name) {
    SCOPED_TRACE("snapshot " + name);
    Snapshot shot = take_snapshot(view);
    ASSERT_TRUE(shot) << "no snapshot";
    keep_snapshot(shot.get(), name);
    ASSERT_EQ(surface_width(shot.get()), width);
    ASSERT_EQ(surface_height(shot.get()), height);
    auto alpha = [&](int x, int y) { return static_cast<int>(pixel_at(shot.get(), x, y).a); };
    const int right = width - 1, bottom = height - 1;
    const int mid_x = width / 2, mid_y = height / 2;

    // The frame around the card shows the desktop: fully transparent, corners included.
    for (auto [x, y] : {std::pair{0, 0},
                        {right, 0},
                        {0, bottom},
                        {right, bottom},
                        {mid_x, 9},
                        {mid_x, bottom - 9},
                        {9, mid_y},
                        {right - 9, mid_y}}) {
        EXPECT_EQ(alpha(x, y), 0) << "at " << x << "," << y;
    }
    // The card's own corners are rounded away.
    for (auto [x, y] : {std::pair{10, 10}, {right - 10, 10}, {10, bottom - 10}, {right - 10, bottom - 10}}) {
        EXPECT_EQ(alpha(x, y), 0) << "corner at " << x << "," << y;
    }
    // The card reaches the frame on all four sides.
    for (auto [x, y] : {std::pair{mid_x, 10}, {mid_x, bottom - 10}, {10, mid_y}, {right - 10, mid_y}}) {
        EXPECT_EQ(alpha(x, y), 255) << "edge at " << x << "," << y;
    }
    // And it is white where nothing is drawn on it (top right, beside the badge).
    const Pixel blank = pixel_at(shot.get(), right - 24, 24);
    EXPECT_EQ(blank.a, 255);
    EXPECT_EQ(blank.r, 255);
    EXPECT_EQ(blank.g, 255);
    EXPECT_EQ(blank.b, 255);
}

}  // namespace app_gtk_test
