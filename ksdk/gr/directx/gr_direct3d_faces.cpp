#include "ksdk/gr/directx/gr_direct3d_faces.h"

#include <cmath>
#include <cstring>

#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "g_solid/render.h"
#include "g_solid/render_cache.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_render.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/view.h"
#include "ksdk/os/timer.h"
#include "ksdk/ui/ui.h"

GrD3dRoomFaces gr_d3d_room_faces;

namespace {

constexpr float HALF_PI = 1.57079632679489661923f;
constexpr GrMode MODE_DECAL = GrMode::make(2, 0, 2, 3, 1, 0);
constexpr uint32_t NO_FOG = 0xFF000000u;

// A room vertex as projected this frame.
struct Projected {
	float sx, sy, z, rhw;
	uint8_t fog;
	uint8_t codes;
};

// Per-room scratch: the cache builder keeps every room within these sizes.
uint8_t vertex_flags[RENDER_MAX_ROOM_VERTICES];
Vector3 view_pos[RENDER_MAX_ROOM_VERTICES];
Projected projected[RENDER_MAX_ROOM_VERTICES];
struct StackEntry {
	RenderTreeNode *node;
	unsigned mask;
};
StackEntry stack[RENDER_TREE_STACK];
RenderVertex temp[GRCLIP_LIST_SIZE];
uint8_t batch_vertex_used[GR_D3D_VERTICES];
// Vertices and indices each light needs in the room being drawn.
int light_vertices[GR_D3D_ROOM_LIGHTS];
int light_indices[GR_D3D_ROOM_LIGHTS];

// The call's copy of the view.
struct CallView {
	Vector3 eye;
	Vector3 rvec, uvec, fvec;
	float x_offset, y_offset, x_scale, y_scale;
	bool clipping;
	float rhw_scale;
	float depth_scale;
	float fog_scale;
};
CallView cv;

// The locked blocks of the shared buffers.
struct Locked {
	BatchVertex *vertices;
	uint16_t *indices;
	int vertex_room, index_room;
};

// Locks room at the counters, both back to 0 with a discard when they would
// not fit.
Locked lock_buffers(int vertices, int indices)
{
	GrD3dBatch &b = gr_d3d_batch;
	uint32_t flag;
	if (b.vertex_counter + vertices >= GR_D3D_VERTICES || b.index_counter + indices >= GR_D3D_INDICES) {
		b.vertex_counter = b.index_counter = 0;
		flag = b.first_lock_flag;
	} else {
		flag = b.vertex_counter == 0 ? b.first_lock_flag : b.append_lock_flag;
	}
	Locked l{nullptr, nullptr, vertices, indices};
	void *vp = nullptr, *ip = nullptr;
	if (gr_d3d.vb->lock(uint32_t(b.vertex_counter * GR_D3D_VERTEX_SIZE), uint32_t(vertices * GR_D3D_VERTEX_SIZE), &vp,
			    flag) == GFX_OK)
		l.vertices = static_cast<BatchVertex *>(vp);
	if (gr_d3d.ib->lock(uint32_t(b.index_counter * 2), uint32_t(indices * 2), &ip, flag) == GFX_OK)
		l.indices = static_cast<uint16_t *>(ip);
	return l;
}

void unlock_buffers(const Locked &l)
{
	if (l.vertices)
		gr_d3d.vb->unlock();
	if (l.indices)
		gr_d3d.ib->unlock();
}

// Draws what a direct writer put at the counters and advances them.
void draw_written(int vertices, int indices, int min_index)
{
	GrD3dBatch &b = gr_d3d_batch;
	gr_d3d.device->draw_indexed_primitive(GR_D3D_PRIM_TRIANGLES, uint32_t(min_index), uint32_t(vertices),
					      uint32_t(b.index_counter), uint32_t(indices / 3));
	b.draw_calls++;
	b.vertex_counter += vertices;
	b.index_counter += indices;
}

// Screen position, depth and rhw of a view-space point.
void project_point(BatchVertex *o, float x, float y, float z)
{
	const float rz = 1.0f / z;
	o->x = cv.x_offset + cv.x_scale * x * rz;
	o->y = cv.y_offset + cv.y_scale * y * rz;
	o->z = cv.depth_scale * rz;
	o->rhw = rz * cv.rhw_scale;
}

bool node_contains(const RenderTreeNode *n, const Vector3 &p, float grow)
{
	return p.x >= n->box_min.x - grow && p.x <= n->box_max.x + grow && p.y >= n->box_min.y - grow &&
	       p.y <= n->box_max.y + grow && p.z >= n->box_min.z - grow && p.z <= n->box_max.z + grow;
}

// Back-face test of a face: the eye in front of its plane marks its vertices needed.
void decide_face(const FaceBatch &b, int k)
{
	const BatchFace &f = b.faces[k];
	if (f.plane.distance(cv.eye) <= 0.0f) {
		b.face_flags[k] = RENDER_FACE_NOT_DRAWN;
		return;
	}
	b.face_flags[k] = RENDER_FACE_DRAWN;
	for (int i = 0; i < f.vertex_count; i++)
		vertex_flags[b.vertex_map[f.indices[i]]] = 0;
}

void cull_room(RoomRenderCache *c, int box)
{
	if (box < 0) {
		for (int bi = 0; bi < c->batch_count; bi++) {
			const FaceBatch &b = c->batches[bi];
			if (!b.borrowed_visibility)
				for (int k = 0; k < b.face_count; k++)
					decide_face(b, k);
		}
		return;
	}
	std::memset(c->face_flags, RENDER_FACE_NOT_DRAWN, size_t(c->face_count));
	const unsigned full = gr_view.plane_count >= 32 ? ~0u : (1u << gr_view.plane_count) - 1u;
	int top = 0;
	if (c->root)
		stack[top++] = StackEntry{c->root, full};
	while (top > 0) {
		StackEntry e = stack[--top];
		RenderTreeNode *n = e.node;
		if (e.mask && gr_box_cull_masked(n->box_min, n->box_max, &e.mask))
			continue;
		n->visit_stamp = gr_d3d_room_faces.visit_counter;
		for (RenderTreeNode *child : {n->left, n->right})
			if (child && top < RENDER_TREE_STACK)
				stack[top++] = StackEntry{child, e.mask};
		for (int i = 0; i < n->face_count; i++)
			if (n->faces[i] < c->face_count)
				c->face_flags[n->faces[i]] = RENDER_FACE_DRAWN;
	}
	for (int bi = 0; bi < c->batch_count; bi++) {
		const FaceBatch &b = c->batches[bi];
		if (!b.borrowed_visibility)
			for (int k = 0; k < b.face_count; k++)
				if (b.face_flags[k] == RENDER_FACE_DRAWN)
					decide_face(b, k);
	}
}

// Which of the first lights may touch each drawn face.
void light_masks(RoomRenderCache *c, int lights, bool partly)
{
	int top = 0;
	if (c->root)
		stack[top++] = StackEntry{c->root, ~0u};
	while (top > 0) {
		const StackEntry e = stack[--top];
		RenderTreeNode *n = e.node;
		if (partly && n->visit_stamp != gr_d3d_room_faces.visit_counter)
			continue;
		unsigned mask = 0;
		for (int k = 0; k < lights; k++)
			if ((e.mask >> k & 1u) && node_contains(n, gathered_lights.lights[k]->pos, gathered_lights.lights[k]->radius))
				mask |= 1u << k;
		if (!mask)
			continue;
		for (RenderTreeNode *child : {n->left, n->right})
			if (child && top < RENDER_TREE_STACK)
				stack[top++] = StackEntry{child, mask};
		for (int i = 0; i < n->face_count; i++) {
			const int f = n->faces[i];
			if (f < c->face_count && c->face_flags[f] == RENDER_FACE_DRAWN)
				c->faces[f].light_mask = mask;
		}
	}
}

void transform_vertices(const RoomRenderCache *c)
{
	for (int i = 0; i < c->position_count; i++) {
		if (vertex_flags[i])
			continue;
		const Vector3 d = c->positions[i] - cv.eye;
		const float x = d.dot(cv.rvec), y = d.dot(cv.uvec), z = d.dot(cv.fvec);
		view_pos[i] = Vector3{x, y, z};
		Projected &p = projected[i];
		if (cv.clipping) {
			p.codes = gr_direct3d_clip_codes(x, y, z);
			if (p.codes)
				continue;
		} else {
			p.codes = 0;
		}
		const float rz = 1.0f / z;
		p.sx = cv.x_offset + cv.x_scale * x * rz;
		p.sy = cv.y_offset + cv.y_scale * y * rz;
		p.z = cv.depth_scale * rz;
		p.rhw = rz * cv.rhw_scale;
		p.fog = gr_direct3d_fog_byte(z, cv.fog_scale);
	}
}

// Clips a face given as room-vertex numbers with its two coordinate pairs per
// corner; the result vertices (at most GRCLIP_LIST_SIZE - 2), or 0 when nothing
// of it is left.
int clip_face(const uint16_t *room_vertices, const BatchUV *uvs, int n, uint8_t or_codes, uint8_t and_codes,
	      RenderVertex ***out)
{
	static RenderVertex *list_a[GRCLIP_LIST_SIZE], *list_b[GRCLIP_LIST_SIZE];
	if (n > GRCLIP_LIST_SIZE - 2)
		return 0;
	grclip_reset_pool();
	for (int i = 0; i < n; i++) {
		RenderVertex &t = temp[i];
		const Vector3 &p = view_pos[room_vertices[i]];
		t.x = p.x;
		t.y = p.y;
		t.z = p.z;
		t.codes = projected[room_vertices[i]].codes;
		t.flags = 0;
		t.u = uvs[i].u0;
		t.v = uvs[i].v0;
		t.u2 = uvs[i].u1;
		t.v2 = uvs[i].v1;
		list_a[i] = &t;
	}
	GrClipCodes codes{or_codes, and_codes};
	int count = n;
	RenderVertex **list = grclip_polygon(list_a, list_b, &count, &codes, GRCLIP_ATTR_UV | GRCLIP_ATTR_UV2);
	if (count < 3 || codes.and_codes)
		return 0;
	*out = list;
	return count;
}

void advance_scroll(FaceBatch &b)
{
	const float elapsed = gr_d3d_room_faces.scroll_clock - b.last_scroll_time;
	b.last_scroll_time = gr_d3d_room_faces.scroll_clock;
	float du = elapsed * b.u_rate, dv = elapsed * b.v_rate;
	// Whole texture repeats are taken back so that the coordinates stay near
	// 0..1, whichever way the texture runs.
	if (b.u_offset > 1.0f || b.u_offset < -1.0f)
		du -= std::floor(b.u_offset);
	if (b.v_offset > 1.0f || b.v_offset < -1.0f)
		dv -= std::floor(b.v_offset);
	b.u_offset += du;
	b.v_offset += dv;
	for (int i = 0; i < b.vertex_count; i++) {
		b.uvs[i].u0 += du;
		b.uvs[i].v0 += dv;
	}
}

void draw_batch(RoomRenderCache *c, FaceBatch &b, int *bound_texture)
{
	gr_direct3d_set_mode(b.mode);
	if (b.texture != *bound_texture) {
		if (!gr_direct3d_set_texture(0, b.texture, 0, nullptr, nullptr, 1)) {
			*bound_texture = -2;
			return;
		}
		*bound_texture = b.texture;
	}
	if (!gr_direct3d_set_texture(1, b.second_texture, 0, nullptr, nullptr, 1)) {
		*bound_texture = -2;
		return;
	}
	if (b.scrolling)
		advance_scroll(b);

	const int extra = cv.clipping ? RENDER_CLIP_ROOM : 0;
	const int vertex_room = b.vertex_count + extra, index_room = 3 * b.triangle_count + extra;
	if (vertex_room >= GR_D3D_VERTICES || index_room >= GR_D3D_INDICES)
		return;
	GrD3dBatch &gb = gr_d3d_batch;
	const Locked l = lock_buffers(vertex_room, index_room);
	if (!l.vertices || !l.indices) {
		unlock_buffers(l);
		return;
	}
	const int start = gb.vertex_counter;

	if (b.borrowed_visibility)
		for (int k = 0; k < b.face_count; k++) {
			const int from = b.face_index_list[k];
			b.face_flags[k] = from < c->face_count ? c->face_flags[from] : RENDER_FACE_NOT_DRAWN;
		}

	std::memset(batch_vertex_used, 0, size_t(b.vertex_count));
	for (int k = 0; k < b.face_count; k++)
		if (b.face_flags[k] == RENDER_FACE_DRAWN)
			for (int i = 0; i < b.faces[k].vertex_count; i++)
				batch_vertex_used[b.faces[k].indices[i]] = 1;
	for (int i = 0; i < b.vertex_count; i++) {
		if (!batch_vertex_used[i])
			continue;
		const Projected &p = projected[b.vertex_map[i]];
		if (p.codes)
			continue;
		BatchVertex &o = l.vertices[i];
		o.x = p.sx;
		o.y = p.sy;
		o.z = p.z;
		o.rhw = p.rhw;
		o.diffuse = b.colour;
		o.specular = uint32_t(p.fog) << 24;
		o.u0 = b.uvs[i].u0;
		o.v0 = b.uvs[i].v0;
		o.u1 = b.uvs[i].u1;
		o.v1 = b.uvs[i].v1;
	}

	int appended = 0, written = 0;
	uint16_t corner_rooms[GRCLIP_LIST_SIZE];
	BatchUV corner_uvs[GRCLIP_LIST_SIZE];
	for (int k = 0; k < b.face_count; k++) {
		if (b.face_flags[k] != RENDER_FACE_DRAWN)
			continue;
		const BatchFace &f = b.faces[k];
		const int n = f.vertex_count;
		uint8_t and_codes = 0xFF, or_codes = 0;
		if (cv.clipping)
			for (int i = 0; i < n; i++) {
				const uint8_t code = projected[b.vertex_map[f.indices[i]]].codes;
				and_codes &= code;
				or_codes |= code;
			}
		if (cv.clipping && and_codes)
			continue;
		if (cv.clipping && or_codes) {
			if (n > GRCLIP_LIST_SIZE - 2)
				continue;
			for (int i = 0; i < n; i++) {
				corner_rooms[i] = b.vertex_map[f.indices[i]];
				corner_uvs[i] = b.uvs[f.indices[i]];
			}
			RenderVertex **list = nullptr;
			const int count = clip_face(corner_rooms, corner_uvs, n, or_codes, and_codes, &list);
			if (count < 3 || b.vertex_count + appended + count > vertex_room ||
			    written + 3 * (count - 2) > index_room)
				continue;
			const int first = b.vertex_count + appended;
			for (int i = 0; i < count; i++) {
				const RenderVertex &t = *list[i];
				BatchVertex &o = l.vertices[first + i];
				project_point(&o, t.x, t.y, t.z);
				o.diffuse = b.colour;
				o.specular = uint32_t(gr_direct3d_fog_byte(t.z, cv.fog_scale)) << 24;
				o.u0 = t.u;
				o.v0 = t.v;
				o.u1 = t.u2;
				o.v1 = t.v2;
			}
			for (int i = 1; i + 1 < count; i++) {
				l.indices[written++] = uint16_t(start + first);
				l.indices[written++] = uint16_t(start + first + i);
				l.indices[written++] = uint16_t(start + first + i + 1);
			}
			appended += count;
			if (!b.borrowed_visibility)
				render_faces_drawn++;
			continue;
		}
		if (written + 3 * (n - 2) > index_room)
			continue;
		for (int i = 1; i + 1 < n; i++) {
			l.indices[written++] = uint16_t(start + f.indices[0]);
			l.indices[written++] = uint16_t(start + f.indices[i]);
			l.indices[written++] = uint16_t(start + f.indices[i + 1]);
		}
		if (!b.borrowed_visibility)
			render_faces_drawn++;
	}
	unlock_buffers(l);
	if (written == 0) {
		gb.vertex_counter += b.vertex_count;
		return;
	}
	draw_written(b.vertex_count + appended, written, start);
}

// The decal polygons with geometry of their own on the room's drawn faces,
// through the ordinary batches a little nearer than their faces.
void draw_decals(Room *room, RoomRenderCache *c)
{
	Decal *first = nullptr;
	int count = 0;
	decal_get_list(&first, &count);
	if (!decals_enabled || !first || count <= 0)
		return;
	GrD3dBatch &gb = gr_d3d_batch;
	gb.direct_write = false;
	gr_view.depth_bias = gr_depth_units(0.025f);
	gr_set_color(255, 255, 255, 255);
	Decal *d = first;
	for (int i = 0; i < count && d; i++, d = d->next) {
		if ((d->flags & DECAL_FACE_MAPPED) || (d->room != room && d->second_room != room))
			continue;
		gr_set_bitmap(d->bitmap, -1);
		DecalPoly *p = d->polys;
		for (int k = 0; k < d->poly_count && p; k++, p = p->decal_next) {
			const GFace *face = p->face;
			if (!face || face->room != room || face->render_slot < 0 || face->render_slot >= c->face_count ||
			    c->face_flags[face->render_slot] != RENDER_FACE_DRAWN)
				continue;
			const int n = p->point_count;
			if (n < 3 || n > DECAL_MAX_POINTS)
				continue;
			RenderVertex verts[DECAL_MAX_POINTS];
			RenderVertex *list[DECAL_MAX_POINTS];
			for (int j = 0; j < n; j++) {
				RenderVertex &v = verts[j];
				gr_direct3d_rotate_vertex(&v, p->points[j].pos);
				v.u = p->points[j].u;
				v.v = p->points[j].v;
				v.a = d->alpha;
				v.r = v.g = v.b = 255;
				list[j] = &v;
			}
			gr_direct3d_3d_poly(n, list, TMAP_FLAG_TEXTURED | TMAP_FLAG_ALPHA, MODE_DECAL, false, 0.0f);
		}
	}
	gr_direct3d_flush();
	gb.direct_write = true;
	gr_view.depth_bias = 0.0f;
}

void draw_lights(RoomRenderCache *c, int lights)
{
	const bool detail = gr_d3d.multitexture && gr_d3d.two_texture_light_pass;
	gr_direct3d_set_mode(detail ? gr_mode_light_pass : gr_mode_glow);
	gr_direct3d_set_texture(0, gr_d3d.glow_bitmap, 0, nullptr, nullptr, 1);
	if (detail)
		gr_direct3d_set_texture(1, gr_d3d.ground_detail_bitmap, 0, nullptr, nullptr, 1);

	for (int k = 0; k < lights; k++)
		light_vertices[k] = light_indices[k] = 0;
	for (int bi = 0; bi < c->batch_count; bi++) {
		FaceBatch &b = c->batches[bi];
		b.lit_face_count = 0;
		if (b.borrowed_visibility)
			continue;
		for (int f = 0; f < b.face_count; f++) {
			if (b.face_flags[f] != RENDER_FACE_DRAWN)
				continue;
			const unsigned mask = b.faces[f].light_mask;
			if (mask)
				b.lit_face_count++;
			for (int k = 0; k < lights; k++)
				if (mask >> k & 1u) {
					light_vertices[k] += b.faces[f].vertex_count;
					light_indices[k] += 3 * b.faces[f].vertex_count - 6;
				}
		}
	}

	const int extra = cv.clipping ? RENDER_CLIP_ROOM : 0;
	uint16_t corner_rooms[GRCLIP_LIST_SIZE];
	BatchUV corner_uvs[GRCLIP_LIST_SIZE];
	for (int k = 0; k < lights; k++) {
		if (light_vertices[k] == 0)
			continue;
		const Light &light = *gathered_lights.lights[k];
		int vroom = light_vertices[k] + extra, iroom = light_indices[k] + extra;
		if (vroom > GR_D3D_VERTICES - 1)
			vroom = GR_D3D_VERTICES - 1;
		if (iroom > GR_D3D_INDICES - 1)
			iroom = GR_D3D_INDICES - 1;
		const Locked l = lock_buffers(vroom, iroom);
		if (!l.vertices || !l.indices) {
			unlock_buffers(l);
			continue;
		}
		const int start = gr_d3d_batch.vertex_counter;
		int vw = 0, iw = 0;
		for (int bi = 0; bi < c->batch_count; bi++) {
			const FaceBatch &b = c->batches[bi];
			if (b.borrowed_visibility || b.lit_face_count == 0)
				continue;
			for (int fi = 0; fi < b.face_count; fi++) {
				const BatchFace &f = b.faces[fi];
				if (b.face_flags[fi] != RENDER_FACE_DRAWN || !(f.light_mask >> k & 1u))
					continue;
				const int n = f.vertex_count;
				// The rest of the batch waits for the next frame when the room is used up.
				if (vw + n > vroom || iw + 3 * n - 6 > iroom)
					break;
				const float d = f.plane.distance(light.pos);
				if (!(-light.radius <= d && d < light.radius))
					continue;
				const float ad = std::fabs(d);
				const Vector3 centre = light.pos - f.plane.normal * d;
				const float r = light.radius * std::cos(ad * HALF_PI / light.radius);
				float intensity = 255.0f - ad * 255.0f / light.radius;
				if (!(intensity > 0.0f))
					intensity = 0.0f;
				auto channel = [intensity](float col) {
					const float x = std::nearbyint(col * intensity);
					return !(x > 0.0f) ? 0u : x >= 255.0f ? 255u : uint32_t(x);
				};
				const uint32_t colour = 0xFF000000u | channel(light.r) << 16 | channel(light.g) << 8 |
							channel(light.b);
				Matrix3 frame;
				frame.set_from_unit_forward(f.plane.normal);
				uint8_t and_codes = 0xFF, or_codes = 0;
				for (int i = 0; i < n; i++) {
					const int rv = b.vertex_map[f.indices[i]];
					const Vector3 rel = c->positions[rv] - centre;
					corner_rooms[i] = uint16_t(rv);
					corner_uvs[i] = BatchUV{rel.dot(frame.rvec) / r + 0.5f, rel.dot(frame.uvec) / r + 0.5f,
								b.uvs[f.indices[i]].u0 * 4.0f, b.uvs[f.indices[i]].v0 * 4.0f};
					and_codes &= projected[rv].codes;
					or_codes |= projected[rv].codes;
				}
				if (cv.clipping && and_codes)
					continue;
				if (cv.clipping && or_codes) {
					RenderVertex **list = nullptr;
					const int count = clip_face(corner_rooms, corner_uvs, n, or_codes, and_codes, &list);
					if (count < 3 || vw + count > vroom || iw + 3 * (count - 2) > iroom)
						continue;
					for (int i = 0; i < count; i++) {
						BatchVertex &o = l.vertices[vw + i];
						project_point(&o, list[i]->x, list[i]->y, list[i]->z);
						o.diffuse = colour;
						o.specular = NO_FOG;
						o.u0 = list[i]->u;
						o.v0 = list[i]->v;
						o.u1 = list[i]->u2;
						o.v1 = list[i]->v2;
					}
					for (int i = 1; i + 1 < count; i++) {
						l.indices[iw++] = uint16_t(start + vw);
						l.indices[iw++] = uint16_t(start + vw + i);
						l.indices[iw++] = uint16_t(start + vw + i + 1);
					}
					vw += count;
					continue;
				}
				for (int i = 0; i < n; i++) {
					const Projected &p = projected[corner_rooms[i]];
					BatchVertex &o = l.vertices[vw + i];
					o.x = p.sx;
					o.y = p.sy;
					o.z = p.z;
					o.rhw = p.rhw;
					o.diffuse = colour;
					o.specular = NO_FOG;
					o.u0 = corner_uvs[i].u0;
					o.v0 = corner_uvs[i].v0;
					o.u1 = corner_uvs[i].u1;
					o.v1 = corner_uvs[i].v1;
				}
				for (int i = 1; i + 1 < n; i++) {
					l.indices[iw++] = uint16_t(start + vw);
					l.indices[iw++] = uint16_t(start + vw + i);
					l.indices[iw++] = uint16_t(start + vw + i + 1);
				}
				vw += n;
			}
		}
		unlock_buffers(l);
		if (iw > 0)
			draw_written(vw, iw, start);
	}
}

// The room's cache, built when it has none or a stale one; none when the arena
// cannot hold it even after a flush.
RoomRenderCache *room_cache(GSolid *solid, Room *room)
{
	if (room->render_cache && room->render_cache->state != RENDER_CACHE_STALE)
		return room->render_cache;
	if (render_build_room_batches(solid, room) != 0) {
		render_flush_room_cache();
		if (render_build_room_batches(solid, room) != 0)
			return nullptr;
	}
	return room->render_cache;
}

} // namespace

