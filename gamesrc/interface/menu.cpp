/*
 * Runs the main menu and the help pages, and supplies the scaling, drawing, sliding, hit-testing
 * and music calls for menu screens. menu_init sets the virtual-to-pixel scale and loads the fonts
 * and background images; menu_main_enter then builds the buttons if needed, enables those that fit
 * the situation and starts the slide in. Each uncovered frame takes keys and mouse, main_action
 * turns a chosen button into a popup or a game state change, and menu_slide moves the title and
 * column until the slide-done queries report the end. The column position, current button, entered
 * and instant_leave are shared between these calls.
 */
#include "gamesrc/interface/menu.h"
#include "gamesrc/multi/create_game.h"

#include <cstdio>
#include <cstring>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/loadgame.h"
#include "gamesrc/interface/menu_options.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/psnet.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/timer.h"
#include "ksdk/sound/eax.h"

int menu_font_large = -1;
int menu_font_medium = -1;
int menu_font_text = -1;
int menu_font_small = -1;
int menu_font_list = -1;
int menu_list_line_height = 0;
const Color menu_list_color(50, 200, 200, 192);
const Color menu_list_selected_text_color(0, 0, 0, 255);
int menu_button_closed_x = MENU_BUTTON_X;

namespace {

// Strings of the main menu.
constexpr int TEXT_NEW_GAME_TITLE = 42;
constexpr int TEXT_NEW_GAME_QUESTION = 830;
constexpr int TEXT_CANCEL = 202;
constexpr int TEXT_FIRST_LEVEL = 847;
constexpr int TEXT_TRAINING = 848;
constexpr int TEXT_MULTI_TITLE = 845;
constexpr int TEXT_CHOOSE_SPEED = 964;
constexpr int TEXT_NO_NETWORK_TITLE = 927;
constexpr int TEXT_NO_NETWORK = 928;
constexpr int TEXT_GO_ON = 893;
constexpr int TEXT_END_GAME_TITLE = 860;
constexpr int TEXT_END_GAME = 885;
constexpr int TEXT_QUIT_TITLE = 791;
constexpr int TEXT_QUIT = 792;
constexpr int QUICK_LOAD_CONTROL = 24;
constexpr const char *TRAINING_LEVEL = "train01.bcl";

struct MainButton {
	int caption;
	int hotkey;
};
// Indexed by the MAIN_ values that main_action switches on, so the rows must keep that order: a
// row's index is also its button's action.
constexpr MainButton main_button_defs[MAIN_BUTTON_COUNT] = {
	{793, 49}, {827, 31}, {794, 38}, {47, 50}, {43, 24}, {828, 19}, {44, 18}, {46, 16},
};

int background = -1;
int background_w = 0;
float background_offset = 0.0f;
int bar_left = -1;
int bar_right = -1;

char music_name[GAME_CONSTANT_NAME_SIZE] = "";
// The music index the menu started, -1 when none; restart on the next enter.
int menu_music = -1;
bool music_restart = true;

ButtonGadget main_buttons[MAIN_BUTTON_COUNT];
// Same order as main_buttons, so an index returned by the hit test can go straight to main_action.
Gadget *main_list[MAIN_BUTTON_COUNT];
ButtonGadget main_title;
LabelGadget version_label;
float column_x = 0.0f, column_speed = 0.0f;
float title_x = 0.0f, title_speed = 0.0f;
int current = 0;
bool built = false;
// Set on enter and cleared on leave; the frame takes input and highlights a button only while it
// is set.
bool entered = false;
bool in_game = false;
// While true, the slide out is reported as done at once. Each enter sets it, and actions that wait
// for the column to travel clear it.
bool instant_leave = true;

int help_page = 0;
void (*sound_hook)(int) = nullptr;

// A string without text becomes an empty one, so callers never pass on a null pointer.
const char *text_of(int id)
{
	const char *t = *xstr_get(nullptr, id);
	return t ? t : "";
}

int button_width()
{
	// The first button speaks for all, since they share the same two images.
	return main_buttons[0].w;
}

void start_slide_in()
{
	// The closed position lies one button width left of the open one, so at four widths per unit
	// of frame_time the column takes 0.25 units whatever the image size.
	column_speed = 4.0f * (float)button_width();
	title_speed = MENU_PANEL_SPEED;
	menu_sound(MENU_SOUND_SLIDE_IN);
}

void start_slide_out()
{
	column_speed = -4.0f * (float)button_width();
	title_speed = -MENU_PANEL_SPEED;
	menu_sound(MENU_SOUND_SLIDE_OUT);
}

// Falls back to button 0 when none is enabled, which keeps current a valid index.
void first_enabled()
{
	current = 0;
	for (int i = 0; i < MAIN_BUTTON_COUNT; i++)
		if (main_buttons[i].enabled) {
			current = i;
			return;
		}
}

// Moves the current button to the next enabled one in direction step.
void step_current(int step)
{
	int c = current;
	for (int i = 0; i < MAIN_BUTTON_COUNT; i++) {
		// Adding the count keeps the remainder from going negative: with 8 buttons, step -1 from 0
		// gives 7. The loop makes at most one full round, so with no button enabled it ends and
		// current stays.
		c = (c + step + MAIN_BUTTON_COUNT) % MAIN_BUTTON_COUNT;
		if (main_buttons[c].enabled) {
			current = c;
			break;
		}
	}
	menu_sound(MENU_SOUND_FOCUS);
}

// The empty second argument queues the level with no save file, unlike the load screen, which
// passes a path.
void start_level(const char *level)
{
	level_queue_load(level, "");
	game_start_new();
	menu_music_stop();
	instant_leave = false;
	start_slide_out();
}

void start_first_level()
{
	start_level(game_constants.first_level_filename);
}

void start_training()
{
	start_level(TRAINING_LEVEL);
}

// Called directly when a local address is found, or as the popup's answer when it is not. The
// level is ended only outside a game; within one, this button is enabled only during multiplayer,
// and the session is left running.
void multiplayer_go_on()
{
	if (!in_game)
		game_end_level();
	gamestate_push(GS_MULTI_MENU, true, true);
	instant_leave = false;
	start_slide_out();
}

void quit_yes()
{
	gamestate_set(GS_QUIT, false);
	instant_leave = false;
	start_slide_out();
}

void quit_no()
{
	start_slide_in();
}

// Undoes what menu_main_enter did: the sound effects it paused resume and its music stops. Setting
// music_restart makes the next enter pause and play again.
void resume()
{
	eax_resume();
	menu_music_stop();
	gamestate_pop();
	music_restart = true;
	instant_leave = false;
	start_slide_out();
}

void main_action(int button)
{
	switch (button) {
	case MAIN_NEW_GAME: {
		// texts, callbacks and hotkeys are parallel arrays, one entry per popup button; Cancel has
		// a null callback.
		const char *texts[3] = {text_of(TEXT_CANCEL), text_of(TEXT_FIRST_LEVEL), text_of(TEXT_TRAINING)};
		const PopupCallback callbacks[3] = {nullptr, start_first_level, start_training};
		const int hotkeys[3] = {KEY_ESC, 31, 34};
		popup_open_custom(text_of(TEXT_NEW_GAME_TITLE), text_of(TEXT_NEW_GAME_QUESTION), 3, texts, callbacks, 2,
				  hotkeys);
		break;
	}
	case MAIN_SAVE_GAME:
		start_slide_out();
		gamestate_push(GS_SAVE_GAME, false, false);
		break;
	case MAIN_LOAD_GAME:
		start_slide_out();
		gamestate_push(GS_LOAD_GAME, false, false);
		break;
	case MAIN_MULTIPLAYER: {
		// Checked in order: the update rate must have been chosen, then a local address found; if
		// only the address is missing the player may still go on.
		if (!multi_update_rate_is_set()) {
			popup_open(text_of(TEXT_MULTI_TITLE), text_of(TEXT_CHOOSE_SPEED), nullptr, false);
		} else if (psnet_local_address_kind() != 0) {
			multiplayer_go_on();
		} else {
			const char *texts[2] = {text_of(TEXT_CANCEL), text_of(TEXT_GO_ON)};
			const PopupCallback callbacks[2] = {nullptr, multiplayer_go_on};
			const int hotkeys[2] = {KEY_ESC, -1};
			popup_open_custom(text_of(TEXT_NO_NETWORK_TITLE), text_of(TEXT_NO_NETWORK), 2, texts, callbacks, 0,
					  hotkeys);
		}
		break;
	}
	case MAIN_OPTIONS:
		gamestate_push(GS_OPTIONS, false, false);
		instant_leave = false;
		start_slide_out();
		break;
	case MAIN_RESUME: resume(); break;
	case MAIN_EXTRAS:
		gamestate_push(GS_EXTRAS, false, false);
		instant_leave = false;
		start_slide_out();
		break;
	case MAIN_QUIT:
		// Within a game this button ends the level and comes back to the menu states; only outside
		// one does it lead to quitting the program.
		if (in_game)
			popup_open_yes_no(text_of(TEXT_END_GAME_TITLE), text_of(TEXT_END_GAME), menu_quit_multiplayer, nullptr,
					  0);
		else
			popup_open_yes_no(text_of(TEXT_QUIT_TITLE), text_of(TEXT_QUIT), quit_yes, quit_no, 0);
		break;
	default: return;
	}
	menu_sound(MENU_SOUND_ACTION);
}

// The column's slide is passed on because a resting mouse can end up over a button that moved
// beneath it.
void main_mouse()
{
	const int click = menu_column_mouse(main_list, MAIN_BUTTON_COUNT, &current, column_speed != 0.0f);
	if (click >= 0)
		main_action(click);
}

void build_main()
{
	built = true;
	for (int i = 0; i < MAIN_BUTTON_COUNT; i++) {
		main_buttons[i].create("button.tga", "button_selected.tga", 0, 0, main_button_defs[i].hotkey,
				       text_of(main_button_defs[i].caption), menu_font_medium);
		main_list[i] = &main_buttons[i];
	}
	main_title.create("main_title.tga", "main_title.tga", 0, MENU_PANEL_Y, -1, "", menu_font_medium);
	// Needs the button width, so it can't be worked out until the buttons exist. menu_main_enter
	// reads it right after building.
	menu_button_closed_x = MENU_BUTTON_X - button_width();
	char version[256] = "";
	game_version_text(version);
	// A child of the title, so it slides along without being placed again.
	version_label.create_wrapped(&main_title, 330, 340, 120, 15, version, menu_font_text);
	if (main_buttons[0].normal_bitmap >= 0)
		gr_page_in_bitmap(main_buttons[0].normal_bitmap);
	if (main_title.normal_bitmap >= 0)
		gr_page_in_bitmap(main_title.normal_bitmap);
}

bool level_about_to_load()
{
	const int p = gamestate_pending();
	return p == GS_LOAD_LEVEL || p == GS_NEW_GAME;
}

} // namespace

