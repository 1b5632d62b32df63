// Renders the village world by ray tracing: moonlight with shadows, lantern
// light, a reflecting lake, haze, a starry sky with the cube moon, then a
// glow around every bright light. Depends on village.hpp and voxel.hpp.
#include "scene_render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

#include "village.hpp"
#include "voxel.hpp"

namespace artwork {
namespace {

constexpr Vec3 kUp{0, 0, 1};

struct Look {
  std::uint32_t rgb;
  float emission;
};

// Indexed by Material.
constexpr std::array<Look, static_cast<std::size_t>(Material::count)> kLooks{{
    {0x000000, 0},      // air
    {0x4e8f3a, 0},      // grass
    {0x7a5334, 0},      // dirt
    {0xc9b684, 0},      // sand
    {0x7d8288, 0},      // stone
    {0x6a6e7a, 0},      // cliff
    {0x4f5358, 0},      // gravel
    {0x0f2c40, 0},      // water
    {0x9adcf2, 0.45f},  // waterfall
    {0xe4f6ff, 0.35f},  // foam
    {0x9b7146, 0},      // plank
    {0x5e4027, 0},      // log
    {0x3f7a35, 0},      // leaves
    {0x2d5b3c, 0},      // pine
    {0xa8473a, 0},      // roof_red
    {0x3d5166, 0},      // roof_slate
    {0xffc46b, 1.25f},  // window
    {0xffb14d, 1.9f},   // lantern
    {0x8f94a0, 0},      // castle
    {0x25272d, 0},      // castle_dark
    {0x34e3a4, 0.15f},  // banner
    {0xd9a47c, 0},      // skin
    {0x4a2f1d, 0},      // hair
    {0x1fb8a8, 0},      // shirt
    {0x2f3f7a, 0},      // pants
    {0x34343a, 0},      // boots
    {0xf1f5f6, 0},      // fur
    {0xc4cfd3, 0},      // fur_shade
    {0x1b1b1f, 0},      // wolf_dark
    {0xd23b3b, 0},      // collar
    {0x6cbf4e, 0},      // tuft
}};

struct Camera {
  Vec3 position;
  Vec3 target;
  float vertical_fov_degrees;
};

struct View {
  const World* world;
  Vec3 eye;
  Vec3 forward, right, up;
  float tan_half;
  float aspect;
  Vec3 moon_dir;   // toward the moon's centre
  Vec3 light_dir;  // toward the moonlight, for shading
};

std::uint32_t hash3(int x, int y, int z) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                    static_cast<std::uint32_t>(y) * 0xd8163841u ^
                    static_cast<std::uint32_t>(z) * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

float sq(float v) {
  return v * v;
}

float unit_hash(std::uint32_t h) {
  return static_cast<float>(h % 1024u) / 1023.0f;
}

float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

std::optional<Hit> trace_world(const World& world, Vec3 o, Vec3 d, float max_t) {
  std::optional<Hit> best = trace(world.terrain, o, d, max_t);
  for (const VoxelGrid& figure : world.figures) {
    const float limit = best ? best->t : max_t;
    if (auto hit = trace(figure, o, d, limit); hit && (!best || hit->t < best->t)) best = hit;
  }
  return best;
}

// The cube moon: an oriented cube far away, tilted so that its top and two
// sides face the viewer, like the logo's block. Returns its colour if the ray
// meets it.
std::optional<Color> moon_color(const View& view, Vec3 d) {
  const Vec3 toward_viewer = view.moon_dir * -1.0f;
  const Vec3 top = normalize(toward_viewer * 0.55f + kUp * 0.85f);
  const Vec3 flat = normalize(toward_viewer - top * dot(toward_viewer, top));
  const Vec3 side = cross(top, flat);
  const std::array<Vec3, 3> axes{normalize(flat + side), normalize(flat - side), top};
  constexpr float kDistance = 1000.0f;
  constexpr float kHalf = 30.0f;
  const Vec3 rel = view.moon_dir * -kDistance;  // eye relative to the moon's centre
  float t0 = -1e30f, t1 = 1e30f;
  int axis = 0;
  for (int a = 0; a < 3; ++a) {
    const float o = dot(rel, axes[static_cast<std::size_t>(a)]);
    const float dd = dot(d, axes[static_cast<std::size_t>(a)]);
    if (std::fabs(dd) < 1e-9f) {
      if (std::fabs(o) > kHalf) return std::nullopt;
      continue;
    }
    float ta = (-kHalf - o) / dd, tb = (kHalf - o) / dd;
    if (ta > tb) std::swap(ta, tb);
    if (ta > t0) {
      t0 = ta;
      axis = a;
    }
    t1 = std::min(t1, tb);
  }
  if (t0 > t1 || t1 < 0) return std::nullopt;
  const Vec3 p = rel + d * t0;
  // Face texels: a 6 × 6 grid with a few darker craters.
  const std::size_t ua = static_cast<std::size_t>((axis + 1) % 3);
  const std::size_t va = static_cast<std::size_t>((axis + 2) % 3);
  const int iu = std::clamp(static_cast<int>((dot(p, axes[ua]) / kHalf + 1) * 3.0f), 0, 5);
  const int iv = std::clamp(static_cast<int>((dot(p, axes[va]) / kHalf + 1) * 3.0f), 0, 5);
  const std::uint32_t h = hash3(iu, iv, axis + 5) % 9;
  Color c = h == 0 ? hex(0xd9d2b4) : (h == 1 ? hex(0xe6dfc2) : hex(0xf1ebd2));
  constexpr std::array<float, 3> kFaceLight{0.86f, 0.7f, 1.0f};
  return scale(c, kFaceLight[static_cast<std::size_t>(axis)] * 0.98f);
}

Color sky(const View& view, Vec3 d, int px, int py, bool stars) {
  const float elevation = std::clamp(d.z, -0.2f, 1.0f);
  Color c = mix(hex(0x1b2c48), hex(0x060b16), smoothstep(0.0f, 0.55f, elevation));
  if (auto moon = moon_color(view, d)) return *moon;
  const float angle = std::acos(std::clamp(dot(d, view.moon_dir), -1.0f, 1.0f));
  const Color halo = hex(0x8fa9dc);
  c = add(c, halo, 0.5f * std::exp(-sq(angle / 0.07f)) + 0.16f * std::exp(-sq(angle / 0.25f)));
  if (stars && elevation > 0.06f) {
    const std::uint32_t h = hash3(px / 2, py / 2, 99);
    if (h % 1000u < 5u && px % 2 == 0 && py % 2 == 0) {
      const float b = 0.35f + 0.55f * unit_hash(h >> 10);
      c = add(c, hex(0xdfe8ff), b * smoothstep(0.06f, 0.25f, elevation));
    }
  }
  return c;
}

Color shade(const View& view, const Hit& hit, Vec3 d, int depth);

// Light falling on a surface point from the moon, the sky and the lanterns.
Color light_at(const View& view, Vec3 p, Vec3 n, bool self_lit) {
  const World& world = *view.world;
  const Vec3 lifted = p + n * 0.002f;
  Color light = scale(hex(0x3d5080), n.z > 0.5f ? 0.6f : (n.z < -0.5f ? 0.22f : 0.45f));
  const float facing = dot(n, view.light_dir);
  if (facing > 0 && !trace_world(world, lifted, view.light_dir, 160.0f)) {
    light = add(light, hex(0xb4c6ee), 0.62f * facing);
  }
  if (!self_lit) {
    for (const PointLight& lamp : world.lights) {
      const Vec3 to = lamp.position - p;
      const float d2 = dot(to, to);
      if (d2 > 420.0f) continue;
      const float ndl = dot(n, to) / std::sqrt(d2);
      if (ndl <= 0) continue;
      // A soft edge at the cut-off keeps the pools of light round.
      const float reach = 1.0f - smoothstep(260.0f, 420.0f, d2);
      light = add(light, lamp.color, lamp.strength * ndl * reach / (1.0f + d2 * 0.9f));
    }
  }
  return light;
}

Color surface_color(const Hit& hit) {
  const Look look = kLooks[static_cast<std::size_t>(hit.material)];
  Color base = hex(look.rgb);
  const std::uint32_t h = hash3(hit.cx, hit.cy, hit.cz);
  // Each block a touch lighter or darker than its neighbours.
  base = scale(base, 0.9f + 0.14f * unit_hash(h));
  if (hit.material == Material::waterfall) {
    // Streaks that run down the fall.
    const int lane = static_cast<int>(hit.u * 4.0f);
    const float streak = unit_hash(hash3(hit.cx * 4 + lane, hit.cy, hit.cz / 2));
    base = scale(base, 0.75f + 0.35f * streak);
  }
  if (hit.material == Material::cliff) {
    // Layered rock: bands three blocks high.
    base = scale(base, 0.86f + 0.14f * static_cast<float>((hit.cz / 3) % 2));
  }
  if (hit.material == Material::grass && hit.normal.z < 0.5f) {
    // Grass only on the block's top rim; earth below, as on the logo.
    if (hit.v < 0.78f) base = scale(hex(0x7a5334), 0.9f + 0.14f * unit_hash(h));
  }
  if (hit.cell >= 1.0f) {
    // Block outlines: faces darken a little toward their edges.
    const float edge = std::min(std::min(hit.u, 1 - hit.u), std::min(hit.v, 1 - hit.v));
    base = scale(base, 0.8f + 0.2f * smoothstep(0.0f, 0.08f, edge));
  }
  return base;
}

Color shade(const View& view, const Hit& hit, Vec3 d, int depth) {
  const Look look = kLooks[static_cast<std::size_t>(hit.material)];
  const bool emissive = look.emission > 0;
  Color albedo = surface_color(hit);
  Color c{0, 0, 0, 1};
  if (hit.material == Material::water && hit.normal.z > 0.5f) {
    // Ripples bend the mirror a little, stretching reflections into streaks.
    const Vec3 p = hit.point;
    Vec3 n = normalize({0.035f * std::sin(p.x * 1.9f + p.y * 0.5f),
                        0.06f * std::sin(p.y * 3.1f + p.x * 0.7f), 1.0f});
    Vec3 r = d - n * (2.0f * dot(d, n));
    if (r.z < 0.02f) r = normalize({r.x, r.y, 0.02f});
    const float cos_i = std::max(0.0f, -dot(d, n));
    const float fresnel = 0.25f + 0.6f * std::pow(1.0f - cos_i, 4.0f);
    Color reflected = sky(view, r, 0, 0, false);
    if (depth == 0) {
      if (auto rh = trace_world(*view.world, p + Vec3{0, 0, 0.01f}, r, 220.0f)) {
        reflected = shade(view, *rh, r, depth + 1);
      }
    }
    const Color body = [&] {
      Color l = light_at(view, p, {0, 0, 1}, false);
      return Color{albedo.r * l.r, albedo.g * l.g, albedo.b * l.b, 1};
    }();
    c = add(scale(body, 1.0f - fresnel), reflected, fresnel * 0.95f);
  } else {
    const Color l = light_at(view, hit.point, hit.normal, emissive && look.emission > 1.0f);
    c = {albedo.r * l.r, albedo.g * l.g, albedo.b * l.b, 1};
    if (emissive) c = add(c, albedo, look.emission);
  }
  // Night haze: far things sink into the blue.
  const float haze = 1.0f - std::exp(-hit.t * 0.0042f);
  return mix(c, hex(0x101d33), haze * 0.85f);
}

View make_view(const World& world, const Camera& cam, int width, int height, Vec3 moon_dir) {
  View v{};
  v.world = &world;
  v.eye = cam.position;
  v.forward = normalize(cam.target - cam.position);
  v.right = normalize(cross(v.forward, kUp));
  v.up = cross(v.right, v.forward);
  v.tan_half = std::tan(cam.vertical_fov_degrees * std::numbers::pi_v<float> / 360.0f);
  v.aspect = static_cast<float>(width) / static_cast<float>(height);
  v.moon_dir = normalize(moon_dir);
  // The moonlight comes from the front left: a moon behind the scene would
  // leave every face the viewer sees in shadow.
  v.light_dir = normalize(Vec3{-0.5f, -0.45f, 0.75f});
  return v;
}

// Adds a glow around everything brighter than white-ish: lanterns, windows,
// the falls and the moon.
void add_glow(Image& image) {
  Image bright(image.width(), image.height(), {0, 0, 0, 1});
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Color c = image.at(x, y);
      bright.at(x, y) = {std::max(0.0f, c.r - 0.62f), std::max(0.0f, c.g - 0.62f),
                         std::max(0.0f, c.b - 0.62f), 1};
    }
  }
  Image wide = bright;
  blur(bright, std::max(2, image.width() / 400));
  blur(wide, std::max(6, image.width() / 90));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      Color& c = image.at(x, y);
      c = add(add(c, bright.at(x, y), 1.1f), wide.at(x, y), 1.6f);
    }
  }
}

