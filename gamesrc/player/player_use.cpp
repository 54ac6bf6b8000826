// The use key: getting into and out of vehicles and turrets, monitors, bodies,
// medics, remote charges, characters that answer, sounding props and the
// use-key triggers.
#include "g_solid/gsolid.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/cockpit.h"
#include "gamesrc/object/monitor.h"
#include "ksdk/sound/eax.h"
#include "gamesrc/player/player_control.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/matrix.h"

namespace {

constexpr int SOUND_CLICK = 2;
constexpr int SOUND_CHARGE_TAKEN = 12;
constexpr int SOUND_MONITOR = 37;
constexpr int USE_RETRY_MS = 500;
// A gunner looks from about 20 degrees down to 50 up, straight ahead.
const Vector3 GUNNER_EYE_MIN = {-0.359f, 0.0f, 0.0f};
const Vector3 GUNNER_EYE_MAX = {0.8726649f, 0.0f, 0.0f};

void click(const Player *player)
{
	if (player_is_local(player)) {
		gameplay_trace("snd_play", "2");
		snd_play(SOUND_CLICK, 0, 0.0f, 1.0f);
	}
}

// The use-key triggers; the click when none answers (and when asked).
void use_triggers(Player *player, Entity *e, bool click_if_none)
{
	if (trigger_check_touch_all(e, true))
		return;
	if (trigger_use_key(e))
		return;
	if (click_if_none)
		click(player);
}

// A remote charge back into the pool of the entity that threw it: one more
// round, never past the weapon's maximum. A charge stuck to an entity, or
// thrown by someone else, stays where it is.
void take_back_charge(Entity *e, Weapon *w)
{
	if (Object *stuck = obj_from_handle(w->stuck_handle); stuck && stuck->type == OBJ_TYPE_ENTITY)
		return;
	if (w->parent_handle != e->handle)
		return;
	const int type = remote_charge_weapon_type;
	if (type < 0)
		return;
	const WeaponInfo &info = weapon_info[type];
	const int pool = info.ammo_type;
	if (!ai_has_weapon(&e->ai, type)) {
		ai_give_weapon(&e->ai, type, -1);
		if (pool >= 0 && pool < AI_AMMO_TYPES)
			e->ai.ammo[pool] = 1;
	} else if (pool >= 0 && pool < AI_AMMO_TYPES && e->ai.ammo[pool] < info.max_ammo) {
		e->ai.ammo[pool]++;
	}
	gameplay_trace("snd_play_3d", "12");
	snd_play_3d(SOUND_CHARGE_TAKEN, w->pos, 1.0f, w->pos, 0);
	obj_flag_for_deletion(w);
}

Entity *rider_host(const Entity *e)
{
	return entity_from_handle(e->host_handle);
}

// Getting out. The use key in a vehicle always ends here.
void leave(Player *player, Entity *e, Entity *vehicle)
{
	if (multi_is_active())
		return;
	const bool driverless = vehicle->num_seats == 0 || !obj_from_handle(vehicle->seats[0].rider);
	if ((vehicle->entity_flags2 & EF2_NO_EXIT) || ((vehicle->physics.flags & PF_VEHICLE) && driverless)) {
		player->flags |= PLAYER_FLAG_EXIT_REFUSED;
		click(player);
		use_triggers(player, e, false);
		return;
	}
	if (!entity_leave_vehicle(e))
		return;
	player->flags &= ~PLAYER_FLAG_DRIVING;
	if (const EntityClass *own = e->anim_class ? e->anim_class : e->info) {
		e->eye_min = own->eye_min;
		e->eye_max = own->eye_max;
	}
	if (entity_is_vehicle(vehicle)) {
		// The rider looks where the vehicle looked: its heading turns the body,
		// its pitch the eye. A vehicle's heading is its body's: steering turns
		// it through its physics and leaves its wanted angles where the level
		// put it, so a driver who had turned the jeep got out facing that way.
		e->wanted_angles = {0.0f, entity_body_heading(vehicle) + vehicle->eye_angles.y, 0.0f};
		e->eye_angles = {vehicle->wanted_angles.x + vehicle->eye_angles.x, 0.0f, 0.0f};
		vehicle->physics.vel = {0, 0, 0};
		vehicle->physics.rot_vel = {0, 0, 0};
		vehicle->physics.ang_momentum = {0, 0, 0};
	}
	if ((entity_is_vehicle(vehicle) || entity_is_turret(vehicle)) && riot_shield_weapon_type >= 0 &&
	    e->current_weapon == riot_shield_weapon_type)
		entity_unholster_weapon(e);
}

// Whatever keeps the rider from getting in now.
bool entry_refused(Player *player, Object *o, int seat, Entity *e)
{
	if (multi_is_active() || !o || o->type != OBJ_TYPE_ENTITY)
		return true;
	Entity *v = static_cast<Entity *>(o);
	return entity_seat_occupied(v, seat) || player_is_vehicle_blocked(v) || (e->entity_flags & EF_RELOADING) ||
	       fpgun_weapon_changing(player) || player_is_firing(player) ||
	       (player->fire_action_timer.valid() && !player->fire_action_timer.elapsed()) ||
	       fpgun_in_custom_transition(player);
}

// Getting in; false when the vehicle refuses the rider after all.
bool enter(Player *player, Entity *e, Entity *v, int seat, int use_type)
{
	// A drawn riot shield goes away first; the use key repeats itself.
	if (riot_shield_weapon_type >= 0 && e->current_weapon == riot_shield_weapon_type &&
	    !(e->entity_flags & EF_HOLSTERED)) {
		entity_holster_weapon(e);
		player->use_retry_timer.set(USE_RETRY_MS);
		return true;
	}
	if (v->info && (v->info->flags & ECF_WATER_ONLY)) {
		if (!v->room || !room_point_in_liquid(v->room, &v->pos))
			return false;
		// Inside the sub the water outside no longer colours the sound.
		if (player_is_local(player))
			eax_set_environment_if_enabled("generic");
	}
	if (entity_seat_occupied(v, seat))
		return false;
	if (use_type == USE_TYPE_VEHICLE) {
		player_reset_vehicle_view(player);
		player->flags |= PLAYER_FLAG_DRIVING;
	}
	player_reset_zoom(player);
	if (e->current_weapon >= 0)
		entity_stop_firing(e->handle, e->current_weapon);
	Vector3 entry = e->pos;
	vec_world_to_local(&entry, v->pos, v->orient);
	e->entry_pos = entry;
	if (!entity_attach_rider(v, e->handle, seat)) {
		player->flags &= ~PLAYER_FLAG_DRIVING;
		return false;
	}
	if (!entity_is_vehicle_gunner(e))
		ai_set_mode(&v->ai, 1, -1, -1);
	v->ai.submode = 0;
	v->entity_flags &= ~EF_TURNING;
	v->entity_flags |= EF_OCCUPIED;
	obj_set_friendliness(v, 1);
	player_seat_eye_limits(v, e);
	if (entity_is_ground_vehicle(v))
		obj_mark_moved(v);
	return true;
}

} // namespace

