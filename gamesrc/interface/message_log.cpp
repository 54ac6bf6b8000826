/*
 * Draws the logged messages over the darkened game view, newest first, and scrolls them by whole
 * entries. Each frame handles input first, unless a popup is on top, then renders the level and
 * the log over it. Keys, arrows and the scrollbar all work by changing offset, the entry at the
 * top of the text area. menu_msglog_enter() must run before the first frame, since it builds the
 * gadgets and measures the scroll range.
 */
#include "gamesrc/interface/message_log.h"

#include <cmath>
#include <cstring>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/math/timestamp.h"

namespace {

constexpr int TEXT_TITLE = 210;
constexpr int TEXT_EMPTY = 211;
constexpr int TEXT_CLOSE = 908;
enum { NAV_SCROLL, NAV_CLOSE, NAV_COUNT };

bool built = false;
int log_bitmap = -1;
int log_w = 0, log_h = 0;
float scale = 1.0f;
int log_x = 0, log_y = 0;
int area_x = 0, area_y = 0, area_w = 0, area_h = 0;

ButtonGadget up_button, down_button, close_button;
SliderGadget scrollbar;
GroupGadget scroll_group;
Gadget *nav[NAV_COUNT] = {&scroll_group, &close_button};
// The order matters: scroll_group_click() takes 0 as up, 1 as down and 2 as the bar.
Gadget *scroll_children[3] = {&up_button, &down_button, &scrollbar};

int selection = -1;
int offset = 0;
// Pixels by which the whole log is taller than the text area, measured on entry; zero or less
// means everything fits.
int scroll_range = 0;
// Stays set until the left button is released, so the pointer may leave the bar during a drag.
bool dragging = false;
int drag_element = -1;
RealTimestamp repeat_timer;

const char *const *speaker_names = nullptr;
int speaker_count = 0;

const char *text_of(int id)
{
	const char *t = *xstr_get(nullptr, id);
	return t ? t : "";
}

int ring_index(int i)
{
	int newest = sr_msglog_newest() % HUD_MSGLOG_ENTRIES;
	if (newest < 0)
		newest += HUD_MSGLOG_ENTRIES;
	// Counts back from the newest slot and wraps. In a ring of 10 with the newest at 2, entry 5
	// gives -3, then 7; the added ring size is needed because % keeps the minus sign.
	return ((newest - i) % HUD_MSGLOG_ENTRIES + HUD_MSGLOG_ENTRIES) % HUD_MSGLOG_ENTRIES;
}

// The height a text of these lines takes, as the log writer lays it out.
int height_of_text(const char *text)
{
	int lines = 0;
	const char *p = text;
	for (; *p; p++)
		if (*p == '\n')
			lines++;
	// A last line without a newline counts too. "a\nb" has two lines and takes three line heights;
	// an empty text takes one.
	if (p > text && p[-1] != '\n')
		lines++;
	return font_get_line_height(-1) * (lines + 1);
}

int height_at(int i)
{
	return menu_msglog_entry(i).height;
}

// The heights of the entries from the offset to the oldest.
int remaining_height(int from)
{
	const int count = menu_msglog_count();
	int total = 0;
	for (int i = from; i < count; i++)
		total += height_at(i);
	return total;
}

void update_scrollbar()
{
	if (scroll_range <= 0) {
		scrollbar.set_value(0.0f);
		return;
	}
	// The value is the share of the range already scrolled past. With a log of 500 pixels and an
	// area of 296 the range is 204; when 398 pixels remain, the value is 1 - 102 / 204 = 0.5.
	scrollbar.set_value(1.0f - (float)(remaining_height(offset) - area_h) / (float)scroll_range);
}

void select(int element)
{
	if (element != selection)
		menu_sound(MENU_SOUND_MOVE);
	selection = element;
}

void scroll_group_click(int x, int y, bool drag)
{
	// A drag in progress counts as the bar without a hit test, wherever the pointer is.
	int child = 2;
	if (!dragging)
		child = menu_hit_test(x, y, scroll_children, 3);
	if (child == 2) {
		dragging = true;
		// With every entry in view there is nothing to scroll: the bar stays at the top.
		if (scroll_range > 0) {
			scrollbar.set_from_mouse(x, y);
			menu_msglog_scroll_to(scrollbar.get_value());
		}
	} else if (!drag && child == 0) {
		menu_msglog_scroll_up();
	} else if (!drag && child == 1) {
		menu_msglog_scroll_down();
	}
}

void click(int element, int x, int y)
{
	if (element == NAV_SCROLL)
		scroll_group_click(x, y, false);
	else if (element == NAV_CLOSE)
		gamestate_pop();
}

void drag(int element, int x, int y)
{
	if (element == NAV_SCROLL)
		scroll_group_click(x, y, true);
}

// A true result starts the next wait, so call this only when the action will follow. Keys and
// mouse share the timer.
bool repeat_ready()
{
	if (repeat_timer.valid() && !repeat_timer.elapsed())
		return false;
	repeat_timer.set(MSGLOG_REPEAT_MS);
	return true;
}

void highlight_selection()
{
	for (Gadget *g : nav)
		g->unhighlight();
	if (selection >= 0 && selection < NAV_COUNT)
		nav[selection]->highlight();
}

void mouse_step()
{
	int mx = 0, my = 0, mz = 0;
	mouse_get_pos(&mx, &my, &mz);
	const bool held = mouse_button_down(MOUSE_LEFT);
	if (!held)
		dragging = false;
	// The element under the pointer is frozen during a drag; otherwise it is looked up each frame.
	if (!held || !dragging)
		drag_element = menu_hit_test(mx, my, nav, NAV_COUNT);
	const int element = drag_element;
	if (element < 0) {
		// A held button repeats its click each time the timer runs out. In the frames between,
		// only mouse movement drags or selects, so a pointer resting on a gadget leaves a
		// selection made by key alone.
		selection = -1;
	} else if (held && repeat_ready()) {
		select(element);
		click(element, mx, my);
	} else {
		int dx = 0, dy = 0, dz = 0;
		mouse_get_delta(&dx, &dy, &dz);
		if (dx || dy) {
			if (held)
				drag(element, mx, my);
			select(element);
		}
	}
	highlight_selection();
}

bool control_on(int control)
{
	return player_local && control_is_active(&player_local->controls, control);
}

void input_step()
{
	// The mouse's frame snapshot (the keys are read held, so the queued
	// ones are passed over).
	game_input_pump(nullptr);
	// The first match wins: close, down, up, and the mouse is handled only when none of these is
	// held.
	if (key_is_down(KEY_ESC) || control_on(MSGLOG_CONTROL)) {
		selection = NAV_CLOSE;
		highlight_selection();
		gamestate_pop();
	} else if (key_is_down(KEY_DOWN) || control_on(MSGLOG_CONTROL_DOWN)) {
		selection = NAV_SCROLL;
		highlight_selection();
		if (repeat_ready())
			menu_msglog_scroll_down();
	} else if (key_is_down(KEY_UP) || control_on(MSGLOG_CONTROL_UP)) {
		selection = NAV_SCROLL;
		highlight_selection();
		if (repeat_ready())
			menu_msglog_scroll_up();
	} else {
		mouse_step();
	}
}

void build()
{
	built = true;
	const int cw = gr_clip_width(), ch = gr_clip_height();
	// The scale comes from the width alone. At 1024 pixels it is 1.6, and the text area is 500 by
	// 473 after truncation.
	scale = (float)cw / 640.0f;
	log_bitmap = bm_load("message_log.kbm", -1, 0);
	log_w = log_h = 0;
	if (log_bitmap >= 0)
		bm_get_size(log_bitmap, &log_w, &log_h);
	log_x = (cw - (int)((float)log_w * scale)) / 2;
	log_y = (ch - (int)((float)log_h * scale)) / 2;
	area_x = log_x + (int)(30.0f * scale);
	area_y = log_y + (int)(41.0f * scale);
	area_w = (int)(313.0f * scale);
	area_h = (int)(296.0f * scale);

	up_button.create("cyclebutton_u.tga", "cyclebutton_u_on.tga", 466, 79, -1, "", menu_font_text);
	down_button.create("cyclebutton_d.tga", "cyclebutton_d_on.tga", 466, 361, -1, "", menu_font_text);
	scrollbar.create(nullptr, "slider_bar_vert.tga", "slider_bar_vert_on.tga", 467, 99, 18, 260, 0.0f, 1.0f);
	// Starts from an empty group, so building again does not add the children twice.
	scroll_group = GroupGadget();
	scroll_group.add(&up_button);
	scroll_group.add(&down_button);
	scroll_group.add(&scrollbar);
	close_button.create("", "popup_button_select.tga", 241, 392, -1, text_of(TEXT_CLOSE), menu_font_text);
}

} // namespace

