#include "gamesrc/entity/entity_fire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "g_solid/collide.h"
#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/effects/youfired.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/net_history.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_control.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/effect_instance.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"

namespace {


constexpr int SOUND_CLICK = 2;
constexpr int SOUND_DAMAGE_AMP = 85;
// Weapon flag of a grenade that is thrown rather than dropped.
constexpr uint32_t WF_THROWN = 0x10;
constexpr float DEG_TO_RAD = 0.0174533f;
constexpr int ACTION_FIRE_STAND = 2;
constexpr int ACTION_ALT_FIRE_STAND = 3;
constexpr int ACTION_FIRE_CROUCH = 4;

// A positional sound, named on the game's trace (tests listen there).
void play_at(int sound, const Vector3 &pos)
{
	if (sound < 0)
		return;
	char id[16];
	snprintf(id, sizeof id, "%d", sound);
	gameplay_trace("snd_play_3d", id);
	snd_play_3d(sound, pos, 1.0f, pos, 0);
}

bool timer_running(const Timestamp &t)
{
	return t.valid() && !t.elapsed();
}

bool finite(const Vector3 &v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The AI waits longer between heavy shots than the table's fire wait.
int ai_fire_wait(int w, int table_wait, bool continuous, const Entity *e)
{
	int wait = continuous ? table_wait * 2 : table_wait;
	if (w == shoulder_cannon_weapon_type || w == rail_gun_weapon_type)
		wait = 6000;
	else if (w == rocket_launcher_weapon_type)
		wait = 4000;
	else if (w == heap_weapon_type)
		wait = 1500 + os_rand() % 2000;
	else if (w == scope_assault_rifle_weapon_type)
		wait = (e->info && (e->info->flags & ECF_NANO_SHIELD)) ? 60 + os_rand() % 100 : 400 + os_rand() % 200;
	return wait;
}

// Whether the shot spends ammunition (and so may find the weapon empty).
bool shot_uses_ammo(const Entity *e, int w, bool alt, bool given)
{
	if (given || weapon_is_detonator(w))
		return false;
	const bool melee = weapon_is_melee(w);
	if (melee && !(alt && w == riot_stick_weapon_type))
		return false;
	if (!melee && obj_is_local_player_or_vehicle(e))
		return true;
	if (w >= 0 && (w == grenade_weapon_type || w == shoulder_cannon_weapon_type || w == rocket_launcher_weapon_type ||
		       w == heap_weapon_type))
		return true;
	return multi_is_active() || multi_splitscreen_active() || entity_is_player_driven(e);
}

// The player whose body this is: its controller, or on a server, where a
// client's body has none, the player that owns the body (a client's shots
// are a player's, never given an AI's spread).
Player *body_player(const Entity *e)
{
	if (!e)
		return nullptr;
	if (e->controller)
		return e->controller;
	return (e->flags & OF_PLAYER) ? player_from_entity_handle(e->handle) : nullptr;
}

// The player that aims the entity's shots: a jeep's gunner, else its own.
Player *shooting_player(const Entity *e)
{
	if (e->info && (e->info->flags & ECF_JEEP) && e->num_seats > 1)
		if (Player *gunner = body_player(entity_from_handle(e->seats[1].rider)))
			return gunner;
	return body_player(e);
}

// In a multiplayer game, an entity that another machine drives: on a server
// a client's player entity, on a client everything but its own player.
bool entity_of_another_machine(const Entity *e)
{
	if (!multi_is_active() || obj_is_local_player_or_vehicle(e))
		return false;
	return multi_is_client() || obj_is_player(e);
}

bool aims_at_remote_charge(const Entity *e)
{
	const Object *t = obj_from_handle(e->ai.target);
	return t && t->type == uint32_t(OBJ_TYPE_WEAPON) && remote_charge_weapon_type >= 0 &&
	       static_cast<const Weapon *>(t)->info_index == remote_charge_weapon_type;
}

int launch_sound(const Entity *e, int w, bool alt)
{
	const WeaponInfo &info = weapon_info[w];
	int sound;
	if (entity_is_underwater(e))
		sound = info.underwater_launch_sound;
	else if (alt)
		sound = info.alt_launch_sound;
	else if (w < 32 && (e->silencer_mask & (1u << w)) && info.silent_launch_sound >= 0)
		sound = info.silent_launch_sound;
	else
		sound = info.launch_sound;
	if (e->info && e->info->force_launch_sound >= 0)
		sound = e->info->force_launch_sound;
	return sound;
}

bool dedicated()
{
	return game_settings.dedicated;
}

bool valid_weapon(int w)
{
	return w >= 0 && w < ENTITY_WEAPON_TYPES && w < WEAPON_TYPES_MAX && w < num_weapon_types;
}

// Table seconds as whole milliseconds, rounded to the nearest.
int to_ms(float seconds)
{
	return (int)(seconds * 1000.0f + 0.5f);
}

void play_damage_amp(const Entity *e)
{
	if (multi_is_active() && (e->entity_flags2 & EF2_DAMAGE_AMP))
		play_at(SOUND_DAMAGE_AMP, e->pos);
}

} // namespace

void entity_start_firing(int handle, int w, bool alternate)
{
	Entity *e = entity_from_handle(handle);
	if (!e || !valid_weapon(w) || (e->entity_flags & EF_RELOADING))
		return;
	const WeaponInfo &info = weapon_info[w];
	const bool was_firing = e->ai.weapon_firing[w] != 0;
	if (!was_firing) {
		// A fresh burst: no stop is pending.
		e->ai.weapon_firing[w] = 1;
		e->ai.stop_fire_time.invalidate();
		if (alternate)
			e->ai.flags |= AIF_ALT_FIRE;
		else
			e->ai.flags &= ~AIF_ALT_FIRE;
		e->ai.hold_fire_time.set_random(300, 1300);
	}
	// The launch sound this call started as the loop sound, if any.
	int loop_started = -1;
	if (!dedicated()) {
		if (info.start_sound >= 0 && !was_firing) {
			Vector3 muzzle;
			entity_primary_muzzle_position(e, 0, &muzzle);
			foley_play_3d(info.start_sound, muzzle);
		}
		if (e->weapon_loop_sound < 0 || !snd_is_playing(e->weapon_loop_sound)) {
			if (e->weapon_stop_sound >= 0) {
				snd_stop(e->weapon_stop_sound);
				e->weapon_stop_sound = -1;
			}
			if (e->info && (e->info->flags & ECF_FIGHTER)) {
				// The frame starts the fighter's loop once its guns have spun up.
				if (!e->weapon_loop_delay.valid())
					e->weapon_loop_delay.set(to_ms(info.start_delay));
			} else {
				int sound = alternate ? info.alt_launch_sound : info.launch_sound;
				if (e->info && e->info->force_launch_sound >= 0)
					sound = e->info->force_launch_sound;
				if (sound >= 0) {
					e->weapon_loop_sound = foley_play_3d(sound, e->eye_pos);
					loop_started = sound;
				}
				play_damage_amp(e);
			}
		}
	}
	if (w == riot_stick_weapon_type) {
		if (!dedicated())
			entity_play_action(e, ACTION_ALT_FIRE_STAND, 1.0f, false, true);
		for (int i = 0; i < 2; i++) {
			const int ms = to_ms(info.alt_impact_delay[i]);
			if (ms > 0)
				e->ai.delayed_shot[i].set(ms);
		}
		// The stick's own sound, unless the loop sound just started it: the
		// same file twice at once is one sound heard doubled.
		const int sound = alternate && info.launch_sound >= 0 ? info.alt_launch_sound : info.launch_sound;
		if (!dedicated() && sound != loop_started) {
			foley_play_3d(sound, e->pos);
			play_damage_amp(e);
		}
		e->ai.fire_wait.set(weapon_get_fire_wait_ms(w, true));
	}
	if (weapon_is_flame(w)) {
		if (e->flame_slot < 0)
			e->flame_slot = youfired_create(e->handle, e->pos, e->orient.fvec);
		else
			youfired_set_on(e->flame_slot, true);
		entity_update_flame(e);
	}
}

void entity_stop_firing(int handle, int w)
{
	Entity *e = entity_from_handle(handle);
	if (!e || w < 0 || w >= ENTITY_WEAPON_TYPES)
		return;
	if (e->ai.weapon_firing[w] && !dedicated() && valid_weapon(w) &&
	    (weapon_info[w].flags & (WEAPON_FLAG_CONTINUOUS_FIRE | WEAPON_FLAG_ALT_CONTINUOUS_FIRE))) {
		if (e->weapon_loop_sound >= 0) {
			snd_stop(e->weapon_loop_sound);
			e->weapon_loop_sound = -1;
		}
		if (weapon_info[w].stop_sound >= 0) {
			Vector3 muzzle;
			entity_primary_muzzle_position(e, 0, &muzzle);
			e->weapon_stop_sound = foley_play_3d(weapon_info[w].stop_sound, muzzle);
		}
		if (entity_has_character_mesh(e) && !entity_is_dying(e))
			entity_stop_all_actions(e);
	}
	const bool was_firing = e->ai.weapon_firing[w] != 0;
	const bool alternate = (e->ai.flags & AIF_ALT_FIRE) != 0;
	e->ai.weapon_firing[w] = 0;
	e->ai.flags &= ~AIF_ALT_FIRE;
	e->weapon_loop_delay.invalidate();
	if (weapon_is_flame(w) && e->flame_slot >= 0)
		youfired_set_on(e->flame_slot, false);
	// The player's gun hears of it: an emptied weapon gives way to the next.
	if (was_firing && entity_is_player(e))
		player_out_of_ammo(e->controller, alternate ? 1 : 0);
}

void entity_update_flame(Entity *e)
{
	if (!e)
		return;
	const int w = e->current_weapon;
	if (!valid_weapon(w) || !e->ai.weapon_firing[w])
		return;
	if (e->flame_slot < 0)
		e->flame_slot = youfired_create(e->handle, e->pos, e->orient.fvec);
	if (entity_is_player(e)) {
		// The flame leaves the gun in view; the gun hangs in the eye's frame.
		Vector3 muzzle;
		if (!e->controller || !fpgun_get_muzzle(e->controller, &muzzle))
			return;
		const Vector3 &forward = e->eye_orient.fvec;
		const Vector3 start = muzzle - forward * 0.5f;
		// A muzzle pushed through a wall would burn the far side.
		CollideResult hit;
		if (collide_ray_level(e->eye_pos, start, 0, &hit)) {
			entity_stop_firing(e->handle, w);
			return;
		}
		youfired_set_pos(e->flame_slot, start, forward);
		return;
	}
	Vector3 pos;
	Matrix3 orient;
	entity_get_weapon_mount(e, w, &pos, &orient);
	youfired_set_pos(e->flame_slot, pos, orient.fvec);
}

bool entity_weapon_is_firing(int handle, int w)
{
	const Entity *e = entity_from_handle(handle);
	return e && w >= 0 && w < ENTITY_WEAPON_TYPES && e->ai.weapon_firing[w];
}

void entity_fire_secondary(Entity *e, bool burst_shot)
{
	if (!e || entity_is_dying(e))
		return;
	if (!burst_shot && timer_running(e->ai.alt_fire_wait))
		return;
	const int s = e->ai.secondary_weapon;
	if (!valid_weapon(s) || entity_weapon_ammo(e, s) <= 0) {
		e->ai.alt_fire_wait.set(500);
		if (entity_is_player(e))
			snd_play(SOUND_CLICK, 0, 0.0f, 1.0f);
		return;
	}
	if (!e->ai.has_weapon[s])
		return;
	const WeaponInfo &info = weapon_info[s];
	if (!burst_shot && weapon_has_burst(s, false)) {
		e->ai.alt_burst_time.set(0);
		e->ai.alt_burst_shots = info.burst_count;
		return;
	}
	const EntityClass *cls = e->info;
	const int points = !cls ? 0
				: (weapon_get_3p_mesh(s) ? cls->secondary_hands.count : cls->secondary_muzzles.count);
	if (++e->ai.alt_muzzle >= points)
		e->ai.alt_muzzle = 0;
	Vector3 origin;
	Matrix3 orient;
	entity_get_fire_origin(e, s, &origin, &orient, e->ai.alt_muzzle, false);
	if (!entity_custom_action_playing(e))
		if (const Object *t = obj_from_handle(e->ai.target)) {
			const Vector3 to = t->pos - origin;
			if (to.length_squared() > 0.0f)
				orient.set_from_forward_up(to.normalized(), e->orient.uvec);
		}
	Weapon *p = weapon_create(s, e->handle, origin, orient, false, 0);
	if (!p)
		return;
	foley_play_3d(info.launch_sound, origin);
	if (!weapon_is_silent(s))
		ai_alert_by_noise(e->handle, origin, ENTITY_SHOT_NOISE_RADIUS, true);
	entity_use_clip_round(e, s);
	// The table's wait is truncated here, not rounded.
	e->ai.alt_fire_wait.set((int)(info.fire_wait * 1000.0f));
	e->ai.last_fire_time = level_globals.level_time;
	e->last_shot.set(0);
}

bool entity_class_perfect_aim(const Entity *e)
{
	return e && e->info && (e->info->flags2 & ECF2_PERFECT_AIM);
}

float entity_weapon_spread(Entity *e, int w, bool burst_shot, bool alt)
{
	if (!e)
		return 0.0f;
	const Player *player = shooting_player(e);
	float s = weapon_get_spread(player != nullptr, w, burst_shot, alt);
	if (player) {
		if (player_get_zoom(player) > 0.0f)
			s = 0.0f;
		if (w >= 0 && (w == handgun_12mm_weapon_type || w == undercover_handgun_weapon_type))
			s *= e->handgun_spread;
	}
	if ((e->entity_flags2 & EF2_NO_SPREAD) || entity_class_perfect_aim(e))
		s = 0.0f;
	return s;
}

bool entity_fire_pose_plausible(const Entity *e, const Vector3 &pos, const Matrix3 &orient)
{
	if (!e || !finite(pos) || !finite(orient.rvec) || !finite(orient.uvec) || !finite(orient.fvec))
		return false;
	if (std::fabs(orient.fvec.length() - 1.0f) > 0.01f)
		return false;
	const float reach = e->physics.radius + ENTITY_REPLAY_EYE_REACH;
	return vec_dist_squared(pos, e->eye_pos) <= reach * reach;
}

void entity_aim_at_target(Entity *e, const Vector3 &start, Matrix3 *orient)
{
	*orient = e->eye_orient;
	if (entity_is_player_driven(e) || entity_custom_action_playing(e))
		return;
	const Object *t = obj_from_handle(e->ai.target);
	if (!t)
		return;
	Vector3 at = t->pos;
	if (t->type == uint32_t(OBJ_TYPE_ENTITY))
		at = static_cast<const Entity *>(t)->eye_pos;
	Vector3 dir = at - start;
	if (dir.length_squared() <= 0.0f)
		return;
	dir.normalize();
	if (dir.dot(e->eye_orient.fvec) > 0.8f)
		orient->set_from_forward_up(dir, e->eye_orient.uvec);
}

int entity_get_class_muzzle(Entity *e, Vector3 *pos, Matrix3 *orient, int index, bool primary)
{
	const int found = primary ? entity_primary_muzzle_position(e, index, pos)
				  : entity_secondary_muzzle_position(e, index, pos);
	if (found != 0) {
		*pos = e->eye_pos + e->eye_orient.fvec * 0.3f;
		entity_aim_at_target(e, *pos, orient);
		return -1;
	}
	entity_aim_at_target(e, *pos, orient);
	// A slime-drooling class spits from its muzzle straight at its target.
	const Object *t = obj_from_handle(e->ai.target);
	if (t && e->info && (e->info->flags2 & ECF2_DROOLS_SLIME)) {
		Vector3 dir = t->pos - *pos;
		if (dir.length_squared() > 0.0f)
			orient->set_from_forward_up(dir.normalized(), e->eye_orient.uvec);
	}
	return 0;
}

void entity_get_fire_origin(Entity *e, int w, Vector3 *pos, Matrix3 *orient, int muzzle, bool primary)
{
	if (w >= 0 && w < WEAPON_TYPES_MAX && (weapon_info[w].flags & WEAPON_FLAG_FROM_EYE) &&
	    entity_is_player_driven(e)) {
		const Entity *eye = e;
		if (entity_is_vehicle(e) && player_local)
			if (const Entity *local = entity_from_handle(player_local->entity_handle))
				eye = local;
		*pos = eye->eye_pos + eye->eye_orient.fvec * 0.2f;
		*orient = eye->eye_orient;
		return;
	}
	if (!weapon_get_3p_mesh(w)) {
		entity_get_class_muzzle(e, pos, orient, muzzle, primary);
		return;
	}
	entity_get_weapon_mount(e, w, pos, orient);
	if (entity_is_player(e)) {
		// A player's shot starts level with the eye, keeping the muzzle's
		// sideways and vertical offset.
		const Vector3 &f = e->eye_orient.fvec;
		*pos = *pos - f * (*pos - e->eye_pos).dot(f);
	}
}

int entity_fire_action_index(const Entity *e, bool alt)
{
	// Crouched while attacking, or crouched behind low cover.
	if (e && (e->entity_flags & EF_CROUCHING) && (e->ai.mode == 3 || (e->ai.mode == 12 && e->ai.cover_kind == 1)))
		return ACTION_FIRE_CROUCH;
	return alt ? ACTION_ALT_FIRE_STAND : ACTION_FIRE_STAND;
}

void entity_play_fire_animation(Entity *e, bool alt)
{
	if (!e)
		return;
	int a = entity_fire_action_index(e, alt);
	if (e->actions[a].anim < 0)
		a = ACTION_FIRE_STAND;
	if (e->actions[a].anim < 0 || entity_action_is_playing(e, a))
		return;
	entity_play_action(e, a, 1.0f, false, true);
}

void entity_play_action_by_handle(int handle, int action)
{
	Entity *e = entity_from_handle(handle);
	if (e && action >= 0 && action < ENTITY_NUM_ACTIONS)
		entity_play_action(e, action, 1.0f, true, true);
}

bool entity_shot_counter_expired(const Entity *e)
{
	return e && e->shot_counter < 1;
}

bool entity_shot_counter_tick(Entity *e, int frequency)
{
	if (!e)
		return false;
	if (--e->shot_counter < 0) {
		e->shot_counter = frequency;
		return true;
	}
	return false;
}

void entity_fire_primary(Entity *e, bool burst_shot, bool alt, Weapon **out, const Vector3 *given_pos,
			 const Matrix3 *given_orient)
{
	if (!e || (e->entity_flags & EF_DYING) || (e->entity_flags & EF_HOLSTERED))
		return;
	const bool given = given_pos && given_orient;
	const int w = e->current_weapon;
	if (w < 0 || w >= num_weapon_types || w >= WEAPON_TYPES_MAX) {
		if (!given)
			e->ai.fire_wait.set(500);
		return;
	}
	// A pose sent by another machine is only believed when it could be this
	// shooter's muzzle.
	if (given && !entity_fire_pose_plausible(e, *given_pos, *given_orient))
		return;
	const WeaponInfo &info = weapon_info[w];
	const EntityClass *cls = e->info;
	if (alt && !weapon_has_alt_fire(w))
		return;
	if (cls && (cls->flags & ECF_ALT_FIRE) && weapon_has_alt_fire(w))
		alt = true;

	if (!burst_shot) {
		if (timer_running(e->ai.fire_wait) && !(cls && (cls->flags & ECF_DRILLER)) && !given)
			return;
		if (w == handgun_12mm_weapon_type || w == undercover_handgun_weapon_type) {
			const float t = e->last_shot.valid() ? e->last_shot.time_since() / 1000.0f : 1.0e6f;
			if (t >= 0.3f || game_get_difficulty() == 0)
				e->handgun_spread = 1.0f;
			else
				e->handgun_spread = std::fmin(e->handgun_spread + 4.0f * t, 5.0f);
		}
	}

	const bool player_like = entity_is_player_driven(e);
	const bool continuous = weapon_mode_is_continuous(w, alt);
	int wait = weapon_get_fire_wait_ms(w, alt);
	if (!player_like)
		wait = ai_fire_wait(w, wait, continuous, e);

	if ((e->entity_flags & EF_RELOADING) && !multi_is_server()) {
		if (!entity_is_player(e))
			e->ai.fire_wait.set(wait);
		return;
	}
	if (entity_is_underwater(e) && !weapon_fires_underwater(w) && entity_is_player(e)) {
		foley_play_3d(info.launch_fail_sound, e->pos);
		e->ai.fire_wait.set(wait);
		return;
	}
	if (!e->ai.has_weapon[w])
		return;

	const bool uses_ammo = shot_uses_ammo(e, w, alt, given);
	if (entity_is_player(e) && w == shotgun_weapon_type && e->ai.clip[w] == 1)
		alt = true;
	if (player_like && w == shotgun_weapon_type && !alt)
		e->entity_flags2 |= EF2_DOUBLE_SHOT;
	else
		e->entity_flags2 &= ~EF2_DOUBLE_SHOT;

	if (uses_ammo && entity_current_weapon_total_ammo(e) <= 0) {
		if (player_like) {
			e->ai.fire_wait.set(wait);
			if (w == riot_stick_weapon_type)
				snd_play(SOUND_CLICK, 0, 0.0f, 1.0f);
			else
				foley_play_3d(info.launch_fail_sound, e->pos);
		}
		entity_stop_firing(e->handle, w);
		if (entity_is_player(e))
			return;
		// Alone, an AI falls back on its class's weapon; a bot picks another
		// that still has rounds.
		if (!multi_is_active() && !multi_splitscreen_active())
			entity_switch_to_default_weapon(&e->ai);
		else
			ai_bot_choose_weapon(&e->ai, true);
		return;
	}
	if ((info.flags2 & WEAPON_FLAG2_FLAME) && !alt) {
		// The flame would start on the far side of a wall the gun pokes through.
		Vector3 muzzle;
		CollideResult hit;
		if (entity_is_player(e) && fpgun_get_muzzle(e->controller, &muzzle) &&
		    collide_ray_level(e->eye_pos, muzzle, RAY_FIRST_HIT, &hit))
			return;
		entity_start_firing(e->handle, w, false);
		return;
	}
	if (uses_ammo && info.clip_size > 0 && !(w == riot_stick_weapon_type && !alt) && e->ai.clip[w] <= 0) {
		if (entity_weapon_is_firing(e->handle, w))
			entity_stop_firing(e->handle, w);
		return;
	}
	const bool burst_mode = weapon_has_burst(w, alt);
	if (multi_is_active() && obj_is_player(e) && !multi_entity_fire_allowed(e) && !burst_mode)
		return;
	if (!burst_shot && burst_mode) {
		e->ai.burst_time.set(0);
		e->ai.burst_shots = info.burst_count;
		e->ai.fire_wait.set(wait);
		// Other machines hear of the burst once; its follow-up shots are not sent.
		if (multi_is_active() && obj_is_player(e)) {
			Vector3 pos;
			Matrix3 orient;
			if (given) {
				pos = *given_pos;
				orient = *given_orient;
			} else {
				entity_get_fire_origin(e, w, &pos, &orient, e->ai.muzzle, true);
			}
			multi_send_weapon_fire(e, pos, orient, w, alt);
		}
		return;
	}
	if (weapon_is_melee(w)) {
		if (continuous) {
			entity_start_firing(e->handle, w, alt);
			return;
		}
		entity_play_action_by_handle(e->handle, ACTION_FIRE_STAND);
		for (int i = 0; i < 2; i++) {
			const float delay = alt ? info.alt_impact_delay[i] : info.impact_delay[i];
			const int ms = (int)(delay * 1000.0f + 0.5f);
			if (ms > 0)
				e->ai.delayed_shot[i].set(ms);
		}
		foley_play_3d(alt && info.launch_sound >= 0 ? info.alt_launch_sound : info.launch_sound, e->pos);
		play_damage_amp(e);
		e->ai.fire_wait.set(wait);
		if (entity_is_player(e))
			fpgun_on_fire(e->controller, alt);
		return;
	}
	entity_play_fire_animation(e, alt);
	if (info.impact_delay[0] > 0.0f) {
		e->ai.fire_wait.set(wait);
		e->ai.delayed_shot[0].set((int)(info.impact_delay[0] * 1000.0f + 0.5f));
		foley_play_3d(e->info && e->info->force_launch_sound >= 0 ? e->info->force_launch_sound : info.launch_sound,
			      e->pos);
		play_damage_amp(e);
		entity_use_clip_round(e, w);
		return;
	}

	const int muzzle_points = cls ? cls->primary_muzzles.count : 0;
	const int muzzles = cls && (cls->flags & ECF_LINKED_PRIMARIES) && muzzle_points > 0 ? muzzle_points : 1;
	float spread = entity_weapon_spread(e, w, burst_shot, alt);
	if (aims_at_remote_charge(e))
		spread = 0.0f;
	const bool double_shot = (e->entity_flags2 & EF2_DOUBLE_SHOT) != 0;
	uint32_t create_flags = 0;
	if (w == grenade_weapon_type && (alt || !e->controller))
		create_flags |= WF_THROWN;

	// A server judges a fast shot against the other players where the shooter
	// saw them, not where they stand now.
	const bool fast = (info.flags2 & WEAPON_FLAG2_FAST) != 0;
	const bool rewound = multi_is_server() && fast;
	if (rewound) {
		multi_rewind_reset();
		if (const NetHistory *h = e->net_history) {
			const int n = std::min<int>(h->shot_count, NET_HISTORY_SHOTS);
			for (int i = 0; i < n; i++) {
				const Player *seen = multi_player_by_id(h->shot_ids[i]);
				if (Entity *t = seen ? entity_from_handle(seen->entity_handle) : nullptr)
					multi_rewind_entity(t, h->shot_stamps[i]);
			}
		}
	}
	const bool remote = entity_of_another_machine(e);
	// A client draws another machine's fast shot but leaves its hits to the server.
	const bool shown_only = multi_is_client() && remote && fast && w != rail_gun_weapon_type;
	const bool sends = multi_is_active() && !continuous && !burst_mode;

	Weapon *last = nullptr;
	Vector3 origin = e->pos;
	for (int m = 0; m < muzzles; m++) {
		if (++e->ai.muzzle >= muzzle_points)
			e->ai.muzzle = 0;
		Matrix3 orient;
		if (given) {
			origin = *given_pos;
			orient = *given_orient;
		} else if (multi_is_server() && remote && continuous) {
			// A client's stream of continuous fire leaves from where its own
			// history last put it; the entity stays where it is.
			const Vector3 pos = e->pos, eye_pos = e->eye_pos;
			const Matrix3 body = e->orient, eye = e->eye_orient;
			multi_entity_apply_history_pose(e);
			entity_get_fire_origin(e, w, &origin, &orient, e->ai.muzzle, true);
			e->pos = pos;
			e->eye_pos = eye_pos;
			e->orient = body;
			e->eye_orient = eye;
		} else {
			entity_get_fire_origin(e, w, &origin, &orient, e->ai.muzzle, true);
		}
		if (cls && (cls->flags & ECF_SUB) && !room_point_in_liquid(e->room, &origin)) {
			e->ai.fire_wait.set(wait);
			foley_play_3d(info.launch_fail_sound, e->pos);
			return;
		}
		const int count = info.num_projectiles * (double_shot ? 2 : 1);
		bool made = false;
		for (int i = 0; i < count; i++) {
			Matrix3 dir = orient;
			if (spread > 0.0f) {
				Vector3 f;
				vec_random_dir_cone(&f, orient.fvec.normalized_safe(), std::cos(spread * DEG_TO_RAD));
				dir.set_from_forward_up(f, orient.uvec);
			}
			Weapon *p = weapon_create(w, e->handle, origin, dir, alt, create_flags);
			if (!p)
				continue;
			last = p;
			made = true;
			if (shown_only)
				obj_flag_for_deletion(p);
			if (rewound) {
				// The shot in flight only shows; its twin, tested at once
				// against the rewound players, deals the hits. Where a body
				// stopped the twin the shown shot ends too: the wall behind
				// a player it killed, or one whose body has moved on since
				// the shooter saw it, is not hit.
				p->weapon_flags |= WF_REWOUND;
				if (Weapon *twin = weapon_create(w, e->handle, origin, dir, alt, create_flags)) {
					Vector3 stopped_at;
					if (multi_rewind_hit_test(e, twin, &stopped_at))
						p->rewound_reach = (stopped_at - origin).length();
					obj_flag_for_deletion(twin);
				}
			}
		}
		if (made) {
			if (!timer_running(e->muzzle_flash_timer))
				e->muzzle_flash_timer.set(50);
			if (sends)
				multi_send_weapon_fire(e, origin, orient, w, alt);
			entity_use_clip_round(e, w);
			if (double_shot)
				entity_use_clip_round(e, w);
			if (!info.shell_mesh_name.is_empty()) {
				if (!alt && info.shell_pause_time > 0.0f)
					e->shell_timer.set((int)(info.shell_pause_time * 1000.0f));
				else
					entity_eject_shell(e);
			}
		}
	}
	if (last) {
		const bool underwater = entity_is_underwater(e);
		if (underwater) {
			last->water_state |= WATER_UNDER | WATER_ENTERED;
			Vector3 muzzle = origin;
			if (!entity_is_player(e) || fpgun_get_muzzle(e->controller, &muzzle))
				entity_muzzle_bubbles(muzzle, e->room);
		}
		const int sound = launch_sound(e, w, alt);
		if (continuous && !burst_shot)
			entity_start_firing(e->handle, w, alt);
		else if (burst_shot) {
			if (e->ai.burst_shots == info.burst_count)
				play_at(info.burst_launch_sound, origin);
		} else
			foley_play_3d(sound, origin);
		play_damage_amp(e);
		const bool silenced = w < 32 && (e->silencer_mask & (1u << w));
		if (!weapon_is_silent(w) && !silenced)
			ai_alert_by_noise(e->handle, origin, ENTITY_SHOT_NOISE_RADIUS, true);
		if (!burst_shot) {
			if (player_like || continuous || weapon_is_melee(w))
				e->ai.fire_wait.set(wait);
			else
				e->ai.fire_wait.set_random(wait, wait + 200);
		}
		e->ai.last_fire_time = level_globals.level_time;
		e->last_shot.set(0);
		if (out)
			*out = last;
	}
	if (Player *gunner = shooting_player(e))
		fpgun_on_fire(gunner, alt);
	if (entity_is_player(e))
		player_out_of_ammo(e->controller, alt);
	if (player_local && obj_is_local_player_or_vehicle(e) && (info.flags & WEAPON_FLAG_CAMERA_SHAKE))
		camera_shake(player_local->camera_slot, info.shake_distance, info.shake_time);
	entity_delay_idle(e);
}

int entity_get_weapon_mount(Entity *e, int w, Vector3 *pos, Matrix3 *orient)
{
	const EntityClass *c = e->anim_class ? e->anim_class : e->info;
	const bool primary = w < num_primary_weapon_types;
	KMesh *model = weapon_get_3p_mesh(w);
	const int muzzle_tag = weapon_muzzle_tag(w);
	const FixedArray2 *hands = c ? (primary ? &c->primary_hands : &c->secondary_hands) : nullptr;
	if (!model || muzzle_tag < 0 || !hands || hands->count == 0 || !e->mesh) {
		*orient = e->eye_orient;
		*pos = e->eye_pos + e->eye_orient.fvec * 0.3f;
		return -1;
	}
	int index = primary ? e->ai.muzzle : e->ai.alt_muzzle;
	if (index < 0 || index >= hands->count)
		index = 0;
	Matrix3 hand_orient;
	Vector3 hand_pos;
	kmesh_get_node_world_transform(e->mesh, hands->at(index), &e->orient, &e->pos, &hand_orient, &hand_pos);
	// The model's "muzzle_1" is a prop point of the held model.
	if (!kmesh_get_prop_point_world(model, muzzle_tag, pos, &hand_pos, &hand_orient))
		*pos = hand_pos;
	*orient = hand_orient;
	entity_aim_at_target(e, *pos, orient);
	return 0;
}

int entity_get_weapon_muzzle(Entity *e, int index, Vector3 *pos, Matrix3 *orient)
{
	const EntityClass *c = e ? (e->anim_class ? e->anim_class : e->info) : nullptr;
	KMesh *model = e ? weapon_get_3p_mesh(e->current_weapon) : nullptr;
	if (!c || !model || !e->mesh || index < 0 || index >= c->primary_hands.count)
		return -1;
	kmesh_get_node_world_transform(e->mesh, c->primary_hands.at(index), &e->orient, &e->pos, orient, pos);
	const int grip = weapon_grip_tag(e->current_weapon);
	// "grip_1" is a prop point of the held model.
	Vector3 grip_pos;
	if (grip >= 0 && kmesh_get_prop_point_world(model, grip, &grip_pos, pos, orient))
		*pos = *pos - (grip_pos - *pos);
	return 0;
}

void entity_update_muzzle_light(Entity *e)
{
	if (!e || dedicated() || e->muzzle_light >= 0 || !entity_is_player(e) || entity_is_underwater(e))
		return;
	const int w = e->current_weapon;
	if (!valid_weapon(w) || weapon_info[w].muzzle_flash_light.weight <= 0.0f)
		return;
	const WeaponLight &light = weapon_info[w].muzzle_flash_light;
	const EntityClass *c = e->anim_class ? e->anim_class : e->info;
	Vector3 pos = e->pos;
	if (c && e->mesh && c->primary_hands.count > 0) {
		Matrix3 unused;
		kmesh_get_node_world_transform(e->mesh, c->primary_hands.at(0), &e->orient, &e->pos, &unused, &pos);
	} else {
		entity_primary_muzzle_position(e, 0, &pos);
	}
	e->muzzle_light = light_create_point(&pos, light.outer_radius, light.weight, light.r, light.g, light.b, 1, 1, 0);
}

void entity_release_muzzle_light(Entity *e)
{
	if (!e || e->muzzle_light < 0)
		return;
	light_release(e->muzzle_light);
	e->muzzle_light = -1;
}

// Where a spent shell leaves the weapon of e, in the world: the first-person
// gun's eject point for a player seen in first person (the gunner's for a
// jeep), else the body's own eject point or the weapon's place in its hand.
// False where the weapon has none.
static bool shell_eject_place(Entity *e, int w, Vector3 *pos, Matrix3 *orient)
{
	Player *viewer = nullptr;
	if (obj_is_local_player_entity(e))
		viewer = player_local;
	else if (entity_jeep_has_gunner(e) && obj_is_local_player_entity(obj_from_handle(e->seats[1].rider)))
		viewer = player_local;
	if (viewer && viewer->fpgun_hand_mesh && camera_get_mode(viewer->camera_slot) == CAMERA_FIRST_PERSON) {
		// The point of the gun in the player's own hands (a jeep's gunner
		// holds his, not the jeep's), where the gun was last drawn.
		const Entity *holder = entity_from_handle(viewer->entity_handle);
		const int held = holder && holder != e ? holder->current_weapon : w;
		const int tag = weapon_shell_eject_tag(viewer, held);
		if (tag < 0)
			return false;
		*orient = viewer->fpgun_view_orient;
		return kmesh_get_prop_point_world(viewer->fpgun_hand_mesh, tag, pos, &viewer->fpgun_view_pos,
						  &viewer->fpgun_view_orient);
	}
	if (e->info && e->mesh && e->info->shell_eject_point >= 0) {
		kmesh_get_node_world_transform(e->mesh, e->info->shell_eject_point, &e->orient, &e->pos, orient, pos);
		return true;
	}
	return entity_get_weapon_muzzle(e, 0, pos, orient) >= 0;
}

void entity_eject_shell(Entity *e)
{
	gameplay_trace("entity_eject_shell", e && e->info ? e->info->name.c_str() : nullptr);
	if (!e || !player_local)
		return;
	const int w = e->current_weapon;
	if (w < 0 || w >= num_weapon_types)
		return;
	const WeaponInfo &info = weapon_info[w];
	if (info.shell_mesh_name.is_empty() || info.shell_eject_velocity <= 0.0f)
		return;
	const bool players = entity_is_player(e);
	if (players) {
		const Player *p = player_from_entity_handle(e->handle);
		if (p && !p->shell_casings)
			return;
	}
	// Nobody sees a shell fall further away.
	const Vector3 *camera = camera_get_pos(player_local->camera_slot);
	if (!camera || (*camera - e->pos).length_squared() > 64.0f)
		return;
	DebrisCreateInfo debris;
	if (!shell_eject_place(e, w, &debris.pos, &debris.orient))
		return;
	Vector3 dir;
	vec_random_dir_cone(&dir, info.shell_base_dir, 0.992f);
	const Matrix3 &o = e->orient;
	debris.velocity = (o.rvec * dir.x + o.uvec * dir.y + o.fvec * dir.z) * info.shell_eject_velocity +
			  e->physics.vel * 0.5f;
	Vector3 axis;
	axis.set_random_dir();
	debris.spin = axis * math_rand_range(150.0f, 175.0f);
	debris.life = players ? 1200 : 800;
	debris.material = 2;
	debris.debris_flags = DEBRIS_SCATTER | DEBRIS_ONE_SOUND;
	debris.obj_flags = OF_NO_OBJECT_COLLIDE;
	debris.room = e->room;
	debris.sound_set = info.shell_sound_set;
	if (Debris *shell = debris_create(-1, info.shell_mesh_name.c_str(), 0.1f, debris, 0, -1.0f)) {
		// A shell is too small to sweep through the level: it only bounces
		// where it lands, and stays in the room it was thrown in.
		shell->physics.flags &= ~0x10u;
		shell->flags |= OF_KEEP_ROOM;
	}
}

void entity_update_weapon_effects(Entity *e)
{
	if (!e)
		return;
	if (e->warmup_mesh)
		kmesh_process_pub(e->warmup_mesh, frame_time, 0, &e->pos, &e->orient, 0);
	if (e->shell_timer.valid() && e->shell_timer.elapsed()) {
		e->shell_timer.invalidate();
		entity_eject_shell(e);
		if (e->entity_flags2 & EF2_DOUBLE_SHOT)
			entity_eject_shell(e);
	}
	if (e->nano_shield_mesh && entity_nano_shield_active(e)) {
		Vector3 pos = e->pos;
		const int root = e->mesh ? kmesh_get_root_bone(e->mesh) : -1;
		if (root >= 0) {
			Matrix3 unused;
			kmesh_get_node_world_transform(e->mesh, root, &e->orient, &e->pos, &unused, &pos);
		}
		kmesh_process_pub(e->nano_shield_mesh, frame_time, 0, &pos, &e->orient, 0);
	}
	if (e->respawn_mesh) {
		kmesh_process_pub(e->respawn_mesh, frame_time, 0, &e->pos, &e->orient, 0);
		const EffectInstance *inst = e->respawn_mesh->effect_inst;
		if (!inst || (inst->flags & EFFECT_DONE)) {
			kmesh_free(e->respawn_mesh);
			e->respawn_mesh = nullptr;
		}
	}
}

void entity_update_riot_shield(Entity *e)
{
	if (!e || !valid_weapon(e->current_weapon) || e->current_weapon != riot_shield_weapon_type)
		return;
	Object *shield = obj_from_handle(e->riot_shield_handle);
	Vector3 pos;
	Matrix3 orient;
	if (!shield || entity_get_weapon_muzzle(e, 0, &pos, &orient) != 0)
		return;
	shield->pos = shield->physics.pos = pos;
	shield->orient = shield->physics.orient = shield->physics.next_orient = orient;
}

void entity_set_shot_flash(Entity *entity, int ms)
{
	if (entity)
		entity->muzzle_flash_timer.set(ms);
}

void entity_set_hit_reaction(Entity *entity, int reaction, int anim_code)
{
	if (!entity)
		return;
	// The death that suits this hit, should it kill; and the flinch the next
	// flinch plays instead of its standing one.
	entity->death_action = reaction;
	if (anim_code >= 0)
		entity->flinch_action = anim_code;
}


namespace {

// Every live remote charge of the entity, through the call; whether there was one.
template <class F> bool for_each_remote_charge(const Entity *entity, F &&f)
{
	if (!entity)
		return false;
	bool any = false;
	for (Weapon *w = weapon_first(); w; w = weapon_next(w)) {
		if (w->parent_handle != entity->handle || !w->info || !(w->info->flags & WEAPON_FLAG_REMOTE_CHARGE))
			continue;
		f(w);
		any = true;
	}
	return any;
}

} // namespace

bool entity_detonate_remote_charges(Entity *entity)
{
	return for_each_remote_charge(entity, [](Weapon *w) { w->life = -1.0f; });
}

bool entity_remove_remote_charges(Entity *entity)
{
	return for_each_remote_charge(entity, [](Weapon *w) { obj_flag_for_deletion(w); });
}

// ---- The driller ----

namespace {

constexpr int SOUND_DRILL = 38;
constexpr int SOUND_DRILL_WORN = 39;
// How far ahead of its muzzle a bit reaches, and how thick it is.
constexpr float DRILL_REACH = 3.5f;
constexpr float DRILL_RADIUS = 0.4f;
// A crater is this big for each bit that bites; its centre sits this far
// above where the bits touch.
constexpr float DRILL_CRATER_SIZE = 10.0f;
constexpr float DRILL_CRATER_RISE = 0.78f;
// The crater takes the driller's own orientation at unit scale, without a
// blast mark and with the driller's smoke. (The driller's request carries bit
// 0x2 too; the crater code gives it no meaning.)
constexpr unsigned DRILL_CRATER_FLAGS = 0x2 | DELVEX_CRATER_OBJECT_ORIENT | DELVEX_CRATER_UNIT_SCALE |
					DELVEX_CRATER_NO_BLAST_MARK | DELVEX_CRATER_DRILLER;
// The string table has no number for this text.
constexpr const char *DRILL_WORN_TEXT = "The drill bits are worn out";

// A sphere of the bit's thickness swept from the muzzle through the level:
// the point of the wall it touches and the wall's normal.
bool drill_probe(const Vector3 &start, const Vector3 &forward, Vector3 *point, Vector3 *normal)
{
	GSolid *solid = level_globals.solid;
	if (!solid)
		return false;
	CollideQuery q;
	q.start = start;
	q.displacement = forward * DRILL_REACH;
	q.radius = DRILL_RADIUS;
	q.flags = COLLIDE_LOCAL;
	CollideResult r;
	gsolid_collide(solid, &q, &r, true);
	if (r.hit_count == 0)
		return false;
	*point = r.point;
	*normal = r.normal;
	return true;
}

void drill_sound_play(Entity *e, int sound, const Vector3 &at)
{
	if (e->drill_sound >= 0)
		snd_stop(e->drill_sound);
	gameplay_trace("snd_play_3d", sound == SOUND_DRILL ? "38" : "39");
	e->drill_sound = snd_play_3d(sound, at, 1.0f, at, 0);
}

void drill_sound_stop(Entity *e)
{
	if (e->drill_sound >= 0)
		snd_stop(e->drill_sound);
	e->drill_sound = -1;
}

} // namespace

void entity_update_driller(Entity *e)
{
	if (!e || !entity_is_driller(e))
		return;
	e->entity_flags2 &= ~EF2_DRILLING_HIT;
	const bool firing = entity_weapon_is_firing(e->handle, e->current_weapon);
	const float rise = frame_time * ENTITY_DRILL_MAX_SPIN;
	e->drill_spin_speed += firing ? rise : -rise * 0.5f;
	e->drill_spin_speed = std::fmin(std::fmax(e->drill_spin_speed, 0.0f), ENTITY_DRILL_MAX_SPIN);
	e->drill_spin_angle += frame_time * e->drill_spin_speed;
	if (firing) {
		entity_drill(e);
		return;
	}
	e->drill_timer.invalidate();
	drill_sound_stop(e);
}

void entity_drill(Entity *e)
{
	if (!e)
		return;
	const EntityClass *c = e->anim_class ? e->anim_class : e->info;
	const int bits = c ? c->primary_hands.count : 0;
	// The carve timer runs from the moment the bits first touch; a contact
	// that is new (the timer was unset) starts the drill's sound.
	const bool new_contact = !e->drill_timer.valid();
	const bool carve_due = !new_contact && e->drill_timer.elapsed();
	if (new_contact)
		e->drill_timer.set(ENTITY_DRILL_CARVE_MS);
	const bool worn = e->drill_carves >= ENTITY_DRILL_MAX_CARVES;
	Vector3 sum = {0, 0, 0}, touched = e->pos;
	int points = 0;
	bool hit = false;
	for (int i = 0; i < bits; i++) {
		Vector3 muzzle, point, normal;
		Matrix3 orient;
		if (entity_get_weapon_muzzle(e, i, &muzzle, &orient) != 0 ||
		    !drill_probe(muzzle, orient.fvec, &point, &normal))
			continue;
		hit = true;
		touched = point;
		e->entity_flags2 |= EF2_DRILLING_HIT;
		if (worn)
			continue;
		weapon_spawn_impact_kclips(e->current_weapon, e->room, nullptr, point, normal, e->handle);
		if (carve_due) {
			sum += point;
			points++;
		}
	}
	if (!hit) {
		e->drill_timer.invalidate();
		drill_sound_stop(e);
		return;
	}
	// Sound and message once per contact, not every frame the bits bite.
	if (new_contact) {
		drill_sound_play(e, worn ? SOUND_DRILL_WORN : SOUND_DRILL, touched);
		if (worn) {
			gameplay_trace("hud_msg_add", DRILL_WORN_TEXT);
			hud_msg_add(DRILL_WORN_TEXT, nullptr, 0, 0);
		}
	}
	if (carve_due)
		e->drill_timer.set(ENTITY_DRILL_CARVE_MS);
	if (points == 0)
		return;
	const Vector3 at = sum * (1.0f / (float)points) + Vector3{0.0f, DRILL_CRATER_RISE, 0.0f};
	const int shape =
		delvex_shape_find(points == 2 ? "bit_driller_double.k3d" : "bit_driller_single.k3d");
	if (!delvex_create_crater(DRILL_CRATER_SIZE * (float)points, e->handle, e->room, at, e->orient.fvec, shape,
				  DRILL_CRATER_FLAGS))
		return;
	// The last crater wears the bits out: the next touch is a new contact
	// that only whines.
	if (++e->drill_carves >= ENTITY_DRILL_MAX_CARVES) {
		e->drill_timer.invalidate();
		drill_sound_stop(e);
	}
}

void entity_update_attached_clutter(Entity *e, int which)
{
	if (!e || which < 0 || which > 1 || !e->mesh)
		return;
	const EntityClass *c = e->anim_class ? e->anim_class : e->info;
	Object *clutter = obj_from_handle(e->attached_clutter[which]);
	if (!c || !clutter || c->clutter_points[which] < 0)
		return;
	Vector3 pos;
	Matrix3 orient;
	kmesh_get_node_world_transform(e->mesh, c->clutter_points[which], &e->orient, &e->pos, &orient, &pos);
	clutter->pos = clutter->physics.pos = pos;
	clutter->orient = clutter->physics.orient = clutter->physics.next_orient = orient;
}
