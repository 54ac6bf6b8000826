#pragma once
// The front end's shared frame: the virtual 640 x 480 layout and its scale
// factors (gadget.h), the interface fonts, the scrolling background and the
// side bars, the gadget hit test, text shortening, the list colours, the slide
// constants, the menu music; the main menu (state 2) and the help screen (16).
// The extras menu (3), the end-game text (19), the message log (20), the
// upsell (21), the credits (23) and the intro-movie state (4) live in
// extras.cpp, endgame.cpp, message_log.cpp, upsell.cpp and credits.cpp.
// The load and save screens (states 7 and 6) live in loadgame.cpp and
// savegame.cpp, the options menu (14) and its panels in menu_options.cpp and
// options_*.cpp.
#include "gamesrc/interface/credits.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/interface/extras.h"
#include "gamesrc/interface/message_log.h"
#include "gamesrc/interface/upsell.h"
#include "ksdk/gr/grmode.h"

class Gadget;

// ---- fonts and colours (set by menu_init) ----
extern int menu_font_large;
extern int menu_font_medium;
extern int menu_font_text;
extern int menu_font_small;
extern int menu_font_list;
extern int menu_list_line_height;
extern const Color menu_list_color;
extern const Color menu_list_selected_text_color;

// ---- layout and slides (virtual units; speeds in units per second) ----
constexpr int MENU_BUTTON_X = 11;
constexpr int MENU_BUTTON_Y = 58;
constexpr int MENU_BUTTON_STEP = 61;
constexpr int MENU_TITLE_X = 125;
constexpr int MENU_PANEL_X = 33;
constexpr int MENU_PANEL_Y = 58;
constexpr int MENU_TITLEBAR_Y = 0;
constexpr int MENU_TITLEBAR_X = 125;
constexpr float MENU_PANEL_SPEED = -2048.0f;
constexpr float MENU_TITLEBAR_SPEED = -2048.0f;
// Titles, title bars and panels rest off the right edge here when closed.
constexpr int menu_closed_x = MENU_TITLE_X + 512;
// The button column's closed x (left of the screen), set when the main menu
// is first entered.
extern int menu_button_closed_x;
// The background's scroll speed, background pixels per second.
constexpr float MENU_BACKGROUND_SPEED = 15.0f;

// Interface sounds (numbers of the game sound table).
constexpr int MENU_SOUND_REFUSE = 2;
constexpr int MENU_SOUND_FOCUS = 40;
constexpr int MENU_SOUND_ACTION = 41;
constexpr int MENU_SOUND_MOVE = 42;
constexpr int MENU_SOUND_PRESS = 43;
constexpr int MENU_SOUND_LIST_UP = 46;
constexpr int MENU_SOUND_LIST_DOWN = 47;
constexpr int MENU_SOUND_SLIDE_OUT = 48;
constexpr int MENU_SOUND_SLIDE_IN = 49;
void menu_sound(int sound);
// Tests: every interface sound goes to the hook as well (null: none).
void menu_set_sound_hook(void (*hook)(int sound));
// Tests: every screen and the popup build their gadgets again on their next
// use (after the graphics and fonts were started again).
void menu_forget_gadgets();

// ---- framework ----

// Sets the interface scale factors and loads the menu fonts and bitmaps.
void menu_init();
// Releases the menu music's name (at exit).
void menu_shutdown();
// The scrolling background over the whole screen, or the screen darkened when
// there is none.
void menu_draw_background();
// The two side bars.
void menu_draw_frame();
// The background's scroll offset in background pixels (tests set it).
float menu_background_offset();
void menu_set_background_offset(float offset);
// The first enabled gadget of the list whose converted rectangle holds the
// pixel (edges inside); -1 for none.
int menu_hit_test(int mouse_x, int mouse_y, Gadget *const *gadgets, int count);
// The mouse over a button column: the button under it takes the focus (sound
// 40 on a change) when the mouse moves or the column slides, or with a click;
// the clicked button's index, -1 without a click on one.
int menu_column_mouse(Gadget *const *buttons, int count, int *focus, bool sliding);
// Cuts a text too wide for max_width pixels and ends it with "...", within a
// buffer of size bytes.
void menu_shorten_text(char *text, int font, int max_width, int size);
// One frame of a slide: position += frame time x speed; past either end of
// lo..hi it stops there (speed 0).
void menu_slide(float *position, float *speed, float lo, float hi);
// "Saving..." over the darkened screen.
void menu_draw_saving_banner();

// ---- menu music ----

// Starts the menu music (false while event music plays); a file that does not
// play leaves no menu music.
bool menu_music_start(const char *filename);
// Fade the menu music out over 1000 ms when it plays; stop it.
void menu_music_fade_out();
void menu_music_stop();
// Makes the main menu restart its music the next time it opens.
void menu_music_set_restart();

// ---- main menu (state 2) ----

enum MainMenuButton {
	MAIN_NEW_GAME,
	MAIN_SAVE_GAME,
	MAIN_LOAD_GAME,
	MAIN_MULTIPLAYER,
	MAIN_OPTIONS,
	MAIN_RESUME,
	MAIN_EXTRAS,
	MAIN_QUIT,
	MAIN_BUTTON_COUNT
};

void menu_main_enter(int prev_state);
void menu_main_leave(int next_state, bool unwinding);
bool menu_main_slide_in_done();
bool menu_main_slide_out_done();
void menu_main_frame(bool background);
// The main menu's key handler (the frame gives it to the input pump).
void menu_main_key(int key);
// Stops multiplayer, ends the level and returns to the main menu.
void menu_quit_multiplayer();
// For tests: whether a button is enabled, the current button, and a button
// switched on or off.
bool menu_main_button_enabled(int button);
int menu_main_current();
void menu_main_set_enabled(int button, bool on);

// Save game (state 6) and load game (state 7).
void menu_savegame_enter();
void menu_savegame_leave();
bool menu_savegame_slide_in_done();
bool menu_savegame_slide_out_done();
void menu_savegame_frame(bool background);

void menu_loadgame_enter();
void menu_loadgame_leave();
bool menu_loadgame_slide_in_done();
bool menu_loadgame_slide_out_done();
void menu_loadgame_frame(bool background);

void menu_options_enter(int prev_state);
void menu_options_leave(int next_state, bool unwinding);
bool menu_options_slide_in_done();
bool menu_options_slide_out_done();
void menu_options_frame(bool background);

// The help screen: two pages of keys.
void menu_help_frame(bool background);
void menu_help_key(int key);
