/*
 * Runs the multiplayer menu, a sliding column of buttons with a side panel for editing the local
 * player's name and character. menu_multi_enter resets the slides and reloads the panel from
 * player_local, menu_multi_frame then reads input, moves the slides and draws, and
 * menu_multi_leave starts the slide out and hands over a typed name. Keys and clicks reach either
 * the column, through menu_multi_action, or the panel, through the player_config functions.
 * File-level variables hold the state, and the gadgets are built once and reused on later visits.
 */
#include "gamesrc/multi/multi_menu.h"

#include <cstdio>
#include <cstring>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"

namespace {

// ---- the player setup panel ----

constexpr int PANEL_ROW_NAME = 0, PANEL_ROW_CHARACTER = 1;
bool panel_built = false;
BitmapGadget setup_panel;
TextEntryGadget name_entry;
ButtonGadget name_indicator, prev_button, next_button, character_indicator;
LabelGadget name_label, character_label;
Gadget picture_area;
GroupGadget name_row, character_row;
int row = PANEL_ROW_NAME;
int character = 0;
bool name_changed = false;
// Set by a click in the name row. While it is true, hovering over the other row does not move the
// row focus, so a nudge of the mouse cannot interrupt typing.
bool entry_has_pointer = false;

int character_count()
{
	return multi_character_count();
}

void build_panel()
{
	setup_panel.set("player_config_panel.tga", menu_closed_x, MENU_PANEL_Y);
	name_entry.create(&setup_panel, 136, 23, "", menu_font_text, 136);
	name_indicator.create("indicator_selected.tga", "", 110, 17, -1, "", menu_font_text);
	name_indicator.parent = &setup_panel;
	name_label.create(&setup_panel, 285, 23, multi_text(835, "Player name"), menu_font_text);
	prev_button.create("cyclebutton_l.tga", "", 132, 68, -1, "", menu_font_text);
	prev_button.parent = &setup_panel;
	next_button.create("cyclebutton_r.tga", "", 390, 68, -1, "", menu_font_text);
	next_button.parent = &setup_panel;
	character_indicator.create("indicator_selected.tga", "", 110, 68, -1, "", menu_font_text);
	character_indicator.parent = &setup_panel;
	character_label.create(&setup_panel, 200, 72, multi_text(836, "Character Model"), menu_font_text);
	picture_area.parent = &setup_panel;
	// The 273 by 239 size is written out again in player_config_draw for the bitmap, so the two
	// places have to change together.
	picture_area.x = 134, picture_area.y = 93, picture_area.w = 273, picture_area.h = 239;
	name_row.parent = &setup_panel;
	name_row.add(&name_entry);
	name_row.add(&name_indicator);
	character_row.parent = &setup_panel;
	character_row.add(&prev_button);
	character_row.add(&next_button);
	character_row.add(&character_indicator);
	character_row.add(&picture_area);
	// A row's hit rectangle covers its gadgets.
	name_row.x = 110, name_row.y = 17, name_row.w = 300, name_row.h = 30;
	// The height reaches the bottom edge of the picture: 68 + 264 = 332 = 93 + 239.
	character_row.x = 110, character_row.y = 68, character_row.w = 310, character_row.h = 264;
	panel_built = true;
}

// ---- the menu ----

struct ButtonDef {
	int text_id;
	const char *english;
	int hotkey;
	const char *normal;
};
// Rows are indexed by the MULTI_MENU_ values. A button's position is passed straight to
// menu_multi_action, so reordering rows without the constants would run the wrong action.
const ButtonDef button_defs[MULTI_MENU_COUNT] = {
	{846, "PLAYER SETUP", 25, "button_more.tga"},
	{728, "JOIN GAME", 36, "button.tga"},
	{729, "CREATE GAME", 46, "button.tga"},
	{772, "BACK", 48, "button.tga"},
};

bool built = false, entered = false, instant_leave = false;
ButtonGadget buttons[MULTI_MENU_COUNT];
BitmapGadget titlebar;
LabelGadget title_label;
float column_x = 0, column_speed = 0, title_x = (float)menu_closed_x, title_speed = 0;
float panel_x = (float)menu_closed_x, panel_speed = 0;
int focus = 0;
// The panel on screen and the panel wanted, where 0 is player setup and -1 is none. They differ
// while a change is under way, and menu_multi_frame brings shown up to requested once the panel is
// at its closed position.
int shown = -1, requested = -1;
bool panel_focus = false;

void build()
{
	for (int i = 0; i < MULTI_MENU_COUNT; i++)
		buttons[i].create(button_defs[i].normal, "button_selected.tga", 0, 0, button_defs[i].hotkey,
				  multi_text(button_defs[i].text_id, button_defs[i].english), menu_font_medium);
	titlebar.set("titlebar.tga", menu_closed_x, MENU_TITLEBAR_Y);
	title_label.create(&titlebar, 140, 12, multi_text(845, "Multiplayer"), menu_font_large);
	built = true;
}

// The column's slide speed is four times this, so the fallback keeps it from being zero: a button
// without a width gives 4 * 100 = 400. Call it after build(), which creates the buttons.
float button_width()
{
	return (float)(buttons[0].w > 0 ? buttons[0].w : 100);
}

// Only starts the closing. shown stays 0 until the frame has slid the panel out, but the keys
// return to the column at once because panel_focus is cleared here.
void close_panel()
{
	requested = -1;
	panel_focus = false;
	if (shown >= 0)
		panel_speed = -MENU_PANEL_SPEED;
}

// Skips disabled buttons and wraps at both ends. Adding the count before the modulo keeps a step
// of -1 from going negative: from 0 of 4, (0 - 1 + 4) % 4 = 3. With nothing enabled, the loop ends
// back at the starting button.
void step_focus(int step)
{
	for (int tries = 0; tries < MULTI_MENU_COUNT; tries++) {
		focus = (focus + step + MULTI_MENU_COUNT) % MULTI_MENU_COUNT;
		if (buttons[focus].enabled)
			break;
	}
	menu_sound(MENU_SOUND_FOCUS);
}

void menu_mouse()
{
	int mx = 0, my = 0, mz = 0;
	mouse_get_pos(&mx, &my, &mz);
	Gadget *list[MULTI_MENU_COUNT];
	for (int i = 0; i < MULTI_MENU_COUNT; i++)
		list[i] = &buttons[i];
	const int hit = menu_hit_test(mx, my, list, MULTI_MENU_COUNT);
	int dx = 0, dy = 0, dz = 0;
	mouse_get_delta(&dx, &dy, &dz);
	const bool press = mouse_press_count(MOUSE_LEFT) > 0;
	// The pointer takes the focus when it moves, while the column slides, or
	// with a click; a still pointer leaves the keys' focus alone.
	if (hit >= 0 && (press || dx || dy || column_speed != 0.0f)) {
		if (hit != focus) {
			focus = hit;
			panel_focus = false;
			menu_sound(MENU_SOUND_FOCUS);
		}
		if (press)
			menu_multi_action(hit);
		// A hit that the column takes ends here, so the same click is not also given to the panel.
		return;
	}
	if (shown == 0)
		player_config_mouse(mx, my);
}

} // namespace

