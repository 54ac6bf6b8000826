/*
 * Draws effect meshes, sprites, beams, strips and particles by handing triangles to the 3D polygon
 * writer and bitmaps to the shape calls. A mesh object goes through three stages: each face is set
 * up and may be rejected, the survivors are sorted by a key of material and depth, and each is
 * then drawn in up to three kinds of pass. The vertex table and sort list are shared by all mesh
 * draws, so one draw must finish before the next begins. Normals and corner lighting are cached in
 * the object itself and cleared for every draw.
 */
#include "ksdk/gr/directx/gr_direct3d_effect.h"

#include <cfloat>
#include <vector>

#include "g_solid/light.h"
#include "g_solid/render.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/effect_mesh.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_shapes.h"
#include "ksdk/gr/gr.h"

namespace {

constexpr GrMode MODE_FLAT = GrMode::make(0, 0, 0, 3, 4, 0);
constexpr GrMode MODE_NO_DEPTH_WRITE = GrMode::make(1, 2, 3, 3, 1, 0);
constexpr GrMode MODE_ADDITIVE = GrMode::make(1, 2, 3, 2, 1, 3);
constexpr GrMode MODE_ALPHA_WRITE_TEST = GrMode::make(1, 2, 3, 3, 5, 0);
constexpr GrMode MODE_ALPHA = GrMode::make(1, 2, 3, 3, 4, 0);
constexpr GrMode MODE_OPAQUE = GrMode::make(1, 2, 0, 3, 4, 0);
constexpr GrMode MODE_DYNAMIC_LIGHT = GrMode::make(0, 0, 0, 2, 1, 0);
constexpr GrMode MODE_ENVIRONMENT = GrMode::make(1, 1, 0, 3, 1, 0);
constexpr GrMode MODE_SPRITE = GrMode::make(2, 2, 3, 3, 1, 0);
constexpr GrMode MODE_SPRITE_ADDITIVE = GrMode::make(2, 2, 3, 2, 1, 3);
constexpr GrMode MODE_STREAK = GrMode::make(0, 0, 0, 3, 1, 0);
constexpr GrMode MODE_STREAK_ADDITIVE = GrMode::make(0, 0, 0, 2, 1, 0);
// Spreads the sort keys by material number: material 2 at depth 10 gets 132. Materials stay apart
// only while depths differ by less than this step; material 0 at depth 70 sorts beyond material 1
// at depth 5, which gets 66.
constexpr float SORT_MATERIAL_STEP = 61.0f;
// The lighting of effect corners is brightened by this much.
constexpr float LIGHT_SCALE = 2.0f;

// The working tables of one mesh object: a render vertex per mesh vertex and
// the sort list. They grow to the largest mesh drawn and are kept.
std::vector<RenderVertex> vertex_table;
std::vector<MeshSortRecord> sort_list;

// x rounded to the nearest integer, halves up (x is never negative here).
int nearest(float x)
{
	return int(x + 0.5f);
}

uint8_t raise(uint8_t c, int floor)
{
	return c < floor ? uint8_t(floor) : c;
}

struct Rgb {
	uint8_t r, g, b;
};

// The colour a corner at a point gets: the lighting there (white when fully
// lit), raised to the self-illumination.
Rgb lit_colour(const Vector3 &pos, const Vector3 *normal, bool fully_lit, int floor)
{
	Rgb c{255, 255, 255};
	if (!fully_lit)
		light_calc_point_color(&c.r, &c.g, &c.b, true, &pos, normal, LIGHT_SCALE);
	return {raise(c.r, floor), raise(c.g, floor), raise(c.b, floor)};
}

Rgb tinted(Rgb c, const Color &tint)
{
	// The products are formed as int, so nothing wraps before the division. 200 tinted by 128
	// gives 100, and a tint of 255 leaves the colour as it was.
	return {uint8_t(c.r * tint.r / 255), uint8_t(c.g * tint.g / 255), uint8_t(c.b * tint.b / 255)};
}

// The averaged normal of the faces that share the corner; a face whose normal
// is not yet known this call gets it now.
void corner_normal(EffectCorner *c, const Vector3 *positions)
{
	Vector3 sum{0.0f, 0.0f, 0.0f};
	int n = 0;
	for (int i = 0; i < c->face_count; i++) {
		EffectFace *f = c->faces[i];
		if (!f)
			continue;
		// A neighbour rejected during setup because its vertices share a clip plane has no normal
		// yet, but it still counts towards the corner.
		if (!f->normal_known)
			effect_tri_normal(f, positions);
		sum += f->normal;
		n++;
	}
	if (n > 0)
		sum *= 1.0f / float(n);
	sum.normalize_safe();
	c->normal = sum;
	c->normal_known = 1;
}

// The three vertices of a face ready for one pass.
struct Tri {
	Tri() = default;
	// The list points into this object's own vertices; a copy would keep pointing at those of the
	// source.
	Tri(const Tri &) = delete;
	Tri &operator=(const Tri &) = delete;

