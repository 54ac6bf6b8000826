/*
 * Moves the game's objects through one frame and draws them. obj_move_all lets the objects make
 * their own moves, collects those that need physics in one shared list, steps that list until it
 * is empty, then runs the per-type work after the move. Attached objects follow their hosts after
 * that, and rooms are found last, when positions are final. Object flags carry the state between
 * the stages: OF_MOVED asks for a room search, OF_MARKED stops a second visit to an attached
 * object. Drawing is separate: objects are submitted room by room, and obj_render draws them when
 * the renderer calls back.
 */
#include "gamesrc/object/obj_move.h"

#include <cmath>

#include "g_solid/gsolid.h"
#include "g_solid/render.h"
#include "g_solid/room.h"
#include "g_solid/shadow.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/matrix.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "gamesrc/gamewide/gamesound.h"

int obj_collision_tests = 0;

namespace {

// Null switches tracing off.
ObjTrace trace_fn = nullptr;
// Shared by the stages of obj_move_all and emptied at its start and again after the physics.
ObjPhysicsList candidates;
MuzzleFlash muzzle_flashes[OBJ_MUZZLE_FLASHES];
int muzzle_flash_next = 0;

// The sound a launch plays.
constexpr int SOUND_LAUNCH = 83;
// A falling entity that touched something and made less than this share of
// the move its speed asks for is held there.
constexpr float OBJ_HELD_SHARE = 0.25f;
// AI modes that keep an entity awake.
// Entity flag bit 1: starts falling after its move.
constexpr uint32_t EF_START_FALLING = 0x2;
// Second entity flag word, bit 31: awake anywhere. (A driller whose bit is in
// the rock stays out of the physics.)
constexpr uint32_t EF2_ALWAYS_AWAKE = 0x80000000u;

void trace(const char *step, Object *obj = nullptr)
{
	if (trace_fn)
		trace_fn(step, obj);
}

// Each object of the list in order; fn may flag objects but not unlink any
// other than the one it is given.
template <class Fn> void for_each_object(Fn fn)
{
	for (Object *obj = obj_first(); obj;) {
		// Read before fn runs, which is what lets obj_move_all delete the current object during
		// the walk.
		Object *next = obj_next(obj);
		fn(obj);
		obj = next;
	}
}

// A kind with no live object costs no walk.
template <class Fn> void for_each_of_type(int type, Fn fn)
{
	if (obj_type_count(type) == 0)
		return;
	for_each_object([&](Object *obj) {
		if (obj->type == uint32_t(type))
			fn(obj);
	});
}

Entity *local_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

void render_callback(intptr_t handle, GSolid *)
{
	// The renderer holds a handle, so an object deleted between submission and drawing is skipped.
	if (Object *obj = obj_from_handle(int(handle)))
		obj_render(obj);
}

void muzzle_flash_callback(intptr_t entry, GSolid *)
{
	// The entry is a pointer into the static ring, so it stays readable, but its contents last
	// only until the ring comes round to it again.
	glare_draw_at(reinterpret_cast<const MuzzleFlash *>(entry));
}

bool submit(Object *obj)
{
	trace("submit", obj);
	Vector3 centre = obj->pos;
	if (obj->type == OBJ_TYPE_ENTITY && obj->root_bone >= 0 && obj->mesh) {
		// A character's sphere sits on its root bone.
		Vector3 bone = {0, 0, 0};
		Matrix3 bone_orient = obj->orient;
		kmesh_get_node_transform_pub(obj->mesh, &bone, &bone_orient, obj->root_bone);
		// The node transform is relative to the object, so it is turned by the object's
		// orientation and added to its position.
		centre = obj->pos + bone.unrotated(obj->orient);
	}
	// Lights are gathered for meshes at the finest mesh detail, the only one
	// there is until the options screen sets it.
	return render_object_add(obj->handle, &obj->pos, &centre, obj->radius, render_callback,
				 (obj->flags & OF_ALPHA) != 0, nullptr, nullptr, nullptr, true, false);
}

void submit_muzzle_flash(Entity *e)
{
	int glare_type;
	Vector3 pos;
	Matrix3 orient;
	// On false there is no flash to queue, and the three locals must not be used.
	if (!entity_muzzle_flash(e, &glare_type, &pos, &orient))
		return;
	// The local player's own view shows the first-person gun's flash instead.
	if (obj_is_local_player_entity(e) && player_local && camera_get_mode(player_local->camera_slot) == 0)
		return;
	MuzzleFlash *flash = obj_muzzle_flash_queue(glare_type, &pos, &orient, 0);
	trace("submit_muzzle_flash", e);
	render_object_add(reinterpret_cast<intptr_t>(flash), &pos, &pos, 0.0f, muzzle_flash_callback, false);
}

} // namespace

