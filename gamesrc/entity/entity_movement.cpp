// Entity movement: the move mode an entity is in and the switches between
// them, the speed modes, jumping, crouching and standing up with their
// collision spheres, the water test, and what the physics asks of an entity
// when it lands or stands on something that moves.
#include <cmath>

#include "g_solid/gsolid.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/item/item.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/object/obj_damage.h"
#include "ksdk/geom/kmesh.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/os/timer.h"
#include "ksdk/os/kstring.h"

namespace {

// Multiplayer speeds, the same for every class.
constexpr float MULTI_RUN_SPEED = 9.0f;
constexpr float MULTI_WALK_SPEED = 7.0f;
// A fighter's physics acceleration while it walks.
constexpr float FIGHTER_WALK_ACCELERATION = 3000.0f;
// Game sounds: grabbing a ladder from a fall, and the surface loop of a
// swimming player.
constexpr int SOUND_GRAB_LADDER = 18;
constexpr int SOUND_SURFACE_LOOP = 17;
// A climb region of this type is a ladder one can catch falling.
constexpr int CLIMB_LADDER = 2;
// Ray flags of the attack-crouch sight line.
constexpr int CROUCH_SIGHT_RAY = 39;
// Squashing damage and its type (impact).
constexpr float SQUASH_DAMAGE = 1000000.0f;
// Entity flag bit 20: an AI on waypoints runs along them.
constexpr uint32_t EF_RUN_WAYPOINTS = 1u << 20;
// AI mode of following waypoints.
// The five places a rider tries to get out at, and the click when none is free.
constexpr int EXIT_SPOTS = 5;
constexpr int SOUND_CLICK = 2;
constexpr int AI_COVER_CROUCH = 1;

int surface_loop = -1;

int kind_of(const Entity *e)
{
	return e && e->movemode ? e->movemode->kind : -1;
}

bool class_flag(const Entity *e, uint32_t bit)
{
	return e && e->info && (e->info->flags & bit);
}

void set_mode(Entity *e, int kind)
{
	if (e->movemode != movemode_by_index(kind))
		e->prev_movemode = e->movemode;
	e->movemode = movemode_by_index(kind);
	e->move_frame = &identity_frame;
}

// The entity's collision spheres at the class's standing or crouched centres.
void place_spheres(Entity *e, bool crouched)
{
	const EntityClass *cls = e->anim_class ? e->anim_class : e->info;
	if (!cls)
		return;
	const FixedArray<EntitySphere, 8> &from = crouched ? cls->crouch_spheres : cls->spheres;
	PhysicsInfo &p = e->physics;
	for (int i = 0; i < p.spheres.count && i < from.count; i++)
		p.spheres.data[i].centre = from.at(i).centre;
}

} // namespace

// Move-mode tests.

bool entity_is_walking(const Entity *e)
{
	return kind_of(e) == MM_RUN && e->speed_mode == 0;
}

bool entity_is_running(const Entity *e)
{
	return kind_of(e) == MM_RUN && e->speed_mode == 1;
}

bool entity_is_falling(const Entity *e)
{
	const int k = kind_of(e);
	if (k == MM_FALL || k == MM_SUB_FALL)
		return true;
	return entity_is_vehicle(e) && entity_first_rider(e) == -1;
}

bool entity_is_flying(const Entity *e)
{
	const int k = kind_of(e);
	return k == MM_FIGHTER || k == MM_ROBOT_FLY || k == MM_HOVER || k == MM_FREELOOKCAM || k == MM_FREE_FLY;
}

bool entity_is_swimming(const Entity *e)
{
	const int k = kind_of(e);
	return k == MM_SWIM || k == MM_SUB;
}

bool entity_is_on_ground_mode(const Entity *e)
{
	const int k = kind_of(e);
	return k == MM_RUN || k == MM_APC;
}

bool entity_is_run_or_climb(const Entity *e)
{
	const int k = kind_of(e);
	return k == MM_RUN || k == MM_CLIMB;
}

bool entity_is_climbing(const Entity *e)
{
	return kind_of(e) == MM_CLIMB;
}

bool entity_is_underwater(const Entity *e)
{
	return e && (e->entity_flags & EF_EYE_UNDERWATER);
}

bool entity_class_can_walk(const Entity *e)
{
	return class_flag(e, ECF_WALK);
}

bool entity_class_can_climb(const Entity *e)
{
	return class_flag(e, ECF_CLIMB);
}

bool entity_class_can_swim(const Entity *e)
{
	return class_flag(e, ECF_SWIM | ECF_SUB);
}

bool entity_class_holds_weapons(const Entity *e)
{
	return class_flag(e, ECF_HOLDS_WEAPONS);
}

