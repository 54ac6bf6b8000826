/*
 * Shows one modal popup at a time, built from a fixed set of gadgets that every open refills. An
 * opener goes through begin, which refuses while a popup is shown, then sets the texts, buttons
 * and selection, and marks the popup open last. While it is open, popup_frame must run each frame:
 * it reads keys and the mouse, then highlights the selection and draws. A press closes the popup
 * before running the caller's callback, so that callback may open the next one. Results reach the
 * caller through callbacks and popup_get_entry_text.
 */
#include "gamesrc/interface/popup.h"

#include <cstdio>
#include <cstring>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/console.h"

namespace {

constexpr int TEXT_OK = 543;
constexpr int TEXT_NO = 77;
constexpr int TEXT_YES = 76;
constexpr int KEY_O = 24;
constexpr int KEY_N = 49;
constexpr int KEY_Y = 21;
constexpr int LINES = 3;
constexpr int LINE_WIDTH = 350;
constexpr int TEXT_SIZE = 256;
// The button panel's y by the number of buttons shown: the buttons in use sit
// under the top panel, the newest always at y 244.
constexpr int PANEL_Y[POPUP_MAX_BUTTONS + 1] = {72, 110, 148, 186, 224};
// Button 0 is the lowest. With two buttons the panel is at 148, so button 1 lands at 148 + 96 =
// 244 and button 0 at 148 + 134 = 282.
constexpr int BUTTON_Y[POPUP_MAX_BUTTONS] = {134, 96, 58, 20};
constexpr int NAV_COUNT = POPUP_MAX_BUTTONS + 1;

BitmapGadget top_panel;
LabelGadget title;
LabelGadget lines[LINES];
BitmapGadget button_panel;
ButtonGadget buttons[POPUP_MAX_BUTTONS];
PopupCallback callbacks[POPUP_MAX_BUTTONS] = {};
BitmapGadget password_box;
ButtonGadget indicator;
TextEntryGadget entry;
GroupGadget entry_group;
Gadget *nav[NAV_COUNT];
Gadget *drawn[12];
int drawn_count = 0;

bool open = false;
// Counts the opens, so a key stops pressing once a press opened another popup.
int generation = 0;
bool built = false;
int selection = 0;
char title_text[TEXT_SIZE] = "";
char line_text[LINES][TEXT_SIZE] = {};

const char *text_of(int id)
{
	const char *t = *xstr_get(nullptr, id);
	return t ? t : "";
}

// A button's press: the popup closes first, then the caller's callback runs.
void press(int button)
{
	// This must come before the callback: begin drops a new popup while open is still true, and
	// clearing it afterwards would close a popup the callback had just opened.
	open = false;
	if (callbacks[button])
		callbacks[button]();
}
void press_0(int, int) { press(0); }
void press_1(int, int) { press(1); }
void press_2(int, int) { press(2); }
void press_3(int, int) { press(3); }

void set_button(int i, bool enabled, const char *text, int hotkey, PopupCallback callback)
{
	if (enabled) {
		buttons[i].enable();
		buttons[i].set_text(text ? text : "", menu_font_medium);
	} else {
		buttons[i].disable();
	}
	// A button not in use gets hotkey -1 and no callback, so nothing from an earlier popup stays
	// attached to it.
	buttons[i].hotkey = enabled ? hotkey : -1;
	callbacks[i] = enabled ? callback : nullptr;
}

// The text split to fit a line, at most three lines; the rest is not shown.
void set_text(const char *text)
{
	int lengths[LINES] = {};
	const char *starts[LINES] = {};
	int count = 0;
	if (text && text[0])
		count = font_wrap_text(lengths, starts, text, LINE_WIDTH, LINES, 0, menu_font_medium);
	if (count > LINES)
		count = LINES;
	if (count <= 0 && text && text[0]) {
		// No font to measure with: the whole text on the first line.
		count = 1;
		starts[0] = text;
		lengths[0] = (int)strlen(text);
	}
	for (int i = 0; i < LINES; i++) {
		if (i < count) {
			// Each piece is given by a start and a length inside the caller's text, hence the
			// precision in the format. A line longer than 255 characters is cut.
			snprintf(line_text[i], sizeof line_text[i], "%.*s", lengths[i], starts[i]);
			lines[i].set_text(line_text[i], menu_font_medium);
			lines[i].enable();
		} else {
			line_text[i][0] = 0;
			lines[i].disable();
		}
	}
	// Message lines and the entry exclude each other: a popup with text hides the entry, and one
	// with the entry clears the lines.
	entry_group.disable();
}

// The shared start of every open: false, with a console line, when a popup is
// shown already or this is a dedicated server.
bool begin(const char *title_string, int buttons_shown)
{
	if (open || game_settings.dedicated) {
		console_printf("Popup \"%s\" dropped: %s\n", title_string ? title_string : "",
			       open ? "another popup is open" : "a dedicated server shows none");
		return false;
	}
	// The gadgets are built on first use, and again after popup_forget_gadgets.
	if (!built)
		popup_init();
	snprintf(title_text, sizeof title_text, "%s", title_string ? title_string : "");
	title.set_text(title_text, menu_font_medium);
	button_panel.y = PANEL_Y[buttons_shown];
	generation++;
	return true;
}

bool selectable(int index)
{
	return nav[index]->enabled != 0;
}

// One step at a time towards step (+1 or -1), wrapping, at most one round.
void move_selection(int step)
{
	int s = selection;
	for (int i = 0; i < NAV_COUNT; i++) {
		// Adding NAV_COUNT keeps the remainder from going negative: from 0, a step of -1 gives (0
		// - 1 + 5) % 5 = 4. The last turn comes back to the starting slot, so with nothing else
		// enabled the selection stays.
		s = (s + step + NAV_COUNT) % NAV_COUNT;
		if (selectable(s)) {
			selection = s;
			return;
		}
	}
}

void press_nav(int index)
{
	Gadget *g = nav[index];
	if (g->on_click) {
		// The position (-1, -1) stands for a press without the cursor; the button handlers ignore
		// it.
		g->on_click(-1, -1);
		menu_sound(MENU_SOUND_PRESS);
	}
}

void process_mouse()
{
	int mx = 0, my = 0, mz = 0;
	mouse_get_pos(&mx, &my, &mz);
	const int hit = menu_hit_test(mx, my, nav, NAV_COUNT);
	if (hit < 0)
		return;
	if (mouse_press_count(MOUSE_LEFT) > 0) {
		if (nav[hit]->on_click) {
			nav[hit]->on_click(mx, my);
			menu_sound(MENU_SOUND_PRESS);
		}
		selection = hit;
		return;
	}
	int dx = 0, dy = 0, dz = 0;
	mouse_get_delta(&dx, &dy, &dz);
	// Hovering selects only when the mouse has moved, so a resting cursor does not undo a
	// selection made with the keys.
	if (dx || dy)
		selection = hit;
}

// The entry's text drawn as one mask character per character.
void draw_entry()
{
	// The real text is kept aside while the mask is drawn and then put back, because
	// popup_get_entry_text and further typing work on the same buffer.
	char real[sizeof entry.text];
	snprintf(real, sizeof real, "%s", entry.text);
	const size_t n = strlen(real);
	memset(entry.text, '*', n);
	entry.text[n] = 0;
	entry.draw();
	snprintf(entry.text, sizeof entry.text, "%s", real);
}

void render()
{
	game_darken_screen(true, 1.0f);
	gr_set_color(0, 0, 0, 128);
	const int x = button_panel.abs_x() + 10, y = button_panel.abs_y() + 10;
	gr_rect((int)(x * menu_scale_x), (int)(y * menu_scale_y), (int)((button_panel.w - 20) * menu_scale_x),
		(int)((button_panel.h - 20) * menu_scale_y), gr_mode_flat_blend);
	// The button panel is drawn before the top panel, which then covers the part of it that is
	// tucked underneath.
	button_panel.draw();
	top_panel.draw();
	for (int i = 0; i < drawn_count; i++) {
		Gadget *g = drawn[i];
		if (!g->enabled)
			continue;
		if (g == &entry)
			draw_entry();
		else
			g->draw();
	}
}

} // namespace

