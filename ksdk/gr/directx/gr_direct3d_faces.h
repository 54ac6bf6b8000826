#pragma once
// Level faces from the room caches: once per frame the level renderer hands over
// the rooms its portal walk found visible, and each is drawn from its cached
// batches (g_solid/render_cache.h) with textures and lightmaps, then the decals
// on its drawn faces and the glow of every dynamic light on the faces the light
// reaches.
//
// Per room: the faces in view are found by the room's box, the cache's box tree
// (narrowing the view planes as it descends) and one plane test per face; each
// needed room vertex is transformed and projected once and shared by every
// batch; faces crossing the view's edges are clipped when software clipping is
// on; each batch is one draw call and each light one more.
#include <cstdint>

struct GSolid;
struct Room;

// The light pass handles the first 32 gathered lights.
constexpr int GR_D3D_ROOM_LIGHTS = 32;

struct GrD3dRoomFaces {
	// Advances by the frame time at each call; scrolling batches follow it.
	float scroll_clock = 0.0f;
	// Advances by one at each call; the culling walk stamps the tree nodes it reaches.
	int visit_counter = 0;
};
extern GrD3dRoomFaces gr_d3d_room_faces;

// Draws the rooms in the order given.
void gr_direct3d_render_room_faces(GSolid *solid, Room **rooms, int count);
// The fog byte at view depth z: 255 - z x fog scale, clamped to 0..255 and rounded.
uint8_t gr_direct3d_fog_byte(float z, float fog_scale);
