// The window's pixel geometry: DPI scaling, centring on the work area and
// the rectangle after a DPI change.
#include "shell/window_geometry.hpp"

#include <gtest/gtest.h>

namespace quellmar::shell {
namespace {

TEST(WindowGeometry, LogicalPixelsScaleWithTheMonitorsDpi) {
  struct Case {
    int logical;
    unsigned dpi;
    int pixels;
  };
  const Case cases[] = {
      {1120, 96, 1120},  {640, 96, 640},                 // 100 %
      {1120, 120, 1400}, {640, 120, 800},                // 125 %
      {1120, 144, 1680}, {640, 144, 960},                // 150 %
      {1120, 192, 2240}, {640, 168, 1120}, {1, 120, 1},  // 1.25 rounds down
      {2, 120, 3},  // 2.5 rounds half away from zero, as MulDiv does
      {3, 144, 5},  // 4.5
      {-2, 120, -3},     {0, 144, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scale_for_dpi(c.logical, c.dpi), c.pixels) << c.logical << " at " << c.dpi;
  }
}

TEST(WindowGeometry, TheWindowIsCentredOnTheWorkArea) {
  // A 1920 × 1080 screen with a 40-pixel taskbar at the bottom.
  const PixelRect work{0, 0, 1920, 1040};
  EXPECT_EQ(initial_window_rect(work, 96, 1120, 640), (PixelRect{400, 200, 1520, 840}));
  EXPECT_EQ(initial_window_rect(work, 120, 1120, 640), (PixelRect{260, 120, 1660, 920}));
  // A second monitor left of the primary one, with the taskbar at its top.
  const PixelRect left_monitor{-2560, 48, 0, 1440};
  EXPECT_EQ(initial_window_rect(left_monitor, 144, 1120, 640), (PixelRect{-2120, 264, -440, 1224}));
  // An odd remainder leaves the extra pixel on the right and bottom.
  EXPECT_EQ(centred_in(PixelRect{0, 0, 101, 51}, 10, 10), (PixelRect{45, 20, 55, 30}));
}

TEST(WindowGeometry, AWindowLargerThanTheWorkAreaKeepsItsTitleBarOnScreen) {
  // 1366 × 728 at 150 %: the window (1680 × 960) cannot fit either way.
  const PixelRect work{0, 0, 1366, 728};
  EXPECT_EQ(initial_window_rect(work, 144, 1120, 640), (PixelRect{0, 0, 1680, 960}));
  // Too wide only: still centred vertically.
  EXPECT_EQ(centred_in(PixelRect{100, 100, 600, 1100}, 800, 400), (PixelRect{100, 400, 900, 800}));
}

TEST(WindowGeometry, AfterADpiChangeTheWindowKeepsTheSuggestedCornerAndItsLogicalSize) {
  // The system's suggestion is off by a rounding pixel; the size is ours.
  const PixelRect suggested{300, 200, 1699, 1001};
  EXPECT_EQ(rect_after_dpi_change(suggested, 120, 1120, 640), (PixelRect{300, 200, 1700, 1000}));
  EXPECT_EQ(rect_after_dpi_change(PixelRect{-1800, 10, 0, 0}, 96, 1120, 640),
            (PixelRect{-1800, 10, -680, 650}));
}

}  // namespace
}  // namespace quellmar::shell