// ---- framework ----

void menu_sound(int sound)
{
	if (sound_hook)
		sound_hook(sound);
	snd_play(sound, 0, 0.0f, 1.0f);
}

void menu_set_sound_hook(void (*hook)(int sound))
{
	sound_hook = hook;
}

// Clearing the three handles matters because menu_init loads each image only while its handle is
// negative.
void menu_forget_gadgets()
{
	built = false;
	background = bar_left = bar_right = -1;
	popup_forget_gadgets();
	menu_loadgame_forget();
	menu_savegame_forget();
	menu_options_forget();
	menu_extras_forget();
	menu_msglog_forget();
	menu_create_forget();
}

void menu_init()
{
	// The factors are 1/640 and 1/480, so a 1280 x 960 screen gives 2.0 for both, and 1024 x 768
	// gives 1.6.
	menu_scale_x = (float)gr_screen_width() * 0.0015625f;
	menu_scale_y = (float)gr_screen_height() * 0.0020833334f;
	menu_font_large = font_load_default("bcpc-large.kf");
	menu_font_medium = font_load_default("bcpc-medium.kf");
	menu_font_text = font_load_default("bcpc-medium.kf");
	menu_font_small = font_load_default("bcpc-small.kf");
	// The list font follows the screen width, so its line height is read from the loaded font and
	// falls to 0 if the load failed.
	menu_font_list = font_load_default(gr_screen_width() >= 1280 ? "bcpc-large.kf" : "bcpc-medium.kf");
	menu_list_line_height = menu_font_list >= 0 ? font_get_height(menu_font_list) : 0;
	if (background < 0) {
		background = bm_load("mars_background.tga", -1, 0);
		if (background >= 0) {
			gr_page_in_bitmap(background);
			int h = 0;
			bm_get_size(background, &background_w, &h);
		}
	}
	if (bar_left < 0)
		bar_left = bm_load("bar_left.tga", -1, 0);
	if (bar_right < 0)
		bar_right = bm_load("bar_right.tga", -1, 0);
	snprintf(music_name, sizeof music_name, "%s", game_constants.main_menu_music_filename);
}

