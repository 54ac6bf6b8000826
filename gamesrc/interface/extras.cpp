/*
 * Runs the extras menu, a title bar and a column of buttons that slide in and out.
 * menu_extras_enter builds the gadgets when needed and starts the slide in; menu_extras_leave only
 * reverses the speeds, so menu_extras_frame has to go on being called until
 * menu_extras_slide_out_done. Keys and mouse both work on current, the highlighted button, and end
 * in action(), which changes the game state, plays the movie or starts the level.
 */
#include "gamesrc/interface/extras.h"

#include <cstdio>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/level/level.h"
#include "ksdk/bink_player/bink_player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"

namespace {

constexpr int TEXT_TITLE = 982;
struct ExtrasButtonDef {
	int caption;
	int hotkey;
};
// The position in this table is the button number that action() receives, so the order must follow
// the EXTRAS_ constants.
constexpr ExtrasButtonDef button_defs[EXTRAS_BUTTON_COUNT] = {{983, 46}, {389, 31}, {985, 34}, {772, 48}};

BitmapGadget titlebar;
LabelGadget title;
ButtonGadget buttons[EXTRAS_BUTTON_COUNT];
Gadget *button_list[EXTRAS_BUTTON_COUNT];
float column_x = 0.0f, column_speed = 0.0f;
float titlebar_x = 0.0f, titlebar_speed = 0.0f;
int current = 0;
bool built = false;
bool entered = false;
void (*movie_player)(const char *) = nullptr;

// Replaces a null string with an empty one, so captions are never null.
const char *text_of(int id)
{
	const char *t = *xstr_get(nullptr, id);
	return t ? t : "";
}

// Four button widths per unit of time, positive for sliding in and negative for out. It needs the
// width of the first button, so build() must have run.
float column_speed_of(float sign)
{
	return sign * 4.0f * (float)buttons[0].w;
}

void build()
{
	built = true;
	titlebar.set("titlebar.tga", menu_closed_x, MENU_TITLEBAR_Y);
	title.create(&titlebar, 140, 12, text_of(TEXT_TITLE), menu_font_large);
	for (int i = 0; i < EXTRAS_BUTTON_COUNT; i++) {
		// The position of 0, 0 is provisional: menu_extras_frame places each button before drawing
		// it.
		buttons[i].create("button.tga", "button_selected.tga", 0, 0, button_defs[i].hotkey,
				  text_of(button_defs[i].caption), menu_font_medium);
		button_list[i] = &buttons[i];
	}
}

bool file_missing(const char *name)
{
	return file_size(nullptr, name, PATH_TYPE_SEARCH_ALL) < 0;
}

void play_trailer()
{
	// Checked before the sounds are paused, so this early return leaves them playing.
	if (file_missing(EXTRAS_TRAILER_MOVIE)) {
		console_printf("The trailer %s is missing\n", EXTRAS_TRAILER_MOVIE);
		return;
	}
	snd_pause_all(true, 0);
	// A player set through menu_extras_set_movie_player takes the place of movie_play. Both ways
	// reach the call that resumes the sounds.
	if (movie_player)
		movie_player(EXTRAS_TRAILER_MOVIE);
	else
		movie_play(EXTRAS_TRAILER_MOVIE);
	snd_pause_all(false, 0);
}

void start_bonus_level()
{
	if (file_missing(EXTRAS_BONUS_LEVEL)) {
		console_printf("The bonus level %s is missing\n", EXTRAS_BONUS_LEVEL);
		return;
	}
	// The level is queued before the new game is started, so that the start finds it waiting.
	level_queue_load(EXTRAS_BONUS_LEVEL, "");
	game_start_new();
}

void action(int button)
{
	switch (button) {
	case EXTRAS_CREDITS: gamestate_push(GS_CREDITS, false, false); break;
	case EXTRAS_TRAILER: play_trailer(); break;
	case EXTRAS_BONUS: start_bonus_level(); break;
	case EXTRAS_BACK: gamestate_pop(); break;
	default: return;
	}
}

void step(int by)
{
	// The count is added because % keeps a negative sign in C++: with four buttons, going up from
	// 0 gives (0 - 1 + 4) % 4 = 3.
	current = (current + by + EXTRAS_BUTTON_COUNT) % EXTRAS_BUTTON_COUNT;
	menu_sound(MENU_SOUND_FOCUS);
}

void extras_mouse()
{
	// The last argument tells the column helper whether the buttons are still sliding. A negative
	// result means no button was clicked.
	const int click = menu_column_mouse(button_list, EXTRAS_BUTTON_COUNT, &current, column_speed != 0.0f);
	if (click >= 0) {
		menu_sound(MENU_SOUND_ACTION);
		action(click);
	}
}

} // namespace

