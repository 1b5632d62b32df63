// The picture type's arithmetic: colour helpers, 8-bit export, resampling
// and blur. Depends only on the standard library.
#include "image.hpp"

#include <algorithm>
#include <cmath>

namespace artwork {

// Unpacks 24-bit colours into floats and does per-channel arithmetic on them without clamping, so
// values above 1 survive until the byte export limits them. Pixels sit in one row-major array,
// with colour stored independently of alpha. Shrinking therefore weights colour by alpha and
// divides it out again, while the blur averages all four channels separately, in place.
Color hex(std::uint32_t rgb, float alpha) {
  return {static_cast<float>((rgb >> 16) & 0xff) / 255.0f,
          static_cast<float>((rgb >> 8) & 0xff) / 255.0f, static_cast<float>(rgb & 0xff) / 255.0f,
          alpha};
}

Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

Color scale(Color c, float k) {
  return {c.r * k, c.g * k, c.b * k, c.a};
}

Color add(Color a, Color b, float k) {
  return {a.r + b.r * k, a.g + b.g * k, a.b + b.b * k, a.a};
}

Image::Image(int width, int height, Color fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {}

namespace {

std::uint8_t to_byte(float v) {
  // Clamping must precede the cast: 1.2 would scale to 306 and wrap to 50 in a byte, turning a
  // highlight dark.
  const float clamped = std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::lround(clamped * 255.0f));
}

}  // namespace

std::vector<std::uint8_t> Image::rgba8() const {
  std::vector<std::uint8_t> out;
  out.reserve(pixels_.size() * 4);
  for (const Color& c : pixels_) {
    out.push_back(to_byte(c.r));
    out.push_back(to_byte(c.g));
    out.push_back(to_byte(c.b));
    out.push_back(to_byte(c.a));
  }
  return out;
}

// Alpha is dropped without blending, so a transparent pixel exports whatever colour it stores.
std::vector<std::uint8_t> Image::rgb8() const {
  std::vector<std::uint8_t> out;
  out.reserve(pixels_.size() * 3);
  for (const Color& c : pixels_) {
    out.push_back(to_byte(c.r));
    out.push_back(to_byte(c.g));
    out.push_back(to_byte(c.b));
  }
  return out;
}

Image downsample(const Image& source, int factor) {
  Image out(source.width() / factor, source.height() / factor);
  const float count = static_cast<float>(factor * factor);
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) {
      Color sum{0, 0, 0, 0};
      for (int sy = 0; sy < factor; ++sy) {
        for (int sx = 0; sx < factor; ++sx) {
          const Color& c = source.at(x * factor + sx, y * factor + sy);
          sum.r += c.r * c.a;
          sum.g += c.g * c.a;
          sum.b += c.b * c.a;
          sum.a += c.a;
        }
      }
      Color& o = out.at(x, y);
      // With factor 2, one opaque red sample and three clear ones give full red at alpha 0.25. A
      // wholly clear block has no weight to divide by.
      if (sum.a > 0)
        o = {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / count};
      else
        o = {0, 0, 0, 0};
    }
  }
  return out;
}

namespace {

// One box pass along a line of n pixels spaced by stride.
void box_line(Color* line, int n, int stride, int radius, std::vector<Color>& scratch) {
  scratch.resize(static_cast<std::size_t>(n));
  // The line is overwritten as the window moves, yet pixels behind it must still be subtracted at
  // their old values, hence the copy.
  for (int i = 0; i < n; ++i) scratch[static_cast<std::size_t>(i)] = line[i * stride];
  const float norm = 1.0f / static_cast<float>(2 * radius + 1);
  Color sum{0, 0, 0, 0};
  // Indices past either end repeat the border pixel, so the radius may exceed the line's length,
  // but n must be at least 1.
  auto sample = [&](int i) { return scratch[static_cast<std::size_t>(std::clamp(i, 0, n - 1))]; };
  for (int i = -radius; i <= radius; ++i) {
    const Color c = sample(i);
    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a};
  }
  for (int i = 0; i < n; ++i) {
    line[i * stride] = {sum.r * norm, sum.g * norm, sum.b * norm, sum.a * norm};
    // Sliding the window keeps the cost per pixel independent of the radius. With radius 1, moving
    // from pixel 0 to 1 adds pixel 2 and drops index -1, which reads pixel 0.
    const Color in = sample(i + radius + 1);
    const Color out = sample(i - radius);
    sum = {sum.r + in.r - out.r, sum.g + in.g - out.g, sum.b + in.b - out.b, sum.a + in.a - out.a};
  }
}

}  // namespace

void blur(Image& image, int radius) {
  std::vector<Color> scratch;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < image.height(); ++y) {
      box_line(&image.at(0, y), image.width(), 1, radius, scratch);
    }
    for (int x = 0; x < image.width(); ++x) {
      // Neighbours in a column lie one image width apart in the array, so the width is the stride.
      box_line(&image.at(x, 0), image.height(), image.width(), radius, scratch);
    }
  }
}

}  // namespace artwork