bool entity_class_is_crusher(const Entity *e)
{
	return class_flag(e, ECF_CRUSHER);
}

bool entity_is_driller(const Entity *e)
{
	return class_flag(e, ECF_DRILLER);
}

float entity_body_heading(const Entity *e)
{
	return std::atan2(e->orient.fvec.x, e->orient.fvec.z);
}

bool entity_is_ground_vehicle(const Entity *e)
{
	return class_flag(e, ECF_APC | ECF_DRILLER | ECF_JEEP);
}

bool entity_is_vehicle(const Entity *e)
{
	return e && e->info && e->info->use == USE_TYPE_VEHICLE;
}

bool entity_in_vehicle(const Entity *e)
{
	return e && entity_is_vehicle(entity_from_handle(e->host_handle));
}

int entity_first_rider(const Entity *vehicle)
{
	if (!vehicle)
		return -1;
	for (int i = 0; i < vehicle->num_seats; i++)
		if (obj_from_handle(vehicle->seats[i].rider))
			return vehicle->seats[i].rider;
	return -1;
}

namespace {

// The seat of the vehicle the entity rides (-1 when it rides none).
int seat_of(const Entity *e, const Entity **vehicle)
{
	const Entity *v = e ? entity_from_handle(e->host_handle) : nullptr;
	if (vehicle)
		*vehicle = v;
	for (int i = 0; v && i < v->num_seats; i++)
		if (v->seats[i].rider == e->handle)
			return i;
	return -1;
}

} // namespace

bool entity_is_vehicle_driver(const Entity *e)
{
	const Entity *v;
	return seat_of(e, &v) == 0 && entity_is_jeep(v);
}

bool entity_is_vehicle_gunner(const Entity *e)
{
	const Entity *v;
	return seat_of(e, &v) == 1 && entity_is_jeep(v);
}

// Speed and modes.

void entity_set_move_speed(Entity *e, int speed_mode)
{
	if (!e || !e->info)
		return;
	const EntityClass &c = *e->info;
	// A body on the shoulder slows everyone to a walk.
	if (e->ai.carried_corpse != -1)
		speed_mode = 0;
	e->speed_mode = speed_mode;
	if (c.flags & ECF_FIGHTER) {
		if (speed_mode == 0)
			e->physics.drag = FIGHTER_WALK_ACCELERATION;
		else if (c.max_vel != 0.0f)
			e->physics.drag = c.acceleration * e->physics.mass / c.max_vel;
	}
	switch (speed_mode) {
	case 0:
		e->max_speed = multi_is_active() ? MULTI_WALK_SPEED : c.slow_factor * c.max_vel;
		break;
	case 1:
		e->max_speed = multi_is_active() ? MULTI_RUN_SPEED : c.max_vel;
		break;
	default:
		e->max_speed = c.fast_factor * c.max_vel;
		break;
	}
}

void entity_set_walking(Entity *e, bool crouched)
{
	if (!class_flag(e, ECF_WALK)) {
		entity_set_move_speed(e, 0);
		return;
	}
	if (crouched)
		e->entity_flags |= EF_CROUCHING;
	else if (entity_is_crouching(e))
		entity_uncrouch(e);
	entity_set_move_speed(e, 0);
	set_mode(e, MM_RUN);
	e->surfaced = 0.0f;
}

bool entity_restore_movemode(Entity *e)
{
	if (!e || !e->info)
		return false;
	if (!class_flag(e, ECF_WALK)) {
		entity_set_move_speed(e, 1);
		return true;
	}
	if (entity_is_crouching(e) && !entity_uncrouch(e))
		return false;
	e->last_climb_region = nullptr;
	entity_set_move_speed(e, 1);
	const MoveMode *m = movemode_by_name(e->info->movemode_name.c_str());
	set_mode(e, m ? m->kind : MM_NONE);
	e->surfaced = 0.0f;
	return true;
}

void entity_set_freelook_mode(Entity *e)
{
	if (!e || entity_in_vehicle(e))
		return;
	if (entity_is_crouching(e) && !entity_uncrouch(e))
		return;
	e->physics.flags &= ~PF_GRAVITY;
	if (entity_is_on_ground_mode(e))
		e->surfaced = game_constants.entity_jump_speed;
	set_mode(e, MM_FREELOOKCAM);
}

void entity_start_falling(Entity *e)
{
	if (!e)
		return;
	e->physics.flags |= PF_GRAVITY;
	set_mode(e, class_flag(e, ECF_SUB) ? MM_SUB_FALL : MM_FALL);
}