uint8_t gr_direct3d_fog_byte(float z, float fog_scale)
{
	float f = 255.0f - z * fog_scale;
	if (!(f > 0.0f))
		return 0;
	if (f > 255.0f)
		f = 255.0f;
	return uint8_t(std::nearbyint(f));
}

void gr_direct3d_render_room_faces(GSolid *solid, Room **rooms, int count)
{
	if (!gr_d3d.device || !gr_d3d.vb || !gr_d3d.ib || !solid)
		return;
	GrD3dRoomFaces &st = gr_d3d_room_faces;
	st.scroll_clock += frame_time;
	st.visit_counter++;

	const GrView &v = gr_view;
	cv.eye = v.eye;
	cv.rvec = v.view_matrix.rvec;
	cv.uvec = v.view_matrix.uvec;
	cv.fvec = v.view_matrix.fvec;
	cv.x_offset = v.x_offset;
	cv.y_offset = v.y_offset;
	cv.x_scale = v.x_scale;
	cv.y_scale = v.y_scale;
	cv.clipping = gr_d3d.software_clipping != 0;
	cv.rhw_scale = gr_d3d.rhw_scale;
	cv.depth_scale = v.depth_scale;
	cv.fog_scale = gr_view_screen.fog_scale;
	if (!cv.clipping) {
		// Projection then needs only the offsets.
		cv.rvec *= cv.x_scale;
		cv.uvec *= cv.y_scale;
		cv.x_scale = cv.y_scale = 1.0f;
	}

	gr_direct3d_flush();
	gr_d3d_batch.direct_write = true;
	light_gather_for_solid(solid, true, false);
	const int lights = gathered_lights.count < GR_D3D_ROOM_LIGHTS ? gathered_lights.count : GR_D3D_ROOM_LIGHTS;

	for (int ri = 0; ri < count; ri++) {
		Room *room = rooms[ri];
		RoomRenderCache *c = room ? room_cache(solid, room) : nullptr;
		if (!c)
			continue;
		render_set_room_clip(room);
		std::memset(vertex_flags, 255, size_t(c->position_count));
		const int box = gr_box_in_view2(room->box_min, room->box_max);
		if (box > 0) {
			render_set_room_clip(nullptr);
			continue;
		}
		cull_room(c, box);
		render_set_room_clip(nullptr);
		if (lights > 0)
			light_masks(c, lights, box == 0);
		transform_vertices(c);

		int bound_texture = -2;
		for (int bi = 0; bi < c->batch_count; bi++)
			draw_batch(c, c->batches[bi], &bound_texture);
		draw_decals(room, c);
		if (lights > 0)
			draw_lights(c, lights);
	}

	gr_d3d_batch.direct_write = false;
	light_clear_gathered();
}
