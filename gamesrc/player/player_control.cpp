/*
 * Sends a player's control actions to their handlers and takes the fire actions through a row of
 * ordered checks to a shot. player_do_action splits living from dead players; both fire controls
 * can end in player_fire, which either fires through the entity at once or arms the delayed_shot
 * timers. player_do_delayed_shots later turns those timers into weapon objects, spends the
 * ammunition and calls player_out_of_ammo, which may switch weapons or call player_fire again. The
 * stages share the entity's fire_wait, which gates the next shot, and PLAYER_FLAG_ALT_FIRE, which
 * must be right before a delay starts because the landing shot reads it.
 */
#include "gamesrc/player/player_control.h"
#include "gamesrc/player/cockpit.h"

#include <cmath>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_input.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/disguise.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_collide.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/math/timestamp.h"

namespace {

// The first press of a dead multiplayer player; the second, a second later, respawns.
Timestamp respawn_press;

// The weapon-selection display's timer after a choice made with the fire controls.
constexpr int SELECT_FIRE_HOLD_MS = 400;
// After leaving a monitor by firing, the next shot waits this long.
constexpr int MONITOR_FIRE_HOLD_MS = 100;
// An empty weapon retries no sooner than this (or its fire wait when shorter).
constexpr int EMPTY_RETRY_MS = 200;
// Game state during which a multiplayer game shows its level-end screen.
constexpr int STATE_LEVEL_END = GS_MULTI_LEVEL_END;
// Entity action played by a weapon's alternate mode switch.
constexpr int ACTION_MODE_SWITCH = 3;
// Object flag of a vehicle gunner: its orientation is free of the vehicle's.
constexpr uint32_t GUNNER_FREE_ORIENT = OF_FREE_ORIENT;
// The movement states' blend and the speeds that tell standing from moving.
constexpr float MOVE_ANIM_BLEND = 0.25f;
constexpr float CROUCH_STILL_SPEED = 0.1f;
constexpr float MOVING_SPEED = 0.25f;
// Seconds a split-screen player waits before fire respawns it.
constexpr float SPLITSCREEN_RESPAWN_WAIT = 1.0f;
// Weapon flag of a grenade thrown with the alternate control.
constexpr uint32_t GRENADE_ALT_THROWN = 0x10;
// Weapon-creation flag of the riot stick's alternate strike.
constexpr uint32_t RIOT_STICK_STRIKE = 8;
// A placed remote charge's placing animation ends this much before it is over.
constexpr float CHARGE_PLACE_LEAD = 0.1f;

Entity *player_entity(const Player *p)
{
	// Looked up from the handle on each call, so the result can be null even for a valid player;
	// callers test it before use.
	return p ? entity_from_handle(p->entity_handle) : nullptr;
}

bool is_dying(const Entity *e)
{
	return e && (e->entity_flags & EF_DYING);
}

// The vehicle or turret the entity rides, or null.
Entity *ridden_host(const Entity *e)
{
	Entity *host = e ? entity_from_handle(e->host_handle) : nullptr;
	// A host that is neither a vehicle nor a turret counts as no host, so player_fire then uses
	// the entity's own weapon and timers.
	if (!host || !host->info)
		return nullptr;
	return host->info->use == USE_TYPE_VEHICLE || host->info->use == ENTITY_USE_TURRET ? host : nullptr;
}

// A fire_wait that has been invalidated therefore blocks firing until something sets it. The last
// step of player_fire puts a short wait in place for this reason in multiplayer.
bool timer_run_out(const Timestamp &t)
{
	// A timer never set has not run out.
	return t.valid() && t.elapsed();
}

int weapon_total(const Entity *e, int w)
{
	// No weapon (-1) counts as zero rounds, which spares callers a check before the lookup.
	return w >= 0 ? entity_weapon_total_ammo(e, w) : 0;
}

bool is_type(int w, int named)
{
	// Both sides must be non-negative: otherwise an unarmed entity (-1) would match a named type
	// that is itself -1.
	return w >= 0 && named >= 0 && w == named;
}

void play_fail_click()
{
	snd_play(PLAYER_SOUND_FAIL_CLICK, 0, 0.0f, 1.0f);
}

void play_foley(const char *name)
{
	foley_play(foley_find(name));
}

// The weapon's "$Launch Fail:" sound, 2D; false when it has none.
bool play_launch_fail_2d(int w)
{
	if (w < 0 || w >= WEAPON_TYPES_MAX || weapon_info[w].launch_fail_sound < 0)
		return false;
	foley_play(weapon_info[w].launch_fail_sound);
	return true;
}

void respawn_now(Player *player)
{
	// The server respawns the player itself; otherwise a request goes out, with id 0 when the
	// player has no net record.
	if (multi_is_server())
		multi_respawn_player(player);
	else
		multi_send_respawn_request(player->multi_character, player->net ? player->net->id : 0);
}

// What a player without a living entity may do.
void dead_player_action(Player *player, int action, bool just_pressed)
{
	if (action == CONTROL_CHAT || action == CONTROL_TEAM_CHAT) {
		multi_chat_begin(action == CONTROL_CHAT ? 0 : 1);
		return;
	}
	if (action != CONTROL_FIRE_PRIMARY && action != CONTROL_ALT_FIRE)
		return;
	if (multi_splitscreen_active()) {
		// No fresh press is needed here: holding fire is enough once respawn_wait has passed one
		// second.
		if (player->respawn_wait > SPLITSCREEN_RESPAWN_WAIT)
			multi_splitscreen_begin_respawn(player);
		return;
	}
	if (!multi_is_active() || !just_pressed)
		return;
	// A press before the timer runs out does nothing and does not restart it. With presses at 0,
	// 600 and 1100 ms, the first arms the 1000 ms timer, the second is ignored and the third
	// clears it and respawns.
	if (!respawn_press.valid()) {
		respawn_press.set(PLAYER_RESPAWN_PRESS_MS);
	} else if (respawn_press.elapsed()) {
		respawn_press.invalidate();
		respawn_now(player);
	}
}

void crouch_toggle(Player *player, Entity *e)
{
	// Only going down is guarded by player_can_crouch. Standing up depends on entity_uncrouch, and
	// when that returns false the crouched flag and the slow move speed stay as they are.
	if (!player->crouched) {
		if (!player_can_crouch(player))
			return;
		entity_crouch(e);
		player->crouched = 1;
		entity_set_move_speed(e, 0);
		entity_play_state(e, ESTATE_ATTACK_CROUCH, MOVE_ANIM_BLEND);
	} else if (entity_uncrouch(e)) {
		player->crouched = 0;
		entity_set_move_speed(e, 1);
	}
}

bool may_holster(const Player *player, const Entity *e)
{
	return !multi_splitscreen_active() && !multi_is_active() && !fpgun_in_custom_transition(player) &&
	       !entity_is_reloading(e) && !entity_in_vehicle(e) && !entity_is_carrying_corpse(e) &&
	       !entity_on_turret(e);
}

void alternate_fire_action(Player *player, Entity *e, bool just_pressed)
{
	// The order of these cases matters: an open selection display takes the press before anything
	// else, and a ridden vehicle or a monitor comes before the weapon's own zoom, lock or scanner.
	if (player_weapon_select_active) {
		player_weapon_select_active = false;
		e->ai.fire_wait.set(SELECT_FIRE_HOLD_MS);
		play_foley("Hud Weapon Display Off");
		return;
	}
	if (entity_is_carrying_corpse(e))
		return;
	if (entity_in_vehicle(e) || player_is_viewing_monitor(player)) {
		Entity *host = entity_from_handle(e->host_handle);
		// Only a fresh press changes the driller's view; while the control stays down, later calls
		// fall through to player_fire as alternate fire.
		if (just_pressed && entity_is_driller(host)) {
			player_cycle_vehicle_view(player);
			return;
		}
		player_fire(player, 1, just_pressed);
		return;
	}
	const int w = player_get_current_weapon(player);
	if (weapon_has_alt_zoom(w)) {
		if (just_pressed) {
			// A fresh press toggles at once. With the control held, a toggle left in zoom_pending
			// is carried out when fire_wait has run out, and the flag is cleared first so that it
			// happens once.
			player_toggle_zoom(player);
		} else if (player->zoom_pending && timer_run_out(e->ai.fire_wait)) {
			player->zoom_pending = 0;
			player_toggle_zoom(player);
		}
		return;
	}
	if (weapon_has_alt_lock(w)) {
		// In multiplayer the alternate control of a lock weapon fires it as primary (alternate 0);
		// the lock view is toggled only outside multiplayer.
		if (multi_is_active())
			player_fire(player, 0, just_pressed);
		else if (just_pressed)
			player_toggle_lock_view(player);
		return;
	}
	if (weapon_has_scanner(w)) {
		if (just_pressed)
			player_toggle_scanner(player);
		return;
	}
	player_fire(player, 1, just_pressed);
}

} // namespace

