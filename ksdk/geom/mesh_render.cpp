/*
 * Draws one mesh at one detail level by writing its transformed, lit and fogged vertices straight
 * into the back end's shared buffers. mesh_render picks the level, rebuilds mesh_lighting,
 * refreshes the bone transforms and pushes the mesh's transform; then each usable batch is posed
 * if skinned and goes through draw_batch, which locks a run, fills it and hands it to draw_run.
 * The batches take turns in one static scratch, so its contents hold for the current batch. The
 * transform must be pushed before draw_batch, because facing tests and vertex rotation read
 * gr_view in the mesh's frame.
 */
#include "ksdk/geom/mesh_render.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "g_solid/light.h"
#include "ksdk/ca/anim.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_render.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/render_vertex.h"
#include "ksdk/gr/view.h"
#include "ksdk/math/vector.h"
#include "ksdk/ui/ui.h"

uint8_t mesh_fast_animations = 1;
float mesh_fog_scale = 0.0f;
float mesh_depth_scale = 0.000588f;
uint8_t mesh_render_multiplayer = 0;
MeshLighting mesh_lighting;

namespace {

uint8_t cutscene_lighting = 0;

constexpr GrMode MODE_FLAT = GrMode::make(0, 0, 0, 3, 4, 0);
constexpr GrMode MODE_FLAT_PLAIN = GrMode::make(0, 0, 0, 2, 0, 0);
constexpr GrMode MODE_SKINNED = GrMode::make(1, 2, 3, 3, 5, 0);
constexpr GrMode MODE_EXTRA_PASS = GrMode::make(2, 1, 2, 2, 1, 3);

// Per-vertex scratch shared by every drawing.
struct Scratch {
	Vector3 screen[MESH_RENDER_SCRATCH]; // x, y, 1/z
	Vector3 view[MESH_RENDER_SCRATCH];   // view-space positions, for clipping
	Vector3 posed[MESH_RENDER_SCRATCH];  // skinned: posed positions
	Vector3 normals[MESH_RENDER_SCRATCH]; // skinned: posed normals
	uint8_t codes[MESH_RENDER_SCRATCH];
	uint8_t fog[MESH_RENDER_SCRATCH];
	uint8_t color[MESH_RENDER_SCRATCH][3];
	// Nonzero for a vertex outside the drop bounds; its buffer slot is then left unwritten, so no
	// triangle may refer to it.
	uint8_t off[MESH_RENDER_SCRATCH];
};
Scratch scratch;

enum class ClipMode { neither, clip, drop };

// A bad guard band outranks the caller's flags: triangles are then clipped here even without
// MESH_RENDER_CLIP.
ClipMode clip_mode(int flags)
{
	if (gr_d3d.bad_guard_band)
		return ClipMode::clip;
	if (gr_d3d.software_clipping)
		return (flags & MESH_RENDER_CLIP) ? ClipMode::clip : ClipMode::drop;
	return ClipMode::neither;
}

uint32_t argb(int a, const uint8_t c[3])
{
	return uint32_t(a & 255) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
}

float clamp255(float x)
{
	return !(x > 0.0f) ? 0.0f : (x > 255.0f ? 255.0f : x);
}

// The light-frame matrix carries a direction out: x times its right row plus
// y times its up row plus z times its forward row.
Vector3 out_of(const Matrix3 &m, const Vector3 &d)
{
	return m.rvec * d.x + m.uvec * d.y + m.fvec * d.z;
}

// Where the drawing stands in the shared buffers.
struct BufferRun {
	BatchVertex *vertices = nullptr;
	uint16_t *indices = nullptr;
	int start_vertex = 0, start_index = 0;
	// Room is what was locked, written is what has been used; draw_run advances the shared
	// counters by the latter, so unused clip room is given back.
	int vertex_room = 0, index_room = 0;
	int vertices_written = 0, indices_written = 0;
};

// Reserves a stretch in both buffers and leaves both locked on success; draw_run must follow to
// unlock them. If either buffer lacks room, both counters restart at 0 together, since one flag
// serves both locks. The request must fit empty buffers, which draw_batch checks beforehand.
bool lock_run(BufferRun *run, int vertices, int indices)
{
	GrD3dBatch &b = gr_d3d_batch;
	uint32_t flag = b.append_lock_flag;
	if (b.vertex_counter + vertices > GR_D3D_VERTICES || b.index_counter + indices > GR_D3D_INDICES) {
		b.vertex_counter = b.index_counter = 0;
		flag = b.first_lock_flag;
	} else if (b.vertex_counter == 0) {
		flag = b.first_lock_flag;
	}
	run->start_vertex = b.vertex_counter;
	run->start_index = b.index_counter;
	run->vertex_room = vertices;
	run->index_room = indices;
	run->vertices_written = run->indices_written = 0;
	void *vp = nullptr, *ip = nullptr;
	if (gr_d3d.vb->lock(uint32_t(run->start_vertex * GR_D3D_VERTEX_SIZE), uint32_t(vertices * GR_D3D_VERTEX_SIZE),
			    &vp, flag) != GFX_OK)
		return false;
	if (gr_d3d.ib->lock(uint32_t(run->start_index * 2), uint32_t(indices * 2), &ip, flag) != GFX_OK) {
		// A failure must not leave the vertex buffer locked, as the caller returns without calling
		// draw_run.
		gr_d3d.vb->unlock();
		return false;
	}
	run->vertices = static_cast<BatchVertex *>(vp);
	run->indices = static_cast<uint16_t *>(ip);
	return true;
}

// Unlocks, draws the run's triangles with the extra passes and advances the
// buffer positions.
void draw_run(const BufferRun &run, bool lit, const MeshRenderParams &p, GrMode restore)
{
	GrD3dBatch &b = gr_d3d_batch;
	gr_d3d.vb->unlock();
	gr_d3d.ib->unlock();
	if (run.indices_written > 0 && run.vertices_written > 0) {
		const uint32_t tris = uint32_t(run.indices_written / 3);
		gr_d3d.device->draw_indexed_primitive(GR_D3D_PRIM_TRIANGLES, uint32_t(run.start_vertex),
						      uint32_t(run.vertices_written), uint32_t(run.start_index), tris);
		b.draw_calls++;
		if (lit && p.second_bitmap >= 0) {
			const int passes[2] = {p.second_bitmap, p.third_bitmap};
			// Each extra pass draws the same triangles again with another bitmap. The first
			// negative bitmap ends the loop, so a third without a second has no effect.
			for (int k = 0; k < 2 && passes[k] >= 0; k++) {
				gr_direct3d_set_texture(0, passes[k], 0, nullptr, nullptr, 1);
				gr_direct3d_set_mode(MODE_EXTRA_PASS);
				gr_d3d.device->draw_indexed_primitive(GR_D3D_PRIM_TRIANGLES, uint32_t(run.start_vertex),
								      uint32_t(run.vertices_written),
								      uint32_t(run.start_index), tris);
				b.draw_calls++;
			}
			// A caller that sets its mode once for the whole mesh would otherwise draw its next
			// batch in MODE_EXTRA_PASS; a zero mode word means there is nothing to restore.
			if (restore.word)
				gr_direct3d_set_mode(restore);
		}
	}
	b.vertex_counter = run.start_vertex + run.vertices_written;
	b.index_counter = run.start_index + run.indices_written;
}

struct DrawState {
	const MeshRenderParams *p;
	bool lit;
	bool skinned;
	ClipMode clip;
	float left, right, top, bottom;
	float u_scale, v_scale;
	const uint8_t *colors; // this batch's vertex colours, or none
};

// Expects scr.z to hold 1/z, as project leaves it: depth and rhw are both scaled from it. Fog
// travels in the top byte of the specular colour, and both texture coordinate sets get the same
// scaled values.
void write_vertex(BatchVertex *o, const Vector3 &scr, uint8_t fog, const uint8_t col[3], float u, float v,
		  const DrawState &s)
{
	o->x = scr.x;
	o->y = scr.y;
	o->z = mesh_lod_scale(scr.z);
	o->rhw = scr.z * gr_d3d.rhw_scale;
	o->diffuse = argb(s.p->alpha, col);
	o->specular = uint32_t(fog) << 24;
	o->u0 = u * s.u_scale;
	o->v0 = v * s.v_scale;
	o->u1 = o->u0;
	o->v1 = o->v0;
}

// Perspective divide into screen pixels, keeping 1/z as the third component. With x_offset and
// x_scale both 320, a point at x = z / 2 lands on 320 + 320 * 0.5 = 480. A depth of exactly 0 uses
// FLT_MAX in place of dividing by zero.
void project(const Vector3 &view, Vector3 *scr)
{
	const GrView &v = gr_view;
	const float r = view.z == 0.0f ? FLT_MAX : 1.0f / view.z;
	scr->x = v.x_offset + v.x_scale * view.x * r;
	scr->y = v.y_offset + v.y_scale * view.y * r;
	scr->z = r;
}

// Clips one triangle against the view and adds it as a fan when the run's
// reserved room allows.
void clip_triangle(BufferRun *run, const int idx[3], const MeshBatch &batch, const DrawState &s)
{
	RenderVertex verts[3];
	RenderVertex *list_a[GRCLIP_LIST_SIZE], *list_b[GRCLIP_LIST_SIZE];
	GrClipCodes codes{0, 0xFF};
	for (int k = 0; k < 3; k++) {
		const int i = idx[k];
		RenderVertex &rv = verts[k];
		std::memset(&rv, 0, sizeof rv);
		rv.x = scratch.view[i].x;
		rv.y = scratch.view[i].y;
		rv.z = scratch.view[i].z;
		rv.codes = scratch.codes[i];
		rv.u = batch.uvs[i * 2];
		rv.v = batch.uvs[i * 2 + 1];
		rv.r = scratch.color[i][0];
		rv.g = scratch.color[i][1];
		rv.b = scratch.color[i][2];
		rv.a = uint8_t(s.p->alpha);
		// The corner carries its batch index in the spare bytes, so that a corner surviving the
		// clipper can reuse the vertex draw_batch already wrote.
		const uint16_t index = uint16_t(i);
		std::memcpy(rv.spare, &index, 2);
		codes.or_codes |= rv.codes;
		codes.and_codes &= rv.codes;
		list_a[k] = &rv;
	}
	grclip_reset_pool();
	int n = 3;
	RenderVertex **out = grclip_polygon(list_a, list_b, &n, &codes, GRCLIP_ATTR_UV | GRCLIP_ATTR_RGB);
	if (n < 3 || codes.and_codes)
		return;
	// A fan of n corners needs 3 * (n - 2) indices: 5 corners make 3 triangles and 9 indices.
	// Counting all n as new vertices errs on the high side, since surviving corners add none.
	if (run->vertices_written + n > run->vertex_room || run->indices_written + 3 * (n - 2) > run->index_room)
		return;
	uint16_t fan[GRCLIP_LIST_SIZE];
	for (int k = 0; k < n; k++) {
		const RenderVertex *rv = out[k];
		if (!(rv->flags & GR_VERTEX_TEMPORARY)) {
			uint16_t index;
			std::memcpy(&index, rv->spare, 2);
			fan[k] = index;
			continue;
		}
		// A corner made by the clipper has no screen position yet, so it is projected and fogged
		// from its own depth and appended behind the batch's vertices.
		Vector3 scr;
		project(Vector3{rv->x, rv->y, rv->z}, &scr);
		const uint8_t col[3] = {rv->r, rv->g, rv->b};
		write_vertex(&run->vertices[run->vertices_written], scr, mesh_fog_alpha(rv->z), col, rv->u, rv->v, s);
		fan[k] = uint16_t(run->vertices_written++);
	}
	const uint16_t base = uint16_t(run->start_vertex);
	for (int k = 1; k + 1 < n; k++) {
		run->indices[run->indices_written++] = uint16_t(base + fan[0]);
		run->indices[run->indices_written++] = uint16_t(base + fan[k]);
		run->indices[run->indices_written++] = uint16_t(base + fan[k + 1]);
	}
}

// One batch: its vertices transformed, lit, fogged and projected, its
// triangles culled, clipped or dropped, and drawn. positions and normals are
// the posed ones for a skinned mesh.
void draw_batch(const MeshBatch &batch, const Vector3 *positions, const Vector3 *normals, const DrawState &s,
		GrMode restore)
{
	const int vc = batch.vertex_count;
	const int tc = batch.triangle_count;
	const bool clipping = s.clip == ClipMode::clip;
	const bool dropping = s.clip == ClipMode::drop;
	const int extra = clipping ? MESH_RENDER_CLIP_ROOM : 0;
	if (vc > MESH_RENDER_SCRATCH || vc + extra > GR_D3D_VERTICES || 3 * tc + extra > GR_D3D_INDICES)
		return; // refused at load; never overrun
	BufferRun run;
	if (!lock_run(&run, vc + extra, 3 * tc + extra))
		return;
	const GrView &view = gr_view;
	for (int i = 0; i < vc; i++) {
		const int d = batch.duplicates ? batch.duplicates[i] : 0;
		// A duplicate counts back to an earlier vertex and copies its results: d = 2 at vertex 7
		// copies vertex 5. An offset reaching before the batch fails d <= i and the vertex is
		// worked out normally. Texture coordinates are still read per vertex below.
		if (d > 0 && d <= i) {
			const int o = i - d;
			scratch.screen[i] = scratch.screen[o];
			scratch.view[i] = scratch.view[o];
			scratch.codes[i] = scratch.codes[o];
			scratch.fog[i] = scratch.fog[o];
			std::memcpy(scratch.color[i], scratch.color[o], 3);
			scratch.off[i] = scratch.off[o];
		} else {
			RenderVertex rv;
			gr_direct3d_rotate_vertex(&rv, positions[i]);
			const Vector3 vp{rv.x, rv.y, rv.z};
			scratch.view[i] = vp;
			scratch.codes[i] = clipping ? rv.codes : 0;
			scratch.fog[i] = mesh_fog_alpha(vp.z);
			project(vp, &scratch.screen[i]);
			const Vector3 &scr = scratch.screen[i];
			// Written as a negated conjunction so that a NaN coordinate counts as off; the depth
			// test catches points behind the eye, whose projection could land inside the bounds.
			scratch.off[i] = dropping && !(s.left < scr.x && scr.x < s.right && s.top < scr.y &&
						       scr.y < s.bottom && vp.z >= 0.0f);
			if (!s.lit)
				std::memcpy(scratch.color[i], s.p->flat_color, 3);
			else if (s.colors)
				std::memcpy(scratch.color[i], s.colors + i * 3, 3);
			else
				mesh_vertex_color(normals[i], scratch.color[i]);
		}
		if (scratch.off[i])
			continue;
		write_vertex(&run.vertices[i], scratch.screen[i], scratch.fog[i], scratch.color[i], batch.uvs[i * 2],
			     batch.uvs[i * 2 + 1], s);
	}
	// Counts unwritten slots too: triangle indices are batch indices plus the start, and vertices
	// made by clipping must land after them.
	run.vertices_written = vc;
	const Vector3 eye = view.eye;
	for (int t = 0; t < tc; t++) {
		const MeshTriangle &tri = batch.triangles[t];
		const int idx[3] = {tri.v[0], tri.v[1], tri.v[2]};
		if (idx[0] >= vc || idx[1] >= vc || idx[2] >= vc)
			continue;
		if (dropping && (scratch.off[idx[0]] | scratch.off[idx[1]] | scratch.off[idx[2]]))
			continue;
		const uint8_t c0 = scratch.codes[idx[0]], c1 = scratch.codes[idx[1]], c2 = scratch.codes[idx[2]];
		// A bit common to all three corners puts the entire triangle outside one plane; with
		// differing bits it may still cross the view and goes to clip_triangle.
		if (clipping && (c0 & c1 & c2))
			continue;
		if (!(tri.flags & MESH_TRIANGLE_TWO_SIDED)) {
			const Vector3 &p0 = positions[idx[0]], &p1 = positions[idx[1]], &p2 = positions[idx[2]];
			float facing;
			// Stored planes describe the unposed mesh, so a skinned one derives its normal from
			// the posed corners. Only the sign matters, hence no normalising: corners (0,0,0),
			// (0,1,0), (1,0,0) give (0,0,-1), and an eye at (0,0,-5) yields 5, facing. An edge-on
			// triangle yields 0 and is culled.
			if (!s.skinned && batch.planes)
				facing = batch.planes[t].normal.dot(eye) + batch.planes[t].d;
			else
				facing = (p1 - p0).cross(p2 - p1).dot(eye - p0);
			if (!(facing > 0.0f))
				continue;
		}
		if (clipping && (c0 | c1 | c2)) {
			clip_triangle(&run, idx, batch, s);
			continue;
		}
		run.indices[run.indices_written++] = uint16_t(run.start_vertex + idx[0]);
		run.indices[run.indices_written++] = uint16_t(run.start_vertex + idx[1]);
		run.indices[run.indices_written++] = uint16_t(run.start_vertex + idx[2]);
	}
	draw_run(run, s.lit, *s.p, restore);
}

// Poses a skinned batch into the scratch: up to four bones a vertex, weights
// in 256ths, normals normalised for lighting.
void pose_batch(const MeshBatch &batch, const Vector3 *positions, const CharacterInstance *inst)
{
	for (int i = 0; i < batch.vertex_count; i++) {
		Vector3 p{0.0f, 0.0f, 0.0f}, n{0.0f, 0.0f, 0.0f};
		const MeshVertexWeights *w = batch.weights ? &batch.weights[i] : nullptr;
		if (!w) {
			p = positions[i];
			n = batch.normals[i];
		} else {
			// The first zero weight ends the list, so weights must be packed to the front. Weights
			// 192 and 64 blend to 0.75 and 0.25 of their bones after the division by 256.
			for (int k = 0; k < 4 && w->weight[k]; k++) {
				const Matrix43 &m = inst->skin[w->bone[k] < CHARACTER_MAX_BONES ? w->bone[k] : 0];
				const float f = float(w->weight[k]);
				Vector3 q;
				m.transform_point(&q, positions[i]);
				p += q * f;
				n += batch.normals[i].unrotated(m.orient) * f;
			}
			p *= 1.0f / 256.0f;
			n *= 1.0f / 256.0f;
		}
		const float len = n.length();
		// Opposed bone rotations can cancel a normal to zero; it stays zero and receives ambient
		// light alone.
		if (len > 0.0f)
			n /= len;
		scratch.posed[i] = p;
		scratch.normals[i] = n;
	}
}

// The morph of the first playing animation that has morph keys, applied to a
// copy of the batch's positions; none when no animation morphs.
const Vector3 *morphed_positions(const MeshBatch &batch, const MeshDetailLevel &level, CharacterInstance *inst)
{
	if (!inst || !inst->base || !batch.morph_map || level.morph_vertex_count <= 0)
		return nullptr;
	for (int k = 0; k < inst->playing_count; k++) {
		const CharPlaying &pl = inst->playing[k];
		// Weight decides merely whether an animation is considered; the morph is evaluated at the
		// animation's time and not scaled by weight.
		if (pl.weight == 0.0f)
			continue;
		if (pl.anim < 0 || pl.anim >= inst->base->anim_count)
			continue;
		const int slot = inst->base->anims[pl.anim];
		if (slot < 0 || !anim_has_morph(slot))
			continue;
		Vector3 *copy = charinst_morph_scratch();
		if (!copy)
			return nullptr;
		std::memcpy(copy, batch.positions, size_t(batch.vertex_count) * sizeof(Vector3));
		anim_eval_morph(slot, copy, batch.vertex_count, pl.time, batch.morph_map, level.morph_vertex_count);
		return copy;
	}
	return nullptr;
}

} // namespace

