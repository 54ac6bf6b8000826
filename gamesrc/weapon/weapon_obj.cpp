// Weapon objects: creation, the weapon list, the per-frame move with lifetime,
// homing and lock-on, going off, the deletion hook, sticky weapons following
// their hosts, and the saved records of live weapons.
#include <cmath>
#include <algorithm>
#include <cstring>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/trail.h"
#include "gamesrc/weapon/weapon.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "g_solid/light.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/timer.h"
#include "ksdk/os/kstring.h"

namespace {

// The weapon list's sentinel: never an object of the game.
Weapon &sentinel()
{
	static Weapon s;
	static bool linked = false;
	// An empty list is a sentinel linked to itself. Linking it on first use means the list works
	// even before weapon_list_init has run.
	if (!linked) {
		s.next_weapon = s.prev_weapon = &s;
		linked = true;
	}
	return s;
}

bool dedicated()
{
	return game_settings.dedicated;
}

// Single player, or this machine serves the game: damage happens here.
bool damage_happens_here()
{
	return !multi_is_active() || multi_is_server();
}

// The weapon goes off where it is: crater, shot triggers, radius damage and
// the impact effects.
void go_off(Weapon *w)
{
	const WeaponInfo &t = *w->info;
	// The crater uses the normal of the last contact, so it has to be cut before that contact is
	// overwritten below. A torpedo cuts none.
	if (!(t.flags & WEAPON_FLAG_TORPEDO)) {
		const Vector3 normal = w->physics.contact.normal;
		if (delvex_create_crater(t.crater_radius, w->handle, w->room, w->pos, normal, 0, 0)) {
			trigger_check_shot_all(w->pos);
			weapon_shake_nearby_players(w);
		}
	}
	if (damage_happens_here()) {
		if (t.damage_radius > 0) {
			const int type = w->info_index == flamethrower_weapon_type && w->info_index >= 0 ? 4 : 3;
			obj_apply_radius_damage(&w->pos, weapon_obj_damage(w, false), t.damage_radius, w->parent_handle, type);
		}
		if (multi_is_active() && multi_is_server())
			multi_send_remote_charge_kill(w->parent_handle, 1);
	}
	CollideHit &c = w->physics.contact;
	// weapon_impact_effects reads the contact, and a weapon that ran out of time may have none
	// that fits. One is made up at the weapon's own place, with a surface facing back along its
	// heading.
	c.point = w->pos;
	c.material = 0;
	c.normal = w->orient.fvec * -1.0f;
	weapon_impact_effects(w, false, true);
	// Whoever was reacting to the charge or grenade turns on its thrower.
	const bool thrown = (w->info_index >= 0 && w->info_index == remote_charge_weapon_type) ||
			    (w->info_index >= 0 && w->info_index == grenade_weapon_type);
	if (thrown)
		for (Entity *e = entity_first(); e; e = entity_next(e))
			if (e->ai.target == w->handle)
				ai_set_target(&e->ai, w->parent_handle);
}

// After steering: a proximity fuse goes off close to a target that is not
// straight ahead (energy shots never do).
void proximity_check(Weapon *w, float distance)
{
	Object *target = obj_from_handle(w->target_handle);
	if (!target)
		return;
	Vector3 to = target->pos - w->pos;
	to.normalize_safe();
	const float c = w->orient.fvec.dot(to);
	// The limit of 0.9 is about 26 degrees off the heading. A target closer to straight ahead is
	// left to the collision. The negative life takes effect in the same weapon_move call, which
	// tests it after steering.
	if (distance <= 3.0f && c < 0.9f && w->info->damage_type != 5)
		w->life = -1.0f;
}

// Null links mean the weapon is not on the list, so a second call does nothing.
void unlink(Weapon *w)
{
	if (!w->next_weapon || !w->prev_weapon)
		return;
	w->prev_weapon->next_weapon = w->next_weapon;
	w->next_weapon->prev_weapon = w->prev_weapon;
	w->next_weapon = w->prev_weapon = nullptr;
}

// Goes in just before the sentinel, so the list runs from oldest to newest. An empty list needs no
// special case, because the sentinel is then its own neighbour.
void append(Weapon *w)
{
	Weapon &s = sentinel();
	w->prev_weapon = s.prev_weapon;
	w->next_weapon = &s;
	s.prev_weapon->next_weapon = w;
	s.prev_weapon = w;
}

// Melee swings resolve in the frame they are made: the first object in reach
// along the swing, else the level.
void resolve_melee(Weapon *w)
{
	const WeaponInfo &t = *w->info;
	PhysicsInfo &p = w->physics;
	// Reach is speed times lifetime: 20 units a second for 0.1 seconds gives 2.
	const float reach = t.velocity * t.lifetime;
	p.next_pos = p.pos + p.orient.fvec * reach;
	const Vector3 r = {p.radius, p.radius, p.radius};
	// The box covers both ends of the swing and is grown by the radius, so the cheap overlap test
	// below does not drop anything the swing could touch.
	p.box_min = Vector3{std::fmin(p.pos.x, p.next_pos.x), std::fmin(p.pos.y, p.next_pos.y),
			    std::fmin(p.pos.z, p.next_pos.z)} - r;
	p.box_max = Vector3{std::fmax(p.pos.x, p.next_pos.x), std::fmax(p.pos.y, p.next_pos.y),
			    std::fmax(p.pos.z, p.next_pos.z)} + r;
	bool hit = false;
	// Works through the pairs that obj_add_pairs made, so the weapon must have been paired first.
	// The first pair that touches wins, which need not be the nearest object.
	for (ObjPair *pair = obj_pairs_first(); pair && !hit; pair = pair->next) {
		if (pair->a != w && pair->b != w)
			continue;
		Object *other = pair->a == w ? pair->b : pair->a;
		const PhysicsInfo &o = other->physics;
		if (o.box_max.x < p.box_min.x || o.box_min.x > p.box_max.x || o.box_max.y < p.box_min.y ||
		    o.box_min.y > p.box_max.y || o.box_max.z < p.box_min.z || o.box_min.z > p.box_max.z)
			continue;
		// Both fractions start at 1, the full way, so that a contact left from an earlier test is
		// not taken for this one.
		w->physics.contact.fraction = 1.0f;
		other->physics.contact.fraction = 1.0f;
		bool touched;
		// The object whose mesh is used goes second, so the pair is swapped according to which
		// side carries it.
		if (pair->kind & PAIR_MESH_OF_A)
			touched = collide_obj_mesh(pair->b, pair->a);
		else if (pair->kind & PAIR_MESH_OF_B)
			touched = collide_obj_mesh(pair->a, pair->b);
		else
			touched = collide_obj_obj(w, other);
		if (touched) {
			weapon_hit(w);
			hit = true;
		}
	}
	if (!hit && collide_obj_geometry(w))
		weapon_hit(w);
	// The swing is flagged whether or not it hit something, so it does not last as a flying
	// object.
	obj_flag_for_deletion(w);
}

// The rail gun's beam trail from the shooter's muzzle towards what its eye sees.
void add_rail_trail(Weapon *w, Entity *e)
{
	Vector3 muzzle;
	Player *player = player_from_entity_handle(e->handle);
	// A player's beam starts at the first-person gun when that can give a muzzle; otherwise the
	// mount on the entity is used.
	if (!(player && fpgun_get_muzzle(player, &muzzle)))
	{
		Matrix3 unused;
		entity_get_weapon_mount(e, w->info_index, &muzzle, &unused);
	}
	const Vector3 eye = e->eye_pos;
	Vector3 dir = e->eye_orient.fvec;
	CollideHit hit;
	if (collide_ray(eye, eye + w->orient.fvec * 50.0f, 0, &hit)) {
		// Aiming the beam at the hit point makes it meet what the eye sees. When the wall is
		// nearer to the eye than the muzzle is, that direction could point backwards, so the eye's
		// own direction is kept.
		if ((muzzle - eye).length() < (hit.point - eye).length()) {
			dir = hit.point - muzzle;
			dir.normalize_safe();
		}
	}
	trail_add(w->handle, muzzle, dir, w->info->velocity);
}

} // namespace