void menu_shutdown()
{
	music_name[0] = 0;
}

float menu_background_offset()
{
	return background_offset;
}

void menu_set_background_offset(float offset)
{
	background_offset = offset;
}

void menu_draw_background()
{
	if (background < 0) {
		game_darken_screen(true, 1.0f);
		return;
	}
	gr_set_color(255, 255, 255, 255);
	background_offset += frame_time * MENU_BACKGROUND_SPEED;
	// The 640-wide section shown must stay inside the image: for one 1024 wide the offset runs to
	// 384 and then jumps back to 0.
	if (background_offset > (float)(background_w - 640))
		background_offset = 0.0f;
	gr_bitmap_ex(background, 0, 0, gr_screen_width(), gr_screen_height(), (int)background_offset, 0, 640, 480, false,
		     false, gr_mode_interface);
}

void menu_draw_frame()
{
	gr_set_color(255, 255, 255, 255);
	for (int side = 0; side < 2; side++) {
		const int bar = side ? bar_right : bar_left;
		if (bar < 0)
			continue;
		int w = 0, h = 0;
		bm_get_size(bar, &w, &h);
		// The right bar is set so that its right edge meets 640; both bars are stretched to the
		// full screen height.
		const int x = side ? menu_px_x((float)(640 - w)) : 0;
		gr_bitmap_ex(bar, x, 0, menu_px_x((float)w), gr_screen_height(), 0, 0, w, h, false, false, gr_mode_interface);
	}
}

