/*
 * Holds the level's lights in a fixed pool, picks those that reach a target and adds up their
 * light at points and vertices. A created light joins one of two circular lists, and edits to its
 * reach move change_count, which makes the next gather rebuild a room's or solid's cached
 * candidates. A gather filters those into gathered_lights, the shared state that the lighting
 * functions read. While a local frame is open, light_transform_gathered must run between gather
 * and lighting, as positions then come from the local copies. Until light_init has run, gathers
 * return 0 and light_accumulate gives full white.
 */
#include "g_solid/light.h"

#include <algorithm>
#include <cmath>

#include "g_solid/gsolid.h"
#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/math/intersect.h"
#include "ksdk/math/matrix.h"

GatheredLights gathered_lights;

namespace {

Light pool[MAX_LIGHTS];
// Sentinels of the two circular lists.
Light dynamic_list;
Light static_list;
int in_use = 0;
int change_count = 0;
float ambient[3] = {1.0f, 1.0f, 1.0f};
// Every directional light is scaled by it.
constexpr float DIRECTIONAL_FACTOR = 0.25f;
bool enabled = true;
bool not_started = true;
bool dynamic_option = true;

GSolid *receiver_solid = nullptr;
LightReceiver **receiver_head = nullptr;

void bump()
{
	change_count++;
}

void list_reset(Light *s)
{
	s->next = s->prev = s;
}

void list_append(Light *s, Light *l)
{
	// The new node takes the old tail from s->prev before the last line overwrites it. Appending
	// at the tail keeps each list in creation order.
	l->prev = s->prev;
	l->next = s;
	s->prev->next = l;
	s->prev = l;
}

void list_unlink(Light *l)
{
	l->prev->next = l->next;
	l->next->prev = l->prev;
	l->next = l->prev = nullptr;
}

// The sentinels must point at themselves before the first append or walk. Being defined after both
// lists, this object runs once they are constructed.
struct ListsInit {
	ListsInit()
	{
		list_reset(&dynamic_list);
		list_reset(&static_list);
	}
} lists_init;

Light *valid_light(int index)
{
	// A free slot counts as no light, so an index kept after the last release is ignored until the
	// slot is taken again.
	if (index < 0 || index >= MAX_LIGHTS || pool[index].type == LIGHT_FREE)
		return nullptr;
	return &pool[index];
}

void hook(Light *l)
{
	// light_apply_to_solid has an empty body, so this call has no effect at present. Setters that
	// move or reshape a light call it on both sides of the change, so it is given the old reach
	// and then the new.
	if (l->dynamic)
		light_apply_to_solid(l, 0);
}

bool lights_off()
{
	return !enabled || not_started;
}

bool local_active()
{
	return gr_view.depth > 0;
}

const Vector3 &position_of(const Light *l)
{
	return local_active() ? l->local_pos : l->pos;
}

const Vector3 &end_of(const Light *l)
{
	return local_active() ? l->local_end_pos : l->end_pos;
}

const Vector3 &dir_of(const Light *l)
{
	return local_active() ? l->local_dir : l->dir;
}

// Shared part of every creation; index of a fresh slot or -1.
int create(int type, int dynamic, int shadow_mode, int falloff, float intensity, float r, float g, float b)
{
	// Only the shared fields are set here. A reused slot keeps old values elsewhere, so each
	// creation must fill what its type reads and then move the change counter.
	const int i = light_alloc(dynamic);
	if (i < 0)
		return -1;
	Light &l = pool[i];
	l.type = type;
	l.on = 1;
	l.dynamic = dynamic ? 1 : 0;
	l.ref_count = 0;
	l.shadow_mode = shadow_mode;
	// Level files supply the falloff: a value outside the table is clamped.
	l.falloff = std::clamp(falloff, 0, 3);
	// Intensity is folded into the colour and not kept apart: intensity 2 with red 0.5 stores 1.0,
	// which is why light_get_color reports intensity 1.
	l.r = intensity * r;
	l.g = intensity * g;
	l.b = intensity * b;
	return i;
}

Vector3 grown(const Vector3 &v, float by)
{
	return {v.x + by, v.y + by, v.z + by};
}

// The geometric test of the candidate lists and of box gathers.
bool reaches_box(const Light *l, const Vector3 &bmin, const Vector3 &bmax)
{
	switch (l->type) {
	case LIGHT_DIRECTIONAL:
		return true;
	case LIGHT_POINT:
	case LIGHT_SPOT:
		// Growing the box by the radius is generous at the corners: radius 5 on a box from 0 to 10
		// accepts a light at (-4, -4, -4), about 6.9 from the nearest corner.
		return math_point_in_box(l->pos, grown(bmin, -l->radius), grown(bmax, l->radius));
	case LIGHT_TUBE: {
		Vector3 hit;
		return math_segment_box(grown(bmin, -l->radius), grown(bmax, l->radius), l->pos, l->end_pos, &hit);
	}
	default:
		return false;
	}
}

void build_candidates(PtrArray *list, int *stamp, const Vector3 &bmin, const Vector3 &bmax)
{
	if (*stamp == change_count)
		return;
	*stamp = change_count;
	list->clear();
	// Neither the on flag nor the colour is tested here; skip_candidate does that at each gather,
	// so a light can go black and back without a rebuild.
	for (Light *l = dynamic_list.next; l != &dynamic_list; l = l->next)
		if (reaches_box(l, bmin, bmax))
			list->add(l);
}

Vector3 closest_on_segment(const Vector3 &a, const Vector3 &b, const Vector3 &p)
{
	Vector3 s = b - a;
	const float len = s.length();
	if (len <= 0.0f)
		return a;
	s = s / len;
	// proj is the distance along the segment: from (0, 0, 0) to (10, 0, 0), the point (4, 3, 0)
	// gives 4 and the answer (4, 0, 0), while a proj of 12 is held at the far end.
	const float proj = (p - a).dot(s);
	if (proj < 0.0f)
		return a;
	if (proj > len)
		return b;
	return a + s * proj;
}

// Steps 1-3 of a gather; the candidate list, or null when nothing is gathered.
// *stop is set when the gather must return 0 without touching the list.
bool skip_candidate(const Light *l, bool dynamic, bool static_lights)
{
	if (!l->on)
		return true;
	if (l->r == 0.0f && l->g == 0.0f && l->b == 0.0f)
		return true;
	if (l->dynamic && !dynamic)
		return true;
	if (!l->dynamic && !static_lights)
		return true;
	return false;
}

void gather_start()
{
	gathered_lights.valid = true;
	gathered_lights.count = 0;
}

void take(Light *l)
{
	gathered_lights.lights[gathered_lights.count++] = l;
}

int gather_box(PtrArray *list, const Vector3 &bmin, const Vector3 &bmax, bool dynamic, bool static_lights)
{
	gather_start();
	if (!list)
		return 0;
	for (int i = 0; i < list->count; i++) {
		Light *l = static_cast<Light *>(list->data[i]);
		if (!skip_candidate(l, dynamic, static_lights) && reaches_box(l, bmin, bmax))
			take(l);
	}
	return gathered_lights.count;
}

// Distance and unit direction from p towards q; a zero vector is (1, 0, 0) of length 1.
float towards(const Vector3 &p, const Vector3 &q, Vector3 *u)
{
	Vector3 o = q - p;
	float d = o.length();
	if (d == 0.0f) {
		*u = Vector3{1.0f, 0.0f, 0.0f};
		return 1.0f;
	}
	*u = o / d;
	return d;
}

// The cone factor of a spot light for s = dot(u, dir).
float cone_factor(const Light *l, float s, bool allow_square)
{
	// On the axis s is -1, and it rises as the point moves off it. With full angles of 60 and 90
	// degrees the limits are about -0.866 and -0.707, so s = -0.8 gives about 0.58, or 0.34
	// squared. Callers have already rejected s at or beyond neg_cos_outer, so equal angles never
	// reach the division.
	if (s < l->neg_cos_inner)
		return 1.0f;
	float c = 1.0f - (s - l->neg_cos_inner) / (l->neg_cos_outer - l->neg_cos_inner);
	if (allow_square && l->cone_squared)
		c *= c;
	return c;
}

} // namespace