void player_use(Player *player)
{
	Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	// Only a living body uses anything; on a server this is the sender's own.
	if (!e || entity_is_dying(e))
		return;
	if (player_is_local(player) && player_use_local(player, e))
		return;
	if (!multi_is_active() || multi_is_server())
		player_use_general(player, e);
	else if (player->net)
		multi_send_use_key(player->net->id);
}

bool player_use_local(Player *player, Entity *e)
{
	if (!player || !e || !player_is_local(player))
		return false;
	// 1. A body on the shoulder goes down first.
	if (e->ai.carried_corpse != -1) {
		if (!ai_drop_carried_corpse(&e->ai, false))
			click(player);
		return true;
	}
	// 2.
	if (rider_host(e))
		return false;
	// 3.
	if (player_is_viewing_monitor(player)) {
		player_stop_viewing_monitor(player);
		return true;
	}
	// 4.
	int seat = -1;
	Object *o = obj_find_usable(e, &seat);
	if (!o)
		return false;
	const bool multi = multi_is_active();
	switch (obj_get_use_type(o)) {
	case 0:
		if (o->type != OBJ_TYPE_CORPSE) {
			click(player);
			return true;
		}
		if (multi)
			return false;
		{
			CollideHit hit;
			if (collide_ray(e->eye_pos, o->pos, RAY_FIRST_HIT, &hit))
				return false;
		}
		if (!ai_pick_up_corpse(&e->ai, o->handle))
			click(player);
		return true;
	case 5:
		if (multi)
			return false;
		if (player->used_object == -1)
			player_start_viewing_monitor(player, o->handle);
		return true;
	case 6:
		if (multi)
			return false;
		ai_medic_use(&static_cast<Entity *>(o)->ai, e->handle);
		return true;
	case 8:
		if (multi)
			return false;
		take_back_charge(e, static_cast<Weapon *>(o));
		return true;
	case 9:
		if (multi)
			return false;
		ai_react_to_use(&static_cast<Entity *>(o)->ai, e->handle);
		return true;
	case 10:
		if (o->type == OBJ_TYPE_CLUTTER)
			clutter_start_sound(static_cast<Clutter *>(o));
		return true;
	default:
		return false;
	}
}