// Moves the focus only on a click, on mouse movement or during a slide. Otherwise a mouse lying
// still over a button would take the focus back after each arrow key. Returns the clicked index,
// or -1.
int menu_column_mouse(Gadget *const *buttons, int count, int *focus, bool sliding)
{
	int mx = 0, my = 0, mz = 0;
	mouse_get_pos(&mx, &my, &mz);
	const int hit = menu_hit_test(mx, my, buttons, count);
	if (hit < 0)
		return -1;
	const bool click = mouse_press_count(MOUSE_LEFT) > 0;
	int dx = 0, dy = 0, dz = 0;
	if (!click)
		mouse_get_delta(&dx, &dy, &dz);
	if (click || dx || dy || sliding) {
		if (hit != *focus)
			menu_sound(MENU_SOUND_FOCUS);
		*focus = hit;
	}
	return click ? hit : -1;
}

// Both edges are scaled and then compared, and both count as inside: at scale 1.6, x 10 with width
// 5 covers pixels 16 to 24. Where gadgets overlap or touch, the earlier one in the list wins.
int menu_hit_test(int mouse_x, int mouse_y, Gadget *const *gadgets, int count)
{
	for (int i = 0; i < count; i++) {
		const Gadget *g = gadgets[i];
		if (!g || !g->enabled)
			continue;
		const int ax = g->abs_x(), ay = g->abs_y();
		const int left = menu_px_x((float)ax), right = menu_px_x((float)(ax + g->w));
		const int top = menu_px_y((float)ay), bottom = menu_px_y((float)(ay + g->h));
		if (mouse_x >= left && mouse_x <= right && mouse_y >= top && mouse_y <= bottom)
			return i;
	}
	return -1;
}

