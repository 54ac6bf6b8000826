/*
 * Runs the in-game state: entering and leaving it, one frame of it, and the world step. A frame
 * places the sound listener, reads the controls into the player's motion, steps the world and then
 * renders, so input acts in the same frame it is read. A background frame skips the listener, the
 * controls and the step but still draws; a dedicated server does nothing but step. The step walks
 * a fixed table of functions, with a condition on each entry, and they share frame_time and the
 * level record.
 */
#include "gamesrc/gameplay/gameplay.h"

#include "gamesrc/delvex/delvex_debris.h"
#include "g_solid/texanim.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/effects/explosion.h"
#include "gamesrc/effects/impact.h"
#include "gamesrc/effects/youfired.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/gameplay/gameplay_input.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/item/item.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/trail.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/bink_player/bink_player.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/timer.h"
#include "gamesrc/gamewide/gamesound.h"

// References into the level record, not copies: writing to one changes the record itself, so the
// two can't drift apart.
float &level_time = level_globals.level_time;
float &game_time = level_globals.play_time;
float &level_countdown = level_globals.countdown;
uint32_t level_flags = 0;
int gameplay_music_at_leave = -1;
bool game_completed = false;

namespace {

GameplayTrace trace_hook = nullptr;

// ---- The world step's own parts ----

void advance_level_clocks()
{
	// Runs first in the step table, so the later steps see this frame's time.
	level_time += frame_time;
	game_time += frame_time;
	if (level_countdown > 0.0f) {
		level_countdown -= frame_time;
		// A countdown that lands exactly on 0 has expired too: otherwise it
		// would stop running without ever reporting its end.
		if (level_countdown <= 0.0f) {
			// Held at 0, which fails the outer test from the next step on, so the flag is raised
			// once per countdown. With 0.02 s left and a frame of 0.03 s the value drops to -0.01,
			// is set to 0 and the flag goes up.
			level_countdown = 0.0f;
			level_flags |= LEVEL_FLAG_COUNTDOWN_EXPIRED;
		}
	}
}

void update_level_lights()
{
	PtrArray &lights = level_globals.lights;
	for (int i = 0; i < lights.count; i++)
		level_light_update_flicker(static_cast<LevelLight *>(lights.data[i]), frame_time);
}

void animate_level_textures()
{
	texanim_do_frame(level_globals.solid, frame_time);
}

// The emitters of rooms drawn last frame; the world step runs this twice.
void update_level_emitters()
{
	PtrArray &emitters = level_globals.emitters;
	for (int i = 0; i < emitters.count; i++) {
		auto *e = static_cast<ParticleEmitter *>(emitters.data[i]);
		// Emitters in rooms that were not drawn are passed over, which leaves them as they were
		// until their room is seen again.
		if (emitter_room_visible(e))
			emitter_update(e);
	}
}

void move_particles()
{
	particle_move_all(frame_time);
}

void process_level_bolts()
{
	PtrArray &bolts = level_globals.bolts;
	for (int i = 0; i < bolts.count; i++) {
		auto *b = static_cast<BoltEmitter *>(bolts.data[i]);
		if (bolt_room_visible(b))
			bolt_process_all(b);
	}
}

void turn_sky()
{
	// Only a positive speed turns the sky. The rotation is rebuilt from the angle just advanced,
	// so the angle must change first.
	if (level_globals.sky_rotation_speed > 0.0f) {
		level_globals.sky_angle += level_globals.sky_rotation_speed * frame_time;
		level_sky_rotation(&level_globals.sky_rotation);
	}
}

enum StepWhen {
	ALWAYS,
	MULTI,         // only in multiplayer
	NOT_CLIENT,    // not on a multiplayer client
	NOT_DEDICATED, // not on a dedicated server
};

// One row of the step table: the name goes to the trace just before the function runs, and the
// condition is tested anew in each step, since the multiplayer role can change between steps.
struct SimulateStep {
	const char *name;
	void (*run)();
	StepWhen when;
};

// Everything after the pause test, in order.
const SimulateStep world_steps[] = {
	{"level_clocks", advance_level_clocks, ALWAYS},
	{"entity_frame_list_clear", entity_frame_list_clear, ALWAYS},
	{"obj_move_all", obj_move_all, ALWAYS},
	{"level_light_update_flicker", update_level_lights, ALWAYS},
	// Delayed ambient sounds start here once their time has come.
	{"ambient_sound_update_all", ambient_sound_update_all, ALWAYS},
	{"texanim_do_frame", animate_level_textures, ALWAYS},
	{"level_emitters", update_level_emitters, ALWAYS},
	{"impact_fx_update", impact_fx_update, ALWAYS},
	{"weapon_update_stuck", weapon_update_stuck, ALWAYS},
	{"item_update_respawns", item_update_respawns, NOT_CLIENT},
	{"camera_update_all", camera_update_all, ALWAYS},
	{"item_limit_dropped", item_limit_dropped, ALWAYS},
	{"event_process_all", event_process_all, ALWAYS},
	{"kclip_process_all", kclip_process_all, ALWAYS},
	{"level_liquid_change_update", level_liquid_change_update, ALWAYS},
	{"trigger_process_all", trigger_process_all, ALWAYS},
	{"monitor_update_all", monitor_update_all, ALWAYS},
	{"youfired_update_all", youfired_update_all, ALWAYS},
	{"gib_age_smears", gib_age_smears, ALWAYS},
	{"trail_process_all", trail_process_all, ALWAYS},
	{"explosion_process_all", explosion_process_all, ALWAYS},
	{"fire_frame", fire_frame, ALWAYS},
	{"particle_move_all", move_particles, ALWAYS},
	{"glass_update_shards", glass_update_shards, NOT_DEDICATED},
	{"delvex_debris_do_frame", delvex_debris_do_frame, NOT_DEDICATED},
	{"player_do_frame_all", player_do_frame_all, NOT_DEDICATED},
	{"emitter_process_all", emitter_process_all, ALWAYS},
	// Again: an emitter in a drawn room is updated twice per step.
	{"level_emitters", update_level_emitters, ALWAYS},
	{"bolt_process_all", process_level_bolts, ALWAYS},
	{"level_sky_rotation", turn_sky, ALWAYS},
	{"multi_history_advance_all", multi_history_advance_all, MULTI},
};

// NOT_CLIENT also holds in single player, as it only asks that this machine is not a client.
bool step_applies(StepWhen when)
{
	switch (when) {
	case MULTI: return multi_is_active();
	case NOT_CLIENT: return !multi_is_client();
	case NOT_DEDICATED: return !game_settings.dedicated;
	default: return true;
	}
}

// The local player's entity, or null.
Entity *local_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

} // namespace

