/*
 * Collects primitives into the shared vertex and index buffers, and takes view-space polygons and
 * lines through code tests, clipping and projection to the screen writers. All batch state sits in
 * the one global gr_d3d_batch. Beginning a batch draws the open one and locks both buffers; the
 * fan writer moves the vertex counter at once, while the index counter moves only at the flush.
 * Polygon and line calls hand back the vertices the clipper made before they return.
 */
#include "ksdk/gr/directx/gr_direct3d_batch.h"

#include <cstring>

#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_render.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/render_vertex.h"
#include "ksdk/math/vector.h"

GrD3dBatch gr_d3d_batch = {0,       0,       false,   false,   GR_D3D_PRIM_TRIANGLES, 3, 0, 0, 0, 0, nullptr,
			   nullptr, GFX_LOCK_DISCARD, GFX_LOCK_NOOVERWRITE, 0};

// The pointers are dropped without an unlock, so this is not a substitute for a flush: anything
// still in the open batch is never drawn. The two lock flags and draw_calls keep their values.
void gr_direct3d_batch_reset()
{
	GrD3dBatch &b = gr_d3d_batch;
	b.vertex_counter = b.index_counter = 0;
	b.open = false;
	b.direct_write = false;
	b.type = GR_D3D_PRIM_TRIANGLES;
	b.per_primitive = 3;
	b.start_vertex = b.start_index = 0;
	b.vertices_written = b.indices_written = 0;
	b.vertices = nullptr;
	b.indices = nullptr;
}

void gr_direct3d_begin_batch(uint32_t type, int per_primitive)
{
	GrD3dBatch &b = gr_d3d_batch;
	if (b.direct_write)
		return;
	if (b.open)
		gr_direct3d_flush();
	if (!gr_d3d.vb || !gr_d3d.ib)
		return;
	b.type = type;
	b.per_primitive = per_primitive;
	// Both counters restart together because one flag, picked from the vertex start alone, serves
	// both locks. The vertex test trips above 5360 and the index test above 9040.
	if (b.vertex_counter + GR_D3D_BATCH_ROOM_VERTICES > GR_D3D_VERTICES ||
	    b.index_counter + GR_D3D_BATCH_ROOM_INDICES > GR_D3D_INDICES)
		b.vertex_counter = b.index_counter = 0;
	b.start_vertex = b.vertex_counter;
	b.start_index = b.index_counter;
	const uint32_t flag = b.start_vertex == 0 ? b.first_lock_flag : b.append_lock_flag;
	void *vp = nullptr, *ip = nullptr;
	// A failed lock keeps the pointers as they were.
	if (gr_d3d.vb->lock(uint32_t(b.start_vertex * GR_D3D_VERTEX_SIZE),
			   uint32_t((GR_D3D_VERTICES - b.start_vertex) * GR_D3D_VERTEX_SIZE), &vp, flag) == GFX_OK)
		b.vertices = static_cast<BatchVertex *>(vp);
	if (gr_d3d.ib->lock(uint32_t(b.start_index * 2), uint32_t((GR_D3D_INDICES - b.start_index) * 2), &ip, flag) ==
	    GFX_OK)
		b.indices = static_cast<uint16_t *>(ip);
	b.vertices_written = b.indices_written = 0;
	// The flush unlocks both buffers without testing them, so a batch counts as open only with
	// both pointers set.
	b.open = b.vertices && b.indices;
}

void gr_direct3d_flush()
{
	GrD3dBatch &b = gr_d3d_batch;
	if (!b.open || b.direct_write)
		return;
	b.open = false;
	gr_d3d.vb->unlock();
	gr_d3d.ib->unlock();
	b.vertices = nullptr;
	b.indices = nullptr;
	// Only the index counter is moved here; the vertex counter already went forward with each fan,
	// which is why the vertex count below is a plain difference.
	b.index_counter += b.indices_written;
	if (b.indices_written == 0)
		return;
	gr_d3d.device->draw_indexed_primitive(b.type, uint32_t(b.start_vertex),
					      uint32_t(b.vertex_counter - b.start_vertex), uint32_t(b.start_index),
					      uint32_t(b.indices_written / b.per_primitive));
	b.draw_calls++;
}

