// The save game screen (state 6): the load screen's list under a name entry
// and a Save button. A name picked from the list or typed is saved to the save
// folder; an existing file is replaced only after a question.
#include <cstdio>
#include <cstring>
#include <string>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/loadgame.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/interface/savescreen.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "platform/plat_fs.h"

namespace {

constexpr int TEXT_TITLE = 934;
constexpr int TEXT_SAVE = 936;
constexpr int TEXT_NO_NAME = 989;
constexpr int TEXT_NOT_ALLOWED = 972;
constexpr int TEXT_REPLACE = 990;
constexpr int TEXT_SAVED = 935;
constexpr int TEXT_SAVE_FAILED = 973;
constexpr int KEY_S = 31;

SaveScreen screen;
TextEntryGadget name_entry;
ButtonGadget name_indicator;
GroupGadget name_group;
ButtonGadget save_button;
GroupGadget list_group;
// Set while the player types into the name: vertical mouse moves then keep
// the focus where it is.
bool typing = false;

const char *text_of(int id)
{
	const char *t = *xstr_get(nullptr, id);
	return t ? t : "";
}

// The list shows names longer than the entry holds: a save picked from it
// keeps its whole file name while the entry still shows what the pick put there.
std::string picked_file;
std::string picked_shown;

void copy_selected_name()
{
	if (const SaveListEntry *e = screen.view.selected_entry()) {
		name_entry.set_text(e->name, menu_font_text);
		picked_file = e->name;
		picked_shown = name_entry.text;
	}
}

// The file the entry's name saves to: the picked save's own file, else the
// typed name with ".svl".
std::string target_file()
{
	if (!picked_file.empty() && picked_shown == name_entry.text && save_name_is_safe(picked_file.c_str()))
		return picked_file;
	char file[SAVELIST_NAME_SIZE];
	save_name_file(name_entry.text, file, sizeof file);
	return file;
}

void save_now()
{
	const std::string path = std::string(game_save_folder()) + target_file();
	if (!sr_save_game(path.c_str(), player_local)) {
		// The typed name stays for another try.
		popup_open(text_of(TEXT_TITLE), text_of(TEXT_SAVE_FAILED), nullptr, false);
		return;
	}
	name_entry.set_text("", menu_font_text);
	picked_file.clear();
	screen.view.entries.clear();
	savelist_build(screen.view.entries);
	screen.view.reset();
	savescreen_sync_slider(screen);
	popup_open(text_of(TEXT_TITLE), text_of(TEXT_SAVED), nullptr, false);
}

bool entry_highlighted()
{
	return screen.nav[screen.focus] == &name_group;
}

// The child of a group under the mouse gets the click.
void pass_click(GroupGadget &group, int x, int y)
{
	const int hit = menu_hit_test(x, y, group.children, group.child_count);
	if (hit >= 0 && group.children[hit]->on_click)
		group.children[hit]->on_click(x, y);
}

void list_click(int x, int y)
{
	const bool keyboard = x <= 0 || y <= 0;
	if (screen.view.click(savescreen_row_at(screen, x, y), keyboard)) {
		menu_savegame_save();
		return;
	}
	copy_selected_name();
	savescreen_sync_slider(screen);
}
void toggle_typing(int, int) { typing = !typing; }
void name_group_click(int x, int y)
{
	pass_click(name_group, x, y);
}
void list_group_click(int x, int y)
{
	typing = false;
	pass_click(list_group, x, y);
}
void slider_moved(int x, int y)
{
	typing = false;
	savescreen_slider_moved(screen, x, y);
}
void scroll_up(int, int)
{
	typing = false;
	savescreen_scroll_up(screen);
}
void scroll_down(int, int)
{
	typing = false;
	savescreen_scroll_down(screen);
}
void save_clicked(int, int) { menu_savegame_save(); }
void back(int, int) { gamestate_pop(); }

bool hover_moves_focus(int dx, int dy)
{
	return dx != 0 || (dy != 0 && !typing);
}

// The character a key would type into the name, 0 for a key that types none.
int typed_char(int key)
{
	static const struct {
		int key;
		char c;
	} keypad[] = {{71, '7'}, {72, '8'}, {73, '9'}, {75, '4'}, {76, '5'}, {77, '6'},
		      {79, '1'}, {80, '2'}, {81, '3'}, {82, '0'}, {83, '.'}};
	const int c = key_to_ascii(key);
	if (c >= 32 && c < 255)
		return c;
	for (const auto &k : keypad)
		if (key == k.key)
			return k.c;
	return 0;
}

void build()
{
	const SaveScreenLayout layout = {"savegame_panel.tga", TEXT_TITLE, 108, 202, 78, 126, 170, 106, 294,
					 list_click,	       slider_moved, scroll_up, scroll_down, back};
	savescreen_build(screen, layout);
	name_entry.create(&screen.panel, 50, 41, "savegame", menu_font_text, 200);
	name_entry.on_click = toggle_typing;
	name_indicator.create("", "indicator_selected.tga", 27, 35, -1, "", menu_font_text);
	name_indicator.parent = &screen.panel;
	name_group.add(&name_entry);
	name_group.add(&name_indicator);
	name_group.on_click = name_group_click;
	save_button.create("", "lit_button_small_selected.tga", 275, 35, KEY_S, text_of(TEXT_SAVE), menu_font_text);
	save_button.parent = &screen.panel;
	save_button.on_click = save_clicked;
	list_group.add(&screen.list_area);
	list_group.add(&screen.list_indicator);
	list_group.on_click = list_group_click;
	Gadget *const nav[] = {&name_group, &save_button, &screen.back, &list_group, &screen.slider, &screen.up, &screen.down};
	screen.nav_count = 0;
	for (Gadget *g : nav)
		screen.nav[screen.nav_count++] = g;
	Gadget *const drawn[] = {&name_entry,	      &name_indicator,	&save_button,	    &screen.back,
				 &screen.list_area,   &screen.list_indicator, &screen.slider,	    &screen.up,
				 &screen.down,	      &screen.headers[0],	&screen.headers[1], &screen.headers[2]};
	screen.drawn_count = 0;
	for (Gadget *g : drawn)
		screen.drawn[screen.drawn_count++] = g;
}

} // namespace