void gameplay_set_trace(GameplayTrace trace)
{
	trace_hook = trace;
}

void gameplay_trace(const char *step, const char *detail)
{
	if (trace_hook)
		trace_hook(step, detail);
}

void gameplay_enter(int prev_state)
{
	// Forgets the music noted by the last leave, so the value only means something between leaving
	// the state and entering it again.
	gameplay_music_at_leave = -1;
	mouse_set_captured(true);
	mouse_enable_recentre();
	mouse_flush();
	mouse_flush();
	// Keys pressed while a level change was stored carry into the new level.
	if (prev_state != GS_STORE_AND_LOAD_LEVEL)
		key_flush();
	game_unpause(true);
	menu_music_fade_out();
	snd_pause_all(false, -1);
	if (multi_is_client())
		multi_send_client_in_game();
}

void gameplay_leave(int)
{
	// Noted before the sounds are paused below, so it names what was playing during the game.
	gameplay_music_at_leave = music_get_current();
	// Without this a weapon held firing would stay so while no controls are read to release it.
	if (Entity *e = local_entity())
		entity_stop_firing(e->handle, e->current_weapon);
	mouse_disable_recentre();
	mouse_set_cursor_visible(true);
	snd_pause_all(true, -1);
	game_pause(false);
}

void gameplay_do_frame(bool background)
{
	// A client that no longer hears from the server is treated as in the background: the world
	// holds still but the picture is still drawn.
	if (multi_is_client() && multi_server_updates_stalled() && gamestate_current() == GS_IN_GAME)
		background = true;
	// Returns before any camera, input or drawing code, and steps the world even when the frame is
	// a background one.
	if (game_settings.dedicated) {
		gameplay_trace("game_simulate");
		game_simulate();
		return;
	}

	Vector3 listener_pos = {0, 0, 0};
	const Vector3 listener_vel = {0, 0, 0};
	Matrix3 listener_orient;
	listener_orient.set_identity();
	// Camera slot 0 stands in when there is no local player. A camera without a position or
	// orientation leaves the origin and the identity set above.
	int camera = player_local ? player_local->camera_slot : 0;
	if (const Vector3 *p = camera_get_pos(camera))
		listener_pos = *p;
	if (const Matrix3 *o = camera_get_orient(camera))
		listener_orient = *o;

	// An open popup keeps keys from the game's callback, but the world below may still step.
	if (!popup_is_active()) {
		gameplay_trace("game_input_pump");
		game_input_pump(gameplay_key_callback);
	}

	if (!background) {
		if (!game_is_paused()) {
			// While the player looks through a monitor the camera is elsewhere, so the sound is
			// heard from the entity's own eyes.
			if (player_local && player_is_viewing_monitor(player_local)) {
				if (Entity *e = local_entity()) {
					listener_pos = e->eye_pos;
					listener_orient = e->eye_orient;
				}
			}
			gameplay_trace("snd_set_listener");
			snd_set_listener(&listener_pos, &listener_vel, &listener_orient);
		}
		// Must come before game_simulate, which consumes the motion asked for here. It is called
		// while paused too; game_simulate then makes its own pause test.
		gameplay_trace("player_read_controls");
		player_read_controls(player_local);
		gameplay_trace("game_simulate");
		game_simulate();
	}
	gameplay_trace("gameplay_prerender");
	gameplay_prerender();
	gameplay_trace("game_render");
	game_render(player_local, 0);
}

void game_simulate()
{
	// Sits ahead of the pause test, so in multiplayer the interpolation goes on even when the
	// world steps do not.
	if (multi_is_active()) {
		gameplay_trace("multi_interpolate_all");
		multi_interpolate_all();
	}
	if (game_is_paused())
		return;
	// A client in limbo steps nothing, except at the end of a multiplayer level.
	if (multi_is_client() && multi_local_player_in_limbo() && gamestate_current() != GS_MULTI_LEVEL_END)
		return;
	for (const SimulateStep &s : world_steps) {
		if (!step_applies(s.when))
			continue;
		gameplay_trace(s.name);
		s.run();
	}
}

void gameplay_end_game()
{
	// Set before the credits start, because they read it. The sounds are stopped before the movie
	// plays, so none carry on under it.
	game_completed = true;
	snd_pause_all(true, -1);
	snd_stop_all();
	movie_play("end.bik");
	endgame_start("call_credits");
}
