/*
 * Turns the game's 3D draw calls into calls on the Direct3D back end, and drops them with a
 * neutral answer in any other API mode. Simple wrappers only test the mode and pass their
 * arguments on; the rest first work out geometry here, such as clipped screen outlines, box edges
 * or quads turned to the viewer. Those helpers mostly draw through the simpler wrappers, so the
 * mode test still covers them. Colour and bitmap come from the shared gr_screen record where a
 * call takes none, so they must be set beforehand.
 */
#include "ksdk/gr/gr3d.h"

#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_effect.h"
#include "ksdk/gr/directx/gr_direct3d_faces.h"
#include "ksdk/gr/directx/gr_direct3d_facelist.h"
#include "ksdk/gr/directx/gr_direct3d_room.h"
#include "ksdk/gr/directx/gr_direct3d_shapes.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grclip.h"
#include "ksdk/gr/render_vertex.h"
#include "ksdk/gr/view.h"

namespace {

// Reads the mode at each call instead of keeping a copy, so the wrappers follow a change of mode
// at once.
bool d3d()
{
	return gr_screen.mode == GR_API_DIRECT3D;
}

// Null until gr_3d_set_fog_push installs a hook, so it is tested before each use.
void (*fog_push)(int off) = nullptr;

// A clipped list mixes the caller's vertices with ones the clipper made. Only the flagged ones
// belong to the pool; the others must stay untouched. An n of 0 or less frees nothing.
void free_temporaries(RenderVertex **list, int n)
{
	for (int i = 0; i < n; i++)
		if (list[i]->flags & GR_VERTEX_TEMPORARY)
			grclip_free_vertex(list[i]);
}

} // namespace

// ---- forwarders ----

bool gr_3d_line_rotated(RenderVertex *a, RenderVertex *b, GrMode mode)
{
	// The && keeps the back end from being reached without a device. False can therefore mean
	// either no device or a refusal by the back end.
	return d3d() && gr_direct3d_3d_line_rotated(a, b, mode);
}

bool gr_3d_line(const Vector3 &a, const Vector3 &b, GrMode mode)
{
	return d3d() && gr_direct3d_3d_line(a, b, mode);
}

bool gr_3d_poly(int n, RenderVertex **verts, int tmap_flags, GrMode mode, bool fixed_depth, float depth)
{
	return d3d() && gr_direct3d_3d_poly(n, verts, tmap_flags, mode, fixed_depth, depth);
}

bool gr_3d_textured_poly(int bitmap, int n, const Vector3 *points, const Vector2 *uvs, GrMode mode, Color color)
{
	return d3d() && gr_direct3d_3d_textured_poly(bitmap, n, points, uvs, mode, color.r, color.g, color.b, color.a);
}

void gr_3d_tetrahedron(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const Vector3 &p3)
{
	if (d3d())
		gr_direct3d_3d_tetrahedron(p0, p1, p2, p3);
}

void gr_3d_arrow_head(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b)
{
	if (d3d())
		gr_direct3d_3d_arrow_head(x1, y1, z1, x2, y2, z2, r, g, b);
}

// ---- sprites, beams, shapes and effects ----

bool gr_3d_bitmap(const Vector3 &point, float angle, float radius, GrMode mode)
{
	return d3d() && gr_direct3d_3d_bitmap(point, angle, radius, mode);
}

bool gr_3d_bitmap_angle(const Vector3 &point, float angle, float width, float height, GrMode mode)
{
	return d3d() && gr_direct3d_3d_bitmap_angle(point, angle, width, height, mode);
}

bool gr_3d_bitmap_oriented(const Vector3 &position, const Matrix3 &orient, float size, GrMode mode)
{
	return d3d() && gr_direct3d_3d_bitmap_oriented(position, orient, size, mode);
}

bool gr_3d_beam(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode)
{
	return d3d() && gr_direct3d_3d_beam(p1, p2, width, mode);
}

