// The controls panel: mouse sensitivity, the vertical mouse inversion, and
// each control's key or mouse button, with a way back to the defaults.
#include <algorithm>
#include <cstdio>

#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_options.h"
#include "gamesrc/interface/options_panel.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"

namespace {

constexpr int LIST_W = 280;
constexpr int TEXT_SELECT = 668;
constexpr int TEXT_PRESS_KEY = 669;
constexpr int TEXT_NONE = 822;
constexpr int TEXT_MOUSE_FIRST = 796; // 796..800: the three buttons, wheel up, wheel down
constexpr int VERTICAL_AXIS = 1;
constexpr int MODIFIERS = KEY_SHIFTED | KEY_ALTED | KEY_CTRLED | KEY_DEBUGGED;

PanelBase panel;
SliderRow sensitivity;
ToggleGadget invert;
ListRow bindings;
ButtonGadget change, defaults;
LabelGadget labels[2];
LabelGadget prompt;
ListView view;
bool waiting = false;

ControlBindings &controls()
{
	static Player fallback;
	return (player_local ? *player_local : fallback).controls;
}

// Clamped to the array size, so a bad count can't lead the loops over the rows past the end of the
// controls.
int row_count()
{
	return std::clamp(controls().count, 0, CONTROL_MAX);
}

void sync_bar()
{
	bindings.bar.set_value(view.scroll_value());
}

// Changes the mode and the prompt text together; the prompt is how the player learns that the next
// key will be bound.
void set_waiting(bool on)
{
	waiting = on;
	prompt.set_text(options_text(on ? TEXT_PRESS_KEY : TEXT_SELECT), menu_font_text);
}

} // namespace

// Writes what the list shows for one control. A key from 0 to 255 wins; the mouse binding counts
// only when the key is negative, so mouse binding 2 takes text 798. A control with neither, or
// with a key that yields no name, gets the "none" text. The buffer must hold at least one
// character.
void options_binding_text(const ControlBinding &c, char *out, unsigned long size)
{
	// Emptied first, because the last test reads it even when neither branch has written anything.
	out[0] = 0;
	if (c.key1 >= 0 && c.key1 <= 255)
		control_key_name(out, size, c.key1);
	else if (c.key1 < 0 && c.mouse >= 0 && c.mouse < CONTROL_MOUSE_BINDINGS)
		snprintf(out, size, "%s", options_text(TEXT_MOUSE_FIRST + c.mouse));
	if (!out[0])
		snprintf(out, size, "%s", options_text(TEXT_NONE));
}