void gr_direct3d_add_fan(int n)
{
	GrD3dBatch &b = gr_d3d_batch;
	uint16_t *idx = b.indices + b.indices_written;
	// Indices count from the start of the vertex buffer, not of the batch. With the counter at 100
	// and n = 5 the fan is 100 101 102, 100 102 103, 100 103 104, adding 9 indices. For n below 3
	// the vertices are still counted but no index is added.
	const int v = b.vertex_counter;
	for (int i = 1; i + 1 < n; i++) {
		*idx++ = uint16_t(v);
		*idx++ = uint16_t(v + i);
		*idx++ = uint16_t(v + i + 1);
	}
	b.vertex_counter += n;
	b.vertices_written += n;
	if (n >= 3)
		b.indices_written += 3 * (n - 2);
}

uint16_t *gr_direct3d_fan_indices(int n)
{
	GrD3dBatch &b = gr_d3d_batch;
	uint16_t *idx = b.indices;
	const int v = b.vertex_counter;
	for (int i = 1; i + 1 < n; i++) {
		*idx++ = uint16_t(v);
		*idx++ = uint16_t(v + i);
		*idx++ = uint16_t(v + i + 1);
	}
	return idx;
}

void gr_direct3d_make_room(int n_vertices, int n_indices)
{
	const GrD3dBatch &b = gr_d3d_batch;
	// Indices of the open batch are not in index_counter yet, so they are added here; its vertices
	// are already in vertex_counter. A new batch promises only 640 vertices and 960 indices, so
	// larger requests are not covered.
	if (b.vertex_counter + n_vertices > GR_D3D_VERTICES ||
	    b.index_counter + b.indices_written + n_indices > GR_D3D_INDICES)
		gr_direct3d_begin_batch(GR_D3D_PRIM_TRIANGLES, 3);
}

float gr_direct3d_vertex_depth(const RenderVertex &v)
{
	return mesh_lod_scale(v.rhw);
}

float gr_direct3d_depth_of_rhw(float, float rhw)
{
	return mesh_lod_scale(rhw);
}

uint32_t gr_float_bits(float x)
{
	uint32_t u;
	// Copying the bytes keeps the bit pattern without breaking the aliasing rules: 1.0f gives
	// 0x3F800000.
	std::memcpy(&u, &x, sizeof u);
	return u;
}

// ---- 3D polygons and lines ----

namespace {

void free_temporaries(RenderVertex **list, int n)
{
	for (int i = 0; i < n; i++)
		if (list[i]->flags & GR_VERTEX_TEMPORARY)
			grclip_free_vertex(list[i]);
}

} // namespace

bool gr_direct3d_3d_poly(int n, RenderVertex **verts, int tmap_flags, GrMode mode, bool fixed_depth, float depth)
{
	// The lists hold 48 entries, two of them for the clipper's wrap-around.
	if (n > GR_D3D_MAX_POLY_VERTICES)
		return false;
	RenderVertex *list_a[GRCLIP_LIST_SIZE], *list_b[GRCLIP_LIST_SIZE];
	// The or starts empty and the and starts full, so the first vertex sets both. With n = 0 the
	// and stays 0xFF and the call answers false.
	GrClipCodes codes{0, 0xFF};
	for (int i = 0; i < n; i++) {
		list_a[i] = verts[i];
		codes.or_codes |= verts[i]->codes;
		codes.and_codes &= verts[i]->codes;
	}
	if (codes.and_codes)
		return false;

	RenderVertex **list = list_a;
	if (gr_d3d.software_clipping && codes.or_codes) {
		// The clipper changes n and may answer with either list, so from here on only list is
		// valid, also for freeing.
		list = grclip_polygon(list_a, list_b, &n, &codes, tmap_flags);
		if (n <= 0 || codes.and_codes) {
			free_temporaries(list, n);
			return true;
		}
	}

	for (int i = 0; i < n; i++) {
		if (gr_direct3d_project(list[i]) & GR_VERTEX_BEHIND) {
			free_temporaries(list, n);
			return false;
		}
	}
	if (fixed_depth) {
		// This comes after the projection so that it has the last word on z and rhw. It writes
		// through the caller's own vertices and needs a depth other than 0; a depth of 4 gives an
		// rhw of 0.25.
		for (int i = 0; i < n; i++) {
			list[i]->z = depth;
			list[i]->rhw = 1.0f / depth;
		}
	}
	gr_direct3d_tmapper(n, list, tmap_flags, mode);
	free_temporaries(list, n);
	return true;
}

