#pragma once
// Solids built in code: the four carve shapes the craters are cut with (from
// literal data) and box solids that cut detached pieces into chunks.
#include "g_solid/gsolid.h"

// The built-in carve shape of that mesh name (letter case ignored): one room
// holding every triangle, facing the inside, with its face tree; none for any
// other name. The caller owns the solid.
GSolid *gsolid_make_shape(const char *name);
// A box of width (x), height (y) and depth (z) cut into segments + 1 parts
// along each axis, facing the inside, centred on the average of its vertices,
// textured with the current texturing settings; one room with its face tree.
GSolid *gsolid_make_box(float width, float height, float depth, int width_segments, int height_segments,
			int depth_segments);