namespace {

// Gives the selected control key k and takes k away from any other row, so one key never drives
// two listed controls. If row 2 has key 30 and 30 is bound to row 5, row 2 is left with -1. The
// selected control also loses its mouse binding, since a control set here has either a key or a
// mouse binding, not both.
void bind_key(int k)
{
	ControlBindings &b = controls();
	const int n = row_count();
	if (view.selected < 0 || view.selected >= n)
		return;
	for (int i = 0; i < n; i++)
		if (i != view.selected && b.controls[i].key1 == k)
			b.controls[i].key1 = -1;
	b.controls[view.selected].key1 = int16_t(k);
	b.controls[view.selected].mouse = -1;
}

// The mirror of bind_key: the mouse binding is taken from any other row, and the selected
// control's key is cleared. Clearing the key also matters for the list, which shows the mouse
// binding only when the key is negative.
void bind_mouse(int m)
{
	ControlBindings &b = controls();
	const int n = row_count();
	if (view.selected < 0 || view.selected >= n)
		return;
	for (int i = 0; i < n; i++)
		if (i != view.selected && b.controls[i].mouse == m)
			b.controls[i].mouse = -1;
	b.controls[view.selected].mouse = int16_t(m);
	b.controls[view.selected].key1 = -1;
}

// Keys that never become a binding: Esc, the console key, both Alt keys,
// Pause, Print Screen and code 198.
bool refused(int k)
{
	if (k >= 256 || k < 0)
		return true;
	char name[64];
	// A key without a name could not be shown in the list, so it is refused as well.
	if (control_key_name(name, sizeof name, k) != 0 || !name[0])
		return true;
	switch (k) {
	case KEY_ESC:
	case KEY_CONSOLE:
	case KEY_LALT:
	case 69:
	case KEY_PRINTSCREEN:
	case KEY_RALT:
	case 198: return true;
	default: return false;
	}
}

// The mouse binding pressed or turned this frame, -1 for none.
int mouse_candidate()
{
	// Buttons are tried before the wheel, lowest number first, so pressing a button while the
	// wheel turns binds the button.
	for (int b = 0; b < MOUSE_BUTTONS; b++)
		if (mouse_press_count(b) > 0)
			return b;
	int dx = 0, dy = 0, dz = 0;
	mouse_get_delta(&dx, &dy, &dz);
	if (dz > 0)
		return CONTROL_WHEEL_UP;
	if (dz < 0)
		return CONTROL_WHEEL_DOWN;
	return -1;
}

// Binds whatever the mouse did this frame. With nothing pressed or turned it returns and the wait
// goes on; a binding without a name sounds the refusal and also leaves the wait on, so the player
// can try another.
void try_bind_mouse()
{
	const int m = mouse_candidate();
	if (m < 0)
		return;
	char name[64];
	if (control_mouse_name(name, sizeof name, m) != 0 || !name[0]) {
		menu_sound(MENU_SOUND_REFUSE);
		return;
	}
	bind_mouse(m);
	set_waiting(false);
}

// Scrolls the selected row into view before waiting, so the player sees which control is about to
// change. The bar is synced because that may have moved the list.
void start_waiting()
{
	view.keep_visible();
	sync_bar();
	set_waiting(true);
}

void list_click(int x, int y)
{
	const int line = x < 0 && y < 0 ? view.selected - view.top : bindings.line_at(y);
	// While waiting, the click itself is the candidate, which is how the left button can be bound.
	if (waiting) {
		try_bind_mouse();
		return;
	}
	if (line != view.selected - view.top) {
		if (line >= 0 && view.top + line < row_count())
			view.selected = view.top + line;
		return;
	}
	start_waiting();
}

// Keys and mouse bindings come back from the defaults stored with each control. The axis inversion
// has no such copy beside it, so it is read from a separate set of bindings filled with defaults
// once and kept. The checkbox and the slider hold their own values and must be updated too; the
// list needs nothing, as it reads the bindings on every draw.
void restore_defaults()
{
	ControlBindings &b = controls();
	for (int i = 0; i < row_count(); i++) {
		b.controls[i].key1 = b.controls[i].default_key1;
		b.controls[i].mouse = b.controls[i].default_mouse;
	}
	static ControlBindings factory;
	static bool made = false;
	if (!made) {
		control_set_defaults(&factory);
		made = true;
	}
	b.axis_maps[VERTICAL_AXIS].invert = factory.axis_maps[VERTICAL_AXIS].invert;
	invert.checked = b.axis_maps[VERTICAL_AXIS].invert ? 1 : 0;
	b.mouse_sensitivity = CONTROL_DEFAULT_SENSITIVITY;
	sensitivity.slider.set_value(CONTROL_DEFAULT_SENSITIVITY);
}

void draw_rows(int x)
{
	const ControlBindings &b = controls();
	const int name_x = menu_px_x((float)(x + 135));
	const int bind_x = menu_px_x((float)(x + 305));
	for (int i = 0; i < view.visible && view.top + i < row_count(); i++) {
		const int r = view.top + i;
		const int y = bindings.line_y(i);
		if (r == view.selected) {
			// The bar goes down before the text, which would otherwise be covered by it, and the
			// text then takes the selected colour.
			gr_set_color_ptr(menu_list_color);
			gr_rect(menu_px_x((float)bindings.area.abs_x()), y, menu_px_x((float)LIST_W), menu_list_line_height,
				gr_mode_flat_blend);
			gr_set_color_ptr(menu_list_selected_text_color);
		} else {
			gr_set_color_ptr(menu_list_color);
		}
		char text[128];
		snprintf(text, sizeof text, "%s", b.controls[r].name.c_str());
		font_draw_string(name_x, y, text, menu_font_list, gr_mode_text);
		options_binding_text(b.controls[r], text, sizeof text);
		font_draw_string(bind_x, y, text, menu_font_list, gr_mode_text);
	}
}

void init()
{
	panel.build("controls_panel.tga");
	const int font = menu_font_text;
	labels[0].create(&panel.background, 285, 22, options_text(655), font);
	labels[1].create(&panel.background, 215, 55, options_text(656), font);
	panel.add_drawn(&labels[0]);
	panel.add_drawn(&labels[1]);
	sensitivity.build(panel, 138, 21, 118, 20, 111, 17, 0.0f, 1.0f);
	sensitivity.slider.on_click = sensitivity.slider.on_drag = [](int x, int y) {
		sensitivity.slider.set_from_mouse(x, y);
		controls().mouse_sensitivity = sensitivity.slider.get_value();
	};
	sensitivity.group.on_click = [](int x, int y) { panel_group_pass(sensitivity.group, x, y, false); };
	sensitivity.group.on_drag = [](int x, int y) { panel_group_pass(sensitivity.group, x, y, true); };
	panel_checkbox(panel, invert, 113, 49, 23);
	invert.on_click = [](int, int) {
		invert.checked = !invert.checked;
		controls().axis_maps[VERTICAL_AXIS].invert = invert.checked;
		panel_check_sound(invert.checked);
	};
	bindings.build(panel, 135, 113, LIST_W, 164, 110, 106, 418, 130, 132, 417, 110, 417, 262);
	bindings.area.on_click = list_click;
	bindings.bar.on_click = bindings.bar.on_drag = [](int x, int y) {
		bindings.bar.set_from_mouse(x, y);
		view.scroll_to(bindings.bar.get_value());
	};
	bindings.up.on_click = [](int, int) {
		view.scroll_up();
		sync_bar();
	};
	bindings.down.on_click = [](int, int) {
		view.scroll_down();
		sync_bar();
	};
	// A keyboard press has no point to test against the group's children, so it goes straight to
	// the list; real positions are passed to the child under the mouse.
	bindings.group.on_click = [](int x, int y) {
		if (x < 0 && y < 0)
			list_click(x, y);
		else
			panel_group_pass(bindings.group, x, y, false);
	};
	bindings.group.on_drag = [](int x, int y) { panel_group_pass(bindings.group, x, y, true); };
	panel.add_drawn(&bindings.indicator);
	panel.add_drawn(&bindings.area);
	panel.add_drawn(&bindings.bar);
	panel.add_drawn(&bindings.up);
	panel.add_drawn(&bindings.down);
	// With no font loaded a line height of 10 stands in, and the wrapped prompt always gets at
	// least 1.
	const int line = menu_font_text >= 0 ? font_get_height(menu_font_text) : 10;
	prompt.create_wrapped(&panel.background, 133, 94, 150, std::max(1, line), options_text(TEXT_SELECT), font);
	panel.add_drawn(&prompt);
	change.create("", "lit_button_selected.tga", 112, 294, 46, options_text(166), font);
	change.parent = &panel.background;
	change.on_click = [](int, int) { start_waiting(); };
	defaults.create("", "lit_button_selected.tga", 112, 328, 32, options_text(645), font);
	defaults.parent = &panel.background;
	defaults.on_click = [](int, int) {
		// The reset is handed to the popup as a handler, so opening the question changes no
		// binding by itself.
		popup_open_yes_no(options_text(805), options_text(806), restore_defaults, nullptr, 0);
	};
	panel.add_drawn(&change);
	panel.add_drawn(&defaults);

	// The order of these calls is the order in which Tab visits the gadgets.
	panel.add_nav(&sensitivity.group);
	panel.add_nav(&invert);
	panel.add_nav(&bindings.group);
	panel.add_nav(&change);
	panel.add_nav(&defaults);

	controls_take();
}

} // namespace