void menu_extras_key(int key)
{
	switch (key) {
	case 0: return;
	case KEY_ESC:
		menu_sound(MENU_SOUND_ACTION);
		action(EXTRAS_BACK);
		return;
	case KEY_TAB:
	case KEY_DOWN: step(+1); return;
	case KEY_UP:
	case KEY_SHIFTED | KEY_TAB: step(-1); return;
	case KEY_ENTER:
		menu_sound(MENU_SOUND_ACTION);
		action(current);
		return;
	default: break;
	}
	// Reached only by keys the switch didn't handle. A hotkey also moves the highlight to its
	// button before acting.
	for (int i = 0; i < EXTRAS_BUTTON_COUNT; i++)
		if (buttons[i].hotkey == key) {
			current = i;
			menu_sound(MENU_SOUND_ACTION);
			action(i);
			return;
		}
}

void menu_extras_enter()
{
	// Must come before column_speed_of, which reads a button's width.
	if (!built)
		build();
	current = 0;
	column_x = (float)menu_button_closed_x;
	titlebar_x = (float)menu_closed_x;
	column_speed = column_speed_of(+1.0f);
	titlebar_speed = MENU_TITLEBAR_SPEED;
	menu_sound(MENU_SOUND_SLIDE_IN);
	// Opens the input in menu_extras_frame. Leaving clears it, so the menu is still drawn while it
	// slides out but no longer reacts.
	entered = true;
}

void menu_extras_leave()
{
	column_speed = column_speed_of(-1.0f);
	titlebar_speed = -MENU_TITLEBAR_SPEED;
	menu_sound(MENU_SOUND_SLIDE_OUT);
	entered = false;
}

bool menu_extras_slide_in_done()
{
	// Compares whole pixels, since the position is a float that moves by fractions.
	return (int)column_x == MENU_BUTTON_X;
}

bool menu_extras_slide_out_done()
{
	return (int)column_x == menu_button_closed_x;
}

void menu_extras_frame(bool covered)
{
	if (!covered && entered) {
		game_input_pump(menu_extras_key);
		extras_mouse();
	}
	// Clearing all buttons first leaves just one highlighted. It follows the input, so a changed
	// selection shows in the same frame.
	for (ButtonGadget &b : buttons)
		b.unhighlight();
	buttons[current].highlight();
	gr_reset_clip();
	menu_draw_background();
	menu_slide(&titlebar_x, &titlebar_speed, (float)MENU_TITLEBAR_X, (float)menu_closed_x);
	titlebar.x = (int)titlebar_x;
	titlebar.draw();
	title.draw();
	// The limits go in as lower and upper end: the closed position first, then the open one.
	menu_slide(&column_x, &column_speed, (float)menu_button_closed_x, (float)MENU_BUTTON_X);
	int y = MENU_BUTTON_Y;
	for (ButtonGadget &b : buttons) {
		b.x = (int)column_x;
		b.y = y;
		b.draw();
		// Stacks the buttons by their own heights: with images 30 high, the third sits 60 below
		// MENU_BUTTON_Y.
		y += b.h;
	}
	menu_draw_frame();
}

int menu_extras_current()
{
	return current;
}

void menu_extras_set_movie_player(void (*play)(const char *name))
{
	movie_player = play;
}

// Makes the next menu_extras_enter create the gadgets again, with the captions and font handles of
// that moment.
void menu_extras_forget()
{
	built = false;
}
