// Zoom, lock-on and scanner: the local player's sighted weapons. A zooming
// weapon narrows the view while the alternate fire is held, a lock-on weapon
// follows the best target in a 30 degree cone and, once locked, fires a shot
// that homes on it, and a scanner weapon switches to a small view of the
// flesh around.
#include <cmath>

#include "g_solid/gsolid.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_ammo.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_control.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/timer.h"

namespace {

constexpr float ZOOM_IN_RATE = 15.0f;
constexpr float ZOOM_OUT_RATE = 80.0f;
constexpr float ZOOM_MAX = 12.0f;
constexpr int LOCK_MS = 2750;
constexpr int LOCK_SEARCH_MS = 75;
constexpr float LOCK_RANGE = 100.0f;
constexpr float LOCK_CONE_COS = 0.8660254f; // cos 30 degrees
constexpr int LOCK_BEEP_SOUND = 20;
constexpr int LOCKED_SOUND = 21;
// What a locked shot homes with.
constexpr float LOCK_TURN_TIME = 5.0f, LOCK_VIEW_CONE = 45.0f, LOCK_SCANNING_RANGE = 150.0f,
		LOCK_WAKEUP_TIME = 0.33333f;

// The zoom sound playing (-1 none).
int zoom_sound = -1;

Entity *entity_of(const Player *player)
{
	return player ? entity_from_handle(player->entity_handle) : nullptr;
}

// The alternate-fire control is held down now.
bool alt_fire_held(const Player *player)
{
	const ControlBinding &c = player->controls.controls[CONTROL_ALT_FIRE];
	for (int key : {int(c.key1), int(c.key2)})
		if (key >= 0 && key_is_down(key))
			return true;
	return c.mouse >= 0 && c.mouse <= 2 && mouse_button_down(c.mouse);
}

void stop_zoom_sound()
{
	if (zoom_sound >= 0)
		snd_stop(zoom_sound);
	zoom_sound = -1;
}

// What the three switches ask of the player and the gun.
bool may_toggle(const Player *player, bool reload_matters)
{
	const Entity *e = entity_of(player);
	if (!player_is_local(player) || !e)
		return false;
	if (fpgun_weapon_changing(player) || entity_weapon_is_holstered(e) || fpgun_in_custom_transition(player))
		return false;
	if (reload_matters && entity_is_reloading(e))
		return false;
	return !entity_in_vehicle(e) && !entity_from_handle(e->host_handle);
}

// The entity best in the cone ahead of the eye: visible, within range, the
// nearest to the cone's axis; -1 none.
int lock_search(const Player *player, const Entity *me)
{
	const Entity *vehicle = entity_from_handle(me->host_handle);
	int best = -1;
	float best_score = -1.0f;
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		if (e == me || e == vehicle || obj_is_hidden(e) || entity_is_dying(e))
			continue;
		if (vec_dist_approx(me->eye_pos, e->eye_pos) > LOCK_RANGE)
			continue;
		Vector3 to = e->eye_pos - me->eye_pos;
		to.normalize_safe();
		const float dot = me->eye_orient.fvec.dot(to);
		if (dot < LOCK_CONE_COS)
			continue;
		if (collide_ray(me->eye_pos, e->eye_pos, 3, nullptr) && collide_ray(me->eye_pos, e->pos, 3, nullptr))
			continue;
		// A later entity wins a tie.
		if (dot - LOCK_CONE_COS >= best_score) {
			best_score = dot - LOCK_CONE_COS;
			best = e->handle;
		}
	}
	(void)player;
	return best;
}

} // namespace

void player_toggle_zoom(Player *player)
{
	gameplay_trace("player_toggle_zoom");
	if (!may_toggle(player, true))
		return;
	if (player->zoom_in) {
		player->zoom_out = 1;
		player->zoom_in = 0;
	} else {
		player->zoom_in = 1;
		player->zoom_out = 0;
	}
	const int w = player_get_current_weapon(player);
	if (w >= 0 && w < WEAPON_TYPES_MAX && weapon_info[w].zoom_sound >= 0) {
		stop_zoom_sound();
		zoom_sound = snd_play(weapon_info[w].zoom_sound, 0, 0.0f, 1.0f);
	}
}

