// A floating-point picture in memory, the common currency of the artwork
// generator: the painters write into it, the encoders turn it into bytes.
// Colours are sRGB values from 0 to 1, not premultiplied. Depends only on the
// standard library.
#pragma once

#include <cstdint>
#include <vector>

namespace artwork {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
};

// The opaque colour written as 0xRRGGBB.
Color hex(std::uint32_t rgb, float alpha = 1.0f);
// Linear blend: a at t = 0, b at t = 1 (t is not clamped).
Color mix(Color a, Color b, float t);
// Multiplies the colour channels, keeps alpha.
Color scale(Color c, float k);
// Adds the colour channels of b scaled by k, keeps a's alpha.
Color add(Color a, Color b, float k = 1.0f);

class Image {
 public:
  Image(int width, int height, Color fill = {0, 0, 0, 0});

  int width() const { return width_; }
  int height() const { return height_; }
  Color& at(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  const Color& at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

  // Eight-bit rows, top row first, channels clamped and rounded: RGBA or RGB.
  std::vector<std::uint8_t> rgba8() const;
  std::vector<std::uint8_t> rgb8() const;

 private:
  int width_;
  int height_;
  std::vector<Color> pixels_;
};

// Averages each factor × factor block into one pixel (alpha-weighted, so
// transparent samples do not darken edges). The size must divide evenly.
Image downsample(const Image& source, int factor);

// Blurs in place with three passes of a box filter of the given radius,
// clamping at the borders; close to a Gaussian and cheap.
void blur(Image& image, int radius);

}  // namespace artwork