void obj_set_trace(ObjTrace t)
{
	trace_fn = t;
}

MuzzleFlash *obj_muzzle_flash_queue(int glare_type, const Vector3 *pos, const Matrix3 *orient, uint8_t flags)
{
	// The ring has no check for being full: the oldest entry is overwritten. The values are
	// copied, so the caller may pass locals.
	MuzzleFlash *flash = &muzzle_flashes[muzzle_flash_next];
	muzzle_flash_next = (muzzle_flash_next + 1) % OBJ_MUZZLE_FLASHES;
	flash->glare_type = glare_type;
	flash->pos = *pos;
	flash->orient = *orient;
	flash->flags = flags;
	return flash;
}

void obj_move_all()
{
	// 1.
	obj_collision_tests = 0;
	candidates.count = 0;

	// 2. Free-flying cameras take part in the physics.
	for (int slot = 0; slot < CAMERA_SLOTS; slot++) {
		Entity *cam = camera_get_entity(slot);
		if (!cam || camera_get_mode(slot) != CAMERA_FLOATING)
			continue;
		// The bit holds the camera back for a single frame: it is cleared here, and the next frame
		// takes it in.
		if (cam->physics.flags & PF_SKIP_ONCE) {
			cam->physics.flags &= ~PF_SKIP_ONCE;
			continue;
		}
		physics_prestep(cam);
		cam->physics.flags |= PF_IN_PHYSICS;
		candidates.add(cam);
	}

	// 3.
	for_each_object([](Object *obj) {
		// Must be stored before anything moves: obj_post_move_all compares it with the physics
		// position to tell whether an entity really moved.
		obj->last_pos = obj->pos;
		obj->flags &= ~OF_MARKED;
		if (obj->type == OBJ_TYPE_MOVER)
			mover_clear_members_touched(static_cast<Mover *>(obj));
	});

	// 4. Own moves; an object marked for deletion in its move goes now.
	for_each_object([](Object *obj) {
		obj_move_one(obj);
		// Deleted before it can join the candidates, so the physics list never gets a pointer to
		// an object its own move ended.
		if (obj->flags & OF_DELETE) {
			trace("obj_delete", obj);
			obj_delete(obj);
			return;
		}
		physics_prestep(obj);
		if (obj_physics_needed(obj)) {
			if (obj->type == OBJ_TYPE_ENTITY && (obj->physics.flags & PF_SPRINGS))
				physics_apply_springs(static_cast<Entity *>(obj));
			obj->physics.flags |= PF_IN_PHYSICS;
			candidates.add(obj);
		}
		// The player and the player's vehicle carry the bit even when they were not added to the
		// list, for instance while attached to a host.
		if (obj_is_player(obj) || obj_is_player_or_vehicle(obj))
			obj->physics.flags |= PF_IN_PHYSICS;
	});

	// 5.
	trace("mover_move_members");
	mover_move_members(0);
	trace("entity_ride_moving_ground");
	entity_ride_moving_ground();

	// 6.
	obj_physics_iterate(&candidates, true);
	candidates.count = 0;

	// 7, 8.
	trace("glass_remove_broken_rooms");
	glass_remove_broken_rooms();
	obj_post_move_all();

	// 9. Hosts first, whatever the list order.
	for_each_object([](Object *obj) { obj_mark(obj); });

	// 10.
	for_each_object([](Object *obj) {
		// An object that keeps its room also keeps OF_MOVED, since obj_update_room is what clears
		// it here.
		if (!(obj->flags & OF_MOVED) || (obj->flags & OF_KEEP_ROOM))
			return;
		trace("obj_update_room", obj);
		obj_update_room(obj);
		if (obj->type == OBJ_TYPE_ENTITY)
			entity_check_water(static_cast<Entity *>(obj));
		else
			obj_update_liquid_flag(obj);
	});
}

