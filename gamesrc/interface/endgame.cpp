/*
 * Shows the text of a named ending, scrolling through a band of the screen. endgame_start stores
 * the name and lets the player's view fade; the fade's callback then requests the text state. On
 * entry endgame_enter looks the name up in the table, picks the font and measures the height, and
 * endgame_frame scrolls until the text is through or the player leaves. The name therefore has to
 * be stored before the state is entered.
 */
#include "gamesrc/interface/endgame.h"

#include <cstdio>
#include <cstring>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/scroll_text.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "ksdk/os/kstring.h"

namespace {

constexpr const char *TABLE = "endgame.tbl";
constexpr const char *BACKGROUND = "demo-gameover.tga";
constexpr const char *LANGUAGE_KEYS[3] = {"En:", "Gr:", "Fr:"};

char ending_name[ENDGAME_NAME_SIZE] = "";
char text[ENDGAME_TEXT_SIZE + 1] = "";
float scroll_y = 0.0f;
int text_height = 0;
int font = -1;
int background = -1;
RealTimestamp input_delay;

// Called by the player's fade when it is over; until then the game state stays as it was.
void fade_done(Player *)
{
	gamestate_set(GS_END_GAME_TEXT, false);
}

// Reads the lines after a language key up to "#end" into the text.
void read_lines(TableParser &tp, int width, int wrap_font, char *out, int out_size, int *count)
{
	char line[SCROLL_TEXT_LINE_SIZE];
	// The rest of the key's own line is text when it holds any.
	int n = scroll_text_next_line(tp, line, sizeof line);
	if (n > 0) {
		const char *p = line;
		// A key line with nothing but blanks after it adds no empty line to the text.
		while (*p == ' ' || *p == '\t')
			p++;
		if (*p && !scroll_text_append(out, out_size, count, ENDGAME_TEXT_SIZE, p, width, wrap_font))
			return;
	}
	// A negative result means the table has ended, so a missing "#end" also stops the loop. An
	// empty line gives 0 and is kept.
	while ((n = scroll_text_next_line(tp, line, sizeof line)) >= 0) {
		if (cstr_compare_nocase(line, "#end") == 0)
			return;
		if (!scroll_text_append(out, out_size, count, ENDGAME_TEXT_SIZE, line, width, wrap_font))
			return;
	}
}

void end_level()
{
	gamestate_set(GS_END_LEVEL, false);
}

void endgame_key(int key)
{
	if (key == KEY_ESC)
		end_level();
}

} // namespace

bool endgame_read(TableParser &tp, const char *name, int language, int width, int wrap_font, char *out, int out_size)
{
	if (!out || out_size <= 0)
		return false;
	out[0] = 0;
	if (language < 0 || language > 2)
		language = 0;
	const int size = out_size < ENDGAME_TEXT_SIZE + 1 ? out_size : ENDGAME_TEXT_SIZE + 1;
	// Shared by all matching entries, so a second entry of the same name is appended after the
	// first instead of overwriting it.
	int count = 0;
	bool found = false;
	while (parse_find_string(tp, "$Name:", nullptr)) {
		parse_required_string(tp, "$Name:");
		char entry[ENDGAME_NAME_SIZE];
		parse_read_delimited_string(tp, entry, sizeof entry, '"', '"');
		if (cstr_compare_nocase(entry, name ? name : "") != 0)
			continue;
		const char *key = LANGUAGE_KEYS[language];
		// The search is bounded by the next "$Name:"; without that, an entry lacking this language
		// would take the line of a later ending.
		if (!parse_find_string(tp, key, "$Name:")) {
			key = LANGUAGE_KEYS[0];
			// For language 0 the English key has just been looked for, so there is no second
			// search.
			if (language == 0 || !parse_find_string(tp, key, "$Name:")) {
				console_printf("%s: the ending \"%s\" has no %s line\n", TABLE, entry, LANGUAGE_KEYS[language]);
				continue;
			}
			console_printf("%s: the ending \"%s\" has no %s line, English shown\n", TABLE, entry,
				       LANGUAGE_KEYS[language]);
		}
		// The search leaves the cursor on the key. Stepping over it lets read_lines treat the rest
		// of that line as text.
		tp.cursor += strlen(key);
		read_lines(tp, width, wrap_font, out, size, &count);
		found = true;
	}
	// An entry that was found but holds no text counts as a failure too, which makes endgame_enter
	// show its notice.
	return found && out[0];
}