// ---- panel interface ----

void player_config_setup()
{
	// Runs on entering the menu, not on opening the panel, so a half-edited name survives closing
	// and reopening the panel during one visit. Without a local player the name is empty and the
	// character is 0.
	if (!panel_built)
		build_panel();
	char name[64] = "";
	if (player_local)
		snprintf(name, sizeof name, "%s", player_local->name.c_str());
	name_entry.set_text(name, menu_font_text);
	name_changed = false;
	entry_has_pointer = false;
	row = PANEL_ROW_NAME;
	character = player_local ? player_local->multi_character : 0;
}

// Wraps at the ends: with 5 characters, 4 + 1 gives 0 and 0 - 1 gives 4. The choice is written to
// player_local immediately, unlike the name, which waits for menu_multi_leave.
void player_config_cycle(int step)
{
	const int n = character_count();
	if (n <= 0)
		return;
	character += step;
	if (character < 0)
		character = n - 1;
	if (character >= n)
		character = 0;
	if (player_local)
		player_local->multi_character = character;
}

int player_config_character()
{
	return character;
}

bool player_config_name_changed()
{
	return name_changed;
}

const char *player_config_name()
{
	return name_entry.text;
}

int player_config_row()
{
	return row;
}

void player_config_draw(int x)
{
	// The child gadgets are placed relative to setup_panel, so moving it carries them along. Set
	// it before anything below asks for an absolute position.
	setup_panel.x = x;
	if (!panel_focus)
		entry_has_pointer = false;
	gr_set_color(0, 0, 0, 128);
	gr_rect((int)((float)(x + 105) * menu_scale_x), (int)((float)(setup_panel.y + 10) * menu_scale_y),
		(int)((float)setup_panel.w * menu_scale_x), (int)((float)(setup_panel.h - 20) * menu_scale_y),
		gr_mode_flat_blend);
	setup_panel.draw();
	const MultiCharacter *c = multi_character_get(character);
	if (c && c->image >= 0) {
		gr_set_color(255, 255, 255, 255);
		int bw = 0, bh = 0;
		bm_get_info(c->image, &bw, &bh, nullptr, nullptr);
		gr_bitmap_ex(c->image, (int)((float)picture_area.abs_x() * menu_scale_x),
			     (int)((float)picture_area.abs_y() * menu_scale_y), (int)(273 * menu_scale_x),
			     (int)(239 * menu_scale_y), 0, 0, bw, bh, false, false, gr_mode_bitmap);
	}
	name_row.unhighlight();
	character_row.unhighlight();
	(row == PANEL_ROW_NAME ? (Gadget &)name_row : (Gadget &)character_row).highlight();
	for (Gadget *g : {(Gadget *)&name_entry, (Gadget *)&name_indicator, (Gadget *)&name_label,
			  (Gadget *)&prev_button, (Gadget *)&next_button, (Gadget *)&character_indicator,
			  (Gadget *)&character_label})
		g->draw();
}