void popup_init()
{
	built = true;
	top_panel.set("popup_top.tga", 120, 120);
	title.create_wrapped(&top_panel, 20, 8, 300, 20, "", menu_font_medium);
	for (int i = 0; i < LINES; i++)
		lines[i].create_wrapped(&top_panel, 20, 40 + 20 * i, LINE_WIDTH, 20, "", menu_font_medium);
	button_panel.set("popup_buttons.tga", 120, 230);
	void (*const handlers[POPUP_MAX_BUTTONS])(int, int) = {press_0, press_1, press_2, press_3};
	for (int i = 0; i < POPUP_MAX_BUTTONS; i++) {
		buttons[i].create("", "popup_button_select.tga", 121, BUTTON_Y[i], -1, "", menu_font_medium);
		buttons[i].parent = &button_panel;
		buttons[i].on_click = handlers[i];
		buttons[i].disable();
		callbacks[i] = nullptr;
		nav[i] = &buttons[i];
	}
	password_box.set("password_box.tga", 85, 50);
	password_box.parent = &top_panel;
	indicator.create("indicator.tga", "indicator_selected.tga", -20, 0, -1, "", menu_font_medium);
	indicator.parent = &password_box;
	entry.create(&password_box, 5, 5, "", menu_font_text, 230);
	entry_group.add(&password_box);
	entry_group.add(&indicator);
	entry_group.add(&entry);
	entry_group.disable();
	// The entry group takes the one slot after the buttons, so no slot of nav is left null; the
	// loops over nav do not test for that.
	nav[POPUP_ENTRY_INDEX] = &entry_group;
	Gadget *const draw_order[] = {&title,	 &buttons[0], &buttons[1], &buttons[2], &buttons[3], &password_box,
				      &indicator, &entry,	   &lines[0],	&lines[1],   &lines[2]};
	// The count restarts because this function can run again; without the reset a second build
	// would write past the end of drawn.
	drawn_count = 0;
	for (Gadget *g : draw_order)
		drawn[drawn_count++] = g;
}

