/*
 * Puts together the in-game display and keeps its message queue and message log. Start-up reads
 * colours and positions from the table file, copies the positions that fit the screen width and
 * loads the fonts; each rendered frame then decides, from the player's state, which elements to
 * draw through a replaceable table of functions. Messages have their key names filled in, wait in
 * a ring of fixed size and are shown one at a time, with the update step retiring the oldest. Log
 * entries go a separate way: they are wrapped once and written straight into the byte records of
 * the save data.
 */
#include "gamesrc/hud/hud.h"

#include <cstdio>
#include <cstring>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/hud/hud_ammo.h"
#include "gamesrc/hud/hud_persona.h"
#include "gamesrc/hud/hud_status.h"
#include "gamesrc/hud/hud_use.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/multi/multi_splitscreen.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/controls.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "ksdk/os/kstring.h"

// Read in this order by hud_read_table, so the order must match both the table file and the
// HUD_COLOR indices.
const char *const hud_color_keys[HUD_COLORS] = {
	"$HUD default color:", "$HUD msg color:",	 "$HUD msg bg color:",	   "$HUD full color:",
	"$HUD mid color:",     "$HUD low color:",	 "$HUD countdown color:", "$HUD body msg color:",
};
Color hud_colors[HUD_COLORS] = {};

// Must ascend, because the choice of a set keeps the last width that fits; the section names below
// follow the same order.
const int hud_resolution_widths[HUD_RESOLUTIONS] = {640, 800, 1024, 1280};
HudPoint hud_point_tables[HUD_RESOLUTIONS][HUD_POINTS] = {};
HudPoint hud_points[HUD_POINTS] = {};

int hud_font_big = -1;
int hud_font_small = -1;
int hud_font_test = -1;
int hud_screen_width = 0;
int hud_screen_height = 0;