// Esc closes just the panel and leaves the menu open. Left and Right change the character in the
// character row, while in the name row they go to the text entry like other keys.
void player_config_key(int key)
{
	switch (key) {
	case 0: return;
	case KEY_ESC: close_panel(); return;
	case KEY_TAB:
	case KEY_SHIFTED | KEY_TAB:
		row = row == PANEL_ROW_NAME ? PANEL_ROW_CHARACTER : PANEL_ROW_NAME;
		entry_has_pointer = false;
		menu_sound(MENU_SOUND_MOVE);
		return;
	default: break;
	}
	if (row == PANEL_ROW_CHARACTER) {
		if (key == KEY_LEFT)
			player_config_cycle(-1);
		else if (key == KEY_RIGHT)
			player_config_cycle(+1);
		return;
	}
	if (name_entry.key(key))
		name_changed = true;
}

void player_config_mouse(int x, int y)
{
	// The order must match PANEL_ROW_NAME and PANEL_ROW_CHARACTER, because the hit index is stored
	// directly in row.
	Gadget *rows[2] = {&name_row, &character_row};
	const int hit = menu_hit_test(x, y, rows, 2);
	if (mouse_press_count(MOUSE_LEFT) <= 0) {
		// A moving mouse focuses the row it is over, unless the name is being
		// typed with the pointer in it. Neither row has a drag action.
		int dx = 0, dy = 0, dz = 0;
		mouse_get_delta(&dx, &dy, &dz);
		if ((dx || dy) && hit >= 0 && !entry_has_pointer && hit != row) {
			row = hit;
			menu_sound(MENU_SOUND_MOVE);
		}
		return;
	}
	if (hit < 0) {
		entry_has_pointer = false;
		return;
	}
	if (hit != row)
		menu_sound(MENU_SOUND_MOVE);
	row = hit;
	menu_sound(MENU_SOUND_PRESS);
	panel_focus = true;
	if (hit == PANEL_ROW_NAME) {
		entry_has_pointer = true;
		return;
	}
	entry_has_pointer = false;
	// A click on the picture steps forward, the same as the next button.
	Gadget *parts[3] = {&prev_button, &next_button, &picture_area};
	switch (menu_hit_test(x, y, parts, 3)) {
	case 0: player_config_cycle(-1); break;
	case 1:
	case 2: player_config_cycle(+1); break;
	default: break;
	}
}

