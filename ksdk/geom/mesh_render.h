#pragma once
// Mesh drawing. (Least form until meshes land: no mesh is drawn; the fog byte
// and the depth value of a screen vertex are complete.)
#include <cstdint>

struct StaticMesh;
struct MeshRenderParams;
struct Vector3;
struct Matrix3;

// Whether skinned meshes at coarse detail levels pose every second drawing only
// (the "Fast Animations" setting, written by the graphics start).
extern uint8_t mesh_fast_animations;
// The view's fog scale (255 / fog end in depth units) and depth scale (multiplies
// 1/z into a vertex's depth value), written by the fog and view set-up.
extern float mesh_fog_scale;
extern float mesh_depth_scale;

// Draws the mesh at a world position and orientation with the render parameters
// (or none) and the flags word.
void mesh_render(const StaticMesh *mesh, const Vector3 *pos, const Matrix3 *orient, const MeshRenderParams *params,
		 int flags);
// The vertex-fog byte at view depth z: 255 - fog scale x z, clamped to 0..255 and
// rounded to the nearest integer (ties to even).
uint8_t mesh_fog_alpha(float z);
// The depth value of a screen vertex from its 1/z.
float mesh_lod_scale(float rhw);