// ---- Pool ----

void light_init()
{
	if (!enabled)
		return;
	bump();
	list_reset(&dynamic_list);
	list_reset(&static_list);
	not_started = false;
	in_use = 0;
	for (Light &l : pool)
		l = Light{};
	for (Light &l : pool) {
		// A zeroed slot, as the pool starts.
		l.dir = l.local_dir = Vector3{0.0f, 0.0f, 0.0f};
		l.on = 0;
	}
	light_clear_gathered();
}

int light_alloc(int dynamic)
{
	for (int i = 0; i < MAX_LIGHTS; i++) {
		if (pool[i].type != LIGHT_FREE)
			continue;
		// The slot is linked but still marked free. The caller must set its type before the next
		// allocation, or that one picks the same slot and links it twice.
		in_use++;
		list_append(dynamic ? &dynamic_list : &static_list, &pool[i]);
		light_invalidate_gathered();
		return i;
	}
	return -1;
}

int light_create_directional(const Vector3 *direction, float intensity, float r, float g, float b, int dynamic,
			     int shadow_mode, int falloff)
{
	const int i = create(LIGHT_DIRECTIONAL, dynamic, shadow_mode, falloff, intensity, r, g, b);
	if (i < 0)
		return -1;
	pool[i].pos = *direction;
	pool[i].radius = pool[i].radius_sq = 0.0f;
	bump();
	return i;
}

