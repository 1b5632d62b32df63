// Builds the village world from fixed formulas: a height field for the valley,
// the lake and the cliffs, then buildings, lanterns, waterfalls and trees, and
// two finer grids for the player and the wolf. Depends on voxel.hpp.
#include "village.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "figures.hpp"
#include "hash.hpp"

namespace artwork {
namespace {

constexpr int kSizeX = 200;
constexpr int kSizeY = 180;
constexpr int kSizeZ = 80;
constexpr int kWaterTop = 13;  // water cells fill heights below this
constexpr int kCastleFloor = 34;

float sq(float v) {
  return v * v;
}

float lake_shape(int x, int y) {
  return sq((static_cast<float>(x) - 100.0f) / 74.0f) + sq((static_cast<float>(y) - 82.0f) / 40.0f);
}

// Where the back cliff's face stands, by x.
float cliff_face(int x) {
  const float fx = static_cast<float>(x);
  return 121.0f + 4.0f * std::sin(fx * 0.09f) + 2.0f * std::cos(fx * 0.23f);
}

// Height of the ground (number of solid cells) and whether it is rock.
struct Ground {
  int height;
  bool rock;
};

Ground ground(int x, int y) {
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  Ground g{15 + static_cast<int>(std::lround(1.2f * std::sin(fx * 0.11f) +
                                             1.0f * std::cos(fy * 0.13f + fx * 0.05f))),
           false};
  const float lake = lake_shape(x, y);
  if (lake < 1.0f)
    g = {lake < 0.6f ? 7 : 10, false};
  else if (lake < 1.18f)
    g = {13, false};

  // Back cliff with the castle's plateau, stepping down once before the water.
  const float face = cliff_face(x);
  if (fy > face) {
    g = {32 + static_cast<int>(std::lround(2.0f * std::sin(fx * 0.05f))), true};
    if (x >= 104 && x <= 164 && y >= 126) g.height = kCastleFloor;
  } else if (fy > face - 3.0f - static_cast<float>(hash2(x / 3, 1, 5) % 3)) {
    // Rock columns at the cliff's foot, in groups of three.
    g = {std::max(g.height, 20 + static_cast<int>(hash2(x / 3, 0, 3) % 6)), true};
  }
  // The western hill.
  if (fx < 38.0f + 5.0f * std::sin(fy * 0.11f) && y > 58) {
    g = {std::max(g.height, 29 + static_cast<int>(std::lround(2.0f * std::cos(fy * 0.07f)))), true};
  }
  // The ledge at the front right, where the player stands.
  if (fx > 150.0f + 3.0f * std::sin(fy * 0.3f) && fy < 46.0f + 2.0f * std::cos(fx * 0.4f)) {
    g = {22 + (x > 182 ? 2 : 0), true};
  }
  return g;
}

void build_terrain(VoxelGrid& w) {
  for (int y = 0; y < kSizeY; ++y) {
    for (int x = 0; x < kSizeX; ++x) {
      const Ground g = ground(x, y);
      // Rock shows on steep ground: compare with the neighbours.
      int drop = 0;
      for (auto [dx, dy] : std::array<std::array<int, 2>, 4>{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}}) {
        drop = std::max(drop, g.height - ground(x + dx, y + dy).height);
      }
      for (int z = 0; z < g.height; ++z) {
        Material m = Material::stone;
        const int depth = g.height - 1 - z;
        if (g.rock)
          m = Material::cliff;
        else if (depth < 3)
          m = Material::dirt;
        w.set(x, y, z, m);
      }
      const int top = g.height - 1;
      if (g.height <= kWaterTop) {
        w.set(x, y, top, g.height < kWaterTop - 1 ? Material::gravel : Material::sand);
      } else if (drop < 3) {
        w.set(x, y, top, Material::grass);
        if (g.rock && top > 0) w.set(x, y, top - 1, Material::dirt);
      }
      for (int z = g.height; z < kWaterTop; ++z) w.set(x, y, z, Material::water);
    }
  }
}

int surface(const VoxelGrid& w, int x, int y) {
  int z = kSizeZ - 1;
  while (z > 0 && w.get(x, y, z) == Material::air) --z;
  return z + 1;
}

void add_lantern(World& world, int x, int y, int post = 2) {
  VoxelGrid& w = world.terrain;
  const int base = surface(w, x, y);
  w.fill(x, y, base, x, y, base + post - 1, Material::log);
  w.set(x, y, base + post, Material::lantern);
  world.lights.push_back({{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f,
                           static_cast<float>(base + post) + 0.5f},
                          hex(0xffa84a),
                          4.0f});
}

// A timber house with a gable roof whose ridge runs along x. Lit windows on
// the long sides and one end.
void add_house(World& world, int x0, int y0, int width, int depth, Material roof) {
  VoxelGrid& w = world.terrain;
  int floor = 0;
  for (int y = y0; y < y0 + depth; ++y) {
    for (int x = x0; x < x0 + width; ++x) floor = std::max(floor, surface(w, x, y));
  }
  const int x1 = x0 + width - 1;
  const int y1 = y0 + depth - 1;
  w.fill(x0, y0, floor - 3, x1, y1, floor - 1, Material::stone);  // foundation
  w.fill(x0, y0, floor, x1, y1, floor + 3, Material::plank);
  for (int x : {x0, x1}) {
    for (int y : {y0, y1}) w.fill(x, y, floor, x, y, floor + 3, Material::log);
  }
  // Windows: every third cell along the long walls, and the middle of the ends.
  for (int x = x0 + 2; x < x1 - 1; x += 3) {
    for (int y : {y0, y1}) {
      w.set(x, y, floor + 1, Material::window);
      w.set(x, y, floor + 2, Material::window);
      world.lights.push_back(
          {{static_cast<float>(x) + 0.5f, static_cast<float>(y) + (y == y0 ? -0.6f : 1.6f),
            static_cast<float>(floor) + 2.0f},
           hex(0xffb15c),
           1.6f});
    }
  }
  w.set((x0 + x1) / 2, y0, floor, Material::log);  // door
  const int mid_y = (y0 + y1) / 2;
  w.set(x0, mid_y, floor + 2, Material::window);
  w.set(x1, mid_y, floor + 2, Material::window);
  // Roof: stepped slopes with a one-cell overhang, gables filled with planks.
  const int half = (depth + 1) / 2;
  for (int k = 0; k <= half; ++k) {
    const int z = floor + 4 + k;
    const int ya = y0 - 1 + k;
    const int yb = y1 + 1 - k;
    if (ya > yb) break;
    w.fill(x0 - 1, ya, z, x1 + 1, ya, z, roof);
    w.fill(x0 - 1, yb, z, x1 + 1, yb, z, roof);
    if (yb - ya > 1) w.fill(x0, ya + 1, z, x1, yb - 1, z, Material::plank);
  }
  // A chimney.
  w.fill(x1 - 1, y0 + 1, floor + 4, x1 - 1, y0 + 1, floor + 4 + half + 1, Material::stone);
}

void add_tree(VoxelGrid& w, int x, int y, int tall) {
  const int base = surface(w, x, y);
  w.fill(x, y, base, x, y, base + tall - 1, Material::log);
  // A stepped cone of needles.
  for (int k = 0; k < tall; ++k) {
    const int r = std::max(0, (tall - k) / 2 - (k % 2));
    const int z = base + 2 + k;
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        if (std::abs(dx) + std::abs(dy) <= r + (r > 1 ? 1 : 0))
          w.set(x + dx, y + dy, z, Material::pine);
      }
    }
  }
  w.set(x, y, base + tall + 2, Material::pine);
}

