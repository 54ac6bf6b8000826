/*
 * Turns the player's keys and mouse into motion and actions, and carries out the restart and load
 * choices of the popups. The bindings fill a ControlInput with movement and turning, while
 * player_process_actions handles crouching, climbing, one-off actions and letting go of the
 * trigger. Keys pumped by the frame arrive separately through gameplay_key_callback, for the menu,
 * the pause and the chat. The turn smoothing is kept in two globals from call to call, so it
 * belongs to one local player. The console commands at the top act on the local player in single
 * player only.
 */
#include "gamesrc/gameplay/gameplay_input.h"
#include "gamesrc/gamewide/gameconstants.h"

#include <cstdio>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/timer.h"
#include "ksdk/os/kstring.h"

float control_turn_smoothing_pitch = 0.0f;
float control_turn_smoothing_yaw = 0.0f;

namespace {

constexpr int KEY_PAUSE = 69;
constexpr int KEY_PAUSE_EXTENDED = 198;
// Bits carried in a key code beside the key itself; they are masked off so that Escape and pause
// work with a modifier held.
constexpr int KEY_MODIFIER_BITS = 0x7000;
// Control actions run from 0 to 60.
constexpr int CONTROL_ACTION_LAST = 60;
constexpr int ENTITY_STATE_CROUCH = 9;
constexpr int SPEED_WALK = 0;
constexpr int SPEED_RUN = 1;
// Mouse bindings 0..2 are buttons (3 and 4 are the wheel).
constexpr int MOUSE_BUTTON_COUNT = 3;

constexpr int TEXT_INVULNERABLE_OFF = 977;
constexpr int TEXT_INVULNERABLE_ON = 978;
constexpr int TEXT_ALL_WEAPONS = 979;

float clamp_unit(float v)
{
	return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// Never returns null, so the text can go straight to the trace and the HUD.
const char *localised(int id)
{
	const char *text = *xstr_get(nullptr, id);
	return text ? text : "";
}

Entity *local_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

void hud_message(int text_id)
{
	const char *text = localised(text_id);
	gameplay_trace("hud_msg_add", text);
	hud_msg_add(text, nullptr, 0, 0);
}

// The testing words act only when run (not when listed or asked for their
// status) and only in single player.
bool cheat_may_run()
{
	return console_mode_run && !multi_is_active();
}

void cmd_invulnerable()
{
	if (!cheat_may_run())
		return;
	Entity *e = local_entity();
	if (!e)
		return;
	// Toggles the player, then copies the result to the vehicle instead of toggling that too. If
	// the two had differed beforehand, a second toggle would keep them apart.
	e->flags ^= OF_INVULNERABLE;
	bool on = (e->flags & OF_INVULNERABLE) != 0;
	if (entity_in_vehicle(e)) {
		if (Entity *vehicle = entity_from_handle(e->host_handle)) {
			if (on)
				vehicle->flags |= OF_INVULNERABLE;
			else
				vehicle->flags &= ~OF_INVULNERABLE;
		}
	}
	hud_message(on ? TEXT_INVULNERABLE_ON : TEXT_INVULNERABLE_OFF);
}

void cmd_all_weapons()
{
	if (!cheat_may_run())
		return;
	hud_message(TEXT_ALL_WEAPONS);
	weapon_give_all(local_entity());
}

void cmd_fly()
{
	if (cheat_may_run() && player_local)
		player_toggle_fly(player_local);
}

void cmd_camera_first_person()
{
	if (cheat_may_run() && player_local)
		camera_set_first_person(player_local->camera_slot);
}

void cmd_camera_floating()
{
	if (cheat_may_run() && player_local)
		camera_set_floating(player_local->camera_slot);
}

void cmd_camera_third_person()
{
	if (cheat_may_run() && player_local)
		camera_set_third_person(player_local->camera_slot);
}

// Unlisted: an empty help text keeps them out of the command list.
ConsoleCommand invulnerable_command("quorbanestix", "", cmd_invulnerable);
ConsoleCommand all_weapons_command("tralfonix", "", cmd_all_weapons);
ConsoleCommand fly_command("wumplo", "", cmd_fly);
ConsoleCommand camera1_command("camera1", "", cmd_camera_first_person);
ConsoleCommand camera2_command("camera2", "", cmd_camera_floating);
ConsoleCommand camera3_command("camera3", "", cmd_camera_third_person);

} // namespace

// The pause test comes after the key is handled, so a key that pauses the game is not also typed
// into the chat, while one that ends the pause is passed on if the chat is open.
void gameplay_key_callback(int key)
{
	gameplay_handle_key(key);
	if (!game_is_paused() && multi_chat_is_active())
		multi_chat_key_callback(key);
}

void gameplay_handle_key(int key)
{
	switch (key & ~KEY_MODIFIER_BITS) {
	case KEY_ESC:
		// Pushed on top of the game state, whereas gameplay_popup_main_menu sets the menu state in
		// its place.
		gamestate_push(GS_MAIN_MENU, false, false);
		break;
	case KEY_PAUSE:
	case KEY_PAUSE_EXTENDED:
		// A running cutscene swallows the pause key, whether or not the game is paused.
		if (cutscene_is_running())
			break;
		if (game_is_paused())
			game_unpause(true);
		else
			game_pause(true);
		break;
	default: break;
	}
}

float control_turn_smooth(float *smoothing, float input)
{
	float s = clamp_unit(*smoothing + 0.125f * input);
	if (input == 0.0f || (input > 0.0f) != (s > 0.0f))
		s = 0.0f;
	*smoothing = s;
	return s;
}

// Slows the mouse as the view zooms in. At zoom 2, k is 30/11, about 2.73, and the sensitivity is
// divided by that. Below a zoom of about 1.37, k is under 1 and is ignored, since dividing by it
// would speed the mouse up. The quarter speed of an active scope applies only when there is no
// zoom above 1.
float control_zoom_sensitivity(float sensitivity, float zoom, bool scope_active)
{
	if (zoom > 1.0f) {
		float k = (zoom - 1.0f) * 30.0f / 11.0f;
		if (k > 1.0f)
			sensitivity /= k;
	} else if (scope_active) {
		sensitivity *= 0.25f;
	}
	return sensitivity;
}

// Overwrites the movement and the turn on each call, so nothing is carried over except the
// smoothing. The mouse goes down one of two paths: direct turns in radians, or a share added to
// the key turn that physics treats as a wished rotation.
void player_controls_to_motion(Player *player, ControlBindings *b, ControlInput *r, bool jump_is_up,
			       bool crouch_is_down)
{
	auto a = [b](int control) { return control_axis_value(b, control); };

	r->move_input.x = a(CONTROL_SLIDE_RIGHT) - a(CONTROL_SLIDE_LEFT);
	r->move_input.y = a(CONTROL_SLIDE_UP) - a(CONTROL_SLIDE_DOWN);
	if (jump_is_up)
		r->move_input.y += a(CONTROL_JUMP);
	if (crouch_is_down)
		r->move_input.y -= a(CONTROL_CROUCH);
	r->move_input.z = a(CONTROL_FORWARD) - a(CONTROL_BACKWARD);

	float pitch_in = a(CONTROL_LOOK_UP) - a(CONTROL_LOOK_DOWN);
	float yaw_in = a(CONTROL_TURN_RIGHT) - a(CONTROL_TURN_LEFT);
	float pitch = control_turn_smooth(&control_turn_smoothing_pitch, pitch_in);
	float yaw = control_turn_smooth(&control_turn_smoothing_yaw, yaw_in);
	// Keys pitch at half the rate they yaw, and they never ask for a roll.
	r->rot_input = {pitch * 0.5f, yaw, 0.0f};

	int axes[CONTROL_AXIS_MAPS];
	control_mouse_axes(b, axes);
	float dx = (float)axes[0];
	float dy = (float)axes[1];
	// Here the mouse counts are an angle and need no frame time: at sensitivity 1 and no zoom, 10
	// counts turn the entity 0.1 radians.
	if (r->direct_turn) {
		float s = control_zoom_sensitivity(b->mouse_sensitivity * 0.01f, player_get_zoom(player),
						   player && player->scope_active);
		r->pending_turn_y = s * dx;
		r->pending_turn_x = s * -dy;
	} else {
		// Cleared so that turns left from a frame with direct turning are not applied again.
		r->pending_turn_y = 0.0f;
		r->pending_turn_x = 0.0f;
		// The frame time is held at 1/120 s or more; a zero one moves nothing.
		if (frame_time > 0.0f) {
			// Dividing by the frame time turns counts into a speed, so the same hand movement asks
			// for the same rate at any frame rate. At sensitivity 1 and 1/60 s, k is 6000, and 10
			// counts give 60000 / 65536, about 0.92 of a full yaw.
			float k = b->mouse_sensitivity * 100.0f / frame_time;
			const float scale = 1.0f / 65536.0f;
			r->rot_input.y += clamp_unit(dx * k * scale);
			r->rot_input.x += clamp_unit(-dy * k * scale * 0.5f);
		}
	}
}

void player_controls_from_bindings(Player *player, ControlInput *input)
{
	if (!input || !player)
		return;
	player_controls_to_motion(player, &player->controls, input, player->jump_is_up, player->crouch_is_down);
}

// When paused or in limbo the record is left untouched, not cleared; player_controls_reset does
// the clearing.
void player_do_local_controls(Player *player, ControlInput *input)
{
	if (game_is_paused())
		return;
	if (multi_is_client() && multi_local_player_in_limbo())
		return;
	player_controls_from_bindings(player, input);
}

// Leaves direct_turn alone, as it is a mode and not a request for this frame.
void player_controls_reset(ControlInput *input)
{
	input->rot_input = {0, 0, 0};
	input->move_input = {0, 0, 0};
	input->pending_turn_y = 0.0f;
	input->pending_turn_x = 0.0f;
}

// Tells whether a control is held, without using up its presses as control_is_active does. An open
// console hides the keys but not the mouse buttons, and a control bound to the wheel is never
// held.
bool control_is_down(ControlBindings *b, int index)
{
	if (!b || index < 0 || index >= b->count)
		return false;
	const ControlBinding &c = b->controls[index];
	if (!console_is_open()) {
		for (int key : {(int)c.key1, (int)c.key2}) {
			if (key >= 0 && key_is_down(key))
				return true;
		}
	}
	return c.mouse >= 0 && c.mouse < MOUSE_BUTTON_COUNT && mouse_button_down(c.mouse);
}

void player_process_actions(Player *player, ControlInput *r)
{
	if (!player || !r)
		return;
	ControlBindings *b = &player->controls;
	Entity *e = entity_from_handle(player->entity_handle);
	// The entity must also name this player as its controller; otherwise movement, crouching and
	// trigger release are skipped, though actions still run.
	bool own = e && e->controller == player;

	if (own) {
		const Vector3 &m = r->move_input;
		const Vector3 &t = r->rot_input;
		if (m.x != 0.0f || m.y != 0.0f || m.z != 0.0f)
			e->last_move_time = level_time;
		// A turn either way counts, by the mouse as by the keys.
		if (t.x != 0.0f || t.y != 0.0f || t.z != 0.0f || r->pending_turn_y != 0.0f || r->pending_turn_x != 0.0f)
			e->last_turn_time = level_time;

		if (ClimbRegion *region = level_find_climb_region(&e->pos)) {
			bool climbed_last = region == e->last_climb_region;
			// An entity that is neither running nor climbing can't grab the region it climbed
			// last, so one that has let go in mid-air is not caught again at once. It can still
			// grab a different region, or the same one after it is running again.
			if (!entity_is_climbing(e) && !(!entity_is_run_or_climb(e) && climbed_last))
				entity_grab_climb_region(e, region);
		} else if (entity_is_climbing(e)) {
			// Still climbing but outside any region: the climb ends here.
			entity_restore_movemode(e);
		} else if ((entity_is_running(e) || entity_is_walking(e) || entity_is_falling(e)) &&
			   !player->crouch_toggle && !multi_chat_is_active()) {
			// Hold-to-crouch only: with the toggle option on, or while chatting, this branch is
			// not entered and the stance stays as it is.
			bool held = control_is_down(b, CONTROL_CROUCH);
			if (held && !player->crouched && player_can_crouch(player)) {
				entity_crouch(e);
				player->crouched = 1;
				entity_set_move_speed(e, SPEED_WALK);
				entity_play_state(e, ENTITY_STATE_CROUCH, 0.25f);
			} else if (!held && player->crouched && entity_uncrouch(e)) {
				player->crouched = 0;
				entity_set_move_speed(e, SPEED_RUN);
			}
		}
	}

	// Each control is asked once per frame: asking consumes its presses.
	bool active[CONTROL_ACTION_LAST + 1] = {};
	bool asked = false;
	if (!game_is_paused()) {
		asked = true;
		for (int c = 0; c <= CONTROL_ACTION_LAST; c++) {
			bool pressed = false;
			active[c] = control_is_active(b, c, &pressed);
			if (active[c])
				player_do_action(player, c, pressed);
		}
	}

	if (!own)
		return;
	// Reuses the loop's answer, since asking twice would find the press already consumed. While
	// paused the loop did not run, so the control is asked here and a release still stops the
	// weapon.
	bool primary = asked ? active[CONTROL_FIRE_PRIMARY] : control_is_active(b, CONTROL_FIRE_PRIMARY);
	bool alternate = asked ? active[CONTROL_ALT_FIRE] : control_is_active(b, CONTROL_ALT_FIRE);
	// Read after the actions above have run, so it reflects a fire mode they may have just
	// changed.
	bool alt_mode = (player->flags & PLAYER_FLAG_ALT_FIRE) != 0;
	if (!primary) {
		if (entity_in_vehicle(e)) {
			Entity *vehicle = entity_from_handle(e->host_handle);
			if (vehicle && obj_is_local_player_or_vehicle(vehicle) &&
			    entity_weapon_is_firing(vehicle->handle, vehicle->current_weapon))
				entity_stop_firing(vehicle->handle, vehicle->current_weapon);
		}
		// Each trigger stops only its own mode: releasing the primary one must not cut off a
		// continuous alternate fire, and the other way round.
		if (weapon_is_continuous(e->current_weapon, false) && !alt_mode)
			entity_stop_firing(e->handle, e->current_weapon);
	}
	if (!alternate && weapon_is_continuous(e->current_weapon, true) && alt_mode)
		entity_stop_firing(e->handle, e->current_weapon);
}

void gameplay_popup_main_menu()
{
	gamestate_set(GS_MAIN_MENU, false);
}

// Picks by priority: either training level restarts at the first one, the glass house restarts
// itself, then comes the level option if its name is accepted, then the default. So "train02.bcl"
// gives "train01.bcl" even when an option is present. A null current name or option just falls
// through, and a name too long for the buffer is cut short.
void gameplay_restart_level_name(const char *current, const char *level_option, char *out, int out_size)
{
	// Otherwise the game's first level, the one New Game starts.
	const char *name = game_constants.first_level_filename;
	char from_option[260];
	if (current && (cstr_compare_nocase(current, "train01.bcl") == 0 || cstr_compare_nocase(current, "train02.bcl") == 0))
		name = "train01.bcl";
	else if (current && cstr_compare_nocase(current, "glass_house.bcl") == 0)
		name = "glass_house.bcl";
	else if (level_option && game_level_name_from_outside(level_option, from_option, sizeof from_option))
		name = from_option;
	snprintf(out, (size_t)out_size, "%s", name);
}

void gameplay_popup_restart()
{
	char level[260];
	gameplay_restart_level_name(level_current_name(), cmdline_level.found() ? cmdline_level.arg() : nullptr, level,
				    sizeof level);
	// The name was copied to a local buffer first, so whatever starting a new game resets can't
	// change which level is queued.
	game_start_new();
	level_queue_load(level, "");
}

void gameplay_popup_load_last()
{
	char save[260];
	// Copied for the same reason: the name must hold through the calls below.
	snprintf(save, sizeof save, "%s", game_last_save_name());
	SaveSummary summary;
	// With no last save, or one whose summary can't be read, nothing is queued and the state does
	// not change.
	if (!save[0] || !sr_read_save_summary(save, &summary))
		return;
	// The level comes from the save's own summary, so the two match, and it is queued before the
	// state that loads it is set.
	level_queue_load(summary.level_filename, save);
	gamestate_set(GS_LOAD_LEVEL, false);
}