// Empties the list by relinking the sentinel alone; weapons still on it are neither deleted nor
// unlinked.
void weapon_list_init()
{
	Weapon &s = sentinel();
	s.next_weapon = s.prev_weapon = &s;
}

Weapon *weapon_first()
{
	Weapon &s = sentinel();
	return s.next_weapon == &s ? nullptr : s.next_weapon;
}

// Returns null at the end, and also for a weapon already unlinked, since its links are null. A
// loop that deletes weapons directly must therefore fetch the next one beforehand.
Weapon *weapon_next(const Weapon *w)
{
	Weapon &s = sentinel();
	return !w || w->next_weapon == &s ? nullptr : w->next_weapon;
}

int weapon_count_live()
{
	int n = 0;
	for (Weapon *w = weapon_first(); w; w = weapon_next(w))
		n++;
	return n;
}

// Null for a stale handle and also for a live object of another type, so the cast is made on
// weapons alone.
Weapon *weapon_obj_from_handle(int handle)
{
	Object *o = obj_from_handle(handle);
	return o && o->type == OBJ_TYPE_WEAPON ? static_cast<Weapon *>(o) : nullptr;
}

// Builds the object, fills in each weapon field, pairs it, puts it on the list and, for melee,
// resolves the swing at once. Null means a bad type or that no object could be made. A melee
// weapon comes back already flagged for deletion, so callers should not count on it lasting.
Weapon *weapon_create(int t, int owner, const Vector3 &pos, const Matrix3 &orient, bool alt, uint32_t flags)
{
	if (t < 0 || t >= num_weapon_types || t >= WEAPON_TYPES_MAX)
		return nullptr;
	WeaponInfo &info = weapon_info[t];
	Entity *shooter = entity_from_handle(owner);

	bool tracer = false;
	// Tracers are for single player, and not for the local player's own weapons that fire from the
	// eye.
	if (!multi_is_active() && (info.flags & WEAPON_FLAG_TRACERS) &&
	    !((info.flags & WEAPON_FLAG_FROM_EYE) && shooter && obj_is_local_player_or_vehicle(shooter)))
		tracer = entity_shot_counter_expired(shooter);

	ObjCreateInfo ci;
	// A name of four characters or fewer is no more than an extension such as .k3m, so it counts
	// as having no mesh.
	if (info.mesh_name.length() > 4) {
		ci.mesh_name = info.mesh_name.c_str();
		ci.mesh_kind = info.mesh_kind;
	}
	ci.mass = info.mass;
	ci.radius = info.collision_radius;
	ci.orient = orient;
	ci.pos = pos;
	ci.velocity = orient.fvec * (info.velocity * (tracer ? WEAPON_TRACER_SPEED : 1.0f));
	uint32_t pf = WEAPON_PHYSICS_FLAGS;
	if (info.flags & WEAPON_FLAG_GRAVITY)
		pf |= PF_GRAVITY;
	if (info.flags & WEAPON_FLAG_PIERCING)
		pf |= PF_NO_BOUNCE;
	// Slow weapons, under 50 units a second, can be pushed; weapon_hit_level takes this away again
	// once a sticky one holds to the level.
	if (info.velocity < 50)
		pf |= PF_PUSHABLE;
	if (info.flags2 & WEAPON_FLAG2_NO_WORLD_COLLIDE)
		pf &= ~PF_COLLIDE_LEVEL;
	ci.physics_flags = pf;
	const bool grenade = t == grenade_weapon_type;
	const bool flame = (info.flags2 & WEAPON_FLAG2_FLAME) != 0;
	if (grenade || flame) {
		// A spin about the weapon's own right axis, into world axes.
		ci.rot_velocity = Vector3{grenade ? 10.0f : 20.0f, 0, 0}.unrotated(orient);
		ci.material = 2;
	}

	Object *o = obj_create(OBJ_TYPE_WEAPON, -1, owner, &ci, OF_ALPHA, nullptr);
	if (!o)
		return nullptr;
	Weapon *w = static_cast<Weapon *>(o);
	// The pool hands records out with their old contents, so a new field in Weapon needs its
	// starting value here.
	w->info_index = t;
	w->info = &info;
	w->lifetime_left = info.lifetime;
	// The weapon ends when either life or lifetime_left reaches zero. Other code sets life to zero
	// or below to end it early.
	w->life = 10.0f;
	w->weapon_flags = flags;
	w->stuck_handle = -1;
	w->stick_pos = {0, 0, 0};
	w->stick_orient = mat_identity;
	w->water_state = 0;
	w->impact_pos = {0, 0, 0};
	w->launch_pos = pos;
	w->rewound_reach = -1;
	w->flicker_phase = 0;
	if (shooter && entity_is_underwater(shooter))
		w->water_state |= WATER_UNDER;
	if (tracer)
		w->weapon_flags |= WF_TRACER;
	if (shooter && obj_is_player(shooter))
		w->weapon_flags |= WF_FROM_PLAYER;
	w->shooter_friendliness = shooter ? shooter->friendliness : 1;

	w->light = -1;
	if (!dedicated() && info.glow.weight > 0)
		w->light = light_create_point(&pos, info.glow.outer_radius, info.glow.weight, info.glow.r, info.glow.g,
					      info.glow.b, 1, 1, 0);
	if (info.trail_emitter >= 0) {
		if (ParticleEmitter *e = emitter_create(w->handle, info.trail_emitter, w->room, &w->pos, true)) {
			// Pushed on the front of the weapon's own chain of emitters.
			e->next = w->emitters;
			w->emitters = e;
		}
	}
	w->fly_sound = info.fly_sound >= 0 ? snd_play_3d_looping(info.fly_sound, pos, 1.0f, 0) : -1;

	w->target_handle = -1;
	w->target_search_timer.set(0);
	// Zero means no override: the homing code then takes the type's own value.
	w->homing_turn_time = w->homing_view_cone = w->homing_scanning_range = w->homing_wakeup_time = 0;
	w->pierce_power_left = info.piercing_power;
	w->thrust_left = info.thrust_lifetime;
	w->physics.collide_flags = WEAPON_COLLIDE_LIQUID;
	// The count moves on after the tracer test above, so this shot was judged by what earlier
	// shots had left.
	entity_shot_counter_tick(shooter, info.tracer_frequency);

	// A client that skips other players' fast shots never pairs them: they hit
	// no object on this machine.
	const bool skip_pairs = multi_is_client() && multi_skips_remote_projectiles() && shooter &&
				!obj_is_local_player_entity(shooter) && (info.flags2 & WEAPON_FLAG2_FAST);
	if (!skip_pairs)
		obj_add_pairs(w);
	append(w);

	// The weapon is already on the list and complete at this point, since the trail is tied to its
	// handle.
	if (t == rail_gun_weapon_type && shooter)
		add_rail_trail(w, shooter);
	// The alternate-fire flag must be set before the swing is resolved, because the hit code reads
	// it during that call.
	if (alt)
		w->weapon_flags |= WF_ALT_FIRE;
	if (info.flags & WEAPON_FLAG_MELEE)
		resolve_melee(w);
	return w;
}