int light_create_point(const Vector3 *pos, float radius, float intensity, float r, float g, float b, int dynamic,
		       int shadow_mode, int falloff)
{
	const int i = create(LIGHT_POINT, dynamic, shadow_mode, falloff, intensity, r, g, b);
	if (i < 0)
		return -1;
	pool[i].pos = *pos;
	pool[i].radius = radius;
	pool[i].radius_sq = radius * radius;
	bump();
	return i;
}

int light_create_spot(const Vector3 *pos, const Vector3 *dir, float inner_angle, float outer_angle, float radius,
		      float intensity, float r, float g, float b, int dynamic, int shadow_mode, float falloff_bias,
		      int falloff, int cone_squared)
{
	const int i = create(LIGHT_SPOT, dynamic, shadow_mode, falloff, intensity, r, g, b);
	if (i < 0)
		return -1;
	Light &l = pool[i];
	l.pos = *pos;
	l.dir = *dir;
	l.radius = radius;
	l.radius_sq = radius * radius;
	l.falloff_bias = falloff_bias;
	l.cone_squared = cone_squared ? 1 : 0;
	// A reused slot may hold an old cone; zeroing it stops light_set_cone from handling a cone
	// this light never had.
	l.cone_inner = l.cone_outer = 0.0f;
	// The cone setter bumps the change counter for this creation.
	light_set_cone(i, inner_angle, outer_angle);
	return i;
}

int light_create_tube(const Vector3 *end1, const Vector3 *end2, float radius, float intensity, float r, float g,
		      float b, int dynamic, int shadow_mode, int falloff)
{
	const int i = create(LIGHT_TUBE, dynamic, shadow_mode, falloff, intensity, r, g, b);
	if (i < 0)
		return -1;
	Light &l = pool[i];
	l.pos = *end1;
	l.end_pos = *end2;
	l.radius = radius - 0.1f;
	// The radius is a divisor in light_falloff, so it must stay above zero: 5 is stored as 4.9,
	// while 0.05 would become -0.05 and is stored as 0.1. The negated test also catches a NaN.
	if (!(l.radius > 0.0f))
		l.radius = 0.1f;
	l.radius_sq = l.radius * l.radius;
	bump();
	return i;
}

