#include "ksdk/gr/directx/gr_direct3d_facelist.h"

#include <cmath>
#include <cstring>

#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "g_solid/lightmap.h"
#include "g_solid/render.h"
#include "g_solid/texanim.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_render.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/box.h"
#include "ksdk/ui/ui.h"

GrD3dBuckets gr_d3d_buckets;

namespace {

constexpr float HALF_PI = 1.57079632679489661923f;

uint16_t bucket_indices[GR_D3D_MAX_BUCKETS][GR_D3D_BUCKET_INDICES];

// The lightmap laid down before its texture when the device blends one texture a pass.
constexpr GrMode MODE_SPLIT_LIGHTMAP = GrMode::make(2, 2, 0, 0, 4, 1);

// Pass slots of one face, each with its bucket hint.
constexpr int SLOT_BASE = 0;
constexpr int SLOT_LIGHTMAP = 1;
constexpr int SLOT_MAPPED = 2;
constexpr int SLOT_LIGHT = SLOT_MAPPED + GR_D3D_FACE_DECALS;
constexpr int SLOT_OWN = SLOT_LIGHT + GR_D3D_FACE_LIGHTS;
constexpr int SLOT_COUNT = SLOT_OWN + GR_D3D_FACE_DECALS;

// The most corners a face may have here: the clipper's lists hold 48, two of
// them for its wrap-around.
constexpr int MAX_FACE_CORNERS = GRCLIP_LIST_SIZE - 2;

struct PassHint {
	int hint;
	int texture, second_texture;
	GrMode mode;
	int generation;
};
PassHint hints[SLOT_COUNT];

void forget_hints()
{
	for (PassHint &h : hints)
		h = PassHint{-1, -1, -1, GrMode(-1), -1};
}

void empty_table()
{
	gr_d3d_buckets.count = 0;
	gr_d3d_buckets.generation++;
}

// Locks the vertex buffer from the counter to its end (appending), or all of it
// from 0 (discarding) when restart is set.
void lock_vertices(bool restart)
{
	GrD3dBatch &b = gr_d3d_batch;
	GrD3dBuckets &t = gr_d3d_buckets;
	t.locked = nullptr;
	if (!gr_d3d.vb)
		return;
	uint32_t flag = b.append_lock_flag;
	if (restart) {
		b.vertex_counter = 0;
		flag = b.first_lock_flag;
	}
	if (b.vertex_counter >= GR_D3D_VERTICES)
		return;
	void *p = nullptr;
	if (gr_d3d.vb->lock(uint32_t(b.vertex_counter * GR_D3D_VERTEX_SIZE),
			    uint32_t((GR_D3D_VERTICES - b.vertex_counter) * GR_D3D_VERTEX_SIZE), &p, flag) == GFX_OK) {
		t.locked = static_cast<BatchVertex *>(p);
		t.locked_from = b.vertex_counter;
	}
}

// Draws what the buckets hold and starts the vertex buffer again at 0.
void restart_buffers()
{
	gr_direct3d_bucket_draw_all();
	lock_vertices(true);
}

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
	return a << 24 | r << 16 | g << 8 | b;
}

// The plain grey stands in for a missing lightmap, so that a pass that blends
// with the lightmap has a defined texture.
int lightmap_or_grey(int lightmap)
{
	return lightmap >= 0 ? lightmap : gr_d3d.gray_bitmap;
}

// Appends one pass of a face through its slot's hint; the hint is forgotten
// when the pass's key differs from the previous face's.
void add_pass(int slot, const BatchVertex *verts, int n, int texture, int second_texture, GrMode mode, int priority)
{
	PassHint &h = hints[slot];
	if (h.texture != texture || h.second_texture != second_texture || !(h.mode == mode) ||
	    h.generation != gr_d3d_buckets.generation) {
		h.hint = -1;
		h.texture = texture;
		h.second_texture = second_texture;
		h.mode = mode;
	}
	gr_direct3d_bucket_add(&h.hint, verts, n, texture, second_texture, mode, priority);
	h.generation = gr_d3d_buckets.generation;
}