void player_respawn_press_reset()
{
	respawn_press.invalidate();
}

// ---- Reading the controls ----

ControlInput *player_driven_controls(Entity *e)
{
	// The entity must not be null; player_read_controls checks it before calling.
	Entity *host = entity_from_handle(e->host_handle);
	return host && !entity_is_vehicle_gunner(e) ? &host->ai : &e->ai;
}

void player_read_controls(Player *player)
{
	if (!player)
		return;
	Entity *e = player_entity(player);
	ControlInput *record = nullptr;
	const int mode = camera_get_mode(player->camera_slot);
	// With a floating or free camera the keys fill the camera entity's record, so the player's
	// body does not receive this motion.
	if (mode == CAMERA_FLOATING || mode == CAMERA_FREE) {
		Entity *cam = camera_get_entity(player->camera_slot);
		record = cam ? &cam->ai : nullptr;
	} else if (e) {
		record = player_driven_controls(e);
	}
	if (e) {
		const bool vehicle = entity_in_vehicle(e);
		const bool climbing = entity_is_climbing(e);
		// Both flags are worked out before the controls are read below. When crouch_toggle is off,
		// crouch_is_down is true whatever the situation, and the crouch action in player_do_action
		// does nothing, so the two modes do not overlap.
		player->jump_is_up = vehicle || entity_is_underwater(e) || climbing;
		player->crouch_is_down = vehicle || entity_is_swimming(e) || climbing || !player->crouch_toggle;
	}
	if (record) {
		player_do_local_controls(player, record);
		// The controls are read first and then wiped, so motion keys have no effect on the record
		// while a monitor is being viewed; the actions below are still processed.
		if (player_is_viewing_monitor(player))
			player_controls_reset(record);
	}
	if (e) {
		// The gunner's record is its own, so its movement is zeroed here after the read. The
		// orientation flag is set or cleared on each call, which drops it once the entity leaves
		// the gunner's seat.
		if (entity_is_vehicle_gunner(e)) {
			if (record)
				record->move_input = {0, 0, 0};
			e->flags |= GUNNER_FREE_ORIENT;
		} else {
			e->flags &= ~GUNNER_FREE_ORIENT;
		}
	}
	// Actions are processed even with no entity to steer, because a dead player still needs chat
	// and respawn; an idle record stands in for the missing one.
	ControlInput idle;
	player_process_actions(player, record ? record : &idle);
}

