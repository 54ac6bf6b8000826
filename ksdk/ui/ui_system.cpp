/*
 * Drives the toolkit's shared UiState through two passes. The input pass turns mouse counts into
 * one frame's flags, picks the tooltip object and hands the key and flags to the windows from top
 * to bottom. The render pass draws the same list from bottom to top, then the tooltip and drag
 * image on top. Both passes raise pass_depth, so destruction requested while windows are being
 * walked waits until the outermost pass ends. Mouse and game are reached only through replaceable
 * function tables.
 */
#include "ksdk/ui/ui_system.h"

#include <algorithm>

#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/mouse.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/ui/ui.h"
#include "ksdk/ui/ui_gadgets.h"

UiState &ui_state = *new UiState;

Color ui_window_colors[4];
Color ui_tooltip_colors[3];
Color ui_button_colors[15];
Color ui_check_colors[16];
Color ui_container_colors[4];
Color ui_inputbox_colors[12];
Color ui_slider_colors[5];
Color ui_static_colors[6];
Color ui_listbox_colors[8];
Color ui_entry_colors[6];

namespace {

bool initialised = false;

void engine_get_pos(int *x, int *y)
{
	mouse_get_pos(x, y, nullptr);
}

const UiInputSource engine_mouse = {
	engine_get_pos,	     mouse_get_delta,	    mouse_button_down, mouse_press_count,
	mouse_release_count, mouse_double_clicked, mouse_clear_counts,
};
// Never null: the setter swaps null for the engine table. Only the pointer is kept, so an
// installed table must outlive its use.
const UiInputSource *input_source = &engine_mouse;

// Value-initialised, so each hook is null; callers test the single hook and never game_hooks
// itself.
const UiGameHooks no_hooks = {};
const UiGameHooks *game_hooks = &no_hooks;

// Runs once, from ui_init, so colours changed after that stay changed, while colours set earlier
// are overwritten. std::copy does not check the destination, so a table here must not grow past
// its array. The sets are flat blocks per state: the highlighted button face is 5 + 2 = index 7,
// the faint yellow {255, 255, 0, 24}.
void fill_colors()
{
	const Color window[] = {{128, 128, 128, 224}, {48, 48, 48, 224}, {96, 92, 88, 224}, {96, 92, 88, 224}};
	std::copy(std::begin(window), std::end(window), ui_window_colors);
	const Color tooltip[] = {{0, 0, 0, 96}, {255, 255, 255, 255}, {0, 0, 0, 0}};
	std::copy(std::begin(tooltip), std::end(tooltip), ui_tooltip_colors);
	const Color button[] = {
		{128, 128, 128, 196}, {32, 32, 32, 196}, {0, 0, 0, 0},	    {144, 144, 144, 255}, {0, 0, 0, 255},
		{128, 128, 128, 196}, {32, 32, 32, 196}, {255, 255, 0, 24}, {160, 160, 160, 255}, {0, 0, 0, 255},
		{128, 128, 128, 196}, {48, 48, 48, 196}, {0, 0, 0, 0},	    {48, 48, 48, 255},	  {112, 112, 112, 255},
	};
	std::copy(std::begin(button), std::end(button), ui_button_colors);
	const Color check[] = {
		{255, 255, 255, 255}, {255, 0, 0, 255}, {144, 144, 144, 255}, {0, 0, 0, 255},
		{255, 255, 255, 255}, {255, 0, 0, 255}, {196, 196, 196, 255}, {0, 0, 0, 255},
		{128, 128, 128, 255}, {255, 0, 0, 255}, {196, 196, 196, 255}, {0, 0, 0, 255},
		{172, 172, 172, 255}, {255, 0, 0, 255}, {48, 48, 48, 255},    {112, 112, 112, 255},
	};
	std::copy(std::begin(check), std::end(check), ui_check_colors);
	const Color container[] = {{128, 128, 128, 196}, {48, 48, 48, 196}, {144, 144, 144, 255}, {0, 0, 0, 255}};
	std::copy(std::begin(container), std::end(container), ui_container_colors);
	const Color inputbox[] = {
		{128, 128, 128, 128}, {24, 24, 24, 196}, {48, 48, 48, 224}, {188, 188, 188, 255}, {0, 0, 0, 255},    {255, 140, 0, 160},
		{128, 128, 128, 128}, {24, 24, 24, 196}, {0, 0, 0, 0},	    {144, 144, 144, 255}, {24, 24, 24, 255}, {0, 0, 0, 0},
	};
	std::copy(std::begin(inputbox), std::end(inputbox), ui_inputbox_colors);
	const Color slider[] = {{86, 92, 125, 255}, {22, 25, 50, 255}, {62, 66, 94, 255}, {120, 120, 120, 255},
				{128, 128, 128, 255}};
	std::copy(std::begin(slider), std::end(slider), ui_slider_colors);
	const Color statics[] = {{0, 0, 0, 0}, {144, 144, 144, 255}, {0, 0, 0, 255},
				 {0, 0, 0, 0}, {48, 48, 48, 255},    {112, 112, 112, 255}};
	std::copy(std::begin(statics), std::end(statics), ui_static_colors);
	const Color listbox[] = {{128, 128, 128, 128}, {24, 24, 24, 196}, {48, 48, 48, 224}, {128, 128, 128, 128},
				 {24, 24, 24, 196},    {0, 0, 0, 0},	  {144, 144, 144, 255}, {24, 24, 24, 255}};
	std::copy(std::begin(listbox), std::end(listbox), ui_listbox_colors);
	const Color entry[] = {{170, 170, 170, 255}, {0, 0, 0, 255}, {170, 170, 0, 255},
			       {0, 0, 0, 255},	     {140, 140, 0, 255}, {0, 0, 0, 255}};
	std::copy(std::begin(entry), std::end(entry), ui_entry_colors);
}

void hide_tooltip()
{
	ui_state.tooltip_shown = false;
}

// Hides the tooltip only when the object changes, so calling this each frame with the same object
// leaves a visible tooltip up.
void set_tooltip_object(UiObject *o)
{
	if (o != ui_state.tooltip_object) {
		hide_tooltip();
		ui_state.tooltip_object = o;
	}
}

// Returns a copy in reverse order, so a window may change the list during a walk without
// invalidating the iteration. Entries can go stale, hence the ui_window_listed test before a
// window is processed.
std::vector<UiWindow *> windows_top_down()
{
	return std::vector<UiWindow *>(ui_state.windows.rbegin(), ui_state.windows.rend());
}

// Windows whose destruction was asked for during a pass go once it is over.
void end_pass()
{
	// Passes can nest: a render started inside ui_process brings the depth from 2 back to 1 and
	// returns here, leaving the marked windows to the outer pass. They also stay marked while
	// in_window_pass is set.
	if (--ui_state.pass_depth > 0 || ui_state.in_window_pass)
		return;
	// Collected first because destroy() changes the list being walked. Destroying one window may
	// remove another, so each is looked up again before it is touched.
	std::vector<UiWindow *> pending;
	for (UiWindow *w : ui_state.windows)
		if (w->flags & UI_WINDOW_DESTROY_PENDING)
			pending.push_back(w);
	for (UiWindow *w : pending)
		if (ui_window_listed(w))
			w->destroy();
}

// Needs a non-null tooltip_object, which ui_render checks. Writes the object's screen origin, to
// which the tooltip's offsets are added, and returns null when there is nothing to show. Windows
// and containers choose by matching the mask value under the mouse to a hotspot, so without a mask
// they show none; other gadgets use their first tooltip.
const UiTooltip *tooltip_to_show(int *ox, int *oy)
{
	UiObject *o = ui_state.tooltip_object;
	const int mx = ui_state.mouse_x, my = ui_state.mouse_y;
	if (o->kind == UI_KIND_WINDOW) {
		UiWindow *w = static_cast<UiWindow *>(o);
		*ox = w->x;
		*oy = w->y;
		if (!w->mask_pixels)
			return nullptr;
		const int v = w->mask_value(mx, my);
		for (const UiTooltip &t : w->tooltips)
			if (t.hotspot == v)
				return &t;
		return nullptr;
	}
	UiGadget *g = static_cast<UiGadget *>(o);
	*ox = g->abs_x();
	*oy = g->abs_y();
	switch (g->gadget_kind) {
	case UI_GADGET_CONTAINER: {
		UiContainer *c = static_cast<UiContainer *>(g);
		if (!c->mask_pixels)
			return nullptr;
		const int v = c->hit_value(mx, my);
		for (const UiTooltip &t : c->tooltips)
			if (t.hotspot == v)
				return &t;
		return nullptr;
	}
	case UI_GADGET_STATIC:
	case UI_GADGET_INPUTBOX:
		return nullptr;
	default:
		return g->tooltips.empty() ? nullptr : &g->tooltips.front();
	}
}

} // namespace