void entity_grab_climb_region(Entity *e, ClimbRegion *region)
{
	if (!entity_class_can_climb(e) || !region)
		return;
	if (entity_is_falling(e) && region->type == CLIMB_LADDER)
		snd_play_3d(SOUND_GRAB_LADDER, e->pos, 1.0f, e->pos, 0);
	e->last_climb_region = region;
	entity_set_move_speed(e, 1);
	set_mode(e, MM_CLIMB);
	// Climbing moves along the region's own axes.
	e->move_frame = &region->orient;
	e->ground_handle = -1;
}

void entity_enter_liquid_mode(Entity *e)
{
	if (!entity_class_can_swim(e) || entity_is_swimming(e))
		return;
	if (class_flag(e, ECF_SUB)) {
		entity_set_move_speed(e, 1);
		set_mode(e, MM_SUB);
		return;
	}
	if (entity_is_crouching(e))
		entity_uncrouch(e);
	entity_set_move_speed(e, 0);
	set_mode(e, MM_SWIM);
}

bool entity_jump(Entity *e)
{
	if (!e || !e->info)
		return false;
	const int k = kind_of(e);
	const bool swimming_up = k == MM_SWIM && !entity_is_underwater(e);
	// "climb" is a mode one jumps from (off a ladder) as well as one that
	// forbids the jump; the ladder wins: a climber does not jump.
	if ((k != MM_RUN && !swimming_up) || entity_is_crouching(e) || entity_in_vehicle(e))
		return false;
	float v = game_constants.entity_jump_speed;
	if (k == MM_SWIM)
		v *= 1.25f + 4.2f * (0.1f - frame_time);
	if (e->physics.vel.y < 0.0f)
		v += e->physics.vel.y;
	e->physics.vel.y = v;
	e->entity_flags |= EF_JUMPED;
	entity_start_falling(e);
	foley_play(e->info->jump_sound);
	e->last_action_time = level_globals.level_time;
	return true;
}

bool entity_can_crouch(const Entity *entity)
{
	if (!entity || !entity->info || entity->info->states.count == 0)
		return false;
	return entity_class_find_anim(nullptr, entity->class_index, -1, "crouch", true) >= 0 ||
	       entity_class_find_anim(nullptr, entity->class_index, -1, "attack_crouch", true) >= 0;
}

void entity_crouch(Entity *e)
{
	if (!e)
		return;
	e->entity_flags |= EF_CROUCHING;
	place_spheres(e, true);
	physics_find_ground(e);
	e->last_action_time = level_globals.level_time;
}

bool entity_uncrouch(Entity *e)
{
	if (!e)
		return false;
	const EntityClass *cls = e->anim_class ? e->anim_class : e->info;
	const float rise = (cls ? cls->stand_up_height : 0.0f) + 0.1f;
	CollideHit hit;
	hit.fraction = 1.0f;
	if (collide_spheres(e->pos, e->pos + Vector3{0.0f, rise, 0.0f}, &e->physics, &hit))
		return false;
	e->entity_flags &= ~EF_CROUCHING;
	if (e->controller)
		e->controller->crouched = 0;
	place_spheres(e, false);
	physics_find_ground(e);
	return true;
}

bool entity_wants_attack_crouch(Entity *e)
{
	if (!e || !e->info || obj_is_player(e) || e->states[ESTATE_ATTACK_CROUCH].anim < 0 || entity_is_flying(e))
		return false;
	const int w = e->current_weapon;
	if (w >= 0 && w < WEAPON_TYPES_MAX &&
	    (cstr_compare_nocase(weapon_info[w].name.c_str(), "grenade") == 0 ||
	     cstr_compare_nocase(weapon_info[w].name.c_str(), "Riot Stick") == 0))
		return false;
	const AiInfo &ai = e->ai;
	// Behind crouch cover it stays down.
	if (ai.mode == AI_MODE_AMBUSH)
		return ai.submode != 1 && ai.cover_kind == AI_COVER_CROUCH && (ai.flags & AIF_CROUCH);
	if (ai.mode != 3)
		return false;
	if (ai.attack_style == 2 && ai.submode == 11)
		return true;
	if (ai.slow_reposition != 1 || ai.submode == 1 || ai.submode == 11)
		return false;
	const Entity *target = entity_from_handle(ai.target);
	if (!target)
		return true;
	const EntityClass *cls = e->anim_class ? e->anim_class : e->info;
	const Vector3 eye = e->pos + cls->crouch_eye_offset.unrotated(e->orient);
	return collide_ray(eye, target->eye_pos, CROUCH_SIGHT_RAY, nullptr);
}

