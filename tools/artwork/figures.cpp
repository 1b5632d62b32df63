// The finer-grained models of the village: the player, the white wolf, a
// lantern on a post and tufts of grass. Each is a small voxel grid placed in
// the world at a scale below one block. Depends on voxel.hpp and hash.hpp.
#include "figures.hpp"

#include <cstdint>

#include "hash.hpp"

namespace artwork {

// The player, 16 cells to a block: facing north, looking out over the lake.
VoxelGrid build_player(Vec3 feet) {
  constexpr float kCell = 1.0f / 16.0f;
  VoxelGrid p(16, 8, 32, {feet.x - 0.5f, feet.y - 0.25f, feet.z}, kCell);
  p.fill(4, 2, 0, 11, 5, 1, Material::boots);
  p.fill(4, 2, 2, 11, 5, 11, Material::pants);
  p.fill(4, 2, 12, 11, 5, 23, Material::shirt);
  p.fill(4, 2, 12, 11, 5, 12, Material::boots);  // belt
  p.fill(0, 2, 12, 3, 5, 23, Material::skin);
  p.fill(12, 2, 12, 15, 5, 23, Material::skin);
  p.fill(0, 2, 18, 3, 5, 23, Material::shirt);
  p.fill(12, 2, 18, 15, 5, 23, Material::shirt);
  p.fill(4, 0, 24, 11, 7, 31, Material::skin);
  p.fill(4, 0, 29, 11, 7, 31, Material::hair);  // top
  p.fill(4, 0, 24, 11, 1, 31, Material::hair);  // back of the head
  p.fill(4, 0, 26, 4, 7, 31, Material::hair);   // sides
  p.fill(11, 0, 26, 11, 7, 31, Material::hair);
  return p;
}

// The white wolf, 16 cells to a block, lying down with its head to the east
// (toward the player) and its paws stretched out.
VoxelGrid build_wolf(Vec3 at) {
  constexpr float kCell = 1.0f / 16.0f;
  VoxelGrid v(24, 9, 13, {at.x, at.y, at.z}, kCell);
  // Coordinates run tail (x = 0) to nose (x = 23).
  v.fill(4, 1, 0, 15, 7, 5, Material::fur);
  v.fill(4, 1, 0, 15, 7, 0, Material::fur_shade);
  v.fill(14, 0, 1, 17, 8, 7, Material::fur);  // mane
  v.fill(13, 0, 1, 13, 8, 7, Material::collar);
  v.fill(16, 1, 3, 21, 7, 8, Material::fur);  // head
  v.fill(22, 3, 3, 23, 5, 5, Material::fur);  // snout
  v.set(23, 4, 5, Material::wolf_dark);       // nose
  v.fill(21, 2, 7, 21, 2, 7, Material::wolf_dark);
  v.fill(21, 6, 7, 21, 6, 7, Material::wolf_dark);
  v.fill(17, 1, 9, 18, 2, 10, Material::fur);  // ears
  v.fill(17, 6, 9, 18, 7, 10, Material::fur);
  v.fill(16, 1, 0, 22, 2, 1, Material::fur);  // paws forward
  v.fill(16, 6, 0, 22, 7, 1, Material::fur);
  v.fill(22, 1, 0, 22, 2, 0, Material::fur_shade);
  v.fill(22, 6, 0, 22, 7, 0, Material::fur_shade);
  v.fill(0, 3, 1, 4, 5, 3, Material::fur);  // tail
  v.fill(0, 3, 1, 1, 5, 2, Material::fur_shade);
  return v;
}

// A small hanging-style lantern on a post, 16 cells to a block: a warm light
// for the figures that does not fill the picture the way a whole block would.
VoxelGrid build_post_lantern(Vec3 at) {
  constexpr float kCell = 1.0f / 16.0f;
  VoxelGrid l(6, 6, 23, {at.x - 3 * kCell, at.y - 3 * kCell, at.z}, kCell);
  l.fill(2, 2, 0, 3, 3, 14, Material::log);
  l.fill(0, 0, 15, 5, 5, 15, Material::castle_dark);
  l.fill(1, 1, 16, 4, 4, 20, Material::lantern);
  for (int x : {0, 5}) {
    for (int y : {0, 5}) l.fill(x, y, 16, x, y, 20, Material::castle_dark);
  }
  l.fill(0, 0, 21, 5, 5, 21, Material::castle_dark);
  l.fill(2, 2, 22, 3, 3, 22, Material::castle_dark);
  return l;
}

// Tufts of grass and a few flowers over the ledge in front of the viewer,
// 8 cells to a block, so the near ground is not one flat lawn.
VoxelGrid build_meadow(Vec3 corner, int blocks_x, int blocks_y) {
  constexpr int kPerBlock = 8;
  VoxelGrid m(blocks_x * kPerBlock, blocks_y * kPerBlock, 4, corner, 1.0f / kPerBlock);
  for (int y = 0; y < m.ny(); ++y) {
    for (int x = 0; x < m.nx(); ++x) {
      const std::uint32_t h = hash2(x, y, 131);
      if (h % 23 == 0) {
        m.fill(x, y, 0, x, y, static_cast<int>((h >> 8) % 3), Material::tuft);
      } else if (h % 173 == 1) {
        m.fill(x, y, 0, x, y, 1, Material::tuft);
        m.set(x, y, 2, (h >> 12) % 2 == 0 ? Material::collar : Material::sand);
      }
    }
  }
  return m;
}

}  // namespace artwork
