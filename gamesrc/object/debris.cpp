/*
 * Spawns pieces of broken meshes or loose level geometry and runs them until they go. Both
 * creators fill an ObjCreateInfo, get the object from obj_create and end in finish_create, which
 * sets the debris fields and puts the piece on a doubly linked list with a running count. After
 * that the per-frame methods only flag a piece for deletion, by timer, lost life or a fall out of
 * the level; debris_delete lets go of what it holds and unlinks it. debris_init empties the list
 * without visiting its records, so no live piece may be on it then.
 */
#include "gamesrc/object/debris.h"

#include <cmath>

#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_pair.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/math/rand.h"

namespace {

// Head and tail of the debris list.
Debris *list_head = nullptr;
Debris *list_tail = nullptr;
int count = 0;

void list_append(Debris *d)
{
	d->debris_prev = list_tail;
	d->debris_next = nullptr;
	if (list_tail)
		list_tail->debris_next = d;
	else
		list_head = d;
	list_tail = d;
	count++;
}

// A record that was never appended has no predecessor and is not the head, so it leaves by the
// early return and the count stays right.
void list_unlink(Debris *d)
{
	if (d->debris_prev)
		d->debris_prev->debris_next = d->debris_next;
	else if (list_head == d)
		list_head = d->debris_next;
	else
		return; // not on the list
	if (d->debris_next)
		d->debris_next->debris_prev = d->debris_prev;
	else
		list_tail = d->debris_prev;
	d->debris_next = d->debris_prev = nullptr;
	count--;
}

// The common part of both creators once the object exists.
Debris *finish_create(Object *obj, GSolid *solid, int piece, const DebrisCreateInfo &info)
{
	auto *d = static_cast<Debris *>(obj);
	d->solid = solid;
	d->piece = piece;
	if (info.life < 0)
		d->life_timer.invalidate();
	else
		d->life_timer.set(info.life);
	// Taken from the radius the object ended up with, not from the one asked for: radius 0.4 gives
	// a life of 20.
	d->life = d->radius * 50.0f;
	d->debris_flags = info.debris_flags;
	d->explosion = info.explosion;
	d->impact_count = 0;
	d->bounce_sound = -1;
	d->sound_set = info.sound_set;
	d->debris_next = d->debris_prev = nullptr;
	// The piece stops at liquid surfaces.
	d->physics.collide_flags = 0x1000;
	if ((d->physics.flags & PF_COLLIDE_OBJECTS) && !(d->flags & OF_PAIRS_DEFERRED))
		obj_add_pairs(d);
	if ((d->debris_flags & DEBRIS_LIGHT_RECEIVER) && solid)
		light_receiver_add(solid, &d->pos, &d->orient);
	list_append(d);
	return d;
}

void fill_create_info(ObjCreateInfo &ci, const DebrisCreateInfo &info)
{
	ci.pos = info.pos;
	ci.orient = info.orient;
	ci.velocity = info.velocity;
	ci.rot_velocity = info.spin;
	ci.material = info.material;
}

} // namespace

void debris_init()
{
	list_head = list_tail = nullptr;
	count = 0;
}

void debris_level_reset() {}

const char *debris_splash_name(float r)
{
	return r < 0.1f ? "water_splash_small" : r < 1.5f ? "water_splash_medium" : r < 3.0f ? "water_splash_large"
											   : "water_splash_huge";
}

Debris *debris_create(int parent_handle, const char *mesh_file, float mass, const DebrisCreateInfo &info, int piece,
		      float radius)
{
	gameplay_trace("debris_create", mesh_file);
	ObjCreateInfo ci;
	fill_create_info(ci, info);
	ci.mesh_name = mesh_file;
	ci.mesh_kind = OBJ_MESH_STATIC;
	ci.mass = mass;
	ci.radius = radius;
	ci.physics_flags = 0x80000011u | ((info.debris_flags & DEBRIS_SCATTER) ? 0x100u : 0u);
	Object *obj = obj_create(OBJ_TYPE_DEBRIS, -1, parent_handle, &ci, info.obj_flags, info.room);
	if (!obj)
		return nullptr;
	return finish_create(obj, nullptr, piece, info);
}