bool entity_probe_floor(Vector3 *point, Vector3 *normal, Entity *e, float distance)
{
	PhysicsInfo probe;
	probe.spheres.push({{0, 0, 0}, e->physics.radius, -1.0f, 0.0f});
	probe.radius = e->physics.radius;
	probe.collide_flags = e->physics.collide_flags;
	CollideHit hit;
	hit.fraction = 1.0f;
	if (!collide_spheres(e->pos, e->pos - Vector3{0.0f, distance, 0.0f}, &probe, &hit))
		return false;
	if (point)
		*point = hit.point;
	if (normal)
		*normal = hit.normal;
	return true;
}

bool entity_in_airless_room(const Entity *e)
{
	return e && e->room && e->room->airless;
}

void entity_squash(Entity *e)
{
	if (!e)
		return;
	obj_apply_damage(e->handle, SQUASH_DAMAGE, -1, -1, DAMAGE_TYPE_IMPACT, nullptr, -1, false);
	if (e->info)
		foley_play_3d(e->info->squash_sound, e->pos);
}

void entity_update_move_sound(Entity *e)
{
	if (!e || e->fly_sound_emitter < 0 || !e->info)
		return;
	if (entity_is_dying(e)) {
		snd_emitter_set_volume(e->fly_sound_emitter, 0.0f);
		e->fly_sound_emitter = -1;
		return;
	}
	float volume = e->max_speed > 0.0f ? e->physics.vel.length() / e->max_speed : 0.0f;
	volume = std::fmax(e->info->min_fly_sound_volume, std::fmin(1.0f, volume));
	const bool first_person = obj_is_local_player_entity(e);
	if (entity_is_underwater(e) || first_person || (!entity_is_vehicle(e) && ai_get_mode(&e->ai) == 1))
		volume = 0.0f;
	snd_emitter_set_position(e->fly_sound_emitter, e->pos);
	snd_emitter_set_volume(e->fly_sound_emitter, volume);
}

void entity_check_water(Entity *e)
{
	constexpr uint32_t both = EF_BODY_IN_LIQUID | EF_EYE_UNDERWATER;
	const bool player = obj_is_player(e);
	if (!e->room) {
		e->flags &= ~OF_IN_LIQUID;
		e->entity_flags &= ~both;
		return;
	}
	if (!room_point_in_liquid(e->room, &e->pos)) {
		e->flags &= ~OF_IN_LIQUID;
		e->entity_flags &= ~both;
		e->surfaced = 1.0f;
		if (entity_is_swimming(e))
			entity_start_falling(e);
		if (player && surface_loop >= 0) {
			snd_stop(surface_loop);
			surface_loop = -1;
		}
		// Wading: the feet are still wet.
		const Vector3 feet = e->pos - Vector3{0.0f, e->physics.radius * 0.8f, 0.0f};
		if (entity_is_run_or_climb(e) && room_point_in_liquid(e->room, &feet)) {
			e->entity_flags |= EF_BODY_IN_LIQUID;
			e->surfaced = 0.0f;
		}
		return;
	}
	e->flags |= OF_IN_LIQUID;
	e->entity_flags |= EF_BODY_IN_LIQUID;
	if (entity_is_ground_vehicle(e)) {
		Entity *local = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
		if (local && local->host_handle == e->handle && entity_leave_vehicle(local)) {
			local->wanted_angles = {0.0f, entity_body_heading(e), 0.0f};
			e->physics.vel = e->physics.rot_vel = e->physics.ang_momentum = {0, 0, 0};
			if (riot_shield_weapon_type >= 0 && local->current_weapon == riot_shield_weapon_type)
				entity_unholster_weapon(local);
		}
		e->entity_flags2 |= EF2_VEHICLE_BLOCKED;
		return;
	}
	if (entity_is_falling(e))
		entity_enter_liquid_mode(e);
	if (room_point_in_liquid(e->room, &e->eye_pos)) {
		e->entity_flags |= EF_EYE_UNDERWATER;
		if (!entity_is_swimming(e))
			entity_enter_liquid_mode(e);
		if (player && surface_loop >= 0) {
			snd_stop(surface_loop);
			surface_loop = -1;
		}
		entity_stop_firing(e->handle, e->current_weapon);
	} else {
		e->entity_flags &= ~EF_EYE_UNDERWATER;
		if (player) {
			if (surface_loop < 0 || !snd_is_playing(surface_loop))
				surface_loop = snd_play(SOUND_SURFACE_LOOP, 0, 0.0f, 1.0f);
			const float max_vel = e->info ? e->info->max_vel : 0.0f;
			float volume = 0.6f + (max_vel > 0.0f ? 0.4f * e->physics.vel.length() / max_vel : 0.0f);
			volume = std::fmax(0.0f, std::fmin(1.0f, volume));
			if (surface_loop >= 0)
				snd_set_volume_pan(surface_loop, volume, 0.0f);
		}
	}
}

// The physics' questions.