// Picks the nearest entity within range and view cone that can be seen, leaving out the shooter,
// the hidden and the dying. With none found the target becomes -1, and weapon_move searches again
// later.
void weapon_find_target(Weapon *w)
{
	const WeaponInfo &t = *w->info;
	const float range = w->homing_scanning_range > 0 ? w->homing_scanning_range : t.scanning_range;
	const float view_cone = w->homing_view_cone > 0 ? w->homing_view_cone : t.view_cone;
	float best = range;
	int found = -1;
	// The cone is a full angle in degrees, so half of it is compared: 60 degrees gives cos 30,
	// about 0.866, and a target further off the heading is passed over.
	const float cone = std::cos(view_cone * 0.0174533f * 0.5f);
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		if (obj_is_hidden(e) || entity_is_dying(e) || e->handle == w->parent_handle)
			continue;
		if ((t.flags & WEAPON_FLAG_TORPEDO) && !entity_is_underwater(e))
			continue;
		if (e->physics.radius < 0.5f || entity_class_flag(e, ECF_AMBIENT))
			continue;
		const float d = vec_dist_approx(w->pos, e->eye_pos);
		// Distance is tested before the rays, so they are cast only for an entity that would beat
		// the best so far.
		if (d >= range || d >= best)
			continue;
		Vector3 to = e->eye_pos - w->pos;
		to.normalize_safe();
		if (w->orient.fvec.dot(to) < cone)
			continue;
		// Cover counts only when the rays to the eye and to the centre are both blocked; one clear
		// line is enough to lock on.
		if (collide_ray(w->pos, e->eye_pos, 3, nullptr) && collide_ray(w->pos, e->pos, 3, nullptr))
			continue;
		best = d;
		found = e->handle;
	}
	w->target_handle = found;
}

