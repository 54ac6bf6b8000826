/*
 * Draws light glares: a corona facing the viewer, a beam along the glare's axis and a reflection
 * on shiny or liquid floors. The looks come from effects.tbl, and glare objects refer to them by
 * index. Live glares hang on a circular list around a sentinel, which glare_render_all walks for
 * coronas and reflections, while glare_render draws the beam of one glare. Corona brightness and
 * size are kept per local view and eased from frame to frame, and line-of-sight tests remember the
 * last blocker on the glare. glare_draw_at draws a type at a pose without an object or any such
 * state.
 */
#include "gamesrc/effects/glare.h"

#include <algorithm>
#include <cmath>

#include "g_solid/collide.h"
#include "g_solid/gsolid.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_collide.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/intersect.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

GlareType glare_types[GLARE_MAX_TYPES];
int num_glare_types = 0;

namespace {

constexpr float RAD_TO_DEG = 57.29577951f;
// Coronas are drawn without depth test: the line-of-sight test replaces it.
constexpr GrMode CORONA_MODE = GrMode::make(1, 2, 3, 2, 0, 3);
constexpr GrMode DRAW_AT_MODE = GrMode::make(1, 2, 3, 2, 1, 3);
constexpr GrMode REFLECTION_MODE = GrMode::make(2, 2, 3, 2, 1, 3);
constexpr GrMode BEAM_MODE = GrMode::make(1, 2, 3, 2, 1, 3);
// Reflections show within this distance of the eye.
constexpr float REFLECTION_RANGE = 20.0f;

// The links are null until list_reset runs. glare_first and the creating functions check for that,
// so the list also works before glare_init.
Glare &sentinel()
{
	static Glare s;
	return s;
}

void list_reset()
{
	Glare &s = sentinel();
	s.next_glare = s.prev_glare = &s;
}

bool valid_type(int t)
{
	return t >= 0 && t < num_glare_types;
}

String read_quoted(TableParser &tp)
{
	String s;
	parse_read_string(tp, &s, '"', '"');
	return s;
}

// An empty name gives -1, the value the drawing code takes as no bitmap.
int load_bitmap(TableParser &tp)
{
	const String name = read_quoted(tp);
	return name.length() > 0 ? bm_load(name.c_str(), -1, 1) : -1;
}

void read_type(TableParser &tp, GlareType &t)
{
	parse_required_string(tp, "$Name:");
	t.name = read_quoted(tp);
	parse_required_string(tp, "$Light Color:");
	t.light_color = parse_read_color(tp);
	if (parse_optional_string(tp, "$Corona Bitmap:")) {
		t.corona_bitmap = load_bitmap(tp);
		parse_required_string(tp, "$Cone Angle:");
		// The table holds the full cone angle in degrees, while the code compares angles from the
		// axis: 60 becomes 30.
		t.cone_half_angle = parse_read_float(tp) * 0.5f;
		parse_required_string(tp, "$Intensity:");
		t.intensity = parse_read_float(tp);
		parse_required_string(tp, "$Radius Distance Factor:");
		t.radius_distance = parse_read_float(tp);
		parse_required_string(tp, "$Radius Scale Factor:");
		t.radius_scale = parse_read_float(tp);
		parse_required_string(tp, "$Diminish Distance:");
		t.diminish_distance = parse_read_float(tp);
	}
	if (parse_optional_string(tp, "$Volumetric Bitmap:")) {
		t.volumetric_bitmap = load_bitmap(tp);
		parse_required_string(tp, "$Volumetric Height:");
		t.volumetric_height = parse_read_float(tp);
		parse_required_string(tp, "$Volumetric Length:");
		t.volumetric_length = parse_read_float(tp);
	}
	if (parse_optional_string(tp, "$Reflection Bitmap:"))
		t.reflection_bitmap = load_bitmap(tp);
}

// Adds at the tail, so the walk follows creation order. The sentinel must already be linked, as
// its prev_glare is followed here.
void link(Glare *g)
{
	Glare &s = sentinel();
	g->next_glare = &s;
	g->prev_glare = s.prev_glare;
	s.prev_glare->next_glare = g;
	s.prev_glare = g;
}

// A new glare object of the type at the pose; null when it cannot be made.
Glare *make(int type, int parent, const Vector3 &pos, const Matrix3 &orient, float radius, Room *room)
{
	if (!valid_type(type))
		return nullptr;
	ObjCreateInfo ci;
	ci.pos = pos;
	ci.orient = orient;
	ci.radius = radius;
	Object *o = obj_create(OBJ_TYPE_GLARE, -1, parent, &ci, OF_NO_OBJECT_COLLIDE | OF_NO_PLAYER_COLLIDE, room);
	if (!o)
		return nullptr;
	Glare *g = static_cast<Glare *>(o);
	g->on = true;
	g->visible = true;
	g->blocking_handle = -1;
	g->blocking_brush = nullptr;
	g->blocking_face = nullptr;
	// Starting from zero lets a new corona brighten over a few frames instead of popping up.
	for (int v = 0; v < GLARE_VIEWS; v++)
		g->corona_intensity[v] = g->corona_size[v] = 0;
	g->type = type;
	g->glare_flags = 0;
	// The x value -1000 marks that no reflection point is known yet; reflection_step tests for it.
	g->reflection_point = {-1000, -1000, -1000};
	g->owner_player = nullptr;
	g->rod = false;
	g->radius = radius;
	link(g);
	return g;
}

float degrees_between(const Vector3 &a, const Vector3 &b)
{
	// Rounding can push the dot product of two unit vectors slightly past 1, where acos has no
	// result.
	const float c = std::clamp(a.normalized_safe().dot(b.normalized_safe()), -1.0f, 1.0f);
	return std::acos(c) * RAD_TO_DEG;
}

// The field of view of the current 3D set-up, degrees.
float view_fov()
{
	if (gr_view.depth_scale <= 0.0f || !gr_view.perspective)
		return 90.0f;
	// A depth scale equal to GR_VIEW_DEPTH_SCALE gives 2 * atan(1) = 90 degrees; twice that scale
	// narrows the view to about 53.
	return 2.0f * std::atan(GR_VIEW_DEPTH_SCALE / gr_view.depth_scale) * RAD_TO_DEG;
}

// The index selects the per-view corona slots, so it is held below GLARE_VIEWS. -1 means the
// viewer is not among those local players.
int view_index(const Player *viewer)
{
	for (int i = 0; i < player_local_count && i < GLARE_VIEWS; i++)
		if (player_local_table[i] == viewer)
			return i;
	return -1;
}

Player *viewing_player()
{
	return gameplay_render_player ? gameplay_render_player : player_local;
}

Entity *local_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

// A glare without a parent, or whose parent has no room, counts as visible.
bool parent_room_visible(const Glare *g)
{
	const Object *p = obj_from_handle(g->parent_handle);
	return !p || !p->room || p->room->visited_this_render;
}

// The object blocks the segment: drawn this frame, with a mesh, not the local
// player's entity nor the glare's parent, and its mesh meets the segment.
bool object_blocks(const Glare *g, Object *o, const Vector3 &from, const Vector3 &to)
{
	if (!o || !(o->flags & OF_RENDERED) || !o->mesh || o->handle == g->parent_handle)
		return false;
	if (obj_is_local_player_entity(o))
		return false;
	// The box test is the cheap way out before the mesh is searched.
	if (!collide_segment_meets_object_box(from, to - from, o))
		return false;
	MeshCollideQuery q;
	q.position = o->physics.pos;
	q.orientation = o->physics.orient;
	q.start = from;
	q.displacement = to - from;
	q.radius = 0.0f;
	q.flags = MESH_COLLIDE_FIRST_HIT;
	MeshCollideResult r;
	return kmesh_collide(o->mesh, &q, &r, true);
}

bool brush_blocks(MoverBrush *b, const Vector3 &from, const Vector3 &to)
{
	if (!b || !b->solid || !(b->flags & OF_RENDERED))
		return false;
	Vector3 unused;
	if (!math_segment_box(b->physics.box_min, b->physics.box_max, from, to, &unused))
		return false;
	CollideQuery q;
	q.solid_pos = b->physics.pos;
	q.solid_orient = b->physics.orient;
	q.start = from;
	q.displacement = to - from;
	q.flags = COLLIDE_FIRST_HIT;
	CollideResult r;
	gsolid_collide(b->solid, &q, &r, true);
	return r.hit_count > 0;
}

// Compares addresses only. A remembered brush may be gone by now, so it must not be dereferenced
// until it is found in the list.
bool brush_alive(const MoverBrush *b)
{
	for (MoverBrush *x = mover_brush_first(); x; x = mover_brush_next(x))
		if (x == b)
			return true;
	return false;
}

void draw_beam(const GlareType &t, const Glare *g, const Vector3 &p, const Matrix3 &orient, const Vector3 &eye)
{
	const float h = degrees_between(orient.fvec, eye - p);
	// The beam is faint when looked at along its axis and strong from the side. With a half angle
	// of 30 degrees, alpha is 0 at 5 degrees or less, 0.5 at 30 and 1 from 55 on.
	const float v = std::clamp((h - t.cone_half_angle) * 0.04f, -1.0f, 1.0f);
	const float alpha = (v + 1.0f) * 0.5f;
	if (alpha < 2.0f / 255.0f)
		return;
	float length = t.volumetric_length, width = t.volumetric_height;
	Vector3 axis = orient.fvec;
	const Object *parent = g ? obj_from_handle(g->parent_handle) : nullptr;
	if (g && !(g->glare_flags & GLARE_BEAM_FIXED) && parent && parent->type == OBJ_TYPE_ENTITY &&
	    entity_is_fighter(static_cast<const Entity *>(parent)) && t.volumetric_length > 0.0f) {
		// A fighter's beam reaches toward what it aims at, shorter the more it
		// turns away.
		const Entity *e = static_cast<const Entity *>(parent);
		const Entity *rider = entity_from_handle(entity_first_rider(e));
		// A rider who is not a player aims for the fighter; otherwise the fighter's own AI does.
		// Without a target the beam keeps its full length.
		const AiInfo *ai = rider && !obj_is_player(rider) ? &rider->ai : &e->ai;
		if (const Object *target = obj_from_handle(ai->target)) {
			Vector3 aim;
			ai_aim_point(ai, target, &aim);
			const float x = e->orient.fvec.dot((aim - p).normalized_safe());
			if (x < 0.0f)
				return;
			// x is the cosine between the fighter's facing and the aim direction. With length 10,
			// height 1.3 and x = 0.5 the beam is 5 long, give or take the flicker of 0.05, and
			// about 0.5 * 1.0 + 0.3 = 0.8 wide. The length test above keeps the division from
			// meeting zero.
			length = std::max(x * t.volumetric_length, 0.3f) + math_rand_range(-0.05f, 0.05f);
			width = length / t.volumetric_length * (t.volumetric_height - 0.3f) + 0.3f;
		}
	}
	// The returns above all come before this call, so it stays paired with the closing one below.
	gameplay_fog_pop(true);
	gr_set_color(255, 255, 255, int(alpha * 255.0f));
	gr_set_bitmap(t.volumetric_bitmap);
	gr_3d_beam(p, p + axis * length, width, BEAM_MODE);
	gameplay_fog_pop(false);
}

// Where the eye sees the glare mirrored in the plane: the point between the
// feet of eye and glare, divided in the ratio of their heights.
Vector3 mirror_point(const Plane &plane, const Vector3 &eye, const Vector3 &p)
{
	const float he = plane.normal.dot(eye) + plane.d;
	const float hp = plane.normal.dot(p) + plane.d;
	const Vector3 fe = eye - plane.normal * he;
	const Vector3 fp = p - plane.normal * hp;
	const float sum = he + hp;
	// By similar triangles the point divides the line between the feet. With the eye 3 above the
	// plane, the glare 1 above and the feet 4 apart, t is 0.25 and the point lies 1 from the
	// glare's foot. When the heights sum to about zero or less, the midpoint is used.
	const float t = sum > 1e-6f ? hp / sum : 0.5f;
	return fp + (fe - fp) * t;
}

// Finds the floor below the glare, moves the reflection point toward its mirror position and draws
// a quad there. Returns true only when it drew, and the caller clears GLARE_REFLECTED otherwise.
bool reflection_step(Glare *g, const GlareType &t, const Vector3 &eye)
{
	const Vector3 p = g->pos;
	const float d = (p - eye).length();
	if (!g->on || t.reflection_bitmap < 0 || !parent_room_visible(g) || d > REFLECTION_RANGE ||
	    !level_globals.solid)
		return false;
	CollideQuery q;
	q.start = p;
	// Straight down, 100 units at most; a glare with no surface that near has no reflection.
	q.displacement = {0, -100, 0};
	q.flags = COLLIDE_LIQUID | COLLIDE_LOCAL;
	CollideResult r;
	gsolid_collide(level_globals.solid, &q, &r, true);
	if (r.hit_count == 0 || !r.face)
		return false;
	const uint32_t attr = r.face->attributes.flags;
	if (!(attr & (FACE_GLARES_SHINE_THROUGH | FACE_LIQUID)))
		return false;
	const Plane &plane = r.face->plane;
	const Vector3 target = mirror_point(plane, eye, p);
	// While a reflection was drawn last time, the point slides at most 0.15 a frame, so it does
	// not jump when eye or glare moves. A target 0.6 away is reached in four frames. A fresh
	// reflection starts right on its target.
	if ((g->glare_flags & GLARE_REFLECTED) && g->reflection_point.x != -1000.0f) {
		Vector3 step = target - g->reflection_point;
		const float len = step.length();
		if (len > 0.15f)
			step = step * (0.15f / len);
		g->reflection_point = g->reflection_point + step;
	} else {
		g->reflection_point = target;
	}
	const Vector3 rpt = g->reflection_point;
	const Vector3 to_eye = eye - rpt;
	const float eye_h = plane.normal.dot(eye) + plane.d;
	const float glare_h = plane.normal.dot(p) + plane.d;
	// The eye must be in front of the surface and at least 0.85 higher above it than the glare: a
	// glare at height 2 needs the eye at 2.85.
	if (to_eye.dot(plane.normal) < 0.0f || eye_h - 0.75f < glare_h + 0.1f)
		return false;
	// Lifted slightly off the surface so that the segment does not start on the very face that
	// reflects.
	if (!glare_line_of_sight(g, rpt + plane.normal * 0.01f, eye))
		return false;
	const float c = plane.normal.dot(to_eye.normalized_safe());
	// Both values fall off linearly with distance. At 10 units, looking straight down on the
	// surface, alpha is 127.5 and scale 1.375; at a grazing angle alpha drops to 60 percent of
	// that.
	const float alpha = std::clamp((REFLECTION_RANGE - d) * 0.05f * 255.0f * (0.4f * c + 0.6f), 0.0f, 255.0f);
	const float scale = std::clamp((REFLECTION_RANGE - d) * 0.05f * 1.25f + 0.75f, 0.75f, 2.0f);
	if (alpha < 5.0f)
		return false;
	// Two perpendicular directions of the plane.
	Vector3 u = std::fabs(plane.normal.x) < 0.9f ? Vector3{1, 0, 0} : Vector3{0, 0, 1};
	// The helper axis above switches to z when the normal is nearly along x, since the cross
	// product of parallel vectors is zero.
	u = plane.normal.cross(u).normalized_safe();
	const Vector3 w = plane.normal.cross(u).normalized_safe();
	const float s = 0.5f * scale;
	const Vector3 pts[4] = {rpt - u * s - w * s, rpt + u * s - w * s, rpt + u * s + w * s, rpt - u * s + w * s};
	const Vector2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	gr_3d_textured_poly(t.reflection_bitmap, 4, pts, uvs, REFLECTION_MODE, Color(255, 255, 255, int(alpha)));
	// Tells the next frame that the point may slide instead of starting afresh.
	g->glare_flags |= GLARE_REFLECTED;
	return true;
}

// The corona of one view: test, fade or brighten, flash the screen and draw.
void corona_step(Glare *g, const GlareType &t, int view, const Vector3 &eye, const Matrix3 &view_orient,
		 float half)
{
	if (t.corona_bitmap < 0 || !parent_room_visible(g))
		return;
	const Vector3 p = g->pos;
	bool visible = false;
	if (g->on) {
		if (g->owner_player) {
			// A glare on a first-person gun hides behind the gun itself.
			visible = true;
			// Without a gun mesh nothing can hide the glare, and it stays visible.
			if (KMesh *gun = g->owner_player->fpgun_hand_mesh) {
				MeshCollideQuery q;
				q.position = g->owner_player->fpgun_view_pos;
				q.orientation = g->owner_player->fpgun_view_orient;
				q.start = eye;
				q.displacement = p - eye;
				q.flags = MESH_COLLIDE_FIRST_HIT;
				MeshCollideResult r;
				visible = !kmesh_collide(gun, &q, &r, true);
			}
		} else {
			// Drops the remembered face, so the next sight test starts without a face hint.
			if (delvex_stage() >= 0)
				g->blocking_face = nullptr;
			// Each glare is tested every other frame, half of them each frame.
			if ((frame_count & 1) == (g->handle & 1))
				g->visible = glare_line_of_sight(g, p, eye);
			visible = g->visible;
		}
	}
	float &I = g->corona_intensity[view];
	float &S = g->corona_size[view];
	if (!visible) {
		if (I <= 0.0f || S <= 0.0f)
			return;
		// A glare that is hidden or switched off fades over several frames; once both values are
		// zero the check above skips it.
		glare_fade(&I, &S);
		if (I <= 0.0f)
			return;
	} else {
		const float d = (p - eye).length();
		const float a = degrees_between(view_orient.fvec, p - eye);
		const float h = degrees_between(g->orient.fvec, eye - p);
		const GlareCorona c = glare_corona(t, d, a, h, half);
		// Goes half the way to the target each frame: from 0 toward 1 the values are 0.5, 0.75,
		// 0.875.
		I = (c.intensity + I) * 0.5f;
		S = (c.size + S) * 0.5f;
		// Squaring keeps weak flashes faint: flash 0.5 at intensity 1 gives alpha 16, full flash
		// 64.
		const int alpha = int(c.flash * c.flash * t.intensity * 64.0f);
		if (c.flash * c.flash > 0.0f && t.light_color.r > 0 && !g->owner_player)
			player_screen_flash(player_local, t.light_color.r, t.light_color.g, t.light_color.b, alpha);
		// Only grows here, so that the object's radius covers the largest corona drawn so far.
		g->radius = std::max(S, g->radius);
	}
	if (I <= 0.0f || S <= 0.0f)
		return;
	gr_set_color(255, 255, 255, int(std::clamp(I, 0.0f, 1.0f) * 255.0f));
	gr_set_bitmap(t.corona_bitmap);
	if (g->rod)
		gr_3d_beam_or_bitmap2(g->rod_ends[0], g->rod_ends[1], S, CORONA_MODE);
	else
		gr_3d_bitmap(p, 0.0f, S, CORONA_MODE);
}

} // namespace

