/*
 * Runs the scrolling credits screen. credits_load fills the text buffer, and it must come before
 * credits_enter, which measures that text and resets the scroll position and fade flags. Each
 * credits_frame takes input, moves the text and calls draw, which also advances the fade. Leaving
 * takes two stages: finish() starts the fade-out, and the state changes only once draw has ended
 * it.
 */
#include "gamesrc/interface/credits.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/scroll_text.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"

namespace {

constexpr const char *SOURCE = "gamesrc/interface/credits";
constexpr const char *BACKGROUND = "demo-gameover.tga";
constexpr const char *SECTIONS[3] = {"#English", "#German", "#French"};

char text[CREDITS_TEXT_SIZE + 1] = "";
int background = -1;
int background_w = 0, background_h = 0;
int screen_w = 0, screen_h = 0;
float scroll_y = 0.0f;
int text_height = 0;
float fade = 0.0f;
bool fading_in = false, fading_out = false, finished = false;
// The state was left (or asked to be): no second request.
bool left = false;
int grey = 70;

// Requests the end but changes no state: credits_frame waits until draw has cleared fading_out.
void finish()
{
	finished = true;
	fading_out = true;
}

void credits_key(int key)
{
	// Keys are ignored during the fade-in; a left click is not, as credits_frame handles it
	// separately.
	if (fading_in)
		return;
	switch (key) {
	case KEY_ESC:
	case KEY_SPACE: finish(); break;
	// Adds to the steady rise in credits_frame. With a frame_time of 0.02 this moves the text 0.8
	// pixels further up, while Down moves it 1.6 down against that frame's 0.8 up.
	case KEY_UP: scroll_y -= frame_time * CREDITS_SCROLL_SPEED; break;
	case KEY_DOWN: scroll_y += frame_time * CREDITS_DOWN_SPEED; break;
	default: break;
	}
}

void draw()
{
	// Tested before fading_in, so a click during the fade-in fades out from the level reached so
	// far.
	if (fading_out) {
		gr_set_color(0, 0, 0, 255);
		gr_clear();
		fade -= frame_time;
		if (fade <= 0.0f) {
			fade = 0.0f;
			fading_out = false;
		}
		// Runs from 255 at fade 0 to 70 at fade 1, so there is no jump to the steady value of 70.
		// Half way it is 163.
		grey = 255 - (int)(fade * 185.0f);
	} else if (fading_in) {
		fade += frame_time;
		if (fade >= 1.0f) {
			fade = 1.0f;
			fading_in = false;
		}
		grey = 255 - (int)(fade * 185.0f);
	} else {
		grey = 70;
	}
	if (background >= 0) {
		gr_set_color(grey, grey, grey, (int)(fade * 255.0f));
		// Tinted by the grey level and faded by the alpha.
		gr_bitmap_ex(background, 0, 0, screen_w, screen_h, 0, 0, background_w, background_h, false, false,
			     GR_MODE_BITMAP);
	}
	const int font = font_default();
	const int line_h = font_get_height(font);
	const float half = (float)screen_h / 2.0f;
	float y = scroll_y;
	char line[SCROLL_TEXT_LINE_SIZE];
	// Lines above the top are still walked to keep y in step, but not drawn; the loop stops at the
	// first line below the screen.
	for (const char *p = text; *p && y <= (float)screen_h; y += (float)line_h) {
		const char *end = strchr(p, '\n');
		const size_t n = end ? (size_t)(end - p) : strlen(p);
		if (y > 0.0f && half > 0.0f) {
			// A line longer than the buffer is cut for drawing only; p still advances by its full
			// length.
			const size_t k = n < sizeof line - 1 ? n : sizeof line - 1;
			memcpy(line, p, k);
			line[k] = 0;
			// On a screen 480 high, a line at y 120 is half way to the middle and gets alpha 127
			// at full fade; at the edges it reaches 0.
			const float a = (1.0f - std::fabs(y - half) / half) * fade * 255.0f;
			gr_set_color(255, 255, 255, a > 0.0f ? (int)a : 0);
			font_draw_string(FONT_CENTER_X, (int)y, line, font, gr_mode_text);
		}
		p = end ? end + 1 : p + n;
	}
}

} // namespace

void credits_read(TableParser &tp, int language, int width, char *out, int out_size)
{
	if (!out || out_size <= 0)
		return;
	out[0] = 0;
	if (language < 0 || language > 2)
		language = 0;
	// Honours both the caller's buffer and the fixed text limit, whichever is smaller.
	const int size = out_size < CREDITS_TEXT_SIZE + 1 ? out_size : CREDITS_TEXT_SIZE + 1;
	parse_required_after_search(tp, SECTIONS[language]);
	// The section's own line ends here.
	char line[SCROLL_TEXT_LINE_SIZE];
	scroll_text_next_line(tp, line, sizeof line);
	int count = 0;
	while (scroll_text_next_line(tp, line, sizeof line) >= 0) {
		if (strcmp(line, "#End") == 0)
			return;
		// A refused append ends the reading and keeps what was gathered so far.
		if (!scroll_text_append(out, size, &count, CREDITS_TEXT_SIZE, line, width, -1))
			return;
	}
}

void credits_load()
{
	TableParser tp;
	if (parse_open(tp, "credits.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error(SOURCE, __LINE__, "Could not open credits.tbl!");
	// Language and wrap width are fixed here, so a later change of either shows only after another
	// load.
	credits_read(tp, xstr_get_language(), gr_clip_width() - 64, text, sizeof text);
}

void credits_enter(int)
{
	screen_w = gr_screen_width();
	screen_h = gr_screen_height();
	// Looked up on every entry, as the end-game text does its picture.
	background = bm_load(BACKGROUND, -1, 0);
	if (background >= 0)
		bm_get_size(background, &background_w, &background_h);
	scroll_y = (float)screen_h;
	mouse_set_captured(true);
	if (game_completed)
		menu_music_start(game_constants.main_menu_music_filename);
	// Must use the font that draw uses, or the text would wrap round too early or too late.
	text_height = scroll_text_height(text, font_default());
	fade = 0.0f;
	fading_in = true;
	fading_out = false;
	finished = false;
	left = false;
}

void credits_leave(int, bool) {}

void credits_frame(bool covered)
{
	gr_reset_clip();
	if (!covered) {
		game_input_pump(credits_key);
		if (mouse_press_count(MOUSE_LEFT) > 0)
			finish();
		scroll_y -= frame_time * CREDITS_SCROLL_SPEED;
		// Once the whole text has passed the top it starts again from the bottom; the credits
		// don't end by themselves.
		if (scroll_y < (float)-text_height)
			scroll_y = (float)screen_h;
	}
	// Runs when covered too, so a fade goes on while input and scrolling stand still.
	draw();
	if (finished && !fading_out && !left) {
		left = true;
		mouse_set_captured(false);
		// After a won game there is no menu to return to, so the main menu is set; otherwise the
		// state below is uncovered.
		if (game_completed)
			gamestate_set(GS_MAIN_MENU, false);
		else
			gamestate_pop();
	}
}

const char *credits_text()
{
	return text;
}

float credits_scroll_y()
{
	return scroll_y;
}

void credits_set_scroll_y(float y)
{
	scroll_y = y;
}

bool credits_fading_in()
{
	return fading_in;
}

bool credits_fading_out()
{
	return fading_out;
}

bool credits_finished()
{
	return finished;
}

int credits_background_grey()
{
	return grey;
}