namespace {

const char *const section_names[HUD_RESOLUTIONS] = {"#640x480", "#800x600", "#1024x768", "#1280x1024"};

// The show-scores control of the bindings.
constexpr int CONTROL_SHOW_SCORES = 22;

// The multiplayer HUD: full is the scoreboard's path; the compact display is
// drawn by the multiplayer HUD pass of the render frame.
void multi_hud_element(Player *, bool full)
{
	multi_hud_render(full);
}

void elements_init()
{
	hud_ammo_init();
	hud_health_init();
	hud_personas_load();
}

void elements_level_init()
{
	hud_health_level_init();
	hud_use_indicators_reset();
	hud_persona_reset();
}

void elements_update(Player *player)
{
	hud_damage_update(player);
	hud_persona_update();
}

// The elements the game draws.
const HudElements game_elements = {
	hud_ammo_draw,
	hud_msg_draw,
	hud_persona_draw,
	hud_health_draw,
	multi_hud_element,
	multi_scoreboard_shown,
	hud_use_indicators_draw,
	hud_draw_countdown,
	elements_init,
	elements_level_init,
	elements_update,
};
HudElements elements = game_elements;

bool training_level()
{
	const char *name = level_globals.level_filename.c_str();
	return name && (cstr_compare_nocase(name, "train01.bcl") == 0 || cstr_compare_nocase(name, "train02.bcl") == 0);
}

bool alive(const Player *player)
{
	return player && !player_has_no_entity(player) && !player_is_dead(player);
}

// The player sees through another object: a monitor's camera or a turret in use.
bool looks_through_other_view(const Player *player)
{
	return player->used_object != -1 && obj_from_handle(player->used_object);
}

// ---- the message queue ----

HudMessage queue[HUD_MSG_QUEUE];
// The waiting messages are queue_count slots from queue_head on, wrapping at the end; shown_index
// is either the head or -1.
int queue_head = 0;
int queue_count = 0;
int shown_index = -1;
Timestamp display_timer;

void show_head()
{
	shown_index = queue_head;
	const int duration = queue[queue_head].duration;
	// A lone message gets its full time; with others waiting it is cut to HUD_MSG_BURST_MS at
	// most. Each call restarts the timer from now.
	display_timer.set(queue_count == 1 ? duration : (duration < HUD_MSG_BURST_MS ? duration : HUD_MSG_BURST_MS));
}

// Appends up to the room left in a text of HUD_MSG_TEXT - 1 characters.
void append(char *out, size_t *len, const char *text, size_t n)
{
	// One place is kept for the terminator; as n is clipped to the room, len never passes
	// HUD_MSG_TEXT - 1 and this cannot wrap around.
	const size_t room = (size_t)(HUD_MSG_TEXT - 1) - *len;
	if (n > room)
		n = room;
	memcpy(out + *len, text, n);
	*len += n;
	out[*len] = 0;
}

// The text with every $NAME$ replaced by its keys, cut at 255 characters. A
// '$' that nothing closes is kept with the rest of the text as written.
void expand_tokens(const char *text, char *out)
{
	size_t len = 0;
	out[0] = 0;
	// Plain stretches and tokens alternate: "Press $USE$ now" becomes "Press ", the keys bound to
	// USE, then " now". An unknown name, or the empty one in "$$", adds nothing.
	for (const char *p = text; *p;) {
		if (*p != '$') {
			const char *dollar = strchr(p, '$');
			const size_t n = dollar ? (size_t)(dollar - p) : strlen(p);
			append(out, &len, p, n);
			p += n;
			continue;
		}
		const char *close = strchr(p + 1, '$');
		if (!close) {
			console_printf("String contains unterminated special character token: %s\n", text);
			append(out, &len, p, strlen(p));
			return;
		}
		char name[HUD_MSG_TEXT];
		const size_t n = (size_t)(close - p - 1) < sizeof name - 1 ? (size_t)(close - p - 1) : sizeof name - 1;
		memcpy(name, p + 1, n);
		name[n] = 0;
		char keys[HUD_MSG_TEXT];
		hud_token_expand(name, keys, sizeof keys);
		append(out, &len, keys, strlen(keys));
		p = close + 1;
	}
}

struct Token {
	const char *name;
	int control_name_id;
};
const Token tokens[] = {
	{"FIRE", 807},	 {"ALT_FIRE", 808},    {"USE", 147},	       {"JUMP", 148},	     {"CROUCH", 149},
	{"HOLSTER", 809}, {"RELOAD", 151}, {"NEXT_WEAPON", 152}, {"PREV_WEAPON", 810}, {"MESSAGE_LOG", 156},
};

} // namespace

// ---- hud.tbl ----

void hud_read_table(TableParser &tp)
{
	for (int i = 0; i < HUD_COLORS; i++) {
		parse_required_string(tp, hud_color_keys[i]);
		hud_colors[i] = parse_read_color(tp);
	}
	for (int s = 0; s < HUD_RESOLUTIONS; s++) {
		parse_required_after_search(tp, section_names[s]);
		while (!parse_optional_string(tp, "#End")) {
			const int index = parse_read_int(tp);
			// Past the table's ends: the section's remaining entries are passed
			// over by the search for the next section.
			if (index < 0 || index >= HUD_POINTS)
				break;
			const int x = parse_read_int(tp);
			const int y = parse_read_int(tp);
			hud_point_tables[s][index] = {x, y};
		}
	}
}

void hud_load_resolution_points(int screen_width)
{
	// A width of 1152 picks the 1024 set and 1920 the 1280 one; below 640 none fits and the first
	// set remains.
	int chosen = 0;
	for (int s = 0; s < HUD_RESOLUTIONS; s++)
		if (hud_resolution_widths[s] <= screen_width)
			chosen = s;
	memcpy(hud_points, hud_point_tables[chosen], sizeof hud_points);
}

// ---- entry points ----

void hud_init()
{
	if (game_settings.dedicated)
		return;
	hud_screen_width = gr_screen_width();
	hud_screen_height = gr_screen_height();
	{
		TableParser tp;
		if (parse_open(tp, "hud.tbl", PATH_TYPE_SEARCH_ALL) != 0)
			console_fatal_error("hud", __LINE__, "Unable to open hud.tbl");
		hud_read_table(tp);
		parse_close(tp);
	}
	hud_load_resolution_points(hud_screen_width);
	hud_font_big = font_load("bigfont.kf");
	hud_font_small = font_load("smallfont.kf");
	hud_font_test = font_load("font-hud_test.kf");
	elements.init();
}