// Bends the velocity towards the target and keeps the speed. When the target is gone neither the
// velocity nor the distance is written, so callers start the distance at 0; proximity_check also
// does nothing then.
void weapon_steer_to_target(Weapon *w, float *distance)
{
	Object *target = obj_from_handle(w->target_handle);
	if (!target)
		return;
	Vector3 d = target->pos - w->pos;
	*distance = d.length();
	d.normalize_safe();
	PhysicsInfo &p = w->physics;
	const float s = p.vel.length();
	const float turn = w->homing_turn_time > 0 ? w->homing_turn_time : w->info->turn_time;
	// The pull is proportional to speed and frame time and inverse to the turn time, so a smaller
	// turn time turns harder. The rescaling below removes the speed this adds.
	p.vel += d * (s * frame_time * WEAPON_HOMING_GAIN / turn);
	const float len = p.vel.length();
	if (len > 0)
		p.vel = p.vel * (s / len);
}

void weapon_move(Weapon *w)
{
	// Only weapon_create gives a weapon object its type.
	if (!w->info)
		return;
	const WeaponInfo &t = *w->info;
	// Tested before anything else, so a shot past its limit neither homes nor goes off.
	if (weapon_beyond_rewound_reach(w, w->pos)) {
		obj_flag_for_deletion(w);
		return;
	}
	// A remote charge does not age; it waits until something brings its life down.
	if (!(t.flags & WEAPON_FLAG_REMOTE_CHARGE))
		w->lifetime_left -= frame_time;
	const float flight = t.lifetime - w->lifetime_left;
	if ((t.flags & WEAPON_FLAG_HOMING) && flight >= t.wakeup_time) {
		if (w->target_handle == -1) {
			if (w->target_search_timer.elapsed()) {
				weapon_find_target(w);
				// With no target the search runs at most once in 200 milliseconds, since it may
				// cast rays at many entities.
				w->target_search_timer.set(200);
			}
		} else {
			float d = 0;
			weapon_steer_to_target(w, &d);
			proximity_check(w, d);
		}
	}
	const float wakeup = w->homing_wakeup_time > 0 ? w->homing_wakeup_time : t.wakeup_time;
	// A lock given from outside is steered to but not searched for, and its own wake-up time takes
	// the place of the type's when it is set.
	if ((t.flags & WEAPON_FLAG_ALT_LOCK) && w->target_handle != -1 && flight >= wakeup) {
		float d = 0;
		weapon_steer_to_target(w, &d);
		proximity_check(w, d);
	}
	if (w->lifetime_left > 0 && w->life > 0)
		return;
	if (t.flags & WEAPON_FLAG_MELEE) {
		obj_flag_for_deletion(w);
		return;
	}
	// A weapon that has run out explodes if it touched something or belongs to one of these types.
	// Others, such as a bullet at the end of its range, just disappear.
	const bool goes_off = (w->physics.flags & PF_TOUCHED) ||
			      (t.flags & (WEAPON_FLAG_HOMING | WEAPON_FLAG_ALT_LOCK | WEAPON_FLAG_TORPEDO |
					  WEAPON_FLAG_REMOTE_CHARGE)) ||
			      (w->info_index >= 0 && w->info_index == grenade_weapon_type);
	if (goes_off)
		go_off(w);
	obj_flag_for_deletion(w);
}