// ---- Actions ----

void player_do_action(Player *player, int action, bool just_pressed)
{
	if (!player || action < 0 || action > PLAYER_ACTION_LAST)
		return;
	if (multi_is_active() && gamestate_current() == STATE_LEVEL_END && action != CONTROL_CHAT &&
	    action != CONTROL_TEAM_CHAT)
		return;
	Entity *e = player_entity(player);
	// Outside multiplayer a dying entity still reaches the switch below; player_fire and
	// player_can_jump refuse it themselves.
	if (!e || (multi_is_active() && is_dying(e))) {
		dead_player_action(player, action, just_pressed);
		return;
	}
	switch (action) {
	case CONTROL_FIRE_PRIMARY:
		if (player_weapon_select_active) {
			// The highlighted weapon is read before the display is closed. The hold on fire_wait
			// keeps the same press, if still held, from firing the new weapon straight away.
			player_select_weapon(player, player_weapon_select_highlighted(player), 0, 0);
			player_weapon_select_active = false;
			e->ai.fire_wait.set(SELECT_FIRE_HOLD_MS);
			play_foley("Hud Weapon Display Select");
			return;
		}
		if (!entity_is_carrying_corpse(e))
			player_fire(player, 0, just_pressed);
		return;
	case CONTROL_ALT_FIRE: alternate_fire_action(player, e, just_pressed); return;
	case CONTROL_USE: player_use_key(player); return;
	case CONTROL_JUMP:
		if (player_can_jump(player) && !key_is_down(KEY_CONSOLE))
			entity_jump(e);
		return;
	case CONTROL_CROUCH:
		// The crouch control is held: it toggles on the press, not on every frame it is down.
		if (player->crouch_toggle && just_pressed)
			crouch_toggle(player, e);
		return;
	case CONTROL_HOLSTER:
		// The guard stands before the toggle, so it limits drawing the weapon as well as putting
		// it away.
		if (!may_holster(player, e))
			return;
		if (e->entity_flags & EF_HOLSTERED)
			entity_unholster_weapon(e);
		else
			entity_holster_weapon(e);
		return;
	case CONTROL_RELOAD:
		// A multiplayer client skips the local guard and calls entity_start_reload in any case.
		if (multi_is_client() || player_can_reload(player))
			entity_start_reload(e, false, false);
		return;
	case CONTROL_NEXT_WEAPON: player_cycle_weapon(player, -1, true); return;
	case CONTROL_PREV_WEAPON: player_cycle_weapon_back(player); return;
	case CONTROL_CHAT: multi_chat_begin(0); return;
	case CONTROL_TEAM_CHAT: multi_chat_begin(1); return;
	case CONTROL_MESSAGE_LOG:
		if (multi_splitscreen_active() || multi_is_active() || player_is_dead(player) ||
		    gamestate_pending() == GS_STORE_AND_LOAD_LEVEL || player->fade_time > 0.0f)
			return;
		if (gamestate_current() == GS_MESSAGE_LOG)
			gamestate_pop();
		else
			gamestate_push(GS_MESSAGE_LOG, false, false);
		return;
	case CONTROL_QUICK_SAVE: sr_request_quick_save(); return;
	case CONTROL_QUICK_LOAD: sr_request_quick_load(); return;
	default: break;
	}
	// The offset from CONTROL_MELEE_WEAPONS is the weapon class to cycle: the control two places
	// after it passes 2. Controls from CONTROL_FIRST_WEAPON on index weapon_cycle_table in the
	// same way, so the order of the controls must match the table.
	if (action >= CONTROL_MELEE_WEAPONS && action <= CONTROL_EXPLOSIVE_WEAPONS)
		player_cycle_weapon(player, action - CONTROL_MELEE_WEAPONS, true);
	else if (action >= CONTROL_FIRST_WEAPON)
		player_select_weapon(player, weapon_cycle_table[action - CONTROL_FIRST_WEAPON].weapon_type, 0, 0);
}