void gr_3d_beam_or_bitmap(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode)
{
	if (d3d())
		gr_direct3d_3d_beam_or_bitmap(p1, p2, width, mode);
}

void gr_3d_beam_or_bitmap2(const Vector3 &p1, const Vector3 &p2, float width, GrMode mode)
{
	if (d3d())
		gr_direct3d_3d_beam_or_bitmap2(p1, p2, width, mode);
}

float gr_3d_tracer(const Vector3 &p1, const Vector3 &p2, float r1, float r2, GrMode mode, float max_screen_length)
{
	// The order changes here: the back end wants each radius straight after its own point.
	return d3d() ? gr_direct3d_3d_tracer(p1, r1, p2, r2, mode, max_screen_length) : 0.0f;
}

void gr_3d_bolt(const GrBolt &bolt, const Vector3 &eye, bool steady)
{
	if (d3d())
		gr_direct3d_3d_bolt(bolt, eye, steady);
}

void gr_3d_debris_chunk(const DelvexDebrisChunk &chunk, int alpha)
{
	if (d3d())
		gr_direct3d_3d_debris_chunk(chunk, alpha);
}

bool gr_3d_glass_shard(const GrGlassShard &shard)
{
	return d3d() && gr_direct3d_3d_glass_shard(shard);
}

bool gr_3d_wire_cylinder(const Vector3 &position, const Matrix3 &orient, float radius, float height, GrMode mode)
{
	return d3d() && gr_direct3d_3d_wire_cylinder(position, orient, radius, height, mode);
}

bool gr_3d_wire_sphere(const Vector3 &centre, float radius, GrMode mode)
{
	return d3d() && gr_direct3d_3d_wire_sphere(centre, radius, mode);
}

void gr_3d_arrow(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b)
{
	if (d3d())
		gr_direct3d_3d_arrow(x1, y1, z1, x2, y2, z2, r, g, b);
}

void gr_3d_effect_mesh_object(EffectObjectInstance *inst, float time)
{
	if (d3d())
		gr_direct3d_effect_mesh_object(inst, time);
}

void gr_3d_effect_particles(EffectObjectInstance *inst, float time)
{
	if (d3d())
		gr_direct3d_effect_billboard(inst, time);
}

void gr_3d_effect_part(EffectObjectInstance *inst)
{
	if (d3d())
		gr_direct3d_effect_sprite(inst);
}

void gr_3d_render_effect_strip(const EffectStrip &strip, GrMode mode)
{
	if (d3d())
		gr_direct3d_effect_strip(strip, mode);
}

void gr_3d_effect_particle(EffectEmitterInstance *system, int index, float time)
{
	if (d3d())
		gr_direct3d_effect_particle(system, index, time);
}

// ---- calls with their own work ----

int gr_3d_project_poly(int n, RenderVertex **verts, Vector2 *out)
{
	// The limit applies to the points going in. Cutting off a corner can add points, so the count
	// returned may be larger than the n passed.
	if (!d3d() || n > GR_3D_MAX_POLY_POINTS)
		return 0;
	RenderVertex *list_a[GRCLIP_LIST_SIZE], *list_b[GRCLIP_LIST_SIZE];
	// The neutral starts for OR and AND. Vertices with codes 1 and 3 give or_codes 3 and and_codes
	// 1.
	GrClipCodes codes{0, 0xFF};
	for (int i = 0; i < n; i++) {
		list_a[i] = verts[i];
		codes.or_codes |= verts[i]->codes;
		codes.and_codes &= verts[i]->codes;
	}
	// A bit set in every vertex puts the whole polygon outside one same boundary, so nothing of it
	// can show. An n of 0 ends here too, as and_codes is still 0xFF.
	if (codes.and_codes)
		return 0;
	RenderVertex **list = list_a;
	// With no bit set in any vertex the polygon is wholly inside, and the caller's own vertices
	// are projected without a copy.
	if (codes.or_codes) {
		// The clipper works between the two lists and updates n and codes; only the pointer it
		// returns tells which list holds the result.
		list = grclip_polygon(list_a, list_b, &n, &codes, 0);
		// What the clipper made goes back to its pool whatever the outcome,
		// so that a scene of many such polygons does not run it dry.
		if (n <= 0 || codes.and_codes) {
			free_temporaries(list, n);
			return 0;
		}
	}
	int count = 0;
	for (int i = 0; i < n; i++) {
		// One vertex that can't be projected voids the whole outline. The loop breaks instead of
		// returning so that the temporaries are still freed; points already written to out then
		// mean nothing.
		if (gr_project_vertex(list[i]) & GR_VERTEX_BEHIND) {
			count = 0;
			break;
		}
		out[count++] = Vector2{list[i]->sx, list[i]->sy};
	}
	free_temporaries(list, n);
	return count;
}

