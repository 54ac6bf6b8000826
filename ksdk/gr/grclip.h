#pragma once
// Clipping of polygons and segments of view-space vertices against the planes
// of the view volume that their clip codes name (ksdk/gr/view.h). Vertices made
// at plane crossings come from two fixed pools of temporaries, one of
// RenderVertex and one of LargeClipVertex (the level-face paths, with up to 12
// texture-coordinate pairs); nothing is allocated while clipping.
//
// A vertex handed out by a pool has the temporary flag and no projection.
// Whoever drops a temporary from a list gives it back to its pool; vertices
// without the flag belong to the caller. Temporaries never given back return at
// the next pool reset (every gr_setup_3d resets the render-vertex pool).
#include <cstdint>

#include "ksdk/gr/render_vertex.h"

constexpr int GRCLIP_POOL_SIZE = 48;
// The size of every vertex list given to a polygon pass: a polygon of n
// vertices needs n + 2 entries (the pass appends the first two again).
constexpr int GRCLIP_LIST_SIZE = 48;
constexpr int LARGE_CLIP_MAX_UVS = 12;

// What a new render vertex interpolates (the batch writer's tmap flags): the
// first uv pair, the second, the colour, the alpha. A large vertex always
// interpolates its n uv pairs; the colour and alpha flags choose the rest.
constexpr int GRCLIP_ATTR_UV = 1;
constexpr int GRCLIP_ATTR_UV2 = 2;
constexpr int GRCLIP_ATTR_RGB = 4;
constexpr int GRCLIP_ATTR_ALPHA = 8;

// The clip vertex of the level-face paths; it begins like RenderVertex.
struct LargeClipVertex {
	float x, y, z;
	float sx, sy;
	float rhw;
	uint8_t codes;
	uint8_t flags;
	uint8_t spare[2];
	// The uv pairs in use (at most 12).
	int n;
	float u[LARGE_CLIP_MAX_UVS];
	float v[LARGE_CLIP_MAX_UVS];
	uint8_t r, g, b, a;
};

// The OR and the AND of the clip codes of a polygon's vertices. Before a clip
// they describe the input; the passes leave them describing the output.
struct GrClipCodes {
	uint8_t or_codes;
	uint8_t and_codes;
};

// ---- Pools ----

// All 48 render vertices free. At most 47 are handed out at once.
void grclip_reset_pool();
// A temporary vertex, or null when 47 are in use.
RenderVertex *grclip_alloc_vertex();
// Gives a temporary back; anything else (a caller's vertex, one already free) is
// ignored.
void grclip_free_vertex(RenderVertex *v);
int grclip_pool_in_use();

// All 48 large vertices free; all 48 may be handed out.
void grclip_reset_large_pool();
LargeClipVertex *grclip_alloc_large_vertex();
void grclip_free_large_vertex(LargeClipVertex *v);
int grclip_large_pool_in_use();

// ---- Clipping ----

// The point where the edge from inside to outside crosses the plane (one clip
// code bit), as a new temporary with the chosen attributes interpolated and its
// clip codes set; null when the pool is exhausted.
RenderVertex *grclip_intersect(uint8_t plane, const RenderVertex *inside, const RenderVertex *outside, int attrs);
LargeClipVertex *grclip_large_intersect(uint8_t plane, const LargeClipVertex *inside, const LargeClipVertex *outside,
					int attrs);

// Cuts the polygon in[0..n-1] by one plane into out and returns the number of
// output vertices (the order around the polygon is kept; the output starts with
// the second input vertex). Outside temporaries go back to the pool. A polygon
// that runs the pool dry, or would outgrow the lists, is reported clipped away:
// AND 0xFF and 0 vertices. Both lists have GRCLIP_LIST_SIZE entries.
int grclip_polygon_plane(uint8_t plane, RenderVertex **in, RenderVertex **out, int n, GrClipCodes *codes, int attrs);
int grclip_large_polygon_plane(uint8_t plane, LargeClipVertex **in, LargeClipVertex **out, int n,
			       GrClipCodes *codes, int attrs);

// Cuts the polygon by every plane in codes->or_codes (far, left, right, bottom,
// top), swapping the two lists between passes, and returns the list holding the
// result with its count in *n. It stops as soon as the AND is non-zero (wholly
// outside a plane, or a pass failed); the caller then draws nothing. codes must
// hold the input's OR and AND.
RenderVertex **grclip_polygon(RenderVertex **in, RenderVertex **out, int *n, GrClipCodes *codes, int attrs);
LargeClipVertex **grclip_large_polygon(LargeClipVertex **in, LargeClipVertex **out, int *n, GrClipCodes *codes,
				       int attrs);

// Clips the segment *a..*b (whose codes share no bit) to the planes in or_codes;
// the ends may come back swapped. False when the pool ran dry: draw nothing.
bool grclip_line(RenderVertex **a, RenderVertex **b, uint8_t or_codes);
