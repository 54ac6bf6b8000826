// The create-game screen (state 32), the server options panel and the
// advanced server options panel.
#include "gamesrc/multi/create_game.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/options_panel.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/tracker.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/registry.h"
#include "ksdk/os/timer.h"

namespace {

constexpr int BUTTON_COUNT = 4;
// The values index button_defs and buttons. The first two are also positions in panels, because
// action passes them to open_panel unchanged.
constexpr int BUTTON_OPTIONS = 0, BUTTON_ADVANCED = 1, BUTTON_START = 2, BUTTON_BACK = 3;
constexpr int SOUND_REFUSE = 2;

const char *text_of(int id, const char *english)
{
	// An empty table text falls back to the English one, so a label does not come out blank.
	const char *t = options_text(id);
	return t[0] ? t : english;
}

// Steps a cycle by any number of places either way, wrapping, with the list
// sound; false when it holds nothing.
bool step_cycle(CycleGadget &c, int by)
{
	if (c.count <= 0)
		return false;
	// The second modulo brings a negative remainder back into range: with 10 entries, stepping -1
	// from 0 gives (-1 + 10) % 10 = 9.
	c.current = ((c.current + by) % c.count + c.count) % c.count;
	menu_sound(by < 0 ? MENU_SOUND_LIST_DOWN : MENU_SOUND_LIST_UP);
	return true;
}

// ---- the advanced panel ----

namespace advanced {

constexpr int time_values[] = {5, 10, 15, 20, 30, 45, 60};
constexpr int kill_values[] = {1, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 75, 100};
constexpr int capture_values[] = {1, 3, 5, 10, 15, 20, 25};
// Row numbers index labels directly. The switches take rows 2 to 6, so a switch's index is its row
// minus ROW_TEAM_DAMAGE; the captures row is 7 but lives in limits[2].
constexpr int ROW_TIME = 0, ROW_KILLS = 1, ROW_TEAM_DAMAGE = 2, ROW_FALL = 3, ROW_STAY = 4, ROW_FORCE = 5,
	      ROW_BALANCE = 6, ROW_CAPTURES = 7;

PanelBase panel;
CycleRow limits[3]; // time, kills, captures
ToggleGadget switches[5]; // team damage, fall damage, weapons stay, force respawn, balance teams
LabelGadget labels[8];
bool built = false;

// The texts are added in table order, so a cycle's position is also the index of its number.
// advanced_options_apply reads the value back that way.
void add_numbers(CycleRow &row, const int *values, int count)
{
	for (int i = 0; i < count; i++) {
		char t[16];
		snprintf(t, sizeof t, "%d", values[i]);
		row.cycle.add_text(t, menu_font_text);
	}
}

// A row that is neither time nor kills answers the captures cycle, so callers that need a strict
// match must test the row first, as advanced_options_row_enabled does.
CycleRow &limit_of_row(int row)
{
	return row == ROW_TIME ? limits[0] : row == ROW_KILLS ? limits[1] : limits[2];
}

void step_limit(CycleRow &row, int by)
{
	step_cycle(row.cycle, by);
}

// Takes an index into switches, not a row number.
void toggle(int i)
{
	switches[i].checked = !switches[i].checked;
	panel_check_sound(switches[i].checked);
}

void build()
{
	built = true;
	panel.build("advanced_server_panel.tga");
	panel.has_focus = menu_create_panel_has_focus;
	panel.take_focus = menu_create_panel_focus;
	const int font = menu_font_text;
	struct Label {
		int text;
		const char *english;
		int x, y;
	};
	// The order must follow the ROW constants, since advanced_options_set_game_type greys labels
	// by row number.
	const Label label_defs[8] = {{776, "Max time", 285, 20},      {777, "Max kills", 285, 54},
				     {722, "Team damage", 213, 85},   {721, "Fall damage", 213, 110},
				     {773, "Weapons stay", 213, 137}, {774, "Force respawn", 213, 163},
				     {775, "Balance teams", 213, 189}, {778, "Max captures", 285, 218}};
	for (int i = 0; i < 8; i++) {
		labels[i].create(&panel.background, label_defs[i].x, label_defs[i].y,
				 text_of(label_defs[i].text, label_defs[i].english), font);
		panel.add_drawn(&labels[i]);
	}
	const int ys[3] = {20, 54, 218};
	const int *values[3] = {time_values, kill_values, capture_values};
	const int counts[3] = {(int)std::size(time_values), (int)std::size(kill_values), (int)std::size(capture_values)};
	// These are positions in the value tables, not the values: kill_values[6] is 30.
	const int defaults[3] = {4, 6, 2}; // 30 minutes, 30 kills, 5 captures
	for (int i = 0; i < 3; i++) {
		limits[i].build(panel, 150, ys[i], 107, 12, 150 - 18 - 23, ys[i], nullptr, 0, font);
		add_numbers(limits[i], values[i], counts[i]);
		limits[i].cycle.current = defaults[i];
	}
	limits[0].left.on_click = [](int, int) { step_limit(limits[0], -1); };
	limits[0].right.on_click = [](int, int) { step_limit(limits[0], 1); };
	limits[1].left.on_click = [](int, int) { step_limit(limits[1], -1); };
	limits[1].right.on_click = [](int, int) { step_limit(limits[1], 1); };
	limits[2].left.on_click = [](int, int) { step_limit(limits[2], -1); };
	limits[2].right.on_click = [](int, int) { step_limit(limits[2], 1); };
	for (CycleRow &r : limits) {
		// The lambda captures nothing and cannot tell which row it was set on, so it hit-tests the
		// children of the three groups and passes the click to the row under the cursor. A
		// negative x, which marks a press without the mouse, does nothing.
		r.group.on_click = [](int x, int y) {
			for (CycleRow &l : limits)
				if (x >= 0 && menu_hit_test(x, y, l.group.children, l.group.child_count) >= 0)
					panel_group_pass(l.group, x, y, false);
		};
	}
	const int box_y[5] = {78, 103, 130, 156, 182};
	for (int i = 0; i < 5; i++)
		panel_checkbox(panel, switches[i], 113, box_y[i], -1);
	switches[0].on_click = [](int, int) { toggle(0); };
	switches[1].on_click = [](int, int) { toggle(1); };
	switches[2].on_click = [](int, int) { toggle(2); };
	switches[3].on_click = [](int, int) { toggle(3); };
	switches[4].on_click = [](int, int) { toggle(4); };

	// Navigation follows the rows down the panel: time at 20, kills at 54, the switches from 78 to
	// 182, then captures at 218. That is why limits[2] is added after the switches.
	panel.add_nav(&limits[0].group);
	panel.add_nav(&limits[1].group);
	for (ToggleGadget &s : switches)
		panel.add_nav(&s);
	panel.add_nav(&limits[2].group);
}

void draw(int x)
{
	panel.draw(x);
}

void key(int k)
{
	switch (k) {
	case KEY_ESC: menu_create_panel_close(); return;
	case KEY_TAB: panel.step(1); return;
	case KEY_TAB | KEY_SHIFTED: panel.step(-1); return;
	case KEY_ENTER:
		// The index may stand outside the navigation list, so it is checked before nav is read. A
		// disabled gadget is not pressed.
		if (panel.index >= 0 && panel.index < panel.nav_count && panel.nav[panel.index]->enabled)
			panel.press();
		menu_sound(MENU_SOUND_PRESS);
		return;
	case KEY_LEFT:
	case KEY_RIGHT:
		// Left and right act on the limit rows alone; with a switch lit the keys fall through
		// without effect.
		for (int row : {ROW_TIME, ROW_KILLS, ROW_CAPTURES})
			if (panel.lit(&limit_of_row(row).group)) {
				step_limit(limit_of_row(row), k == KEY_LEFT ? -1 : 1);
				return;
			}
		return;
	default: return;
	}
}

void mouse(int x, int y)
{
	panel.mouse(x, y, true);
	panel.highlight();
}

// The gadget and its label change together, so a greyed row does not keep a bright caption.
void enable_row(Gadget &g, LabelGadget &label, bool on)
{
	if (on) {
		g.enable();
		label.enable();
	} else {
		g.disable();
		label.disable();
	}
}

} // namespace advanced

// ---- the server options panel ----

namespace options {

constexpr int player_limits[] = {2, 3, 4, 6, 8, 10, 12, 16, 24, 32};
constexpr int DEFAULT_LIMIT = 4; // 8 players
constexpr int LIST_W = 288;
constexpr int NAME_MAX = TextEntryGadget::MAX_CHARS;

// A text entry that shows a mask character for each character typed; the
// text itself is kept as typed.
class MaskedEntry : public TextEntryGadget {
public:
	void draw() override
	{
		// The base class draws from text itself, so the buffer is overwritten with asterisks for
		// the length of the call and then copied back: "abc" is drawn as "***". Limiting the
		// length to BUFFER_SIZE - 1 leaves the last byte alone.
		char kept[BUFFER_SIZE];
		memcpy(kept, text, sizeof kept);
		const size_t n = strnlen(text, BUFFER_SIZE - 1);
		memset(text, '*', n);
		TextEntryGadget::draw();
		memcpy(text, kept, sizeof kept);
		memset(kept, 0, sizeof kept);
	}
};

PanelBase panel;
TextEntryGadget name_entry;
MaskedEntry password_entry;
GroupGadget name_group, password_group;
ButtonGadget name_indicator;
ToggleGadget lan_box, password_box;
CycleRow type_row, limit_row;
ListRow level_list;
ButtonGadget add_all, remove_all;
LabelGadget labels[6];
// all_levels holds what scan_levels found; shown is the part that suits the chosen game type, in
// the same order.
std::vector<CreateLevel> all_levels, shown;
// Row numbers into shown, in playing order. They lose their meaning when shown changes, so
// rebuild_shown clears both together.
std::vector<int> rotation;
ListView view;
// The setting itself; lan_box.checked merely mirrors it and must be set along with it.
bool lan_only = false;
// While true, mouse movement is held back from the panel, see mouse below.
bool typing = false;
bool built = false;

// Text from the settings file for an entry: printable characters only,
// within what the entry takes.
void take_text(TextEntryGadget &entry, const char *text)
{
	char clean[TextEntryGadget::BUFFER_SIZE];
	int n = 0;
	// Dropped characters do not count towards the limit, and bytes from 128 up pass because the
	// comparison is unsigned. A stored "a%b" arrives as "ab".
	for (const char *p = text; *p && n < NAME_MAX; p++)
		if ((unsigned char)*p >= 32 && *p != 127 && *p != '%' && *p != '\\')
			clean[n++] = *p;
	clean[n] = 0;
	entry.set_text(clean, menu_font_text);
}

// Needed after the view moves by keys or arrows. Dragging the bar works the other way round and
// sets the view from the bar.
void sync_bar()
{
	level_list.bar.set_value(view.scroll_value());
}

// The place of a shown row in the playing order, counted from 0, or -1 when the row is not chosen.
int rotation_position(int row)
{
	for (size_t i = 0; i < rotation.size(); i++)
		if (rotation[i] == row)
			return (int)i;
	return -1;
}

// Clears the map choice and returns the list to its top, because both refer to rows of the old
// list.
void rebuild_shown()
{
	shown.clear();
	rotation.clear();
	view.top = view.selected = 0;
	// The cycle position serves as the game type number, so the texts added in build must stay in
	// the order of those numbers.
	const int type = type_row.cycle.current;
	for (const CreateLevel &l : all_levels)
		if (multi_level_matches_game_type(l.file.c_str(), type))
			shown.push_back(l);
	view.count = (int)shown.size();
	level_list.bar.set_value(0.0f);
}

// A row outside the list is ignored, which covers clicks below the last map and an empty list.
// Removing a row closes the gap: with the rotation 3, 0, 5, toggling row 0 leaves 3, 5, and row 5
// moves from third to second place.
void toggle_row(int row)
{
	if (row < 0 || row >= (int)shown.size())
		return;
	view.selected = row;
	const int at = rotation_position(row);
	if (at >= 0)
		rotation.erase(rotation.begin() + at);
	else
		rotation.push_back(row);
}

void list_click(int x, int y)
{
	int row;
	if (x < 0 && y < 0) {
		row = view.selected;
	} else {
		const int line = level_list.line_at(y);
		if (line < 0)
			return;
		row = view.top + line;
	}
	toggle_row(row);
}

void step_type(int by)
{
	// With no types in the cycle nothing changes, and the chosen maps stay. Otherwise the list is
	// filtered anew and the advanced panel's rows are enabled to suit the type.
	if (!step_cycle(type_row.cycle, by))
		return;
	rebuild_shown();
	advanced_options_set_game_type(type_row.cycle.current);
}

void step_limit(int by)
{
	step_cycle(limit_row.cycle, by);
}

void set_password_switch(bool on)
{
	// Switching off disables the entry but leaves its text, so switching on again brings the old
	// password back. server_options_get_password checks the switch for the same reason.
	password_box.checked = on ? 1 : 0;
	if (on)
		password_entry.enable();
	else
		password_entry.disable();
	reg_write_int(nullptr, "ServerPasswordChecked", on ? 1 : 0);
}

void store_password()
{
	reg_write_string(nullptr, "ServerPassword", password_entry.text);
}

void draw_rows(int x)
{
	(void)x;
	const int list_x = menu_px_x((float)level_list.area.abs_x());
	// Stops at the end of the window or of the list, whichever comes first; a short list leaves
	// the remaining lines blank.
	for (int i = 0; i < view.visible && view.top + i < (int)shown.size(); i++) {
		const int r = view.top + i;
		const int y = level_list.line_y(i);
		if (r == view.selected) {
			gr_set_color_ptr(menu_list_color);
			// The bar reaches two pixels past the text on either side, hence the 4 added to the
			// width.
			gr_rect(list_x - 2, y, menu_px_x((float)LIST_W) + 4, menu_list_line_height, gr_mode_flat_blend);
			gr_set_color_ptr(menu_list_selected_text_color);
		} else {
			gr_set_color_ptr(menu_list_color);
		}
		char text[300];
		// A chosen map shows its place counted from 1, the others two dashes. The number is looked
		// up at each draw, so it follows removals without further bookkeeping.
		const int at = rotation_position(r);
		if (at >= 0)
			snprintf(text, sizeof text, " %c %2d", 171, at + 1);
		else
			snprintf(text, sizeof text, " %c --", 170);
		font_draw_string(list_x, y, text, menu_font_list, gr_mode_text);
		snprintf(text, sizeof text, "%s", shown[(size_t)r].file.c_str());
		// Shortening works on the local copy and leaves the entry in shown whole. The column
		// starts at 55 and is 63 wide, ending at 118, just before the title at 120.
		menu_shorten_text(text, menu_font_list, menu_px_x(63.0f), (int)sizeof text);
		font_draw_string(list_x + menu_px_x(55.0f), y, text, menu_font_list, gr_mode_text);
		char name[256];
		snprintf(name, sizeof name, "%s", shown[(size_t)r].name.c_str());
		menu_shorten_text(name, menu_font_list, menu_px_x(165.0f), (int)sizeof name);
		snprintf(text, sizeof text, "- %s", name);
		font_draw_string(list_x + menu_px_x(120.0f), y, text, menu_font_list, gr_mode_text);
	}
}

void build()
{
	built = true;
	panel.build("server_options_panel.tga");
	panel.has_focus = menu_create_panel_has_focus;
	panel.take_focus = menu_create_panel_focus;
	const int font = menu_font_text;

	char stored[REG_TEXT_BUF];
	name_entry.create(&panel.background, 136, 23, "", font, 181);
	reg_read_string_default(nullptr, "ServerName", stored, sizeof stored, text_of(834, "Unnamed Server"));
	take_text(name_entry, stored);
	name_indicator.create("", "indicator_selected.tga", 110, 17, -1, "", font);
	name_indicator.parent = &panel.background;
	name_group.parent = &panel.background;
	name_group.add(&name_entry);
	name_group.add(&name_indicator);
	// A click into the name sets typing. The options panel's mouse handler clears the flag before
	// it passes the click on, so the value set here survives.
	name_group.on_click = [](int, int) { typing = true; };
	panel.add_drawn(&name_indicator);
	panel.add_drawn(&name_entry);

	panel_checkbox(panel, lan_box, 113, 46, -1);
	lan_box.on_click = [](int, int) {
		lan_only = !lan_only;
		lan_box.checked = lan_only ? 1 : 0;
		panel_check_sound(lan_only);
	};

	static const int type_texts[3] = {723, 724, 725};
	type_row.build(panel, 150, 82, 107, 12, 150 - 18 - 23, 82 - 6, nullptr, 0, font);
	// Position 0 is deathmatch, 1 capture the flag and 2 team deathmatch; rebuild_shown and
	// server_options_get_game_type use the position as the type number.
	static const char *const type_english[3] = {"DM", "CTF", "TeamDM"};
	for (int i = 0; i < 3; i++)
		type_row.cycle.add_text(text_of(type_texts[i], type_english[i]), font);
	type_row.left.on_click = [](int, int) { step_type(-1); };
	type_row.right.on_click = [](int, int) { step_type(1); };
	type_row.group.on_click = [](int x, int y) {
		if (x >= 0)
			panel_group_pass(type_row.group, x, y, false);
	};

	limit_row.build(panel, 150, 115, 107, 12, 150 - 18 - 23, 115 - 6, nullptr, 0, font);
	for (int v : player_limits) {
		char t[8];
		snprintf(t, sizeof t, "%d", v);
		limit_row.cycle.add_text(t, font);
	}
	limit_row.cycle.current = DEFAULT_LIMIT;
	limit_row.left.on_click = [](int, int) { step_limit(-1); };
	limit_row.right.on_click = [](int, int) { step_limit(1); };
	limit_row.group.on_click = [](int x, int y) {
		if (x >= 0)
			panel_group_pass(limit_row.group, x, y, false);
	};

	password_box.create("", "checkbox_selected.tga", "checkbox_checked.tga", 113, 138, -1, "", font);
	password_box.parent = &panel.background;
	password_box.on_click = [](int, int) {
		// The switch is flipped first, so the sound on the next line is chosen by the new state.
		set_password_switch(!password_box.checked);
		panel_check_sound(password_box.checked);
	};
	password_entry.create(&panel.background, 215, 146, "", font, 132);
	stored[0] = 0;
	reg_read_string_default(nullptr, "ServerPassword", stored, sizeof stored, "");
	take_text(password_entry, stored);
	memset(stored, 0, sizeof stored);
	password_entry.on_click = [](int, int) { typing = true; };
	password_group.parent = &panel.background;
	password_group.add(&password_box);
	password_group.add(&password_entry);
	password_group.on_click = [](int x, int y) {
		if (x < 0)
			return;
		// Only to an enabled child.
		panel_group_pass(password_group, x, y, false);
	};
	panel.add_drawn(&password_box);
	panel.add_drawn(&password_entry);
	// The state is applied directly and not through set_password_switch, which would write the
	// value just read back to the settings.
	int checked = 0;
	reg_read_int(nullptr, "ServerPasswordChecked", &checked, 0);
	password_box.checked = checked ? 1 : 0;
	if (checked)
		password_entry.enable();
	else
		password_entry.disable();

	level_list.build(panel, 134, 199, LIST_W, 120, 110, 166, 425, 218, 86, 424, 199, 424, 304);
	level_list.area.on_click = list_click;
	// The bar takes the mouse position first and the view then follows the bar, so no sync_bar
	// call is needed here.
	level_list.bar.on_click = level_list.bar.on_drag = [](int x, int y) {
		level_list.bar.set_from_mouse(x, y);
		view.scroll_to(level_list.bar.get_value());
	};
	level_list.up.on_click = [](int, int) {
		view.scroll_up();
		sync_bar();
		menu_sound(MENU_SOUND_LIST_UP);
	};
	level_list.down.on_click = [](int, int) {
		view.scroll_down();
		sync_bar();
		menu_sound(MENU_SOUND_LIST_DOWN);
	};
	// A keyboard press toggles the selected row; a mouse press is passed to the list area, the bar
	// or an arrow, whichever lies under it.
	level_list.group.on_click = [](int x, int y) {
		if (x < 0 && y < 0)
			list_click(x, y);
		else
			panel_group_pass(level_list.group, x, y, false);
	};
	level_list.group.on_drag = [](int x, int y) { panel_group_pass(level_list.group, x, y, true); };
	panel.add_drawn(&level_list.indicator);
	panel.add_drawn(&level_list.area);
	panel.add_drawn(&level_list.bar);
	panel.add_drawn(&level_list.up);
	panel.add_drawn(&level_list.down);

	add_all.create("", "lit_button_selected.tga", 132, 328, -1, text_of(895, "Add All"), font);
	add_all.parent = &panel.background;
	add_all.on_click = [](int, int) { server_options_select_all(); };
	remove_all.create("lit_button_selected.tga", "lit_button_selected.tga", 298, 328, -1,
			  text_of(896, "Remove All"), font);
	remove_all.parent = &panel.background;
	remove_all.on_click = [](int, int) { server_options_remove_all(); };
	panel.add_drawn(&add_all);
	panel.add_drawn(&remove_all);

	struct Label {
		Gadget *parent;
		int text;
		const char *english;
		int x, y;
	};
	// The LAN label has the checkbox as its parent, so its coordinates belong to the box and not
	// to the panel background.
	const Label label_defs[6] = {{&panel.background, 697, "Server name", 330, 23},
				     {&lan_box, 992, "LAN Only", 100, 7},
				     {&panel.background, 698, "Game type", 285, 82},
				     {&panel.background, 699, "Max players", 285, 115},
				     {&panel.background, 449, "Password", 360, 146},
				     {&panel.background, 700, "Map list (click a map to add or remove it)", 132, 172}};
	for (int i = 0; i < 6; i++) {
		labels[i].create(label_defs[i].parent, label_defs[i].x, label_defs[i].y,
				 text_of(label_defs[i].text, label_defs[i].english), font);
		panel.add_drawn(&labels[i]);
	}

	panel.add_nav(&name_group);
	panel.add_nav(&lan_box);
	panel.add_nav(&type_row.group);
	panel.add_nav(&limit_row.group);
	panel.add_nav(&password_group);
	panel.add_nav(&level_list.group);
	panel.add_nav(&add_all);
	panel.add_nav(&remove_all);

	// Must come after the type cycle and the level list are built: visible_rows needs the list,
	// and rebuild_shown reads the cycle's position and sets the bar.
	view = ListView();
	view.visible = level_list.visible_rows();
	rebuild_shown();
}

void scan_levels()
{
	// Emptied before the pack listing is asked for, so a failed listing leaves no levels from an
	// earlier visit.
	all_levels.clear();
	char *block = nullptr;
	int count = 0;
	if (!packfile_list_entries("bcl", &block, &count, nullptr) || !block)
		return;
	// The block holds names one after another, each ended by a zero byte, with an empty name
	// closing the list. It belongs to this function and is freed below.
	for (const char *p = block; *p; p += strlen(p) + 1) {
		// A test on the name alone, ignoring case and position, so that other level files are not
		// opened. "canyonctf.bcl" passes because it contains "ctf".
		if (!strcasestr(p, "m_") && !strcasestr(p, "dm") && !strcasestr(p, "ctf"))
			continue;
		std::string name;
		// A file whose header cannot be read is left out of the list.
		if (!create_game_read_level_name(p, &name))
			continue;
		char file[FILE_MAX_NAME + 1];
		file_strip_extension(file, p, sizeof file);
		// The same level in two packs is listed once.
		bool known = false;
		// Names are compared without extension and without regard to case, and the first one found
		// stays.
		for (const CreateLevel &l : all_levels)
			known = known || cstr_compare_nocase(l.file.c_str(), file) == 0;
		if (!known)
			all_levels.push_back({name, file});
	}
	free(block);
}

void draw(int x)
{
	view.count = (int)shown.size();
	panel.draw(x, draw_rows);
	// Losing the focus ends typing, otherwise the panel would go on ignoring mouse movement when
	// the focus returns.
	if (!menu_create_panel_has_focus())
		typing = false;
}

void key(int k)
{
	view.count = (int)shown.size();
	switch (k) {
	case KEY_ESC: menu_create_panel_close(); return;
	case KEY_TAB:
	case KEY_TAB | KEY_SHIFTED:
		panel.step(k == KEY_TAB ? 1 : -1);
		typing = false;
		return;
	case KEY_ENTER:
		if (panel.lit(&password_group)) {
			// Calls the checkbox directly, because the group's own handler ignores negative
			// coordinates.
			password_box.on_click(-1, -1);
		} else if (panel.lit(&level_list.group)) {
			toggle_row(view.selected);
			view.keep_visible();
			sync_bar();
		}
		return;
	case KEY_UP:
	case KEY_DOWN:
		// The list must not be empty here: std::clamp needs an upper bound no lower than 0, and an
		// empty list would give -1. The selection stops at both ends and does not wrap.
		if (panel.lit(&level_list.group) && !shown.empty()) {
			view.selected = std::clamp(view.selected + (k == KEY_UP ? -1 : 1), 0, (int)shown.size() - 1);
			view.keep_visible();
			sync_bar();
			menu_sound(k == KEY_UP ? MENU_SOUND_LIST_UP : MENU_SOUND_LIST_DOWN);
		}
		return;
	case KEY_LEFT:
	case KEY_RIGHT:
		if (panel.lit(&type_row.group))
			step_type(k == KEY_LEFT ? -1 : 1);
		else if (panel.lit(&limit_row.group))
			step_limit(k == KEY_LEFT ? -1 : 1);
		return;
	default: break;
	}
	// Keys handled above have returned by now, so Tab, Enter, Escape and the arrows do not reach
	// an entry.
	if (panel.lit(&name_group)) {
		name_entry.key(k);
	} else if (panel.lit(&password_group) && password_entry.enabled) {
		// The password is stored as it changes. The name is stored later, when
		// server_options_get_name reads it.
		if (password_entry.key(k))
			store_password();
	}
}

void mouse(int x, int y)
{
	view.count = (int)shown.size();
	// Order matters: the flag is cleared before the click is passed on, because the click handler
	// of an entry sets it again. Without a press, movement reaches the panel only when nobody is
	// typing, so a nudge of the mouse does not take the selection from the entry.
	if (mouse_press_count(MOUSE_LEFT) > 0) {
		// A click anywhere ends the typing; a click into an entry starts it again.
		typing = false;
		panel.mouse(x, y, true);
	} else if (!typing) {
		panel.mouse(x, y, true);
	}
	panel.highlight();
}

} // namespace options

// ---- the screen ----

const MenuPanel *const panels[2] = {&server_options_panel, &advanced_options_panel};

struct ButtonDef {
	const char *normal;
	int hotkey;
	int text;
	const char *english;
};
// Listed in the order of the BUTTON constants, which index this table.
constexpr ButtonDef button_defs[BUTTON_COUNT] = {
	{"button_more.tga", 24, 43, "OPTIONS"},
	{"button_more.tga", 30, 769, "ADV OPTIONS"},
	{"button.tga", 31, 770, "START"},
	{"button.tga", 48, 772, "BACK"},
};

ButtonGadget buttons[BUTTON_COUNT];
Gadget *button_list[BUTTON_COUNT];
// Declared early because the initializer of screen takes its address; the body follows below.
void action(int button);
// The buttons stand one button's height apart; the shown panel has the
// cursor only while it has the focus.
PanelScreen screen{.panels = panels,
		   .buttons = buttons,
		   .button_list = button_list,
		   .button_count = BUTTON_COUNT,
		   .back_button = BUTTON_BACK,
		   .key_handler = menu_create_key,
		   .action = action,
		   .button_step = 0,
		   .panel_mouse_needs_focus = true};
bool screen_built = false;

void build()
{
	screen_built = true;
	screen.titlebar.set("titlebar.tga", menu_closed_x, MENU_TITLEBAR_Y);
	screen.title.create(&screen.titlebar, 140, 12, text_of(851, "Create Game"), menu_font_large);
	for (int i = 0; i < BUTTON_COUNT; i++) {
		buttons[i].create(button_defs[i].normal, "button_selected.tga", 0, 0, button_defs[i].hotkey,
				  text_of(button_defs[i].text, button_defs[i].english), menu_font_medium);
		button_list[i] = &buttons[i];
	}
	screen.column_x = (float)menu_button_closed_x;
}

void back()
{
	menu_create_panel_close();
	gamestate_pop();
}

void start_tracker()
{
	Netgame &g = multi_state;
	// A LAN game is not listed, so the flag is cleared and the tracker is left alone.
	if (server_options_lan_only()) {
		g.netgame_flags &= ~NETGAME_TRACKER_LISTED;
		return;
	}
	// The flag goes up before the tracker is tried and comes down if that fails, so it stays set
	// only when the heartbeat was started. Failure costs the listing and a popup, not the game.
	g.netgame_flags |= NETGAME_TRACKER_LISTED;
	if (tracker_init()) {
		tracker_start_heartbeat();
		return;
	}
	g.netgame_flags &= ~NETGAME_TRACKER_LISTED;
	popup_open(text_of(832, "Error"), text_of(907, "Couldn't reach Lobbyhall, running in LAN-only mode."), nullptr,
		   false);
}

void start()
{
	menu_create_panel_close();
	std::vector<String> levels;
	// Collected before multi_state is touched, so a start without maps is refused with the old
	// session data unchanged.
	if (!server_options_fill_levels(levels)) {
		menu_sound(SOUND_REFUSE);
		popup_open(text_of(795, "Server error"),
			   text_of(768, "No maps selected.  Please choose maps on the Options panel."), nullptr, false);
		return;
	}
	Netgame &g = multi_state;
	multi_set_active();
	g.server = true;
	g.dedicated = false;
	multi_start(false, nullptr);
	g.rotation = levels;
	// No level is current yet; -1 lies before the first index.
	g.rotation_index = -1;
	// Reading the name also writes it to the settings, so the name is remembered once a game is
	// started with it.
	g.server_name = server_options_get_name().c_str();
	g.max_players = server_options_get_max_players();
	g.game_type = server_options_get_game_type();
	g.delvex_limit = 64;
	g.password = server_options_get_password().c_str();
	multi_hud_clear_messages();
	// Adds the limits and switches of the advanced panel. It works even if that panel was not
	// opened, since it builds the panel first and then reads the defaults.
	advanced_options_apply();
	if (player_local && player_local->net)
		player_local->net->flags |= NETPLAYER_FLAG_SERVER_OWN;
	multi_next_level();
	multi_server_start_game();
	// Comes last, with the game already started, so a tracker that does not answer cannot hold up
	// the start.
	start_tracker();
}

void action(int button)
{
	switch (button) {
	case BUTTON_OPTIONS:
	// The button number is the panel number here.
	case BUTTON_ADVANCED: screen.open_panel(button); break;
	case BUTTON_START: start(); break;
	case BUTTON_BACK: back(); break;
	default: return;
	}
	menu_sound(MENU_SOUND_ACTION);
}

} // namespace

