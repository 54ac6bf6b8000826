/*
 * Draws what a player sees over a multiplayer game: the message box, the time left with its
 * countdown, the level's intro text, the name under the crosshair, the team panel and the
 * scoreboard. multi_hud_level_start resets the per-level state, multi_hud_add_message wraps texts
 * into a shared array of lines, and multi_hud_frame draws the parts in a fixed order. The
 * scoreboard is drawn through multi_hud_render and sets scoreboard_shown, which makes the message
 * box opaque and holds back most other parts. The intro, name and clock fades advance by
 * frame_time, so their speed does not depend on the frame rate.
 */
#include "gamesrc/multi/multi_hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_powerup.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"

namespace {

// Index 0 holds the newest line, which draw_messages puts at the bottom of the box.
MultiMessageLine lines[MULTI_HUD_LINES];
// The first timer keeps the box at full strength; when it runs out, the second takes over and
// fades it.
Timestamp message_timer;
Timestamp message_fade_timer;

int hud_font = -1;
int big_font = -1;
enum { MINIFLAG_RED, MINIFLAG_BLUE, MINIFLAG_HILIGHT, FLAG_RED, FLAG_BLUE, HUD_BITMAPS };
int hud_bitmaps[HUD_BITMAPS] = {-1, -1, -1, -1, -1};
const char *const hud_bitmap_files[HUD_BITMAPS] = {"hud_miniflag_red.tga", "hud_miniflag_blue.tga",
						   "hud_miniflag_hilight.tga", "hud_flag_red.tga", "hud_flag_blue.tga"};
// The scoreboard's own, loaded on first use.
enum { SB_LOGO, SB_FLAG_RED, SB_MICRO_RED, SB_FLAG_BLUE, SB_MICRO_BLUE, SB_BITMAPS };
int sb_bitmaps[SB_BITMAPS] = {-1, -1, -1, -1, -1};
const char *const sb_bitmap_files[SB_BITMAPS] = {"score_bclogo.tga", "hud_flag_red.tga", "hud_microflag_red.tga",
						 "hud_flag_blue.tga", "hud_microflag_blue.tga"};
bool scoreboard_shown = false;
// Where the last drawn scoreboard put its rows: row_x is the name's offset from the middle of the
// clip area, row_y the row's y within that area.
int row_x[NETGAME_MAX_PLAYERS], row_y[NETGAME_MAX_PLAYERS], row_count = 0;

// Per level (the target name: the player under the crosshair).
int time_hours = 0, time_minutes = 0, time_seconds = 0;
bool played_minute = false, played_thirty = false, played_second[11] = {};
int countdown_last_second = 10;
float countdown_alpha = 255.0f;
Timestamp intro_timer;
float intro_alpha = 192.0f;
bool intro_done = false;
float time_left_alpha = 0.0f;
bool time_left_fading_in = true;
float carrier_alpha = 255.0f;
bool carrier_falling = true;
std::string target_name;
Timestamp hover_timer;
bool target_shown = false, target_fading = false, target_fade_in = true;
float target_alpha = 0.0f;
int target_team = 0;

struct Rgb {
	int r, g, b;
};
constexpr Rgb RED = {227, 48, 47}, BLUE = {117, 117, 254}, WHITE = {255, 255, 255}, GREEN = {52, 255, 57};

const char *const console_tags[6][2] = {{"[$Red]", "[$White]"},  {"[$Blue]", "[$White]"}, {"[$Red]", "[$Red]"},
					 {"[$Blue]", "[$Blue]"}, {"[$White]", "[$White]"}, {"", ""}};

int text_width(const std::string &s, int font)
{
	int w = 0, h = 0;
	font_get_string_size(&w, &h, s.c_str(), -1, font);
	return w;
}

int text_height(const std::string &s, int font)
{
	int w = 0, h = 0;
	// An empty string is measured as a blank, because the further lines of a wrapped message have
	// no name but still need a height to step by.
	font_get_string_size(&w, &h, s.empty() ? " " : s.c_str(), -1, font);
	return h;
}

// Text drawn as it is (never as a format) in the colour.
void draw_text(int x, int y, const std::string &s, int font, Rgb c, int alpha)
{
	gr_set_color(c.r, c.g, c.b, std::clamp(alpha, 0, 255));
	font_draw_string(x, y, s.c_str(), font, gr_mode_bitmap_tinted);
}

void draw_rect(int x, int y, int w, int h, Rgb c, int alpha)
{
	gr_set_color(c.r, c.g, c.b, std::clamp(alpha, 0, 255));
	gr_rect(x, y, w, h, gr_mode_flat_blend);
}

void draw_bitmap(int bitmap, int x, int y, int alpha = 255)
{
	if (bitmap < 0)
		return;
	gr_set_color(255, 255, 255, alpha);
	gr_set_bitmap(bitmap);
	gr_bitmap(bitmap, x, y, gr_mode_bitmap_tinted);
}

bool team_game()
{
	return multi_state.game_type == MULTI_GAME_CTF || multi_state.game_type == MULTI_GAME_TEAM_DEATHMATCH;
}

Rgb colour_of(int code)
{
	// Codes 0 and 1 colour only the sender's name, 2 and 3 the whole line; both pairs stand for
	// red and blue.
	switch (code) {
	case 0:
	case 2: return RED;
	case 1:
	case 3: return BLUE;
	case 4: return WHITE;
	default: return GREEN;
	}
}

void draw_messages()
{
	if (!message_timer.valid() && !message_fade_timer.valid())
		return;
	if (message_timer.valid() && message_timer.elapsed() && !message_fade_timer.valid()) {
		message_timer.invalidate();
		message_fade_timer.set(MULTI_HUD_FADE_MS);
	}
	float k = 1.0f;
	if (message_fade_timer.valid()) {
		if (message_fade_timer.elapsed()) {
			message_fade_timer.invalidate();
			return;
		}
		// The share of the fade still to run scales frame, background and text together. Halfway
		// through k is 0.5 and, without the scoreboard, the frame's alpha is 38 and the
		// background's 64.
		k = (float)message_fade_timer.time_left() / (float)MULTI_HUD_FADE_MS;
	}
	const int cw = gr_clip_width();
	const int frame_a = (int)(k * (scoreboard_shown ? 255.0f : 77.0f));
	const int back_a = (int)(k * (scoreboard_shown ? 255.0f : 128.0f));
	draw_rect(157, 10, 2, 106, WHITE, frame_a);
	draw_rect(cw - 158, 10, 2, 106, WHITE, frame_a);
	draw_rect(159, 10, cw - 317, 2, WHITE, frame_a);
	draw_rect(159, 114, cw - 317, 2, WHITE, frame_a);
	draw_rect(159, 12, cw - 317, 102, Rgb{0, 0, 0}, back_a);
	const int font = multi_hud_font();
	const int alpha = (int)(k * 255.0f);
	int y = 97;
	// Goes upwards from the newest line and stops at the first one with neither name nor text,
	// since the array is filled from index 0.
	for (const MultiMessageLine &l : lines) {
		if (l.name.is_empty() && l.text.is_empty())
			break;
		const std::string name = l.name.c_str(), text = l.text.c_str();
		if (l.colour == 0 || l.colour == 1) {
			draw_text(165, y, name, font, colour_of(l.colour), alpha);
			draw_text(165 + text_width(name, font), y, text, font, WHITE, alpha);
		} else {
			draw_text(165, y, text, font, colour_of(l.colour), alpha);
		}
		y -= text_height(name, font);
	}
}

void update_time_left()
{
	const float left = multi_state.time_limit - multi_state.level_time;
	// A limit of 3725 seconds gives 1 hour, 2 minutes and 5 seconds at the start. Past the limit,
	// or with a limit of -1, the negative value is kept in time_seconds alone; draw_time_left
	// hides it and run_countdown ignores it.
	const int seconds = (int)left;
	if (seconds < 0) {
		time_hours = time_minutes = 0;
		time_seconds = seconds;
		return;
	}
	time_hours = seconds / 3600;
	time_minutes = seconds % 3600 / 60;
	time_seconds = seconds % 60;
}

void run_countdown()
{
	if (time_hours != 0 || time_minutes != 0)
		return;
	const int s = time_seconds;
	// The windows are several seconds wide, so a slow frame does not easily step over them, and
	// the marks keep each sound to one playing. A level that begins with 40 seconds left skips the
	// first call.
	if (s >= 55 && !played_minute) {
		played_minute = true;
		multi_play_sound(81);
	}
	if (s >= 26 && s <= 30 && !played_thirty) {
		played_thirty = true;
		multi_play_sound(82);
	}
	if (s < 1 || s > 10)
		return;
	if (!played_second[s]) {
		played_second[s] = true;
		multi_play_sound(67 + s);
	}
	// Each new second starts opaque and fades at 500 a second, so the digit is gone after about
	// half a second.
	if (s == countdown_last_second)
		countdown_alpha = std::max(countdown_alpha - 500.0f * frame_time, 0.0f);
	else
		countdown_alpha = 255.0f;
	if (!scoreboard_shown && big_font >= 0) {
		char n[16];
		snprintf(n, sizeof n, "%d", s);
		gr_set_color(255, 255, 255, (int)countdown_alpha);
		font_draw_aligned(FONT_ALIGN_CENTER, gr_clip_width() / 2, gr_clip_height() / 2 + 73, n, big_font,
				  gr_mode_bitmap_tinted);
	}
	countdown_last_second = s;
}

void draw_time_left()
{
	// The clock waits for the intro text to end, and stays hidden while the time is negative.
	if (!intro_done || time_hours < 0 || time_minutes < 0 || time_seconds < 0)
		return;
	if (time_left_fading_in) {
		time_left_alpha += 500.0f * frame_time;
		if (time_left_alpha > 192.0f) {
			time_left_alpha = 192.0f;
			time_left_fading_in = false;
		}
	}
	char text[64];
	snprintf(text, sizeof text, "Time Left: %2.2d:%2.2d:%2.2d", time_hours, time_minutes, time_seconds);
	const int font = multi_hud_font();
	gr_set_color(0, 255, 0, (int)time_left_alpha);
	font_draw_aligned(FONT_ALIGN_CENTER, gr_clip_width() - 161, gr_clip_height() - 16, text, font,
			  gr_mode_bitmap_tinted);
}

void draw_intro()
{
	if (intro_done)
		return;
	int alpha = 255;
	// The text stands at 255 until the timer from multi_hud_level_start runs out, then drops to
	// 192 and fades at 500 a second, gone about 0.4 seconds later.
	if (intro_timer.valid() && intro_timer.elapsed()) {
		intro_alpha -= 500.0f * frame_time;
		if (intro_alpha < 0.0f) {
			intro_done = true;
			return;
		}
		alpha = (int)intro_alpha;
	}
	const int font = multi_hud_font();
	const int cx = gr_clip_width() / 2, ch = gr_clip_height();
	const std::string texts[3] = {level_globals.level_name.c_str(), level_globals.info_text1.c_str(),
				      level_globals.info_text2.c_str()};
	for (int i = 0; i < 3; i++) {
		// The three lines are stacked up from the bottom: with a clip height of 480 and lines of
		// 12 pixels they start at 439, 451 and 463. An empty text still takes up its line.
		const int h = text_height(texts[i], font);
		draw_text(cx - text_width(texts[i], font) / 2, ch - 5 - (3 - i) * h, texts[i], font, Rgb{0, 255, 0}, alpha);
	}
}

// The other player nearest the crosshair within 20 units whose body the eye
// can see, or null.
const Player *find_target()
{
	const Entity *me = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
	if (!me)
		return nullptr;
	const Vector3 eye = me->eye_pos, fwd = me->eye_orient.fvec;
	const Player *best = nullptr;
	float best_a = -2.0f;
	for (Player *p : player_list_snapshot()) {
		const Entity *e = p != player_local ? entity_from_handle(p->entity_handle) : nullptr;
		if (!e || (e->pos - me->pos).length_squared() > 400.0f)
			continue;
		Vector3 to_body = e->pos - eye, to_head = e->eye_pos - eye;
		if (to_body.length() <= 0.0f || to_head.length() <= 0.0f)
			continue;
		to_body.normalize();
		to_head.normalize();
		const float a = fwd.dot(to_body);
		// Accepts a target when the angle between aim and body is smaller than the angle between
		// body and head, both seen from the eye. So the cone widens as the target comes near: with
		// the head 1 unit above the body point at eye-level range, about 6 degrees at 10 units and
		// 27 at 2. A tie keeps the earlier player.
		if (!(to_body.dot(to_head) < a) || a <= best_a)
			continue;
		CollideHit hit;
		// Anything hit on the way from body to eye rules the target out. The ray comes last, so it
		// is cast only for a player who beats the best so far.
		if (collide_ray(e->pos, eye, RAY_FIRST_HIT, &hit))
			continue;
		best = p;
		best_a = a;
	}
	return best;
}

// A name must stay under the crosshair for 100 ms before it shows. When another player takes its
// place, a fully shown name fades out first, and the new one is taken up only after that. Losing
// the target outside a fade hides the name in one frame and clears it in the next.
void update_and_draw_target()
{
	const Player *t = find_target();
	const bool fading = target_fading;
	if (t) {
		const std::string name = t->name.c_str();
		if (target_name.empty()) {
			target_name = name;
			hover_timer.set(100);
			target_shown = false;
		} else if (name == target_name) {
			if (hover_timer.valid() && hover_timer.elapsed()) {
				if (!target_shown) {
					target_fading = target_fade_in = true;
					target_team = t->team;
				}
				target_shown = true;
			} else {
				target_shown = false;
			}
		} else if (!fading) {
			// target_fade_in is false while the old name stands fully shown, so this starts its
			// fade-out. When that ends the flag is true again, and the next frame takes the other
			// branch and adopts the new name.
			if (target_shown && !target_fade_in) {
				target_fading = true;
			} else {
				target_name = name;
				hover_timer.set(100);
				target_shown = false;
				target_team = t->team;
			}
		}
	} else if (!fading) {
		if (target_shown) {
			target_shown = false;
		} else {
			target_name.clear();
			hover_timer.invalidate();
		}
	}
	if (!target_shown || target_name.empty())
		return;
	if (target_fading) {
		if (target_fade_in) {
			target_alpha += 500.0f * frame_time;
			if (target_alpha > 128.0f) {
				target_alpha = 192.0f;
				target_fading = false;
				target_fade_in = false;
			}
		} else {
			target_alpha -= 500.0f * frame_time;
			if (target_alpha < 0.0f) {
				target_alpha = 0.0f;
				target_fading = false;
				target_fade_in = true;
			}
		}
	}
	Rgb c = {0, 255, 0};
	if (team_game())
		c = target_team == 0 ? Rgb{255, 0, 0} : target_team == 1 ? Rgb{0, 0, 255} : Rgb{0, 255, 0};
	const int font = multi_hud_font();
	draw_text(gr_clip_width() / 2 - text_width(target_name, font) / 2,
		  gr_clip_height() / 2 - 3 * text_height(target_name, font), target_name, font, c, (int)target_alpha);
}

void draw_status_panel()
{
	const int ch = gr_clip_height();
	const int font = multi_hud_font();
	draw_rect(10, ch - 65, 185, 55, Rgb{0, 0, 0}, 150);
	const bool ctf = multi_state.game_type == MULTI_GAME_CTF;
	if (ctf) {
		carrier_alpha += (carrier_falling ? -500.0f : 500.0f) * frame_time;
		if (carrier_alpha <= 50.0f) {
			carrier_alpha = 50.0f;
			carrier_falling = false;
		} else if (carrier_alpha >= 255.0f) {
			carrier_alpha = 255.0f;
			carrier_falling = true;
		}
		// Index 0 is the red flag and 1 the blue one: each row names the player who carries that
		// flag, or says whether it is at its base.
		const Player *carriers[2] = {multi_ctf_red_carrier(), multi_ctf_blue_carrier()};
		const bool home[2] = {multi_ctf_red_flag_home(), multi_ctf_blue_flag_home()};
		for (int t = 0; t < 2; t++) {
			std::string line;
			if (carriers[t]) {
				line = carriers[t]->name.c_str();
				// A name of 16 or more characters keeps its first 7, so AlexanderTheGreat becomes
				// Alexand... in the panel.
				if (line.size() > 15)
					line = line.substr(0, 7) + "...";
			} else {
				line = home[t] ? "at base" : "missing";
			}
			draw_text(43, t == 0 ? ch - 57 : ch - 31, line, font, Rgb{53, 207, 22}, 255);
			if (carriers[t] && carriers[t] == player_local)
				draw_bitmap(hud_bitmaps[t == 0 ? FLAG_RED : FLAG_BLUE], 205, ch - 65, (int)carrier_alpha);
		}
	}
	// The highlight is drawn before the two small flags, so it lies beneath the flag of the
	// player's own team.
	if (player_local)
		draw_bitmap(hud_bitmaps[MINIFLAG_HILIGHT], 17, player_local->team == 0 ? ch - 61 : ch - 35);
	draw_bitmap(hud_bitmaps[MINIFLAG_RED], 17, ch - 61);
	draw_bitmap(hud_bitmaps[MINIFLAG_BLUE], 17, ch - 35);
	const int red = ctf ? multi_ctf_red_captures() : multi_tdm_red_score();
	const int blue = ctf ? multi_ctf_blue_captures() : multi_tdm_blue_score();
	const Rgb c = ctf ? WHITE : Rgb{53, 207, 22};
	for (int t = 0; t < 2; t++) {
		char n[16];
		snprintf(n, sizeof n, "%d", t == 0 ? red : blue);
		gr_set_color(c.r, c.g, c.b, 255);
		font_draw_aligned(FONT_ALIGN_RIGHT, 190, t == 0 ? ch - 57 : ch - 31, n, font, gr_mode_bitmap_tinted);
	}
}

void draw_number(int x, int y, int v, int font)
{
	char n[16];
	snprintf(n, sizeof n, "%d", v);
	font_draw_aligned(FONT_ALIGN_RIGHT, x, y, n, font, gr_mode_bitmap_tinted);
}

// The plain table of the players, shown while the netgame's always-scoreboard
// bit is set: name, team and score a row, in the team's colour, with the team
// totals beneath in the team games.
void draw_player_table()
{
	const std::vector<Player *> players = player_list_snapshot();
	const int count = (int)players.size();
	if (count == 0 || count > NETGAME_MAX_PLAYERS)
		return;
	const int font = multi_hud_font();
	// The height covers the heading, 15 pixels a player and the totals: four players give 105, so
	// the box ends at 140 and the totals stand at 130.
	draw_rect(185, 35, 305, 15 * count + 45, Rgb{0, 0, 0}, 128);
	draw_text(200, 50, "Name", font, WHITE, 255);
	draw_text(300, 50, "Team", font, WHITE, 255);
	draw_text(400, 50, "Score", font, WHITE, 255);
	const bool teams = team_game();
	int y = 70;
	for (const Player *p : players) {
		const Rgb c = p->team == 0 ? Rgb{192, 0, 0} : Rgb{0, 0, 255};
		draw_text(200, y, p->name.c_str(), font, c, 255);
		draw_text(300, y, teams ? (p->team == 0 ? "Red" : "Blue") : "-", font, c, 255);
		draw_text(400, y, std::to_string(p->score ? p->score->score : 0), font, c, 255);
		y += 15;
	}
	if (teams) {
		const bool ctf = multi_state.game_type == MULTI_GAME_CTF;
		const int red = ctf ? multi_ctf_red_captures() : multi_tdm_red_score();
		const int blue = ctf ? multi_ctf_blue_captures() : multi_tdm_blue_score();
		String name[2];
		multi_team_name(&name[0], 0);
		multi_team_name(&name[1], 1);
		draw_text(200, y, std::string(name[0].c_str()) + ": " + std::to_string(red), font, Rgb{192, 0, 0}, 255);
		draw_text(300, y, std::string(name[1].c_str()) + ": " + std::to_string(blue), font, Rgb{0, 0, 255}, 255);
	}
}

} // namespace