void glare_types_clear()
{
	for (GlareType &t : glare_types)
		t = GlareType{};
	num_glare_types = 0;
}

void glare_read_table(TableParser &tp)
{
	glare_types_clear();
	if (!parse_find_string(tp, "#Glares", nullptr))
		return;
	parse_required_string(tp, "#Glares");
	// Stops quietly when the table is full; further entries are not read.
	while (num_glare_types < GLARE_MAX_TYPES && !parse_optional_string(tp, "#End")) {
		read_type(tp, glare_types[num_glare_types]);
		num_glare_types++;
	}
}

void glare_init()
{
	list_reset();
	TableParser tp;
	if (parse_open(tp, "effects.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error("glare", __LINE__, "Unable to open effects.tbl");
	glare_read_table(tp);
	parse_close(tp);
	plat_atexit(glare_types_clear);
}

// Ignores case and returns the first match. The -1 for a null, empty or unknown name is rejected
// by the creating functions, which then return null.
int glare_type_by_name(const char *name)
{
	if (!name || !*name)
		return -1;
	for (int i = 0; i < num_glare_types; i++)
		if (cstr_compare_nocase(glare_types[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

Glare *glare_first()
{
	Glare &s = sentinel();
	if (!s.next_glare)
		list_reset();
	return s.next_glare == &s ? nullptr : s.next_glare;
}

// A glare already taken off the list has a null link, so calling this on it ends the walk. Fetch
// the next glare before deleting the current one.
Glare *glare_next(const Glare *g)
{
	Glare &s = sentinel();
	return !g || g->next_glare == &s ? nullptr : g->next_glare;
}

Glare *glare_create_on_object(int host_handle, int prop_point, int glare_type, bool beam_fixed)
{
	Object *host = obj_from_handle(host_handle);
	if (!valid_type(glare_type) || !host)
		return nullptr;
	if (!sentinel().next_glare)
		list_reset();
	Vector3 pos = host->pos;
	Matrix3 orient = host->orient;
	// Without a mesh or with a negative prop point the glare takes the host's own pose.
	if (host->mesh && prop_point >= 0)
		kmesh_get_node_world_transform(host->mesh, prop_point, &host->orient, &host->pos, &orient, &pos);
	const GlareType &t = glare_types[glare_type];
	Glare *g = make(glare_type, host_handle, pos, orient, std::max(t.volumetric_height, t.volumetric_length),
			host->room);
	if (!g)
		return nullptr;
	g->host_prop = prop_point;
	// The attachment ties the glare to its host; a rod is not attached and stays where it was
	// made.
	obj_attach(g, host);
	if (beam_fixed)
		g->glare_flags |= GLARE_BEAM_FIXED;
	return g;
}

Glare *glare_create_rod(int host_handle, int glare_type, int prop_point_1, int prop_point_2)
{
	Object *host = obj_from_handle(host_handle);
	if (!valid_type(glare_type) || !host)
		return nullptr;
	if (!sentinel().next_glare)
		list_reset();
	// The prop points' world positions now; the rod stays where they are.
	Vector3 ends[2] = {host->pos, host->pos};
	const int points[2] = {prop_point_1, prop_point_2};
	const Matrix43 frame(host->pos, host->orient);
	for (int i = 0; i < 2; i++) {
		// An end without a prop point keeps the host's position set above.
		if (!host->mesh || points[i] < 0)
			continue;
		Vector3 local;
		float radius;
		kmesh_get_prop_point_pub(host->mesh, points[i], &local, &radius);
		frame.transform_point(&ends[i], local);
	}
	const GlareType &t = glare_types[glare_type];
	// The object sits at the middle of the rod, and that point is used for distance, angles and
	// line of sight.
	Glare *g = make(glare_type, host_handle, (ends[0] + ends[1]) * 0.5f, host->orient,
			std::max(t.volumetric_height, t.volumetric_length), host->room);
	if (!g)
		return nullptr;
	g->rod = true;
	g->rod_ends[0] = ends[0];
	g->rod_ends[1] = ends[1];
	return g;
}

Glare *glare_create(const Vector3 &pos, const Matrix3 &orient, int glare_type)
{
	if (!sentinel().next_glare)
		list_reset();
	return make(glare_type, -1, pos, orient, 0.1f, nullptr);
}

// The new type is not checked here; the render functions skip a glare whose type is out of range.
void glare_set_type_by_host(int host_handle, int glare_type)
{
	for (Glare *g = glare_first(); g; g = glare_next(g))
		if (g->parent_handle == host_handle)
			g->type = glare_type;
}

void glare_toggle(Glare *g)
{
	if (g)
		g->on = !g->on;
}

// True for a beam that keeps its full length instead of reaching toward a fighter's target.
bool glare_is_flag1(const Glare *g)
{
	return g && (g->glare_flags & GLARE_BEAM_FIXED);
}

bool glare_has_beam(const Glare *g)
{
	return g && valid_type(g->type) && glare_types[g->type].volumetric_bitmap >= 0;
}

// Only takes the glare off the list; the object itself is not freed. The cleared links make a
// second call do nothing.
void glare_delete(Glare *g)
{
	if (!g->next_glare || !g->prev_glare)
		return;
	g->prev_glare->next_glare = g->next_glare;
	g->next_glare->prev_glare = g->prev_glare;
	g->next_glare = g->prev_glare = nullptr;
}

// Flags the glare once its parent's handle no longer resolves. A glare made without a parent
// stays.
void glare_move(Glare *g)
{
	if (g->parent_handle != -1 && !obj_from_handle(g->parent_handle))
		obj_flag_for_deletion(g);
}

// d is the distance to the eye, a the angle off the view centre, h the angle off the glare's axis
// and half the half field of view, angles in degrees. k is 1 at the view centre, 0 at the edge of
// the field and negative beyond it.
GlareCorona glare_corona(const GlareType &t, float d, float a, float h, float half)
{
	GlareCorona c;
	const float k = half > 0.0f ? (half - a) / half : 0.0f;
	const float c_angle = t.cone_half_angle;
	// Keeps the divisions by d below from meeting zero.
	d = std::max(d, 0.001f);
	// At 40 units in the view centre this is 1, at the edge of the field 0.5. Outside the cone it
	// loses a tenth per degree, so 5 degrees past the cone halves it.
	float I = (40.0f / d) * (k + 1.0f) * 0.5f;
	if (h > c_angle)
		I *= 1.0f - (h - c_angle) * 0.1f;
	c.intensity = std::clamp(I * t.intensity, 0.0f, 1.0f);
	// Grows with the square root of the distance. With d = 16, radius_distance 1,
	// diminish_distance 1, radius_scale 0.5 and k = 1 the size is (4 - 1) * 0.5 = 1.5.
	float S = (std::sqrt(d) * t.radius_distance - t.diminish_distance) * t.radius_scale * (k + 1.0f) * 0.5f;
	if (h > c_angle)
		S *= 1.0f - (h - c_angle) * 0.05f;
	c.size = std::max(S, 0.0f);
	const float cone = c_angle > 0.0f ? std::max((c_angle - h) / c_angle, 0.0f) : 0.0f;
	// Needs a near eye, inside the cone, looking toward the glare. The distance term is 1 at 6
	// units, 0.5 at 8 and nothing from 12 on.
	c.flash = std::clamp(((12.0f - d) / d) * t.intensity * std::max(k, 0.0f) * cone, 0.0f, 1.0f);
	return c;
}

void glare_fade(float *intensity, float *size)
{
	if (*intensity <= 0.0f || *size <= 0.0f)
		return;
	*intensity *= 0.8f;
	*size *= 0.6f;
	// Both end at exactly zero together, which stops the drawing. From 1 and 1 the size falls
	// below 0.05 on the sixth call, while the intensity is still about 0.26.
	if (*intensity < 0.05f || *size < 0.05f)
		*intensity = *size = 0.0f;
}

// Tests in turn the remembered object and brush, the level solid, the moving brushes and the
// entities, and stops at the first hit. Whatever blocks is stored on the glare for the next call,
// so the test changes g even though it only answers a question.
bool glare_line_of_sight(Glare *g, const Vector3 &from, const Vector3 &eye)
{
	// What blocked it last time is the likeliest blocker now.
	if (g->blocking_handle != -1) {
		// The handle may no longer resolve; object_blocks takes the null as not blocking, and the
		// memory is cleared.
		if (object_blocks(g, obj_from_handle(g->blocking_handle), from, eye))
			return false;
		g->blocking_handle = -1;
	}
	if (g->blocking_brush) {
		if (brush_alive(g->blocking_brush) && brush_blocks(g->blocking_brush, from, eye))
			return false;
		g->blocking_brush = nullptr;
	}
	if (GSolid *solid = level_globals.solid) {
		CollideQuery q;
		// The face that blocked last time is passed as a hint for the search.
		q.hint_face = g->blocking_face;
		q.start = from;
		q.displacement = eye - from;
		q.flags = COLLIDE_FIRST_HIT | COLLIDE_LOCAL;
		CollideResult r;
		gsolid_collide(solid, &q, &r, true);
		if (r.hit_count > 0) {
			g->blocking_face = r.face;
			return false;
		}
		g->blocking_face = nullptr;
	}
	for (MoverBrush *b = mover_brush_first(); b; b = mover_brush_next(b))
		if (brush_blocks(b, from, eye)) {
			g->blocking_brush = b;
			return false;
		}
	// Only entities in the local player's room are tested, leaving out those inside vehicles and
	// the vehicle the player rides in. Without a local entity this step is skipped and the path
	// counts as clear.
	if (Entity *me = local_entity()) {
		const Entity *my_vehicle = entity_from_handle(me->host_handle);
		for (Entity *e = entity_first(); e; e = entity_next(e)) {
			if (e->room != me->room || entity_in_vehicle(e) || e == my_vehicle)
				continue;
			if (object_blocks(g, e, from, eye)) {
				g->blocking_handle = e->handle;
				return false;
			}
		}
	}
	return true;
}

void glare_render_all(bool draw_reflections)
{
	const int view = view_index(viewing_player());
	if (view < 0)
		return;
	Vector3 eye;
	Matrix3 view_orient;
	gr_get_view(&eye, &view_orient);
	const float half = view_fov() * 0.5f;
	gameplay_fog_pop(true);
	for (Glare *g = glare_first(); g; g = glare_next(g)) {
		if ((g->flags & OF_NO_ROOM_RENDER) || !valid_type(g->type))
			continue;
		const GlareType &t = glare_types[g->type];
		// The mark is used up by this pass and cleared at the end of the loop, so it has to be set
		// again before the next one.
		if (g->glare_flags & GLARE_IN_VIEW) {
			corona_step(g, t, view, eye, view_orient, half);
		} else {
			// Out of view the corona drops to dark at once, and it brightens from zero when it
			// comes back.
			g->corona_intensity[view] = 0;
			g->corona_size[view] = 0;
		}
		// The flag tells the step whether a reflection was drawn last frame;
		// it stays only when one is drawn this frame.
		if (draw_reflections && !reflection_step(g, t, eye))
			g->glare_flags &= ~GLARE_REFLECTED;
		g->glare_flags &= ~GLARE_IN_VIEW;
	}
	gameplay_fog_pop(false);
}

void glare_render(Glare *g)
{
	if (!glare_has_beam(g) || !parent_room_visible(g))
		return;
	// A glare owned by a player shows its beam only in that player's own view, and not while it
	// awaits deletion or the player's entity is dying.
	if (g->owner_player) {
		if (g->owner_player != viewing_player() || (g->flags & OF_DELETE))
			return;
		if (entity_is_dying(entity_from_handle(g->owner_player->entity_handle)))
			return;
	}
	const GlareType &t = glare_types[g->type];
	g->radius = std::max(t.volumetric_height, t.volumetric_length);
	Vector3 eye;
	Matrix3 unused;
	gr_get_view(&eye, &unused);
	draw_beam(t, g, g->pos, g->orient, eye);
}

// Works from the pose alone: no line-of-sight test, no easing and no screen flash. The corona's
// size does not depend on the distance, unlike in glare_corona.
void glare_draw_at(int glare_type, const Vector3 &p, const Matrix3 &orient, bool flicker)
{
	if (!valid_type(glare_type))
		return;
	const GlareType &t = glare_types[glare_type];
	Vector3 eye;
	Matrix3 view_orient;
	gr_get_view(&eye, &view_orient);
	if (t.volumetric_bitmap >= 0)
		draw_beam(t, nullptr, p, orient, eye);
	if (t.corona_bitmap < 0)
		return;
	float h = degrees_between(orient.fvec, eye - p);
	// Folds the angle so that the corona looks the same from behind as from the front: 170 degrees
	// counts as 10.
	if (h > 90.0f)
		h = 180.0f - h;
	const float half = view_fov() * 0.5f;
	const float k = half > 0.0f ? (half - degrees_between(view_orient.fvec, p - eye)) / half : 0.0f;
	const float d = std::max((p - eye).length(), 0.001f);
	float I = (k + 1.0f) * 0.5f * (40.0f / d);
	float size = (k + 1.0f) * 0.5f * t.radius_scale;
	if (h > t.cone_half_angle) {
		I *= 1.0f - (h - t.cone_half_angle) * 0.1f;
		size *= 1.0f - (h - t.cone_half_angle) * 0.05f;
	}
	I = std::clamp(I * t.intensity, 0.0f, 1.0f);
	if (size <= 0.0f)
		return;
	gr_set_color(255, 255, 255, int(I * 255.0f));
	gr_set_bitmap(t.corona_bitmap);
	// With flicker, each call turns the bitmap by a new random angle within a full circle.
	gr_3d_bitmap(p, flicker ? math_rand_range(0.0f, 6.2831853f) : 0.0f, size, DRAW_AT_MODE);
}

void glare_draw_at(const MuzzleFlash *flash)
{
	if (flash)
		glare_draw_at(flash->glare_type, flash->pos, flash->orient, true);
}