void project(BatchVertex *o, float x, float y, float z, float depth_z)
{
	const GrView &v = gr_view;
	const float rz = 1.0f / z;
	o->x = v.x_offset + v.x_scale * x * rz;
	o->y = v.y_offset + v.y_scale * y * rz;
	o->z = v.depth_scale * (depth_z == z ? rz : 1.0f / depth_z);
	o->rhw = rz * gr_d3d.rhw_scale;
	o->specular = uint32_t(mesh_fog_alpha(z)) << 24;
}

int face_corners(const GFace *f)
{
	int n = 0;
	const GFaceVertex *fv = f->vertices;
	if (!fv)
		return 0;
	do {
		n++;
		fv = fv->next;
	} while (fv && fv != f->vertices && n <= MAX_FACE_CORNERS);
	return n;
}

// A light drawn on a face: its glow's centre and frame, radius and colour.
struct FaceLight {
	Vector3 centre, right, up;
	float radius;
	uint32_t colour;
};

// Clipped decal polygons of their own: rotated, clipped and written as one pass.
void add_own_decal(int slot, const DecalPoly *p, bool face_has_codes, float pull_in, float threshold)
{
	const Decal *d = p->decal;
	const int n = p->point_count;
	if (!d || n < 3 || n > DECAL_MAX_POINTS)
		return;
	RenderVertex verts[DECAL_MAX_POINTS];
	RenderVertex *list_a[GRCLIP_LIST_SIZE], *list_b[GRCLIP_LIST_SIZE];
	GrClipCodes codes{0, 0xFF};
	for (int k = 0; k < n; k++) {
		DecalPoint &pt = const_cast<DecalPoint &>(p->points[k]);
		RenderVertex &rv = verts[k];
		gr_direct3d_rotate_vertex(&rv, pt.pos);
		if (!face_has_codes)
			rv.codes = 0;
		pt.view_pos = Vector3{rv.x, rv.y, rv.z};
		pt.codes = rv.codes;
		rv.u = pt.u;
		rv.v = pt.v;
		rv.u2 = pt.lightmap_u;
		rv.v2 = pt.lightmap_v;
		codes.or_codes |= rv.codes;
		codes.and_codes &= rv.codes;
		list_a[k] = &rv;
	}
	if (codes.and_codes)
		return;
	RenderVertex **list = list_a;
	int count = n;
	if (codes.or_codes) {
		grclip_reset_pool();
		list = grclip_polygon(list_a, list_b, &count, &codes, GRCLIP_ATTR_UV | GRCLIP_ATTR_UV2);
		if (count < 3 || codes.and_codes)
			return;
	}
	BatchVertex out[GRCLIP_LIST_SIZE];
	const uint32_t colour = argb(d->alpha, 255, 255, 255);
	for (int k = 0; k < count; k++) {
		const RenderVertex &rv = *list[k];
		BatchVertex &o = out[k];
		project(&o, rv.x, rv.y, rv.z, rv.z > threshold ? rv.z - pull_in : rv.z);
		o.diffuse = colour;
		o.u0 = rv.u;
		o.v0 = rv.v;
		o.u1 = rv.u2;
		o.v1 = rv.v2;
	}
	add_pass(slot, out, count, d->bitmap, p->lightmap_bitmap, gr_mode_decal_default, 1);
}

// Loaded once for each device (the bitmaps of an earlier graphics start are gone).
int blank_bitmap()
{
	static int handle = -1;
	static const GfxDevice *loaded_for = nullptr;
	if (loaded_for != gr_d3d.device.get()) {
		handle = bm_load("blahblah.tga", PATH_TYPE_SEARCH_ALL, 1);
		loaded_for = gr_d3d.device.get();
	}
	return handle;
}

int face_texture_or_blank(const GFace *f)
{
	return f->attributes.texture >= 0 ? f->attributes.texture : blank_bitmap();
}

} // namespace