// Edits the text in place; size is the whole buffer. "abcdef" first becomes "abcde...", then
// "abcd...", and so on until it fits or only the dots are left.
void menu_shorten_text(char *text, int font, int max_width, int size)
{
	if (!text || size < 4)
		return;
	int w = 0, h = 0;
	font_get_string_size(&w, &h, text, -1, font);
	if (w <= max_width)
		return;
	int n = (int)strlen(text);
	// Leaves room for the dots: with size 32 at most 29 characters stay, the dots fill 28 to 30
	// and the terminator sits at 31.
	if (n > size - 3) {
		n = size - 3;
		text[n] = 0;
	}
	if (n == 0)
		return;
	// The last character becomes the dots.
	memcpy(text + n - 1, "...", 4);
	n += 2;
	font_get_string_size(&w, &h, text, -1, font);
	while (w > max_width && n > 3) {
		// One character and the dots become the dots.
		memcpy(text + n - 4, "...", 4);
		n -= 1;
		font_get_string_size(&w, &h, text, -1, font);
	}
}

// On passing a limit the position is set to it exactly and the speed becomes 0. The slide-done
// queries rely on this when they compare positions for equality.
void menu_slide(float *position, float *speed, float lo, float hi)
{
	*position += frame_time * *speed;
	if (*position < lo) {
		*position = lo;
		*speed = 0.0f;
	} else if (*position > hi) {
		*position = hi;
		*speed = 0.0f;
	}
}

void menu_draw_saving_banner()
{
	gr_set_color(0, 0, 0, 128);
	gr_rect(0, 0, gr_screen_width(), gr_screen_height(), gr_mode_flat_blend);
	gr_set_color(255, 255, 255, 255);
	font_draw_string(300, 200, "Saving...", font_default(), gr_mode_text);
}

// ---- music ----

bool menu_music_start(const char *filename)
{
	if (gamestate_event_music_playing())
		return false;
	menu_music = music_play(filename, 1.0f) == 0 ? music_get_current() : -1;
	return true;
}

// Fades only the track the menu itself started; if another has become current since, it is not
// touched. menu_music_stop keeps the same rule.
void menu_music_fade_out()
{
	if (menu_music >= 0 && music_get_current() == menu_music)
		music_fade_out(1000);
}

void menu_music_stop()
{
	if (menu_music >= 0 && music_get_current() == menu_music)
		music_stop();
}

void menu_music_set_restart()
{
	music_restart = true;
}

// ---- main menu ----

void menu_main_enter(int)
{
	if (music_restart) {
		eax_pause();
		menu_music_start(music_name);
		music_restart = false;
	}
	instant_leave = true;
	if (!built)
		build_main();
	// A state beneath the menu means it was opened over a running game, which decides the set of
	// buttons below.
	in_game = gamestate_below() != 0;
	const bool multi = multi_is_active();
	bool on[MAIN_BUTTON_COUNT];
	if (in_game) {
		on[MAIN_NEW_GAME] = false;
		on[MAIN_SAVE_GAME] = !multi;
		on[MAIN_LOAD_GAME] = !multi;
		// During a game the multiplayer button is offered only if that game is multiplayer, and
		// then saving and loading are not.
		on[MAIN_MULTIPLAYER] = multi;
		on[MAIN_OPTIONS] = true;
		on[MAIN_RESUME] = true;
		on[MAIN_EXTRAS] = false;
		on[MAIN_QUIT] = true;
	} else {
		on[MAIN_NEW_GAME] = on[MAIN_LOAD_GAME] = on[MAIN_MULTIPLAYER] = on[MAIN_EXTRAS] = true;
		on[MAIN_OPTIONS] = on[MAIN_QUIT] = true;
		on[MAIN_SAVE_GAME] = on[MAIN_RESUME] = false;
	}
	for (int i = 0; i < MAIN_BUTTON_COUNT; i++) {
		if (on[i])
			main_buttons[i].enable();
		else
			main_buttons[i].disable();
	}
	first_enabled();
	// Both start from the closed position, so this has to follow build_main, which works out the
	// column's.
	column_x = (float)menu_button_closed_x;
	title_x = (float)menu_closed_x;
	start_slide_in();
	game_flush_input();
	entered = true;
}

