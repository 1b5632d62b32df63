// Pixel geometry of a fixed-size window whose size is given in logical
// pixels: scaling by a monitor's DPI, centring on a work area, and the
// rectangle to take when the window moves to a monitor of another DPI. Pure
// arithmetic, so every host can test it; the Windows window uses it.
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
// area in one direction it starts at the area's edge instead, so that the
// page's title bar stays on the screen and the window can be dragged.
PixelRect centred_in(const PixelRect& area, int width, int height);

// The window at first: logical_width × logical_height scaled for the
// monitor's `dpi` and centred on its work area.
PixelRect initial_window_rect(const PixelRect& work_area, unsigned dpi, int logical_width,
                              int logical_height);

// The window after a DPI change: where the system suggests (its top-left
// corner), at the logical size scaled for `new_dpi`. The system's own
// suggested size may be off by a rounding pixel; the page is laid out for
// the exact logical size.
PixelRect rect_after_dpi_change(const PixelRect& suggested, unsigned new_dpi, int logical_width,
                                int logical_height);

}  // namespace quellmar::shell