void light_add_ref(int index)
{
	if (Light *l = valid_light(index))
		l->ref_count++;
}

void light_release(int index)
{
	Light *l = valid_light(index);
	if (!l)
		return;
	// A new light has count 0, so a release with no light_add_ref before it frees the light, just
	// as one release after one add does.
	if (--l->ref_count <= 0) {
		bump();
		list_unlink(l);
		l->type = LIGHT_FREE;
		in_use--;
	}
	light_invalidate_gathered();
}

Light *light_get(int index)
{
	// Unlike valid_light, this hands out free slots too, so check the type before using the
	// record.
	return index >= 0 && index < MAX_LIGHTS ? &pool[index] : nullptr;
}

int light_num_in_use()
{
	return in_use;
}

// ---- Accessors ----

void light_move(int index, const Vector3 *pos)
{
	if (Light *l = valid_light(index)) {
		hook(l);
		l->pos = *pos;
		bump();
		hook(l);
	}
}

void light_move_end(int index, const Vector3 *pos)
{
	if (Light *l = valid_light(index)) {
		hook(l);
		l->end_pos = *pos;
		bump();
		hook(l);
	}
}

Vector3 light_get_pos(int index)
{
	const Light *l = valid_light(index);
	return l ? l->pos : Vector3{0.0f, 0.0f, 0.0f};
}

Vector3 light_get_end(int index)
{
	const Light *l = valid_light(index);
	return l ? l->end_pos : Vector3{0.0f, 0.0f, 0.0f};
}

void light_set_on(int index, int on)
{
	if (Light *l = valid_light(index)) {
		l->on = on ? 1 : 0;
		bump();
		hook(l);
	}
}

int light_is_on(int index)
{
	const Light *l = valid_light(index);
	return l ? l->on : 0;
}

void light_set_radius(int index, float radius)
{
	if (Light *l = valid_light(index)) {
		hook(l);
		l->radius = radius;
		l->radius_sq = radius * radius;
		bump();
		hook(l);
	}
}

void light_set_color(int index, float intensity, float r, float g, float b)
{
	Light *l = valid_light(index);
	if (!l)
		return;
	l->r = intensity * r;
	l->g = intensity * g;
	l->b = intensity * b;
	// A colour change moves no light in or out of a candidate list.
	if (l->dynamic)
		hook(l);
	else
		bump();
}

void light_get_color(int index, float *intensity, float *r, float *g, float *b)
{
	const Light *l = valid_light(index);
	*intensity = 1.0f;
	*r = l ? l->r : 0.0f;
	*g = l ? l->g : 0.0f;
	*b = l ? l->b : 0.0f;
}

void light_set_dir(int index, const Vector3 *dir)
{
	Light *l = valid_light(index);
	if (!l || l->type != LIGHT_SPOT)
		return;
	hook(l);
	l->dir = *dir;
	bump();
	hook(l);
}

Vector3 light_get_dir(int index)
{
	const Light *l = valid_light(index);
	return l && l->type == LIGHT_SPOT ? l->dir : Vector3{1.0f, 0.0f, 0.0f};
}

void light_set_cone(int index, float inner, float outer)
{
	Light *l = valid_light(index);
	if (!l || l->type != LIGHT_SPOT)
		return;
	if (l->dynamic && l->cone_inner > 0.0f)
		light_apply_to_solid(l, 0);
	l->cone_inner = inner;
	l->cone_outer = outer;
	bump();
	l->neg_cos_inner = -std::cos(inner * 0.5f);
	l->neg_cos_outer = -std::cos(outer * 0.5f);
	hook(l);
}

void light_get_cone(int index, float *inner, float *outer)
{
	const Light *l = valid_light(index);
	if (l && l->type == LIGHT_SPOT) {
		*inner = l->cone_inner;
		*outer = l->cone_outer;
	} else {
		*inner = 0.0f;
		*outer = 6.2831855f;
	}
}