void menu_main_leave(int, bool)
{
	// The flag makes a second leave without an enter in between do nothing, so the slide out and
	// its sound don't start again.
	if (entered) {
		start_slide_out();
		entered = false;
	}
}

bool menu_main_slide_in_done()
{
	return (int)column_x == MENU_BUTTON_X;
}

bool menu_main_slide_out_done()
{
	return instant_leave || (int)column_x == menu_button_closed_x;
}

void menu_main_key(int key)
{
	switch (key) {
	case 0: return;
	case KEY_ESC:
		if (in_game)
			main_action(MAIN_RESUME);
		return;
	case KEY_TAB:
	case KEY_DOWN: step_current(+1); return;
	case KEY_UP:
	case KEY_SHIFTED | KEY_TAB: step_current(-1); return;
	case KEY_ENTER: main_action(current); return;
	default: break;
	}
	for (int i = 0; i < MAIN_BUTTON_COUNT; i++) {
		// The first button with the key ends the search even if it is disabled, so its hotkey then
		// does nothing.
		if (main_buttons[i].hotkey == key) {
			if (main_buttons[i].enabled) {
				current = i;
				main_action(i);
			}
			return;
		}
	}
}

void menu_main_frame(bool covered)
{
	for (ButtonGadget &b : main_buttons)
		b.unhighlight();
	if (!covered && entered) {
		game_input_pump(menu_main_key);
		// Tests against the positions set when the buttons were last drawn, since the layout for
		// this frame comes further down.
		main_mouse();
		main_buttons[current].highlight();
		// player_local can be null here, so it is tested before its controls are read.
		if (player_local && control_is_active(&player_local->controls, QUICK_LOAD_CONTROL))
			sr_request_quick_load();
	}
	gr_reset_clip();
	menu_draw_background();
	const bool loading = level_about_to_load();
	if (!loading && gamestate_current() != GS_MULTI_MENU) {
		menu_slide(&title_x, &title_speed, (float)MENU_TITLE_X, (float)menu_closed_x);
		main_title.x = (int)title_x;
		main_title.draw();
		version_label.draw();
	}
	// Runs even while a level is about to load and no button is drawn, because
	// menu_main_slide_out_done waits for column_x to reach its end.
	menu_slide(&column_x, &column_speed, (float)menu_button_closed_x, (float)MENU_BUTTON_X);
	if (!loading) {
		int y = MENU_BUTTON_Y;
		for (ButtonGadget &b : main_buttons) {
			// Skipped before y advances, so the enabled buttons close up without gaps. A disabled
			// one keeps an old position, which the hit test ignores.
			if (!b.enabled)
				continue;
			b.x = (int)column_x;
			b.y = y;
			b.draw();
			y += MENU_BUTTON_STEP;
		}
		menu_draw_frame();
	} else {
		mouse_set_captured(true);
		menu_draw_background();
		menu_draw_frame();
	}
}

// Also the yes answer for ending a single-player game from the menu. The game state becomes
// GS_END_LEVEL, and the music is marked to start again on the next enter.
void menu_quit_multiplayer()
{
	multi_stop();
	gamestate_set(GS_END_LEVEL, false);
	music_restart = true;
	instant_leave = false;
	start_slide_out();
}

bool menu_main_button_enabled(int button)
{
	return button >= 0 && button < MAIN_BUTTON_COUNT && main_buttons[button].enabled;
}

int menu_main_current()
{
	return current;
}

void menu_main_set_enabled(int button, bool on)
{
	if (button < 0 || button >= MAIN_BUTTON_COUNT)
		return;
	if (on)
		main_buttons[button].enable();
	else
		main_buttons[button].disable();
}