void entity_on_landing(Entity *e)
{
	PhysicsInfo &p = e->physics;
	const CollideHit &c = p.contact;
	if (c.mover_velocity.y - p.vel.y > 0.25f || p.vel.length() > 0.5f) {
		int slot = c.material >= 0 && c.material < ENTITY_FOLEY_MATERIALS ? c.material : 0;
		if (e->info && e->info->land_sounds[slot] < 0)
			slot = 0;
		if ((e->entity_flags & EF_BODY_IN_LIQUID) && e->info && e->info->land_sounds[4] >= 0)
			slot = 4;
		if (e->info)
			foley_play_3d(e->info->land_sounds[slot], e->pos);
		if (e->controller && obj_is_player(e))
			e->controller->landed = 1;
	}
	p.vel = p.vel + e->ride_vel - c.mover_velocity;
	if (ai_get_mode(&e->ai) == AI_MODE_WAYPOINTS) {
		if (e->entity_flags & EF_RUN_WAYPOINTS)
			entity_restore_movemode(e);
		else
			entity_set_walking(e, false);
		return;
	}
	// A shielded flier that comes down takes up its hunt again from where it landed.
	if (e->info && (e->info->flags & ECF_NANO_SHIELD)) {
		ai_path_reset(&e->ai.path);
		ai_find_path_node(e->pos, e->radius, e->ai.height, true, &e->nav_node_a, &e->nav_node_b, false);
		ai_start_attack(&e->ai);
	}
	if (entity_is_crouching(e))
		entity_set_walking(e, true);
	else
		entity_restore_movemode(e);
	p.flags &= ~PF_LAUNCHED;
}

void entity_ride_moving_ground()
{
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		const int k = kind_of(e);
		if (k != MM_RUN && k != MM_FALL)
			continue;
		Object *ground = obj_from_handle(e->ground_handle);
		if (!ground)
			continue;
		e->ride_vel = ground->physics.vel;
		obj_mark_moved(e);
	}
}

int entity_on_collide(Entity *e)
{
	return entity_vehicle_collision(e);
}

namespace {

constexpr int SPLASH_GAP_MS = 2000;
constexpr float APC_RAM_DAMAGE = 75.0f;
constexpr float SUB_SCRAPE_DAMAGE = 100.0f;
constexpr int SUB_SCRAPE_MATERIAL = 8;
constexpr int HOLEY_APC_SHAPE = 3;

bool is_riot_shield(const Object *o)
{
	const Clutter *c = o && o->type == OBJ_TYPE_CLUTTER ? static_cast<const Clutter *>(o) : nullptr;
	const ClutterClass *cls = c ? clutter_class_get(c->class_index) : nullptr;
	return cls && cstr_equal_nocase(cls->name.c_str(), "riot_shield");
}

// A touched object: 2 bounce, 1 no bounce.
int touch_object(Entity *e, Object *other)
{
	if (!other || is_riot_shield(other))
		return 1;
	switch (other->type) {
	case OBJ_TYPE_ENTITY:
		// A player's body bumps every body; any other body asks the pair
		// rule, which lets vehicles and crushers squash what they run into.
		if (obj_is_player(e))
			return 2;
		return entity_crush_check(e, static_cast<Entity *>(other)) ? 2 : 1;
	case OBJ_TYPE_DEBRIS:
	case OBJ_TYPE_CLUTTER:
	case OBJ_TYPE_CORPSE:
	case OBJ_TYPE_MOVER_BRUSH:
		return 2;
	case OBJ_TYPE_ITEM:
		// A player's body picks items up through the item's own hook.
		if (!obj_is_player(e))
			item_touch(static_cast<Item *>(other), e, false, false);
		return 1;
	default:
		return 1;
	}
}

float top_speed(const Entity *e)
{
	if (e->max_speed > 0.0f)
		return e->max_speed;
	return e->info ? e->info->max_vel : 0.0f;
}

} // namespace