void light_set_dynamic(int index, int dynamic)
{
	Light *l = valid_light(index);
	if (!l)
		return;
	if ((l->dynamic != 0) != (dynamic != 0))
		hook(l);
	l->dynamic = dynamic ? 1 : 0;
}

void light_set_shadow_mode(int index, int mode)
{
	Light *l = valid_light(index);
	if (!l)
		return;
	if (l->shadow_mode != mode)
		hook(l);
	l->shadow_mode = mode;
}

int light_get_shadow_mode(int index)
{
	const Light *l = valid_light(index);
	return l ? l->shadow_mode : 0;
}

void light_set_ambient(float r, float g, float b)
{
	bump();
	ambient[0] = r;
	ambient[1] = g;
	ambient[2] = b;
}

void light_get_ambient(float *r, float *g, float *b)
{
	*r = ambient[0];
	*g = ambient[1];
	*b = ambient[2];
}

int light_change_count()
{
	return change_count;
}

bool light_enabled()
{
	return enabled;
}

void light_enable()
{
	enabled = true;
}

void light_disable()
{
	enabled = false;
}

void light_set_dynamic_lights(int on)
{
	dynamic_option = on != 0;
}

void light_apply_to_solid(Light *, int) {}

// ---- Gathering ----

PtrArray *light_room_candidates(Room *room)
{
	if (!room)
		return nullptr;
	build_candidates(&room->cached_lights, &room->light_change_stamp, room->box_min, room->box_max);
	return &room->cached_lights;
}

PtrArray *light_solid_candidates(GSolid *solid)
{
	if (!solid)
		return nullptr;
	build_candidates(&solid->cached_lights, &solid->light_change_stamp, solid->box_min, solid->box_max);
	return &solid->cached_lights;
}

int light_gather_in_sphere(Room *room, const Vector3 *centre, float radius, bool dynamic, bool static_lights)
{
	if (lights_off())
		return 0;
	if (!dynamic_option)
		dynamic = false;
	PtrArray *list = light_room_candidates(room);
	gather_start();
	if (!list)
		return 0;
	for (int i = 0; i < list->count; i++) {
		Light *l = static_cast<Light *>(list->data[i]);
		if (skip_candidate(l, dynamic, static_lights))
			continue;
		bool in = false;
		switch (l->type) {
		case LIGHT_DIRECTIONAL:
			in = true;
			break;
		case LIGHT_POINT:
		case LIGHT_SPOT: {
			const float reach = radius + l->radius;
			in = (l->pos - *centre).length_squared() < reach * reach;
			break;
		}
		case LIGHT_TUBE: {
			const float reach = radius + l->radius;
			in = (closest_on_segment(l->pos, l->end_pos, *centre) - *centre).length_squared() < reach * reach;
			break;
		}
		default:
			break;
		}
		if (in)
			take(l);
	}
	return gathered_lights.count;
}

int light_gather_in_box(Room *room, const Vector3 *box_min, const Vector3 *box_max, bool dynamic,
			bool static_lights)
{
	if (lights_off())
		return 0;
	if (!dynamic_option)
		dynamic = false;
	return gather_box(light_room_candidates(room), *box_min, *box_max, dynamic, static_lights);
}

int light_gather_for_solid(GSolid *solid, bool dynamic, bool static_lights)
{
	if (lights_off())
		return 0;
	if (!dynamic_option)
		dynamic = false;
	PtrArray *list = light_solid_candidates(solid);
	// A null solid still resets the list, so lights gathered for the previous object are not
	// reused.
	if (!solid) {
		gather_start();
		return 0;
	}
	return gather_box(list, solid->box_min, solid->box_max, dynamic, static_lights);
}

void light_clear_gathered()
{
	gathered_lights.count = 0;
	gathered_lights.valid = false;
}

void light_invalidate_gathered()
{
	light_clear_gathered();
}

bool light_gathered_valid()
{
	return gathered_lights.valid;
}

int light_num_gathered()
{
	return gathered_lights.count;
}