void hud_level_init()
{
	if (game_settings.dedicated)
		return;
	hud_msg_reset();
	elements.level_init();
}

void hud_level_shutdown() {}

void hud_set_elements(const HudElements *e)
{
	// Does not run the new table's init; to have it called, set the table before hud_init.
	elements = e ? *e : game_elements;
}

const HudElements &hud_elements()
{
	return elements;
}

void hud_render(Player *player)
{
	if (game_settings.dedicated || !player || !player->hud_shown)
		return;
	const bool multi = multi_is_active();
	// The show-scores control replaces the whole display, but just when the scoreboard really
	// comes up; otherwise drawing goes on below.
	if (multi && player_local && alive(player_local) &&
	    control_is_active(&player_local->controls, CONTROL_SHOW_SCORES)) {
		elements.multi(player, true);
		if (elements.scoreboard_shown())
			return;
	}
	// A dead player, or one at the end of a multiplayer level, gets the scoreboard path in
	// multiplayer and nothing in single player.
	if (!alive(player) || gamestate_current() == GS_MULTI_LEVEL_END) {
		if (multi && player_local)
			elements.multi(player, true);
		return;
	}
	if (cutscene_is_running() || looks_through_other_view(player) || player->scanner_on)
		return;
	// A finished split-screen game shows no ammunition.
	if (player->hud_ammo_shown && !(multi_splitscreen_active() && multi_splitscreen_game_over()))
		elements.ammo(player);
	// Placed after the ammunition, so a zoomed view keeps that and loses the rest.
	if (player_is_zoomed(player))
		return;
	elements.message();
	if (player->persona_shown || training_level())
		elements.persona(player);
	if (player->hud_health_shown)
		elements.health(player);
	if (multi || multi_splitscreen_active())
		elements.multi(player, false);
	elements.indicators(player);
	if (level_countdown > 0.0f)
		elements.countdown();
}

void hud_player_update(Player *player)
{
	hud_msg_update();
	elements.update(player);
}

void hud_format_countdown(float seconds, char *out, size_t out_size)
{
	// For example 65.5 gives 1 minute and 5.5 seconds, printed as "01:05.5"; the width of 4
	// supplies the leading zero.
	const int minutes = (int)seconds / 60;
	snprintf(out, out_size, "%02d:%04.1f", minutes, (double)(seconds - 60.0f * (float)minutes));
}

void hud_draw_countdown()
{
	if (!(level_countdown > 0.0f))
		return;
	char text[32];
	hud_format_countdown(level_countdown, text, sizeof text);
	gr_set_color_ptr(hud_colors[HUD_COLOR_COUNTDOWN]);
	font_draw_string(hud_points[HUD_POINT_COUNTDOWN].x, hud_points[HUD_POINT_COUNTDOWN].y, text,
			 game_settings.large_font, gr_mode_text);
}

void hud_draw_gauge(int full_bitmap, int empty_bitmap, float fraction, int point)
{
	if (point < 0 || point >= HUD_POINTS)
		return;
	// Written as a negated test so that NaN becomes 0 too; the conversions to int below need a
	// finite value.
	if (!(fraction > 0.0f))
		fraction = 0.0f;
	if (fraction > 1.0f)
		fraction = 1.0f;
	const HudPoint at = hud_points[point];
	gr_set_color(255, 255, 255, 255);
	int w = 0, h = 0;
	if (full_bitmap >= 0) {
		bm_get_size(full_bitmap, &w, &h);
		// The left part comes from the full image, the rest from the empty one: with a width of
		// 100 and 0.25, columns 0 to 24 are full and 25 to 99 empty.
		const int split = (int)((float)w * fraction);
		if (split > 0)
			gr_bitmap_section(full_bitmap, at.x, at.y, split, h, 0, 0, GR_MODE_HUD);
	}
	if (empty_bitmap >= 0) {
		bm_get_size(empty_bitmap, &w, &h);
		const int split = (int)((float)w * fraction);
		if (split < w)
			gr_bitmap_section(empty_bitmap, at.x + split, at.y, w - split, h, split, 0, GR_MODE_HUD);
	}
}