MsgLogShown menu_msglog_entry(int i)
{
	const MsgLogEntry e = hud_msglog_entry(ring_index(i));
	MsgLogShown s{};
	memcpy(s.text, e.text, sizeof s.text);
	// The copy takes the full array, so the terminator is forced in case the text fills it.
	s.text[sizeof s.text - 1] = 0;
	s.speaker = e.persona >= 0 && e.persona < speaker_count && speaker_names && speaker_names[e.persona]
			    ? e.persona
			    : -1;
	const int natural = height_of_text(s.text);
	const int most = font_get_line_height(-1) * (HUD_MSGLOG_LINES + 1);
	// A stored height is used only from 1 up to the height of a full entry; otherwise the text is
	// measured.
	s.height = e.height <= 0 || e.height > most ? natural : e.height;
	return s;
}

int menu_msglog_count()
{
	const int c = sr_msglog_count();
	// The upper limit keeps the loops from going round the ring and showing an entry twice.
	return c < 0 ? 0 : c > HUD_MSGLOG_ENTRIES ? HUD_MSGLOG_ENTRIES : c;
}

void menu_msglog_scroll_down()
{
	// Stops stepping once the entries left fit in the area; the limit below keeps offset on an
	// existing entry, or 0 for an empty log.
	if (remaining_height(offset) > area_h)
		offset++;
	const int count = menu_msglog_count();
	const int most = count - 1 > 0 ? count - 1 : 0;
	if (offset > most)
		offset = most;
	update_scrollbar();
}