// Measures the clipped faces and not the bare corners, since a corner behind the eye has no usable
// screen position. On false the four outputs are left unwritten.
bool gr_box_screen_rect(const Vector3 &min, const Vector3 &max, float *left, float *top, float *right, float *bottom)
{
	if (!d3d())
		return false;
	const Vector3 corners[8] = {
		{min.x, min.y, min.z}, {max.x, min.y, min.z}, {max.x, max.y, min.z}, {min.x, max.y, min.z},
		{min.x, min.y, max.z}, {max.x, min.y, max.z}, {max.x, max.y, max.z}, {min.x, max.y, max.z},
	};
	RenderVertex v[8];
	uint8_t and_codes = 0xFF;
	for (int i = 0; i < 8; i++)
		and_codes &= gr_rotate_vertex(&v[i], corners[i]);
	// All eight corners share an outside bit, so no face needs to be tried.
	if (and_codes)
		return false;
	// Indices into corners, each face going round its edge; {1, 2, 6, 5} is the max.x side, for
	// example.
	static constexpr int FACES[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {7, 6, 2, 3},
					    {0, 1, 5, 4}, {1, 2, 6, 5}, {4, 7, 3, 0}};
	bool any = false;
	for (const auto &face : FACES) {
		RenderVertex *list[4] = {&v[face[0]], &v[face[1]], &v[face[2]], &v[face[3]]};
		Vector2 pts[GR_3D_MAX_POLY_POINTS];
		const int n = gr_3d_project_poly(4, list, pts);
		for (int i = 0; i < n; i++) {
			// The first point found seeds all four bounds, so the caller's old values are never
			// read.
			if (!any) {
				*left = *right = pts[i].x;
				*top = *bottom = pts[i].y;
				any = true;
			}
			*left = pts[i].x < *left ? pts[i].x : *left;
			*right = pts[i].x > *right ? pts[i].x : *right;
			*top = pts[i].y < *top ? pts[i].y : *top;
			*bottom = pts[i].y > *bottom ? pts[i].y : *bottom;
		}
	}
	return any;
}

namespace {

// Corners 0 to 3 on the lower face, 4 to 7 above them in the same order.
void wire_box_edges(const Vector3 (&c)[8], GrMode mode)
{
	// The modulo closes each ring: i = 3 joins corner 3 to 0 and corner 7 to 4.
	for (int i = 0; i < 4; i++) {
		gr_3d_line(c[i], c[(i + 1) % 4], mode);
		gr_3d_line(c[4 + i], c[4 + (i + 1) % 4], mode);
	}
	// The four uprights bring the total to 12 edges.
	for (int i = 0; i < 4; i++)
		gr_3d_line(c[i], c[i + 4], mode);
}

} // namespace