const MenuPanel server_options_panel = {[] {
						if (!options::built)
							options::build();
					},
					options::draw, options::key, options::mouse};
const MenuPanel advanced_options_panel = {advanced_options_init, advanced::draw, advanced::key, advanced::mouse};

// ---- the advanced panel's interface ----

void advanced_options_init()
{
	// The panel's interface functions that touch its gadgets call this first, so they also work
	// before the panel has been shown. Once built, it does nothing.
	if (!advanced::built)
		advanced::build();
}

void advanced_options_set_game_type(int game_type)
{
	using namespace advanced;
	advanced_options_init();
	const bool dm = game_type == MULTI_GAME_DEATHMATCH;
	const bool ctf = game_type == MULTI_GAME_CTF;
	// Kills count except in capture the flag, captures only there, and the two team switches in
	// types other than deathmatch. Team deathmatch therefore has kills, team damage and team
	// balance enabled and captures disabled.
	enable_row(limits[1].group, labels[ROW_KILLS], !ctf);
	enable_row(limits[2].group, labels[ROW_CAPTURES], ctf);
	enable_row(switches[0], labels[ROW_TEAM_DAMAGE], !dm);
	enable_row(switches[4], labels[ROW_BALANCE], !dm);
}

void advanced_options_apply()
{
	using namespace advanced;
	advanced_options_init();
	Netgame &g = multi_state;
	// Turns a cycle position into its number; the clamp keeps the position inside the table.
	auto value = [](const CycleRow &r, const int *values, int count) {
		return values[std::clamp(r.cycle.current, 0, count - 1)];
	};
	// The panel shows minutes and the game keeps seconds: the default 30 becomes 1800.
	g.time_limit = (float)value(limits[0], time_values, (int)std::size(time_values)) * 60.0f;
	g.kill_limit = value(limits[1], kill_values, (int)std::size(kill_values));
	g.capture_limit = value(limits[2], capture_values, (int)std::size(capture_values));
	uint32_t &f = g.netgame_flags;
	const uint32_t team = NETGAME_TEAM_DAMAGE | NETGAME_TEAM_DAMAGE_TOO;
	// Both team damage flags move together. A disabled row is still written with the value it
	// shows.
	f = switches[0].checked ? f | team : f & ~team;
	// Both fall damage flags are cleared before one is chosen, so a full setting left from earlier
	// cannot remain beside the half one. The switch sets half damage and no more.
	f &= ~((uint32_t)NETGAME_HALF_FALL_DAMAGE | (uint32_t)NETGAME_FULL_FALL_DAMAGE);
	if (switches[1].checked)
		f |= (uint32_t)NETGAME_HALF_FALL_DAMAGE;
	f = switches[2].checked ? f | NETGAME_WEAPONS_STAY : f & ~NETGAME_WEAPONS_STAY;
	f = switches[3].checked ? f | NETGAME_FORCE_RESPAWN : f & ~NETGAME_FORCE_RESPAWN;
	f = switches[4].checked ? f | NETGAME_BALANCE_TEAMS : f & ~NETGAME_BALANCE_TEAMS;
}

