#pragma once
// Level faces outside the room caches: plain lists of a solid's faces drawn
// through texture buckets, the flat debug pass and the whole-solid view.
//
// A face list transforms each face once per frame number, clips it when it
// crosses the view, and splits it into its passes (texture, lightmap, decals
// mapped onto it, decal polygons of their own, the glow of up to four dynamic
// lights). Every pass is appended as a fan to a bucket keyed by texture, second
// texture, mode and draw priority; the buckets are drawn priority by priority,
// one draw call each, when the list ends or the buffers run short.
#include <cstdint>

#include "ksdk/gr/grmode.h"

struct BatchVertex;
struct GFace;
struct GSolid;
struct Room;
struct Matrix3;
struct Vector3;

constexpr int GR_D3D_MAX_BUCKETS = 100;
// Indices a bucket stores (it takes a polygon only while it stays below).
constexpr int GR_D3D_BUCKET_INDICES = 6000;
// A list draws and empties its buckets before a face when the vertex counter is
// above this or more than GR_D3D_BUCKET_FLUSH_COUNT buckets are in use.
constexpr int GR_D3D_BUCKET_FLUSH_VERTICES = 5488;
constexpr int GR_D3D_BUCKET_FLUSH_COUNT = 87;
// A list starts the vertex buffer again at 0 when the counter is above this.
constexpr int GR_D3D_FACE_LIST_RESTART = 4500;
// Passes of one face: its decals mapped onto it and its own decal polygons
// (each at most 16), and its lights (at most 4).
constexpr int GR_D3D_FACE_DECALS = 16;
constexpr int GR_D3D_FACE_LIGHTS = 4;

struct FaceBucket {
	int texture = -1;        // stage 0 (-1: stage 0 left as it is)
	int second_texture = -1; // stage 1 (-1: stage 1 left as it is)
	GrMode mode = GrMode(-1);
	int index_count = 0;
	// 0..5; 5 is drawn first.
	int priority = 0;
};

struct GrD3dBuckets {
	FaceBucket buckets[GR_D3D_MAX_BUCKETS];
	int count = 0;
	// Advanced each time the table is emptied: a hint taken before is stale.
	int generation = 0;
	// The vertex buffer while a face list holds it locked: its first locked slot
	// and the slot that pointer stands for.
	BatchVertex *locked = nullptr;
	int locked_from = 0;
};
extern GrD3dBuckets gr_d3d_buckets;

// Builds the 100 buckets, each with its mode word all ones (start-up).
void gr_direct3d_bucket_table_init();
// Appends an n-vertex convex polygon as a fan to a bucket of this key, using
// *hint (the bucket this pass used last, -1 none) when it still has room, and
// stores the bucket used in *hint. With 100 buckets in use and none matching,
// the polygon is dropped. The vertex buffer must be locked by the face list.
void gr_direct3d_bucket_add(int *hint, const BatchVertex *verts, int n, int texture, int second_texture, GrMode mode,
			    int priority);
void gr_direct3d_bucket_add2(int *hint, const BatchVertex *verts, int n, int texture, int second_texture,
			     GrMode mode, int priority);
// Unlocks the vertex buffer and draws every non-empty bucket, priorities 5
// down to 0, those of one priority in creation order; then empties the table.
void gr_direct3d_bucket_draw_all();

// Brings the face's vertices into view space once per frame number of the solid
// (view position and clip codes kept in each vertex); the AND and OR of the
// face's codes.
void gr_direct3d_face_transform(const GSolid *solid, const GFace *face, uint8_t *and_codes, uint8_t *or_codes);

// Draws the faces: with the first flag among a room's objects, with only the
// second as the deferred list, with neither plainly.
void gr_direct3d_render_face_list(GSolid *solid, Room *room, int n, GFace **faces, int first_flag,
				  int second_flag);
// The flat-textured debug pass.
void gr_direct3d_render_faces_unlit(GSolid *solid, Room *room, int n, GFace **faces, int first_flag,
				    int second_flag);
// The whole solid, faces of see-through textures last; with the outline flag
// each face's edges in black on top.
void gr_direct3d_render_solid(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, int outline);
void gr_direct3d_render_solid_face(GSolid *solid, GFace *face, int outline);

// Debug drawing of faces through the 3D line and polygon paths: a face's closed
// outline in the current colour (at most 25 corners), the outline of every face
// of a solid, and a face filled in translucent green.
void gr_direct3d_face_outline(const GSolid *solid, const GFace *face);
void gr_direct3d_face_list_outlines(const GSolid *solid);
void gr_direct3d_face_highlight(const GFace *face);