int entity_vehicle_collision(Entity *e)
{
	if (!e)
		return 1;
	PhysicsInfo &p = e->physics;
	const CollideHit &c = p.contact;
	// 1. A liquid's surface.
	if (c.liquid) {
		if (!e->splash_timer.valid() || e->splash_timer.elapsed()) {
			gameplay_trace("vehicle splash");
			const int clip = kclip_find(e->radius >= 2.5f ? "water_splash_huge" : "water_splash_large");
			if (clip >= 0)
				kclip_play(clip, e->room, nullptr, &e->pos, e->radius, -1, nullptr, true);
			e->splash_timer.set(SPLASH_GAP_MS);
		}
		return 2;
	}
	// 2. Another object.
	if (c.inv_mass > 0.0f)
		return touch_object(e, obj_from_handle(c.mover_handle));
	// A mover brush bounces like the level, without the vehicles' rules.
	if (c.mover_handle != -1 && obj_from_handle(c.mover_handle))
		return 2;
	// 3. An APC ramming the level head on at nearly its top speed.
	const float max = top_speed(e);
	if (entity_is_apc(e) && p.vel.length_squared() > 0.9f * max * max && e->orient.fvec.dot(c.normal) < -0.9f) {
		const int bumper = e->mesh ? kmesh_find_node_pub(e->mesh, "bumper_1") : -1;
		Vector3 at = e->pos;
		if (bumper >= 0) {
			Matrix3 o;
			kmesh_get_node_world_transform(e->mesh, bumper, &e->orient, &e->pos, &o, &at);
		}
		gameplay_trace("delvex_create_crater", "apc ram");
		delvex_create_crater(e->radius, e->handle, e->room, at, e->orient.fvec, HOLEY_APC_SHAPE, 30);
		obj_apply_damage(e->handle, APC_RAM_DAMAGE, -1, -1, -1, nullptr, -1, false);
		return 2;
	}
	// 4. A sub scraping the rock.
	if (entity_is_sub(e) && c.material == SUB_SCRAPE_MATERIAL && p.vel.dot(c.normal) < -3.0f) {
		gameplay_trace("delvex_create_crater", "sub scrape");
		delvex_create_crater(e->radius * 2.0f, e->handle, e->room, c.point, c.normal * -1.0f, 0, 16);
		obj_apply_damage(e->handle, SUB_SCRAPE_DAMAGE, e->handle, -1, -1, nullptr, -1, false);
		for (int i = 0; i < player_local_count; i++) {
			Player *pl = player_local_table[i];
			Entity *rider = pl ? entity_from_handle(pl->entity_handle) : nullptr;
			if (!rider || rider->host_handle != e->handle)
				continue;
			camera_shake(pl->camera_slot, 0.995f, 0.5f);
			player_add_damage_direction(pl, player_damage_direction(pl, c.normal * -1.0f));
		}
		return 2;
	}
	// 5.
	if (entity_is_vehicle(e))
		entity_vehicle_impact_sound(e, c.point);
	return 2;
}

void entity_vehicle_impact_sound(Entity *e, const Vector3 &point)
{
	if (!e)
		return;
	const float max = top_speed(e);
	if (e->physics.vel.length_squared() < 0.2f * max * max)
		return;
	if (e->impact_sound >= 0 && snd_is_playing(e->impact_sound))
		return;
	if (!(e->orient.fvec.dot(e->physics.contact.normal) < -0.4f))
		return;
	gameplay_trace("vehicle impact sound");
	const int h = foley_play_3d(entity_sub_hit_sound_group, point);
	if (h >= 0)
		e->impact_sound = h;
}

bool entity_seat_occupied(const Entity *e, int seat_point)
{
	if (!e)
		return false;
	if (entity_is_jeep(e) && seat_point != -1) {
		for (int i = 0; i < e->num_seats; i++)
			if (e->seats[i].point == seat_point)
				return !entity_is_dying(entity_from_handle(e->seats[i].rider));
		return false;
	}
	return (e->entity_flags & EF_OCCUPIED) != 0;
}

bool entity_has_flagged_rider(const Entity *vehicle)
{
	for (int i = 0; vehicle && i < vehicle->num_seats; i++) {
		const Object *r = obj_from_handle(vehicle->seats[i].rider);
		if (r && (r->flags & OF_BIT13))
			return true;
	}
	return false;
}

bool entity_jeep_has_gunner(const Entity *e)
{
	return entity_is_jeep(e) && e->num_seats > 1 && obj_from_handle(e->seats[1].rider) != nullptr;
}

bool entity_on_turret(const Entity *e)
{
	return e && entity_is_usable_turret(entity_from_handle(e->host_handle));
}

bool entity_on_local_turret(const Entity *e)
{
	if (!entity_is_usable_turret(e))
		return false;
	const Entity *local = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
	return local && local->host_handle == e->handle;
}

bool entity_attach_rider(Entity *vehicle, int rider_handle, int seat_point)
{
	// Any object may ride a seat (a collector's rock hangs on its first point);
	// only an entity rider takes the seated move mode or aims a turret.
	Object *rider = obj_from_handle(rider_handle);
	if (!vehicle || !rider || rider == vehicle)
		return false;
	Entity *rider_entity = rider->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(rider) : nullptr;
	for (int i = 0; i < vehicle->num_seats; i++) {
		EntitySeat &seat = vehicle->seats[i];
		if (seat.point != seat_point)
			continue;
		if (seat.rider != -1)
			return false;
		seat.rider = rider_handle;
		rider->host_handle = vehicle->handle;
		rider->host_prop = seat_point;
		if (vehicle->info)
			foley_play_3d(vehicle->info->attach_sound, vehicle->pos);
		// A player at a turret aims it directly, without its turn inertia.
		if (rider_entity && obj_is_player(rider_entity) && vehicle->info && (vehicle->info->flags & ECF_TURRET))
			vehicle->ai.direct_turn = 1;
		rider->physics.vel = {0, 0, 0};
		rider->physics.rot_vel = {0, 0, 0};
		if (rider_entity && obj_is_local_player_entity(rider_entity))
			set_mode(rider_entity, MM_TURRET);
		return true;
	}
	return false;
}

