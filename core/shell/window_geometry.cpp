// See window_geometry.hpp.
#include "shell/window_geometry.hpp"

#include <cstdint>

namespace quellmar::shell {

int scale_for_dpi(int logical, unsigned dpi) {
  const std::int64_t product = std::int64_t{logical} * dpi;
  const std::int64_t half = standard_dpi / 2;
  const std::int64_t rounded =
      product >= 0 ? (product + half) / standard_dpi : (product - half) / standard_dpi;
  return static_cast<int>(rounded);
}

PixelRect centred_in(const PixelRect& area, int width, int height) {
  const int left = width <= area.width() ? area.left + (area.width() - width) / 2 : area.left;
  const int top = height <= area.height() ? area.top + (area.height() - height) / 2 : area.top;
  return {left, top, left + width, top + height};
}

PixelRect initial_window_rect(const PixelRect& work_area, unsigned dpi, int logical_width,
                              int logical_height) {
  return centred_in(work_area, scale_for_dpi(logical_width, dpi),
                    scale_for_dpi(logical_height, dpi));
}

PixelRect rect_after_dpi_change(const PixelRect& suggested, unsigned new_dpi, int logical_width,
                                int logical_height) {
  return {suggested.left, suggested.top, suggested.left + scale_for_dpi(logical_width, new_dpi),
          suggested.top + scale_for_dpi(logical_height, new_dpi)};
}

}  // namespace quellmar::shell