Light *light_gathered_record(int i)
{
	return i >= 0 && i < gathered_lights.count ? gathered_lights.lights[i] : nullptr;
}

void light_get_gathered(int i, Vector3 *pos, float *radius, float *r, float *g, float *b, int *dynamic)
{
	const Light *l = light_gathered_record(i);
	if (!l)
		return;
	*pos = position_of(l);
	*radius = l->radius;
	*r = l->r;
	*g = l->g;
	*b = l->b;
	*dynamic = l->dynamic;
}

int light_transform_gathered()
{
	// Run this after each gather in an open frame and again when the frame changes. The copies
	// live in the lights themselves, so a later frame overwrites them.
	if (!lights_off() && local_active())
		for (int i = 0; i < gathered_lights.count; i++)
			light_to_local(gathered_lights.lights[i]);
	return gathered_lights.count;
}

void light_to_local(Light *l)
{
	const Matrix3 &m = gr_view.local_orient;
	const Vector3 &t = gr_view.local_pos;
	switch (l->type) {
	case LIGHT_DIRECTIONAL:
		// This type keeps a direction in pos, so it is rotated but not shifted by the frame's
		// origin.
		l->local_pos = l->pos.rotated(m);
		break;
	case LIGHT_POINT:
		l->local_pos = (l->pos - t).rotated(m);
		break;
	case LIGHT_SPOT:
		l->local_pos = (l->pos - t).rotated(m);
		l->local_dir = l->dir.rotated(m);
		break;
	case LIGHT_TUBE:
		l->local_pos = (l->pos - t).rotated(m);
		l->local_end_pos = (l->end_pos - t).rotated(m);
		break;
	default:
		break;
	}
}

float light_falloff(int falloff, float d, float radius)
{
	// x falls from 1 at the light to 0 at the radius. For d = 2.5 and radius 10, x is 0.75, and
	// the curves give 0.75 linear, 0.5625 squared, about 0.924 cosine and 0.866 square root. d
	// must not exceed the radius, since the root of a negative x is NaN.
	const float x = (radius - d) / radius;
	switch (falloff) {
	case LIGHT_FALLOFF_SQUARED:
		return x * x;
	case LIGHT_FALLOFF_COSINE:
		return std::cos((1.0f - x) * 1.5707964f);
	case LIGHT_FALLOFF_SQRT:
		return std::sqrt(x);
	default:
		return x;
	}
}

// ---- Lighting ----

void light_accumulate(float *r, float *g, float *b, const Vector3 *pos, const Vector3 *normal)
{
	// With lighting off the inputs are replaced by white; otherwise light is added to them, so
	// callers must initialise them first.
	if (lights_off()) {
		*r = *g = *b = 1.0f;
		return;
	}
	const Vector3 &p = *pos;
	for (int i = 0; i < gathered_lights.count; i++) {
		const Light *l = gathered_lights.lights[i];
		const Vector3 &lp = position_of(l);
		float t = 0.0f;
		switch (l->type) {
		case LIGHT_DIRECTIONAL:
			// The direction's length scales the light: a vector of length 2 square on to a unit
			// normal gives 0.25 * 2 = 0.5.
			t = DIRECTIONAL_FACTOR * (normal ? lp.dot(*normal) : 1.0f);
			if (!(t > 0.0f))
				continue;
			break;
		case LIGHT_POINT:
		case LIGHT_SPOT: {
			Vector3 u;
			float d, term;
			if (normal) {
				d = towards(p, lp, &u);
				term = d >= l->radius ? 0.0f : normal->dot(u);
			} else {
				// Takes the true distance, where towards would return 1 for a point on the light.
				// Such a point then has a zero term and is skipped; at distance 5 the term is 0.5.
				d = (lp - p).length();
				towards(p, lp, &u);
				term = 0.1f * d;
			}
			if (!(term > 0.0f) || !(d < l->radius))
				continue;
			if (l->type == LIGHT_POINT) {
				t = light_falloff(l->falloff, d, l->radius) * term;
			} else {
				// u points from the point to the light, the axis away from the light.
				const float s = u.dot(dir_of(l));
				if (!(s < l->neg_cos_outer))
					continue;
				// The bias changes only the distance fed to the curve: at d = 8, radius 10 and
				// bias 0.5, a linear falloff sees 4 and gives 0.6 instead of 0.2. The reach test
				// above still uses the true d.
				const float f = light_falloff(l->falloff, d * (1.0f - l->falloff_bias), l->radius);
				t = f * cone_factor(l, s, true) * term;
			}
			break;
		}
		case LIGHT_TUBE: {
			const float dist = (closest_on_segment(lp, end_of(l), p) - p).length();
			if (!(dist < l->radius))
				continue;
			t = light_falloff(l->falloff, dist, l->radius);
			break;
		}
		default:
			continue;
		}
		*r += t * l->r;
		*g += t * l->g;
		*b += t * l->b;
	}
}

