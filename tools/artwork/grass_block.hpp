// The grass block: the page's logo and the application icon. An isometric
// cube with a bright green top whose grass drips over the sides of a brown
// earth cube, drawn directly at the requested size so small icons stay crisp.
#pragma once

#include "image.hpp"

namespace artwork {

// Draws the block on a transparent square of size × size pixels (16 to 256).
// Corners and edges are snapped to whole pixels at every size, and the
// texture's detail is chosen for the size: fine grass and earth texels at
// 256, fewer and larger drips at 16.
Image draw_grass_block(int size);

}  // namespace artwork