void gr_direct3d_bucket_table_init()
{
	for (FaceBucket &b : gr_d3d_buckets.buckets)
		b = FaceBucket();
	empty_table();
	forget_hints();
}

void gr_direct3d_bucket_add(int *hint, const BatchVertex *verts, int n, int texture, int second_texture, GrMode mode,
			    int priority)
{
	GrD3dBuckets &t = gr_d3d_buckets;
	GrD3dBatch &b = gr_d3d_batch;
	if (n < 3 || n > GRCLIP_LIST_SIZE || !t.locked)
		return;
	// The polygon must fit the locked vertices: when it would not, what the
	// buckets hold is drawn first.
	if (b.vertex_counter + n > GR_D3D_VERTICES) {
		restart_buffers();
		*hint = -1;
		if (!t.locked)
			return;
	}
	const int need = 3 * n - 6;
	int at = -1;
	if (*hint >= 0 && *hint < t.count && t.buckets[*hint].index_count + need < GR_D3D_BUCKET_INDICES) {
		at = *hint;
	} else {
		for (int i = 0; i < t.count; i++) {
			const FaceBucket &k = t.buckets[i];
			if (k.texture == texture && k.second_texture == second_texture && k.mode == mode &&
			    k.priority == priority && k.index_count + need < GR_D3D_BUCKET_INDICES) {
				at = i;
				break;
			}
		}
		if (at < 0) {
			if (t.count >= GR_D3D_MAX_BUCKETS)
				return;
			at = t.count++;
			t.buckets[at] = FaceBucket{texture, second_texture, mode, 0, priority};
		}
		*hint = at;
	}
	FaceBucket &k = t.buckets[at];
	std::memcpy(t.locked + (b.vertex_counter - t.locked_from), verts, size_t(n) * sizeof(BatchVertex));
	uint16_t *idx = bucket_indices[at] + k.index_count;
	const int v = b.vertex_counter;
	for (int i = 1; i + 1 < n; i++) {
		*idx++ = uint16_t(v);
		*idx++ = uint16_t(v + i);
		*idx++ = uint16_t(v + i + 1);
	}
	k.index_count += need;
	b.vertex_counter += n;
	b.vertices_written += n;
}

void gr_direct3d_bucket_add2(int *hint, const BatchVertex *verts, int n, int texture, int second_texture,
			     GrMode mode, int priority)
{
	gr_direct3d_bucket_add(hint, verts, n, texture, second_texture, mode, priority);
}

void gr_direct3d_bucket_draw_all()
{
	GrD3dBuckets &t = gr_d3d_buckets;
	GrD3dBatch &b = gr_d3d_batch;
	if (t.locked && gr_d3d.vb)
		gr_d3d.vb->unlock();
	t.locked = nullptr;
	if (!gr_d3d.device || !gr_d3d.ib) {
		empty_table();
		return;
	}
	for (int priority = 5; priority >= 0; priority--)
		for (int i = 0; i < t.count; i++) {
			const FaceBucket &k = t.buckets[i];
			if (k.priority != priority || k.index_count == 0)
				continue;
			gr_direct3d_apply(k.mode, k.texture, k.second_texture);
			uint32_t flag;
			if (b.index_counter + k.index_count >= GR_D3D_INDICES) {
				b.index_counter = 0;
				flag = b.first_lock_flag;
			} else {
				flag = b.index_counter == 0 ? b.first_lock_flag : b.append_lock_flag;
			}
			void *p = nullptr;
			if (gr_d3d.ib->lock(uint32_t(b.index_counter * 2), uint32_t(k.index_count * 2), &p, flag) == GFX_OK) {
				std::memcpy(p, bucket_indices[i], size_t(k.index_count) * sizeof(uint16_t));
				gr_d3d.ib->unlock();
			}
			gr_d3d.device->draw_indexed_primitive(GR_D3D_PRIM_TRIANGLES, 0, uint32_t(b.vertex_counter),
							      uint32_t(b.index_counter), uint32_t(k.index_count / 3));
			b.draw_calls++;
			b.index_counter += k.index_count;
		}
	empty_table();
}

