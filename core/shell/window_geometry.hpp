// Pixel geometry of a fixed-size window whose page is laid out at one
// logical size: scaling by a monitor's DPI, fitting the whole window into a
// work area that is too small for it at that scale, centring, and the
// rectangle to take when the window moves to a monitor of another DPI. Pure
// arithmetic, so every host can test it; both backends use it.
#pragma once

namespace quellmar::shell {

// The DPI at which one logical pixel is one device pixel.
inline constexpr unsigned standard_dpi = 96;

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

// `logical` pixels at `dpi`, rounded to the nearest device pixel (halves
// away from zero), as Windows' MulDiv rounds: 1120 at 120 dpi is 1400, at
// 144 dpi 1680.
int scale_for_dpi(int logical, unsigned dpi);

// A width × height rectangle centred on `area`. Where it is larger than the
// area in one direction it starts at the area's edge instead.
PixelRect centred_in(const PixelRect& area, int width, int height);

// The window's size in device pixels and the scale at which its page is
// drawn: device pixels per CSS pixel, so that the page always gets a
// viewport of exactly the logical size.
struct WindowFit {
  int width = 0;
  int height = 0;
  double scale = 1.0;
  bool operator==(const WindowFit&) const = default;
};

// A logical_width × logical_height page on a monitor of `dpi` whose work
// area is area_width × area_height device pixels. Where the page scaled for
// the DPI fits the area, that is the window (rounded as scale_for_dpi
// rounds) and the scale is dpi / 96. Where it does not (a small laptop
// screen at 125 %, say), the window is the largest that fits with the page's
// aspect kept exactly: a whole multiple of the smallest rectangle of that
// aspect, so that its size divided by the scale is the logical size without
// a rounding pixel. An area with no room at all (unknown, or empty) leaves
// the DPI's size.
WindowFit fit_window(int area_width, int area_height, unsigned dpi, int logical_width,
                     int logical_height);

// The window at first: fitted to the work area of its monitor and centred
// on it.
struct PlacedWindow {
  PixelRect rect;
  double scale = 1.0;
};
PlacedWindow initial_window(const PixelRect& work_area, unsigned dpi, int logical_width,
                            int logical_height);

// The window after it moved to a monitor of `new_dpi` whose work area is
// `work_area`: fitted to that area, at the corner the system suggests, moved
// back inside the area where it would stick out of it. The system's own
// suggested size is the old size scaled linearly, off by a rounding pixel
// and blind to the fit.
PlacedWindow window_after_dpi_change(const PixelRect& suggested, const PixelRect& work_area,
                                     unsigned new_dpi, int logical_width, int logical_height);

}  // namespace quellmar::shell