bool entity_detach_rider(Entity *vehicle, int rider_handle, bool play_sound)
{
	if (!vehicle)
		return false;
	for (int i = 0; i < vehicle->num_seats; i++) {
		if (vehicle->seats[i].rider != rider_handle)
			continue;
		vehicle->seats[i].rider = -1;
		// Whoever takes the turret next turns it with its own inertia.
		vehicle->ai.direct_turn = 0;
		if (Object *rider = obj_from_handle(rider_handle)) {
			obj_detach(rider);
			if (rider->type == OBJ_TYPE_ENTITY && obj_is_local_player_entity(static_cast<Entity *>(rider)))
				set_mode(static_cast<Entity *>(rider), MM_RUN);
		}
		if (play_sound && vehicle->info)
			foley_play_3d(vehicle->info->detach_sound, vehicle->pos);
		return true;
	}
	return false;
}

namespace {

// Whether the rider's spheres, standing at the spot, reach into the box of
// the vehicle's body (its mesh), which is larger than its spheres: a jeep's
// reach its ends but not its corners.
bool in_vehicle_body(const Entity *vehicle, const Entity *rider, const Vector3 &spot)
{
	if (!vehicle->mesh)
		return false;
	Vector3 lo, hi;
	kmesh_get_bounding_box_pub(vehicle->mesh, &lo, &hi);
	const PhysicsInfo &r = rider->physics;
	for (int i = 0; i < r.spheres.count; i++) {
		const Vector3 c = (r.spheres.data[i].centre + spot - vehicle->pos).rotated(vehicle->orient);
		Vector3 near = c;
		for (int k = 0; k < 3; k++)
			near[k] = std::fmax(lo[k], std::fmin(hi[k], c[k]));
		const float reach = r.spheres.data[i].radius;
		if ((c - near).length_squared() < reach * reach)
			return true;
	}
	return false;
}

// The rider's spheres swept against the level, liquid surfaces left out: a
// rider gets out through the water's surface as through air.
bool rider_sweep_hits(const Entity *rider, const Vector3 &from, const Vector3 &to, CollideHit *hit)
{
	static PhysicsInfo probe;
	probe.spheres.clear();
	for (int i = 0; i < rider->physics.spheres.count; i++)
		probe.spheres.push(rider->physics.spheres.data[i]);
	probe.radius = rider->physics.radius;
	probe.orient = rider->physics.orient;
	probe.collide_flags = rider->physics.collide_flags & ~uint32_t(COLLIDE_LIQUID);
	*hit = CollideHit{};
	hit->fraction = 1.0f;
	return collide_spheres(from, to, &probe, hit);
}

// Whether a rider let go at the spot would come down on the vehicle: his
// spheres, dropped straight down until the level stops them (or until they
// pass below the vehicle), meet its collision spheres, which he would stand
// on.
bool lands_on_vehicle(const Entity *vehicle, const Entity *rider, const Vector3 &spot)
{
	const PhysicsInfo &v = vehicle->physics;
	const PhysicsInfo &r = rider->physics;
	const float drop = std::fmax(0.0f, spot.y - (v.pos.y - v.radius)) + r.radius;
	CollideHit hit;
	const float fall = rider_sweep_hits(rider, spot, spot - Vector3{0.0f, drop, 0.0f}, &hit) ? drop * hit.fraction : drop;
	for (int i = 0; i < r.spheres.count; i++) {
		const Vector3 top = spot + r.spheres.data[i].centre;
		const float bottom = top.y - fall;
		for (int j = 0; j < v.spheres.count; j++) {
			const Vector3 c = v.pos + v.spheres.data[j].centre.unrotated(v.orient);
			// The point of the rider's sphere's path nearest the vehicle's sphere.
			Vector3 near = top;
			near.y = std::fmax(bottom, std::fmin(top.y, c.y));
			const float reach = r.spheres.data[i].radius + v.spheres.data[j].radius;
			if ((near - c).length_squared() < reach * reach)
				return true;
		}
	}
	return false;
}

// How far ahead of (or behind) the vehicle's middle a rider stands clear of
// its body: the end of the box of its mesh and his own width beyond it. A
// jeep's body reaches past its physics radius at both ends, so spots at the
// radius lay inside it and only the sides were ever offered: driven nose first
// into a corner, with both sides at the walls, he could not get out.
float past_body_end(const Entity *vehicle, const Entity *rider, bool ahead)
{
	if (!vehicle->mesh)
		return 0.0f;
	Vector3 lo, hi;
	kmesh_get_bounding_box_pub(vehicle->mesh, &lo, &hi);
	return (ahead ? hi.z : -lo.z) + physics_largest_sphere(rider->physics) + 0.05f;
}

// Where a rider may get out: to either side, ahead and behind (the vehicle's
// radius away, or past its body's ends), never lower than the rider stands
// now. The spots lie level with the ground, across and along the vehicle's
// heading, so that a vehicle resting tilted does not put one of them over its
// own raised side or under its lowered one. A spot is
// refused where the rider would stand in the vehicle's body or come down on
// it (he was put standing on a jeep lying tilted). The spot above the vehicle
// is not offered: it put him on the roof; a rider with no other way out stays
// in.
bool exit_spot(const Entity *vehicle, const Entity *rider, int which, Vector3 *spot)
{
	const Matrix3 &m = vehicle->orient;
	const float r = vehicle->physics.radius;
	// The heading on the ground; a vehicle standing on its nose or tail
	// heads where its roof faces.
	Vector3 ahead = {m.fvec.x, 0.0f, m.fvec.z};
	if (ahead.length_squared() < 0.01f)
		ahead = {m.uvec.x, 0.0f, m.uvec.z};
	if (ahead.length_squared() < 1e-6f)
		ahead = {0.0f, 0.0f, 1.0f};
	ahead.normalize_safe();
	const Vector3 right = {ahead.z, 0.0f, -ahead.x};
	Vector3 offset;
	switch (which) {
	case 0:
		return false;
	case 1:
		offset = right * -r;
		break;
	case 2:
		offset = right * r;
		break;
	case 3:
		offset = ahead * std::fmax(r, past_body_end(vehicle, rider, true));
		break;
	default:
		offset = ahead * -std::fmax(r, past_body_end(vehicle, rider, false));
		break;
	}
	*spot = vehicle->physics.pos + offset;
	if (spot->y < rider->pos.y)
		spot->y = rider->pos.y;
	if (in_vehicle_body(vehicle, rider, *spot) || lands_on_vehicle(vehicle, rider, *spot))
		return false;
	CollideHit hit;
	hit.fraction = 1.0f;
	if (collide_obj_pairs(const_cast<Entity *>(rider), *spot, *spot, &hit, const_cast<Entity *>(vehicle)))
		return false;
	return !rider_sweep_hits(rider, vehicle->physics.pos, *spot, &hit);
}

} // namespace

