/*
 * Builds and runs the sliding side panels and the screens that hold them. A panel keeps two lists
 * of borrowed gadgets, one to draw and one for the mouse and keyboard to move through, with a
 * single index that both input paths share. Composite rows enter the second list as one group,
 * which passes clicks and drags to the child under the pointer. A screen pumps input first, then
 * slides and draws its title bar, current panel and button column. Building a panel or row resets
 * it, so handlers and list entries must be added afterwards.
 */
#include "gamesrc/interface/options_panel.h"

#include <algorithm>
#include <cmath>

#include "gamesrc/bc/localize.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_options.h"
#include "gamesrc/gamewide/gamewide.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/timer.h"

// Gives an empty string for a missing text, so callers can pass the result on without a null
// check.
const char *options_text(int id)
{
	const char *t = *xstr_get(nullptr, id);
	return t ? t : "";
}

void PanelBase::build(const char *bitmap)
{
	// A rebuild (after the graphics started again) starts from fresh gadgets.
	*this = PanelBase();
	background.set(bitmap, menu_closed_x, OPTIONS_PANEL_Y);
}

// Keeps only the pointer, so the gadget must outlive the panel. The order of the calls is the
// drawing order, later ones on top, and gadgets beyond MAX are dropped silently.
void PanelBase::add_drawn(Gadget *g)
{
	if (drawn_count < MAX)
		drawn[drawn_count++] = g;
}

// The place in this list is the gadget's index for Tab, hotkeys and the highlight; it has the same
// limit as the drawn list.
void PanelBase::add_nav(Gadget *g)
{
	if (nav_count < MAX)
		nav[nav_count++] = g;
}

// Paints the shade, the bitmap, the rows and then the gadgets, each over the one before. Moving
// the background to x first is what carries along the gadgets parented to it.
void PanelBase::draw(int x, void (*rows)(int x))
{
	background.x = x;
	const int y = background.y;
	gr_set_color(0, 0, 0, 128);
	const int left = menu_px_x((float)(x + 105)), top = menu_px_y((float)(y + shade_top));
	gr_rect(left, top, menu_px_x((float)background.w), menu_px_y((float)(background.h - shade_cut)),
		gr_mode_flat_blend);
	background.draw();
	if (rows)
		rows(x);
	for (int i = 0; i < drawn_count; i++)
		drawn[i]->draw();
}

// Returns true only if a click handler ran. The caller has to call highlight afterwards, as this
// changes just the index.
bool PanelBase::mouse(int mx, int my, bool sound_after_click)
{
	bool clicked = false;
	const int hit = menu_hit_test(mx, my, nav, nav_count);
	if (hit >= 0) {
		Gadget *g = nav[hit];
		if (mouse_press_count(MOUSE_LEFT) > 0) {
			if (hit != index)
				menu_sound(MENU_SOUND_MOVE);
			// Set before the handler runs, so the handler already finds its own gadget current.
			index = hit;
			if (g->on_click) {
				g->on_click(mx, my);
				clicked = true;
				if (sound_after_click)
					menu_sound(MENU_SOUND_PRESS);
			}
			// A panel with its own hook takes focus through it; otherwise the options screen is
			// told.
			if (take_focus)
				take_focus();
			else
				menu_options_panel_focus();
		} else {
			int dx = 0, dy = 0, dz = 0;
			mouse_get_delta(&dx, &dy, &dz);
			// Only a moving mouse takes the selection, so a pointer at rest doesn't undo a choice
			// made with Tab.
			if (dx || dy) {
				if (mouse_button_down(MOUSE_LEFT) && g->on_drag)
					g->on_drag(mx, my);
				if (hit != index)
					menu_sound(MENU_SOUND_MOVE);
				index = hit;
			}
		}
	}
	return clicked;
}

// Clears every gadget before lighting one, so at most one is lit, and none while the panel lacks
// focus.
void PanelBase::highlight()
{
	for (int i = 0; i < nav_count; i++)
		nav[i]->unhighlight();
	if (focused() && index >= 0 && index < nav_count)
		nav[index]->highlight();
}

void PanelBase::step(int by)
{
	// The second modulo keeps the result from being negative: from index 0 of 5, a step of -1
	// gives (-1 + 5) % 5 = 4.
	if (nav_count > 0)
		index = ((index + by) % nav_count + nav_count) % nav_count;
	menu_sound(MENU_SOUND_MOVE);
}

bool PanelBase::press()
{
	if (index < 0 || index >= nav_count || !nav[index]->on_click)
		return false;
	// The position (-1, -1) tells a handler that the press came from the keyboard.
	nav[index]->on_click(-1, -1);
	return true;
}

