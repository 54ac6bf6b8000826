#pragma once
// The multiplayer menu (state 15): player setup, join game, create game and
// back, with the player setup panel (name and multiplayer character) that
// slides in beside the button column.

enum MultiMenuButton { MULTI_MENU_SETUP, MULTI_MENU_JOIN, MULTI_MENU_CREATE, MULTI_MENU_BACK, MULTI_MENU_COUNT };

// Runs a button as a press or its hotkey would (nothing when disabled).
void menu_multi_action(int button);
void menu_multi_key(int key);
bool menu_multi_button_enabled(int button);
int menu_multi_focus();
// -1 no panel shown, 0 the player setup panel; the one requested next.
int menu_multi_panel_shown();
int menu_multi_panel_requested();
bool menu_multi_panel_has_focus();

// The player setup panel.
void player_config_setup();
void player_config_draw(int x);
void player_config_key(int key);
void player_config_mouse(int x, int y);
// Next (+1) or previous (-1) character, written at once into the local player.
void player_config_cycle(int step);
int player_config_character();
bool player_config_name_changed();
const char *player_config_name();
// The panel's focused row: 0 name, 1 character.
int player_config_row();