bool entity_leave_vehicle(Entity *rider)
{
	if (!rider)
		return false;
	Entity *vehicle = entity_from_handle(rider->host_handle);
	if (!vehicle)
		return false;
	const bool turret = !vehicle->info || vehicle->info->use != USE_TYPE_VEHICLE;
	Vector3 spot = rider->pos;
	if (!turret) {
		bool found = false;
		for (int i = 0; i < EXIT_SPOTS && !found; i++)
			found = exit_spot(vehicle, rider, i, &spot);
		if (!found) {
			gameplay_trace("snd_play", "2");
			snd_play(SOUND_CLICK, 0, 0.0f, 1.0f);
			return false;
		}
	}
	vehicle->entity_flags &= ~EF_OCCUPIED;
	entity_detach_rider(vehicle, rider->handle, true);
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (e->ai.mode == AI_MODE_ATTACK && e->ai.target == vehicle->handle) {
			ai_set_target(&e->ai, rider->handle);
			ai_start_attack(&e->ai);
		}
	vehicle->ai.pending_turn_x = vehicle->ai.pending_turn_y = 0.0f;
	obj_set_position(rider, &spot);
	if (obj_is_player(rider))
		rider->entity_flags &= ~EF_HEADLAMP_ON;
	if (vehicle->current_weapon >= 0)
		entity_stop_firing(vehicle->handle, vehicle->current_weapon);
	if (turret) {
		rider->orient = rider->eye_orient = rider->physics.orient = vehicle->orient;
		rider->wanted_angles = vehicle->wanted_angles;
	} else {
		rider->orient = rider->eye_orient = rider->physics.orient = Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
	}
	vehicle->physics.rot_vel = {0, 0, 0};
	// The rider takes up physics again from rest where it stands.
	rider->physics.vel = rider->physics.rot_vel = {0, 0, 0};
	rider->physics.flags |= PF_AWAKE;
	return true;
}