// Returns true when the key is used up. Enter counts as used even if there was nothing to press.
bool PanelBase::options_key(int key)
{
	switch (key) {
	case KEY_ESC:
		menu_options_panel_close();
		menu_sound(MENU_SOUND_PRESS);
		return true;
	case KEY_TAB: step(1); return true;
	case KEY_TAB | KEY_SHIFTED: step(-1); return true;
	case KEY_ENTER:
		if (press())
			menu_sound(MENU_SOUND_PRESS);
		return true;
	default: return false;
	}
}

bool PanelBase::hotkey(int key)
{
	for (int i = 0; i < nav_count; i++) {
		// Gadgets without a hotkey hold -1, so a negative key must never match.
		if (nav[i]->hotkey != key || key < 0)
			continue;
		index = i;
		nav[i]->highlight();
		if (nav[i]->on_click)
			nav[i]->on_click(-1, -1);
		return true;
	}
	return false;
}

// Lets a panel's key code ask whether a row has the keyboard, so that arrows act on that row only.
bool PanelBase::lit(const Gadget *g) const
{
	return focused() && index >= 0 && index < nav_count && nav[index] == g;
}

bool PanelBase::focused() const
{
	return has_focus ? has_focus() : menu_options_panel_has_focus();
}

// Hands a click or drag to the group's child at that point. Nothing happens if no child is there
// or the child has no such handler.
void panel_group_pass(GroupGadget &group, int x, int y, bool drag)
{
	const int hit = menu_hit_test(x, y, group.children, group.child_count);
	if (hit < 0)
		return;
	Gadget *g = group.children[hit];
	GadgetHandler h = drag ? g->on_drag : g->on_click;
	if (h)
		h(x, y);
}

void CycleRow::build(PanelBase &panel, int x, int y, int w, int h, int ind_x, int ind_y, const int *texts, int count,
		     int font)
{
	*this = CycleRow();
	cycle.set_rect(&panel.background, x, y, w, h);
	for (int i = 0; i < count; i++)
		cycle.add_text(options_text(texts[i]), font);
	// The arrows are children of the text box, so -18 puts one to its left and w puts the other at
	// its right edge.
	left.create("cyclebutton_l.tga", "cyclebutton_l_on.tga", -18, 0, -1, "", font);
	left.parent = &cycle;
	right.create("cyclebutton_r.tga", "cyclebutton_r_on.tga", w, 0, -1, "", font);
	right.parent = &cycle;
	indicator.create("", "indicator_selected.tga", ind_x, ind_y, -1, "", font);
	indicator.parent = &panel.background;
	group.parent = &panel.background;
	// The group is not added to the panel's navigation list here; the caller does that, and so
	// decides its place in the Tab order.
	group.add(&cycle);
	group.add(&left);
	group.add(&right);
	group.add(&indicator);
	panel.add_drawn(&indicator);
	panel.add_drawn(&cycle);
	panel.add_drawn(&left);
	panel.add_drawn(&right);
}

// A value without a text shows the first entry.
void CycleRow::show(int value)
{
	cycle.current = value >= 0 && value < cycle.count ? value : 0;
}

void SliderRow::build(PanelBase &panel, int x, int y, int w, int h, int ind_x, int ind_y, float lo, float hi)
{
	*this = SliderRow();
	slider.create(&panel.background, "slider_bar.tga", "slider_bar_on.tga", x, y, w, h, lo, hi);
	indicator.create("", "indicator_selected.tga", ind_x, ind_y, -1, "", menu_font_text);
	indicator.parent = &panel.background;
	group.parent = &panel.background;
	group.add(&slider);
	group.add(&indicator);
	panel.add_drawn(&slider);
	panel.add_drawn(&indicator);
}

// Only builds the box and adds it for drawing. The caller sets its handler, its tick and its place
// in the Tab order.
void panel_checkbox(PanelBase &panel, ToggleGadget &box, int x, int y, int hotkey)
{
	box.create("", "checkbox_selected.tga", "checkbox_checked.tga", x, y, hotkey, "", menu_font_text);
	box.parent = &panel.background;
	panel.add_drawn(&box);
}

void panel_check_sound(bool checked)
{
	menu_sound(checked ? MENU_SOUND_CHECK_ON : MENU_SOUND_CHECK_OFF);
}

float ListView::scroll_value() const
{
	// Every row fits: nothing to scroll, and no division by zero.
	return count > visible ? (float)top / (float)(count - visible) : 0.0f;
}