int multi_hud_font()
{
	return hud_font >= 0 ? hud_font : font_default();
}

void multi_hud_init()
{
	for (int i = 0; i < HUD_BITMAPS; i++)
		hud_bitmaps[i] = bm_load(hud_bitmap_files[i]);
	hud_font = font_load_default("bcpc-medium.kf");
	big_font = font_load_default("bigfont.kf");
}

// Has to run at each level start, or the intro would stay finished and the countdown sounds
// already played would stay silent. The local player's team must be settled before, since it is
// announced here.
void multi_hud_level_start()
{
	message_timer.invalidate();
	message_fade_timer.invalidate();
	time_hours = time_minutes = time_seconds = 0;
	played_minute = played_thirty = false;
	for (bool &b : played_second)
		b = false;
	countdown_last_second = 10;
	countdown_alpha = 255.0f;
	intro_timer.set(3000);
	intro_alpha = 192.0f;
	intro_done = false;
	time_left_alpha = 0.0f;
	time_left_fading_in = true;
	carrier_alpha = 255.0f;
	carrier_falling = true;
	target_name.clear();
	hover_timer.invalidate();
	target_shown = target_fading = false;
	target_fade_in = true;
	target_alpha = 0.0f;
	if (team_game() && player_local) {
		const bool red = player_local->team == 0;
		const std::string line = std::string(multi_text(863, "You are on team ")) +
					 (red ? multi_text(864, "RED") : multi_text(865, "BLUE"));
		multi_hud_add_message(line.c_str(), red ? 2 : 3, "");
	}
}

