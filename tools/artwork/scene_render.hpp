// Renders the two night pictures of the voxel village: the wide backdrop
// behind the whole page and the tall picture behind the side panel.
#pragma once

#include "image.hpp"

namespace artwork {

// The lakeside village by night, 1600 × 901: lanterns, waterfalls, the castle
// on its cliff and the cube moon.
Image render_backdrop();

// The same world seen from a ledge, 760 × 1280, with the player and the white
// wolf resting beside them in the lower middle.
Image render_side();

}  // namespace artwork