// Scrolls as little as possible to show the selection: with 4 visible rows, top 0 and row 5
// selected, top becomes 2. The last clamp brings top back into range when the list has shrunk.
void ListView::keep_visible()
{
	if (selected < top)
		top = selected;
	if (selected >= top + visible)
		top = selected - visible + 1;
	top = std::clamp(top, 0, std::max(0, count - visible));
}

void ListView::scroll_up()
{
	if (top > 0)
		top--;
}

void ListView::scroll_down()
{
	// When all rows fit, the right side is zero or less and top stays at 0.
	if (top < count - visible)
		top++;
}

void ListView::scroll_to(float value)
{
	// Written as a negated test so that NaN becomes 0 as well as negative values.
	if (!(value >= 0.0f))
		value = 0.0f;
	// The extra 1 gives each possible top an equal share of the bar. With 10 rows and 4 visible
	// there are 7 tops: 0.5 gives 3, and 1.0 gives 7, which the clamp brings down to 6.
	top = (int)std::floor(value * (float)(count - visible + 1));
	top = std::clamp(top, 0, std::max(0, count - visible));
}

void ListRow::build(PanelBase &panel, int x, int y, int w, int h, int ind_x, int ind_y, int bar_x, int bar_y, int bar_h,
		    int up_x, int up_y, int down_x, int down_y)
{
	*this = ListRow();
	area.parent = &panel.background;
	area.x = x;
	area.y = y;
	area.w = w;
	area.h = h;
	indicator.create("", "indicator_selected.tga", ind_x, ind_y, -1, "", menu_font_text);
	indicator.parent = &panel.background;
	bar.create(&panel.background, "slider_bar_vert.tga", "slider_bar_vert_on.tga", bar_x, bar_y, 16, bar_h, 0.0f, 1.0f);
	up.create("cyclebutton_u.tga", "cyclebutton_u_on.tga", up_x, up_y, -1, "", menu_font_text);
	up.parent = &panel.background;
	down.create("cyclebutton_d.tga", "cyclebutton_d_on.tga", down_x, down_y, -1, "", menu_font_text);
	down.parent = &panel.background;
	group.parent = &panel.background;
	group.add(&area);
	group.add(&indicator);
	group.add(&bar);
	group.add(&up);
	group.add(&down);
}

// The area's height is in menu units and the line height in screen pixels, hence the scale. Never
// returns less than 1, even before the line height is known.
int ListRow::visible_rows() const
{
	if (menu_list_line_height <= 0)
		return 1;
	return std::max(1, (int)((float)area.h * menu_scale_y / (float)menu_list_line_height));
}

// Gives -1 above the area but has no lower limit, so callers must check the line against their row
// count.
int ListRow::line_at(int y) const
{
	if (menu_list_line_height <= 0)
		return -1;
	const int d = y - menu_px_y((float)area.abs_y());
	return d < 0 ? -1 : d / menu_list_line_height;
}

int ListRow::line_y(int line) const
{
	return menu_px_y((float)area.abs_y()) + line * menu_list_line_height;
}

// Moves the panel and swaps it at the closed edge. On reaching the open position it stops; on
// reaching the edge while not moving inwards, the pending panel becomes current and starts to
// slide in, or everything rests if there is none. The test on the speed keeps a panel that has
// just begun to slide in from being swapped away.
void menu_side_panel_slide(float *x, float *speed, int *current, int *pending)
{
	*x += frame_time * *speed;
	if (*x < (float)MENU_TITLEBAR_X) {
		*x = (float)MENU_TITLEBAR_X;
		*speed = 0.0f;
	} else if (*x >= (float)menu_closed_x && *speed >= 0.0f) {
		*current = *pending;
		*pending = -1;
		*x = (float)menu_closed_x;
		*speed = *current >= 0 ? -MENU_SIDE_PANEL_SPEED : 0.0f;
	}
}

// Tied to the button width, so wider buttons travel faster.
float PanelScreen::column_slide_speed() const
{
	return 4.0f * (float)buttons[0].w;
}

// Puts the title bar and panel at the closed edge with no panel open. The button column keeps its
// position and only gets a new speed.
void PanelScreen::enter()
{
	titlebar_x = panel_x = (float)menu_closed_x;
	titlebar_speed = -MENU_SIDE_PANEL_SPEED;
	column_speed = column_slide_speed();
	current_panel = pending_panel = -1;
	panel_speed = 0.0f;
	panel_focus = false;
	selected = 0;
	active = true;
}

// Only starts the slide out. Frames must go on until the column is closed; clearing active stops
// the input meanwhile.
void PanelScreen::leave()
{
	titlebar_speed = MENU_SIDE_PANEL_SPEED;
	column_speed = -column_slide_speed();
	panel_speed = MENU_SIDE_PANEL_SPEED;
	active = false;
}