void gr_direct3d_face_transform(const GSolid *solid, const GFace *face, uint8_t *and_codes, uint8_t *or_codes)
{
	uint8_t a = 0xFF, o = 0;
	const int frame = solid->render_frame;
	const GFaceVertex *fv = face->vertices;
	if (fv) {
		do {
			GVertex *v = fv->vertex;
			if (v->render_frame != frame) {
				RenderVertex t;
				gr_direct3d_rotate_vertex(&t, v->pos);
				v->view_pos = Vector3{t.x, t.y, t.z};
				v->codes = t.codes;
				v->render_frame = frame;
			}
			a &= v->codes;
			o |= v->codes;
			fv = fv->next;
		} while (fv && fv != face->vertices);
	}
	*and_codes = a;
	*or_codes = o;
}

void gr_direct3d_render_face_list(GSolid *solid, Room *, int n, GFace **faces, int first_flag, int second_flag)
{
	if (!gr_d3d.device || !gr_d3d.vb || !gr_d3d.ib || !solid)
		return;
	// Every face handed to the pass counts, whether or not it reaches the screen.
	render_stats.total_faces += n;
	const float pull_in = gr_depth_units(0.05f);
	const float threshold = gr_depth_units(0.5f);
	const bool software_clipping = gr_d3d.software_clipping != 0;
	const bool one_pass = gr_d3d.multitexture || second_flag;
	GrD3dBatch &b = gr_d3d_batch;

	gr_direct3d_flush();
	b.direct_write = true;
	empty_table();
	forget_hints();
	const GrMode base_mode = first_flag    ? gr_mode_face_list_sorted
				 : second_flag ? gr_mode_face_list_deferred
					       : gr_mode_face_list_plain;
	lock_vertices(b.vertex_counter > GR_D3D_FACE_LIST_RESTART);

	LargeClipVertex large[MAX_FACE_CORNERS];
	LargeClipVertex *list_a[GRCLIP_LIST_SIZE], *list_b[GRCLIP_LIST_SIZE];
	BatchVertex out[GRCLIP_LIST_SIZE];
	float out_u[GRCLIP_LIST_SIZE][LARGE_CLIP_MAX_UVS], out_v[GRCLIP_LIST_SIZE][LARGE_CLIP_MAX_UVS];
	DecalPoly *mapped[GR_D3D_FACE_DECALS], *own[GR_D3D_FACE_DECALS];
	FaceLight lights[GR_D3D_FACE_LIGHTS];

	for (int i = 0; i < n; i++) {
		GFace *face = faces[i];
		const int corners = face_corners(face);
		if (corners < 3 || corners > MAX_FACE_CORNERS)
			continue;
		uint8_t and_codes, or_codes;
		gr_direct3d_face_transform(solid, face, &and_codes, &or_codes);
		if (!software_clipping)
			and_codes = or_codes = 0;
		if (and_codes)
			continue;
		const int lightmap = lightmap_surface_bitmap(solid, face->attributes.lightmap_surface);

		if (b.vertex_counter > GR_D3D_BUCKET_FLUSH_VERTICES || gr_d3d_buckets.count > GR_D3D_BUCKET_FLUSH_COUNT) {
			restart_buffers();
			forget_hints();
		}

		int n_mapped = 0, n_own = 0;
		if (face->attributes.flags & (FACE_CLIPPED_DECALS | FACE_COVERING_DECALS)) {
			n_mapped = n_own = GR_D3D_FACE_DECALS;
			decal_get_face_polys(face, solid, mapped, &n_mapped, own, &n_own);
		}

		int n_lights = 0;
		if (face->attributes.flags & FACE_DYNAMIC_LIT) {
			Matrix3 frame;
			frame.set_from_unit_forward(face->plane.normal);
			for (int k = 0; k < gathered_lights.count && n_lights < GR_D3D_FACE_LIGHTS; k++) {
				const Light *l = gathered_lights.lights[k];
				const float d = face->plane.distance(l->pos);
				if (!(-l->radius <= d && d < l->radius))
					continue;
				const float ad = std::fabs(d);
				float intensity = 255.0f - ad * 255.0f / l->radius;
				if (!(intensity > 0.0f))
					intensity = 0.0f;
				else if (intensity > 255.0f)
					intensity = 255.0f;
				auto channel = [intensity](float c) {
					const float x = c * intensity;
					return !(x > 0.0f) ? 0u : x >= 255.0f ? 255u : uint32_t(x);
				};
				lights[n_lights++] =
					FaceLight{l->pos - face->plane.normal * d, frame.rvec, frame.uvec,
						  2.0f * l->radius * std::cos(ad * HALF_PI / l->radius),
						  argb(255, channel(l->r), channel(l->g), channel(l->b))};
			}
		}
		// A vertex carries 12 coordinate pairs: the texture's, the lightmap's,
		// then the lights' before the decals mapped onto the face.
		if (n_mapped > LARGE_CLIP_MAX_UVS - 2 - n_lights)
			n_mapped = LARGE_CLIP_MAX_UVS - 2 - n_lights;
		const int pairs = 2 + n_mapped + n_lights;

		// The corners with every coordinate pair the face's passes need.
		int count = 0;
		{
			const GFaceVertex *fv = face->vertices;
			for (int k = 0; k < corners; k++, fv = fv->next) {
				LargeClipVertex &c = large[k];
				const GVertex *v = fv->vertex;
				c.x = v->view_pos.x;
				c.y = v->view_pos.y;
				c.z = v->view_pos.z;
				c.codes = or_codes ? v->codes : 0;
				c.flags = 0;
				c.n = pairs;
				c.u[0] = fv->u;
				c.v[0] = fv->v;
				c.u[1] = fv->lightmap_u;
				c.v[1] = fv->lightmap_v;
				for (int m = 0; m < n_mapped; m++) {
					c.u[2 + m] = mapped[m]->face_uv[k][0];
					c.v[2 + m] = mapped[m]->face_uv[k][1];
				}
				for (int m = 0; m < n_lights; m++) {
					const Vector3 rel = v->pos - lights[m].centre;
					c.u[2 + n_mapped + m] = rel.dot(lights[m].right) / lights[m].radius + 0.5f;
					c.v[2 + n_mapped + m] = rel.dot(lights[m].up) / lights[m].radius + 0.5f;
				}
				list_a[k] = &c;
			}
		}
		LargeClipVertex **list = list_a;
		count = corners;
		if (or_codes) {
			grclip_reset_large_pool();
			GrClipCodes codes{or_codes, and_codes};
			list = grclip_large_polygon(list_a, list_b, &count, &codes, 0);
			if (count < 3 || codes.and_codes)
				continue;
		}
		for (int k = 0; k < count; k++) {
			const LargeClipVertex &c = *list[k];
			BatchVertex &o = out[k];
			project(&o, c.x, c.y, c.z, c.z);
			o.diffuse = 0xFFFFFFFFu;
			o.u0 = c.u[0];
			o.v0 = c.v[0];
			o.u1 = c.u[1];
			o.v1 = c.v[1];
			for (int m = 0; m < pairs; m++) {
				out_u[k][m] = c.u[m];
				out_v[k][m] = c.v[m];
			}
		}
		render_faces_drawn++;

		// Base pass: one pass that blends texture and lightmap, or the lightmap
		// laid down first (priority 4) and the texture blended over it.
		const int texture = face->attributes.texture;
		if (one_pass) {
			add_pass(SLOT_BASE, out, count, texture, lightmap_or_grey(lightmap), base_mode, 3);
		} else {
			add_pass(SLOT_BASE, out, count, texture, -1, gr_mode_lightmap_multiply, 3);
			for (int k = 0; k < count; k++) {
				out[k].u0 = out_u[k][1];
				out[k].v0 = out_v[k][1];
			}
			add_pass(SLOT_LIGHTMAP, out, count, lightmap_or_grey(lightmap), -1, MODE_SPLIT_LIGHTMAP, 4);
		}
		for (int m = 0; m < n_mapped; m++) {
			const Decal *d = mapped[m]->decal;
			const uint32_t colour = argb(d->alpha, 255, 255, 255);
			for (int k = 0; k < count; k++) {
				out[k].u0 = out_u[k][2 + m];
				out[k].v0 = out_v[k][2 + m];
				out[k].u1 = out_u[k][1];
				out[k].v1 = out_v[k][1];
				out[k].diffuse = colour;
			}
			add_pass(SLOT_MAPPED + m, out, count, d->bitmap, lightmap_or_grey(lightmap), decal_mode(d->flags), 2);
		}
		for (int m = 0; m < n_lights; m++) {
			for (int k = 0; k < count; k++) {
				out[k].u0 = out_u[k][2 + n_mapped + m];
				out[k].v0 = out_v[k][2 + n_mapped + m];
				out[k].diffuse = lights[m].colour;
			}
			add_pass(SLOT_LIGHT + m, out, count, gr_d3d.glow_bitmap, -1, gr_mode_glow, 0);
		}
		if (n_lights > 0)
			face->attributes.flags &= ~FACE_DYNAMIC_LIT;
		if (decals_enabled)
			for (int m = 0; m < n_own; m++)
				add_own_decal(SLOT_OWN + m, own[m], or_codes != 0, pull_in, threshold);
	}
	gr_direct3d_bucket_draw_all();
	b.direct_write = false;
}