// Rolls highlights off softly instead of clipping them to flat white.
float soft_clip(float v) {
  constexpr float kKnee = 0.78f;
  if (v <= kKnee) return v;
  return kKnee + (1.0f - kKnee) * (1.0f - std::exp(-(v - kKnee) / (1.0f - kKnee)));
}

void vignette(Image& image, float amount) {
  const float cx = static_cast<float>(image.width()) / 2.0f;
  const float cy = static_cast<float>(image.height()) / 2.0f;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const float dx = (static_cast<float>(x) - cx) / cx;
      const float dy = (static_cast<float>(y) - cy) / cy;
      const Color c = scale(image.at(x, y), 1.0f - amount * (dx * dx + dy * dy) / 2.0f);
      image.at(x, y) = {soft_clip(c.r), soft_clip(c.g), soft_clip(c.b), 1};
    }
  }
}

Image render(const World& world, const Camera& cam, int width, int height, Vec3 moon_dir) {
  const View view = make_view(world, cam, width, height, moon_dir);
  constexpr int kSub = 2;
  Image out(width, height, {0, 0, 0, 1});
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      Color sum{0, 0, 0, 1};
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const float fx = (static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSub) /
                           static_cast<float>(width);
          const float fy = (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSub) /
                           static_cast<float>(height);
          const float nx = (2 * fx - 1) * view.tan_half * view.aspect;
          const float ny = (1 - 2 * fy) * view.tan_half;
          const Vec3 d = normalize(view.forward + view.right * nx + view.up * ny);
          Color c;
          if (auto hit = trace_world(world, view.eye, d, 600.0f))
            c = shade(view, *hit, d, 0);
          else
            c = sky(view, d, px, py, true);
          sum = add(sum, c, 1.0f / (kSub * kSub));
        }
      }
      out.at(px, py) = sum;
    }
  }
  add_glow(out);
  vignette(out, 0.35f);
  return out;
}

}  // namespace

Image render_backdrop() {
  const World world = build_village();
  return render(world, {{100.0f, -22.0f, 46.0f}, {100.0f, 110.0f, 23.0f}, 44.0f}, 1600, 901,
                {-0.5f, 1.0f, 0.12f});
}

Image render_side() {
  const World world = build_village();
  return render(world, {{172.0f, 37.5f, 25.8f}, {127.5f, 137.5f, 6.8f}, 64.0f}, 760, 1280,
                {-0.78f, 1.0f, 0.378f});
}

}  // namespace artwork