void player_toggle_scanner(Player *player)
{
	gameplay_trace("player_toggle_scanner");
	if (may_toggle(player, false))
		player->scanner_on = player->scanner_on ? 0 : 1;
}

void player_toggle_lock_view(Player *player)
{
	gameplay_trace("player_toggle_lock_view");
	if (!may_toggle(player, true))
		return;
	const int w = player_get_current_weapon(player);
	// Where the player looks from counts, not where its body stands.
	Room *room = camera_get_room(player->camera_slot);
	const Vector3 *eye = camera_get_pos(player->camera_slot);
	if (room && eye && room_point_in_liquid(room, eye) && !weapon_fires_underwater(w))
		return;
	player->lock_active = 1;
	player->lock_search_timer.set(0);
}

void player_update_zoom(Player *player)
{
	const Entity *e = entity_of(player);
	const int w = player_get_current_weapon(player);
	if (!player_is_local(player) || !e || entity_is_dying(e) || player_is_viewing_monitor(player) ||
	    !weapon_has_alt_zoom(w)) {
		player_reset_zoom(player);
		return;
	}
	if (player->zoom_in) {
		if (alt_fire_held(player))
			player->zoom += frame_time * ZOOM_IN_RATE;
		else
			stop_zoom_sound();
	}
	if (player->zoom_out) {
		player->zoom -= frame_time * ZOOM_OUT_RATE;
		if (player->zoom <= 1.0f) {
			player->zoom_out = 0;
			stop_zoom_sound();
		}
	}
	if (player->zoom < 1.0f)
		player->zoom = 1.0f;
	if (player->zoom > ZOOM_MAX)
		player->zoom = ZOOM_MAX;
}

void player_update_scanner(Player *player)
{
	const Entity *e = entity_of(player);
	if (!e || !weapon_has_scanner(player_get_current_weapon(player)))
		player->scanner_on = 0;
	if (e)
		player->fpgun_fire_time += frame_time;
}

void player_update_lock(Player *player)
{
	Entity *e = entity_of(player);
	const int w = player_get_current_weapon(player);
	if (!player_is_local(player) || !e || !weapon_has_alt_lock(w)) {
		player_reset_lock(player);
		return;
	}
	if (!player->lock_active)
		return;
	if (!alt_fire_held(player)) {
		if (!player->lock_locked) {
			// Let go before the lock: an ordinary shot.
			player_fire(player, 0, true);
			player->lock_target = -1;
			player->lock_active = 0;
			return;
		}
		Weapon *shot = nullptr;
		entity_fire_primary(e, false, true, &shot, nullptr, nullptr);
		if (shot) {
			// The homing values go with this shot alone; the weapon type stays
			// as the table made it.
			shot->target_handle = player->lock_target;
			shot->homing_turn_time = LOCK_TURN_TIME;
			shot->homing_view_cone = LOCK_VIEW_CONE;
			shot->homing_scanning_range = LOCK_SCANNING_RANGE;
			shot->homing_wakeup_time = LOCK_WAKEUP_TIME;
		}
		player_reset_lock(player);
		return;
	}
	// The beeps come faster as the lock nears.
	if (player->lock_target != -1 && (!player->lock_beep_timer.valid() || player->lock_beep_timer.elapsed())) {
		snd_play(LOCK_BEEP_SOUND, 0, 0.0f, 1.0f);
		const int left = player->lock_timer.time_left();
		player->lock_beep_timer.set(left > 0 ? left / 5 : 0);
	}
	if (!player->lock_search_timer.valid() || player->lock_search_timer.elapsed()) {
		player->lock_search_timer.set(LOCK_SEARCH_MS);
		const int found = lock_search(player, e);
		if (found != player->lock_target) {
			player->lock_locked = 0;
			player->lock_target = found;
			if (found != -1) {
				player->lock_timer.set(LOCK_MS);
				player->lock_beep_timer.set(0);
			}
		}
	}
	if (player->lock_target != -1 && !player->lock_locked && player->lock_timer.valid() &&
	    player->lock_timer.elapsed()) {
		snd_play(LOCKED_SOUND, 0, 0.0f, 1.0f);
		player->lock_locked = 1;
	}
}
