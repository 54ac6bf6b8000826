/*
 * Lays out, slides and draws the gadgets around a list of saves and routes keys and mouse to them.
 * A screen builds first, fills nav and drawn, then enters each time it opens. Drawing also
 * advances the slide, so the slide tests change only as frames are drawn. The view owns the scroll
 * position: the slider gadget is written from it after a list move, and only a slider drag goes
 * the other way.
 */
#include "gamesrc/interface/savescreen.h"

#include <cstdio>
#include <ctime>

#include "gamesrc/bc/localize.h"
#include "gamesrc/interface/menu.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/mouse.h"

namespace {

constexpr int TEXT_NAME = 987;
constexpr int TEXT_DATE = 931;
constexpr int TEXT_PLAY_TIME = 988;
constexpr int TEXT_BACK = 788;
constexpr int KEY_B = 48;
constexpr int LIST_X = 31;
constexpr int LIST_W = 489;

struct Column {
	int x, w;
};
constexpr Column columns[3] = {{0, 225}, {227, 151}, {380, 107}};

const char *text_of(int id)
{
	const char *t = *xstr_get(nullptr, id);
	return t ? t : "";
}

void draw_row(SaveScreen &s, int entry, int row)
{
	const SaveListEntry &e = s.view.entries[(size_t)entry];
	// abs_x and abs_y follow the parent panel, so the rows slide with it. They need scaling, while
	// menu_list_line_height is already in screen pixels.
	const int x0 = (int)((float)s.list_area.abs_x() * menu_scale_x);
	const int y = (int)((float)s.list_area.abs_y() * menu_scale_y) + row * menu_list_line_height;
	Color text = menu_list_color;
	if (entry == s.view.selected) {
		gr_set_color_ptr(menu_list_color);
		gr_rect(x0 - 2, y, (int)(menu_scale_x * (float)LIST_W) + 4, menu_list_line_height, gr_mode_flat_blend);
		text = menu_list_selected_text_color;
	}
	gr_set_color_ptr(text);
	char cell[SAVELIST_NAME_SIZE];
	auto column_x = [&](int c) { return x0 + (int)((float)columns[c].x * menu_scale_x); };
	auto column_w = [&](int c) { return (int)((float)columns[c].w * menu_scale_x); };
	snprintf(cell, sizeof cell, "%s", e.name);
	menu_shorten_text(cell, menu_font_list, column_w(0), sizeof cell);
	font_draw_string(column_x(0), y, cell, menu_font_list, gr_mode_text);
	const time_t t = (time_t)e.file_time;
	const struct tm *local = localtime(&t);
	// strftime returns 0 when the text does not fit and leaves the buffer undefined, so the cell
	// is emptied.
	if (!local || !strftime(cell, sizeof cell, "%c", local))
		cell[0] = 0;
	menu_shorten_text(cell, menu_font_list, column_w(1), sizeof cell);
	font_draw_string(column_x(1), y, cell, menu_font_list, gr_mode_text);
	// The bounds keep the cast within int, and a NaN fails both tests and shows as zero. 3725.9
	// seconds prints as 01:02:05.
	const int seconds = e.play_time > 0.0f && e.play_time < 3.6e8f ? (int)e.play_time : 0;
	snprintf(cell, sizeof cell, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
	font_draw_string(column_x(2), y, cell, menu_font_list, gr_mode_text);
}

} // namespace

void savescreen_build(SaveScreen &s, const SaveScreenLayout &l)
{
	s.built = true;
	s.panel.set(l.panel_bitmap, menu_closed_x, MENU_PANEL_Y);
	s.titlebar.set("titlebar.tga", menu_closed_x, MENU_TITLEBAR_Y);
	s.title.create(&s.titlebar, 140, 12, text_of(l.title_text), menu_font_large);
	s.list_area.parent = &s.panel;
	s.list_area.x = LIST_X;
	s.list_area.y = l.list_y;
	s.list_area.w = LIST_W;
	s.list_area.h = l.list_h;
	s.list_area.on_click = l.on_list_click;
	s.list_indicator.create("", "indicator_selected.tga", 26, l.indicator_y, -1, "", menu_font_text);
	s.list_indicator.parent = &s.panel;
	s.slider.create(&s.panel, "slider_bar_vert.tga", "slider_bar_vert_on.tga", 522, l.slider_y, 16, l.slider_h, 0.0f,
			1.0f);
	s.slider.on_click = l.on_slider;
	s.slider.on_drag = l.on_slider;
	s.up.create("cyclebutton_u.tga", "cyclebutton_u_on.tga", 522, l.up_y, -1, "", menu_font_text);
	s.up.parent = &s.panel;
	s.up.on_click = l.on_up;
	s.down.create("cyclebutton_d.tga", "cyclebutton_d_on.tga", 522, l.down_y, -1, "", menu_font_text);
	s.down.parent = &s.panel;
	s.down.on_click = l.on_down;
	const int header_texts[3] = {TEXT_NAME, TEXT_DATE, TEXT_PLAY_TIME};
	for (int i = 0; i < 3; i++)
		s.headers[i].create_wrapped(&s.list_area, columns[i].x + 1, -25, columns[i].w - 2, 20,
					    text_of(header_texts[i]), menu_font_text);
	s.back.create("", "lit_button_selected.tga", 28, 330, KEY_B, text_of(TEXT_BACK), menu_font_text);
	s.back.parent = &s.panel;
	s.back.on_click = l.on_back;
	// Whole rows only: a height of 202 at scale 1 with 20 pixel lines gives 10. Computed once
	// here, so a change of scale or line height needs another build.
	s.view.visible = menu_list_line_height > 0 ? (int)((float)l.list_h * menu_scale_y / (float)menu_list_line_height) : 1;
	if (s.view.visible < 1)
		s.view.visible = 1;
}

void savescreen_enter(SaveScreen &s)
{
	s.view.entries.clear();
	savelist_build(s.view.entries);
	s.focus = 0;
	s.view.reset();
	savescreen_sync_slider(s);
	s.panel_x = (float)menu_closed_x;
	s.panel_speed = MENU_PANEL_SPEED;
	s.titlebar_x = (float)menu_closed_x;
	s.titlebar_speed = MENU_TITLEBAR_SPEED;
}

void savescreen_leave(SaveScreen &s)
{
	// With no entries left the slide out draws an empty list. The positions are kept, so the panel
	// leaves from wherever it stands.
	s.view.entries.clear();
	s.view.entries.shrink_to_fit();
	s.panel_speed = -MENU_PANEL_SPEED;
	s.titlebar_speed = -MENU_TITLEBAR_SPEED;
}

bool savescreen_slide_in_done(const SaveScreen &s)
{
	return (int)s.panel_x == MENU_PANEL_X;
}

bool savescreen_slide_out_done(const SaveScreen &s)
{
	return (int)s.panel_x == menu_closed_x;
}

void savescreen_draw(SaveScreen &s)
{
	gr_reset_clip();
	menu_draw_background();
	menu_slide(&s.titlebar_x, &s.titlebar_speed, (float)MENU_TITLEBAR_X, (float)menu_closed_x);
	s.titlebar.x = (int)s.titlebar_x;
	s.titlebar.draw();
	s.title.draw();
	menu_slide(&s.panel_x, &s.panel_speed, (float)MENU_PANEL_X, (float)menu_closed_x);
	s.panel.x = (int)s.panel_x;
	// The shadow goes under the panel, shifted 10 units; its height is cut by 20, so it shows past
	// the right edge but not below.
	gr_set_color(0, 0, 0, 128);
	gr_rect((int)((float)(s.panel.x + 10) * menu_scale_x), (int)((float)(s.panel.y + 10) * menu_scale_y),
		(int)((float)s.panel.w * menu_scale_x), (int)((float)(s.panel.h - 20) * menu_scale_y), gr_mode_flat_blend);
	s.panel.draw();
	// Rows need the panel's new x, so they come after the slide, and after the panel's bitmap so
	// that it does not cover them.
	for (int r = 0; r < s.view.visible && s.view.top + r < s.view.count(); r++)
		draw_row(s, s.view.top + r, r);
	for (int i = 0; i < s.drawn_count; i++)
		s.drawn[i]->draw();
	menu_draw_frame();
}

int savescreen_row_at(const SaveScreen &s, int x, int y)
{
	if (x <= 0 || y <= 0 || menu_list_line_height <= 0)
		return -1;
	// Counted from the first row shown, not from the first entry; it can lie past the last entry,
	// which SaveListView::click does not select.
	return (y - (int)((float)s.list_area.abs_y() * menu_scale_y)) / menu_list_line_height;
}

void savescreen_sync_slider(SaveScreen &s)
{
	s.slider.set_value(s.view.slider);
}

void savescreen_scroll_up(SaveScreen &s)
{
	s.view.scroll_up();
	savescreen_sync_slider(s);
	menu_sound(MENU_SOUND_LIST_UP);
}

void savescreen_scroll_down(SaveScreen &s)
{
	s.view.scroll_down();
	savescreen_sync_slider(s);
	menu_sound(MENU_SOUND_LIST_UP);
}

void savescreen_slider_moved(SaveScreen &s, int x, int y)
{
	s.slider.set_from_mouse(x, y);
	// The view keeps the raw value, so no sync follows and the slider is not pulled to whole-row
	// positions.
	s.view.scroll_to(s.slider.get_value());
}

void savescreen_focus_step(SaveScreen &s, int step)
{
	// Adding nav_count keeps the left side of % from going negative: step -1 from 0 with 7 gadgets
	// gives 6.
	if (s.nav_count > 0)
		s.focus = (s.focus + step + s.nav_count) % s.nav_count;
	menu_sound(MENU_SOUND_MOVE);
}

void savescreen_press_focus(SaveScreen &s)
{
	Gadget *g = s.nav[s.focus];
	if (g && g->on_click) {
		// Coordinates at or below 0 mark a press from the keyboard; savescreen_row_at gives -1 for
		// them.
		g->on_click(-1, -1);
		menu_sound(MENU_SOUND_PRESS);
	}
}

bool savescreen_hotkey(SaveScreen &s, int key)
{
	for (int i = 0; i < s.nav_count; i++) {
		if (s.nav[i]->hotkey == key) {
			s.focus = i;
			if (s.nav[i]->on_click)
				s.nav[i]->on_click(-1, -1);
			menu_sound(MENU_SOUND_PRESS);
			return true;
		}
	}
	return false;
}

int savescreen_mouse(SaveScreen &s, bool (*allow_hover)(int dx, int dy))
{
	int mx = 0, my = 0, mz = 0;
	mouse_get_pos(&mx, &my, &mz);
	const int hit = menu_hit_test(mx, my, s.nav, s.nav_count);
	if (hit < 0)
		return -1;
	Gadget *g = s.nav[hit];
	// A press returns early, so the same call neither drags nor hovers. The focus moves before the
	// click handler runs, so the handler already sees it.
	if (mouse_press_count(MOUSE_LEFT) > 0) {
		if (hit != s.focus)
			menu_sound(MENU_SOUND_MOVE);
		s.focus = hit;
		if (g->on_click)
			g->on_click(mx, my);
		menu_sound(MENU_SOUND_PRESS);
		return hit;
	}
	int dx = 0, dy = 0, dz = 0;
	mouse_get_delta(&dx, &dy, &dz);
	if (dx || dy) {
		// A drag reaches only the gadget under the mouse, so it stops when the pointer leaves, and
		// allow_hover has no say in it.
		if (mouse_button_down(MOUSE_LEFT) && g->on_drag)
			g->on_drag(mx, my);
		if (!allow_hover || allow_hover(dx, dy)) {
			if (hit != s.focus)
				menu_sound(MENU_SOUND_MOVE);
			s.focus = hit;
		}
	}
	return hit;
}