void mesh_render_set_flag(uint8_t on)
{
	cutscene_lighting = on;
}

// Flat flags win over an explicit lod, which wins over the cutscene flag; distance comes last. The
// search runs from coarsest to finest and takes the first level whose switch distance has been
// reached: with distances 0, 10, 30 and a distance of 12 it gives level 1, while a skinned mesh in
// multiplayer measures 12 * 2.5 = 30 and gets level 2. mesh_detail_option is the finest level this
// search may return.
int mesh_render_detail_level(const MeshDetailList *list, const Vector3 &pos, int flags, bool skinned, int lod)
{
	const int count = list->level_count;
	if (count <= 1)
		return 0;
	if (flags & (MESH_RENDER_FLAT | MESH_RENDER_FLAT_PLAIN))
		return count - 1;
	if (lod >= 0)
		return lod < count ? lod : count - 1;
	if (cutscene_lighting)
		return 0;
	int lowest = mesh_detail_option;
	if (lowest > count - 1)
		lowest = count - 1;
	if (lowest < 0)
		lowest = 0;
	float distance = gr_distance_scale(pos);
	if (skinned && mesh_render_multiplayer)
		distance *= 2.5f;
	for (int l = count - 1; l >= lowest; l--)
		if (list->switch_distances[l] <= distance)
			return l;
	return lowest;
}