void obj_move_one(Object *obj)
{
	// The damage mark lasts from the hit to the object's next own move.
	obj->flags &= ~OF_DAMAGED;
	for (ParticleEmitter *e = obj->emitters; e; e = e->next)
		emitter_update(e);

	switch (obj->type) {
	case OBJ_TYPE_ENTITY:
		trace("entity_frame", obj);
		entity_frame(static_cast<Entity *>(obj));
		break;
	case OBJ_TYPE_ITEM:
		trace("item_move", obj);
		item_move(static_cast<Item *>(obj));
		break;
	case OBJ_TYPE_WEAPON:
		trace("weapon_move", obj);
		weapon_move(static_cast<Weapon *>(obj));
		break;
	case OBJ_TYPE_DEBRIS:
		trace("debris_move", obj);
		debris_move(static_cast<Debris *>(obj));
		break;
	case OBJ_TYPE_CLUTTER:
		trace("clutter_move", obj);
		clutter_move(static_cast<Clutter *>(obj));
		break;
	case OBJ_TYPE_TRIGGER:
	// These return rather than break, so that they skip the push region below.
	case OBJ_TYPE_EVENT:
		return;
	case OBJ_TYPE_CORPSE:
		trace("corpse_frame", obj);
		corpse_frame(static_cast<Corpse *>(obj));
		break;
	case OBJ_TYPE_MOVER:
		trace("mover_move", obj);
		mover_move(static_cast<Mover *>(obj));
		break;
	case OBJ_TYPE_MOVER_BRUSH:
		break;
	case OBJ_TYPE_GLARE:
		trace("glare_move", obj);
		glare_move(static_cast<Glare *>(obj));
		break;
	default:
		console_fatal_error("obj_move", __LINE__, "Unhandled object type in obj_move_one\n");
	}
	// Relies on the numeric order of the types: those numbered above clutter are not pushed. It
	// comes after the move, so the region is looked up at the new position.
	if (obj->type <= OBJ_TYPE_CLUTTER)
		obj_apply_push_region(obj);
}

void obj_apply_push_region(Object *obj)
{
	PhysicsInfo &p = obj->physics;
	if (!(p.flags & PF_PUSHABLE))
		return;
	const PushRegion *region = level_find_push_region(&obj->pos);
	if (!region)
		return;
	trace("obj_apply_push_region", obj);
	// Bit 0x20 spares the player and the player's vehicle.
	if ((region->flags & 0x20) && (obj_is_player(obj) || obj_is_player_or_vehicle(obj)))
		return;
	Entity *e = obj->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(obj) : nullptr;
	// Bit 0x02 pushes only what is on the ground: an entity must be running or be an APC, and
	// another body must have touched something now or in the step before.
	if (region->flags & 0x02) {
		const bool grounded = e ? (entity_is_running(e) || entity_is_apc(e))
					: (p.flags & (PF_TOUCHED | PF_TOUCHED_PREV)) != 0;
		if (!grounded)
			return;
	}

	Vector3 dir = region->direction;
	// Bit 0x10 makes the push radial, away from the centre, instead of along the region's fixed
	// direction.
	if (region->flags & 0x10)
		dir = (p.pos - region->centre).normalized_safe();
	float strength = region->strength;
	// A share of the squared extent, 0 at the centre. With extent_sq 100 and distance 5 it is
	// 0.25: bit 0x08 then leaves a quarter of the strength and bit 0x04 three quarters. With both
	// bits set, 0x08 wins.
	const float q = region->extent_sq > 0.0f ? vec_dist_squared(p.pos, region->centre) / region->extent_sq : 0.0f;
	if (region->flags & 0x08)
		strength *= q;
	else if (region->flags & 0x04)
		strength *= 1.0f - q;
	if (!(region->flags & 0x03) && p.mass > 0.0f) {
		// Heavy bodies of small size are pushed less: radius 1 and mass 4 give a quarter of the
		// strength. The factor never raises it, and bits 0x01 and 0x02 switch it off.
		const float factor = p.radius * p.radius / p.mass;
		if (factor < 1.0f)
			strength *= factor;
	}

	const int turbulence = int((region->flags >> 16) & 0xF);
	if (turbulence && frame_time > 0.0f) {
		// Turbulence 3, strength 10 and a frame of 0.02 s give 3 / 7500 x 10 = 0.004, so the
		// direction turns within a cone of cosine 0.996. Long frames or strong regions widen the
		// cone, and the clamp keeps the cosine valid.
		const float spread = std::fabs(float(turbulence) / (150.0f / frame_time) * strength);
		float cosine = 1.0f - spread;
		cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
		Vector3 turned;
		vec_random_dir_cone(&turned, dir, cosine);
		dir = turned;
		if (obj_is_local_player_entity(obj))
			camera_shake(player_local->camera_slot, float(turbulence), 0.05f);
	}

	if ((region->flags & 0x40) && e) {
		// A launch replaces the velocity instead of adding to it, so staying in the region does
		// not build up speed.
		p.vel = dir * strength;
		entity_start_falling(e);
		// The bit is set at the end of this branch, so the sound is not repeated while it stays
		// set.
		if (!(p.flags & PF_LAUNCHED)) {
			const int sound = SOUND_LAUNCH;
			obj_play_random_sound(obj, obj->pos, &sound, 1, 1.0f, 0.0f);
		}
		const float horizontal = std::sqrt(p.vel.x * p.vel.x + p.vel.z * p.vel.z);
		const float class_max = e->info ? e->info->max_vel : 0.0f;
		// Raises the fall's speed limit to fit the launch: a horizontal speed of 19 with a class
		// maximum of 8 gives 20, while a class maximum of 30 stays.
		e->fall_max_speed = horizontal + 1.0f > class_max ? horizontal + 1.0f : class_max;
		p.flags |= PF_LAUNCHED;
	} else if (e) {
		// Someone running or climbing is pushed sideways but not lifted or pressed down.
		if (entity_is_running(e) || entity_is_climbing(e))
			dir.y = 0.0f;
		e->push_vel += dir * strength;
		if (entity_is_falling(e)) {
			const float len = e->push_vel.length();
			// While falling, the summed push is cut back to the region's strength: a length of 15
			// in a region of strength 10 is scaled to 10.
			if (len > strength && len > 0.0f)
				e->push_vel *= strength / len;
		}
	} else {
		// Other bodies have no separate push velocity, so the strength acts as an acceleration
		// over the frame.
		p.vel += dir * (strength * frame_time);
	}
	// obj_physics_needed is asked right after the move, so waking the body here lets the push act
	// in this same frame.
	p.flags |= PF_AWAKE;
}