void menu_msglog_scroll_up()
{
	if (offset > 0)
		offset--;
	update_scrollbar();
}

void menu_msglog_scroll_to(float v)
{
	if (scroll_range <= 0)
		return;
	// The reverse of update_scrollbar(): turns the bar's value into the height that should remain,
	// then walks up from the oldest entry while it fits. With five entries of 100 pixels and an
	// area of 296, v = 0.5 gives 398; entries 2 to 4 take 300 and entry 1 would make 400, so
	// offset becomes 2. The bar itself stays where the mouse put it.
	const int target = area_h + (int)std::floor((1.0f - v) * (float)scroll_range);
	const int count = menu_msglog_count();
	offset = count > 0 ? count - 1 : 0;
	while (offset > 0 && remaining_height(offset - 1) <= target)
		offset--;
}

void menu_msglog_set_speakers(const char *const *names, int count)
{
	// Keeps the pointer, not a copy: the names must outlive their use here.
	speaker_names = names;
	speaker_count = names && count > 0 ? count : 0;
}

void menu_msglog_enter()
{
	if (!built)
		build();
	offset = 0;
	dragging = false;
	drag_element = -1;
	selection = -1;
	scrollbar.set_value(0.0f);
	// Needs area_h, so it has to follow build().
	scroll_range = remaining_height(0) - area_h;
	repeat_timer.set(MSGLOG_REPEAT_MS);
}

void menu_msglog_draw()
{
	const int cw = gr_clip_width(), ch = gr_clip_height();
	gr_set_color(0, 0, 0, 100);
	gr_rect(0, 0, cw, ch, GR_MODE_RECT);
	if (log_bitmap >= 0) {
		gr_set_color(255, 255, 255, 255);
		gr_bitmap_ex(log_bitmap, log_x, log_y, (int)((float)log_w * scale), (int)((float)log_h * scale), 0, 0, log_w,
			     log_h, false, false, GR_MODE_BITMAP);
	}
	up_button.draw();
	down_button.draw();
	scrollbar.draw();
	close_button.draw();
	gr_set_color(0, 0, 0, 255);
	font_draw_string(FONT_CENTER_X, log_y + 9, text_of(TEXT_TITLE), menu_font_large, gr_mode_text);
	const int count = menu_msglog_count();
	if (count == 0) {
		gr_set_color(0, 192, 0, 255);
		font_draw_string(FONT_CENTER_X, log_y + 200, text_of(TEXT_EMPTY), menu_font_medium, gr_mode_text);
		return;
	}
	// From here to the reset, positions count from the corner of the text area.
	gr_set_clip(area_x, area_y, area_w, area_h);
	int y = 5;
	for (int i = offset; i < count && y <= area_h; i++) {
		const MsgLogShown e = menu_msglog_entry(i);
		if (y + e.height >= 0) {
			// The separator lies five pixels above each entry but the top one.
			if (i > offset) {
				gr_set_color_ptr(hud_colors[HUD_COLOR_DEFAULT]);
				gr_line(5.0f, (float)(y - 5), (float)(area_w - 5), (float)(y - 5), GR_MODE_RECT);
			}
			if (e.speaker >= 0) {
				gr_set_color_ptr(hud_colors[HUD_COLOR_MSG]);
				font_draw_string(5, y, speaker_names[e.speaker], menu_font_medium, gr_mode_text);
			}
			gr_set_color_ptr(hud_colors[HUD_COLOR_DEFAULT]);
			font_draw_string(70, y, e.text, menu_font_medium, gr_mode_text);
		}
		y += e.height;
	}
	gr_reset_clip();
}

void menu_msglog_frame(bool under_popup)
{
	if (!under_popup)
		input_step();
	if (player_local && level_is_loaded()) {
		gameplay_prerender();
		game_render(player_local, 0);
	}
	// The darkening takes its size from the clip area, so any clip left by the game view must go
	// first.
	gr_reset_clip();
	menu_msglog_draw();
}

int menu_msglog_offset()
{
	return offset;
}

int menu_msglog_scroll_range()
{
	return scroll_range;
}

float menu_msglog_scroll_value()
{
	return scrollbar.get_value();
}

bool menu_msglog_dragging()
{
	return dragging;
}

int menu_msglog_selection()
{
	return selection;
}

void menu_msglog_text_area(int *x, int *y, int *w, int *h)
{
	if (x)
		*x = area_x;
	if (y)
		*y = area_y;
	if (w)
		*w = area_w;
	if (h)
		*h = area_h;
}

void menu_msglog_forget()
{
	// Takes effect on the next menu_msglog_enter(); the frame function does not build.
	built = false;
}
