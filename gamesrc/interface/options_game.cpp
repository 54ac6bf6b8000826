// The game settings panel: difficulty, the first-person weapon and the two
// automatic weapon switches, and the player's weapon preference order.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_options.h"
#include "gamesrc/interface/options_panel.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"

namespace {

constexpr int ORDER_SLOTS = 32;
constexpr int LIST_W = 208;
const int difficulty_texts[4] = {85, 86, 87, 88};

PanelBase panel;
CycleRow difficulty;
ToggleGadget fpgun, autoswitch, explosives;
ListRow order;
ButtonGadget move_up, move_down;
LabelGadget labels[5];
ListView view;

// Falls back to a static player when there is no local one, so the panel can still be drawn and
// changed.
Player &player()
{
	static Player fallback;
	return player_local ? *player_local : fallback;
}

// A slot that names a player weapon: its type, else -1.
int slot_weapon(int slot)
{
	if (slot < 0 || slot >= ORDER_SLOTS)
		return -1;
	// The slot holds a weapon type that is not trusted as an index: it must lie within both the
	// array and the number of types loaded before weapon_info is read.
	const int t = player().weapon_pref[slot];
	if (t < 0 || t >= WEAPON_TYPES_MAX || t >= num_weapon_types)
		return -1;
	const WeaponInfo &w = weapon_info[t];
	return w.name.length() > 0 && (w.flags & WEAPON_FLAG_PLAYER_WEP) ? t : -1;
}

// Counts the slots that name a player weapon and pulls the selection back inside the list. The
// list takes row r to be slot r, so it relies on the usable weapons filling the first slots.
void count_rows()
{
	view.count = 0;
	for (int s = 0; s < ORDER_SLOTS; s++)
		if (slot_weapon(s) >= 0)
			view.count++;
	view.selected = std::min(view.selected, std::max(0, view.count - 1));
}

void sync_bar()
{
	order.bar.set_value(view.scroll_value());
}

void difficulty_changed()
{
	const int value = difficulty.cycle.current;
	if (multi_is_active()) {
		// A multiplayer game runs at its own difficulty: only the choice changes.
		const int running = game_get_difficulty();
		game_set_difficulty(value);
		game_use_difficulty(running);
	} else {
		game_set_difficulty(value);
	}
}

// Ignores the position, so the arrow button and the left arrow key can share it.
void difficulty_prev(int, int)
{
	difficulty.cycle.prev();
	difficulty_changed();
	menu_sound(MENU_SOUND_LIST_DOWN);
}

void difficulty_next(int, int)
{
	difficulty.cycle.next();
	difficulty_changed();
	menu_sound(MENU_SOUND_LIST_UP);
}

// Flips the box and stores the setting it stands for. With inverse the stored value is the
// opposite of the tick: checking the box gives (1 != 1), which stores 0, and clearing it stores 1.
void toggle(ToggleGadget &box, uint8_t &value, bool inverse)
{
	box.checked = !box.checked;
	value = (box.checked != 0) != inverse ? 1 : 0;
	panel_check_sound(box.checked);
}

// Swaps the selected weapon with its neighbour and keeps the selection on the weapon, not on the
// slot. With row 2 selected, -1 swaps slots 2 and 1 and selects row 1. At either end, or in an
// empty list, nothing moves. The swap changes the player's own order at once.
void move(int by)
{
	const int s = view.selected;
	if (s + by < 0 || s + by >= view.count)
		return;
	std::swap(player().weapon_pref[s], player().weapon_pref[s + by]);
	view.selected = s + by;
	view.keep_visible();
	sync_bar();
}

// A keyboard press, which comes as (-1, -1), has no row to pick and leaves the selection alone.
// Clicks above the list or below its last weapon do so too.
void list_click(int x, int y)
{
	if (x < 0 && y < 0)
		return;
	const int line = order.line_at(y);
	if (line < 0 || view.top + line >= view.count)
		return;
	view.selected = view.top + line;
}

void draw_rows(int)
{
	// Taken from the area's absolute position, so the rows slide along with the panel and the x
	// handed to this function isn't needed.
	const int x0 = menu_px_x((float)order.area.abs_x());
	for (int i = 0; i < view.visible && view.top + i < view.count; i++) {
		const int r = view.top + i;
		const int t = slot_weapon(r);
		if (t < 0)
			continue;
		const int y = order.line_y(i);
		if (r == view.selected) {
			gr_set_color_ptr(menu_list_color);
			gr_rect(x0, y, menu_px_x((float)LIST_W), menu_list_line_height, gr_mode_flat_blend);
			gr_set_color_ptr(menu_list_selected_text_color);
		} else {
			gr_set_color_ptr(menu_list_color);
		}
		char name[128];
		snprintf(name, sizeof name, "%s", weapon_info[t].display_name.c_str());
		font_draw_string(x0, y, name, menu_font_list, gr_mode_text);
	}
}

void init()
{
	panel.build("gamesettings_panel.tga");
	const int font = menu_font_text;
	const int label_texts[5] = {648, 844, 650, 651, 652};
	const int label_pos[5][2] = {{285, 25}, {215, 72}, {215, 99}, {215, 126}, {130, 170}};
	for (int i = 0; i < 5; i++) {
		labels[i].create(&panel.background, label_pos[i][0], label_pos[i][1], options_text(label_texts[i]), font);
		panel.add_drawn(&labels[i]);
	}
	difficulty.build(panel, 150, 18, 108, 26, 110, 16, difficulty_texts, 4, font);
	difficulty.left.on_click = difficulty_prev;
	difficulty.right.on_click = difficulty_next;
	difficulty.group.on_click = [](int x, int y) { panel_group_pass(difficulty.group, x, y, false); };
	panel_checkbox(panel, fpgun, 113, 67, 19);
	fpgun.on_click = [](int, int) { toggle(fpgun, player().fpgun_shown, false); };
	panel_checkbox(panel, autoswitch, 113, 93, 17);
	autoswitch.on_click = [](int, int) { toggle(autoswitch, player().autoswitch_empty, false); };
	panel_checkbox(panel, explosives, 113, 119, 45);
	// This box is the opposite of the stored setting: a tick clears avoid_self_damage. Loading the
	// panel has to turn it round in the same way.
	explosives.on_click = [](int, int) { toggle(explosives, player().avoid_self_damage, true); };
	order.build(panel, 133, 193, LIST_W, 124, 110, 164, 345, 211, 92, 344, 191, 344, 303);
	order.area.on_click = list_click;
	// The bar's value is turned into a top row here. The arrow buttons work the other way: they
	// move the rows and then set the bar from them.
	order.bar.on_click = order.bar.on_drag = [](int x, int y) {
		order.bar.set_from_mouse(x, y);
		view.scroll_to(order.bar.get_value());
	};
	order.up.on_click = [](int, int) {
		view.scroll_up();
		sync_bar();
	};
	order.down.on_click = [](int, int) {
		view.scroll_down();
		sync_bar();
	};
	order.group.on_click = [](int x, int y) { panel_group_pass(order.group, x, y, false); };
	order.group.on_drag = [](int x, int y) { panel_group_pass(order.group, x, y, true); };
	panel.add_drawn(&order.indicator);
	panel.add_drawn(&order.bar);
	panel.add_drawn(&order.up);
	panel.add_drawn(&order.down);
	move_up.create("arrow_up_long.tga", "arrow_up_long_on.tga", 130, 327, 22, options_text(653), font);
	move_up.parent = &panel.background;
	move_up.on_click = [](int, int) { move(-1); };
	move_down.create("arrow_down_long.tga", "arrow_down_long_on.tga", 232, 327, 32, options_text(654), font);
	move_down.parent = &panel.background;
	move_down.on_click = [](int, int) { move(1); };
	panel.add_drawn(&move_up);
	panel.add_drawn(&move_down);

	panel.add_nav(&difficulty.group);
	panel.add_nav(&fpgun);
	panel.add_nav(&autoswitch);
	panel.add_nav(&explosives);
	panel.add_nav(&order.group);
	panel.add_nav(&move_up);
	panel.add_nav(&move_down);

	game_settings_take();
}

} // namespace