Debris *debris_create_from_solid(int parent_handle, GSolid *solid, const DebrisCreateInfo &info)
{
	if (!solid)
		return nullptr;
	ObjCreateInfo ci;
	fill_create_info(ci, info);
	ci.solid = solid;
	ci.mass = -1.0f;
	// A fifth of the bounding radius, so bigger pieces get more drag: radius 2 gives 0.4.
	ci.drag = solid->bsphere_radius * 0.2f;
	ci.radius = solid->bsphere_radius;
	ci.physics_flags = 0x8000003fu | ((info.debris_flags & DEBRIS_SCATTER) ? 0x100u : 0u);
	Object *obj = obj_create(OBJ_TYPE_DEBRIS, -1, parent_handle, &ci, info.obj_flags, info.room);
	if (!obj) {
		// The solid goes whatever the debris flags say, so a caller must not touch it after a null
		// result.
		gsolid_delete(solid, 1);
		return nullptr;
	}
	return finish_create(obj, solid, -1, info);
}

// The mesh loaded here only supplies the number of sub-objects and their bounding spheres;
// debris_create gets the file name for each piece, and the mesh is freed at the end.
void debris_spawn_set(Object *source, const char *mesh_file, int explosion, int life_ms, float speed,
		      const char *sound_set)
{
	gameplay_trace("debris_spawn_set", mesh_file);
	if (!source || !mesh_file)
		return;
	KMesh *mesh = kmesh_create_static(mesh_file);
	if (!mesh)
		return;
	const int n = kmesh_get_num_objects(mesh);
	const SoundSet *set = sound_set && sound_set[0] ? sound_set_by_name(sound_set) : nullptr;
	for (int i = 0; i < n; i++) {
		Vector3 c;
		float r = 0.0f;
		kmesh_get_sub_bounding_sphere_pub(mesh, i, &c, &r);
		DebrisCreateInfo info;
		// The sub-object's centre is in mesh axes; turned into world axes by the source's
		// orientation, it starts the piece where it sat in the whole object.
		info.pos = source->pos + c.unrotated(source->orient);
		info.orient = source->orient;
		info.velocity = c.normalized_safe() * speed;
		Vector3 axis = {math_rand_range(-1, 1), math_rand_range(-1, 1), math_rand_range(-1, 1)};
		axis.normalize_safe();
		info.spin = axis * (math_rand_range(1.0f, 4.0f) * speed);
		// Between a tenth and the whole of life_ms, so the set does not vanish at once: 1000 gives
		// 100 to 1000 ms.
		info.life = (int)std::ceil(math_rand_range(0.1f * (float)life_ms, (float)life_ms));
		info.material = source->material;
		info.explosion = explosion;
		info.debris_flags = DEBRIS_SPAWNED_SET | DEBRIS_ONE_SOUND |
				    (material_has_debris_bitmap(source->material) ? DEBRIS_HAS_BITMAP : 0u) |
				    (explosion != -1 ? DEBRIS_EXPLODE : 0u);
		info.obj_flags = OF_NO_OBJECT_COLLIDE;
		info.sound_set = set;
		// The collision radius is three quarters of the piece's bounding sphere: a sphere of 0.4
		// collides as 0.3.
		debris_create(source->handle, mesh_file, (float)source->material * r, info, i, r * 0.75f);
	}
	kmesh_free(mesh);
}

// The light receiver is registered under the solid's pointer, so it is removed while the solid
// still exists. Clearing the pointer afterwards keeps the pooled record from holding a deleted
// solid.
void debris_delete(Debris *d)
{
	if ((d->debris_flags & DEBRIS_LIGHT_RECEIVER) && d->solid)
		light_receiver_remove(d->solid);
	if ((d->debris_flags & DEBRIS_OWNS_SOLID) && d->solid)
		gsolid_delete(d->solid, 1);
	d->solid = nullptr;
	list_unlink(d);
	// The record goes back to the pool as a new one: no timer, no flags.
	d->life_timer.invalidate();
	d->debris_flags = 0;
	d->explosion = -1;
	d->piece = -1;
	d->sound_set = nullptr;
}