void gr_3d_wire_box(const Vector3 &min, const Vector3 &max, GrMode mode)
{
	// Each ring runs round x and z at one height, as wire_box_edges expects. This is not the
	// corner order of gr_box_screen_rect.
	const Vector3 c[8] = {
		{min.x, min.y, min.z}, {max.x, min.y, min.z}, {max.x, min.y, max.z}, {min.x, min.y, max.z},
		{min.x, max.y, min.z}, {max.x, max.y, min.z}, {max.x, max.y, max.z}, {min.x, max.y, max.z},
	};
	wire_box_edges(c, mode);
}

void gr_3d_wire_box_oriented(const Vector3 &centre, const Matrix3 &axes, const Vector3 &size, GrMode mode)
{
	// size is the full extent, so each axis takes half: with a unit rvec, size.x = 4 reaches 2 to
	// either side of the centre.
	const Vector3 hx = axes.rvec * (size.x * 0.5f);
	const Vector3 hy = axes.uvec * (size.y * 0.5f);
	const Vector3 hz = axes.fvec * (size.z * 0.5f);
	const Vector3 low = centre - hy, high = centre + hy;
	const Vector3 c[8] = {
		low - hx - hz,	low + hx - hz,	low + hx + hz,	low - hx + hz,
		high - hx - hz, high + hx - hz, high + hx + hz, high - hx + hz,
	};
	wire_box_edges(c, mode);
}

void gr_3d_line_rgb(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b, GrMode mode)
{
	// The current colour stays changed after the call, unlike in gr_3d_axes, which puts it back.
	gr_set_color(r, g, b, 255);
	gr_3d_line(Vector3{x1, y1, z1}, Vector3{x2, y2, z2}, mode);
}

