// Models finer than the terrain's blocks, for the ledge in front of the side
// picture's viewer.
#pragma once

#include "voxel.hpp"

namespace artwork {

// The player, two blocks tall, standing with their feet centred on `feet`
// and facing north (+y), away from a viewer to the south.
VoxelGrid build_player(Vec3 feet);

// The white wolf with a red collar, lying down, its tail toward -x and its
// head toward +x; `at` is the lowest corner of its box.
VoxelGrid build_wolf(Vec3 at);

// A small lantern on a post, standing centred on `at`.
VoxelGrid build_post_lantern(Vec3 at);

// Tufts of grass and a few flowers over blocks_x × blocks_y blocks, from the
// corner `corner`.
VoxelGrid build_meadow(Vec3 corner, int blocks_x, int blocks_y);

}  // namespace artwork