bool advanced_options_row_enabled(int row)
{
	using namespace advanced;
	advanced_options_init();
	// Limits and switches live in different arrays. For a switch, row 5 less ROW_TEAM_DAMAGE is
	// index 3, force respawn. A row outside 0 to 7 answers false.
	if (row == ROW_TIME || row == ROW_KILLS || row == ROW_CAPTURES)
		return limit_of_row(row).group.enabled;
	return row >= ROW_TEAM_DAMAGE && row <= ROW_BALANCE && switches[row - ROW_TEAM_DAMAGE].enabled;
}

void advanced_options_set_switch(int row, bool on)
{
	using namespace advanced;
	advanced_options_init();
	// Sets the state without a sound; rows that are not switches are ignored.
	if (row >= ROW_TEAM_DAMAGE && row <= ROW_BALANCE)
		switches[row - ROW_TEAM_DAMAGE].checked = on ? 1 : 0;
}

void advanced_options_step(int row, int by)
{
	advanced_options_init();
	advanced::step_limit(advanced::limit_of_row(row), by);
}

// ---- the server options panel's interface ----

bool create_game_read_level_name(const char *file, std::string *name)
{
	FileHandle f;
	if (!file || file_open(&f, file, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) < 0)
		return false;
	DataStream in;
	in.open_file(&f);
	const uint32_t magic = in.read_uint(0, 0);
	const uint32_t version = in.read_uint(0, 0);
	// Rejects files that are not levels and versions outside 40 to 200 before anything else is
	// read. The early return has to close the file itself.
	if (magic != LEVEL_FILE_MAGIC || version < 40 || version > 200) {
		file_close(&f);
		return false;
	}
	// Must be set before the reads below, which depend on the version. They must also keep the
	// header's order, since a read added or left out would shift the name.
	in.set_version((int)version);
	// The header words before the name, read by the level file's rules and dropped.
	in.read_uint(114, 0);
	in.read_int(0, 0);
	in.read_int(0, 0);
	in.read_int(160, 35);
	in.read_int(160, 0);
	char text[256];
	in.read_string_buf(text, (int)sizeof text, 170, "<untitled>");
	// The error state is taken once, after the last read, and covers the reads before it; name is
	// not written when one failed.
	const bool ok = in.error() == 0;
	file_close(&f);
	if (!ok)
		return false;
	*name = text;
	if (const char *x = strstr(text, "XSTR(")) {
		// The five characters of "XSTR(" are skipped and the number read up to the first character
		// that is not a digit: XSTR(123, "Canyon") gives 123.
		const long number = strtol(x + 5, nullptr, 10);
		// A number outside the string table names no text: shown as written.
		if (number < 0)
			*name = "?";
		else if (number < XSTR_MAX_STRINGS) {
			const char *const *t = xstr_get(nullptr, (int)number);
			*name = t && *t ? *t : "";
		}
	}
	// One title is matched by its whole text. The test follows the XSTR step, so a title that came
	// from the string table is compared too.
	if (cstr_compare_nocase(name->c_str(), "Davizuz Ezidad") == 0)
		*name = text_of(742, "Davizuz Ezidad");
	return true;
}