void weapon_delete(Weapon *w)
{
	// Sound and light are set to -1 once released, so a second call does not release them again.
	if (w->fly_sound != -1)
		snd_stop(w->fly_sound);
	w->fly_sound = -1;
	if (w->light != -1)
		light_release(w->light);
	w->light = -1;
	if (w->info_index >= 0 && w->info_index == remote_charge_weapon_type) {
		int n = 0;
		for (Player *p = player_list; p && n < 2; p = p->next == player_list ? nullptr : p->next) {
			// Without split screen just the local player is looked at; with it, at most two
			// players.
			if (p != player_local && !multi_splitscreen_active())
				continue;
			n++;
			Entity *e = entity_from_handle(p->entity_handle);
			if (!e || e->handle != w->parent_handle)
				continue;
			// When a player's own charge goes while the charge or its detonator is in hand, the
			// charge is selected again, unless a switch is already under way.
			if ((e->current_weapon == remote_charge_weapon_type ||
			     e->current_weapon == remote_charge_detonator_weapon_type) &&
			    !player_weapon_switch_pending(p))
				player_select_weapon(p, remote_charge_weapon_type, 0, 1);
		}
	}
	// The cleared info below is what makes weapon_hit and weapon_move return at once for this
	// record.
	unlink(w);
	// The pool hands the record out again as it is.
	w->info = nullptr;
	w->info_index = -1;
}

