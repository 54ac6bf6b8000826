/*
 * Runs a two-player game on one screen from level load to game over. Entering asks for a level
 * load; the level start then creates and spawns the local players and copies the limits from
 * splitscreen_settings into splitscreen_game. Each frame reads controls, simulates, draws the
 * divider and the views, and last ticks the clock and limits. The level start must come before the
 * first frame, because it resets the clock and the game_over flag that the tick tests.
 */
#include "gamesrc/multi/multi_splitscreen.h"

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"

SplitscreenSettings splitscreen_settings;
SplitscreenGame splitscreen_game;

namespace {

// Null for a position outside the table, so callers test the result instead of the index.
Player *local_player(int i)
{
	return i >= 0 && i < player_local_count ? player_local_table[i] : nullptr;
}

// A start that cannot go on leaves split-screen mode for the main menu.
void abandon_start(const char *why)
{
	multi_state.splitscreen = false;
	multi_state.splitscreen_pending = false;
	console_printf("%s\n", why);
	// Over the game state the level start has just asked for.
	gamestate_set(GS_MAIN_MENU, true);
}

// Resetting the handle to -1 makes a repeated call harmless: game over and leaving the state both
// come here.
void stop_announcers()
{
	for (SplitscreenAnnouncer &a : splitscreen_game.announcer) {
		if (a.handle >= 0)
			snd_stop(a.handle);
		a.handle = -1;
	}
}

void announce(int entry)
{
	SplitscreenAnnouncer &a = splitscreen_game.announcer[entry];
	// Marked as played even when the entry has no sound (-1).
	a.played = true;
	if (a.sound >= 0)
		a.handle = snd_play(a.sound, 0, 0.0f, 1.0f);
}

// Runs once per game, since multi_splitscreen_tick returns early when game_over is set. Old
// announcements are stopped before the new one starts; the other order would cut off the game-over
// sound.
void end_game()
{
	splitscreen_game.game_over = true;
	for (int i = 0; i < splitscreen_game.local_players; i++) {
		Player *p = local_player(i);
		if (!p)
			continue;
		// A player without an entity has nothing to stop firing but still leaves zoom.
		if (Entity *e = entity_from_handle(p->entity_handle))
			entity_stop_firing(e->handle, e->current_weapon);
		player_reset_zoom(p);
	}
	stop_announcers();
	announce(SPLITSCREEN_ANNOUNCE_GAME_OVER);
}

} // namespace

void multi_splitscreen_enter()
{
	multi_state.splitscreen_pending = true;
	gamestate_set(GS_LOAD_LEVEL, false);
}

void multi_splitscreen_level_start()
{
	SplitscreenGame &g = splitscreen_game;
	multi_state.splitscreen = true;
	multi_state.splitscreen_pending = false;
	g.local_players = 2;
	if (g.local_players == 2) {
		// The second player is created only when the table holds fewer than two, so one left from
		// an earlier game is reused.
		if (player_local_count < 2 && !player_create(true)) {
			abandon_start("Cannot create Player 2!");
			return;
		}
		if (Player *second = local_player(1)) {
			const int slot = camera_create(second);
			if (slot >= 0)
				second->camera_slot = slot;
		}
	}
	for (int i = 0; i < g.local_players; i++) {
		Player *p = local_player(i);
		if (!p) {
			abandon_start("Cannot create Player 2!");
			return;
		}
		Vector3 pos = {0, 0, 0};
		Matrix3 orient;
		orient.set_identity();
		multi_respawn_point_choose_for(p, &pos, &orient);
		if (!player_try_spawn_entity(p, p->entity_class, &pos, &orient, -1)) {
			abandon_start("Failed creating player entity!");
			return;
		}
	}
	if (g.local_players == 2) {
		player_set_view_layout(local_player(0), 2);
		player_set_view_layout(local_player(1), 3);
	} else {
		player_set_view_layout(local_player(0), 0);
	}
	g.current = 0;
	// Minutes become seconds: 15 gives 900.0. A limit of 0 also gives 0.0, which is why
	// no_time_limit has to keep the tick from ending the game at once.
	g.time_left = (float)splitscreen_settings.time_limit_minutes * 60.0f;
	g.no_time_limit = splitscreen_settings.time_limit_minutes == 0;
	g.no_kill_limit = splitscreen_settings.kill_limit == 0;
	g.game_over = false;
	for (SplitscreenAnnouncer &a : g.announcer)
		a.played = false;
	player_level_init();
	for (int i = 0; i < g.local_players; i++)
		player_reset_score(local_player(i));
}