bool gr_direct3d_3d_line_rotated(RenderVertex *a, RenderVertex *b, GrMode mode)
{
	if (a->codes & b->codes)
		return false;
	// The clipper may swap these pointers for temporary vertices, so the ends are read through the
	// array from here on.
	RenderVertex *ends[2] = {a, b};
	const uint8_t or_codes = a->codes | b->codes;
	if (or_codes && (!grclip_line(&ends[0], &ends[1], or_codes) || (ends[0]->codes | ends[1]->codes))) {
		free_temporaries(ends, 2);
		return false;
	}
	// Without software clipping an end behind the eye is not refused by the
	// projection, so nothing is drawn only when it was.
	const uint8_t flags = gr_direct3d_project(ends[0]) | gr_direct3d_project(ends[1]);
	if (!(flags & GR_VERTEX_BEHIND))
		gr_direct3d_line_projected(*ends[0], *ends[1], mode);
	free_temporaries(ends, 2);
	return !(flags & GR_VERTEX_BEHIND);
}

bool gr_direct3d_3d_line(const Vector3 &a, const Vector3 &b, GrMode mode)
{
	RenderVertex va, vb;
	gr_direct3d_rotate_vertex(&va, a);
	gr_direct3d_rotate_vertex(&vb, b);
	return gr_direct3d_3d_line_rotated(&va, &vb, mode);
}

bool gr_direct3d_3d_textured_poly(int bitmap, int n, const Vector3 *points, const Vector2 *uvs, GrMode mode, int r,
				  int g, int b, int a)
{
	// Tested before the loop because the two local arrays have exactly this many slots.
	if (n > GR_D3D_MAX_POLY_VERTICES)
		return false;
	gr_set_bitmap(bitmap);
	gr_set_color(r, g, b, a);
	RenderVertex v[GR_D3D_MAX_POLY_VERTICES];
	RenderVertex *list[GR_D3D_MAX_POLY_VERTICES];
	for (int i = 0; i < n; i++) {
		gr_direct3d_rotate_vertex(&v[i], points[i]);
		v[i].u = uvs[i].x;
		v[i].v = uvs[i].y;
		list[i] = &v[i];
	}
	return gr_direct3d_3d_poly(n, list, TMAP_FLAG_TEXTURED, mode, false, 0.0f);
}

void gr_direct3d_3d_tetrahedron(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const Vector3 &p3)
{
	// Each face leaves out one corner, so the clear corner 3 is part of the last three faces and
	// the first is evenly tinted.
	static constexpr int FACES[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
	const Vector3 *points[4] = {&p0, &p1, &p2, &p3};
	gr_set_bitmap(-1);
	gr_set_color(0, 0, 0, 0);
	for (const auto &face : FACES) {
		RenderVertex v[3];
		RenderVertex *list[3];
		for (int k = 0; k < 3; k++) {
			const int corner = face[k];
			gr_direct3d_rotate_vertex(&v[k], *points[corner]);
			v[k].r = 255;
			v[k].g = 255;
			v[k].b = 127;
			v[k].a = corner == 3 ? 0 : 63;
			list[k] = &v[k];
		}
		gr_direct3d_3d_poly(3, list, TMAP_FLAG_RGB | TMAP_FLAG_ALPHA, GrMode::make(0, 0, 0, 2, 1, 0), false, 0.0f);
	}
}