	RenderVertex v[3];
	RenderVertex *list[3] = {&v[0], &v[1], &v[2]};

	void colours(const Rgb (&c)[3], float scale)
	{
		// The scale has to stay within 0 to 1 for the result to fit a byte. Fractions are cut off.
		for (int k = 0; k < 3; k++) {
			v[k].r = uint8_t(float(c[k].r) * scale);
			v[k].g = uint8_t(float(c[k].g) * scale);
			v[k].b = uint8_t(float(c[k].b) * scale);
		}
	}
	void uvs(const float (&u)[3], const float (&vv)[3])
	{
		for (int k = 0; k < 3; k++) {
			v[k].u = u[k];
			v[k].v = vv[k];
		}
	}
	void draw(int tmap_flags, GrMode mode) { gr_direct3d_3d_poly(3, list, tmap_flags, mode, false, 0.0f); }
};

// Gathers the lighting of the three corners first, then draws the base pass, the dynamic light
// over it if a corner received some, and the environment pass last. The passes share one set of
// vertices and change only colours, alpha and coordinates between them.
void draw_triangle(EffectObject *obj, EffectFace &face, const MeshMaterial &m, const Vector3 *positions,
		   float time)
{
	if (m.type < MESH_MATERIAL_ONE_LAYER || m.type > MESH_MATERIAL_COLOUR)
		return;
	const bool fully_lit = (obj->flags & EFFECT_OBJECT_FULLY_LIT) != 0;
	const int floor = nearest(mesh_material_self_illum(&m, time) * 255.0f);
	Rgb lit[3], dynamic[3];
	float env_u[3] = {}, env_v[3] = {};
	bool marked = false;
	Tri tri;
	for (int k = 0; k < 3; k++) {
		const Vector3 &pos = positions[face.vertices[k]];
		// A copy, because the passes write colours and coordinates that must not reach other faces
		// using the same table entry.
		tri.v[k] = vertex_table[size_t(face.vertices[k])];
		EffectCorner *c = face.corners[k];
		const Vector3 *normal = &face.normal;
		if (c) {
			if (!c->normal_known)
				corner_normal(c, positions);
			normal = &c->normal;
			// The first face to reach a shared corner pays for its lighting and the others reuse
			// it, which also keeps the shading continuous across the edge. The tint is applied
			// before storing, so it is not applied twice.
			if (!c->lit) {
				Rgb l = lit_colour(pos, normal, fully_lit, floor);
				if (m.type == MESH_MATERIAL_COLOUR)
					l = tinted(l, m.colour);
				c->lit_r = l.r, c->lit_g = l.g, c->lit_b = l.b;
				c->lit = 1;
			}
			lit[k] = {c->lit_r, c->lit_g, c->lit_b};
		} else {
			lit[k] = lit_colour(pos, normal, fully_lit, floor);
			if (m.type == MESH_MATERIAL_COLOUR)
				lit[k] = tinted(lit[k], m.colour);
		}
		// The material is the same for all three corners, so whenever marked is set every entry of
		// dynamic has been filled.
		if (m.dynamic_light_intensity() > 0.0f) {
			uint8_t d[3] = {0, 0, 0};
			if (light_calc_vertex_colors(&pos, normal, d, m.dynamic_light_intensity(),
						     m.dynamic_light_threshold(), 1))
				marked = true;
			dynamic[k] = {d[0], d[1], d[2]};
		}
		if (m.environment_on())
			light_calc_sphere_map_uv(&env_u[k], &env_v[k], &pos, normal);
	}

	const float o = mesh_material_opacity(&m, time);
	const int alpha = nearest(o * 255.0f);
	switch (m.type) {
	case MESH_MATERIAL_ONE_LAYER: {
		const int frame = mesh_material_frame(&m.layers[0], time);
		tri.colours(lit, 1.0f);
		gr_set_color(255, 255, 255, alpha);
		// Without a frame to show, the triangle is still drawn, untextured and in its lit colours.
		if (frame < 0) {
			tri.draw(TMAP_FLAG_RGB, MODE_FLAT);
			break;
		}
		GrMode mode = MODE_OPAQUE;
		// The order of the tests is a ranking: the object's no-depth-write flag wins over an
		// additive material, and that over the alpha of the bitmap.
		if (obj->flags & EFFECT_OBJECT_NO_DEPTH_WRITE)
			mode = MODE_NO_DEPTH_WRITE;
		else if (m.additive())
			mode = MODE_ADDITIVE;
		else if (bm_has_alpha(frame))
			mode = MODE_ALPHA_WRITE_TEST;
		gr_set_bitmap(frame);
		tri.uvs(face.u, face.v);
		tri.draw(TMAP_FLAG_TEXTURED | TMAP_FLAG_RGB, mode);
		break;
	}
	case MESH_MATERIAL_BLENDED: {
		// The object's start time is multiplied by 15 to match the units of time. With time 45 and
		// a start time of 2, the blend is taken at 15.
		const float f = mesh_material_blend(&m, time - obj->start_time * 15.0f);
		tri.uvs(face.u, face.v);
		for (int layer = 0; layer < 2; layer++) {
			const int frame = mesh_material_frame(&m.layers[layer], time);
			if (frame < 0)
				continue;
			// The two shares add up to 1 and scale both colour and alpha. With f = 0.25 and full
			// opacity, layer 0 is drawn with alpha 191 and layer 1 with 64.
			const float share = layer == 0 ? 1.0f - f : f;
			tri.colours(lit, share);
			gr_set_color(255, 255, 255, nearest(share * o * 255.0f));
			gr_set_bitmap(frame);
			const GrMode mode = m.additive() ? MODE_ADDITIVE : bm_has_alpha(frame) ? MODE_ALPHA : MODE_OPAQUE;
			tri.draw(TMAP_FLAG_TEXTURED | TMAP_FLAG_RGB, mode);
		}
		break;
	}
	// Any other type let through by the range test is drawn untextured; the colour kind already
	// has its tint in lit.
	default:
		tri.colours(lit, 1.0f);
		gr_set_color(255, 255, 255, alpha);
		tri.draw(TMAP_FLAG_RGB, MODE_FLAT);
		break;
	}

	if (marked) {
		tri.colours(dynamic, 1.0f);
		// The alpha is the mean of the three channels, so dim light blends in weakly: 90, 60 and
		// 30 give 60.
		for (int k = 0; k < 3; k++)
			tri.v[k].a = uint8_t((dynamic[k].r + dynamic[k].g + dynamic[k].b) / 3);
		gr_set_color(255, 255, 255, alpha);
		tri.draw(TMAP_FLAG_RGB | TMAP_FLAG_ALPHA, MODE_DYNAMIC_LIGHT);
	}
	if (m.environment_on()) {
		tri.uvs(env_u, env_v);
		gr_set_color(255, 255, 255, nearest(o * m.environment_intensity() * 255.0f));
		tri.draw(TMAP_FLAG_TEXTURED, MODE_ENVIRONMENT);
	}
}

// Where a sprite part stands: its centre through the draw orientation, plus
// the draw position and the sky offset.
Vector3 part_position(const EffectObjectInstance &inst, const Vector3 &local)
{
	return local.unrotated(inst.draw_orientation) + inst.draw_position + sky_room_state.offset;
}

// One sprite or beam per frame of the material's kind: a single frame in
// white, or the two cross-faded frames in grey.
template <typename Draw>
void sprite_frames(const MeshMaterial &m, float time, float o, Draw draw)
{
	// The callback runs after the bitmap and colour are set and has to draw with them. Other
	// material kinds never call it.
	if (m.type == MESH_MATERIAL_ONE_LAYER) {
		const int frame = mesh_material_frame(&m.layers[0], time);
		if (frame < 0)
			return;
		gr_set_bitmap(frame);
		gr_set_color(255, 255, 255, nearest(o * 255.0f));
		draw();
	} else if (m.type == MESH_MATERIAL_BLENDED) {
		const float f = mesh_material_blend(&m, time);
		for (int layer = 0; layer < 2; layer++) {
			const int frame = mesh_material_frame(&m.layers[layer], time);
			if (frame < 0)
				continue;
			const float share = layer == 0 ? 1.0f - f : f;
			const int grey = int(share * 255.0f);
			gr_set_bitmap(frame);
			gr_set_color(grey, grey, grey, nearest(share * o * 255.0f));
			draw();
		}
	}
}

// The growth or fade of a particle at t of its life.
float life_factor(float t, float in_end, float out_start)
{
	// Takes t from 0 up to but not including 1. With in_end 0.2, t = 0.1 gives 0.5; with out_start
	// 0.75, t = 0.9 gives 0.4. An in_end of 0 or an out_start of 1 never reaches its division.
	if (t < in_end)
		return t / in_end;
	if (t > out_start)
		return (1.0f - t) / (1.0f - out_start);
	return 1.0f;
}

} // namespace

