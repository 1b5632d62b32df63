// The world both night pictures show: a lake in a valley, a village on its
// shores with lanterns, waterfalls falling from the cliffs, a castle on the
// back cliff, and on a ledge at the front right the player and a white wolf.
#pragma once

#include <vector>

#include "image.hpp"
#include "voxel.hpp"

namespace artwork {

struct PointLight {
  Vec3 position;
  Color color;
  float strength;  // brightness at one unit of distance
};

struct World {
  VoxelGrid terrain;               // the landscape and buildings, one unit per cell
  std::vector<VoxelGrid> figures;  // the player and the wolf, finer grids
  std::vector<PointLight> lights;  // lanterns and lit windows
  float water_level;               // height of the lake's surface
};

// Builds the world. Every shape comes from fixed formulas and tables.
World build_village();

}  // namespace artwork
