// The load game screen (state 7): the saves of the save folder, newest first;
// a double click, Enter on the list or the Load button loads the selected one.
#include <cstdio>
#include <string>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/loadgame.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/savescreen.h"
#include "gamesrc/level/level.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/input/key.h"

namespace {

constexpr int TEXT_TITLE = 986;
constexpr int TEXT_LOAD = 933;
constexpr int KEY_L = 38;

SaveScreen screen;
ButtonGadget load_button;

// Serves mouse and keyboard alike: keyboard activation passes (-1, -1), which the test below
// recognises. When click answers true the selected save is loaded; otherwise the slider is brought
// in line with the list.
void list_click(int x, int y)
{
	const bool keyboard = x <= 0 || y <= 0;
	if (screen.view.click(savescreen_row_at(screen, x, y), keyboard))
		menu_loadgame_load();
	else
		savescreen_sync_slider(screen);
}
void slider_moved(int x, int y) { savescreen_slider_moved(screen, x, y); }
void scroll_up(int, int) { savescreen_scroll_up(screen); }
void scroll_down(int, int) { savescreen_scroll_down(screen); }
void load_clicked(int, int) { menu_loadgame_load(); }
void back(int, int) { gamestate_pop(); }

void build()
{
	const SaveScreenLayout layout = {"loadgame_panel.tga", TEXT_TITLE, 57, 219, 27, 75, 185, 55, 260,
					 list_click,	       slider_moved, scroll_up, scroll_down, back};
	savescreen_build(screen, layout);
	// Without a normal image the button takes its size from the selected overlay, and until it is
	// highlighted only its caption shows.
	load_button.create("", "lit_button_selected.tga", 28, 296, KEY_L, *xstr_get(nullptr, TEXT_LOAD), menu_font_text);
	// Places the button relative to the panel, so it moves along when the panel slides.
	load_button.parent = &screen.panel;
	load_button.on_click = load_clicked;
	// This order gives the indices that screen.focus refers to, so the list is 0 and Load is 4.
	Gadget *const nav[] = {&screen.list_area, &screen.slider, &screen.up, &screen.down, &load_button, &screen.back};
	// Starts again from 0 because build runs once more after menu_loadgame_forget; without it the
	// entries would pile up behind the old ones.
	screen.nav_count = 0;
	for (Gadget *g : nav)
		screen.nav[screen.nav_count++] = g;
	Gadget *const drawn[] = {&screen.list_area,  &screen.list_indicator, &screen.slider,	   &screen.up,
				 &screen.down,	     &screen.headers[0],     &screen.headers[1], &screen.headers[2],
				 &load_button,	     &screen.back};
	screen.drawn_count = 0;
	for (Gadget *g : drawn)
		screen.drawn[screen.drawn_count++] = g;
}

} // namespace

void menu_loadgame_key(int key)
{
	switch (key) {
	case 0: return;
	case KEY_ESC: gamestate_pop(); return;
	case KEY_TAB: savescreen_focus_step(screen, +1); return;
	case KEY_SHIFTED | KEY_TAB: savescreen_focus_step(screen, -1); return;
	case KEY_ENTER: savescreen_press_focus(screen); return;
	case KEY_UP:
		// The arrows move the selection only while the list has the focus; elsewhere they are
		// swallowed.
		if (screen.nav[screen.focus] == &screen.list_area) {
			screen.view.select_previous();
			savescreen_sync_slider(screen);
			menu_sound(MENU_SOUND_LIST_UP);
		}
		return;
	case KEY_DOWN:
		if (screen.nav[screen.focus] == &screen.list_area) {
			screen.view.select_next();
			savescreen_sync_slider(screen);
			menu_sound(MENU_SOUND_LIST_DOWN);
		}
		return;
	default: savescreen_hotkey(screen, key); return;
	}
}

// Reached from the list and from the Load button. Reading the summary comes before any change of
// state, so an unreadable save leaves the screen as it was.
void menu_loadgame_load()
{
	const SaveListEntry *e = screen.view.selected_entry();
	if (!e)
		return;
	// Folder and name are joined with nothing between them, so the separator has to be part of one
	// of them.
	const std::string path = std::string(game_save_folder()) + e->name;
	SaveSummary summary;
	if (!sr_read_save_summary(path.c_str(), &summary))
		return;
	// The level and save are queued before the state that loads them is requested.
	level_queue_load(summary.level_filename, path.c_str());
	gamestate_set(GS_LOAD_LEVEL, false);
	game_set_last_save_name(path.c_str());
}

SaveListView &menu_loadgame_view()
{
	return screen.view;
}

int menu_loadgame_focus()
{
	return screen.focus;
}

void menu_loadgame_enter()
{
	if (!screen.built)
		build();
	savescreen_enter(screen);
}

void menu_loadgame_leave()
{
	savescreen_leave(screen);
}

bool menu_loadgame_slide_in_done()
{
	return savescreen_slide_in_done(screen);
}

bool menu_loadgame_slide_out_done()
{
	return savescreen_slide_out_done(screen);
}

void menu_loadgame_frame(bool covered)
{
	if (!covered) {
		// Input comes before the highlighting below, so a focus change shows in the same frame.
		game_input_pump(menu_loadgame_key);
		savescreen_mouse(screen, nullptr);
	}
	for (int i = 0; i < screen.nav_count; i++)
		screen.nav[i]->unhighlight();
	// The indicator is not in nav, so it is cleared here and lit together with the list area. A
	// covered screen lights nothing.
	screen.list_indicator.unhighlight();
	if (!covered) {
		screen.nav[screen.focus]->highlight();
		if (screen.nav[screen.focus] == &screen.list_area)
			screen.list_indicator.highlight();
	}
	savescreen_draw(screen);
}

void menu_loadgame_forget()
{
	// Only marks the screen; the next menu_loadgame_enter does the building.
	screen.built = false;
}
