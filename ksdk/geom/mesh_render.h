#pragma once
// Mesh drawing: one static or skinned mesh drawn straight into the back end's
// shared vertex and index buffers. It chooses a detail level, lights every
// vertex with a small model (ambient, a key and a fill light turned with the
// caller's light frame, and the nearest dynamic light), fogs and projects it,
// and clips or drops the triangles that leave the screen as the device needs.
// Skinned meshes are posed first by blending up to four bone transforms per
// vertex, with morph keys at the finest level.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"

struct MeshDetailList;
struct CharacterInstance;

// Parameter flag bits.
constexpr int MESH_RENDER_FLAT = 0x1;            // coarsest level, flat colour, blended
constexpr int MESH_RENDER_KEEP_FLAT_COLOR = 0x2; // with a flat flag: the flat colour is kept (else 0)
constexpr int MESH_RENDER_FLAT_PLAIN = 0x8;      // coarsest level, flat colour, no depth test
constexpr int MESH_RENDER_AT_POSITION = 0x40;    // detail distance from the given position
constexpr int MESH_RENDER_KEEP_TINT = 0x80;      // the tint colour is not replaced by the ambient
constexpr int MESH_RENDER_CLIP = 0x100;          // clip rather than drop where the device cannot clip
constexpr int MESH_RENDER_LIGHT_ABOVE = 0x400;   // the dynamic light comes from half a unit above

constexpr int MESH_RENDER_LEVELS = 3;
// The per-vertex scratch; longer batches are refused when a mesh loads.
constexpr int MESH_RENDER_SCRATCH = 8000;
// Room kept free in the buffers for the triangles clipping makes.
constexpr int MESH_RENDER_CLIP_ROOM = 768;

// The caller's parameters for one drawing.
struct MeshRenderParams {
	int flags = 0;
	int skin_choice = -1;
	// The detail level to draw (the mesh's coarsest when it has fewer); -1
	// chooses by distance.
	int lod = -1;
	int alpha = 255;
	GrMode render_mode;
	// One bitmap per material of the level, replacing the level's textures; or none.
	const int *texture_override = nullptr;
	float scale = -1.0f;
	// Per-vertex colours made by kmesh_light, or none.
	uint8_t *light_block = nullptr;
	// Per detail level: three bytes (r, g, b) per vertex of each batch in
	// order, replacing the lighting; or none.
	const uint8_t *level_colors[MESH_RENDER_LEVELS] = {};
	int second_bitmap = -1;
	int third_bitmap = -1;
	// The colour the key and fill lights are tinted by.
	uint8_t color[3] = {0, 0, 0};
	// The flat modes' colour (r, g, b).
	uint8_t flat_color[3] = {0, 0, 0};
	Matrix3 light_orient = mat_identity;
};

// The lighting of the mesh being drawn, in the mesh's own frame; rebuilt for
// each drawing. Lights 0, 1, 2: key, fill, dynamic. Colours 0..255 a channel.
struct MeshLighting {
	Vector3 dir[3];
	float color[3][3];
	float ambient[3];
};
extern MeshLighting mesh_lighting;

// Whether skinned meshes at coarse detail levels pose every second drawing only
// (the "Fast Animations" setting, written by the graphics start).
extern uint8_t mesh_fast_animations;
// The view's fog scale (255 / fog end in depth units) and depth scale (multiplies
// 1/z into a vertex's depth value), written by the fog and view set-up.
extern float mesh_fog_scale;
extern float mesh_depth_scale;
// Set by the game while a multiplayer game runs: characters switch to coarser
// levels at a shorter distance there.
extern uint8_t mesh_render_multiplayer;

// Draws a detail list at a position and orientation; a skinned mesh with its
// character instance. Nothing happens for a missing list.
void mesh_render(const MeshDetailList *list, const Vector3 *pos, const Matrix3 *orient, CharacterInstance *inst,
		 const MeshRenderParams *params);
// 1 while a cutscene runs: fixed lighting and always the finest level.
void mesh_render_set_flag(uint8_t on);
// The level mesh_render draws the list at with these flags, the mesh at pos.
int mesh_render_detail_level(const MeshDetailList *list, const Vector3 &pos, int flags, bool skinned, int lod = -1);
// Builds mesh_lighting for a mesh at pos and orient.
void mesh_render_setup_lighting(const MeshRenderParams &params, const Vector3 &pos, const Matrix3 &orient);
// The lit colour of a normal in the mesh's frame, 3 bytes.
void mesh_vertex_color(const Vector3 &normal, uint8_t out[3]);
// The vertex-fog byte at view depth z: 255 - fog scale x z, clamped to 0..255 and
// rounded to the nearest integer (ties to even).
uint8_t mesh_fog_alpha(float z);
// The depth value of a screen vertex from its 1/z.
float mesh_lod_scale(float rhw);