bool player_can_jump(const Player *player)
{
	const Entity *e = player_entity(player);
	return e && !player_is_viewing_monitor(player) && !entity_on_turret(e) && !is_dying(e);
}

bool player_can_crouch(const Player *player)
{
	const Entity *e = player_entity(player);
	return e && !player_is_viewing_monitor(player) && !entity_in_vehicle(e) && !entity_is_carrying_corpse(e) &&
	       !entity_on_turret(e) && (entity_is_running(e) || entity_is_falling(e));
}

bool player_can_reload(const Player *player)
{
	const Entity *e = player_entity(player);
	return e && !entity_in_vehicle(e) && !entity_on_turret(e) && !player_is_viewing_monitor(player) &&
	       !entity_is_carrying_corpse(e) && !fpgun_in_custom_transition(player) &&
	       !(e->entity_flags & EF_HOLSTERED);
}

// ---- Firing ----

void player_fire(Player *player, int alternate, bool just_pressed)
{
	const bool alt = alternate != 0;
	// 1.
	Entity *e = player_entity(player);
	if (!player_is_local(player) || !e || obj_is_hidden(e) || entity_is_reloading(e))
		return;
	// From here s is whoever owns the weapon, the host when riding and otherwise the entity.
	// Ammunition and fire_wait are taken from s, while the holster flag, alternate modes and
	// delayed shots belong to e.
	Entity *host = ridden_host(e);
	Entity *s = host ? host : e;
	const bool in_vehicle = entity_in_vehicle(e);
	const bool riding = in_vehicle || entity_on_turret(e);
	const int w = s->current_weapon;
	// 2.
	if (alt && !riding && !weapon_has_alt_fire(w) && !weapon_has_alt_custom_mode(w))
		return;
	// 3.
	if (fpgun_shield_break_playing(player))
		return;
	if (!riding && fpgun_weapon_changing(player))
		return;
	if (fpgun_in_custom_transition(player))
		return;
	if ((e->entity_flags & EF_HOLSTERED) && !in_vehicle)
		return;
	// 4.
	if (is_type(w, riot_stick_weapon_type)) {
		// The test asks about the opposite mode: a primary press checks the alternate one and the
		// reverse. While that continuous mode is still running, the new one may not start.
		if (weapon_is_continuous(w, !alt) && entity_weapon_is_firing(s->handle, w))
			return;
		if (alt && entity_is_underwater(e))
			return;
	}
	// 5.
	if (player_is_viewing_monitor(player)) {
		// This press is used up by leaving the monitor, and the short wait stops a held control
		// from firing right after it.
		player_stop_viewing_monitor(player);
		e->ai.fire_wait.set(MONITOR_FIRE_HOLD_MS);
		return;
	}
	// 6.
	if (w < 0 || is_dying(e) || is_dying(s))
		return;
	if (entity_is_jeep(s) && !entity_is_vehicle_gunner(e))
		return;
	// 7.
	if (weapon_is_semi_automatic(w)) {
		// Holding the control gives no further shots. A fresh press sets the wait to zero, so the
		// timer check below lets it through however recent the last shot was.
		if (!just_pressed)
			return;
		s->ai.fire_wait.set(0);
	}
	// 8.
	if (!timer_run_out(in_vehicle && alt ? s->ai.alt_fire_wait : s->ai.fire_wait))
		return;
	// 9.
	const int wait = weapon_get_fire_wait_ms(w, alt);
	// The table is indexed only now, because w may be -1 until the earlier check has returned on
	// it.
	const WeaponInfo &info = weapon_info[w];
	// 10.
	if (alt && is_type(w, flamethrower_weapon_type) &&
	    (entity_weapon_is_firing(s->handle, w) || entity_weapon_ammo(s, w) < info.clip_size))
		return;
	if (alt && (is_type(w, shoulder_cannon_weapon_type) || is_type(w, riot_shield_weapon_type))) {
		if (just_pressed)
			play_fail_click();
		return;
	}
	// 11.
	if (alt)
		player->flags |= PLAYER_FLAG_ALT_FIRE;
	else
		player->flags &= ~PLAYER_FLAG_ALT_FIRE;
	if (alt && weapon_has_alt_custom_mode(w)) {
		// The primary stream is still running, so the flag set just above goes back to primary and
		// the mode switch is refused.
		if (weapon_is_continuous(w, false) && entity_weapon_is_firing(s->handle, w)) {
			player->flags &= ~PLAYER_FLAG_ALT_FIRE;
			return;
		}
		if (!just_pressed)
			return;
		// A set bit for this weapon means the mode is on and is to be turned off: type 5 tests
		// 0x20. The limit of 32 comes first because shifting a 32-bit value by 32 or more is
		// undefined.
		if (w < 32 && (e->alt_mode_mask & (1u << w)))
			entity_weapon_alt_mode_off(e, w);
		else
			entity_weapon_alt_mode_on(e, w);
		if (s->actions[ACTION_MODE_SWITCH].anim >= 0 && !entity_action_is_playing(s, ACTION_MODE_SWITCH))
			entity_play_action(s, ACTION_MODE_SWITCH, 1.0f, false, true);
		s->ai.fire_wait.set(wait);
		return;
	}
	// 12.
	if (entity_is_underwater(s) && !weapon_fires_underwater(w)) {
		// Sound and animation come only with a fresh press, but the wait is set each time, so a
		// held control is tested again at the weapon's own rate.
		if (just_pressed) {
			foley_play_3d(info.launch_fail_sound, s->pos);
			fpgun_on_fire_fail(player);
		}
		s->ai.fire_wait.set(wait);
		return;
	}
	// 13.
	if (is_type(w, grenade_weapon_type))
		player->grenade_alt_throw = alt ? 1 : 0;
	// 14.
	if (weapon_is_detonator(w)) {
		// Detonation comes before the call to player_out_of_ammo below, because that function
		// keeps the detonator in hand while a remote charge is live.
		if (!entity_detonate_remote_charges(e))
			play_launch_fail_2d(w);
		// Adding 0.5 before the cast rounds to the nearest millisecond: 0.4326 s gives 432.6, then
		// 433.1, stored as 433.
		player->fire_action_timer.set((int)(fpgun_action_seconds(player, "fire") * 1000.0f + 0.5f));
		player->pending_weapon = remote_charge_weapon_type;
		fpgun_on_fire(player, false);
		player_out_of_ammo(player, alternate);
		s->ai.fire_wait.set(wait);
		if (multi_is_active()) {
			Vector3 pos;
			Matrix3 orient;
			entity_get_fire_origin(e, w, &pos, &orient, e->ai.muzzle, true);
			multi_send_weapon_fire(e, pos, orient, w, false);
		}
		return;
	}
	// 15.
	if (entity_is_fighter(s) && weapon_total(s, w) <= 0)
		entity_give_ammo(s, w, info.max_ammo);
	// The checks below only gather the result and the sound to play. An empty vehicle secondary
	// replaces the sound with its own, unless that weapon is still firing, in which case the press
	// is dropped.
	bool fail = false;
	int fail_sound = info.launch_fail_sound;
	if (entity_is_vehicle(s) && alt && entity_secondary_weapon_total_ammo(s) <= 0) {
		const int sw = s->ai.secondary_weapon;
		if (sw >= 0 && sw < WEAPON_TYPES_MAX) {
			fail_sound = weapon_info[sw].launch_fail_sound;
			if (entity_weapon_is_firing(s->handle, sw))
				return;
		}
		fail = true;
	}
	if (!fail && !weapon_is_melee(w) && weapon_total(s, w) <= 0 && obj_is_local_player_or_vehicle(s))
		fail = true;
	if (!fail && alt && is_type(w, riot_stick_weapon_type) && weapon_total(s, w) <= 0)
		fail = true;
	// A flame weapon with exactly nothing left fails whoever holds it.
	if (weapon_is_flame(w) && weapon_total(s, w) == 0) {
		fail = true;
		fail_sound = info.launch_fail_sound;
	}
	// 16.
	if (fail) {
		if (just_pressed) {
			gameplay_trace("player_fire_fail_sound");
			if (fail_sound >= 0)
				foley_play(fail_sound);
			else
				play_fail_click();
		}
		// Firing is stopped even when the control is merely held, so a continuous weapon ends when
		// it runs dry. The retry wait is the smaller value: a 500 ms weapon tries again after 200
		// ms, an 80 ms one after 80 ms.
		entity_stop_firing(s->handle, w);
		s->ai.fire_wait.set(wait < EMPTY_RETRY_MS ? wait : EMPTY_RETRY_MS);
		if (entity_on_turret(e) || entity_is_vehicle(s))
			player_out_of_ammo(player, alternate);
		return;
	}
	// 17.
	bool thrown_alt = alt;
	if (is_type(w, remote_charge_weapon_type)) {
		CollideHit hit;
		const Vector3 end = s->eye_pos + s->eye_orient.fvec * PLAYER_LAUNCH_REACH;
		// A surface within reach turns the throw into a placing, whichever control was pressed.
		// The player's flag must change along with the local value, since player_do_delayed_shots
		// reads the flag when the charge is made.
		if (collide_ray(s->eye_pos, end, RAY_FIRST_HIT, &hit)) {
			thrown_alt = true;
			player->flags |= PLAYER_FLAG_ALT_FIRE;
		}
		// An alternate animation of 1.2 s gives 1.1 s here, so the timer is set to 1100 ms.
		const float seconds = fpgun_action_seconds(player, thrown_alt ? "alt_fire" : "fire") - CHARGE_PLACE_LEAD;
		player->fire_action_timer.set((int)std::lround(seconds * 1000.0f));
		player->pending_weapon = remote_charge_detonator_weapon_type;
	}
	// 18.
	if (weapon_has_impact_delay(w, thrown_alt) && !entity_is_driller(s)) {
		if (is_type(w, riot_stick_weapon_type) && thrown_alt)
			entity_fire_primary(e, false, true, nullptr, nullptr, nullptr);
		else
			fpgun_on_fire(player, thrown_alt);
		s->ai.fire_wait.set(wait);
		const float *delays = thrown_alt ? info.alt_impact_delay : info.impact_delay;
		// No weapon is created yet. Each positive delay arms its own timer, so delays of 0.25 and
		// 0 give one shot after 250 ms, and two positive delays give two shots from one press.
		for (int i = 0; i < 2; i++)
			if (delays[i] > 0.0f)
				e->ai.delayed_shot[i].set((int)(delays[i] * 1000.0f));
		entity_play_fire_animation(e, thrown_alt);
		return;
	}
	// 19.
	if (alt && in_vehicle) {
		entity_fire_secondary(s, false);
	} else if (!entity_weapon_is_firing(s->handle, w)) {
		// A weapon already firing is not started again, so holding the control does not restart a
		// continuous stream.
		entity_fire_primary(s, false, alt, nullptr, nullptr, nullptr);
		alarm_extend();
	}
	// 20.
	if (multi_is_active() && !s->ai.fire_wait.valid())
		s->ai.fire_wait.set(MONITOR_FIRE_HOLD_MS);
	fpgun_restart_idle_timer(player);
}