void ui_set_input_source(const UiInputSource *source)
{
	input_source = source ? source : &engine_mouse;
}

const UiInputSource *ui_input()
{
	return input_source;
}

void ui_set_game_hooks(const UiGameHooks *hooks)
{
	game_hooks = hooks ? hooks : &no_hooks;
}

const UiGameHooks &ui_game_hooks()
{
	return *game_hooks;
}

// Compares addresses without dereferencing w, so it can be asked about a window that is already
// gone.
bool ui_window_listed(const UiWindow *w)
{
	const auto &ws = ui_state.windows;
	return std::find(ws.begin(), ws.end(), w) != ws.end();
}

void ui_init()
{
	// Both passes call this every time; the guard keeps later calls from emptying the window list
	// and resetting the colours.
	if (initialised)
		return;
	initialised = true;
	ui_state.tooltip_shown = false;
	RealTimestamp t;
	t.set(0);
	ui_state.tooltip_timer = t.stamp;
	ui_state.windows.clear();
	// -1 marks an empty slot, which ui_play_sound tests for.
	for (int &slot : ui_state.sound_slots)
		slot = -1;
	ui_state.level = 0;
	fill_colors();
}

int ui_process(int key, int clear_mouse)
{
	ui_init();
	UiState &s = ui_state;
	const UiInputSource &in = *input_source;
	s.pass_depth++;

	UiMouseFlags f;
	f.lp = in.press_count(MOUSE_LEFT) > 0;
	f.lr = in.release_count(MOUSE_LEFT) > 0;
	f.rp = !f.lp && in.press_count(MOUSE_RIGHT) > 0;
	f.rr = in.release_count(MOUSE_RIGHT) > 0;
	f.ld = s.left_double_allowed && in.double_clicked(MOUSE_LEFT);
	f.rd = s.right_double_allowed && f.rp && in.double_clicked(MOUSE_RIGHT);
	// The previous position must be saved before get_pos overwrites it; the tooltip timer below
	// compares the two to detect movement.
	s.prev_mouse_x = s.mouse_x;
	s.prev_mouse_y = s.mouse_y;
	in.get_pos(&s.mouse_x, &s.mouse_y);
	in.get_delta(&s.delta_x, &s.delta_y, &s.delta_z);

	if (f.lp || f.rp) {
		UiGadget *g = nullptr;
		// The first hit from the top wins, so a gadget covered by another window's gadget is not
		// taken as pressed.
		for (UiWindow *w : windows_top_down())
			if ((g = w->gadget_at(s.mouse_x, s.mouse_y)) != nullptr)
				break;
		if (g) {
			// Two quick clicks on different gadgets count as two single clicks, so the double flag
			// survives only if the previous press hit the same gadget.
			if (f.lp && f.ld && g != s.last_pressed)
				f.ld = false;
			if (f.rp && f.rd && g != s.last_pressed)
				f.rd = false;
			s.last_pressed = g;
		} else {
			s.last_pressed = nullptr;
		}
		// Keeps a third fast click from being a second double click. Press 1 allows a double,
		// press 2 is the double and disallows the next, press 3 is plain and allows one again.
		if (f.lp)
			s.left_double_allowed = !f.ld;
		if (f.rp)
			s.right_double_allowed = !f.rd;
		if (g)
			set_tooltip_object(g);
	} else {
		bool any = false;
		for (UiWindow *w : windows_top_down()) {
			if (w->is_hidden())
				continue;
			UiObject *candidate = w->gadget_at(s.mouse_x, s.mouse_y);
			// A window without a gadget under the mouse counts only where its mask value is
			// non-zero.
			if (!candidate && w->contains(s.mouse_x, s.mouse_y) && w->mask_value(s.mouse_x, s.mouse_y) != 0)
				candidate = w;
			if (candidate) {
				any = true;
				set_tooltip_object(candidate);
			}
		}
		if (!any) {
			s.tooltip_object = nullptr;
			hide_tooltip();
		}
	}
	s.mouse = f;
	const UiMouseFlags copy = f;

	// Done before the windows run, so a hidden or inactive gadget no longer holds the focus when
	// the key is handed out.
	if (s.focus && (s.focus->is_hidden() || s.focus->is_inactive()))
		s.focus = nullptr;

	bool mouse_used = false;
	for (UiWindow *w : windows_top_down()) {
		if (!ui_window_listed(w))
			continue;
		// The key is threaded through: what one window returns goes to the next one down, so a
		// consumed key arrives there as 0.
		key = w->process(key);
		// A window reports that it used the mouse by altering s.mouse. The difference from the
		// copy is noted, then the flags are restored so the next window starts from the same frame
		// state.
		if (copy.any() && !(s.mouse == copy)) {
			s.mouse = copy;
			mouse_used = true;
		}
	}

	if (!s.tooltip_object) {
		hide_tooltip();
	} else if (in.button_down(MOUSE_LEFT)) {
		// Holding the left button hides the tooltip and keeps pushing the timer ahead, so the full
		// delay of 1000 ms starts only after release.
		hide_tooltip();
		RealTimestamp t;
		t.set(UI_TOOLTIP_DELAY_MS);
		s.tooltip_timer = t.stamp;
	} else if (!s.tooltip_shown) {
		// Movement restarts the delay only while the tooltip is hidden. Once shown, it stays up
		// during movement over the same object.
		if (s.mouse_x != s.prev_mouse_x || s.mouse_y != s.prev_mouse_y) {
			RealTimestamp t;
			t.set(UI_TOOLTIP_DELAY_MS);
			s.tooltip_timer = t.stamp;
			hide_tooltip();
		} else if (timestamp_elapsed(s.tooltip_timer, real_clock)) {
			s.tooltip_shown = true;
		}
	}

	// Runs after the windows, so a drop they handled has already set drop_handled and is not
	// finished twice. The drag state is then cleared for the next drag.
	if (copy.lr && s.drag_source) {
		if (!s.drop_handled)
			ui_button_finish_drag();
		s.drop_handled = false;
		s.drag_source = nullptr;
		s.drop_target = nullptr;
	}

	if (mouse_used && clear_mouse == 1)
		in.clear_counts();
	end_pass();
	return key;
}