bool obj_physics_needed(Object *obj)
{
	auto no = [obj] {
		// A refusal also leaves a mark on the object, which obj_clear_render_flags takes away.
		obj->flags |= OF_SKIP_PHYSICS;
		return false;
	};
	PhysicsInfo &p = obj->physics;
	const bool entity = obj->type == OBJ_TYPE_ENTITY;
	Entity *e = entity ? static_cast<Entity *>(obj) : nullptr;
	if (!(p.flags & PF_AWAKE) || (obj->flags & OF_HIDDEN))
		return no();
	// An attached object is placed by obj_attach_update and stays out of the physics unless its
	// orientation is free.
	if (obj->host_handle != -1 && !(obj->flags & OF_FREE_ORIENT))
		return no();
	if (e && (e->entity_flags2 & EF2_DRILLING_HIT))
		return no();
	// Comes before the skip bit and the distance tests, so the player is never held back by
	// either.
	if (obj_is_local_player_or_vehicle(obj))
		return true;
	if (p.flags & PF_SKIP_ONCE) {
		p.flags &= ~PF_SKIP_ONCE;
		return no();
	}
	// Bodies with no room, weapons and the dead keep moving anywhere. Of the rest, those in a room
	// not visited get physics only if they are entities that pass a test below.
	if (!obj->room || obj->room->visited || obj->type == OBJ_TYPE_WEAPON || obj->life <= 0.0f)
		return true;
	if (!e)
		return no();
	if (multi_is_active() || multi_splitscreen_active())
		return true;
	if (e->entity_flags2 & EF2_ALWAYS_AWAKE)
		return true;
	const int mode = ai_get_mode(&e->ai);
	if (mode == AI_MODE_GO_TO_PLAYER)
		return true;
	// Attacking or fleeing is not enough by itself: far from the players, the entity must also be
	// following a path.
	if ((mode == AI_MODE_ATTACK || mode == AI_MODE_FLEE) && ai_following_path(&e->ai))
		return true;
	if (multi_nearest_player_distance(&obj->pos) < OBJ_AWAKE_DISTANCE_SQ)
		return true;
	return no();
}

