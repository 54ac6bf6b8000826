/*
 * Runs two game states. The upsell state loads its pictures and two timers on entry; each frame
 * then moves on by page time, key or click, draws the current page stretched over the screen, and
 * leaves for the main menu once the page count is used up. The new-game state does its work on
 * entry: it plays the intro, makes a new game, queues the first level and asks for the loading
 * state.
 */
#include "gamesrc/interface/upsell.h"

#include <cstdio>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level.h"
#include "ksdk/bink_player/bink_player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"

namespace {

constexpr const char *PAGE_FILES[UPSELL_PAGES] = {"demo-upsell1.tga", "demo-upsell2.tga", "demo-upsell3.tga"};

int pages[UPSELL_PAGES] = {-1, -1, -1};
int page = 0;
RealTimestamp min_timer;
RealTimestamp page_timer;

void advance()
{
	// A frame can call this for the timer, a key and a click. The first call that succeeds
	// restarts min_timer, so the others are refused and one page is not skipped.
	if (!min_timer.elapsed())
		return;
	page++;
	min_timer.set(UPSELL_MIN_MS);
	if (page == 1 || page == 2)
		page_timer.set(UPSELL_PAGE_MS[page]);
}

void upsell_key(int key)
{
	if (key == 0)
		return;
	advance();
	// One key counts once, however many are queued behind it.
	key_flush();
}

} // namespace

void menu_upsell_enter()
{
	for (int i = 0; i < UPSELL_PAGES; i++)
		pages[i] = bm_load(PAGE_FILES[i], -1, 0);
	page = 0;
	min_timer.set(UPSELL_MIN_MS);
	page_timer.set(UPSELL_PAGE_MS[0]);
}

void menu_upsell_frame(bool)
{
	if (page_timer.elapsed())
		advance();
	game_input_pump(upsell_key);
	if (mouse_press_count(MOUSE_LEFT) > 0)
		advance();
	if (page >= UPSELL_PAGES) {
		gamestate_set(GS_MAIN_MENU, false);
		return;
	}
	gr_reset_clip();
	const int bitmap = pages[page];
	// A picture that failed to load draws nothing, but its page still runs its time and moves on.
	if (bitmap < 0)
		return;
	int w = 0, h = 0;
	bm_get_size(bitmap, &w, &h);
	gr_set_color(255, 255, 255, 255);
	gr_bitmap_ex(bitmap, 0, 0, gr_screen_width(), gr_screen_height(), 0, 0, w, h, false, false, gr_mode_bitmap);
}

int menu_upsell_page()
{
	return page;
}

void menu_newgame_enter()
{
	// Tested before game_new, so a missing movie returns to the menu with no game begun.
	if (file_size(nullptr, INTRO_MOVIE, PATH_TYPE_SEARCH_ALL) < 0) {
		console_printf("The intro movie %s is missing\n", INTRO_MOVIE);
		gamestate_set(GS_MAIN_MENU, false);
		return;
	}
	movie_play(INTRO_MOVIE);
	game_new();
	level_queue_load(game_constants.first_level_filename, "");
	gamestate_set(GS_LOAD_LEVEL, false);
}

void menu_newgame_leave() {}

bool menu_newgame_slide_in_done()
{
	return true;
}

bool menu_newgame_slide_out_done()
{
	return true;
}

void menu_newgame_frame(bool)
{
	mouse_set_captured(true);
}