bool player_is_firing(const Player *player)
{
	const Entity *e = player_entity(player);
	// A timer that has run out still counts until player_do_delayed_shots invalidates it, so there
	// is no gap between the end of the delay and the shot.
	return e && (e->ai.delayed_shot[0].valid() || e->ai.delayed_shot[1].valid());
}

void player_do_delayed_shots(Player *player)
{
	Entity *e = player_entity(player);
	if (!e)
		return;
	for (Timestamp &t : e->ai.delayed_shot) {
		if (!timer_run_out(t))
			continue;
		// Cleared before the weapon is checked, so each timer gives at most one shot and a shot
		// with no valid weapon is dropped instead of tried again.
		t.invalidate();
		// The weapon type and the alternate flag are those in force when the shot lands, not
		// copies taken at the press.
		const int w = e->current_weapon;
		if (w < 0 || w >= num_weapon_types)
			continue;
		const bool alt = (player->flags & PLAYER_FLAG_ALT_FIRE) != 0;
		if (is_type(w, remote_charge_weapon_type))
			player->charge_ready = 0;
		// The eye is the default start. For thrown weapons player_launch_point overwrites it even
		// when it returns false, with the end of its segment.
		Vector3 pos = e->eye_pos;
		if (is_type(w, grenade_weapon_type) || is_type(w, remote_charge_weapon_type) ||
		    is_type(w, flamethrower_weapon_type))
			player_launch_point(player, &pos);
		const bool strike = is_type(w, riot_stick_weapon_type) && alt;
		Weapon *made = weapon_create(w, e->handle, pos, e->eye_orient, alt, strike ? RIOT_STICK_STRIKE : 0);
		if (made && is_type(w, grenade_weapon_type) && player->grenade_alt_throw == 1)
			made->weapon_flags |= GRENADE_ALT_THROWN;
		if (multi_is_active() && !strike)
			multi_send_weapon_fire(e, pos, e->eye_orient, w, alt);
		// The round is taken off first, so that the check for an empty weapon sees the count after
		// this shot.
		entity_consume_ammo(e, w, alt);
		player_out_of_ammo(player, alt ? 1 : 0);
	}
}