// The result stays valid until the positions change; whoever moves the vertices must clear
// normal_known, as the mesh draw does for each face.
void effect_tri_normal(EffectFace *face, const Vector3 *positions)
{
	Vector3 n;
	vec_triangle_normal(&n, positions[face->vertices[0]], positions[face->vertices[1]],
			    positions[face->vertices[2]]);
	n.normalize_safe();
	face->normal = n;
	face->normal_known = 1;
}

// Answers false for a face that need not be drawn, and writes the key only when it answers true.
// The table's spare[1] marks must be cleared before the first face of a draw, or vertices from an
// earlier draw would be reused.
bool gr_direct3d_effect_tri_setup(EffectFace *face, const Vector3 *positions, RenderVertex *table,
				  int vertex_count, float *key)
{
	uint8_t and_codes = 0xFF;
	float zmax = -FLT_MAX;
	for (int k = 0; k < 3; k++) {
		const int i = face->vertices[k];
		if (i < 0 || i >= vertex_count)
			return false;
		RenderVertex &v = table[i];
		if (!v.spare[1]) {
			gr_direct3d_rotate_vertex(&v, positions[i]);
			// Vertices in view are projected once here for every face
			// that uses them; the others are clipped away per face.
			if (!v.codes)
				gr_direct3d_project(&v);
			v.spare[1] = 1;
		}
		and_codes &= v.codes;
		if (v.z > zmax)
			zmax = v.z;
	}
	// A code bit shared by all three vertices puts the whole face outside one plane.
	if (and_codes)
		return false;
	if (!face->normal_known)
		effect_tri_normal(face, positions);
	if (!gr_direct3d_sphere_visible(face->normal, positions[face->vertices[0]]))
		return false;
	// Drops what was cached for the corners, so all faces have to be set up before the first is
	// drawn; a later setup would throw away lighting already worked out.
	for (EffectCorner *c : face->corners) {
		if (c) {
			c->normal_known = 0;
			c->lit = 0;
		}
	}
	*key = SORT_MATERIAL_STEP * float(face->material) + zmax;
	return true;
}

