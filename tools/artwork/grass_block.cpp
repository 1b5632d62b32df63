// Draws the grass block by sampling three textured faces (top, left, right)
// of an isometric cube, several samples per pixel, inside a dark outline.
// Depends on the picture type only.
#include "grass_block.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace artwork {
namespace {

struct Vec {
  float x, y;
};

Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y};
}
float cross(Vec a, Vec b) {
  return a.x * b.y - a.y * b.x;
}

// A parallelogram: origin + a·ea + b·eb for a, b in [0, 1].
struct Face {
  Vec origin, ea, eb;

  // The face coordinates of p, when p lies on the face.
  std::optional<Vec> locate(Vec p) const {
    const Vec d = p - origin;
    const float det = cross(ea, eb);
    const float a = cross(d, eb) / det;
    const float b = cross(ea, d) / det;
    if (a < 0 || a >= 1 || b < 0 || b >= 1) return std::nullopt;
    return Vec{a, b};
  }
};

std::uint32_t hash2(int x, int y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                    static_cast<std::uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// How the block is drawn at one size.
struct Layout {
  int texels;    // texels along each face edge
  bool speckle;  // texel-to-texel shade variation (only where it can be seen)
  float outline;
  Face top, left, right;
  std::array<Vec, 6> hull;  // silhouette, clockwise from the top corner
};

Layout layout_for(int size) {
  Layout l{};
  l.outline = size >= 128 ? static_cast<float>(size) / 64.0f : 1.0f;
  const int room = size - 2 * static_cast<int>(std::ceil(l.outline));
  // Half-width even, so the top's side corners land on whole pixels; the
  // sides a little taller than wide, as a cube looks in this projection.
  int w = static_cast<int>(static_cast<float>(room) / 2.05f);
  w -= w % 2;
  const int h = room - w;
  const float cx = static_cast<float>(size) / 2.0f;
  const float y0 = static_cast<float>((size - (w + h)) / 2);
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);

  const Vec top{cx, y0};
  const Vec right{cx + fw, y0 + fw / 2};
  const Vec bottom{cx, y0 + fw};
  const Vec left{cx - fw, y0 + fw / 2};
  const Vec down{0, fh};
  l.top = {top, right - top, left - top};
  l.left = {left, bottom - left, down};
  l.right = {bottom, right - bottom, down};
  l.hull = {top, right, right + down, bottom + down, left + down, left};
  l.texels = size >= 128 ? 16 : (size >= 40 ? 8 : 4);
  l.speckle = size >= 40;
  return l;
}

// Distance of p outside the convex hull (negative inside).
float outside_distance(const std::array<Vec, 6>& hull, Vec p) {
  float worst = -1e9f;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Vec a = hull[i];
    const Vec b = hull[(i + 1) % hull.size()];
    const Vec edge = b - a;
    const float len = std::sqrt(edge.x * edge.x + edge.y * edge.y);
    // Clockwise on screen (y down): outside is to the left of each edge.
    worst = std::max(worst, -cross(edge, p - a) / len);
  }
  return worst;
}

// Drip depth of each texel column, in texels, for the three texel counts.
int drip_depth(int texels, int column, bool right_face) {
  static constexpr std::array<int, 16> fine{3, 2, 4, 6, 3, 2, 2, 5, 3, 2, 4, 3, 7, 3, 2, 4};
  static constexpr std::array<int, 8> medium{2, 1, 3, 2, 1, 3, 2, 2};
  static constexpr std::array<int, 4> coarse{1, 2, 1, 1};
  const int c = right_face ? texels - 1 - column : column;
  if (texels == 16) return fine[static_cast<std::size_t>((c + (right_face ? 5 : 0)) % 16)];
  if (texels == 8) return medium[static_cast<std::size_t>((c + (right_face ? 3 : 0)) % 8)];
  return coarse[static_cast<std::size_t>((c + (right_face ? 1 : 0)) % 4)];
}

Color top_color(const Layout& l, Vec uv) {
  const int i = std::min(static_cast<int>(uv.x * static_cast<float>(l.texels)), l.texels - 1);
  const int j = std::min(static_cast<int>(uv.y * static_cast<float>(l.texels)), l.texels - 1);
  static const std::array<Color, 4> shades{hex(0x7fe04f), hex(0x6fd145), hex(0x62c23d),
                                           hex(0x8ee95c)};
  std::size_t pick = 1;
  if (l.speckle) {
    const std::uint32_t h = hash2(i, j, 7) % 16;
    pick = h < 5 ? 0 : (h < 12 ? 1 : (h < 15 ? 2 : 3));
  }
  // Lit from the back corner: a gentle fall-off toward the front edge.
  const float depth = (uv.x + uv.y) / 2.0f;
  return scale(shades[pick], 1.06f - 0.12f * depth);
}

Color side_color(const Layout& l, Vec uv, bool right_face) {
  const int i = std::min(static_cast<int>(uv.x * static_cast<float>(l.texels)), l.texels - 1);
  const int j = std::min(static_cast<int>(uv.y * static_cast<float>(l.texels)), l.texels - 1);
  const int drip = drip_depth(l.texels, i, right_face);
  Color c;
  if (j < drip) {
    c = (l.speckle && hash2(i, j, 11) % 5 == 0) ? hex(0x4fae37) : hex(0x5bbd3f);
  } else if (j == drip) {
    c = hex(0x6a4424);  // the shadow under the grass
  } else {
    static const std::array<Color, 4> earth{hex(0x9a6a40), hex(0x8a5c33), hex(0x7a4f2b),
                                            hex(0xb08a63)};
    std::size_t pick = 1;
    if (l.speckle) {
      const std::uint32_t h = hash2(i, j, right_face ? 23u : 19u) % 16;
      pick = h < 5 ? 0 : (h < 11 ? 1 : (h < 15 ? 2 : 3));
    }
    c = earth[pick];
  }
  return scale(c, right_face ? 0.68f : 0.9f);
}

std::optional<Color> sample(const Layout& l, Vec p) {
  if (auto uv = l.top.locate(p)) return top_color(l, *uv);
  if (auto uv = l.left.locate(p)) return side_color(l, *uv, false);
  if (auto uv = l.right.locate(p)) return side_color(l, *uv, true);
  if (outside_distance(l.hull, p) < l.outline) return hex(0x15110c, 0.92f);
  return std::nullopt;
}

}  // namespace

Image draw_grass_block(int size) {
  const Layout l = layout_for(size);
  constexpr int kSamples = 6;
  Image out(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Color sum{0, 0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Vec p{static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples,
                      static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples};
          if (auto c = sample(l, p)) {
            sum.r += c->r * c->a;
            sum.g += c->g * c->a;
            sum.b += c->b * c->a;
            sum.a += c->a;
          }
        }
      }
      if (sum.a > 0) {
        out.at(x, y) = {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a,
                        sum.a / static_cast<float>(kSamples * kSamples)};
      }
    }
  }
  return out;
}

}  // namespace artwork