bool player_launch_point(Player *player, Vector3 *out)
{
	Entity *e = player_entity(player);
	if (!e || !out)
		return false;
	const Vector3 start = e->eye_pos;
	const Vector3 d = e->eye_orient.fvec * PLAYER_LAUNCH_REACH;
	const Vector3 end = start + d;
	const Entity *local = player_local ? player_entity(player_local) : nullptr;
	float best = 2.0f;
	// Object meshes: the first one met in list order wins, not the nearest.
	bool object_hit = false;
	// The types are searched in turn and the first hit ends the search, so a clutter mesh is taken
	// before an entity that may be nearer.
	for (int type : {OBJ_TYPE_CLUTTER, OBJ_TYPE_ENTITY, OBJ_TYPE_CORPSE}) {
		for (Object *o = obj_first(); o && !object_hit; o = obj_next(o)) {
			if (o->type != uint32_t(type) || !(o->physics.flags & 0x10u) || !o->mesh || o == local)
				continue;
			// The box test is a cheap filter ahead of the mesh test, which runs only for objects
			// whose box the segment meets.
			if (!collide_segment_meets_object_box(start, d, o))
				continue;
			MeshCollideQuery q;
			q.position = o->physics.pos;
			q.orientation = o->physics.orient;
			q.start = start;
			q.displacement = d;
			q.radius = 0.0f;
			q.flags = 0;
			MeshCollideResult r;
			if (kmesh_collide(o->mesh, &q, &r, true)) {
				best = r.fraction;
				object_hit = true;
			}
		}
		if (object_hit)
			break;
	}
	CollideHit hit;
	hit.fraction = 1.0f;
	// A level face replaces the object only when it is nearer: with an object at 0.5 and a face at
	// 0.4, best becomes 0.4. The result then lies at 0.36 of the 2 unit segment, 0.72 units from
	// the eye, and so stays short of the surface.
	if (collide_ray(start, end, 0, &hit) && (!object_hit || hit.fraction < best)) {
		best = hit.fraction;
		object_hit = true;
	}
	*out = object_hit ? start + d * (best * 0.9f) : end;
	return object_hit;
}