void multi_hud_add_message(const char *text, int colour)
{
	multi_hud_add_message(text, colour, "");
}

void multi_hud_add_message(const char *text_in, int colour, const char *name_in)
{
	if (!text_in || !text_in[0])
		return;
	std::string text = text_in, name = name_in ? name_in : "";
	std::replace(text.begin(), text.end(), '%', ' ');
	// On a dedicated server the line goes to the console with colour tags and nothing is stored.
	// Codes outside 0 to 5 get no tags, which also keeps the table index in range.
	if (game_settings.dedicated) {
		const bool tagged = colour >= 0 && colour <= 5;
		const char *tag1 = tagged ? console_tags[colour][0] : "";
		const char *tag2 = tagged ? console_tags[colour][1] : "";
		const std::string line =
			(name.empty() ? std::string(tag2) + text : std::string(tag1) + name + tag2 + " " + text) + "\n";
		console_print(line.c_str());
		return;
	}
	// Without a sender the line is echoed as it is, without a leading blank.
	console_print(((name.empty() ? text : name + " " + text) + "\n").c_str());
	const int font = multi_hud_font();
	const int width = gr_screen_width() - 320;
	bool cut = false;
	if (!name.empty() && text_width(name, font) >= width) {
		// A sender too wide for the box is shortened until it fits, then gives up four more
		// characters for the ending: 30 that fit become 26 plus the dots.
		while (!name.empty() && text_width(name, font) >= width)
			name.pop_back();
		// A short name keeps what it has and gains the ending.
		name.resize(name.size() >= 4 ? name.size() - 4 : 0);
		name += "...: ";
		cut = true;
	}
	const std::string whole = name + text;
	int lengths[MULTI_HUD_LINES] = {};
	const char *starts[MULTI_HUD_LINES] = {};
	// The starts point into whole, which must stay unchanged until the offsets are taken. At least
	// one line is kept even if the wrap reports none.
	int n = font_wrap_text(lengths, starts, whole.c_str(), std::max(width, 1), MULTI_HUD_LINES, 0, font);
	n = std::clamp(n, 1, MULTI_HUD_LINES);
	if (!starts[0])
		starts[0] = whole.c_str();
	const int name_len = (int)name.size();
	int offset[MULTI_HUD_LINES];
	for (int i = 0; i < n; i++)
		offset[i] = starts[i] ? (int)(starts[i] - whole.c_str()) : (int)whole.size();
	// A break right after an uncut name means that none of the text fits beside it. The message is
	// then refused with a sound and not stored, though the console already has it.
	if (n > 1 && !cut && offset[1] == name_len) {
		multi_play_sound(MULTI_SOUND_REFUSED);
		return;
	}
	// Makes room by moving the older lines n places up, from the far end so that none is
	// overwritten before it has moved; the oldest n drop out.
	for (int i = MULTI_HUD_LINES - 1; i >= n; i--)
		lines[i] = lines[i - n];
	for (int i = 0; i < n; i++) {
		// The first part goes to the highest of the new places and the last to index 0, so the
		// message reads downwards. Taking off the name's length turns offsets in whole into
		// offsets in text: with "Bob: " and a break at 30, the first line takes characters 0 to 24
		// and the second starts at 25.
		MultiMessageLine &l = lines[n - 1 - i];
		const int from = i == 0 ? 0 : std::max(offset[i] - name_len, 0);
		const int to = i + 1 < n ? std::max(offset[i + 1] - name_len, 0) : (int)text.size();
		l.name = i == 0 ? name.c_str() : "";
		l.text = to > from ? text.substr((size_t)from, (size_t)(to - from)).c_str() : "";
		l.colour = colour;
	}
	message_timer.set(MULTI_HUD_SHOW_MS);
}

