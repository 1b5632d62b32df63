// The integer hash behind every "random" choice of the village: the same
// inputs always give the same value, so the pictures never change between runs.
#pragma once

#include <cstdint>

namespace artwork {

// A well-mixed 32-bit value for a grid position and a seed that tells apart
// the different uses of the same position.
inline std::uint32_t hash2(int x, int y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x27d4eb2du ^
                    static_cast<std::uint32_t>(y) * 0x165667b1u ^ seed * 0x9e3779b9u;
  h ^= h >> 15;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  return h;
}

}  // namespace artwork