void player_use_general(Player *player, Entity *e)
{
	if (!player || !e)
		return;
	// 1.
	if (Entity *vehicle = rider_host(e)) {
		leave(player, e, vehicle);
		return;
	}
	int seat = -1;
	Object *o = obj_find_usable(e, &seat);
	const int type = obj_get_use_type(o);
	// 2, 3.
	if ((type == USE_TYPE_VEHICLE || type == USE_TYPE_TURRET) && !entry_refused(player, o, seat, e) &&
	    enter(player, e, static_cast<Entity *>(o), seat, type))
		return;
	// 5.
	if (type == 8 && !multi_is_active() && o->type == OBJ_TYPE_WEAPON) {
		take_back_charge(e, static_cast<Weapon *>(o));
		return;
	}
	// 4.
	use_triggers(player, e, true);
}

void player_start_viewing_monitor(Player *player, int monitor_handle)
{
	if (!player)
		return;
	if (entity_from_handle(player->entity_handle)) {
		player->used_object = monitor_handle;
		gameplay_trace("snd_play", "37");
		snd_play(SOUND_MONITOR, 0, 0.0f, 1.0f);
	}
	player->flags |= PLAYER_FLAG_VIEWING_MONITOR;
}

void player_stop_viewing_monitor(Player *player)
{
	if (!player)
		return;
	if (entity_from_handle(player->entity_handle)) {
		gameplay_trace("snd_play", "37");
		snd_play(SOUND_MONITOR, 0, 0.0f, 1.0f);
		// The monitor draws its picture afresh when next seen.
		monitor_invalidate(player->used_object);
		player->used_object = -1;
	}
	player->flags &= ~PLAYER_FLAG_VIEWING_MONITOR;
}

Entity *player_get_view_entity(Player *player)
{
	if (!player)
		return nullptr;
	Object *used = obj_from_handle(player->used_object);
	// Through a monitor the eye is its current camera's; a monitor without
	// one is left at once.
	if (used && used->type == OBJ_TYPE_CLUTTER) {
		if (Entity *camera = entity_from_handle(monitor_get_camera(used->handle)))
			return camera;
		if (player_is_viewing_monitor(player))
			player_stop_viewing_monitor(player);
		player->used_object = -1;
		used = nullptr;
	}
	if (used && used->type == OBJ_TYPE_ENTITY)
		return static_cast<Entity *>(used);
	player->used_object = -1;
	return entity_from_handle(player->entity_handle);
}

void player_seat_eye_limits(Entity *v, Entity *e)
{
	if (const EntityClass *own = v && v->anim_class ? v->anim_class : v ? v->info : nullptr) {
		v->eye_min = own->eye_min;
		v->eye_max = own->eye_max;
	}
	if (e && entity_is_vehicle_gunner(e)) {
		e->eye_min = GUNNER_EYE_MIN;
		e->eye_max = GUNNER_EYE_MAX;
	}
}

bool player_is_vehicle_blocked(const Entity *e)
{
	return e && (e->entity_flags2 & EF2_VEHICLE_BLOCKED);
}

bool player_shows_fpgun(const Player *player)
{
	const Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	if (!e)
		return false;
	// In a vehicle the cockpit takes the gun's place, except for its gunner.
	return !entity_in_vehicle(e) || entity_is_vehicle_gunner(e);
}