// Loads the gadgets from the current bindings and starts the list again at its top. The list area
// must be built already, since the number of visible rows comes from its height, and the bar is
// synced last because its value depends on the new count and visible rows.
void controls_take()
{
	sensitivity.slider.set_value(controls().mouse_sensitivity);
	invert.checked = controls().axis_maps[VERTICAL_AXIS].invert ? 1 : 0;
	view = ListView();
	view.visible = bindings.visible_rows();
	view.count = row_count();
	waiting = false;
	sync_bar();
}

namespace {

void draw(int x)
{
	view.count = row_count();
	panel.draw(x, draw_rows);
}

void key(int k)
{
	// The wait comes before everything else, so Tab, Enter, the arrows and the hotkeys can be
	// bound instead of doing their usual work.
	if (waiting) {
		// Only a plain Esc cancels quietly. Esc with Shift loses its modifier below and is then
		// refused with a sound.
		if (k == KEY_ESC) {
			set_waiting(false);
			return;
		}
		// A binding holds the bare key code, so Shift with a key binds just that key.
		const int code = k & ~MODIFIERS;
		if (refused(code))
			menu_sound(MENU_SOUND_REFUSE);
		else
			bind_key(code);
		// A refused key ends the wait too, unlike a refused mouse binding.
		set_waiting(false);
		return;
	}
	view.count = row_count();
	switch (k) {
	case KEY_UP:
	case KEY_DOWN:
		if (panel.lit(&bindings.group)) {
			// The inner max keeps the upper bound at 0 for an empty list, as clamp needs a range
			// that isn't reversed.
			view.selected = std::clamp(view.selected + (k == KEY_UP ? -1 : 1), 0, std::max(0, view.count - 1));
			view.keep_visible();
			sync_bar();
			menu_sound(k == KEY_UP ? MENU_SOUND_LIST_UP : MENU_SOUND_LIST_DOWN);
		}
		return;
	case KEY_LEFT:
	case KEY_RIGHT:
		if (panel.lit(&sensitivity.group)) {
			SliderGadget &s = sensitivity.slider;
			s.set_value(s.get_value() + (k == KEY_LEFT ? -0.1f : 0.1f));
			controls().mouse_sensitivity = s.get_value();
			menu_sound(k == KEY_LEFT ? MENU_SOUND_LIST_DOWN : MENU_SOUND_LIST_UP);
		}
		return;
	case KEY_TAB: panel.step(1); return;
	case KEY_TAB | KEY_SHIFTED: panel.step(-1); return;
	case KEY_ENTER:
		if (panel.press())
			menu_sound(MENU_SOUND_PRESS);
		return;
	case KEY_ESC: menu_options_panel_close(); return;
	default: break;
	}
	if (panel.hotkey(k))
		menu_sound(MENU_SOUND_PRESS);
}

void mouse(int x, int y)
{
	view.count = row_count();
	// Remembered before the panel handles the mouse: the click that starts the wait must not also
	// be taken as the binding or as a cancel in the same frame.
	const bool was_waiting = waiting;
	panel.mouse(x, y, true);
	if (was_waiting && waiting) {
		const bool left = mouse_press_count(MOUSE_LEFT) > 0;
		int dx = 0, dy = 0, dz = 0;
		mouse_get_delta(&dx, &dy, &dz);
		// The panel's own mouse step reacts to left presses only, so the other buttons and the
		// wheel are picked up here, wherever the pointer is.
		if (mouse_press_count(MOUSE_RIGHT) > 0 || mouse_press_count(MOUSE_MIDDLE) > 0 || dz != 0) {
			try_bind_mouse();
		} else if (left && menu_hit_test(x, y, panel.drawn, panel.drawn_count) < 0 &&
			   menu_hit_test(x, y, panel.nav, panel.nav_count) < 0) {
			// A left click that lands on no gadget cancels the wait.
			set_waiting(false);
		}
	}
	panel.highlight();
}

} // namespace

const MenuPanel controls_panel = {init, draw, key, mouse};