void gr_direct3d_effect_mesh_object(EffectObjectInstance *inst, float time)
{
	EffectObject *obj = inst->object;
	if (!obj || obj->face_count <= 0 || !obj->faces || !inst->vertices)
		return;
	const SkyRoomState &sky = sky_room_state;
	const bool in_sky = sky.drawing && sky.rotation;
	Vector3 pos = inst->draw_position;
	Matrix3 orient = inst->draw_orientation;
	if (in_sky) {
		// In the sky room the position is taken relative to the room's centre, turned by its
		// rotation and set down around the base eye, so an object at the centre lands on the eye.
		pos = (pos - sky.centre).unrotated(*sky.rotation) + gr_view.base_eye;
		mat_multiply(*sky.rotation, &orient, inst->draw_orientation);
		obj->flags |= EFFECT_OBJECT_FULLY_LIT;
	} else {
		pos += sky.offset;
	}
	// The vertices carry the object's centre already, so the frame is the
	// draw transform alone.
	const bool framed = !inst->draw_position.is_zero();
	// The same flag decides the pop at the end, which keeps the transform stack balanced. There
	// must be no early return between the two.
	if (framed)
		gr_direct3d_push_transform(pos, orient);
	// Follows the push because the lighting is later asked about the mesh's own vertex positions,
	// which belong to the pushed frame.
	if (!in_sky)
		light_transform_gathered();

	const int nv = obj->vertex_count > 0 ? obj->vertex_count : 0;
	if (vertex_table.size() < size_t(nv))
		vertex_table.resize(size_t(nv));
	// The table outlives the draw, so the marks left by the previous object are cleared for every
	// vertex this one may use.
	for (int i = 0; i < nv; i++)
		vertex_table[size_t(i)].spare[1] = 0;
	for (int i = 0; i < obj->corner_count; i++) {
		obj->corners[i].normal_known = 0;
		obj->corners[i].lit = 0;
	}
	sort_list.clear();
	for (int i = 0; i < obj->face_count; i++) {
		EffectFace &face = obj->faces[i];
		if (inst->uvs) {
			for (int k = 0; k < 3; k++) {
				// Animated coordinates come as six floats per face, three u and then three v: face
				// 2 reads u from 12 to 14 and v from 15 to 17. They overwrite those in the face.
				face.u[k] = inst->uvs[size_t(i) * 6 + size_t(k)];
				face.v[k] = inst->uvs[size_t(i) * 6 + 3 + size_t(k)];
			}
		}
		face.normal_known = 0;
		float key;
		// Only accepted faces enter the list. The face number travels in the record, since the
		// sort changes the positions.
		if (gr_direct3d_effect_tri_setup(&face, inst->vertices, vertex_table.data(), nv, &key))
			sort_list.push_back({key, 0.0f, 0.0f, i});
	}
	mesh_sort_shell(sort_list.data(), int(sort_list.size()), false);

	gr_set_color(255, 255, 255, 255);
	for (const MeshSortRecord &r : sort_list) {
		EffectFace &face = obj->faces[r.item];
		const MeshMaterial *m = obj->material(face.material);
		if (m)
			draw_triangle(obj, face, *m, inst->vertices, time);
	}
	if (framed)
		gr_direct3d_pop_transform();
}