// A fall down the back cliff: a channel cut into the top, the falling water
// in front of the face, and foam where it meets the lake.
void add_waterfall(World& world, int x0, int width) {
  VoxelGrid& w = world.terrain;
  for (int x = x0; x < x0 + width; ++x) {
    // Walk from the lake toward the rock until the next step is the cliff.
    int y = 100;
    while (y < kSizeY - 1 && surface(w, x, y + 1) < 28) ++y;
    const int top = surface(w, x, y + 1);
    // Cut a channel into the cliff top and fill it with water.
    for (int yy = y + 1; yy < y + 14 && yy < kSizeY; ++yy) {
      const int s = surface(w, x, yy);
      w.set(x, yy, s - 1, Material::water);
    }
    for (int z = kWaterTop - 1; z < top - 1; ++z) w.set(x, y, z, Material::waterfall);
    for (int dy = -3; dy <= 0; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (hash2(x + dx, y + dy, 41) % 3 != 0)
          w.set(x + dx, y + dy, kWaterTop - 1, Material::foam);
      }
    }
  }
  world.lights.push_back({{static_cast<float>(x0) + static_cast<float>(width) / 2.0f, 100.0f,
                           static_cast<float>(kWaterTop) + 2.0f},
                          hex(0x7fd8ff),
                          2.0f});
}