void weapon_update_stuck()
{
	for (Weapon *w = weapon_first(); w; w = weapon_next(w)) {
		if (w->stuck_handle == -1)
			continue;
		Object *host = obj_from_handle(w->stuck_handle);
		Entity *e = host && host->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(host) : nullptr;
		// A dying or slippery host cannot hold the weapon. Its speed is zeroed and physics woken,
		// so it drops from where it is.
		if (e && (entity_is_dying(e) || entity_is_slippery(e))) {
			// Loose again: it falls.
			w->stuck_handle = -1;
			w->physics.vel = {0, 0, 0};
			w->physics.flags |= PF_AWAKE;
		} else if (host) {
			// Undoes what weapon_hit_object stored: the offset is turned by the host's present
			// orientation and added to its position.
			Vector3 pos = host->pos + w->stick_pos.unrotated(host->orient);
			obj_set_position(w, &pos);
			Matrix3 m;
			mat_multiply(host->orient, &m, w->stick_orient);
			// Keeps rounding in the product from skewing the rows.
			m.orthonormalize();
			w->orient = w->physics.orient = m;
		} else {
			// The host no longer exists, so there is nothing left to follow.
			obj_flag_for_deletion(w);
		}
	}
}

namespace {

bool live_remote_charge_of(int entity_handle)
{
	// Weapons without an owner may carry -1 as their parent, and an entity handle of -1 would
	// match them. A charge that is spent or flagged for deletion does not count as live.
	if (entity_handle == -1 || remote_charge_weapon_type < 0)
		return false;
	for (Weapon *w = weapon_first(); w; w = weapon_next(w))
		if (w->info_index == remote_charge_weapon_type && w->parent_handle == entity_handle &&
		    w->lifetime_left > 0 && w->life > 0 && !(w->flags & OF_DELETE))
			return true;
	return false;
}

} // namespace

bool player_has_live_remote_charge(const Player *player)
{
	return player && live_remote_charge_of(player->entity_handle);
}

bool entity_has_live_remote_charge(const Entity *entity)
{
	return entity && live_remote_charge_of(entity->handle);
}

// The extension decides the kind of mesh, whatever its letter case: .k3m is static, and any other
// or none is an effect. A failed load flags the weapon for deletion.
void weapon_restore_mesh(Weapon *w, const char *mesh_name)
{
	if (!w || !mesh_name)
		return;
	const char *dot = strrchr(mesh_name, '.');
	const int kind = dot && cstr_compare_nocase(dot, ".k3m") == 0 ? OBJ_MESH_STATIC : OBJ_MESH_EFFECT;
	if (!obj_load_mesh(w, mesh_name, kind))
		obj_flag_for_deletion(w);
}

// ---- Saved games ----