void obj_physics_iterate(ObjPhysicsList *list, bool commit)
{
	// Each pass steps the whole list, resolves pairs, then sweeps against the level, so the pairs
	// see all bodies of the pass already stepped. Without commit nothing here moves a body or
	// writes its position back.
	for (int iteration = 0; list->count > 0; iteration++) {
		// 1.
		for (int i = 0; i < list->count; i++) {
			Object *obj = list->items[i];
			if (obj->type == OBJ_TYPE_ENTITY) {
				trace("physics_step_entity", obj);
				physics_step_entity(static_cast<Entity *>(obj));
				if (obj->physics.vel.length() > OBJ_MAX_ENTITY_SPEED) {
					trace("obj_apply_damage", obj);
					// Passes ignore_rules, so neither invulnerability nor the server's fall damage
					// settings stop it.
					obj_apply_damage(obj->handle, 10000.0f, -1, -1, DAMAGE_TYPE_IMPACT, nullptr, -1, true);
				}
			} else {
				trace("physics_step_body", obj);
				physics_step_body(obj);
			}
		}
		// 2.
		if (list->count > 0) {
			trace("obj_process_pairs");
			obj_process_pairs();
		}
		// 3. In multiplayer an entity another machine moves (a client's body,
		// or on a client anything the server moves) is not swept here: it is
		// where its mover put it. The entities the server's own AI walks (the
		// guards and bots) are swept as the local player's body is; unswept,
		// they walked through walls at a doorway's edge and fell out of the level.
		for (int i = 0; i < list->count; i++) {
			Object *obj = list->items[i];
			if (!(obj->physics.flags & PF_COLLIDE_LEVEL))
				continue;
			if (multi_is_active() && obj->type == OBJ_TYPE_ENTITY && !obj_is_local_player_entity(obj) &&
			    (multi_is_client() || obj_is_player(obj)))
				continue;
			trace("collide_obj_geometry", obj);
			collide_obj_geometry(obj);
		}
		// 4. At most OBJ_PHYSICS_MAX_ITERATIONS iterations in all.
		for (int i = 0; i < list->count;) {
			Object *obj = list->items[i];
			if (commit) {
				if (obj->type == OBJ_TYPE_ENTITY) {
					trace("physics_move_entity", obj);
					physics_move_entity(static_cast<Entity *>(obj));
				} else {
					trace("physics_move_body", obj);
					physics_move_body(obj);
				}
			}
			const float r = obj->physics.time_left;
			// In the first passes any time left earns another pass. After
			// OBJ_PHYSICS_MIN_FULL_ITERATIONS, a rest below 0.25 is dropped, so a body left with
			// 0.1 is finished.
			if (r > 0.0f && (iteration < OBJ_PHYSICS_MIN_FULL_ITERATIONS || r >= 0.25f) &&
			    iteration + 1 < OBJ_PHYSICS_MAX_ITERATIONS) {
				i++;
				continue;
			}
			if (commit) {
				PhysicsInfo &p = obj->physics;
				// A falling entity held by what it touches (pinned to a wall,
				// caught in a cleft) goes on at the speed it made this frame,
				// not at the speed its fall asks for: held, it built up speed
				// without moving until the overspeed rule took all its life. One
				// that fell freely or slid along what it touched made most of
				// its move and keeps its speed; so does one that starts its fall
				// from rest.
				if (obj->type == OBJ_TYPE_ENTITY && entity_is_falling(static_cast<Entity *>(obj)) &&
				    (p.flags & PF_TOUCHED) && frame_time > 0.0f) {
					// Measured before obj_set_position below, while obj->pos still holds the old
					// place. At speed 10 and a frame of 0.02 s the move asked for is 0.2: a body
					// that made 0.03, less than 0.05, goes on at 1.5.
					const Vector3 made = p.pos - obj->pos;
					if (made.length() < OBJ_HELD_SHARE * p.vel.length() * frame_time)
						p.vel = made * (1.0f / frame_time);
				}
				if (obj->type == OBJ_TYPE_ENTITY)
					physics_settle_held_vehicle(static_cast<Entity *>(obj));
				const Vector3 at = p.pos;
				// Brings the object's position and box in line with the physics and raises
				// OF_MOVED, even for a body that ended where it began.
				obj_set_position(obj, &at);
				p.flags &= ~PF_IN_PHYSICS;
			}
			list->remove_at(i);
		}
	}
}