// A fall down the western hill's eastern face.
void add_hill_waterfall(World& world, int y0, int width) {
  VoxelGrid& w = world.terrain;
  for (int y = y0; y < y0 + width; ++y) {
    int x = 20;
    while (x < kSizeX - 1 && surface(w, x + 1, y) >= 28) ++x;
    const int top = surface(w, x, y);
    for (int xx = x - 8; xx <= x; ++xx) w.set(xx, y, surface(w, xx, y) - 1, Material::water);
    for (int z = kWaterTop - 1; z < top - 1; ++z) w.set(x + 1, y, z, Material::waterfall);
    for (int dx = 1; dx <= 4; ++dx) {
      if (hash2(x + dx, y, 43) % 3 != 0) w.set(x + dx, y, kWaterTop - 1, Material::foam);
    }
  }
}

void add_castle(World& world) {
  VoxelGrid& w = world.terrain;
  constexpr int kFloor = kCastleFloor;
  const int x0 = 112, x1 = 156, y0 = 132, y1 = 158;
  // Curtain walls with battlements.
  auto wall = [&](int ax, int ay, int bx, int by) {
    w.fill(ax, ay, kFloor, bx, by, kFloor + 7, Material::castle);
    for (int x = ax; x <= bx; ++x) {
      for (int y = ay; y <= by; ++y) {
        if ((x + y) % 2 == 0) w.set(x, y, kFloor + 8, Material::castle);
      }
    }
  };
  wall(x0, y0, x1, y0 + 1);
  wall(x0, y1 - 1, x1, y1);
  wall(x0, y0, x0 + 1, y1);
  wall(x1 - 1, y0, x1, y1);
  // Gate.
  w.fill(132, y0, kFloor, 136, y0 + 1, kFloor + 4, Material::castle_dark);
  // Corner towers with slate spires.
  auto tower = [&](int cx, int cy, int r, int height, bool lit) {
    w.fill(cx - r, cy - r, kFloor, cx + r, cy + r, kFloor + height, Material::castle);
    for (int k = 0; k <= r + 2; ++k) {
      const int rr = r + 1 - k;
      if (rr < 0) break;
      w.fill(cx - rr, cy - rr, kFloor + height + 1 + 2 * k, cx + rr, cy + rr,
             kFloor + height + 2 + 2 * k, Material::roof_slate);
    }
    if (lit) {
      for (int z = kFloor + 5; z < kFloor + height - 1; z += 5) {
        w.set(cx, cy - r, z, Material::window);
        w.set(cx, cy - r, z + 1, Material::window);
        world.lights.push_back({{static_cast<float>(cx) + 0.5f, static_cast<float>(cy - r) - 0.8f,
                                 static_cast<float>(z) + 1.0f},
                                hex(0xffb866),
                                2.2f});
      }
    }
  };
  tower(x0 + 1, y0 + 1, 3, 15, true);
  tower(x1 - 1, y0 + 1, 3, 15, true);
  tower(x0 + 1, y1 - 1, 3, 13, false);
  tower(x1 - 1, y1 - 1, 3, 13, false);
  // The keep.
  const int kx0 = 126, kx1 = 142, ky0 = 140, ky1 = 152;
  w.fill(kx0, ky0, kFloor, kx1, ky1, kFloor + 19, Material::castle);
  for (int x = kx0; x <= kx1; x += 2) {
    w.set(x, ky0, kFloor + 20, Material::castle);
    w.set(x, ky1, kFloor + 20, Material::castle);
  }
  for (int x = kx0 + 3; x < kx1 - 1; x += 4) {
    for (int z : {kFloor + 6, kFloor + 12}) {
      w.set(x, ky0, z, Material::window);
      w.set(x, ky0, z + 1, Material::window);
      world.lights.push_back({{static_cast<float>(x) + 0.5f, static_cast<float>(ky0) - 0.8f,
                               static_cast<float>(z) + 1.0f},
                              hex(0xffb866),
                              2.0f});
    }
  }
  // Central spire with a banner.
  const int sx = (kx0 + kx1) / 2, sy = (ky0 + ky1) / 2;
  w.fill(sx - 2, sy - 2, kFloor + 20, sx + 2, sy + 2, kFloor + 25, Material::castle);
  for (int k = 0; k < 4; ++k) {
    const int r = 3 - k;
    w.fill(sx - r, sy - r, kFloor + 26 + 2 * k, sx + r, sy + r, kFloor + 27 + 2 * k,
           Material::roof_slate);
  }
  w.fill(sx, sy, kFloor + 34, sx, sy, kFloor + 31 + 8, Material::log);
  w.fill(sx + 1, sy, kFloor + 36, sx + 3, sy, kFloor + 38, Material::banner);
}

