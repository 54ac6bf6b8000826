#pragma once
// Drawing the parts of animated effect meshes (ksdk/geom/effect_mesh.h): mesh
// objects as lit, sorted triangles in up to three passes, camera-facing
// billboards and beams, simple sprites, strips along a chain of points, and
// particles that grow and fade over their lives.
//
// A mesh object's triangles are sorted once by material and depth (higher
// material indices first, far before near within a material); each vertex is
// rotated at most once per call and each corner lit at most once, however many
// triangles share it. A material draws as one animated bitmap, two
// cross-faded animated bitmaps, or untextured and tinted; a dynamic-light pass
// and an environment pass may follow.
//
// Times are in frames of 1/15 s. While the level renderer draws the sky room
// (g_solid/render.h) mesh objects are placed through the sky room's rotation
// and drawn fully lit, and sprite parts are moved by the sky offset.
#include <cstdint>

#include "ksdk/gr/grmode.h"

struct EffectObjectInstance;
struct EffectEmitterInstance;
struct EffectStrip;
struct EffectFace;
struct RenderVertex;
struct Vector3;

void gr_direct3d_effect_mesh_object(EffectObjectInstance *inst, float time);
// A sprite object: a billboard (a round sprite of the object's radius when its
// first frame's width is negative, else of the instance's width and height) or
// a beam along the object's axis, textured by the material of its first face.
void gr_direct3d_effect_billboard(EffectObjectInstance *inst, float time);
// One sprite of the object's chain bitmap at its centre.
void gr_direct3d_effect_sprite(EffectObjectInstance *inst);
// The chain as a textured strip facing the eye, in the current colour.
void gr_direct3d_effect_strip(const EffectStrip &strip, GrMode mode);
// One particle slot of an emitter; nothing for a free or expired slot or an
// emitter that is culled or hidden.
void gr_direct3d_effect_particle(EffectEmitterInstance *system, int index, float time);

// Rotates the face's vertices not yet rotated this call (the vertex table is
// indexed by mesh vertex; its second spare byte marks a rotated vertex) and
// decides whether the face is drawn: not when it lies wholly outside one view
// plane, names a vertex outside the table, or faces away from the eye. For a
// drawn face, *key is its sort key: 61 x material index + its largest view z.
bool gr_direct3d_effect_tri_setup(EffectFace *face, const Vector3 *positions, RenderVertex *table,
				  int vertex_count, float *key);
// The face's unit normal from its vertices, marked known.
void effect_tri_normal(EffectFace *face, const Vector3 *positions);
// The two corners of a strip at a point: width / 2 to either side, across the
// direction and the line to the eye.
void gr_direct3d_strip_corners(const Vector3 &point, const Vector3 &direction, float width, Vector3 *a,
			       Vector3 *b);