void ui_render(void (*extra_draw)())
{
	ui_init();
	UiState &s = ui_state;
	s.pass_depth++;
	gr_reset_clip();
	// A copy, since rendering may change the list; windows removed meanwhile are skipped by the
	// lookup.
	const std::vector<UiWindow *> bottom_up = s.windows;
	for (UiWindow *w : bottom_up) {
		if (!ui_window_listed(w))
			continue;
		w->render();
		// Clipping set by one window must not cut off the next one or extra_draw.
		gr_reset_clip();
	}
	if (extra_draw)
		extra_draw();
	if (s.tooltip_shown && s.tooltip_object) {
		int ox = 0, oy = 0;
		if (const UiTooltip *t = tooltip_to_show(&ox, &oy))
			ui_draw_tooltip(*t, ox, oy);
	}
	if (s.drag_source)
		ui_button_draw_drag_image();
	end_pass();
}

void ui_destroy_all()
{
	if (ui_state.pass_depth > 0 || ui_state.in_window_pass) {
		// Inside a pass the windows are still being walked, so they are only marked and end_pass
		// destroys them.
		for (UiWindow *w : ui_state.windows)
			w->flags |= UI_WINDOW_DESTROY_PENDING;
		return;
	}
	// Relies on destroy() taking the window out of the list; otherwise this loop would not end.
	while (!ui_state.windows.empty())
		ui_state.windows.front()->destroy();
}