// ---- Running dry ----

void player_out_of_ammo(Player *player, int alternate)
{
	// 1.
	Entity *e = player_entity(player);
	const int w = player_get_current_weapon(player);
	if (!e || w < 0 || w >= WEAPON_TYPES_MAX)
		return;
	// With automatic switching off, only grenades go further.
	if (!player->autoswitch_empty && !is_type(w, grenade_weapon_type))
		return;
	if (alternate && entity_is_vehicle_gunner(e))
		return;
	// 2.
	const WeaponInfo &info = weapon_info[w];
	// A weapon with no maximum needs no ammunition and cannot run dry. The remote charge is left
	// out because player_fire already sets the detonator as its pending weapon.
	if (info.max_ammo <= 0 || is_type(w, remote_charge_weapon_type))
		return;
	if (is_type(w, remote_charge_detonator_weapon_type) && player_has_live_remote_charge(player))
		return;
	// 3.
	Entity *host = ridden_host(e);
	const Entity *s = host ? host : e;
	// When riding, the host's ammunition is what counts, not the player's own.
	if (weapon_total(s, w) > 0 || weapon_is_melee(w))
		return;
	// 4.
	if ((is_type(w, machine_pistol_weapon_type) && !multi_is_active()) ||
	    is_type(w, machine_pistol_special_weapon_type)) {
		const int other = is_type(w, machine_pistol_weapon_type) ? machine_pistol_special_weapon_type
									 : machine_pistol_weapon_type;
		// The other machine pistol type still has rounds, so an alternate press is made in place
		// of a weapon change. It is passed as a fresh press because the mode switch in player_fire
		// ignores a held control.
		if (other >= 0 && weapon_total(s, other) > 0) {
			player_fire(player, 1, true);
			return;
		}
	}
	// 5.
	if (entity_on_turret(e) || entity_in_vehicle(e) || entity_is_vehicle_gunner(e)) {
		// Someone on a turret or in a vehicle gets the message and no switch, as the empty weapon
		// belongs to the host.
		hud_msg_add("Out of ammunition", nullptr, 0, 0);
		return;
	}
	// 6.
	const int next = player_pick_next_weapon(player);
	if (next >= 0)
		player_select_weapon(player, next, 1, 0);
}