const MultiMessageLine &multi_hud_message(int index)
{
	static const MultiMessageLine none;
	return index >= 0 && index < MULTI_HUD_LINES ? lines[index] : none;
}

void multi_hud_clear_messages()
{
	for (MultiMessageLine &l : lines) {
		l.name = "";
		l.text = "";
	}
}

void multi_hud_time_left(int *hours, int *minutes, int *seconds)
{
	// Works the time out anew, so the answer does not depend on the last drawn frame. The three
	// pointers are written without a test and must not be null.
	update_time_left();
	*hours = time_hours;
	*minutes = time_minutes;
	*seconds = time_seconds;
}

void multi_hud_frame()
{
	// The message box comes first because it is also drawn on the level-end screen, where the
	// other parts are not.
	draw_messages();
	if (gamestate_current() == GS_MULTI_LEVEL_END)
		return;
	update_time_left();
	// Stands before the scoreboard test so that the countdown sounds still play while the
	// scoreboard hides the digits.
	run_countdown();
	if (player_local && scoreboard_shown)
		return;
	draw_time_left();
	draw_intro();
	update_and_draw_target();
	if (team_game())
		draw_status_panel();
	if (multi_netgame_flags() & NETGAME_SCOREBOARD_ALWAYS)
		draw_player_table();
}

