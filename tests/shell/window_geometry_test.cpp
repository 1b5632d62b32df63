// The window's pixel geometry: DPI scaling, fitting a work area too small
// for the page at the monitor's scale, centring on the work area and the
// rectangle after a DPI change.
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

TEST(WindowGeometry, TheWholeWindowFitsTheWorkAreaAndThePageKeepsItsLogicalSize) {
  struct Case {
    const char* screen;
    int area_width;
    int area_height;
    unsigned dpi;
    WindowFit fit;
  };
  // Work areas with Windows 11's 48-pixel taskbar, scaled.
  const Case cases[] = {
      {"1920 x 1080 at 100 %", 1920, 1032, 96, {1120, 640, 1.0}},
      {"1920 x 1080 at 125 %", 1920, 1020, 120, {1400, 800, 1.25}},
      {"2560 x 1440 at 150 %", 2560, 1368, 144, {1680, 960, 1.5}},
      {"exactly the window at 125 %", 1400, 800, 120, {1400, 800, 1.25}},
      // Too small at the monitor's scale: the largest window that fits,
      // 7 × 4 times a whole number, and the page drawn smaller to match.
      {"1366 x 768 at 125 %", 1366, 708, 120, {1239, 708, 1239.0 / 1120}},
      {"1280 x 800 at 125 %", 1280, 740, 120, {1274, 728, 1274.0 / 1120}},
      {"1920 x 1080 at 175 %", 1920, 996, 168, {1743, 996, 1743.0 / 1120}},
      {"1920 x 1080 at 200 %", 1920, 984, 192, {1722, 984, 1722.0 / 1120}},
      {"one pixel short at 125 %", 1399, 800, 120, {1393, 796, 1393.0 / 1120}},
      {"1024 x 600 at 100 %", 1024, 600, 96, {1022, 584, 1022.0 / 1120}},
      // Nothing known of the area: the monitor's scale, as before.
      {"no work area", 0, 0, 120, {1400, 800, 1.25}},
  };
  for (const auto& c : cases) {
    const WindowFit fit = fit_window(c.area_width, c.area_height, c.dpi, 1120, 640);
    EXPECT_EQ(fit.width, c.fit.width) << c.screen;
    EXPECT_EQ(fit.height, c.fit.height) << c.screen;
    EXPECT_DOUBLE_EQ(fit.scale, c.fit.scale) << c.screen;
    if (c.area_width > 0) {
      EXPECT_LE(fit.width, c.area_width) << c.screen;
      EXPECT_LE(fit.height, c.area_height) << c.screen;
    }
    // The page's viewport: the window divided by the page's scale.
    EXPECT_DOUBLE_EQ(fit.width / fit.scale, 1120.0) << c.screen;
    EXPECT_DOUBLE_EQ(fit.height / fit.scale, 640.0) << c.screen;
  }
}

TEST(WindowGeometry, TheWindowIsCentredOnTheWorkArea) {
  // A 1920 × 1080 screen with a 40-pixel taskbar at the bottom.
  const PixelRect work{0, 0, 1920, 1040};
  EXPECT_EQ(initial_window(work, 96, 1120, 640).rect, (PixelRect{400, 200, 1520, 840}));
  EXPECT_EQ(initial_window(work, 120, 1120, 640).rect, (PixelRect{260, 120, 1660, 920}));
  // A second monitor left of the primary one, with the taskbar at its top.
  const PixelRect left_monitor{-2560, 48, 0, 1440};
  EXPECT_EQ(initial_window(left_monitor, 144, 1120, 640).rect, (PixelRect{-2120, 264, -440, 1224}));
  // A work area too small at the monitor's scale is filled in one direction.
  const PlacedWindow laptop = initial_window(PixelRect{0, 0, 1366, 708}, 120, 1120, 640);
  EXPECT_EQ(laptop.rect, (PixelRect{63, 0, 1302, 708}));
  EXPECT_DOUBLE_EQ(laptop.scale, 1239.0 / 1120);
  // An odd remainder leaves the extra pixel on the right and bottom.
  EXPECT_EQ(centred_in(PixelRect{0, 0, 101, 51}, 10, 10), (PixelRect{45, 20, 55, 30}));
  // Larger than the area: it starts at the area's edge.
  EXPECT_EQ(centred_in(PixelRect{100, 100, 600, 1100}, 800, 400), (PixelRect{100, 400, 900, 800}));
}

TEST(WindowGeometry, AfterADpiChangeTheWindowFitsTheNewMonitorAtTheSuggestedCorner) {
  const PixelRect big{0, 0, 2560, 1392};
  // The system's suggestion is off by a rounding pixel; the size is ours.
  const PlacedWindow moved =
      window_after_dpi_change(PixelRect{300, 200, 1699, 1001}, big, 120, 1120, 640);
  EXPECT_EQ(moved.rect, (PixelRect{300, 200, 1700, 1000}));
  EXPECT_DOUBLE_EQ(moved.scale, 1.25);
  // A monitor left of the primary one.
  EXPECT_EQ(window_after_dpi_change(PixelRect{-1800, 10, 0, 0}, PixelRect{-1920, 0, 0, 1032}, 96,
                                    1120, 640)
                .rect,
            (PixelRect{-1800, 10, -680, 650}));
  // Onto a laptop screen too small for the page at 125 %: fitted, and moved
  // back inside the work area where the suggested corner would leave the
  // buttons under the taskbar.
  const PlacedWindow laptop = window_after_dpi_change(PixelRect{500, 300, 1900, 1100},
                                                      PixelRect{0, 0, 1366, 708}, 120, 1120, 640);
  EXPECT_EQ(laptop.rect, (PixelRect{127, 0, 1366, 708}));
  EXPECT_DOUBLE_EQ(laptop.scale, 1239.0 / 1120);
  // Above and left of the area: the corner moves in.
  EXPECT_EQ(window_after_dpi_change(PixelRect{-50, -20, 0, 0}, big, 96, 1120, 640).rect,
            (PixelRect{0, 0, 1120, 640}));
}

}  // namespace
}  // namespace quellmar::shell