// Compares whole pixels, cut the same way as when the buttons are placed.
bool PanelScreen::slide_in_done() const
{
	return (int)column_x == MENU_BUTTON_X;
}

bool PanelScreen::slide_out_done() const
{
	return (int)column_x == menu_button_closed_x;
}

void PanelScreen::select(int button)
{
	// Hovering calls this frame after frame, so the sound is kept for a real change.
	if (button != selected)
		menu_sound(MENU_SOUND_FOCUS);
	selected = button;
}

// Focus goes back to the buttons at once, but the panel stays current, and so is still drawn,
// until it reaches the edge.
void PanelScreen::panel_close()
{
	panel_focus = false;
	if (current_panel >= 0) {
		panel_speed = MENU_SIDE_PANEL_SPEED;
		pending_panel = -1;
	}
}

void PanelScreen::open_panel(int p)
{
	// Choosing the button of the panel already shown closes it.
	if (p == current_panel) {
		panel_close();
		return;
	}
	// The shown panel slides out first; the frame swaps them at the edge.
	panel_speed = MENU_SIDE_PANEL_SPEED;
	pending_panel = p;
	// Given at once, so keys typed during the slide reach the new panel.
	panel_focus = true;
}

void PanelScreen::key(int key)
{
	// The input pump ends every frame's keys with a 0.
	if (key == 0)
		return;
	if (panel_focus) {
		// The panel sliding in has the keys before it is current.
		const int p = pending_panel >= 0 ? pending_panel : current_panel;
		if (p >= 0)
			panels[p]->key(key);
		return;
	}
	switch (key) {
	case KEY_ESC: action(back_button); return;
	case KEY_TAB:
	case KEY_DOWN:
		selected = (selected + 1) % button_count;
		menu_sound(MENU_SOUND_FOCUS);
		return;
	case KEY_UP:
	case KEY_TAB | KEY_SHIFTED:
		// Adding the count before taking 1 away keeps the modulo from going negative at button 0.
		selected = (selected + button_count - 1) % button_count;
		menu_sound(MENU_SOUND_FOCUS);
		return;
	case KEY_ENTER: action(selected); return;
	default: break;
	}
	for (int i = 0; i < button_count; i++)
		if (buttons[i].hotkey == key) {
			selected = i;
			action(i);
			return;
		}
}

void PanelScreen::mouse()
{
	int mx = 0, my = 0, mz = 0;
	mouse_get_pos(&mx, &my, &mz);
	const int hit = menu_hit_test(mx, my, button_list, button_count);
	if (hit >= 0) {
		if (mouse_press_count(MOUSE_LEFT) > 0) {
			select(hit);
			action(hit);
		} else if (!panel_focus) {
			int dx = 0, dy = 0, dz = 0;
			mouse_get_delta(&dx, &dy, &dz);
			// While the column slides, a button can arrive under a resting pointer, so that counts
			// as movement too.
			if (dx || dy || column_speed != 0.0f)
				select(hit);
		}
	}
	// The mouse goes to the current panel only, since a pending one isn't on screen yet.
	if (current_panel >= 0 && (panel_focus || !panel_mouse_needs_focus))
		panels[current_panel]->mouse(mx, my);
}

void PanelScreen::frame(bool covered)
{
	for (int i = 0; i < button_count; i++)
		buttons[i].unhighlight();
	// When covered or leaving, the screen takes no input but still slides and draws.
	if (!covered && active) {
		game_input_pump(key_handler);
		mouse();
		if (!panel_focus)
			buttons[selected].highlight();
	}
	gr_reset_clip();
	menu_draw_background();

	menu_slide(&titlebar_x, &titlebar_speed, (float)MENU_TITLEBAR_X, (float)menu_closed_x);
	titlebar.x = (int)titlebar_x;
	titlebar.draw();
	title.draw();

	// Slides before drawing, as this step may change which panel is current.
	menu_side_panel_slide(&panel_x, &panel_speed, &current_panel, &pending_panel);
	if (current_panel >= 0)
		panels[current_panel]->draw((int)panel_x);

	menu_slide(&column_x, &column_speed, (float)menu_button_closed_x, (float)MENU_BUTTON_X);
	const int step = button_step ? button_step : buttons[0].h;
	int k = 0;
	for (int i = 0; i < button_count; i++) {
		ButtonGadget &b = buttons[i];
		if (!b.enabled)
			continue;
		b.x = (int)column_x;
		// Counts enabled buttons only, so a disabled one leaves no gap: with button 1 disabled,
		// button 2 takes the second place.
		b.y = MENU_BUTTON_Y + step * k++;
		b.draw();
	}
	menu_draw_frame();
}