void server_options_enter()
{
	using namespace options;
	// The scan must precede build or rebuild_shown, as both filter the levels it finds. Either
	// path empties the map choice, so each visit starts without maps, while the game type stays
	// when the panel was already built.
	options::scan_levels();
	int lan = 0;
	reg_read_int(nullptr, "ListLAN", &lan, 0);
	lan_only = lan != 0;
	if (!built) {
		options::build();
	} else {
		// The levels found may differ from the last visit: the shown list follows.
		rebuild_shown();
	}
	// Set after build, and on each visit, because the flag was just read from the settings.
	lan_box.checked = lan_only ? 1 : 0;
	panel.index = 0;
	multi_state.rotation_index = -1;
	typing = false;
	// Brings the advanced panel's enabled rows in line with the type the cycle shows now.
	advanced_options_set_game_type(type_row.cycle.current);
}

namespace {
// What a player typed, without control characters (nothing else reaches a
// text entry from the keyboard; this keeps it so whatever filled it).
std::string printable(const char *text)
{
	std::string out;
	// Unlike take_text, this keeps percent signs and backslashes and has no length limit of its
	// own.
	for (const char *p = text; *p; p++)
		if ((unsigned char)*p >= 32 && *p != 127)
			out += *p;
	return out;
}
} // namespace

