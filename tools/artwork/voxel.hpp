// Voxel grids and ray tracing through them. The village and its figures are
// grids of material cells; a grid sits in the world at an origin and a scale,
// so small figures can be modelled finer than the terrain. Depends on the
// standard library only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace artwork {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, float k) {
  return {a.x * k, a.y * k, a.z * k};
}
inline float dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 normalize(Vec3 v);
Vec3 cross(Vec3 a, Vec3 b);

// What a cell is made of; the renderer gives each its look.
enum class Material : std::uint8_t {
  air,
  grass,
  dirt,
  sand,
  stone,
  cliff,
  gravel,
  water,
  waterfall,
  foam,
  plank,
  log,
  leaves,
  pine,
  roof_red,
  roof_slate,
  window,
  lantern,
  castle,
  castle_dark,
  banner,
  skin,
  hair,
  shirt,
  pants,
  boots,
  fur,
  fur_shade,
  wolf_dark,
  collar,
  tuft,
  count,
};

class VoxelGrid {
 public:
  // An empty grid of nx × ny × nz cells whose corner (0, 0, 0) lies at
  // origin in the world, each cell `cell` world units wide.
  VoxelGrid(int nx, int ny, int nz, Vec3 origin = {}, float cell = 1.0f);

  int nx() const { return nx_; }
  int ny() const { return ny_; }
  int nz() const { return nz_; }
  Vec3 origin() const { return origin_; }
  float cell() const { return cell_; }

  // Cells outside the grid read as air and ignore writes.
  Material get(int x, int y, int z) const;
  void set(int x, int y, int z, Material m);
  // Fills the box of cells from (x0, y0, z0) to (x1, y1, z1), both included.
  void fill(int x0, int y0, int z0, int x1, int y1, int z1, Material m);

 private:
  int nx_, ny_, nz_;
  Vec3 origin_;
  float cell_;
  std::vector<Material> cells_;
};

struct Hit {
  float t;            // distance along the (unit) ray, in world units
  Material material;  // the cell that was hit
  Vec3 point;         // world position of the hit
  Vec3 normal;        // the face's outward normal, one of the six axes
  int cx, cy, cz;     // the cell, in grid coordinates
  float u, v;         // position on the face inside the cell, 0 to 1
  float cell;         // the grid's cell size
};

// The first non-air cell that the ray from origin along the unit direction
// meets before max_t. The cell the ray starts in never counts, so rays that
// leave a surface (shadow, reflection) do not hit it again.
std::optional<Hit> trace(const VoxelGrid& grid, Vec3 origin, Vec3 direction, float max_t);

}  // namespace artwork