void multi_splitscreen_game_enter()
{
	mouse_set_captured(true);
	key_flush();
	mouse_flush();
	game_unpause(true);
	weapon_use_multi_values();
}

void multi_splitscreen_game_leave()
{
	stop_announcers();
	mouse_set_cursor_visible(true);
	game_pause(false);
}

// As a background the game is drawn but neither reads controls nor simulates. While paused, the
// listener and ambient sounds are left alone, yet controls and game_simulate are still called.
void multi_splitscreen_frame(bool background)
{
	SplitscreenGame &g = splitscreen_game;
	if (!background) {
		if (!game_is_paused()) {
			// One listener: it follows the current player's camera.
			if (Player *p = local_player(g.current)) {
				const Vector3 *pos = camera_get_pos(p->camera_slot);
				const Matrix3 *orient = camera_get_orient(p->camera_slot);
				const Vector3 vel = {0, 0, 0};
				if (pos && orient)
					snd_set_listener(pos, &vel, orient);
			}
			ambient_sound_update_all();
		}
		if (Player *p = local_player(g.current))
			player_read_controls(p);
		gameplay_trace("game_simulate");
		game_simulate();
	}

	gr_set_color(0, 0, 0, SPLITSCREEN_BAND_ALPHA);
	gr_rect(0, SPLITSCREEN_BAND_Y, 640, SPLITSCREEN_BAND_H, gr_mode_flat_blend);
	gr_set_color(0, 0, 0, 255);
	gr_rect(0, SPLITSCREEN_LINE_TOP_Y, 640, SPLITSCREEN_LINE_H, gr_mode_flat_blend);
	gr_rect(0, SPLITSCREEN_LINE_BOTTOM_Y, 640, SPLITSCREEN_LINE_H, gr_mode_flat_blend);
	for (int i = 0; i < g.local_players; i++)
		if (Player *p = local_player(i))
			game_render(p, 0);
	// The clip is reset first so that no player's view can cut off the pause overlay.
	gr_reset_clip();
	if (game_is_paused())
		game_draw_paused();

	multi_splitscreen_tick(!background && !game_is_paused() ? frame_time : 0.0f);
}

void multi_splitscreen_tick(float seconds)
{
	SplitscreenGame &g = splitscreen_game;
	if (g.game_over)
		return;
	g.time_left -= seconds;
	// The test is strict: exactly 0.0 seconds left plays on until a later tick goes below it.
	bool over = !g.no_time_limit && g.time_left < 0.0f;
	// Checked even when seconds is 0, so a score already at the limit ends the game while paused
	// too.
	if (!g.no_kill_limit) {
		for (int i = 0; i < g.local_players; i++) {
			const Player *p = local_player(i);
			if (p && p->score && p->score->score >= splitscreen_settings.kill_limit)
				over = true;
		}
	}
	if (over)
		end_game();
}

void multi_splitscreen_begin_respawn(Player *player)
{
	gameplay_trace("multi_splitscreen_begin_respawn");
	if (!player)
		return;
	player->splitscreen_respawn_pending = true;
	player->fade_time = 0.0f;
	snd_play(SPLITSCREEN_RESPAWN_SOUND, 0, 0.0f, 1.0f);
}

bool multi_splitscreen_game_over()
{
	return splitscreen_game.game_over;
}

Entity *multi_splitscreen_current_entity()
{
	const Player *p = local_player(splitscreen_game.current);
	return p ? entity_from_handle(p->entity_handle) : nullptr;
}

int multi_splitscreen_value()
{
	return 0;
}