void gr_direct3d_effect_billboard(EffectObjectInstance *inst, float time)
{
	const EffectObject *obj = inst->object;
	if (!obj || obj->face_count <= 0 || !obj->faces)
		return;
	// The first face's material stands for the whole sprite or beam.
	const MeshMaterial *m = obj->material(obj->faces[0].material);
	if (!m)
		return;
	const float o = mesh_material_opacity(m, time);
	if (obj->flags & EFFECT_OBJECT_SPRITE) {
		const Vector3 pos = part_position(*inst, inst->centre);
		const GrMode mode = m->additive() ? MODE_SPRITE_ADDITIVE : MODE_SPRITE;
		// A negative width in the first frame selects the round form, sized by the object's
		// radius; otherwise the instance's width and height are used.
		const bool round = obj->frames && obj->frames[0].width < 0.0f;
		sprite_frames(*m, time, o, [&] {
			if (round)
				gr_direct3d_3d_bitmap(pos, 0.0f, obj->radius, mode);
			else
				gr_direct3d_3d_bitmap_angle(pos, 0.0f, inst->width, inst->height, mode);
		});
	} else if (obj->flags & EFFECT_OBJECT_BEAM) {
		// The ends lie half the height either way along the axis, at 5 and -5 for a height of 10.
		// Both are then moved by the draw transform. Beams are additive whatever the material
		// says.
		const Vector3 half = obj->axis * (inst->height * 0.5f);
		const Vector3 a = part_position(*inst, inst->centre + half);
		const Vector3 b = part_position(*inst, inst->centre - half);
		sprite_frames(*m, time, o, [&] { gr_direct3d_3d_beam(a, b, inst->width, MODE_SPRITE_ADDITIVE); });
	}
}