void gr_direct3d_render_faces_unlit(GSolid *solid, Room *, int n, GFace **faces, int first_flag, int second_flag)
{
	if (!gr_d3d.device || !solid)
		return;
	const GrMode mode = first_flag || second_flag ? GrMode::make(1, 2, 3, 3, 4, 0) : GrMode::make(1, 2, 3, 0, 4, 0);
	for (int i = 0; i < n; i++) {
		GFace *face = faces[i];
		uint8_t and_codes, or_codes;
		gr_direct3d_face_transform(solid, face, &and_codes, &or_codes);
		if (and_codes)
			continue;
		gr_depth_bias(0);
		if (gr_direct3d_face(solid, face, mode, face_texture_or_blank(face), or_codes)) {
			render_faces_drawn++;
			face->attributes.flags |= FACE_DRAWN_THIS_FRAME;
		}
	}
	for (int i = 0; i < n; i++)
		faces[i]->attributes.flags &= ~FACE_DRAWN_THIS_FRAME;
}

void gr_direct3d_render_solid(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, int outline)
{
	if (!gr_d3d.device || !solid)
		return;
	solid->render_frame++;
	// Faces of see-through textures wait until the others are drawn.
	for (int pass = 0; pass < 2; pass++) {
		for (GFace *f = solid->faces.head; f; f = ilist_next(&solid->faces, f)) {
			const GFaceAttributes &a = f->attributes;
			if ((a.flags & FACE_HIDDEN) || (face_is_portal(&a) && !render_debug_flags.show_portals) ||
			    !gr_direct3d_point_visible(f->plane))
				continue;
			if (face_flag_bit6(a.flags) != (pass == 1))
				continue;
			if (a.lightmap_surface >= 0 && a.lightmap_surface < solid->lightmap_surfaces.count) {
				LightmapSurface *s = static_cast<LightmapSurface *>(solid->lightmap_surfaces.data[a.lightmap_surface]);
				if (s && s->flags) {
					// The surface is relit where the solid stands.
					const Vector3 old_min = s->box_min, old_max = s->box_max;
					math_box_transform(orient ? *orient : mat_identity, pos ? *pos : vec_zero, old_min,
							   old_max, &s->box_min, &s->box_max);
					lightmap_relight_timed(solid, s);
					s->box_min = old_min;
					s->box_max = old_max;
				}
			}
			gr_direct3d_render_solid_face(solid, f, outline);
			if (a.flags & FACE_WARP_TEXTURE)
				warptex_find(a.texture);
		}
	}
	warptex_update_used();
	gr_direct3d_set_texture(0, -1, 0, nullptr, nullptr, 1);
	gr_direct3d_set_texture(1, -1, 0, nullptr, nullptr, 1);
}