// ---- state 15 ----

void menu_multi_action(int b)
{
	// Hotkeys, Enter, Esc and clicks all arrive here, so this one test keeps a disabled button
	// from acting whichever way it was chosen.
	if (b < 0 || b >= MULTI_MENU_COUNT || !buttons[b].enabled)
		return;
	focus = b;
	switch (b) {
	case MULTI_MENU_SETUP:
		// Opens only when no panel is shown or requested. A press while the panel is still sliding
		// out therefore keeps it closing instead of reopening it.
		if (shown < 0 && requested < 0) {
			requested = 0;
			panel_focus = true;
		} else {
			close_panel();
		}
		break;
	case MULTI_MENU_JOIN:
		close_panel();
		gamestate_push(GS_SERVER_LIST, false, false);
		break;
	case MULTI_MENU_CREATE:
		close_panel();
		gamestate_push(GS_CREATE_GAME, false, false);
		break;
	case MULTI_MENU_BACK:
		close_panel();
		gamestate_pop();
		break;
	default: return;
	}
	menu_sound(MENU_SOUND_ACTION);
}

void menu_multi_key(int key)
{
	// The panel gets keys once it is on screen and still wanted. Between the request and the frame
	// that sets shown, keys still go to the column.
	if (panel_focus && key != 0 && shown == 0 && requested == 0) {
		player_config_key(key);
		return;
	}
	switch (key) {
	case 0: return;
	case KEY_ESC:
		focus = MULTI_MENU_BACK;
		menu_multi_action(MULTI_MENU_BACK);
		return;
	case KEY_TAB:
	case KEY_DOWN: step_focus(+1); return;
	case KEY_UP:
	case KEY_SHIFTED | KEY_TAB: step_focus(-1); return;
	case KEY_ENTER: menu_multi_action(focus); return;
	default: break;
	}
	// Hotkeys come after the navigation keys, which have already returned. A match on a disabled
	// button ends the search without acting.
	for (int i = 0; i < MULTI_MENU_COUNT; i++)
		if (buttons[i].hotkey == key) {
			if (buttons[i].enabled)
				menu_multi_action(i);
			return;
		}
}

bool menu_multi_button_enabled(int b)
{
	return b >= 0 && b < MULTI_MENU_COUNT && buttons[b].enabled;
}

int menu_multi_focus()
{
	return focus;
}

int menu_multi_panel_shown()
{
	return shown;
}

int menu_multi_panel_requested()
{
	return requested;
}

bool menu_multi_panel_has_focus()
{
	return panel_focus;
}