void gr_direct3d_effect_sprite(EffectObjectInstance *inst)
{
	const EffectObject *obj = inst->object;
	if (!obj)
		return;
	// No colour is set here, so the one set last remains current.
	gr_set_bitmap(obj->chain_bitmap);
	gr_direct3d_3d_bitmap(part_position(*inst, inst->centre), 0.0f, obj->radius, MODE_SPRITE_ADDITIVE);
}

void gr_direct3d_strip_corners(const Vector3 &point, const Vector3 &direction, float width, Vector3 *a,
			       Vector3 *b)
{
	// The side is at right angles to both the strip and the line to the eye, which turns the
	// strip's flat face to the viewer. Each corner is half the width from the point.
	const Vector3 to_eye = (gr_view.eye - point).normalized_safe();
	const Vector3 side = direction.cross(to_eye).normalized_safe() * (width * 0.5f);
	*a = point + side;
	*b = point - side;
}

void gr_direct3d_effect_strip(const EffectStrip &strip, GrMode mode)
{
	const int n = strip.count < EFFECT_STRIP_MAX_POINTS ? strip.count : EFFECT_STRIP_MAX_POINTS;
	if (n < 2)
		return;
	gr_set_bitmap(strip.bitmap);
	RenderVertex prev_a{}, prev_b{};
	Vector3 dir{1.0f, 0.0f, 0.0f};
	for (int k = 0; k < n; k++) {
		const Vector3 &p = strip.points[k];
		// The last point has no successor and keeps the direction of the span before it.
		if (k + 1 < n)
			dir = (p - strip.points[k + 1]).normalized_safe();
		Vector3 ca, cb;
		gr_direct3d_strip_corners(p, dir, strip.width, &ca, &cb);
		RenderVertex a{}, b{};
		gr_direct3d_rotate_vertex(&a, ca);
		gr_direct3d_rotate_vertex(&b, cb);
		a.u = 0.0f, a.v = 1.0f;
		b.u = 1.0f, b.v = 1.0f;
		// The strip starts at its first point, so the span into the first
		// pair has no area and is not drawn.
		if (k > 0) {
			// The two triangles split the span along the diagonal from prev_a to b. A strip of 4
			// points draws 3 spans, so 6 triangles.
			RenderVertex *t1[3] = {&prev_a, &a, &b}, *t2[3] = {&prev_a, &b, &prev_b};
			gr_direct3d_3d_poly(3, t1, TMAP_FLAG_TEXTURED, mode, false, 0.0f);
			gr_direct3d_3d_poly(3, t2, TMAP_FLAG_TEXTURED, mode, false, 0.0f);
		}
		prev_a = a;
		prev_b = b;
		// The pair was drawn with v = 1 as the far end and becomes the near end of the next span
		// with v = 0, so each span shows the whole bitmap once.
		prev_a.v = prev_b.v = 0.0f;
	}
}