namespace {

using le::get32;
using le::getf;
using le::put32;
using le::putf;
using le::putv;

Vector3 getv(const uint8_t *p)
{
	return {getf(p), getf(p + 4), getf(p + 8)};
}

// Every float a record holds, the common part's included, is finite.
bool record_floats_finite(const uint8_t *r)
{
	const int offsets[] = {44, 48, 52, 64};
	for (int o : offsets)
		if (!std::isfinite(getf(r + o)))
			return false;
	// Bytes 76 to 123 are twelve floats, the stick position and the three rows of its orientation.
	// Bytes 132 to 151 are five: piercing power, thrust and the launch point. The integers between
	// them are skipped, because their bits need not form a finite float.
	for (int o = 76; o < 124; o += 4)
		if (!std::isfinite(getf(r + o)))
			return false;
	for (int o = 132; o < 152; o += 4)
		if (!std::isfinite(getf(r + o)))
			return false;
	return true;
}

} // namespace

// The buffer must hold WEAPON_SAVE_MAX records. The oldest weapons go first, and those past the
// limit are not saved. The offsets here have to match weapon_restore_live and
// record_floats_finite.
void weapon_save_live(uint8_t *out, uint8_t *count)
{
	int n = 0;
	for (Weapon *w = weapon_first(); w && n < WEAPON_SAVE_MAX; w = weapon_next(w)) {
		if (w->flags & (OF_PERSISTENT | OF_NO_SAVE))
			continue;
		uint8_t *r = out + n * WEAPON_SAVE_RECORD_SIZE;
		// Clearing first leaves the bytes that no field covers at zero.
		std::memset(r, 0, WEAPON_SAVE_RECORD_SIZE);
		obj_save_common(w, r);
		put32(r + 60, (uint32_t)w->info_index);
		putf(r + 64, w->lifetime_left);
		put32(r + 68, w->weapon_flags);
		// Handles belong to the running game, so hosts and targets are saved by uid.
		put32(r + 72, (uint32_t)obj_handle_to_uid(w->stuck_handle));
		putv(r + 76, w->stick_pos);
		putv(r + 88, w->stick_orient.rvec);
		putv(r + 100, w->stick_orient.uvec);
		putv(r + 112, w->stick_orient.fvec);
		r[124] = (uint8_t)w->shooter_friendliness;
		put32(r + 128, (uint32_t)obj_handle_to_uid(w->target_handle));
		putf(r + 132, w->pierce_power_left);
		putf(r + 136, w->thrust_left);
		putv(r + 140, w->launch_pos);
		n++;
	}
	*count = (uint8_t)n;
}

void weapon_restore_live(const uint8_t *records, int size, int count)
{
	// A saved game holds at most eight records, whatever its count byte says,
	// and never more than its bytes.
	const int n = std::min({count, WEAPON_SAVE_MAX, size / WEAPON_SAVE_RECORD_SIZE});
	for (int i = 0; i < n; i++) {
		const uint8_t *r = records + i * WEAPON_SAVE_RECORD_SIZE;
		const int type = (int)get32(r + 60);
		// A record with an unknown type or a float that is not finite is skipped alone; the rest
		// still load.
		if (type < 0 || type >= num_weapon_types || !record_floats_finite(r))
			continue;
		Matrix3 orient;
		Vector3 pos;
		obj_save_read_pose(r, &orient, &pos);
		// Created without an owner and with plain flags, then overwritten from the record. The
		// restoring lines must come after this call, which sets the same fields to their starting
		// values.
		Weapon *w = weapon_create(type, -1, pos, orient, false, 0);
		if (!w)
			continue;
		obj_restore_common(w, r);
		w->lifetime_left = getf(r + 64);
		w->weapon_flags = get32(r + 68);
		w->stick_pos = getv(r + 76);
		w->stick_orient = Matrix3(getv(r + 88), getv(r + 100), getv(r + 112));
		w->shooter_friendliness = r[124];
		w->pierce_power_left = getf(r + 132);
		w->thrust_left = getf(r + 136);
		w->launch_pos = getv(r + 140);
		// Uids become handles only once every object exists.
		w->stuck_handle = w->target_handle = -1;
		// The fix-up is given the address of the field, so the weapon must stay in place until the
		// uids are resolved. Until then both fields read -1, as if it had neither host nor target.
		sr_add_uid_fixup((int)get32(r + 72), &w->stuck_handle);
		sr_add_uid_fixup((int)get32(r + 128), &w->target_handle);
	}
}