std::string server_options_get_name()
{
	const std::string name = printable(options::name_entry.text);
	// A getter with an effect: the name returned is also stored for the next visit.
	reg_write_string(nullptr, "ServerName", name.c_str());
	return name;
}

int server_options_get_game_type()
{
	return options::type_row.cycle.current;
}

int server_options_get_max_players()
{
	using namespace options;
	return player_limits[std::clamp(limit_row.cycle.current, 0, (int)std::size(player_limits) - 1)];
}

std::string server_options_get_password()
{
	// With the switch off the answer is empty even though the entry keeps its text.
	return options::password_box.checked ? printable(options::password_entry.text) : "";
}

bool server_options_fill_levels(std::vector<String> &levels)
{
	using namespace options;
	if (rotation.empty() || shown.empty())
		return false;
	levels.clear();
	// The result follows the playing order, not the list order. scan_levels removed the extension,
	// so it is put back: the rotation 2, 0 gives the files of rows 2 and 0, each with ".bcl".
	for (int row : rotation)
		if (row >= 0 && row < (int)shown.size())
			levels.push_back(String((shown[(size_t)row].file + ".bcl").c_str()));
	return !levels.empty();
}

void server_options_store_lan_only()
{
	reg_write_int(nullptr, "ListLAN", options::lan_only ? 1 : 0);
}