void menu_multi_enter(int)
{
	if (!built)
		build();
	// The main menu's rule: a game lies below it when it is not at the bottom.
	bool in_game = gamestate_game_on_stack();
	// The first main menu found decides: at index 0 nothing lies below it, while at index 1 or
	// higher in_game becomes true.
	for (int i = 0; i < gamestate_depth(); i++)
		if (gamestate_at(i) == GS_MAIN_MENU) {
			in_game = in_game || i > 0;
			break;
		}
	for (int i = 0; i < MULTI_MENU_COUNT; i++)
		buttons[i].enable();
	// Joining or creating a game is unavailable from within one. The frame leaves disabled buttons
	// out, so Player Setup and Back then stand next to each other.
	if (in_game) {
		buttons[MULTI_MENU_JOIN].disable();
		buttons[MULTI_MENU_CREATE].disable();
	}
	column_x = (float)menu_button_closed_x;
	column_speed = 4.0f * button_width();
	title_x = (float)menu_closed_x;
	title_speed = MENU_TITLEBAR_SPEED;
	panel_x = (float)menu_closed_x;
	panel_speed = 0;
	shown = requested = -1;
	focus = 0;
	panel_focus = false;
	instant_leave = false;
	menu_sound(MENU_SOUND_SLIDE_IN);
	player_config_setup();
	entered = true;
}

void menu_multi_leave(int, bool unwinding)
{
	// When the stack unwinds there is no slide to wait for, so menu_multi_slide_out_done reports
	// true at once.
	instant_leave = unwinding;
	if (unwinding) {
		column_x = (float)menu_button_closed_x;
		column_speed = 0;
	} else {
		column_speed = -4.0f * button_width();
		menu_sound(MENU_SOUND_SLIDE_OUT);
	}
	// Stops menu_multi_frame from reading input while the column is still sliding out.
	entered = false;
	if (name_changed) {
		// The name change is sent only if player_set_name accepted the text and a multiplayer game
		// is active. The flag is cleared either way, and the next entry reloads the field from the
		// player.
		if (player_set_name(name_entry.text) && multi_is_active())
			multi_send_name_change();
		name_changed = false;
	}
}

bool menu_multi_slide_in_done()
{
	return (int)column_x == MENU_BUTTON_X;
}

bool menu_multi_slide_out_done()
{
	return instant_leave || (int)column_x == menu_button_closed_x;
}

void menu_multi_frame(bool covered)
{
	for (ButtonGadget &b : buttons)
		b.unhighlight();
	if (!covered && entered) {
		game_input_pump(menu_multi_key);
		menu_mouse();
		if (!panel_focus)
			buttons[focus].highlight();
	}
	gr_reset_clip();
	menu_draw_background();
	menu_slide(&title_x, &title_speed, (float)MENU_TITLEBAR_X, (float)menu_closed_x);
	titlebar.x = (int)title_x;
	titlebar.draw();
	title_label.draw();
	// The side panel: out to the closed position, then the requested one comes in.
	if (panel_speed != 0 || shown != requested) {
		if (panel_speed == 0 && shown >= 0)
			panel_speed = -MENU_PANEL_SPEED;
		menu_slide(&panel_x, &panel_speed, (float)MENU_TITLE_X, (float)menu_closed_x);
		// The swap happens only at the closed position, so a panel never appears or vanishes in
		// view. With nothing requested the speed becomes 0, and this block is then skipped until
		// the next request.
		if ((int)panel_x == menu_closed_x && shown != requested) {
			shown = requested;
			requested = shown;
			panel_speed = shown >= 0 ? MENU_PANEL_SPEED : 0;
		}
	}
	// Converts the slide position to the panel's own: when panel_x reaches MENU_TITLE_X, the panel
	// stands at MENU_PANEL_X.
	if (shown == 0)
		player_config_draw((int)panel_x - MENU_TITLE_X + MENU_PANEL_X);
	menu_slide(&column_x, &column_speed, (float)menu_button_closed_x, (float)MENU_BUTTON_X);
	int y = MENU_BUTTON_Y;
	for (ButtonGadget &b : buttons) {
		// Skipping before y advances closes the gap a disabled button would leave.
		if (!b.enabled)
			continue;
		b.x = (int)column_x;
		b.y = y;
		b.draw();
		y += MENU_BUTTON_STEP;
	}
	menu_draw_frame();
}