void mesh_render_setup_lighting(const MeshRenderParams &p, const Vector3 &pos, const Matrix3 &orient)
{
	MeshLighting &L = mesh_lighting;
	const float red = p.color[0], green = p.color[1], blue = p.color[2];
	const float brightness = 0.33f * red + 0.66f * green + 0.33f * blue;
	float ar, ag, ab;
	light_get_ambient(&ar, &ag, &ab);
	L.ambient[0] = ar * 255.0f;
	L.ambient[1] = ag * 255.0f;
	L.ambient[2] = ab * 255.0f;

	float scale = 1.3f;
	if (cutscene_lighting) {
		scale = 1.95f;
		// The fixed direction skips out_of, so light_orient does not turn the key light during
		// cutscenes.
		L.dir[0] = Vector3{0.33686f, 0.421076f, 0.842151f};
	} else {
		L.dir[0] = out_of(p.light_orient, Vector3{0.455842f, 0.569802f, 0.683768f});
	}
	L.color[0][0] = clamp255(scale * red);
	L.color[0][1] = clamp255(scale * green);
	L.color[0][2] = clamp255(scale * blue);

	// This vector is two thirds long, not unit length, so a normal facing it squarely takes two
	// thirds of the fill colour.
	L.dir[1] = out_of(p.light_orient, Vector3{-0.444444f, -0.222222f, -0.444444f});
	L.color[1][0] = (brightness + green) * 0.5625f;
	L.color[1][1] = (brightness + green) * 0.5625f;
	L.color[1][2] = (brightness + blue) * 0.5625f;

	// A zero direction makes its dot product 0 for any normal, so the early returns below leave
	// the mesh without a dynamic light.
	L.dir[2] = Vector3{0.0f, 0.0f, 0.0f};
	L.color[2][0] = L.color[2][1] = L.color[2][2] = 0.0f;
	if (mesh_detail_option != 0 || !gathered_lights.valid)
		return;
	const Light *best = nullptr;
	float best_sq = 0.0f;
	for (int i = 0; i < gathered_lights.count; i++) {
		const Light *l = gathered_lights.lights[i];
		if (!l || !l->dynamic)
			continue;
		const float sq = vec_dist_squared(l->pos, pos);
		// Keeps the nearest light whose radius reaches pos; on equal distances the earlier entry
		// stays.
		if (sq > l->radius * l->radius || (best && !(sq < best_sq)))
			continue;
		best = l;
		best_sq = sq;
	}
	if (!best || !(best->radius > 0.0f))
		return;
	Vector3 to = best->pos - pos;
	float len = to.length();
	if (len > 0.0f)
		to /= len;
	if (p.flags & MESH_RENDER_LIGHT_ABOVE) {
		// Replacing y on the unit vector changes its length, hence the second normalising; y = 0.5
		// guarantees a nonzero length even for a light exactly at pos.
		to.y = 0.5f;
		to /= to.length();
	}
	L.dir[2] = to.rotated(orient);
	// Falls off linearly to 0 at the radius: distance 5 with radius 10 gives (1 - 0.5) * 255 =
	// 127.5.
	const float f = (1.0f - std::sqrt(best_sq / (best->radius * best->radius))) * 255.0f;
	L.color[2][0] = f * best->r;
	L.color[2][1] = f * best->g;
	L.color[2][2] = f * best->b;
}

