#pragma once
// The create-game screen (state 32) and its two panels: the server options
// (name, LAN only, game type, player limit, password, level rotation from the
// packs' levels) and the advanced options (time, kill and capture limits and
// five rule switches). Start fills the netgame settings from both and starts
// a listen server on the rotation's first level.
//
// The panels are MenuPanels of the options menu's kind and share its panel
// pieces (options_panel.h). The server name, the password switch, the
// password and the LAN-only switch are kept between runs in the settings
// file, which only its owner can read.
#include <string>
#include <vector>

#include "gamesrc/interface/menu_options.h"

class String;

// The screen's panels.
extern const MenuPanel server_options_panel;
extern const MenuPanel advanced_options_panel;

// Used by the panels: the panel takes the focus; the focus goes back to the
// buttons and the current panel slides out; whether a panel has it.
void menu_create_panel_focus();
void menu_create_panel_close();
bool menu_create_panel_has_focus();
// The screen's key handler, and for tests: the current panel (-1 none), a
// button pressed as by a click (0 options, 1 advanced, 2 start, 3 back), the
// panel's x.
void menu_create_key(int key);
int menu_create_current_panel();
void menu_create_press(int button);
float menu_create_panel_x();

// Tests: the screen and its panels are built again on the next entry.
void menu_create_forget();

// ---- the server options panel ----
// Every entry of the screen: the levels are scanned again, the panel built
// the first time, the advanced panel told the game type.
void server_options_enter();
// The typed name (also stored as "ServerName").
std::string server_options_get_name();
int server_options_get_game_type();
int server_options_get_max_players();
// The password when its switch is on, else "".
std::string server_options_get_password();
// The rotation's levels with ".bcl" into the list; false (the list left as it
// was) when the rotation or the shown list is empty.
bool server_options_fill_levels(std::vector<String> &levels);
void server_options_store_lan_only();
bool server_options_lan_only();

// What the panel shows and holds, for tests.
struct CreateLevel {
	std::string name; // the level's own name
	std::string file; // the file name without its extension
};
const std::vector<CreateLevel> &server_options_all_levels();
const std::vector<CreateLevel> &server_options_shown_levels();
// Rows of the shown list, in play order.
const std::vector<int> &server_options_rotation();
// A click on the list at a row of the shown list (-1: the selected row).
void server_options_click_row(int row);
void server_options_select_all();
void server_options_remove_all();
// The game type cycle moved by one (+1 next, -1 previous), as its arrows do.
void server_options_step_game_type(int by);
void server_options_set_password_switch(bool on);
// Types the text into the name entry or the password entry (as keys would).
void server_options_type_name(const char *text);
void server_options_type_password(const char *text);
// The list's top row and its scrollbar's value.
int server_options_list_top();
float server_options_scroll_value();

// A level file's name as the list shows it: false when the file cannot be
// opened or its header does not check. A name "XSTR(n...)" becomes the
// localised text n ("?" for a negative n; as written for n beyond the table).
bool create_game_read_level_name(const char *file, std::string *name);

// ---- the advanced panel ----
void advanced_options_init();
void advanced_options_set_game_type(int game_type);
// The limits and flag bits into the netgame settings.
void advanced_options_apply();
// Tests: a row (0 time, 1 kills, 7 captures; 2..6 the switches) enabled; a
// switch set; a limit cycle moved.
bool advanced_options_row_enabled(int row);
void advanced_options_set_switch(int row, bool on);
void advanced_options_step(int row, int by);