void light_calc_point_color(uint8_t *r, uint8_t *g, uint8_t *b, bool with_ambient, const Vector3 *pos,
			    const Vector3 *normal, float scale)
{
	float c[3] = {0.0f, 0.0f, 0.0f};
	if (with_ambient)
		c[0] = ambient[0], c[1] = ambient[1], c[2] = ambient[2];
	light_accumulate(&c[0], &c[1], &c[2], pos, normal);
	// Dividing by the largest channel keeps the hue where clamping would shift it: (2, 1, 0.5)
	// becomes (1, 0.5, 0.25).
	const float m = std::max({c[0], c[1], c[2]});
	if (m > 1.0f)
		for (float &v : c)
			v /= m;
	// A scale of exactly 1 takes the lower branch. With scale 0.5 a channel of 0.4 drops to 0.2,
	// and an ambient of 0.3 lifts it to 0.3, even when with_ambient is false.
	if (scale >= 0.0f) {
		for (int k = 0; k < 3; k++) {
			c[k] *= scale;
			if (scale > 1.0f)
				c[k] = std::min(c[k], 1.0f);
			else
				c[k] = std::max(c[k], ambient[k]);
		}
	}
	uint8_t *out[3] = {r, g, b};
	for (int k = 0; k < 3; k++)
		*out[k] = uint8_t(int(c[k] * 255.0f));
}

int light_calc_vertex_colors(const Vector3 *pos, const Vector3 *normal, uint8_t *colour, float intensity,
			     float threshold, int include_dynamic)
{
	if (lights_off()) {
		colour[0] = colour[1] = colour[2] = 0;
		return 0;
	}
	const Vector3 &v = *pos;
	const Vector3 &n = *normal;
	Vector3 e;
	// e is the unit vector from the vertex to the eye, so the vertex, the eye and the light
	// positions in use must share one frame.
	towards(v, gr_view.eye, &e);
	float c[3] = {0.0f, 0.0f, 0.0f};
	bool highlight = false;
	for (int i = 0; i < gathered_lights.count; i++) {
		const Light *l = gathered_lights.lights[i];
		if (!l->on || (l->dynamic && !include_dynamic))
			continue;
		const Vector3 &lp = position_of(l);
		float k;
		Vector3 rv;
		if (l->type == LIGHT_POINT) {
			const Vector3 o = lp - v;
			const float d = o.length();
			// The dot test also throws out a light sitting on the vertex, where o is zero, so the
			// division by d below is defined.
			if (d >= l->radius || n.dot(o) <= 0.0f)
				continue;
			const float att = (l->radius - d) / l->radius;
			const Vector3 u = o / d;
			// Mirrors the light direction about the normal, which must be of unit length. The next
			// line stretches threshold..1 to 0..1: with threshold 0.5 a dot of 0.75 gives 0.5,
			// then 0.25 once squared. The threshold must stay below 1, or the divisor is zero.
			rv = n * (2.0f * n.dot(u)) - u;
			const float s = std::max((rv.dot(e) - threshold) / (1.0f - threshold), 0.0f);
			if (s == 0.0f)
				continue;
			// Point lights fade by the square of a linear falloff and ignore their falloff
			// setting, unlike the spot branch.
			k = intensity * s * s * att * att;
			highlight = true;
		} else if (l->type == LIGHT_SPOT) {
			Vector3 u;
			const float d = towards(v, lp, &u);
			const float term = d >= l->radius ? 0.0f : n.dot(u);
			const float sp = u.dot(dir_of(l));
			if (!(term > 0.0f) || !(d < l->radius) || !(sp < l->neg_cos_outer))
				continue;
			const float f = light_falloff(l->falloff, d * (1.0f - l->falloff_bias), l->radius);
			const float cone = cone_factor(l, sp, false);
			rv = n * (2.0f * term) - u;
			const float s = std::max((rv.dot(e) - threshold) / (1.0f - threshold), 0.0f);
			if (s == 0.0f)
				continue;
			k = intensity * s * s * cone * f;
		} else {
			continue;
		}
		c[0] += k * l->r;
		c[1] += k * l->g;
		c[2] += k * l->b;
	}
	const float m = std::max({c[0], c[1], c[2]});
	if (m > 1.0f)
		for (float &x : c)
			x /= m;
	for (int j = 0; j < 3; j++)
		colour[j] = uint8_t(int(c[j] * 255.0f));
	return highlight ? 1 : 0;
}