void ui_push_level()
{
	ui_state.level++;
}

void ui_pop_level()
{
	ui_state.level--;
}

// Searches from the bottom window up, so if two windows hold the same name, the lower one's gadget
// is returned. Null when no window has it.
UiGadget *ui_find_gadget(const char *name)
{
	for (UiWindow *w : ui_state.windows)
		if (UiGadget *g = w->find_gadget(name))
			return g;
	return nullptr;
}

UiWindow *ui_top_modal_window()
{
	for (UiWindow *w : ui_state.windows)
		if ((w->flags & UI_WINDOW_MODAL) && w->is_active() && !w->is_hidden())
			return w;
	return nullptr;
}

// Slot 1 is the fallback for empty slots 2 to 7: with slot 5 at -1 and slot 1 at 12, index 5 plays
// 12. Indices 0 and 1 play nothing themselves, and neither does an index out of range.
void ui_play_sound(int index)
{
	if (index < 0 || index > 7)
		return;
	int handle = ui_state.sound_slots[index];
	if (handle == -1 && index >= 2)
		handle = ui_state.sound_slots[1];
	if (handle == -1 || index < 2)
		return;
	if (game_hooks->play_sound)
		game_hooks->play_sound(handle);
}

// ---- drawing ----

void ui_line(int x1, int y1, int x2, int y2, Color color)
{
	gr_set_color_ptr(color);
	gr_line((float)x1, (float)y1, (float)x2, (float)y2, ui_mode_line);
}