void add_pier(World& world) {
  VoxelGrid& w = world.terrain;
  for (int y = 36; y <= 56; ++y) {
    w.fill(94, y, kWaterTop, 97, y, kWaterTop, Material::plank);
    if (y % 5 == 0) {
      w.fill(94, y, kWaterTop - 4, 94, y, kWaterTop - 1, Material::log);
      w.fill(97, y, kWaterTop - 4, 97, y, kWaterTop - 1, Material::log);
    }
  }
  add_lantern(world, 94, 56);
  add_lantern(world, 97, 56);
  add_lantern(world, 94, 44);
}

void add_trees(World& world) {
  VoxelGrid& w = world.terrain;
  for (int gy = 2; gy < kSizeY - 4; gy += 7) {
    for (int gx = 2; gx < kSizeX - 4; gx += 7) {
      const std::uint32_t h = hash2(gx, gy, 77);
      const int x = gx + static_cast<int>(h % 5);
      const int y = gy + static_cast<int>((h >> 8) % 5);
      if (h % 7 > 2) continue;
      const int s = surface(w, x, y);
      const Material top = w.get(x, y, s - 1);
      if (top != Material::grass) continue;
      // Keep clear of the castle, the ledge's edge and the shore path.
      if (x > 106 && x < 162 && y > 126) continue;
      if (x > 146 && y < 50) continue;
      bool clear = true;
      for (int dy = -3; dy <= 3 && clear; ++dy) {
        for (int dx = -3; dx <= 3 && clear; ++dx) {
          if (surface(w, x + dx, y + dy) > s + 1) clear = false;
          if (lake_shape(x + dx, y + dy) < 1.25f) clear = false;
        }
      }
      if (clear) add_tree(w, x, y, 5 + static_cast<int>((h >> 16) % 4));
    }
  }
}

}  // namespace

World build_village() {
  World world{VoxelGrid(kSizeX, kSizeY, kSizeZ), {}, {}, static_cast<float>(kWaterTop)};
  build_terrain(world.terrain);
  add_waterfall(world, 66, 4);
  add_waterfall(world, 168, 3);
  add_hill_waterfall(world, 84, 3);
  add_castle(world);
  add_pier(world);

  // South shore.
  add_house(world, 34, 22, 7, 6, Material::roof_red);
  add_house(world, 50, 16, 8, 6, Material::roof_slate);
  add_house(world, 70, 24, 6, 5, Material::roof_red);
  add_house(world, 112, 20, 8, 6, Material::roof_red);
  add_house(world, 128, 14, 7, 5, Material::roof_slate);
  // East shore, below the ledge.
  add_house(world, 176, 56, 7, 6, Material::roof_slate);
  add_house(world, 180, 72, 8, 6, Material::roof_red);
  add_house(world, 178, 90, 6, 5, Material::roof_red);
  // West shore.
  add_house(world, 14, 40, 7, 6, Material::roof_slate);

  for (int x = 30; x <= 146; x += 12) {
    int y = 34;
    while (lake_shape(x, y + 1) > 1.22f) ++y;
    if (x < 92 || x > 99) add_lantern(world, x, y);
  }
  for (int y = 56; y <= 106; y += 12) {
    int x = 199;
    while (lake_shape(x - 1, y) > 1.22f && x > 150) --x;
    add_lantern(world, x, y);
  }
  add_lantern(world, 40, 66, 2);
  add_trees(world);

  // The ledge: the player looks out from its edge, the wolf rests at their
  // left, a lantern at their right keeps both in warm light.
  const float ledge = static_cast<float>(surface(world.terrain, 168, 40));
  world.figures.push_back(build_player({168.0f, 45.0f, ledge}));
  world.figures.push_back(build_wolf({166.0f, 44.0f, ledge}));
  world.figures.push_back(build_post_lantern({170.5f, 45.6f, ledge}));
  world.figures.push_back(build_meadow({162.0f, 40.0f, ledge}, 14, 4));
  world.lights.push_back({{170.5f, 45.6f, ledge + 18.0f / 16.0f}, hex(0xffa84a), 1.5f});
  return world;
}

}  // namespace artwork
