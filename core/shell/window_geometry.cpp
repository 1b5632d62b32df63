// See window_geometry.hpp.
#include "shell/window_geometry.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace quellmar::shell {

// Turns a logical page size and a monitor's DPI into device-pixel rectangles, keeping no state
// between calls. Both placement functions first let fit_window settle size and scale, then pick
// the corner: initial_window by centring, window_after_dpi_change by clamping the suggested corner
// into the work area.
int scale_for_dpi(int logical, unsigned dpi) {
  const std::int64_t product = std::int64_t{logical} * dpi;
  const std::int64_t half = standard_dpi / 2;
  // Division truncates towards zero, so the half takes the product's sign: 3 at 120 dpi gives (360
  // + 48) / 96 = 4, and -3 gives -4.
  const std::int64_t rounded =
      product >= 0 ? (product + half) / standard_dpi : (product - half) / standard_dpi;
  return static_cast<int>(rounded);
}

PixelRect centred_in(const PixelRect& area, int width, int height) {
  const int left = width <= area.width() ? area.left + (area.width() - width) / 2 : area.left;
  const int top = height <= area.height() ? area.top + (area.height() - height) / 2 : area.top;
  return {left, top, left + width, top + height};
}

WindowFit fit_window(int area_width, int area_height, unsigned dpi, int logical_width,
                     int logical_height) {
  const WindowFit scaled{scale_for_dpi(logical_width, dpi), scale_for_dpi(logical_height, dpi),
                         static_cast<double>(dpi) / standard_dpi};
  // Must precede the gcd, which is 0 for 0 × 0 and would then be a divisor.
  if (logical_width <= 0 || logical_height <= 0) return scaled;
  if (scaled.width <= area_width && scaled.height <= area_height) return scaled;
  // 1120 × 640 is 160 times 7 × 4: the window is k times 7 × 4, for the
  // largest k that fits, and the page's scale is k / 160.
  const int unit = std::gcd(logical_width, logical_height);
  const int unit_width = logical_width / unit;
  const int unit_height = logical_height / unit;
  // For 1120 × 640 at 120 dpi in a 1366 × 728 area, 1400 × 800 is too big; min(1366 / 7, 728 / 4)
  // = 182 gives 1274 × 728 at scale 1.1375.
  const int multiple = std::min(area_width / unit_width, area_height / unit_height);
  if (multiple <= 0) return scaled;
  return {multiple * unit_width, multiple * unit_height, static_cast<double>(multiple) / unit};
}

PlacedWindow initial_window(const PixelRect& work_area, unsigned dpi, int logical_width,
                            int logical_height) {
  const WindowFit fit =
      fit_window(work_area.width(), work_area.height(), dpi, logical_width, logical_height);
  return {centred_in(work_area, fit.width, fit.height), fit.scale};
}

PlacedWindow window_after_dpi_change(const PixelRect& suggested, const PixelRect& work_area,
                                     unsigned new_dpi, int logical_width, int logical_height) {
  const WindowFit fit =
      fit_window(work_area.width(), work_area.height(), new_dpi, logical_width, logical_height);
  int left = suggested.left;
  int top = suggested.top;
  // Back inside the area where it sticks out; the left and top edges win,
  // so the page's title bar stays reachable.
  if (work_area.width() > 0 && work_area.height() > 0) {
    // The outer max decides when the window is wider than the area. With an area from 0 to 1366
    // and width 1274, a suggested left of 200 becomes 92.
    left = std::max(std::min(left, work_area.right - fit.width), work_area.left);
    top = std::max(std::min(top, work_area.bottom - fit.height), work_area.top);
  }
  return {{left, top, left + fit.width, top + fit.height}, fit.scale};
}

}  // namespace quellmar::shell