void gr_direct3d_render_solid_face(GSolid *solid, GFace *face, int outline)
{
	if (!gr_d3d.device || !solid)
		return;
	uint8_t and_codes, or_codes;
	gr_direct3d_face_transform(solid, face, &and_codes, &or_codes);
	if (and_codes)
		return;
	const int texture = face_texture_or_blank(face);
	const int lightmap = lightmap_surface_bitmap(solid, face->attributes.lightmap_surface);
	if (render_debug_flags.see_through) {
		gr_set_color(127, 127, 127, 63);
		gr_direct3d_face(solid, face, GrMode::make(0, 0, 0, 3, 0, 0), texture, or_codes);
	} else if (render_debug_flags.colour_by_room) {
		const int id = face->room ? face->room->index : 0;
		gr_set_color(64 + (id * 73) % 192, 64 + (id * 151) % 192, 64 + (id * 37) % 192, 255);
		gr_direct3d_face(solid, face, GrMode::make(0, 0, 0, 0, 4, 0), texture, or_codes);
	} else if (lightmap >= 0 && !render_debug_flags.no_lightmaps) {
		gr_direct3d_lightmapped_face();
	} else {
		gr_set_color(255, 255, 255, 255);
		gr_direct3d_face(solid, face, GrMode::make(1, 1, 2, 3, 4, 0), texture, or_codes);
	}
	if (outline) {
		gr_set_color(0, 0, 0, 255);
		gr_direct3d_face_outline(solid, face);
	}
}