bool server_options_lan_only()
{
	return options::lan_only;
}

const std::vector<CreateLevel> &server_options_all_levels()
{
	return options::all_levels;
}

const std::vector<CreateLevel> &server_options_shown_levels()
{
	return options::shown;
}

const std::vector<int> &server_options_rotation()
{
	return options::rotation;
}

void server_options_click_row(int row)
{
	// A negative row stands for the selected one, as in a keyboard press.
	options::toggle_row(row < 0 ? options::view.selected : row);
}

void server_options_select_all()
{
	using namespace options;
	// Rows already chosen keep their places and the others follow in list order: with four maps
	// and the rotation 2, the result is 2, 0, 1, 3.
	for (int r = 0; r < (int)shown.size(); r++)
		if (rotation_position(r) < 0)
			rotation.push_back(r);
}

void server_options_remove_all()
{
	options::rotation.clear();
}

void server_options_step_game_type(int by)
{
	options::step_type(by);
}

void server_options_set_password_switch(bool on)
{
	options::set_password_switch(on);
}

void server_options_type_name(const char *text)
{
	for (const char *p = text; *p; p++)
		options::name_entry.insert_char((unsigned char)*p);
}

void server_options_type_password(const char *text)
{
	// Characters are dropped while the password switch is off, because the entry is then disabled.
	// An accepted one is stored at once, as with keyboard input.
	for (const char *p = text; *p; p++)
		if (options::password_entry.enabled && options::password_entry.insert_char((unsigned char)*p))
			options::store_password();
}