int player_pick_next_weapon(Player *player)
{
	const Entity *e = player_entity(player);
	if (!e)
		return -1;
	int fallback = -1;
	for (int w : player->weapon_pref) {
		// The limits are tested before has_weapon and weapon_info are indexed, so unused or
		// out-of-range entries in the preference list are passed over.
		if (w < 0 || w >= WEAPON_TYPES_MAX || w >= AI_WEAPON_SLOTS || !e->ai.has_weapon[w])
			continue;
		if (weapon_info[w].max_ammo > 0 && weapon_total(e, w) <= 0)
			continue;
		// The first self-damaging weapon is kept only as a last resort. If the order is a loaded
		// self-damaging one, an empty one and a loaded plain one, the plain one is returned;
		// without it, the self-damaging one is.
		if (player->avoid_self_damage && weapon_damages_self(w)) {
			if (fallback < 0)
				fallback = w;
			continue;
		}
		return w;
	}
	return fallback;
}

// ---- The body's movement state ----

void player_choose_move_anim(Player *player)
{
	Entity *e = player_entity(player);
	if (!e)
		return;
	const Vector3 &v = e->physics.vel;
	// Stillness is judged per axis and without height: a velocity of (0.08, 0, 0.08) counts as
	// still although its length is about 0.11. The swimming and walking tests below use the full
	// length, height included.
	const bool still = std::fabs(v.x) <= CROUCH_STILL_SPEED && std::fabs(v.z) <= CROUCH_STILL_SPEED;
	const bool corpse = entity_is_carrying_corpse(e);
	const bool unarmed = (e->entity_flags & EF_HOLSTERED) || e->current_weapon < 0;
	int state;
	// The first match wins, so riding comes before crouching, and crouching before falling.
	// Carrying a corpse decides the standing and walking states before the unarmed test is looked
	// at.
	if (entity_on_turret(e))
		state = ESTATE_ON_TURRET;
	else if (entity_is_vehicle_driver(e))
		state = ESTATE_JEEP_DRIVE;
	else if (entity_is_vehicle_gunner(e))
		state = ESTATE_JEEP_GUN;
	else if (entity_is_crouching(e))
		state = still ? ESTATE_ATTACK_CROUCH : ESTATE_ATTACK_CROUCH_WALK;
	else if (entity_is_falling(e))
		state = ESTATE_FREEFALL;
	else if (entity_is_swimming(e))
		state = v.length() < MOVING_SPEED ? ESTATE_SWIM_STAND : ESTATE_SWIM_WALK;
	else if (v.length() >= MOVING_SPEED)
		state = corpse ? entity_state_by_name("corpse_carry_walk") : (unarmed ? ESTATE_RUN : ESTATE_ATTACK_RUN);
	else
		state = corpse ? entity_state_by_name("corpse_carry_stand") : (unarmed ? ESTATE_STAND : ESTATE_ATTACK_STAND);
	// A state already playing or queued is left alone, since starting it again on each call would
	// keep restarting its blend. A negative state, such as a name that was not found, changes
	// nothing.
	if (state < 0 || e->current_state == state || e->next_state == state)
		return;
	entity_play_state(e, state, MOVE_ANIM_BLEND);
}