void light_calc_sphere_map_uv(float *u, float *v, const Vector3 *pos, const Vector3 *normal)
{
	const Vector3 d = gr_view.eye - *pos;
	// Mirrors the view vector about the unit normal. The angle around y gives u and the height
	// gives v: a reflection along +x lands at (0.5, 0.5), one along +z at (0.75, 0.5), and
	// straight up has v = 0.
	Vector3 r = *normal * (2.0f * normal->dot(d)) - d;
	const float len = r.length();
	r = len > 0.0f ? r / len : Vector3{1.0f, 0.0f, 0.0f};
	*u = (std::atan2(r.z, r.x) * 0.31830987f + 1.0f) * 0.5f;
	*v = (1.0f - r.y) * 0.5f;
}

// ---- Receivers ----

void light_receivers_set(GSolid *solid, LightReceiver **head)
{
	receiver_solid = solid;
	receiver_head = head;
}

void light_receiver_add(GSolid *solid, const Vector3 *pos, const Matrix3 *orient)
{
	if (!receiver_head)
		return;
	LightReceiver *n = new LightReceiver;
	n->solid = solid;
	// Only the addresses are kept, so the position and orientation must outlive the node.
	n->pos = pos;
	n->orient = orient;
	LightReceiver *&head = *receiver_head;
	if (!head) {
		n->next = n->prev = n;
		head = n;
	} else {
		n->prev = head->prev;
		n->next = head;
		head->prev->next = n;
		head->prev = n;
	}
}

void light_receiver_remove(GSolid *solid)
{
	if (!receiver_head || !*receiver_head)
		return;
	LightReceiver *&head = *receiver_head;
	LightReceiver *n = head;
	do {
		// Only the first node of the solid goes. light_receiver_add makes no duplicate check, so a
		// solid added twice needs two removals.
		if (n->solid == solid) {
			if (n->next == n) {
				head = nullptr;
			} else {
				n->prev->next = n->next;
				n->next->prev = n->prev;
				if (head == n)
					head = n->next;
			}
			delete n;
			return;
		}
		n = n->next;
	} while (n != head);
}

void light_receivers_free()
{
	if (!receiver_head || !*receiver_head)
		return;
	LightReceiver *head = *receiver_head;
	LightReceiver *n = head;
	do {
		// The link must be read before its node is deleted. The list owns its nodes only; the
		// solids are left alone.
		LightReceiver *next = n->next;
		delete n;
		n = next;
	} while (n != head);
	*receiver_head = nullptr;
}