void gr_direct3d_effect_particle(EffectEmitterInstance *system, int index, float time)
{
	if (!system || !system->emitter || !system->particles)
		return;
	if (system->flags & (EFFECT_EMITTER_STATE_CULLED | EFFECT_EMITTER_STATE_HIDDEN))
		return;
	const EffectEmitter &em = *system->emitter;
	if (index < 0 || index >= em.max_particles)
		return;
	const EffectParticle &p = system->particles[index];
	// Written so that a life of 0 or a value that is not a number is refused as well. Past this
	// line age / life is at least 0 and below 1, as life_factor needs.
	if (p.age < 0.0f || !(p.age < p.life))
		return;
	const MeshMaterial *m = nullptr;
	if (em.owner && em.material >= 0 && em.material < em.owner->material_count && em.owner->materials)
		m = &em.owner->materials[em.material];
	if (!m)
		return;

	const float t = p.age / p.life;
	const float size_factor = life_factor(t, em.grow_in_end, em.shrink_start);
	// Twice the system's size, scaled by growth: size 3 at half growth gives 3.
	const float size = system->size * 2.0f * size_factor;
	const float alpha_factor = life_factor(t, em.fade_in_end, em.fade_out_start) * system->opacity;
	const int alpha = int(alpha_factor * 255.0f);
	const bool fully_lit = (em.flags & EFFECT_EMITTER_FULLY_LIT) != 0;
	const int floor = nearest(mesh_material_self_illum(m, time) * 255.0f);

	if (em.flags & EFFECT_EMITTER_STREAKS) {
		const Vector3 fwd = gr_view.view_matrix.fvec.normalized_safe();
		// A streak is one triangle, its base across the particle and its tip trailing against the
		// velocity. The side is perpendicular to the view direction, and a quarter of the size
		// each way makes the base half the size wide.
		const Vector3 side = fwd.cross(p.velocity).normalized_safe() * (size * 0.25f);
		// With a size factor and streak length of 1, a speed of 30 leaves a tail 3.2 long. The
		// tail grows and shrinks with the particle.
		const Vector3 tail =
			p.position - p.velocity * (1.0f / 15.0f * 1.6f * size_factor * em.streak_length);
		const Vector3 points[3] = {p.position + side, p.position - side, tail};
		Tri tri;
		for (int k = 0; k < 3; k++) {
			const Rgb c = tinted(lit_colour(points[k], nullptr, fully_lit, floor), m->colour);
			gr_direct3d_rotate_vertex(&tri.v[k], points[k]);
			tri.v[k].r = c.r, tri.v[k].g = c.g, tri.v[k].b = c.b;
			tri.v[k].a = uint8_t(alpha);
		}
		tri.draw(TMAP_FLAG_RGB | TMAP_FLAG_ALPHA, m->additive() ? MODE_STREAK_ADDITIVE : MODE_STREAK);
		return;
	}

	const bool once = (em.flags & EFFECT_EMITTER_FRAMES_ONCE) != 0;
	// Either the animation is spread once over the particle's life by its phase t, or it runs on
	// its age at 15 units for each unit of age, so an age of 2 reads time 30.
	auto frame_of = [&](int layer) {
		return once ? mesh_material_frame_at_phase(&m->layers[layer], t)
			    : mesh_material_frame(&m->layers[layer], p.age * 15.0f);
	};
	// One light sample at the centre colours the whole sprite.
	const Rgb c = lit_colour(p.position, nullptr, fully_lit, floor);
	const GrMode mode = (m->additive() || fully_lit) ? MODE_SPRITE_ADDITIVE : MODE_SPRITE;
	if (m->type == MESH_MATERIAL_ONE_LAYER) {
		const int frame = frame_of(0);
		if (frame < 0)
			return;
		gr_set_bitmap(frame);
		gr_set_color(c.r, c.g, c.b, alpha);
		gr_direct3d_3d_bitmap(p.position, p.rotation, size, mode);
	} else if (m->type == MESH_MATERIAL_BLENDED) {
		const float f = mesh_material_blend(m, p.age * 15.0f);
		for (int layer = 0; layer < 2; layer++) {
			const int frame = frame_of(layer);
			if (frame < 0)
				continue;
			// Colour and alpha are both weighted. With f = 0.25, a channel of 200 and an alpha of
			// 128 become 150 and 96 for layer 0, and 50 and 32 for layer 1.
			const float share = layer == 0 ? 1.0f - f : f;
			gr_set_bitmap(frame);
			gr_set_color(int(float(c.r) * share), int(float(c.g) * share), int(float(c.b) * share),
				     int(float(alpha) * share));
			gr_direct3d_3d_bitmap(p.position, p.rotation, size, mode);
		}
	}
}
