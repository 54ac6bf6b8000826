// The usable-object search: the one object the use key would act on for an
// entity looking through its eye.
#include <cmath>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/hud/hud_use.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"

namespace {

// The use key's reach from the user's eye.
struct Search {
	Vector3 eye;
	Vector3 forward;
	float best = 3.4028235e38f;
	Object *found = nullptr;

	// Distance estimate and facing of a candidate point.
	void measure(const Vector3 &point, float *d, float *c) const
	{
		const Vector3 to = point - eye;
		*d = to.length_approx();
		Vector3 dir = to;
		dir.normalize_safe();
		*c = dir.dot(forward);
	}
	// A later candidate replaces the winner only with a strictly lower score.
	bool offer(Object *obj, float score)
	{
		if (!(score < best))
			return false;
		best = score;
		found = obj;
		return true;
	}
};

bool candidate_entity(const Entity *e, const Entity *user)
{
	return e != user && !entity_is_dying(e) && !obj_is_hidden(e) && e->info;
}

// The seat or use point of a mesh node in the world; false for a node the
// mesh does not have (the point comes from the mesh file, so it is checked,
// never assumed).
bool node_world(const Entity *e, int node, Vector3 *out)
{
	if (!e->mesh || node < 0)
		return false;
	Vector3 local = {NAN, NAN, NAN};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	kmesh_get_node_transform_pub(e->mesh, &local, &orient, node);
	if (!std::isfinite(local.x) || !std::isfinite(local.y) || !std::isfinite(local.z))
		return false;
	*out = e->pos + local.unrotated(e->orient);
	return true;
}

} // namespace

Object *obj_find_usable(Entity *user, int *use_point)
{
	if (!user)
		return nullptr;
	Search s;
	s.eye = user->eye_pos;
	s.forward = user->eye_orient.fvec;

	// Characters that answer the use key: by distance alone.
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		if (!candidate_entity(e, user) || e->info->use != 9)
			continue;
		float d, c;
		s.measure(e->pos, &d, &c);
		if (d < e->info->use_radius && s.offer(e, d) && use_point)
			*use_point = -1;
	}

	// Everything else an entity is used by: at its use points (its seats).
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		if (!candidate_entity(e, user))
			continue;
		const int use = e->info->use;
		if (use == 0 || use == 9)
			continue;
		bool sight_checked = false, sight_clear = false;
		for (int i = 0; i < e->num_seats && i < 8; i++) {
			Vector3 point;
			if (!node_world(e, e->seats[i].point, &point))
				continue;
			float d, c;
			s.measure(point, &d, &c);
			if (!(d < e->info->use_radius) || !(c > 0.0f) || !(d / c < s.best))
				continue;
			if (use == USE_TYPE_VEHICLE || use == USE_TYPE_TURRET) {
				if (!sight_checked) {
					CollideHit hit;
					sight_clear = !collide_ray(s.eye, e->pos, RAY_FIRST_HIT, &hit);
					sight_checked = true;
				}
				if (!sight_clear)
					continue;
			}
			if (s.offer(e, d / c) && use_point)
				*use_point = e->seats[i].point;
		}
	}

	// Switches the HUD marks as usable.
	for (int i = 0; i < hud_use_indicator_count(); i++) {
		const UseIndicator *u = hud_use_indicator_get(i);
		Clutter *cl = u ? clutter_from_handle(u->object) : nullptr;
		if (!cl || u->refusal.valid() || (cl->flags & OF_DELETE))
			continue;
		const ClutterClass *cls = clutter_class_get(cl->class_index);
		float d, c;
		s.measure(cl->pos, &d, &c);
		if (cls && d < cls->use_radius && c > 0.0f)
			s.offer(cl, d / c);
	}

	// Bodies, within arm's reach and nearly straight ahead.
	if (!multi_splitscreen_active()) {
		for (Corpse *co = corpse_first(); co; co = corpse_next(co)) {
			if (!co->mesh)
				continue;
			Vector3 point = co->pos;
			if (co->root_bone >= 0) {
				Matrix3 orient;
				kmesh_get_node_world_transform(co->mesh, co->root_bone, &co->orient, &co->pos, &orient, &point);
			}
			float d, c;
			s.measure(point, &d, &c);
			if (d < 2.5f && c > 0.85f)
				s.offer(co, d / c);
		}
	}

	// Triggers fired by the use key.
	for (Trigger *t = trigger_first(); t; t = trigger_next(t)) {
		if (!(t->trigger_flags & TF_USE_KEY))
			continue;
		float d, c;
		s.measure(t->pos, &d, &c);
		if (d < s.best && c > 0.0f && trigger_can_fire(t, user, true))
			s.offer(t, d / c);
	}

	// Remote charges lying still.
	for (Weapon *w = weapon_first(); w; w = weapon_next(w)) {
		if (w->info_index != remote_charge_weapon_type || remote_charge_weapon_type < 0 ||
		    physics_is_awake(&w->physics))
			continue;
		float d, c;
		s.measure(w->pos, &d, &c);
		if (d < s.best && d < 2.0f && c > 0.7f)
			s.offer(w, d / c);
	}

	// Props that make a sound when used, while they are silent.
	for (Clutter *cl = clutter_first(); cl; cl = clutter_next(cl)) {
		const ClutterClass *cls = clutter_class_get(cl->class_index);
		if (!cls || cls->use_sound < 0 || clutter_use_sound_playing(cl))
			continue;
		float d, c;
		s.measure(cl->pos, &d, &c);
		if (d < s.best && d < cls->use_radius && c > 0.7f)
			s.offer(cl, d / c);
	}
	return s.found;
}
