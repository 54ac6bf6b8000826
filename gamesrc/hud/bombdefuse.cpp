/*
 * Runs a timed arrow-entry game from one shared state object that outlives a trip to another
 * screen. Entering either rebuilds that state or resumes it; after that each frame call moves it
 * one step: outcome first, then input, clock and sound cues, then the door, and drawing last.
 * Input compares one arrow per frame with the current random sequence, and the count of right
 * arrows drives both the phase change and the lit images. Positions are kept in the artwork's 640
 * x 448 units and converted when drawing and when reading the mouse.
 */
#include "gamesrc/hud/bombdefuse.h"

#include <cstdio>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/math/rand.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/timer.h"

namespace {

BombDefuse bd;
Timestamp help_timer;

// The panel's images (-1 where a file is missing).
struct Images {
	int background = -1, red_glow = -1, green_glow = -1, door = -1, colon = -1, period = -1, paused = -1;
	int digits[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	int dull[4] = {-1, -1, -1, -1}, bright[4] = {-1, -1, -1, -1}, keys[4] = {-1, -1, -1, -1};
} im;

constexpr float PANEL_W = 640.0f, PANEL_H = 448.0f;
// The opening door slides down behind this line. It stops at 293, so an open door still shows 295
// - 293 = 2 rows.
constexpr float DOOR_CLIP_Y = 295.0f;

// Keypad hit areas in panel units, both ranges open, by direction.
struct Area {
	float x0, x1, y0, y1;
};
// The gap in the middle of the pad hits nothing, and as the edges are excluded a click at x = 427
// belongs to neither up nor right.
constexpr Area keypad[4] = {
	{373, 427, 320, 340}, // up
	{427, 456, 340, 377}, // right
	{345, 373, 340, 377}, // left
	{373, 427, 377, 396}, // down
};
constexpr int arrow_keys[4] = {KEY_UP, KEY_RIGHT, KEY_LEFT, KEY_DOWN};

int load(const char *name, int mips = 0)
{
	const int h = bm_load(name, -1, mips);
	return h >= 0 && !bm_is_placeholder(h) ? h : -1;
}

void load_images()
{
	static const char *const dir_names[4] = {"up", "right", "left", "down"};
	im.background = load("BOMBBACKGROUND.tga", 1);
	im.red_glow = load("bomb_defuse_red_glow.tga");
	im.green_glow = load("bomb_defuse_green_glow.tga");
	im.door = load("bomb_defuse_door.tga");
	char name[64];
	for (int i = 0; i < 10; i++) {
		snprintf(name, sizeof name, "bomb_defuse_digit_small_%d.tga", i);
		im.digits[i] = load(name);
	}
	im.colon = load("bomb_defuse_digit_colon.tga");
	im.period = load("bomb_defuse_digit_period.tga");
	for (int d = 0; d < 4; d++) {
		snprintf(name, sizeof name, "%sdull.tga", dir_names[d]);
		im.dull[d] = load(name);
		snprintf(name, sizeof name, "%sbright.tga", dir_names[d]);
		im.bright[d] = load(name);
		snprintf(name, sizeof name, "bomb_%s.tga", dir_names[d]);
		im.keys[d] = load(name);
	}
	im.paused = load("paused.tga");
}

void play(int sound)
{
	snd_play(sound, 0, 0.0f, 1.0f);
}

void start_ticking()
{
	bd.tick_handle = snd_play(BOMB_SOUND_TICK, 0, 0.0f, 1.0f);
}

void stop_ticking()
{
	if (bd.tick_handle >= 0)
		snd_stop(bd.tick_handle);
	bd.tick_handle = -1;
}

// The mouse in panel units; false without a pointer.
bool mouse_in_panel(float *x, float *y)
{
	int mx = 0, my = 0;
	// On failure x and y stay unset, so callers must test the result before using them.
	if (mouse_get_pos(&mx, &my, nullptr) < 0)
		return false;
	*x = (float)mx / bd.scale_x;
	*y = (float)my / bd.scale_y;
	return true;
}

bool in_area(int dir, float x, float y)
{
	const Area &a = keypad[dir];
	return x > a.x0 && x < a.x1 && y > a.y0 && y < a.y1;
}

// The arrow of this frame: keys and a click, up first, then left, down, right; -1 none.
int read_arrow()
{
	bool dir[4] = {};
	for (int d = 0; d < 4; d++)
		dir[d] = key_down_count(arrow_keys[d]) > 0;
	float x, y;
	if (mouse_press_count(0) > 0 && mouse_in_panel(&x, &y))
		for (int d = 0; d < 4; d++)
			dir[d] = dir[d] || in_area(d, x, y);
	for (int d : {BOMB_UP, BOMB_LEFT, BOMB_DOWN, BOMB_RIGHT})
		if (dir[d])
			return d;
	return -1;
}

void input(const int *sequence, int length)
{
	if (bd.paused)
		return;
	const int arrow = read_arrow();
	if (arrow < 0)
		return;
	// The bound is tested before the sequence is read. A wrong arrow is not tried as a new first
	// one: with a sequence that begins up, left, entering up and then up leaves 0 entered, not 1.
	if (bd.entered < length && arrow == sequence[bd.entered]) {
		bd.entered++;
		play(BOMB_SOUND_RIGHT);
	} else {
		bd.entered = 0;
		play(BOMB_SOUND_WRONG);
	}
}

void draw_image(int bitmap, float x, float y)
{
	if (bitmap < 0)
		return;
	int w = 0, h = 0;
	bm_get_size(bitmap, &w, &h);
	gr_bitmap_ex(bitmap, (int)(x * bd.scale_x), (int)(y * bd.scale_y), (int)((float)w * bd.scale_x),
		     (int)((float)h * bd.scale_y), 0, 0, w, h, false, false, GR_MODE_PORTRAIT);
}

void draw_digit(int d, float x)
{
	if (d >= 0 && d <= 9)
		draw_image(im.digits[d], x, 61.0f);
}

// The door, its part below the panel's line cut away.
void draw_door()
{
	if (im.door < 0 || bd.door >= DOOR_CLIP_Y)
		return;
	int w = 0, h = 0;
	bm_get_size(im.door, &w, &h);
	// Rows above the clip line: 102 at the starting position of 193, fewer as the door slides
	// down. The source is cut to the same number, so the image is cropped and not squeezed.
	int rows = (int)(DOOR_CLIP_Y - bd.door);
	if (rows > h)
		rows = h;
	if (rows <= 0)
		return;
	gr_bitmap_ex(im.door, (int)(244.0f * bd.scale_x), (int)(bd.door * bd.scale_y), (int)((float)w * bd.scale_x),
		     (int)((float)rows * bd.scale_y), 0, 0, w, rows, false, false, GR_MODE_PORTRAIT);
}

// The clock's six changing digits: tens and units of the minutes, of the
// seconds and of the hundredths (the hours stay 00).
struct ClockDigits {
	int d[6];
};

ClockDigits clock_digits(float t)
{
	// Each unit is truncated, not rounded: 95.5 gives 1 minute, 35 seconds and 50 hundredths, so
	// the digits 0 1 3 5 5 0.
	const int whole = (int)t;
	const int m = whole / 60;
	const int s = (int)(t - 60.0f * (float)m);
	const int h = (int)((t - 60.0f * (float)m - (float)s) * 100.0f);
	return {{whole / 600, m % 10, s / 10, s % 10, h / 10, h % 10}};
}

void draw_clock()
{
	const ClockDigits c = clock_digits(bd.time_left);
	draw_digit(0, 292.0f);
	draw_digit(0, 317.0f);
	draw_image(im.colon, 341.0f, 61.0f);
	draw_digit(c.d[0], 348.0f);
	draw_digit(c.d[1], 373.0f);
	draw_image(im.colon, 398.0f, 61.0f);
	draw_digit(c.d[2], 405.0f);
	draw_digit(c.d[3], 430.0f);
	draw_image(im.period, 455.0f, 61.0f);
	draw_digit(c.d[4], 463.0f);
	draw_digit(c.d[5], 488.0f);
}

void draw_pressed_key()
{
	float x = -1.0f, y = -1.0f;
	const bool held = mouse_button_down(0) && mouse_in_panel(&x, &y);
	struct Key {
		int dir;
		float x, y;
	};
	const Key order[4] = {{BOMB_DOWN, 387, 366}, {BOMB_UP, 386, 322}, {BOMB_LEFT, 344, 344}, {BOMB_RIGHT, 426, 344}};
	for (const Key &k : order)
		if (key_is_down(arrow_keys[k.dir]) || (held && in_area(k.dir, x, y))) {
			draw_image(im.keys[k.dir], k.x, k.y);
			return;
		}
}

void draw_panel()
{
	gr_set_color(255, 255, 255, 255);
	if (im.background >= 0) {
		int w = 0, h = 0;
		bm_get_size(im.background, &w, &h);
		gr_bitmap_ex(im.background, 0, 0, (int)(PANEL_W * bd.scale_x), (int)(PANEL_H * bd.scale_y), 0, 0, w, h,
			     false, false, GR_MODE_PORTRAIT);
	}
	static const float a_x[BOMB_SEQ_A] = {271, 346, 419, 492};
	static const float b_x[BOMB_SEQ_B] = {276, 311, 346, 381, 416, 451, 486};
	// In the second phase the whole first sequence stays visible as dull arrows while the second
	// one lights up below it; in the first phase just the arrows entered so far appear.
	if (bd.phase == 1) {
		for (int i = 0; i < BOMB_SEQ_A; i++)
			draw_image(im.dull[bd.seq_a[i]], a_x[i], 120.0f);
		for (int i = 0; i < bd.entered && i < BOMB_SEQ_B; i++)
			draw_image(im.bright[bd.seq_b[i]], b_x[i], 230.0f);
	} else {
		for (int i = 0; i < bd.entered && i < BOMB_SEQ_A; i++)
			draw_image(im.bright[bd.seq_a[i]], a_x[i], 230.0f);
	}
	// Red shows at the start, after a wrong arrow and again when the second sequence begins, since
	// each of these leaves 0 entered.
	draw_image(bd.entered == 0 ? im.red_glow : im.green_glow, 78.0f, 130.0f);
	draw_clock();
	draw_pressed_key();
	draw_door();
	if (help_timer.valid()) {
		if (help_timer.elapsed()) {
			help_timer.clear();
		} else if (const char *text = *xstr_get(nullptr, 892)) {
			gr_set_color(255, 255, 255, 255);
			font_draw_string(FONT_CENTER_X, (int)(13.0f * bd.scale_y), text, -1, gr_mode_text);
		}
	}
}

void stop_cues()
{
	for (BombCue &c : bd.cues)
		if (c.handle >= 0) {
			snd_stop(c.handle);
			c.handle = -1;
		}
}

void full_start()
{
	// Must come first: it restores every default, the cue files and thresholds included, and the
	// lines below fill in the rest.
	bd = BombDefuse();
	bd.time_limit = bombdefuse_time_limit(game_get_difficulty());
	bd.time_left = bd.time_limit;
	load_images();
	os_srand((uint32_t)frame_count);
	for (int i = 0; i < BOMB_SEQ_A + BOMB_SEQ_B; i++) {
		// Maps a random fraction to a direction: 0.5 gives 50, and 50 % 4 = 2 is left. The same
		// arrow may come twice in a row.
		const int d = (int)(math_rand_float() * 100.0f) % 4;
		if (i < BOMB_SEQ_A)
			bd.seq_a[i] = d;
		else
			bd.seq_b[i - BOMB_SEQ_A] = d;
	}
	for (BombCue &c : bd.cues) {
		c.sound = snd_load(c.file, 5.0f, 1.0f, 1.0f);
		if (c.sound >= 0)
			snd_page_in(c.sound);
		c.handle = -1;
		c.played = false;
	}
	start_ticking();
	// Pixels per panel unit, the factors being 1/640 and 1/448: a clip width of 1280 gives 2.
	bd.scale_x = (float)gr_clip_width() * 0.0015625f;
	bd.scale_y = (float)gr_clip_height() * 0.002232143f;
}

} // namespace

const BombDefuse &bombdefuse_state()
{
	return bd;
}

float bombdefuse_time_limit(int difficulty)
{
	switch (difficulty) {
	case 1: return 46.77f;
	case 2: return 41.03f;
	case 3: return 30.26f;
	default: return 62.34f;
	}
}

void bombdefuse_clock_text(float t, char *out, int out_size)
{
	const ClockDigits c = clock_digits(t);
	snprintf(out, (size_t)out_size, "00:%d%d:%d%d.%d%d", c.d[0], c.d[1], c.d[2], c.d[3], c.d[4], c.d[5]);
}

void bombdefuse_input_a()
{
	input(bd.seq_a, BOMB_SEQ_A);
}

void bombdefuse_input_b()
{
	input(bd.seq_b, BOMB_SEQ_B);
}

void bombdefuse_enter(int prev_state)
{
	if (prev_state == GS_MAIN_MENU) {
		// A return from the main menu keeps clock, sequences and door as they were. While paused
		// the ticking stays off, because the pause key starts it again.
		if (!bd.paused)
			start_ticking();
	} else {
		full_start();
	}
	help_timer.set(10000);
}

void bombdefuse_frame(bool covered)
{
	// Tested before failure, so a clock that runs out in the very frame of the last right arrow no
	// longer kills the player.
	if (bd.defused) {
		if (!bd.ended && !snd_is_playing(bd.success_handle)) {
			bd.ended = true;
			gameplay_end_game();
			bd.skip_draw = true;
			stop_cues();
		}
	} else if (bd.failed) {
		if (!bd.exploded) {
			// White builds up at 425 a second, full after 255 / 425 = 0.6 seconds; the player dies
			// then, once. Below it falls at 85 a second, 3 seconds over black, before the main
			// menu.
			bd.fade += frame_time * 425.0f;
			if (bd.fade > 255.0f) {
				bd.fade = 255.0f;
				bd.exploded = true;
				player_kill_self(player_local);
			}
		} else {
			gr_set_color(0, 0, 0, 255);
			gr_rect(0, 0, gr_screen_width(), gr_screen_height(), gr_mode_flat);
			bd.fade -= frame_time * 85.0f;
			if (bd.fade < 0.0f) {
				bd.fade = 0.0f;
				gamestate_set(GS_MAIN_MENU, false);
			}
		}
	} else if (!covered) {
		if (!bd.paused && !bd.door_opening) {
			if (bd.phase == 0) {
				bombdefuse_input_a();
				if (bd.entered >= BOMB_SEQ_A) {
					bd.phase = 1;
					// The opening door blocks input for (293 - 193) / 100 = 1 second, while the
					// clock goes on running.
					bd.door_opening = true;
					bd.entered = 0;
					play(BOMB_SOUND_FIRST_DONE);
					play(BOMB_SOUND_DOOR);
				}
			} else {
				bombdefuse_input_b();
				if (bd.entered >= BOMB_SEQ_B) {
					bd.defused = true;
					bd.success_handle = snd_play(BOMB_SOUND_DEFUSED, 0, 0.0f, 1.0f);
					stop_ticking();
				}
			}
		}
		if (!bd.paused) {
			bd.time_left -= frame_time;
			if (bd.time_left < 0.0f) {
				stop_ticking();
				bd.failed = true;
				bd.time_left = 0.0f;
			}
		}
		// Runs after the clock is clamped to 0, which lets the 0.001 cue fire in the failing
		// frame; from the next frame on the failed branch skips this loop.
		for (BombCue &c : bd.cues)
			if (!c.played && bd.time_left < c.threshold) {
				c.played = true;
				if (c.sound >= 0)
					c.handle = snd_play(c.sound, 0, 0.0f, 1.0f);
			}
		if (key_down_count(BOMB_KEY_PAUSE) > 0) {
			bd.paused = !bd.paused;
			if (bd.paused)
				stop_ticking();
			else
				start_ticking();
		}
	}
	// Outside the covered test, so the door goes on opening under a menu but not during a pause.
	if (!bd.paused && bd.door_opening) {
		bd.door += frame_time * 100.0f;
		if (bd.door >= BOMB_DOOR_OPEN) {
			bd.door = BOMB_DOOR_OPEN;
			bd.door_opening = false;
		}
	}
	if (bd.skip_draw) {
		bd.skip_draw = false;
	} else if (!bd.exploded) {
		draw_panel();
	}
	if (bd.failed) {
		gr_set_color(255, 255, 255, (int)bd.fade);
		gr_rect(0, 0, gr_screen_width(), gr_screen_height(), GR_MODE_RECT);
	}
	if (bd.paused)
		game_draw_paused();
}
