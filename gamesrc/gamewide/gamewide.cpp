/*
 * Holds services used across the game: key and mouse polling, the cursor and page flip, pause,
 * screenshots, explosions, difficulty, save names and three console commands. State sits in
 * file-level variables that one call sets and another reads. A screenshot is requested in
 * game_screenshot_name and written later by game_write_screenshot. game_pause stops sound, frame
 * time and the game clock until game_unpause starts them again, and the forced flag decides which
 * call may end the pause.
 */
#include "gamesrc/gamewide/gamewide.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/numeric.h"
#include "ksdk/os/os.h"
#include "ksdk/os/timer.h"
#include "gamesrc/gamewide/gamesound.h"

namespace {

constexpr int SCREENSHOT_NAMES_PER_DAY = 1000;
// An index for snd_play, and so the place of an entry in sounds.tbl, counted from 0.
constexpr int SOUND_NO_SCREENSHOT = 2;
// Below this strength at the player an explosion does not shake the view.
constexpr float SHAKE_THRESHOLD = 25.0f;
constexpr int TEXT_USAGE = 886;
constexpr int TEXT_SCREENSHOT_FORMAT = 894;
constexpr int TEXT_LEVEL_NAME = 920;

bool paused = false;
bool pause_forced = false;

bool screenshot_tga = false;
bool screenshot_pending = false;
char screenshot_name[FILE_MAX_PATH] = "";

// difficulty is the level in force, chosen_difficulty the one last picked. game_use_difficulty
// changes the first alone, so the pick is not lost.
int difficulty = 1;
int chosen_difficulty = 1;

char save_folder[FILE_MAX_PATH] = "";
char last_save[FILE_MAX_PATH] = "";

LabelGadget paused_label;

bool cursor_loaded = false;
int cursor_bitmap = -1;

const char *localised(int id)
{
	// xstr_get returns the address of the text pointer, and a null text is turned into an empty
	// string because the callers format it.
	const char *text = *xstr_get(nullptr, id);
	return text ? text : "";
}

void print_usage(const char *usage)
{
	console_printf("%s\n", localised(TEXT_USAGE));
	console_print(usage);
}

void print_level_usage()
{
	char usage[64 + XSTR_MAX_TEXT];
	snprintf(usage, sizeof usage, "     level <%s>\n", localised(TEXT_LEVEL_NAME));
	print_usage(usage);
}

// Only a multiplayer server changes levels, and only to one that suits its
// game type. The name comes from a person or a script: it is reduced to a bare
// level name, so it can name nothing outside the game's data, and a name that
// cannot be made into one counts as missing.
void cmd_level()
{
	if (console_mode_help)
		print_level_usage();
	if (!console_mode_run)
		return;
	console_get_arg(CONARG_WORD | CONARG_END, true);
	if (!multi_is_active()) {
		console_print("level: no multiplayer game is running; only its server changes levels.\n");
		return;
	}
	char name[FILE_MAX_NAME + 1];
	// The end of the arguments is tested first, so console_arg_text is not used when no name was
	// typed.
	if ((console_arg_kind & CONARG_END) || !game_level_name_from_outside(console_arg_text, name, (int)sizeof name)) {
		print_level_usage();
		return;
	}
	FileHandle where;
	if (!file_locate(&where, name, PATH_TYPE_SEARCH_ALL)) {
		console_printf("Couldn't find file '%s'\n", name);
	} else if (!multi_is_server()) {
		console_print("Sorry, only the server can change levels.\n");
	} else {
		gameplay_trace("multi_level_matches_game_type", name);
		if (multi_level_matches_game_type(name, multi_state.game_type)) {
			gameplay_trace("multi_server_change_level", name);
			multi_server_change_level(name);
		} else {
			console_print("Sorry, that level doesn't match the current game type.\n");
		}
	}
}

void cmd_quit()
{
	if (console_mode_run)
		gamestate_set(GS_QUIT, false);
	if (console_mode_help)
		print_usage("     quit\n");
}

void cmd_dump_tga()
{
	if (console_mode_run) {
		screenshot_tga = !screenshot_tga;
		// The format comes from the string table; the type-safe formatter
		// cannot be led astray by what it holds.
		console_print(format_debug_text(localised(TEXT_SCREENSHOT_FORMAT), screenshot_tga ? "TGA" : "JPG"));
	}
	if (console_mode_help)
		print_usage("     dump_tga\n");
}

ConsoleCommand level_command("level", "Loads a new level", cmd_level);
ConsoleCommand quit_command("quit", "Quit the game", cmd_quit);
ConsoleCommand dump_tga_command("dump_tga", "Write .tga or .jpg files when PrintScreen pressed", cmd_dump_tga);

} // namespace