// ---- help ----

namespace {

struct HelpLine {
	const char *left, *right;
};

const HelpLine game_keys[] = {
	{"Run Forward", "A"},
	{"Run Backward", "Z"},
	{"Sneak", "Shift (hold down)"},
	{"Jump", "Spacebar"},
	{"Crouch", "C"},
	{"", ""},
	{"Turn Left/Right", "KEYPAD 4/6"},
	{"Look Up/Down", "KEYPAD 8/2"},
	{"Slide Left/Right", "KEYPAD 1/3"},
	{"Slide Up/Down (flying only)", "KEYPAD +/Enter"},
	{"Bank Left/Right (flying only)", "KEYPAD 7/9"},
	{"", ""},
	{"Toggle Walk/Fly", "Backspace"},
	{"", ""},
	{"Fire", "Ctrl, Mouse 1"},
	{"Alternate Fire", "Mouse 2"},
	{"Reload", "R"},
	{"Holster", "H"},
	{"Cycle To Next Weapon", ","},
	{"", ""},
	{"12mm", "1"},
	{"Sniper Rifle", "2"},
	{"Rocket Launcher", "3"},
	{"", ""},
	{"Use", "Enter"},
	{"Console", "Tilde"},
};

const HelpLine debug_keys[] = {
	{"Debug + 1", "First person camera"},
	{"Debug + 2", "Floating camera"},
	{"Debug + 3", "Third person camera"},
	{"", ""},
	{"Debug + W", "All weapons"},
	{"Debug + I", "Make self invlunerable"},
	{"", ""},
	{"Debug + K", "Kill self"},
	{"Debug + Shift + K", "Kill all robots in the level"},
	{"Debug + Shift + Alt + K", "Kill all objects in the level"},
	{"", ""},
	{"Debug + S", "Force switch to next animation state (for current target)"},
	{"Debug + A", "Force switch to next animation action (for current target)"},
	{"Debug + Spacebar", "Play current animation action (for current target)"},
	{"", ""},
	{"Debug + X", "Force switch to next first-person gun animation state"},
	{"Debug + Z", "Force switch to next first-person gun action"},
	{"Debug + Spacebar", "Play current first-person gun animation action"},
	{"", ""},
	{"ai_pause", "(from console) pauses AI"},
	{"", ""},
	{"O", "Target closest object (press again quickly to target next closest)"},
	{"T", "Target object in reticule"},
};

// The array's length is part of its type, so a page can gain rows with no count to update. Rows
// start at 50 and step by 15, so 28 fit before one would reach the footer at 470; a pair of empty
// strings leaves a gap.
template <size_t N> void draw_help_page(const char *title, const HelpLine (&lines)[N])
{
	const int font = font_default();
	gr_set_color(0, 255, 0, 128);
	font_draw_string(FONT_CENTER_X, 10, title, font, gr_mode_text);
	int y = 50;
	for (const HelpLine &l : lines) {
		font_draw_string(10, y, l.left, font, gr_mode_text);
		font_draw_string(260, y, l.right, font, gr_mode_text);
		y += 15;
	}
	font_draw_string(FONT_CENTER_X, 470, "Use Arrow Keys To Cycle Through Help Screens", font, gr_mode_text);
}

} // namespace

void menu_help_key(int key)
{
	switch (key) {
	case KEY_ESC: gamestate_pop(); break;
	case KEY_UP:
	case KEY_PAGEUP:
	// With only two pages, going back and going forward both switch to the other one; a third page
	// would need both expressions changed.
	case KEY_LEFT: help_page = help_page == 0 ? 1 : 0; break;
	case KEY_RIGHT:
	case KEY_DOWN:
	case KEY_PAGEDOWN: help_page = help_page == 1 ? 0 : 1; break;
	default: break;
	}
}

void menu_help_frame(bool covered)
{
	if (covered)
		return;
	game_input_pump(menu_help_key);
	gr_reset_clip();
	if (help_page == 0)
		draw_help_page("Game Keys", game_keys);
	else
		draw_help_page("Debug Keys", debug_keys);
}