void multi_hud_render(bool show)
{
	if (!game_settings.dedicated)
		multi_scoreboard_draw(show);
}

bool multi_scoreboard_shown()
{
	return scoreboard_shown;
}

void multi_scoreboard_reset()
{
	scoreboard_shown = false;
	for (int &b : sb_bitmaps)
		b = -1;
}

int multi_scoreboard_rows(int *x, int *y, int max)
{
	const int n = std::min(row_count, max);
	for (int i = 0; i < n; i++) {
		x[i] = row_x[i];
		y[i] = row_y[i];
	}
	return n;
}

void multi_scoreboard_draw(bool show)
{
	if (!show || !player_local || player_is_zoomed(player_local)) {
		scoreboard_shown = false;
		return;
	}
	scoreboard_shown = true;
	for (int i = 0; i < SB_BITMAPS; i++)
		if (sb_bitmaps[i] < 0)
			sb_bitmaps[i] = bm_load(sb_bitmap_files[i]);
	const int cx = gr_clip_width() / 2, cy = gr_clip_height() / 2;
	int medium = multi_scoreboard_font(2), large = multi_scoreboard_font(1), big = multi_scoreboard_font(0);
	// medium is settled first because the other two fall back to it.
	if (medium < 0)
		medium = multi_hud_font();
	if (large < 0)
		large = medium;
	if (big < 0)
		big = medium;
	draw_rect(cx - 286, cy - 185, 572, 370, Rgb{0, 0, 0}, 150);
	draw_bitmap(sb_bitmaps[SB_LOGO], cx - 170, cy - 171);
	const Rgb grey = {215, 215, 215};
	gr_set_color(grey.r, grey.g, grey.b, 255);
	font_draw_aligned(FONT_ALIGN_CENTER, cx, cy - 123, level_globals.level_name.c_str(), medium,
			  gr_mode_bitmap_tinted);
	char address[64];
	psnet_address_to_text(address, (int)sizeof address, multi_state.server_address);
	const std::string server = std::string(multi_state.server_name.c_str()) + " (" + address + ")";
	font_draw_aligned(FONT_ALIGN_CENTER, cx, cy - 112, server.c_str(), medium, gr_mode_bitmap_tinted);
	const int type = multi_state.game_type;
	const char *title = type == MULTI_GAME_CTF		? multi_text(975, "CAPTURE THE FLAG")
			    : type == MULTI_GAME_TEAM_DEATHMATCH ? multi_text(976, "TEAM DEATHMATCH")
								 : multi_text(974, "DEATHMATCH");
	font_draw_aligned(FONT_ALIGN_CENTER, cx, cy - 143, title, large, gr_mode_bitmap_tinted);

	int count = 0;
	if (Player *p = player_list) {
		do {
			count++;
			p = p->next;
		} while (p != player_list);
	}
	multi_players_by_score(player_list, count);
	// The sorted list is a ring whose head is no row: the walk below starts after it and ends on
	// reaching it again.
	Player *head = multi_score_copies_head();
	const bool ctf = type == MULTI_GAME_CTF;
	const bool team = ctf || type == MULTI_GAME_TEAM_DEATHMATCH;
	// Deathmatch stays in one column up to 16 players; with 20, the first 16 stand on the left and
	// 4 on the right.
	const bool two_columns = team || count > 16;
	const char *h_player = multi_text(675, "Player"), *h_frags = multi_text(676, "Frags");
	const char *h_caps = multi_text(681, "Caps"), *h_ping = multi_text(677, "Ping");
	gr_set_color(255, 255, 255, 255);
	const auto heading = [&](int x, const char *s) {
		font_draw_aligned(FONT_ALIGN_LEFT, cx + x, cy - 35, s, medium, gr_mode_bitmap_tinted);
	};
	if (ctf) {
		const int xs[8] = {-258, -151, -104, -52, 34, 141, 188, 240};
		const char *hs[8] = {h_player, h_frags, h_caps, h_ping, h_player, h_frags, h_caps, h_ping};
		for (int i = 0; i < 8; i++)
			heading(xs[i], hs[i]);
	} else if (two_columns) {
		const int xs[6] = {-248, -121, -67, 43, 170, 224};
		const char *hs[6] = {h_player, h_frags, h_ping, h_player, h_frags, h_ping};
		for (int i = 0; i < 6; i++)
			heading(xs[i], hs[i]);
	} else {
		heading(-99, h_player);
		heading(28, h_frags);
		heading(82, h_ping);
	}
	if (ctf) {
		draw_bitmap(sb_bitmaps[SB_FLAG_RED], cx - 115, cy - 94);
		draw_bitmap(sb_bitmaps[SB_FLAG_BLUE], cx + 74, cy - 94);
	}
	const int row_h = std::max(text_height("Ag", medium), 1);
	const int name_width = ctf ? 110 : 128;
	const Player *red_carrier = multi_ctf_red_carrier(), *blue_carrier = multi_ctf_blue_carrier();
	int used[2] = {0, 0};
	row_count = 0;
	int index = 0;
	for (Player *p = head->next; p != head; p = p->next, index++) {
		int column;
		if (team) {
			// A team number above 1 has no column, and a column takes 16 rows; players beyond that
			// are left out.
			if (p->team > 1)
				continue;
			column = p->team;
		} else {
			column = two_columns && index >= 16 ? 1 : 0;
		}
		if (used[column] >= 16)
			continue;
		// The counter moves on as the row is taken: with cy 240 and rows of 12 pixels, the fourth
		// row is at 259.
		const int y = cy - 17 + used[column]++ * row_h;
		int xn, xf, xc = 0, xp;
		if (ctf) {
			// xn is a left edge and the others are right edges, because draw_number aligns its
			// numbers to the right.
			xn = column == 0 ? -269 : 23;
			xf = column == 0 ? -123 : 169;
			xc = column == 0 ? -78 : 214;
			xp = column == 0 ? -23 : 269;
		} else if (two_columns) {
			xn = column == 0 ? -259 : 32;
			xf = column == 0 ? -94 : 199;
			xp = column == 0 ? -37 : 254;
		} else {
			xn = -110;
			xf = 57;
			xp = 112;
		}
		// Compared by network record and not by the player's own address, since p comes from the
		// separate sorted list.
		const bool mine = p->net && player_local && player_local->net && p->net == player_local->net;
		const Rgb c = mine ? Rgb{224, 217, 44} : WHITE;
		gr_set_color(c.r, c.g, c.b, 255);
		const String fitted = multi_fit_text_to_width(p->name.c_str(), name_width);
		font_draw_string(cx + xn, y, fitted.c_str(), medium, gr_mode_bitmap_tinted);
		draw_number(cx + xf, y, p->score ? p->score->score : 0, medium);
		if (ctf)
			draw_number(cx + xc, y, p->score ? p->score->captures : 0, medium);
		draw_number(cx + xp, y, p->net ? p->net->ping : 0, medium);
		if (ctf) {
			// Carriers are matched by entity handle for the same reason. The mark is a small flag
			// of the other team, to the left of the name.
			if (blue_carrier && p->entity_handle == blue_carrier->entity_handle && p->team == 0)
				draw_bitmap(sb_bitmaps[SB_MICRO_BLUE], cx - 279, y + 1);
			if (red_carrier && p->entity_handle == red_carrier->entity_handle && p->team == 1)
				draw_bitmap(sb_bitmaps[SB_MICRO_RED], cx + 12, y + 1);
		}
		if (row_count < NETGAME_MAX_PLAYERS) {
			row_x[row_count] = xn;
			row_y[row_count] = y;
			row_count++;
		}
	}
	if (team) {
		const int red = ctf ? multi_ctf_red_captures() : multi_tdm_red_score();
		const int blue = ctf ? multi_ctf_blue_captures() : multi_tdm_blue_score();
		char n[16];
		snprintf(n, sizeof n, "%d", red);
		gr_set_color(176, 26, 32, 255);
		font_draw_aligned(FONT_ALIGN_CENTER, cx - 174, cy - 88, n, big, gr_mode_bitmap_tinted);
		snprintf(n, sizeof n, "%d", blue);
		gr_set_color(25, 22, 209, 255);
		font_draw_aligned(FONT_ALIGN_CENTER, cx + 174, cy - 88, n, big, gr_mode_bitmap_tinted);
	}
}