// ---- screens and frame ----

void game_input_pump(void (*key_callback)(int key))
{
	// Another program has the focus: the game waits, its clock stopped.
	if (!os_is_active()) {
		game_time_pause();
		os_sleep(1000);
		game_time_resume();
	}
	mouse_update();
	if (console_is_open())
		return;
	// Drains the whole key queue. The callback also gets the closing 0, so it runs at least once
	// per drain and must accept that value. Print screen passes null because the request alone is
	// wanted, not the path.
	for (;;) {
		int k = key_inkey();
		if (key_callback)
			key_callback(k);
		if (k == 0)
			break;
		if (k == CONSOLE_KEY)
			console_open();
		if (k == KEY_PRINTSCREEN)
			game_screenshot_name(nullptr);
	}
}

void game_flush_input()
{
	key_flush();
	mouse_flush();
}

void game_draw_cursor()
{
	if (!cursor_loaded) {
		// Set before the load so that a missing file is looked for once, not on each draw.
		cursor_loaded = true;
		// Without the file there is no cursor bitmap: the cross stands in.
		FileHandle where;
		if (file_locate(&where, "cursor.tga", PATH_TYPE_SEARCH_ALL))
			cursor_bitmap = bm_load("cursor.tga", PATH_TYPE_SEARCH_ALL, 0);
	}
	int x = 0, y = 0;
	mouse_get_pos(&x, &y, nullptr);
	if (cursor_bitmap > 0) {
		gr_set_color(255, 255, 255, 255);
		gr_bitmap(cursor_bitmap, x, y, gr_mode_bitmap_tinted);
	} else {
		const float fx = (float)x, fy = (float)y;
		gr_set_color(96, 160, 0, 255);
		gr_line(fx - 1, fy - 1, fx + 1, fy - 1, gr_mode_flat);
		gr_line(fx - 1, fy + 1, fx + 1, fy + 1, gr_mode_flat);
		gr_line(fx - 4, fy, fx + 4, fy, gr_mode_flat);
		gr_line(fx, fy - 4, fx, fy + 4, gr_mode_flat);
	}
	gr_set_color(255, 255, 255, 255);
}

void game_flip()
{
	if (game_settings.dedicated)
		return;
	if (!mouse_is_captured())
		game_draw_cursor();
	gr_flip();
}

// ---- main-loop frame ----

void game_multi_frame()
{
	multi_do_frame();
	if (!multi_is_active())
		return;
	xfer_do_frame();
	// A level under a menu keeps running for the other players.
	if (gamestate_current() != GS_IN_GAME && !multi_local_player_in_limbo() && level_is_loaded())
		game_simulate();
}

// ---- pause ----

void game_pause(bool forced)
{
	// Multiplayer is not paused, since the other players go on. A second call while paused changes
	// nothing, so a forced pause does not take over a plain one.
	if (paused || multi_is_active())
		return;
	paused = true;
	pause_forced = forced;
	snd_pause_all(true, -1);
	frametime_pause_total();
	timestamp_pause_game_clock();
	if (player_local)
		player_set_viewing_monitor(player_local);
}

void game_unpause(bool forced)
{
	// A forced pause ends only with forced true; a plain pause ends with either.
	if (!paused || (pause_forced && !forced))
		return;
	paused = false;
	pause_forced = false;
	snd_pause_all(false, -1);
	frametime_resume_total();
	timestamp_resume_game_clock();
	// The pause set the viewing flag itself; it stays only while the player
	// really looks through a monitor (the object in use).
	if (player_local && player_local->used_object == -1)
		player_clear_viewing_monitor(player_local);
}