void ui_fill(int x, int y, int w, int h, Color color)
{
	// A fill blended by an alpha of 0 leaves the screen as it is.
	if (color.a == 0)
		return;
	gr_set_color_ptr(color);
	gr_rect(x, y, w, h, ui_mode_rect);
}

void ui_draw_bitmap(int handle, int x, int y)
{
	// Sets full white so that the colour of an earlier draw does not carry over.
	gr_set_color(255, 255, 255, 255);
	gr_bitmap(handle, x, y, ui_mode_bitmap);
}

void ui_draw_text_shadowed(int x, int y, const char *text, int font, Color text_color, Color shadow)
{
	if (shadow.a != 0) {
		gr_set_color_ptr(shadow);
		font_draw_string(x + 1, y + 1, text, font, ui_mode_text);
	}
	gr_set_color_ptr(text_color);
	font_draw_string(x, y, text, font, ui_mode_text);
}

// With line height 14, font height 12 and a text 12 high, the result is 14 - 12 + 12 + 1 = 15.
// width_out may be null.
int ui_text_box_height(const char *text, int font, int *width_out)
{
	int tw = 0, th = 0;
	font_get_string_size(&tw, &th, text, -1, font);
	if (width_out)
		*width_out = tw;
	return font_get_line_height(font) - font_get_height(font) + th + 1;
}

// Draws nested one-pixel rings, each one pixel further in, starting e pixels inside the box. For x
// = y = 0, w = 20, h = 10, e = 0, the first ring's bottom line is at y = 9 from x = 1 to 19, the
// second's at y = 8 from 2 to 18. The top-left colour is drawn last and owns the top-right and
// bottom-left corners.
void ui_draw_bevel(int x, int y, int w, int h, Color top_left, Color bottom_right, int rings, int e)
{
	int d = y + h - e - 2;
	for (int i = 0; i < rings; i++, d--) {
		ui_line(x + e + i + 1, d + 1, x + w - e - i - 1, d + 1, bottom_right);
		ui_line(x + w - e - i - 1, y + e + i + 1, x + w - e - i - 1, d, bottom_right);
		ui_line(x + e + i, y + e + i, x + w - e - i - 1, y + e + i, top_left);
		ui_line(x + e + i, y + e + i + 1, x + e + i, d + 1, top_left);
	}
}

void ui_draw_raised_box(int x, int y, int w, int h, const Color *colors, int rings)
{
	// The face fills only the area inside the rings, so a translucent face is not blended under
	// the bevel. A 20 wide box with 2 rings gets a 16 wide face.
	ui_fill(x + rings, y + rings, w - 2 * rings, h - 2 * rings, colors[2]);
	ui_draw_bevel(x, y, w, h, colors[0], colors[1], rings, 0);
}

void ui_draw_sunken_box(int x, int y, int w, int h, const Color *colors, int rings)
{
	ui_fill(x + rings, y + rings, w - 2 * rings, h - 2 * rings, colors[2]);
	// Swapping light and dark is the only difference from the raised box.
	ui_draw_bevel(x, y, w, h, colors[1], colors[0], rings, 0);
}

void ui_draw_tooltip(const UiTooltip &tip, int ox, int oy)
{
	// A tooltip's own colours must hold three entries in the default order: background, text,
	// shadow.
	const Color *c = tip.colors ? tip.colors : ui_tooltip_colors;
	int tw = 0, th = 0;
	font_get_string_size(&tw, &th, tip.text, -1, -1);
	int x = std::max(2, ox + tip.x_offset);
	int y = std::max(2, oy + tip.y_offset);
	const int sw = gr_screen_width(), sh = gr_screen_height();
	// Pulls the box back from the right edge. On a 640 wide screen a 100 wide text at x = 560
	// would reach 660, so x becomes 535 and the box of 103 ends at 638.
	if (x + tw > sw - 2)
		x = sw - tw - 5;
	if (y + th > sh - 2)
		y = sh - th - 5;
	// extra_draw runs just before this and may have left a clip that would cut the tooltip.
	gr_reset_clip();
	ui_fill(x, y, tw + 3, th + 3, c[0]);
	if (c[2].a != 0) {
		gr_set_color_ptr(c[2]);
		font_draw_string(x + 2, y + 2, tip.text, -1, ui_mode_text);
	}
	gr_set_color_ptr(c[1]);
	font_draw_string(x + 1, y + 1, tip.text, -1, ui_mode_text);
}