void endgame_start(const char *name)
{
	// An ending belongs to the story: in a multiplayer game a guard whose
	// death would end the game (or an ending event) must not take a server
	// or its clients out of the game and its level rotation.
	if (multi_is_active())
		return;
	if (!name)
		name = "";
	// Returns before the name is stored, so ending_name keeps its earlier value.
	if (cstr_compare_nocase(name, "call_credits") == 0) {
		gamestate_set(GS_CREDITS, false);
		return;
	}
	snprintf(ending_name, sizeof ending_name, "%s", name);
	// Without a local player there is no view to fade and no callback would come, so the state is
	// requested directly.
	if (player_local)
		player_start_fade(player_local, ENDGAME_FADE_SECONDS, fade_done);
	else
		gamestate_set(GS_END_GAME_TEXT, false);
}

bool endgame_has_text()
{
	return false;
}

void endgame_enter()
{
	const int h = gr_screen_height();
	// Equals the height of the clip band set in endgame_frame: a screen 480 high gives 480 - 2 *
	// 60 = 360.
	scroll_y = (float)(h - 2 * (h / 8));
	text[0] = 0;
	TableParser tp;
	bool found = false;
	if (parse_open(tp, TABLE, PATH_TYPE_SEARCH_ALL) == 0)
		found = endgame_read(tp, ending_name, xstr_get_language(), gr_clip_width(), -1, text, sizeof text);
	else
		console_printf("Could not open %s\n", TABLE);
	// Leaves a visible message with the ending's name, whether the table, the entry or its text
	// was missing.
	if (!found)
		snprintf(text, sizeof text, "Missing endgame text for %s\n", ending_name);
	// Small screens, and a large menu font that isn't loaded, get the default font. The height is
	// measured in the same font that endgame_frame draws with, since the end of the scrolling
	// depends on it.
	font = gr_screen_width() <= 640 || menu_font_large < 0 ? font_default() : menu_font_large;
	text_height = scroll_text_height(text, font);
	// Looked up on every entry (a loaded picture is found by its name): a
	// handle kept from before the graphics were started again would draw
	// whatever now has its slot.
	background = bm_load(BACKGROUND, -1, 0);
	// The frame code tests whether a button is held, so one still down on entry would end the text
	// at once without this delay. Escape doesn't wait for it.
	input_delay.set(ENDGAME_INPUT_DELAY_MS);
}

void endgame_frame(bool covered)
{
	if (!covered) {
		game_input_pump(endgame_key);
		if (input_delay.elapsed() && (mouse_button_down(MOUSE_LEFT) || mouse_button_down(MOUSE_RIGHT)))
			end_level();
		scroll_y -= frame_time * ENDGAME_SCROLL_SPEED;
		// With a start at 360 and a text 600 high, the level ends after 960 pixels, about 48
		// seconds at 20 per second.
		if (scroll_y < (float)-text_height)
			end_level();
	}
	gr_reset_clip();
	const int w = gr_screen_width(), h = gr_screen_height();
	if (background >= 0) {
		int bw = 0, bh = 0;
		bm_get_size(background, &bw, &bh);
		gr_set_color(255, 255, 255, 255);
		gr_bitmap_ex(background, 0, 0, w, h, 0, 0, bw, bh, false, false, GR_MODE_BITMAP);
	}
	// Limits the text to the band; the background is drawn before this so that it fills the whole
	// screen.
	gr_set_clip(0, h / 8, w, h - 2 * (h / 8));
	gr_set_color(255, 255, 255, 192);
	font_draw_string(FONT_CENTER_X, (int)scroll_y, text, font, gr_mode_text);
	// Later drawing would otherwise stay confined to the band.
	gr_reset_clip();
}

const char *endgame_name()
{
	return ending_name;
}

const char *endgame_text()
{
	return text;
}

float endgame_scroll_y()
{
	return scroll_y;
}

int endgame_text_height()
{
	return text_height;
}

// Either pointer may be null. The formula has to match the clip in endgame_frame and the start
// position in endgame_enter.
void endgame_band(int *top, int *height)
{
	const int h = gr_screen_height();
	if (top)
		*top = h / 8;
	if (height)
		*height = h - 2 * (h / 8);
}

int endgame_font()
{
	return font;
}
