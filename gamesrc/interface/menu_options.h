#pragma once
// The options menu (state 14): a title bar, a column of five buttons (game,
// video, audio, controls, back) and one settings panel at a time sliding in
// beside them. Every setting takes effect at once; leaving the menu writes
// the local player's settings file.
//
// A panel is four plain functions (MenuPanel); the options menu builds each
// panel once, draws the current one at its sliding x every frame, hands it
// every key while it has the focus and the cursor every frame while it is
// shown. The create-game screen takes panels of the same form.

// The panel contract.
struct MenuPanel {
	void (*init)();           // builds the panel's gadgets, once
	void (*draw)(int x);      // at the panel's x (virtual units, truncated)
	void (*key)(int key);     // a key while the panel has the focus
	void (*mouse)(int x, int y); // the cursor (pixels), each frame input is read
};

// The options menu's four panels, in button order.
enum OptionsPanel { OPTIONS_GAME, OPTIONS_VIDEO, OPTIONS_AUDIO, OPTIONS_CONTROLS, OPTIONS_PANEL_COUNT };
extern const MenuPanel game_settings_panel;
extern const MenuPanel performance_panel;
extern const MenuPanel audio_panel;
extern const MenuPanel controls_panel;

// Used by the panels: the panel takes the focus; the focus goes back to the
// button column and the current panel slides out; whether a panel has it.
void menu_options_panel_focus();
void menu_options_panel_close();
bool menu_options_panel_has_focus();

// The options screen's key handler (the frame hands it to the input pump).
void menu_options_key(int key);
// For tests: the shown and the pending panel (-1 none), the selected button,
// the panel's x, and a button pressed as by a click.
int menu_options_current_panel();
int menu_options_pending_panel();
int menu_options_selected_button();
float menu_options_panel_x();
void menu_options_press(int button);
// Tests: the screen and its panels are built again on the next entry.
void menu_options_forget();

// The current volume of volume class 0..3 as the sound front end holds it.
float menu_audio_volume(int volume_class);
// Sets the game panel's difficulty cycle to the difficulty chosen.
void game_settings_sync_difficulty();
