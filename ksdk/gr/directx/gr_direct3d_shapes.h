#pragma once
// Line figures and textured quads built in the back end from a few points:
// sprites, beams, bolts, debris, shards, wire shapes and arrows, drawn through
// the 3D polygon and line paths (gr_direct3d_batch.h).
//
// (Least form until sprites, beams and shapes land: the arrow head that the
// 3D front end's axes draw.)

// The shaft from start to end, then two barbs from the end back to 0.95 of
// the shaft, a sixteenth of its length to each side across the view; in the
// colour (r, g, b), opaque, depth-tested. Nothing for ends closer than
// 0.00001 or an arrow along the view's axis.
void gr_direct3d_3d_arrow_head(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b);