void obj_post_move_all()
{
	// 1.
	for_each_of_type(OBJ_TYPE_MOVER, [](Object *obj) {
		trace("mover_post_move", obj);
		mover_post_move(static_cast<Mover *>(obj));
	});
	// 2.
	for_each_of_type(OBJ_TYPE_DEBRIS, [](Object *obj) {
		trace("debris_frame", obj);
		debris_frame(static_cast<Debris *>(obj));
		if (!(obj->physics.flags & PF_AWAKE) && obj->physics.contact.fraction < 1.0f) {
			trace("debris_on_collide", obj);
			debris_on_collide(static_cast<Debris *>(obj));
			// A sleeping piece is not stepped, so its last contact would stay:
			// it is spent here, or the piece would splash in every pass.
			obj->physics.contact.fraction = 1.0f;
		}
	});
	// 3.
	for_each_of_type(OBJ_TYPE_CLUTTER, [](Object *obj) {
		if (!(obj->physics.flags & PF_AWAKE) && obj->physics.contact.fraction < 1.0f) {
			trace("clutter_on_collide", obj);
			clutter_on_collide(static_cast<Clutter *>(obj));
		}
	});
	// 4.
	for_each_of_type(OBJ_TYPE_ITEM, [](Object *obj) {
		// Unlike debris and clutter above, an item is handled whether awake or asleep.
		if (obj->physics.contact.fraction < 1.0f) {
			trace("item_on_collide", obj);
			item_on_collide(static_cast<Item *>(obj));
		}
	});
	// 5.
	for_each_of_type(OBJ_TYPE_ENTITY, [](Object *obj) {
		Entity *e = static_cast<Entity *>(obj);
		bool moved = false;
		// OF_MOVED alone is not proof, since obj_set_position raises it for still bodies too, so
		// the positions are compared. A new object counts as moved once.
		if ((obj->flags & OF_NEW) || ((obj->flags & OF_MOVED) && obj->last_pos != obj->physics.pos)) {
			obj->flags = (obj->flags & ~OF_NEW) | OF_MOVED;
			moved = true;
		}
		trace("entity_move", obj);
		entity_move(e);
		if (e->entity_flags & EF_START_FALLING) {
			entity_start_falling(e);
		} else if (entity_is_falling(e) ||
			   (e->movemode && e->movemode->kind == MM_RUN && obj->host_handle == -1 &&
			    (moved || (obj->physics.flags & PF_ON_OBJECT) || (obj->flags & OF_PLAYER)))) {
			trace("physics_find_ground", obj);
			physics_find_ground(e);
		}
	});
	// 6.
	if (multi_is_active() && multi_game_is_ctf())
		multi_ctf_frame();
	// 7.
	trace("weapon_process_effects");
	weapon_process_effects();
}

void obj_mark(Object *obj)
{
	if (obj->flags & OF_MARKED)
		return;
	// Marked before the host is visited, so that a chain that loops back on
	// itself ends instead of recursing for ever.
	obj->flags |= OF_MARKED;
	Object *host = obj_from_handle(obj->host_handle);
	if (!host)
		return;
	// The host is brought up to date first. If A hangs on B and B on C and only C moved, B is
	// placed from C and marked as moved, and then A is placed from B.
	obj_mark(host);
	if (host->flags & OF_MOVED) {
		obj->flags |= OF_MOVED;
		trace("obj_attach_update", obj);
		obj_attach_update(obj, host);
	}
}

void obj_attach(Object *obj, Object *host)
{
	obj->flags |= OF_MOVED;
	obj->host_handle = host->handle;
	const Matrix3 &h = host->physics.orient;
	// Stored in the host's frame, so the two must already stand as they are to stay. With an
	// unturned host at x = 10 and the object at 12 the offset is 2, and the host moving to 20
	// carries the object to 22.
	obj->attach_pos = (obj->physics.pos - host->physics.pos).rotated(h);
	const Matrix3 &o = obj->physics.orient;
	obj->attach_orient = Matrix3(o.rvec.rotated(h), o.uvec.rotated(h), o.fvec.rotated(h));
	obj->physics.vel = {0, 0, 0};
	obj->physics.rot_vel = {0, 0, 0};
}

void obj_attach_update(Object *obj, Object *host)
{
	Vector3 pos;
	Matrix3 orient;
	// A negative host_prop means the fixed offset stored by obj_attach. Otherwise a node of the
	// host's mesh gives the place, and the stored offset is not used.
	if (obj->host_prop < 0) {
		const Matrix3 &h = host->physics.next_orient;
		pos = host->physics.next_pos + obj->attach_pos.unrotated(h);
		mat_multiply(h, &orient, obj->attach_orient);
	} else {
		// A turret lends its aim, not its body, to what hangs on it.
		Matrix3 host_orient = host->orient;
		if (host->type == OBJ_TYPE_ENTITY && entity_is_usable_turret(static_cast<Entity *>(host)))
			host_orient = static_cast<Entity *>(host)->eye_orient;
		kmesh_get_node_world_transform(host->mesh, obj->host_prop, &host_orient, &host->pos, &orient, &pos);
	}
	obj_set_position(obj, &pos);
	// With a free orientation the object follows its host's position but keeps its own facing.
	if (!(obj->flags & OF_FREE_ORIENT)) {
		obj->orient = obj->physics.orient = obj->physics.next_orient = orient;
		// The eyes depend on the pose, so they are found again after the turn.
		if (obj->type == OBJ_TYPE_ENTITY)
			entity_update_eye_position(static_cast<Entity *>(obj));
	}
}

