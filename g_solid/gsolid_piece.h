#pragma once
// Moving a solid about its own origin (detached pieces and built solids).
#include "g_solid/gsolid.h"

// The average of the solid's vertex positions, (0, 0, 0) without vertices.
void gsolid_vertex_centroid(const GSolid *solid, Vector3 *out);
// Moves the solid so that the average of its vertex positions is its origin.
void gsolid_center_on_centroid(GSolid *solid);
// Every vertex moves by -offset; every face's plane and box are recomputed; the
// solid's box moves with it and its bounding sphere grows by the offset's
// length (its centre stays), so it still covers the solid.
void gsolid_translate(GSolid *solid, const Vector3 &offset);