void gr_direct3d_face_outline(const GSolid *, const GFace *face)
{
	constexpr int MAX_CORNERS = 25;
	if (!gr_d3d.device || !face->vertices)
		return;
	RenderVertex v[MAX_CORNERS];
	int n = 0;
	const GFaceVertex *fv = face->vertices;
	do {
		gr_direct3d_rotate_vertex(&v[n++], fv->vertex->pos);
		fv = fv->next;
	} while (fv && fv != face->vertices && n < MAX_CORNERS);
	for (int i = 0; i < n; i++) {
		RenderVertex a = v[i], b = v[(i + 1) % n];
		gr_direct3d_3d_line_rotated(&a, &b, gr_mode_flat_zbuf);
	}
}

void gr_direct3d_face_list_outlines(const GSolid *solid)
{
	for (const GFace *f = solid->faces.head; f; f = ilist_next(&solid->faces, f))
		gr_direct3d_face_outline(solid, f);
}

void gr_direct3d_face_highlight(const GFace *face)
{
	if (!gr_d3d.device || !face->vertices)
		return;
	RenderVertex v[GR_D3D_MAX_POLY_VERTICES];
	RenderVertex *list[GR_D3D_MAX_POLY_VERTICES];
	int n = 0;
	const GFaceVertex *fv = face->vertices;
	do {
		if (n >= GR_D3D_MAX_POLY_VERTICES)
			return;
		RenderVertex &r = v[n];
		gr_direct3d_rotate_vertex(&r, fv->vertex->pos);
		r.r = 63;
		r.g = 255;
		r.b = 0;
		r.a = 63;
		list[n++] = &r;
		fv = fv->next;
	} while (fv && fv != face->vertices);
	gr_direct3d_3d_poly(n, list, TMAP_FLAG_RGB | TMAP_FLAG_ALPHA, GrMode::make(0, 0, 0, 3, 1, 0), false, 0.0f);
}