void menu_savegame_save()
{
	typing = false;
	const char *title = text_of(TEXT_TITLE);
	if (!name_entry.text[0]) {
		popup_open(title, text_of(TEXT_NO_NAME), nullptr, false);
		return;
	}
	if (!sr_quick_save_allowed()) {
		popup_open(title, text_of(TEXT_NOT_ALLOWED), nullptr, false);
		return;
	}
	// Only a name that keeps the file in the save folder is written.
	if (!save_name_is_safe(name_entry.text)) {
		popup_open(title, text_of(TEXT_NO_NAME), nullptr, false);
		return;
	}
	const std::string path = std::string(game_save_folder()) + target_file();
	if (plat_fs_is_file(path.c_str()) || plat_fs_is_dir(path.c_str()))
		popup_open_yes_no(title, text_of(TEXT_REPLACE), save_now, nullptr, 0);
	else
		save_now();
}

void menu_savegame_key(int key)
{
	switch (key) {
	case 0: return;
	case KEY_ESC: gamestate_pop(); return;
	case KEY_TAB:
		typing = false;
		savescreen_focus_step(screen, +1);
		return;
	case KEY_SHIFTED | KEY_TAB:
		typing = false;
		savescreen_focus_step(screen, -1);
		return;
	case KEY_ENTER:
		if (entry_highlighted())
			menu_savegame_save();
		else
			savescreen_press_focus(screen);
		return;
	case KEY_UP:
	case KEY_DOWN:
		if (screen.nav[screen.focus] == &list_group) {
			if (key == KEY_UP)
				screen.view.select_previous();
			else
				screen.view.select_next();
			savescreen_sync_slider(screen);
			copy_selected_name();
			menu_sound(key == KEY_UP ? MENU_SOUND_LIST_UP : MENU_SOUND_LIST_DOWN);
		}
		return;
	default: break;
	}
	if (entry_highlighted()) {
		// What the key types decides, whatever the keyboard's layout.
		const int c = typed_char(key);
		if (c == 0 || save_name_accepts(name_entry.text, c))
			name_entry.key(key);
		return;
	}
	savescreen_hotkey(screen, key);
}

SaveListView &menu_savegame_view()
{
	return screen.view;
}

const char *menu_savegame_name()
{
	return name_entry.text;
}

void menu_savegame_set_name(const char *name)
{
	name_entry.set_text(name ? name : "", menu_font_text);
}

void menu_savegame_enter()
{
	if (!screen.built)
		build();
	typing = false;
	picked_file.clear();
	savescreen_enter(screen);
}

void menu_savegame_leave()
{
	savescreen_leave(screen);
}

bool menu_savegame_slide_in_done()
{
	return savescreen_slide_in_done(screen);
}

bool menu_savegame_slide_out_done()
{
	return savescreen_slide_out_done(screen);
}

void menu_savegame_frame(bool covered)
{
	if (!covered) {
		game_input_pump(menu_savegame_key);
		if (savescreen_mouse(screen, hover_moves_focus) < 0)
			typing = false;
	}
	for (int i = 0; i < screen.nav_count; i++)
		screen.nav[i]->unhighlight();
	if (!covered)
		screen.nav[screen.focus]->highlight();
	savescreen_draw(screen);
}

void menu_savegame_forget()
{
	screen.built = false;
}