bool game_is_paused()
{
	return paused;
}

void game_time_pause()
{
	timestamp_pause_game_clock();
}

void game_time_resume()
{
	timestamp_resume_game_clock();
}

void game_draw_paused()
{
	const int state = gamestate_current();
	if (state != GS_IN_GAME && state != GS_BOMB_DEFUSE)
		return;
	// Made on first use and kept. Positions are for a 640 by 480 screen: a label 100 wide and 20
	// high goes to x 270, y 166, which is 64 above the middle.
	if (paused_label.bitmap < 0) {
		paused_label.create(nullptr, 0, 0, "PAUSED", game_settings.large_font);
		paused_label.x = (640 - paused_label.w) / 2;
		paused_label.y = (480 - paused_label.h) / 2 - 64;
		paused_label.highlight();
	}
	// Darkened first, so the label drawn afterwards is not dimmed.
	game_darken_screen(true, 1.0f);
	paused_label.draw();
}

void game_darken_screen(bool whole_screen, float strength)
{
	float a = strength * 128.0f;
	// Strength 1 gives alpha 128, about half dark; 2 gives 256, which is cut to 255. Zero or less
	// gives 0.
	int alpha = a >= 255.0f ? 255 : (a > 0.0f ? (int)a : 0);
	gr_set_color(0, 0, 0, alpha);
	if (whole_screen)
		gr_rect(0, 0, gr_screen_width(), gr_screen_height(), gr_mode_flat_blend);
	else
		gr_rect(0, 0, gr_clip_width(), gr_clip_height(), gr_mode_flat_blend);
}

// ---- screenshots ----

void game_screenshot_name(char *dest)
{
	// "mm/dd/yy": the month's and the day's two digits.
	char date[16] = "";
	os_get_date_text(date);
	char base[16];
	// A date of "12/31/99" gives 1231_screen, and the loop below tries 1231_screen000.jpg onwards.
	// The year is not used, so files from the same day of another year take up names too.
	snprintf(base, sizeof base, "%c%c%c%c_screen", date[0], date[1], date[3], date[4]);
	// Both extensions are four characters long, which the cut at the end of this function depends
	// on.
	const char *extension = screenshot_tga ? ".tga" : ".jpg";

	char name[64];
	bool free_name = false;
	for (int n = 0; n < SCREENSHOT_NAMES_PER_DAY && !free_name; n++) {
		snprintf(name, sizeof name, "%s%03d%s", base, n, extension);
		FileHandle where;
		free_name = !file_locate(&where, name, PATH_TYPE_SEARCH_ALL, FILE_OWN_FILE);
	}
	if (!free_name) {
		gameplay_trace("snd_play", "2");
		snd_play(SOUND_NO_SCREENSHOT, 0, 0.0f, 1.0f);
		const char *text = "No free screenshot filenames found... maybe you should delete some of those 1000 jpgs!";
		gameplay_trace("hud_msg_add", text);
		hud_msg_add(text, nullptr, 0, 0);
		return;
	}
	if (dest && !file_make_write_path(0, name, dest, FILE_MAX_PATH))
		dest[0] = 0;
	// The writer adds the extension back for the format in force then.
	snprintf(screenshot_name, sizeof screenshot_name, "%.*s", (int)strlen(name) - 4, name);
	// The picture is taken later, in game_write_screenshot. A second request before that replaces
	// this one, and one file is written.
	screenshot_pending = true;
}

void game_write_screenshot()
{
	if (!screenshot_pending)
		return;
	// The clock stands still so that the time spent on writing does not count as game time.
	game_time_pause();
	gr_screenshot(screenshot_name, !screenshot_tga, PATH_TYPE_SEARCH_ALL);
	screenshot_pending = false;
	game_time_resume();
}

bool game_screenshot_tga()
{
	return screenshot_tga;
}

