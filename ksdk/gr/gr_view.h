#pragma once
// The 3D view. (Least form until the view pipeline lands: the vertex record of
// every 3D path, and the depth units of a view whose zoom is 1.)
#include <cstdint>

// Flags of a RenderVertex.
enum : uint8_t {
	RV_PROJECTED = 1,
	RV_BEHIND = 2,    // projection refused: the vertex is behind the eye
	RV_TEMPORARY = 4, // taken from the clipper's pool
};

// A vertex of every 3D path: view-space position, its projection, clip codes
// and flags, two texture-coordinate pairs and a colour.
struct RenderVertex {
	float x, y, z;  // view space
	float sx, sy;   // screen position in pixels
	float rhw;      // normally 1/z
	uint8_t codes;  // clip codes
	uint8_t flags;  // RV_*
	uint8_t spare[2];
	float u, v;
	float u2, v2;
	uint8_t r, g, b, a;

	void copy(const RenderVertex &other) { *this = other; }
};
static_assert(sizeof(RenderVertex) == 48);

// A view distance in the depth units of the view (its zoom times the distance).
float gr_depth_units(float distance);