bool popup_is_active()
{
	return open;
}

// Closes without running a callback.
void popup_close()
{
	open = false;
}

// With the entry, the text argument is not shown. The entry starts empty and selected, so typing
// works at once.
bool popup_open(const char *title_string, const char *text, PopupCallback on_ok, bool with_entry)
{
	if (!begin(title_string, 1))
		return false;
	if (with_entry) {
		for (int i = 0; i < LINES; i++) {
			line_text[i][0] = 0;
			lines[i].disable();
		}
		entry_group.enable();
		entry.set_text("", menu_font_text);
		selection = POPUP_ENTRY_INDEX;
	} else {
		set_text(text);
		selection = 0;
	}
	set_button(0, true, text_of(TEXT_OK), KEY_O, on_ok);
	for (int i = 1; i < POPUP_MAX_BUTTONS; i++)
		set_button(i, false, nullptr, -1, nullptr);
	open = true;
	return true;
}

bool popup_open_yes_no(const char *title_string, const char *text, PopupCallback on_yes, PopupCallback on_no,
		       int selected)
{
	if (!begin(title_string, 2))
		return false;
	set_text(text);
	// No is button 0, the lower one, and also the fallback when the selected index is out of
	// range.
	set_button(0, true, text_of(TEXT_NO), KEY_N, on_no);
	set_button(1, true, text_of(TEXT_YES), KEY_Y, on_yes);
	set_button(2, false, nullptr, -1, nullptr);
	set_button(3, false, nullptr, -1, nullptr);
	selection = selected >= 0 && selected < NAV_COUNT ? selected : 0;
	open = true;
	return true;
}