void game_set_screenshot_tga(bool tga)
{
	screenshot_tga = tga;
}

const char *game_pending_screenshot()
{
	return screenshot_pending ? screenshot_name : "";
}

// ---- explosions ----

void game_explosion(int clip_type, Room *room, const Vector3 *prev_pos, const Vector3 *pos, float size,
		    float strength, const Matrix3 *orient)
{
	if (!pos)
		return;
	if (clip_type >= 0) {
		gameplay_trace("kclip_play");
		kclip_play(clip_type, room, prev_pos, pos, size, -1, orient, true);
	}
	// With size 10, strength 50 and no clip the power is 500. A player 10 away feels 500 / 10 =
	// 50, above the threshold, so a is 0.05 and its root about 0.22; at 20 away it is 25 and the
	// view stays still.
	const float power = size * strength * (clip_type >= 0 ? kclip_get_damage(clip_type) : 1.0f);

	if (player_local) {
		if (const Entity *e = entity_from_handle(player_local->entity_handle)) {
			const float d = vec_dist(e->pos, *pos);
			// Below distance 1 the power is taken whole, as dividing by a small distance would
			// make it shoot up.
			const float v = d >= 1.0f ? power / d : power;
			if (v > SHAKE_THRESHOLD) {
				float a = v * 0.001f;
				a = a < 0.0f ? 0.0f : (a > 0.99f ? 0.99f : a);
				char detail[64];
				snprintf(detail, sizeof detail, "%d %g %g", player_local->camera_slot, a, std::sqrt(a));
				gameplay_trace("camera_shake", detail);
				camera_shake(player_local->camera_slot, a, std::sqrt(a));
			}
		}
	}

	// The damage does not depend on the shake: it is applied even with no local player or entity.
	char detail[64];
	snprintf(detail, sizeof detail, "%g %g", power, size);
	gameplay_trace("obj_apply_radius_damage", detail);
	obj_apply_radius_damage(pos, power, size, -1, DAMAGE_TYPE_EXPLOSIVE);
}

// ---- other services ----

uint32_t game_file_checksum(const char *name)
{
	// A null name or a failed checksum gives 0.
	uint32_t crc = 0;
	if (!name || file_checksum(nullptr, &crc, name, PATH_TYPE_SEARCH_ALL) != FILE_OK)
		return 0;
	return crc;
}

void game_set_difficulty(int level)
{
	if (level < 0 || level > 3)
		return;
	difficulty = level;
	chosen_difficulty = level;
}

void game_use_difficulty(int level)
{
	if (level >= 0 && level <= 3)
		difficulty = level;
}

int game_get_difficulty()
{
	return difficulty >= 1 && difficulty <= 3 ? difficulty : 0;
}

int game_get_chosen_difficulty()
{
	return chosen_difficulty;
}

void game_init_save_folder()
{
	// Saves are the program's own files: they go where it writes.
	const int type = game_path_types.savegame;
	// A save path type above 0 already stands for the save folder; otherwise savegame/ is added to
	// the path. An empty save_folder means no path could be made.
	if (!file_make_write_path(type, type > 0 ? "" : "savegame/", save_folder, sizeof save_folder))
		save_folder[0] = 0;
	last_save[0] = 0;
	sr_remove_stale_temp_files();
	sr_clear_image();
	sr_ponr_load();
}

const char *game_save_folder()
{
	return save_folder;
}

const char *game_last_save_name()
{
	return last_save;
}

void game_set_last_save_name(const char *name)
{
	// A null name clears it, and a name too long for the buffer is cut.
	snprintf(last_save, sizeof last_save, "%s", name ? name : "");
}

Vector3 vec_plus_scalar(const Vector3 &v, float s)
{
	// Shifts all three axes by the same amount; together with vec_minus_scalar this gives opposite
	// corners of a cube of side 2 * s about v.
	return {v.x + s, v.y + s, v.z + s};
}

Vector3 vec_minus_scalar(const Vector3 &v, float s)
{
	return {v.x - s, v.y - s, v.z - s};
}