// ---- messages ----

void hud_msg_add(const char *text, const Color *colour, int duration_ms, int)
{
	// With a full queue the new message is dropped and those already waiting stay.
	if (!text || !text[0] || queue_count >= HUD_MSG_QUEUE)
		return;
	HudMessage &m = queue[(queue_head + queue_count) % HUD_MSG_QUEUE];
	// An overlong text is replaced by a notice, not cut; a text that grows too long through its
	// expanded keys is cut by expand_tokens.
	if (strnlen(text, HUD_MSG_TEXT) >= (size_t)HUD_MSG_TEXT)
		snprintf(m.text, sizeof m.text, "%s", "String length exceeded!");
	else
		expand_tokens(text, m.text);
	m.duration = duration_ms > 0 ? duration_ms : HUD_MSG_DEFAULT_MS;
	m.color = colour ? *colour : hud_colors[HUD_COLOR_DEFAULT];
	queue_count++;
	show_head();
}

void hud_msg_reset()
{
	queue_head = 0;
	queue_count = 0;
	shown_index = -1;
	display_timer.clear();
}

void hud_msg_update()
{
	// Retires the head, then the next message starts in the same update; the count is lowered
	// first because show_head uses it to choose the duration.
	if (shown_index >= 0 && display_timer.elapsed()) {
		queue_count--;
		queue_head = (queue_head + 1) % HUD_MSG_QUEUE;
		shown_index = -1;
		display_timer.clear();
	}
	if (shown_index < 0 && queue_count > 0)
		show_head();
}

void hud_msg_draw()
{
	if (shown_index < 0)
		return;
	const char *text = queue[shown_index].text;
	int lengths[HUD_MSG_LINES];
	const char *starts[HUD_MSG_LINES];
	// The x of the message point serves as the wrapping width, since the lines are centred. The
	// results point into the text and are not terminated, so each line is copied and closed below.
	const int lines = font_wrap_text(lengths, starts, text, hud_points[HUD_POINT_MESSAGE].x, HUD_MSG_LINES, 0, -1);
	const int height = font_get_height(-1);
	// Every caller queues its messages in the default colour.
	gr_set_color_ptr(hud_colors[HUD_COLOR_DEFAULT]);
	for (int i = 0; i < lines && i < HUD_MSG_LINES; i++) {
		char line[HUD_MSG_TEXT];
		int n = lengths[i];
		if (n < 0)
			n = 0;
		if (n > HUD_MSG_TEXT - 1)
			n = HUD_MSG_TEXT - 1;
		memcpy(line, starts[i], (size_t)n);
		line[n] = 0;
		font_draw_string(FONT_CENTER_X, hud_points[HUD_POINT_MESSAGE].y + i * height, line, -1, gr_mode_text);
	}
}

const HudMessage *hud_msg_shown()
{
	return shown_index >= 0 ? &queue[shown_index] : nullptr;
}

int hud_msg_count()
{
	return queue_count;
}

void hud_token_expand(const char *name, char *out, size_t out_size)
{
	if (!out || !out_size)
		return;
	out[0] = 0;
	for (const Token &t : tokens) {
		if (strcmp(name, t.name) != 0)
			continue;
		const char *control = *xstr_get(nullptr, t.control_name_id);
		control_binding_text(out, out_size, control ? control : "", player_local ? &player_local->controls : nullptr);
		return;
	}
}

// ---- the message log ----