void gr_3d_axes(const Vector3 &pos, const Matrix3 &orient, float length)
{
	const Color kept = gr_screen.current_color;
	const Vector3 *rows[3] = {&orient.rvec, &orient.uvec, &orient.fvec};
	static constexpr uint8_t COLOURS[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
	for (int i = 0; i < 3; i++) {
		const uint8_t *c = COLOURS[i];
		gr_set_color(c[0], c[1], c[2], 255);
		const Vector3 end = pos + *rows[i] * length;
		gr_3d_arrow_head(pos.x, pos.y, pos.z, end.x, end.y, end.z, c[0], c[1], c[2]);
	}
	gr_set_color_ptr(kept);
}

// Draws a flat quad turned about its length to face the eye. side is at right angles both to the
// beam and to the line from its middle to the eye. With the eye at the origin, head (-2, 0, 10)
// and tail (2, 0, 10), it lies along y, so radii 1 and 0.5 give corners at y = ±1 and ±0.5.
bool gr_3d_beam_tapered(const Vector3 &head, float head_radius, const Vector3 &tail, float tail_radius,
			GrMode mode)
{
	Vector3 eye;
	Matrix3 unused;
	gr_get_view(&eye, &unused);
	const Vector3 along = tail - head;
	const Vector3 middle = (head + tail) * 0.5f;
	Vector3 side = along.cross(eye - middle);
	// The cross product vanishes when head and tail coincide or the beam points straight at the
	// eye; there is then no direction to widen it in.
	if (side.length() < 1e-6f)
		return false;
	side.normalize_safe();
	const Vector3 pts[4] = {head + side * head_radius, tail + side * tail_radius, tail - side * tail_radius,
				head - side * head_radius};
	// u runs from head to tail and v across the width, matching the order of pts.
	static const Vector2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	return gr_3d_textured_poly(gr_screen.current_bitmap, 4, pts, uvs, mode, gr_screen.current_color);
}

// Builds a closed spike: three sides that meet at the tail, then the head triangle as its cap.
void gr_3d_tracer_streak(const Vector3 head[3], const Vector3 &tail, GrMode mode)
{
	static const Vector2 uvs[3] = {{0, 0}, {1, 0}, {0.5f, 1}};
	const Color c = gr_screen.current_color;
	for (int i = 0; i < 3; i++) {
		const Vector3 side[3] = {head[i], head[(i + 1) % 3], tail};
		gr_3d_textured_poly(-1, 3, side, uvs, mode, c);
	}
	gr_3d_textured_poly(-1, 3, head, uvs, mode, c);
}

void gr_3d_set_fog_push(void (*push)(int off))
{
	fog_push = push;
}

// The hook is called outside the mode test, so it gets its 1 and then its 0 even when nothing is
// drawn.
void gr_render_room_unfogged(Room *room)
{
	if (fog_push)
		fog_push(1);
	if (d3d())
		gr_direct3d_render_room_see_through(room);
	if (fog_push)
		fog_push(0);
}

void gr_render_solid_at(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, int unused)
{
	if (d3d())
		gr_direct3d_render_solid_at(solid, pos, orient, unused);
}

void gr_render_room_faces(GSolid *solid, Room **rooms, int count)
{
	if (d3d())
		gr_direct3d_render_room_faces(solid, rooms, count);
}

void gr_render_room_pass(GSolid *solid, Room *room, int n, GFace **faces, int first_flag, int second_flag)
{
	if (d3d())
		gr_direct3d_render_face_list(solid, room, n, faces, first_flag, second_flag);
}

void gr_render_room_pass2(GSolid *solid, Room *room, int n, GFace **faces, int first_flag, int second_flag)
{
	if (d3d())
		gr_direct3d_render_faces_unlit(solid, room, n, faces, first_flag, second_flag);
}

void gr_render_solid(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, int outline)
{
	if (!d3d())
		return;
	// The solid's positions are its own, about its origin: it is drawn in the
	// frame of its pose. A refused push is balanced by its pop as well.
	const bool posed = pos && orient;
	// With either pointer null nothing is pushed, and the solid is drawn in the frame already in
	// force.
	if (posed)
		gr_push_transform(*pos, *orient);
	gr_direct3d_render_solid(solid, pos, orient, outline);
	if (posed)
		gr_pop_transform();
}

void gr_3d_face_outline(const GSolid *solid, const GFace *face)
{
	if (d3d())
		gr_direct3d_face_outline(solid, face);
}

void gr_3d_face_list_outlines(const GSolid *solid)
{
	if (d3d())
		gr_direct3d_face_list_outlines(solid);
}

void gr_3d_face_highlight(const GFace *face)
{
	if (d3d())
		gr_direct3d_face_highlight(face);
}

namespace {

void render_detail_list(const MeshDetailList *list, CharacterInstance *inst, const Vector3 &pos,
			const Matrix3 &orient, const MeshRenderParams *params)
{
	if (!list)
		return;
	Vector3 at = pos;
	// Unless the flag says pos is already the point to use, the list's sphere centre is turned by
	// orient and added. Without rotation, pos (5, 0, 0) and centre (0, 1, 0) give (5, 1, 0). Null
	// params count as the flag being unset.
	if (!params || !(params->flags & MESH_RENDER_AT_POSITION))
		at = pos + list->sphere_centre.unrotated(orient);
	mesh_render(list, &at, &orient, inst, params);
}

} // namespace

void gr_render_mesh_static(const StaticMesh *mesh, int s, const Vector3 &pos, const Matrix3 &orient,
			   const MeshRenderParams *params)
{
	// The null test must come before submesh_count is read. An s outside 0 to submesh_count - 1
	// draws nothing.
	if (!d3d() || !mesh || s < 0 || s >= mesh->submesh_count)
		return;
	render_detail_list(mesh->submeshes[s].detail, nullptr, pos, orient, params);
}

void gr_render_mesh_character(const StaticMesh *skin, CharacterInstance *inst, const Vector3 &pos,
			      const Matrix3 &orient, const MeshRenderParams *params)
{
	// Only submesh 0 is drawn for a character, so the skin must have at least one; a missing
	// instance also draws nothing.
	if (!d3d() || !skin || !inst || skin->submesh_count < 1)
		return;
	render_detail_list(skin->submeshes[0].detail, inst, pos, orient, params);
}
