#pragma once
// The shared vertex and index buffers every primitive of the device back end
// goes through, and the batches that walk them: one dynamic buffer of 6000
// 40-byte vertices and one of 10000 16-bit indices. A batch is a run of
// primitives of one type drawn with one call; it begins at the counters, the
// writers append vertices and indices at the locked pointers, and the flush
// draws it. The counters only grow until a batch finds less than 640 vertices or
// 960 indices of room; then both start again at 0 with a discarding lock.
//
// Writers that fill the buffers themselves (meshes, level faces) flush, set
// direct_write, lock and fill, keep the counters by the same rules and clear
// the flag; while it is set, begin and flush do nothing, so a colour or mode
// change made meanwhile cannot unlock their buffers.
//
// The 3D entry points take render vertices in view space (ksdk/gr/view.h):
// they clip them against the planes their codes name (ksdk/gr/grclip.h),
// project them and hand the screen polygon to the polygon writer, which fills
// the open batch.
#include <cstdint>

#include "ksdk/gr/grmode.h"

struct RenderVertex;
struct Vector2;
struct Vector3;

constexpr int GR_D3D_VERTICES = 6000;
constexpr int GR_D3D_INDICES = 10000;
constexpr int GR_D3D_VERTEX_SIZE = 40;
// Room every batch is guaranteed at its start.
constexpr int GR_D3D_BATCH_ROOM_VERTICES = 640;
constexpr int GR_D3D_BATCH_ROOM_INDICES = 960;
// Pre-transformed position, diffuse, specular, two coordinate pairs.
constexpr uint32_t GR_D3D_VERTEX_FVF = 0x2C4;

struct BatchVertex {
	float x, y;    // screen pixels, viewport offset included
	float z;       // depth: the view's depth scale x 1/z
	float rhw;     // 1/z x the rhw scale
	uint32_t diffuse;  // A8R8G8B8
	uint32_t specular; // top byte: the vertex fog factor, 255 = no fog
	float u0, v0;  // stage 0, scaled by the bound texture's coordinate scale
	float u1, v1;  // stage 1
};
static_assert(sizeof(BatchVertex) == GR_D3D_VERTEX_SIZE);

enum : uint32_t {
	GR_D3D_PRIM_LINES = 2,     // line list
	GR_D3D_PRIM_TRIANGLES = 4, // triangle list
};

struct GrD3dBatch {
	int vertex_counter;  // next free vertex slot
	int index_counter;   // next free index slot (advanced when a batch is drawn)
	bool open;
	bool direct_write;
	uint32_t type;       // primitive type of the open batch
	int per_primitive;   // indices per primitive: 3 or 2
	int start_vertex, start_index;
	int vertices_written, indices_written;
	BatchVertex *vertices; // the batch's first vertex slot, while locked
	uint16_t *indices;     // the batch's first index slot, while locked
	uint32_t first_lock_flag; // a restart at 0
	uint32_t append_lock_flag;
	uint64_t draw_calls;      // batches drawn (a counter for tests and benchmarks)
};
extern GrD3dBatch gr_d3d_batch;

// Empties the batch state: counters 0, nothing open (a new or reset device).
void gr_direct3d_batch_reset();
void gr_direct3d_begin_batch(uint32_t type, int per_primitive);
void gr_direct3d_flush();
// The writer has stored n vertices of a convex polygon at the batch's next
// vertex slots: appends the n - 2 triangles of a fan around the first.
void gr_direct3d_add_fan(int n);
// Stores the same fan triangles at the start of the locked index block,
// numbered from the vertex counter, touching no counter; returns the position
// after them. Nothing for n < 3.
uint16_t *gr_direct3d_fan_indices(int n);
// Whether a fan of n vertices fits the open batch; begins a new triangle batch
// when it does not.
void gr_direct3d_make_room(int n_vertices, int n_indices);
// The next free vertex of the open batch.
inline BatchVertex *gr_direct3d_next_vertex()
{
	return gr_d3d_batch.vertices + gr_d3d_batch.vertices_written;
}
// The depth of a vertex: the view's depth scale x 1/z.
float gr_direct3d_vertex_depth(const RenderVertex &v);
float gr_direct3d_depth_of_rhw(float ignored, float rhw);
// The float's 32 bits, for device states that take a float as a 32-bit word.
uint32_t gr_float_bits(float x);

// ---- 3D polygons and lines ----

// The most vertices a 3D polygon may have: its working lists hold 48 entries,
// two of which the clipper uses for its wrap-around.
constexpr int GR_D3D_MAX_POLY_VERTICES = 46;

// Draws a polygon of n render vertices in view space with the current bitmap
// and colour. False when nothing can be drawn: every vertex outside one plane,
// a vertex that cannot be projected (behind the eye), or more vertices than
// the lists hold. A polygon that clipping removes draws nothing and answers
// true. With fixed_depth, every vertex is drawn at view depth depth.
bool gr_direct3d_3d_poly(int n, RenderVertex **verts, int tmap_flags, GrMode mode, bool fixed_depth, float depth);
// A line between two render vertices in view space, clipped whether or not
// software clipping is on; false when no part of it is in view.
bool gr_direct3d_3d_line_rotated(RenderVertex *a, RenderVertex *b, GrMode mode);
// The same for two points of the current frame, rotated first.
bool gr_direct3d_3d_line(const Vector3 &a, const Vector3 &b, GrMode mode);
// Makes the bitmap current and the colour (r, g, b, a), then draws the n
// points with the texture coordinates uvs (x = u, y = v).
bool gr_direct3d_3d_textured_poly(int bitmap, int n, const Vector3 *points, const Vector2 *uvs, GrMode mode, int r,
				  int g, int b, int a);
// The four triangles between four points, pale yellow fading to clear at the
// fourth point, blended over what is there (a debug shape).
void gr_direct3d_3d_tetrahedron(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const Vector3 &p3);