int server_options_list_top()
{
	return options::view.top;
}

float server_options_scroll_value()
{
	return options::view.scroll_value();
}

// ---- the screen's interface ----

void multi_server_start_game()
{
	multi_state.server = true;
	game_start_new();
}

void menu_create_key(int key)
{
	screen.key(key);
}

void menu_create_enter()
{
	if (!screen_built)
		build();
	// Refreshes the level list and the settings before the screen slides in. The options panel,
	// number 0, is opened last, once the screen has been entered.
	server_options_enter();
	advanced_options_init();
	screen.column_x = (float)menu_button_closed_x;
	screen.enter();
	menu_sound(MENU_SOUND_SLIDE_IN);
	screen.open_panel(0);
}

bool menu_create_slide_in_done()
{
	return screen.slide_in_done();
}

void menu_create_leave(bool unwinding)
{
	// When unwinding there is no slide: positions jump to the closed state, speeds go to zero, and
	// both panel numbers become -1 for none. The normal path lets the screen slide out with its
	// sound.
	if (unwinding) {
		screen.titlebar_x = screen.panel_x = (float)menu_closed_x;
		screen.column_x = (float)menu_button_closed_x;
		screen.titlebar_speed = screen.panel_speed = screen.column_speed = 0.0f;
		screen.current_panel = screen.pending_panel = -1;
	} else {
		screen.leave();
		menu_sound(MENU_SOUND_SLIDE_OUT);
	}
	// Done on both paths, so the LAN choice is kept however the screen is left.
	server_options_store_lan_only();
	screen.active = false;
}

bool menu_create_slide_out_done()
{
	return screen.slide_out_done();
}

void menu_create_frame(bool covered)
{
	// The screen may have been forgotten since it was entered, so the frame builds it again when
	// needed.
	if (!screen_built)
		build();
	screen.frame(covered);
}

void menu_create_panel_focus()
{
	screen.panel_focus = true;
}

void menu_create_panel_close()
{
	screen.panel_close();
}

bool menu_create_panel_has_focus()
{
	return screen.panel_focus;
}

int menu_create_current_panel()
{
	return screen.current_panel;
}

void menu_create_press(int button)
{
	// The selection moves along with the press, so the screen's state matches the button whose
	// action runs.
	screen.selected = button;
	action(button);
}

float menu_create_panel_x()
{
	return screen.panel_x;
}

void menu_create_forget()
{
	// Clears just the flags; the gadgets stay as they are until the next build sets them up again.
	// A rebuild takes the server name and password from the settings and puts the advanced limits
	// back to their defaults.
	screen_built = false;
	options::built = false;
	advanced::built = false;
}