void obj_set_position(Object *obj, const Vector3 *pos)
{
	// All three copies are set together, so no unfinished move is left between the current and the
	// next position.
	obj->pos = obj->physics.pos = obj->physics.next_pos = *pos;
	// A negative radius counts as 0 and gives a box of a single point. The box must follow the
	// position, because blasts and craters find objects by it.
	const float r = obj->physics.radius > 0.0f ? obj->physics.radius : 0.0f;
	obj->physics.box_min = *pos - Vector3{r, r, r};
	obj->physics.box_max = *pos + Vector3{r, r, r};
	obj->flags |= OF_MOVED;
}

void obj_update_room(Object *obj)
{
	// A search is made only without a room or away from the spot where the room was last found.
	// That spot is stored on success only, so an object in rock is looked up again the next time
	// it is marked as moved.
	if (!obj->room || obj->pos != obj->room_pos) {
		// Outside every room (in rock) the object keeps the room it had.
		GSolid *solid = level_globals.solid;
		Room *found = solid ? gsolid_find_room(solid, nullptr, obj->pos, obj->pos) : nullptr;
		if (found) {
			// The sound environment changes only when the local player enters another room.
			if (found != obj->room && obj_is_local_player_entity(obj)) {
				RoomLiquidInfo info;
				room_get_liquid_info(found, &info);
				eax_set_environment_if_enabled(room_point_in_liquid(found, &obj->pos) ? "underwater"
													 : info.eax_environment);
			}
			obj->room = found;
			obj->room_pos = obj->pos;
		}
	}
	obj->flags &= ~OF_MOVED;
}

void obj_update_liquid_flag(Object *obj)
{
	// An object without a room counts as dry.
	if (obj->room && room_point_in_liquid(obj->room, &obj->pos))
		obj->flags |= OF_IN_LIQUID;
	else
		obj->flags &= ~OF_IN_LIQUID;
}

int obj_on_collide(Object *obj)
{
	switch (obj->type) {
	case OBJ_TYPE_ENTITY:
		return entity_on_collide(static_cast<Entity *>(obj));
	case OBJ_TYPE_ITEM:
		return item_on_collide(static_cast<Item *>(obj));
	case OBJ_TYPE_WEAPON:
		return weapon_on_collide(static_cast<Weapon *>(obj));
	case OBJ_TYPE_DEBRIS:
		return debris_on_collide(static_cast<Debris *>(obj));
	case OBJ_TYPE_CLUTTER:
		return clutter_on_collide(static_cast<Clutter *>(obj));
	case OBJ_TYPE_CORPSE:
		return corpse_on_collide(static_cast<Corpse *>(obj));
	default:
		// Types without a collision handler report 0.
		return 0;
	}
}

void obj_clear_render_flags()
{
	for_each_object([](Object *obj) { obj->flags &= ~(OF_RENDERED | OF_SKIP_PHYSICS); });
}

void obj_render_room(Room *room, bool include_attached)
{
	Entity *local = local_entity();
	// The object the local player is attached to. With include_attached it is submitted even when
	// it lies in another room.
	Object *local_host = local ? obj_from_handle(local->host_handle) : nullptr;

	for_each_of_type(OBJ_TYPE_ITEM, [room](Object *obj) {
		if (obj->room == room)
			submit(obj);
	});
	for_each_of_type(OBJ_TYPE_WEAPON, [room](Object *obj) {
		if (obj->room == room && !(obj->flags & OF_NO_ROOM_RENDER))
			submit(obj);
	});
	for (int type : {OBJ_TYPE_CLUTTER, OBJ_TYPE_DEBRIS, OBJ_TYPE_CORPSE})
		for_each_of_type(type, [room](Object *obj) {
			if (obj->room == room)
				submit(obj);
		});
	for_each_of_type(OBJ_TYPE_MOVER_BRUSH, [&](Object *obj) {
		// The test for OF_RENDERED keeps a brush that was already drawn from being submitted again
		// for its room.
		const bool here = obj->room == room && !(obj->flags & OF_RENDERED);
		if (here || (include_attached && obj == local_host))
			submit(obj);
	});
	for_each_of_type(OBJ_TYPE_GLARE, [room](Object *obj) {
		Glare *g = static_cast<Glare *>(obj);
		if (obj->room != room || !g->on)
			return;
		trace("submit", obj);
		// Only a glare with a volumetric beam is drawn here; the others are
		// only tested for being in view (their coronas come in the glare pass).
		const bool in_view = render_object_add(obj->handle, &obj->pos, &obj->pos, obj->radius,
						       glare_has_beam(g) ? render_callback : nullptr, false);
		if (in_view)
			g->glare_flags |= GLARE_IN_VIEW;
	});
	for_each_of_type(OBJ_TYPE_ENTITY, [&](Object *obj) {
		const bool here = obj->room == room && !(obj->flags & OF_HIDDEN);
		// The local host passes this even when hidden, but obj_render still refuses it if it has a
		// mesh.
		if (!here && !(include_attached && obj == local_host))
			return;
		submit_muzzle_flash(static_cast<Entity *>(obj));
		submit(obj);
	});
}