void mesh_vertex_color(const Vector3 &n, uint8_t out[3])
{
	const MeshLighting &L = mesh_lighting;
	float dots[3];
	for (int k = 0; k < 3; k++) {
		// A light behind the surface gives a negative product, which is cut to 0 so that it cannot
		// darken the vertex.
		const float d = n.dot(L.dir[k]);
		dots[k] = d > 0.0f ? d : 0.0f;
	}
	for (int c = 0; c < 3; c++) {
		float v = L.color[2][c] * dots[2] + L.color[1][c] * dots[1] + L.color[0][c] * dots[0] + L.ambient[c];
		if (v > 255.0f)
			v = 255.0f;
		out[c] = float_to_byte(v);
	}
}

void mesh_render(const MeshDetailList *list, const Vector3 *pos, const Matrix3 *orient, CharacterInstance *inst,
		 const MeshRenderParams *params)
{
	if (!list || list->level_count <= 0 || !pos || !orient || !gr_d3d.device || !gr_d3d.vb || !gr_d3d.ib)
		return;
	MeshRenderParams p = params ? *params : MeshRenderParams();
	const bool skinned = inst != nullptr;
	const bool flat = (p.flags & (MESH_RENDER_FLAT | MESH_RENDER_FLAT_PLAIN)) != 0;

	const int level_index = mesh_render_detail_level(list, *pos, p.flags, skinned, p.lod);
	// Without MESH_RENDER_KEEP_TINT or caller-supplied colours, the tint follows the ambient
	// light. This has to precede the lighting set-up, which derives the key and fill colours from
	// it.
	if (!(p.flags & MESH_RENDER_KEEP_TINT) && !p.level_colors[0] && !p.level_colors[1] && !p.level_colors[2]) {
		float ar, ag, ab;
		light_get_ambient(&ar, &ag, &ab);
		p.color[0] = uint8_t(clamp255(ar * 255.0f));
		p.color[1] = uint8_t(clamp255(ag * 255.0f));
		p.color[2] = uint8_t(clamp255(ab * 255.0f));
	}
	mesh_render_setup_lighting(p, *pos, *orient);
	if (flat && !(p.flags & MESH_RENDER_KEEP_FLAT_COLOR))
		p.flat_color[0] = p.flat_color[1] = p.flat_color[2] = 0;

	const MeshDetailLevel *level = list->levels[level_index];
	if (!level)
		return;
	const uint8_t *colors = level_index < MESH_RENDER_LEVELS ? p.level_colors[level_index] : nullptr;
	int textures[MESH_MAX_TEXTURES];
	for (int t = 0; t < MESH_MAX_TEXTURES; t++) {
		textures[t] = level->textures[t];
		// An override is looked up by material, not by texture slot; a slot without a material
		// becomes -1 and its batches are skipped.
		if (p.texture_override && t < level->texture_count) {
			const int m = level->texture_materials[t];
			textures[t] = m >= 0 ? p.texture_override[m] : -1;
		}
	}

	if (skinned) {
		// At coarser levels skin_toggle alternates, so one drawing refreshes the skin and the next
		// reuses it. The finest level refreshes each time and leaves the toggle set.
		const bool fast = mesh_fast_animations && level_index > 0;
		if (!fast || !inst->skin_toggle) {
			charinst_update_skin(inst);
			inst->skin_toggle = 1;
		} else {
			inst->skin_toggle = 0;
		}
	}

	// Flushing precedes the switch to direct writing, after which lock_run and draw_run move the
	// shared batch counters themselves.
	gr_direct3d_flush();
	GrD3dBatch &gb = gr_d3d_batch;
	const bool was_direct = gb.direct_write;
	gb.direct_write = true;
	gr_direct3d_push_transform(*pos, *orient);

	DrawState s;
	s.p = &p;
	s.lit = !flat;
	s.skinned = skinned;
	s.clip = clip_mode(p.flags);
	// Dropping is for a device that clips a triangle itself as long as its
	// corners lie within the device's guard band (a band that does not cover
	// the screen has every triangle clipped here instead): a corner past the
	// screen's edge but within the band is drawn and left to the device; only
	// one beyond the band, or behind the eye, drops its triangle. Bounded by
	// the screen alone, a body seen from close by or through a zoomed view,
	// whose triangles all reach past the edges, was not drawn at all.
	const GrView &v = gr_view;
	const GfxCaps &band = gr_d3d.caps;
	s.left = std::min(float(v.clip_x), band.guard_band_left);
	s.right = std::max(float(v.clip_x) + 2.0f * v.cx, band.guard_band_right);
	s.top = std::min(float(v.clip_y), band.guard_band_top);
	s.bottom = std::max(float(v.clip_y) + 2.0f * v.cy, band.guard_band_bottom);
	s.colors = nullptr;

	GrMode whole;
	if (flat)
		whole = (p.flags & MESH_RENDER_FLAT) ? MODE_FLAT : MODE_FLAT_PLAIN;
	else if (skinned)
		whole = MODE_SKINNED;
	if (flat || skinned) {
		gr_direct3d_set_mode(whole);
		if (flat)
			gr_direct3d_set_texture(0, -1, 0, nullptr, nullptr, 1);
	}

	const uint8_t *next_colors = colors;
	for (int bi = 0; bi < level->batch_count; bi++) {
		const MeshBatch &batch = level->batches[bi];
		// The colour pointer moves on before any skip: the colours cover the level's batches in
		// order, so a skipped batch must still use up its three bytes per vertex.
		const uint8_t *batch_colors = next_colors;
		if (next_colors)
			next_colors += size_t(batch.vertex_count) * 3;
		if (batch.texture < 0 || batch.triangle_count == 0 || batch.vertex_count == 0 ||
		    batch.texture >= MESH_MAX_TEXTURES)
			continue;
		const int texture = textures[batch.texture];
		if (texture < 0)
			continue;
		s.u_scale = s.v_scale = 1.0f;
		if (!flat) {
			if (!skinned)
				gr_direct3d_set_mode(batch.render_mode);
			if (!gr_direct3d_set_texture(0, texture, 0, &s.u_scale, &s.v_scale, 1) && skinned)
				continue;
		}
		s.colors = batch_colors;
		const Vector3 *positions = batch.positions;
		const Vector3 *normals = batch.normals;
		if (skinned) {
			// draw_batch checks this as well, but pose_batch writes the scratch first.
			if (batch.vertex_count > MESH_RENDER_SCRATCH)
				continue;
			const Vector3 *morphed = level_index == 0 ? morphed_positions(batch, *level, inst) : nullptr;
			pose_batch(batch, morphed ? morphed : batch.positions, inst);
			positions = scratch.posed;
			normals = scratch.normals;
		}
		draw_batch(batch, positions, normals, s, flat || skinned ? whole : batch.render_mode);
	}

	gr_direct3d_pop_transform();
	// Restores the earlier value rather than false, so a caller already writing directly stays in
	// that state.
	gb.direct_write = was_direct;
}

// A scale of 0.5 at z = 101 gives 204.5, which rounds to 204; 255 means no fog.
uint8_t mesh_fog_alpha(float z)
{
	float alpha = 255.0f - mesh_fog_scale * z;
	// A NaN depth counts as fully fogged.
	if (!(alpha > 0.0f))
		return 0;
	if (alpha > 255.0f)
		alpha = 255.0f;
	return static_cast<uint8_t>(std::nearbyint(alpha));
}

float mesh_lod_scale(float rhw)
{
	return rhw * mesh_depth_scale;
}