bool popup_open_custom(const char *title_string, const char *text, int count, const char *const *texts,
		       const PopupCallback *cbs, int selected, const int *hotkeys)
{
	// The count is clamped before begin uses it as an index. Null arrays are accepted: the buttons
	// then get empty texts, no hotkeys or no callbacks.
	if (count < 0)
		count = 0;
	if (count > POPUP_MAX_BUTTONS)
		count = POPUP_MAX_BUTTONS;
	if (!begin(title_string, count))
		return false;
	set_text(text);
	for (int i = 0; i < POPUP_MAX_BUTTONS; i++) {
		if (i < count)
			set_button(i, true, texts ? texts[i] : "", hotkeys ? hotkeys[i] : -1, cbs ? cbs[i] : nullptr);
		else
			set_button(i, false, nullptr, -1, nullptr);
	}
	selection = selected >= 0 && selected < NAV_COUNT ? selected : 0;
	open = true;
	return true;
}

// Copies at most size - 1 characters, ends them with a zero and returns the number copied. Closing
// leaves the entry's text alone, so an OK callback can still read it.
int popup_get_entry_text(char *buffer, int size)
{
	if (!buffer || size <= 0)
		return 0;
	int n = (int)strlen(entry.text);
	if (n > size - 1)
		n = size - 1;
	memcpy(buffer, entry.text, (size_t)n);
	buffer[n] = 0;
	return n;
}

void popup_key(int key)
{
	if (key == 0)
		return;
	switch (key) {
	case KEY_ESC:
		if (entry.enabled)
			popup_close();
		break;
	case KEY_TAB:
	case KEY_DOWN:
		// Down lowers the index because button 0 is at the bottom of the column.
		move_selection(-1);
		menu_sound(MENU_SOUND_MOVE);
		break;
	case KEY_UP:
	case KEY_SHIFTED | KEY_TAB:
		move_selection(+1);
		menu_sound(MENU_SOUND_MOVE);
		break;
	case KEY_ENTER:
		press_nav(selection);
		break;
	default: break;
	}
	// A selected entry takes the keys itself, so typing O adds a letter and does not press OK.
	// Enter stands for button 0 here.
	if (selection == POPUP_ENTRY_INDEX && entry.enabled) {
		if (key == KEY_ENTER) {
			buttons[0].on_click(-1, -1);
			menu_sound(MENU_SOUND_PRESS);
		} else {
			entry.key(key);
		}
		return;
	}
	// A press closes the popup or, through its callback, opens another with a new generation.
	// Either ends the loop, so the key cannot also press a button of the new popup, and of two
	// equal hotkeys the lower index wins.
	const int shown = generation;
	for (int i = 0; i < NAV_COUNT && open && generation == shown; i++) {
		if (nav[i]->enabled && nav[i]->hotkey == key) {
			selection = i;
			press_nav(i);
		}
	}
}

void popup_frame()
{
	if (!open)
		return;
	// Every highlight is cleared first, so that only the selection left after input is lit.
	for (Gadget *g : nav)
		g->unhighlight();
	game_input_pump(popup_key);
	if (open)
		process_mouse();
	// A key or a click may have closed the popup. If the callback opened another, open is true
	// again and the new one is drawn in this same frame.
	if (!open)
		return;
	nav[selection]->highlight();
	render();
}

// Points at a buffer that the next successful open overwrites.
const char *popup_title_text()
{
	return title_text;
}

const char *popup_line_text(int line)
{
	return line >= 0 && line < LINES ? line_text[line] : "";
}

bool popup_button_enabled(int button)
{
	return button >= 0 && button < POPUP_MAX_BUTTONS && buttons[button].enabled;
}

int popup_button_hotkey(int button)
{
	return button >= 0 && button < POPUP_MAX_BUTTONS ? buttons[button].hotkey : -1;
}

int popup_selection()
{
	return selection;
}

// Makes the next open build the gadgets again. A popup on screen disappears without its callback.
void popup_forget_gadgets()
{
	built = false;
	open = false;
}