void debris_move(Debris *d)
{
	// Only the end of the timer plays the explosion clip; a piece that runs out of life below goes
	// without one.
	if (d->life_timer.valid() && d->life_timer.elapsed()) {
		obj_flag_for_deletion(d);
		if (d->debris_flags & DEBRIS_EXPLODE)
			game_explosion(d->explosion, d->room, nullptr, &d->pos, d->radius, 1.0f, nullptr);
	}
	if (d->life <= 0.0f)
		obj_flag_for_deletion(d);
}

int debris_on_collide(Debris *d)
{
	const CollideHit &c = d->physics.contact;
	if (c.liquid) {
		const float r = d->physics.radius;
		const Vector3 at = c.point;
		// The clip is twice the radius in size but at least 0.5: radius 0.1 gives 0.5, radius 0.4
		// gives 0.8.
		kclip_play(kclip_find(debris_splash_name(r)), d->room, nullptr, &at, std::fmax(2.0f * r, 0.5f), -1,
			   nullptr, true);
	}
	return 2;
}

void debris_frame(Debris *d)
{
	if (!(d->physics.flags & PF_AWAKE))
		return;
	if (const GSolid *s = level_globals.solid; s && d->pos.y < s->box_min.y)
		obj_flag_for_deletion(d);
	const uint32_t f = d->physics.flags;
	// Sounds belong to the start of a contact: a piece that was already touching in the previous
	// pass makes none while it slides or lies.
	if (!(f & PF_TOUCHED) || (f & PF_TOUCHED_PREV))
		return;
	// The strength of the material sound grows with the root of the radius and stops at 1: radius
	// 5 gives 0.5, radius 20 and above give 1.
	const float s = std::sqrt(std::fmin(d->radius * 0.05f, 1.0f));
	if (!((d->debris_flags & DEBRIS_ONE_SOUND) && d->impact_count > 0)) {
		// A new impact stays silent while the last sound still plays, which keeps fast bounces
		// from piling up, and also while the piece is in liquid.
		if ((d->bounce_sound < 0 || !snd_is_playing(d->bounce_sound)) && !(d->flags & OF_IN_LIQUID)) {
			const int material = d->physics.contact.material;
			int sound = d->sound_set ? sound_set_pick(d->sound_set, material) : -1;
			// The material sounds stand in only when no sound set was given; a set without a sound
			// for this material leaves the impact silent.
			if (sound < 0 && !d->sound_set) {
				sound = material_pick_hit_sound(d->material, material, s);
				if (sound < 0)
					sound = material_pick_hit_sound(d->material, 1, s);
			}
			gameplay_trace("debris_impact_sound");
			if (sound >= 0)
				d->bounce_sound = snd_play_3d(sound, d->pos, 1.0f, d->pos, 0);
		}
	}
	// Silent impacts count too, so a DEBRIS_ONE_SOUND piece whose first impact made no sound makes
	// none later.
	d->impact_count++;
}

void debris_render(Debris *d)
{
	int alpha = 255;
	// Exploding pieces and pieces without a timer stay opaque. For the others 500 ms left gives
	// alpha 127; only the mesh drawing below uses it.
	if (!(d->debris_flags & DEBRIS_EXPLODE) && d->life_timer.valid()) {
		const int left = d->life_timer.time_left();
		if (left < 1000)
			alpha = left <= 0 ? 0 : left * 255 / 1000;
	}
	if (d->solid) {
		// A piece is held about its own centre: drawn where it flies now.
		if (d->debris_flags & DEBRIS_LIGHT_RECEIVER)
			gr_render_solid(d->solid, &d->pos, &d->orient, 0);
		return;
	}
	if (!d->mesh)
		return;
	MeshRenderParams p;
	p.alpha = alpha;
	p.flags = 0x40;
	kmesh_render_sub(d->mesh, d->piece, &d->pos, &d->orient, &p);
}

int debris_count()
{
	return count;
}

Debris *debris_from_handle(int handle)
{
	Object *o = obj_from_handle(handle);
	return o && o->type == OBJ_TYPE_DEBRIS ? static_cast<Debris *>(o) : nullptr;
}
