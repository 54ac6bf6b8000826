#pragma once
// The view-space vertex of every 3D path, its clip codes and its flags.
#include <cstdint>

// Clip codes: a set bit means the vertex lies outside that side of the view
// volume. Each view plane carries the bit of its side, so a code names the
// planes the clipper must cut.
constexpr uint8_t GR_CODE_FAR = 0x02;
constexpr uint8_t GR_CODE_LEFT = 0x04;
constexpr uint8_t GR_CODE_RIGHT = 0x08;
constexpr uint8_t GR_CODE_BOTTOM = 0x10;
constexpr uint8_t GR_CODE_TOP = 0x20;
constexpr uint8_t GR_CODE_BEHIND = 0x80;

// Vertex flags.
constexpr uint8_t GR_VERTEX_PROJECTED = 1;
// Projection refused: the vertex lies behind the eye; its screen position is stale.
constexpr uint8_t GR_VERTEX_BEHIND = 2;
// Taken from the clipper's pool; whoever drops it from a list gives it back.
constexpr uint8_t GR_VERTEX_TEMPORARY = 4;

struct RenderVertex {
	// View space: x right, y up, z the depth (the visible region is |x|, |y| <= z).
	float x, y, z;
	float sx, sy;
	// Normally 1/z.
	float rhw;
	uint8_t codes;
	uint8_t flags;
	uint8_t spare[2];
	float u, v;
	float u2, v2;
	uint8_t r, g, b, a;
};