// Loads every gadget from the game and the player, and resets the list to its top. The rows are
// counted after the view is replaced, which would wipe the count, and before the bar is synced,
// which uses it.
void game_settings_take()
{
	game_settings_sync_difficulty();
	fpgun.checked = player().fpgun_shown ? 1 : 0;
	autoswitch.checked = player().autoswitch_empty ? 1 : 0;
	explosives.checked = player().avoid_self_damage ? 0 : 1;
	view = ListView();
	view.visible = order.visible_rows();
	count_rows();
	sync_bar();
}

namespace {

void draw(int x)
{
	panel.draw(x, draw_rows);
}

void key(int k)
{
	// Esc, Tab and Enter are used up here, so the list and the difficulty row see only what is
	// left.
	if (panel.options_key(k))
		return;
	if (panel.lit(&order.group)) {
		switch (k) {
		case KEY_UP:
		case KEY_DOWN:
			view.selected = std::clamp(view.selected + (k == KEY_UP ? -1 : 1), 0, std::max(0, view.count - 1));
			view.keep_visible();
			sync_bar();
			menu_sound(k == KEY_UP ? MENU_SOUND_LIST_UP : MENU_SOUND_LIST_DOWN);
			return;
		// Ctrl with an arrow carries the weapon along, while the plain arrow moves only the
		// selection.
		case KEY_UP | KEY_CTRLED:
		case KEY_DOWN | KEY_CTRLED:
			move(k == (KEY_UP | KEY_CTRLED) ? -1 : 1);
			menu_sound(k == (KEY_UP | KEY_CTRLED) ? MENU_SOUND_LIST_UP : MENU_SOUND_LIST_DOWN);
			return;
		default: break;
		}
	}
	if (panel.lit(&difficulty.group) && (k == KEY_LEFT || k == KEY_RIGHT)) {
		// Called directly, because a group's handler needs a real mouse position to find the arrow
		// button.
		if (k == KEY_LEFT)
			difficulty_prev(-1, -1);
		else
			difficulty_next(-1, -1);
		return;
	}
	// Last, so a lit row gets the first use of a key.
	if (panel.hotkey(k))
		menu_sound(MENU_SOUND_PRESS);
}

void mouse(int x, int y)
{
	panel.mouse(x, y, false);
	panel.highlight();
}

} // namespace

const MenuPanel game_settings_panel = {init, draw, key, mouse};

// Shows the chosen difficulty, not the running one, as the two can differ in a multiplayer game.
// Values outside the four texts show entry 1.
void game_settings_sync_difficulty()
{
	const int d = game_get_chosen_difficulty();
	difficulty.show(d >= 0 && d <= 3 ? d : 1);
}
