#include "ksdk/gr/directx/gr_direct3d_batch.h"

#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/render_vertex.h"

GrD3dBatch gr_d3d_batch = {0,       0,       false,   false,   GR_D3D_PRIM_TRIANGLES, 3, 0, 0, 0, 0, nullptr,
			   nullptr, GFX_LOCK_DISCARD, GFX_LOCK_NOOVERWRITE, 0};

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