void obj_shadow_room_casters(Room *room)
{
	for (Entity *e = entity_first(); e && shadow_count() < SHADOW_MAX_PER_FRAME; e = entity_next(e)) {
		// OF_RENDERED is set by obj_render, so an entity casts a shadow only if it was drawn
		// before this runs.
		if (e->room != room || (e->flags & (OF_PLAYER | OF_HIDDEN)) || !(e->flags & OF_RENDERED))
			continue;
		// Vehicles and machines cast none, nor a body lit by its own multiplayer glow.
		if (!entity_is_humanoid(e) || (e->entity_flags2 & 0x2) || e->glow_light >= 0)
			continue;
		float fade = 0;
		if (!shadow_distance_fade(e->pos, &fade))
			continue;
		ShadowCaster caster;
		shadow_get_caster(e->radius, e->mesh, e->root_bone, e->pos, e->orient, &caster);
		shadow_cast(room, caster, fade);
	}
	for_each_of_type(OBJ_TYPE_CORPSE, [room](Object *obj) {
		const Corpse *c = static_cast<const Corpse *>(obj);
		// The walk over the corpses cannot be ended from inside, so the limit is tested again for
		// each one.
		if (shadow_count() >= SHADOW_MAX_PER_FRAME || c->room != room || !c->shadow.mesh)
			return;
		// One comparison for two conditions: the humanoid bit must be set and the unseen bit
		// clear.
		if ((c->corpse_flags & (CORPSE_HUMANOID | CORPSE_UNSEEN)) != CORPSE_HUMANOID)
			return;
		float fade = 0;
		if (shadow_distance_fade(c->pos, &fade))
			shadow_cast(room, c->shadow, fade);
	});
}

int obj_shadow_room_movers(Room *room, ShadowMover *out, int max)
{
	int n = 0;
	// Stops when out is full, so brushes beyond max are left out. The result is the number
	// written.
	for (MoverBrush *b = mover_brush_first(); b && n < max; b = mover_brush_next(b))
		if (b->room == room && b->solid)
			out[n++] = ShadowMover{b->solid, b->pos, b->orient};
	return n;
}

void obj_render(Object *obj)
{
	// A hidden object is refused only if it has a mesh; one without goes on to its type's own
	// drawing.
	if ((obj->flags & OF_DELETE) || ((obj->flags & OF_HIDDEN) && obj->mesh))
		return;
	gr_set_color(255, 255, 255, 255);
	if (obj->mesh && kmesh_get_kind(obj->mesh) == OBJ_MESH_EFFECT)
		kmesh_process_pub(obj->mesh, frame_time, 0, &obj->pos, &obj->orient, 1);
	trace("obj_render", obj);
	switch (obj->type) {
	case OBJ_TYPE_ENTITY:
		entity_render(static_cast<Entity *>(obj));
		break;
	case OBJ_TYPE_ITEM:
		item_render(static_cast<Item *>(obj));
		break;
	case OBJ_TYPE_WEAPON:
		weapon_render(static_cast<Weapon *>(obj));
		break;
	case OBJ_TYPE_DEBRIS:
		debris_render(static_cast<Debris *>(obj));
		break;
	case OBJ_TYPE_CLUTTER:
		clutter_render(static_cast<Clutter *>(obj));
		break;
	case OBJ_TYPE_TRIGGER:
		trigger_render_icon(static_cast<Trigger *>(obj));
		break;
	case OBJ_TYPE_EVENT:
		event_render_icon(static_cast<Event *>(obj));
		break;
	case OBJ_TYPE_CORPSE:
		corpse_render(static_cast<Corpse *>(obj));
		break;
	case OBJ_TYPE_MOVER:
		mover_render(static_cast<Mover *>(obj));
		break;
	case OBJ_TYPE_MOVER_BRUSH:
		mover_brush_render(static_cast<MoverBrush *>(obj));
		break;
	case OBJ_TYPE_GLARE:
		glare_render(static_cast<Glare *>(obj));
		break;
	default:
		console_fatal_error("obj_move", __LINE__, "Unhandled obj type in obj_render");
	}
	// Reached only by objects that were not refused above. The shadow casters and the brush test
	// in obj_render_room rely on it.
	obj->flags |= OF_RENDERED;
}