void hud_msglog_add(const char *text, int persona)
{
	if (!text || strnlen(text, HUD_MSGLOG_MAX_INPUT) >= (size_t)HUD_MSGLOG_MAX_INPUT)
		return;
	// The counters come from save files: whatever they hold, the slot is one of the 80.
	int slot = (int)(((long long)sr_msglog_newest() + 1) % HUD_MSGLOG_ENTRIES);
	// The remainder keeps the sign: a stored -5 gives -4, and adding 80 makes slot 76. A stored -1
	// gives slot 0, the first.
	if (slot < 0)
		slot += HUD_MSGLOG_ENTRIES;
	uint8_t *entry = sr_msglog_entry(slot);
	if (!entry)
		return;
	char quoted[HUD_MSGLOG_MAX_INPUT + 3];
	snprintf(quoted, sizeof quoted, "\"%s\"", text);
	int lengths[HUD_MSGLOG_LINES];
	const char *starts[HUD_MSGLOG_LINES];
	const int width = (int)((float)gr_clip_width() * 240.0f * 0.0015625f);
	const int lines = font_wrap_text(lengths, starts, quoted, width, HUD_MSGLOG_LINES, 0, -1);
	char wrapped[HUD_MSGLOG_TEXT] = {};
	size_t len = 0;
	for (int i = 0; i < lines && i < HUD_MSGLOG_LINES; i++) {
		size_t n = lengths[i] > 0 ? (size_t)lengths[i] : 0;
		// Leaves 2 bytes for the newline and the terminator. The break at the end of the loop
		// guarantees that len + 2 still fits here, so the subtraction cannot go below 0.
		if (len + n + 2 > sizeof wrapped)
			n = sizeof wrapped - 2 - len;
		memcpy(wrapped + len, starts[i], n);
		len += n;
		wrapped[len++] = '\n';
		wrapped[len] = 0;
		if (len + 2 > sizeof wrapped)
			break;
	}
	long long total = sr_msglog_lines();
	// In a full log the slot still holds the oldest entry, whose height must leave the total
	// before it is overwritten: 800 with an old 30 and a new 40 becomes 810.
	if (sr_msglog_count() >= HUD_MSGLOG_ENTRIES)
		total -= le::get16(entry + HUD_MSGLOG_TEXT + 2);
	const int height = font_get_line_height(-1) * (lines + 1);
	memcpy(entry, wrapped, sizeof wrapped);
	// Record layout: the text block, then persona and height as little-endian 16-bit values;
	// hud_msglog_entry reads the same offsets.
	le::put16(entry + HUD_MSGLOG_TEXT, persona);
	le::put16(entry + HUD_MSGLOG_TEXT + 2, height);
	sr_msglog_set_lines((int)(total + height));
	sr_msglog_set_newest(slot);
	const int count = sr_msglog_count();
	// Rises by one per entry and stays at the maximum; a negative count from a save starts again
	// at 1.
	sr_msglog_set_count(count < 0 ? 1 : count < HUD_MSGLOG_ENTRIES ? count + 1 : HUD_MSGLOG_ENTRIES);
}

MsgLogEntry hud_msglog_entry(int i)
{
	MsgLogEntry e{};
	if (const uint8_t *p = sr_msglog_entry(i)) {
		memcpy(e.text, p, sizeof e.text);
		// The record comes from save data and may lack a terminator.
		e.text[sizeof e.text - 1] = 0;
		e.persona = le::get16(p + HUD_MSGLOG_TEXT);
		e.height = le::get16(p + HUD_MSGLOG_TEXT + 2);
	}
	return e;
}

// ---- bitmaps ----

int hud_load_bitmap_0(const char *name)
{
	if (!name || !name[0])
		return -1;
	const char *dot = strrchr(name, '.');
	// The suffix goes before the last dot: "ammo.tga" becomes "ammo_0.tga", and "ammo" becomes
	// "ammo_0".
	const int stem = dot ? (int)(dot - name) : (int)strlen(name);
	char file[256];
	if (snprintf(file, sizeof file, "%.*s_0%s", stem, name, dot ? dot : "") >= (int)sizeof file)
		return -1;
	const int handle = bm_load(file);
	// A missing file loads as the placeholder grid: the HUD draws nothing for it.
	if (handle < 0 || bm_is_placeholder(handle))
		return -1;
	gr_page_in_bitmap(handle);
	return handle;
}

