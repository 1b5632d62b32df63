// Grid storage and a cell-walking (DDA) ray tracer. Depends on the standard
// library only.
#include "voxel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace artwork {

// A zero-length vector comes back unchanged, which avoids a division by zero; callers can't assume
// the result has length one.
Vec3 normalize(Vec3 v) {
  const float len = std::sqrt(dot(v, v));
  return len > 0 ? v * (1.0f / len) : v;
}

Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Each cell starts as air. The cast comes first so that the whole product is computed in
// std::size_t rather than int.
VoxelGrid::VoxelGrid(int nx, int ny, int nz, Vec3 origin, float cell)
    : nx_(nx),
      ny_(ny),
      nz_(nz),
      origin_(origin),
      cell_(cell),
      cells_(static_cast<std::size_t>(nx) * ny * nz, Material::air) {}

Material VoxelGrid::get(int x, int y, int z) const {
  if (x < 0 || y < 0 || z < 0 || x >= nx_ || y >= ny_ || z >= nz_) return Material::air;
  // Cells lie with x running fastest, then y, then z. In a grid of 200 × 180 × 80, cell (3, 2, 1)
  // has index (1 * 180 + 2) * 200 + 3 = 36403. set() must use the same formula.
  return cells_[(static_cast<std::size_t>(z) * ny_ + y) * nx_ + x];
}

void VoxelGrid::set(int x, int y, int z, Material m) {
  if (x < 0 || y < 0 || z < 0 || x >= nx_ || y >= ny_ || z >= nz_) return;
  cells_[(static_cast<std::size_t>(z) * ny_ + y) * nx_ + x] = m;
}

void VoxelGrid::fill(int x0, int y0, int z0, int x1, int y1, int z1, Material m) {
  // The corners may come in either order, and parts of the box outside the grid are dropped by
  // set().
  for (int z = std::min(z0, z1); z <= std::max(z0, z1); ++z) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
      for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) set(x, y, z, m);
    }
  }
}

namespace {

float component(Vec3 v, int axis) {
  return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

}  // namespace

std::optional<Hit> trace(const VoxelGrid& grid, Vec3 origin, Vec3 direction, float max_t) {
  // Work in cell units.
  const float inv_cell = 1.0f / grid.cell();
  // Only the origin and the limit are scaled; the direction stays a unit vector, so t counts
  // cells. With cells 0.5 wide, a max_t of 10 becomes a limit of 20.
  const Vec3 o = (origin - grid.origin()) * inv_cell;
  const float limit = max_t * inv_cell;
  const int dims[3] = {grid.nx(), grid.ny(), grid.nz()};

  // Clip the ray to the grid's box.
  float t0 = 0.0f;
  float t1 = limit;
  for (int a = 0; a < 3; ++a) {
    const float oa = component(o, a);
    const float da = component(direction, a);
    // A ray parallel to this pair of faces can't be divided by da: it either runs between them,
    // leaving t0 and t1 alone, or misses the box.
    if (std::fabs(da) < 1e-9f) {
      if (oa < 0 || oa >= static_cast<float>(dims[a])) return std::nullopt;
      continue;
    }
    float ta = (0.0f - oa) / da;
    float tb = (static_cast<float>(dims[a]) - oa) / da;
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  if (t0 > t1) return std::nullopt;

  // The small push past the entry face keeps rounding from picking the cell on the wrong side of
  // it.
  const float start = t0 + 1e-4f;
  int cell[3];
  int step[3];
  float next[3];
  float delta[3];
  for (int a = 0; a < 3; ++a) {
    const float pa = component(o, a) + component(direction, a) * start;
    cell[a] = std::clamp(static_cast<int>(std::floor(pa)), 0, dims[a] - 1);
    const float da = component(direction, a);
    if (da > 0) {
      step[a] = 1;
      delta[a] = 1.0f / da;
      // The t, measured from the ray's origin, of the next boundary on this axis. With o = 2.25
      // and da = 0.5 in cell 2, that is (3 - 2.25) / 0.5 = 1.5, then every 2 after that.
      next[a] = (static_cast<float>(cell[a] + 1) - component(o, a)) / da;
    } else if (da < 0) {
      step[a] = -1;
      delta[a] = -1.0f / da;
      next[a] = (static_cast<float>(cell[a]) - component(o, a)) / da;
    } else {
      step[a] = 0;
      // Infinity keeps this axis from being chosen while another axis still moves.
      delta[a] = std::numeric_limits<float>::infinity();
      next[a] = std::numeric_limits<float>::infinity();
    }
  }

  // The axis crossed to enter the current cell; -1 for the first cell.
  int entered = -1;
  float t = t0;
  // The first cell is the one the ray starts in (or enters the box through);
  // a ray starting inside a solid cell must not stop there.
  const bool starts_inside = t0 <= 0.0f;
  bool first = true;
  while (t <= t1) {
    const Material m = grid.get(cell[0], cell[1], cell[2]);
    if (m != Material::air && !(first && starts_inside)) {
      Hit hit{};
      hit.t = t * grid.cell();
      hit.material = m;
      const Vec3 p = o + direction * t;
      hit.point = grid.origin() + p * grid.cell();
      int axis = entered;
      if (axis < 0) {
        // Entered through the box's face: the axis whose slab was entered last.
        axis = 0;
        float best = -1e30f;
        for (int a = 0; a < 3; ++a) {
          const float da = component(direction, a);
          if (std::fabs(da) < 1e-9f) continue;
          const float oa = component(o, a);
          const float ta = da > 0 ? (0.0f - oa) / da : (static_cast<float>(dims[a]) - oa) / da;
          if (ta > best) {
            best = ta;
            axis = a;
          }
        }
      }
      // The face that was hit looks back against the direction of travel.
      const float s = -static_cast<float>(step[axis]);
      hit.normal = {axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f};
      hit.cx = cell[0];
      hit.cy = cell[1];
      hit.cz = cell[2];
      const float px = p.x - static_cast<float>(cell[0]);
      const float py = p.y - static_cast<float>(cell[1]);
      const float pz = p.z - static_cast<float>(cell[2]);
      if (axis == 0) {
        hit.u = py;
        hit.v = pz;
      } else if (axis == 1) {
        hit.u = px;
        hit.v = pz;
      } else {
        hit.u = px;
        hit.v = py;
      }
      // Rounding can put the point slightly outside the cell.
      hit.u = std::clamp(hit.u, 0.0f, 1.0f);
      hit.v = std::clamp(hit.v, 0.0f, 1.0f);
      hit.cell = grid.cell();
      return hit;
    }
    first = false;
    int a = 0;
    // Step over the nearest boundary; on a tie the lower axis goes first.
    if (next[1] < next[a]) a = 1;
    if (next[2] < next[a]) a = 2;
    t = next[a];
    next[a] += delta[a];
    cell[a] += step[a];
    entered = a;
    // The box is convex, so a ray that has left it can't return.
    if (cell[a] < 0 || cell[a] >= dims[a]) break;
  }
  return std::nullopt;
}

}  // namespace artwork
