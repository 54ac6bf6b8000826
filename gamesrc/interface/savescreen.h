#pragma once
// What the load and save screens share: the title bar and panel that slide in
// from the right, the list of saves with its slider and arrow buttons, the
// column headers and the Back button, the rows, the focus moves of Tab and the
// mouse, and the list's scrolling.
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/savelist.h"

struct SaveScreen {
	BitmapGadget panel;
	BitmapGadget titlebar;
	LabelGadget title;
	Gadget list_area;
	ButtonGadget list_indicator;
	SliderGadget slider;
	ButtonGadget up;
	ButtonGadget down;
	LabelGadget headers[3];
	ButtonGadget back;
	float panel_x = 0.0f, panel_speed = 0.0f;
	float titlebar_x = 0.0f, titlebar_speed = 0.0f;
	SaveListView view;
	// The gadgets Tab and the mouse move the focus over, and the focused one.
	Gadget *nav[8] = {};
	int nav_count = 0;
	int focus = 0;
	// Drawn in this order after the rows.
	Gadget *drawn[16] = {};
	int drawn_count = 0;
	bool built = false;
};

// Where a screen's list sits in its panel.
struct SaveScreenLayout {
	const char *panel_bitmap;
	int title_text;
	int list_y, list_h;
	int indicator_y;
	int slider_y, slider_h;
	int up_y, down_y;
	void (*on_list_click)(int x, int y);
	void (*on_slider)(int x, int y);
	void (*on_up)(int x, int y);
	void (*on_down)(int x, int y);
	void (*on_back)(int x, int y);
};

// The gadgets both screens have; the caller adds its own and fills the lists.
void savescreen_build(SaveScreen &s, const SaveScreenLayout &layout);
// Enter: the list built again, the focus on the first gadget, the panel and
// title bar sliding in from the right.
void savescreen_enter(SaveScreen &s);
// Leave: the list freed, panel and title bar sliding out.
void savescreen_leave(SaveScreen &s);
bool savescreen_slide_in_done(const SaveScreen &s);
bool savescreen_slide_out_done(const SaveScreen &s);
// The background, title bar, panel, rows, gadgets and side bars.
void savescreen_draw(SaveScreen &s);
// The row under a list click (-1 from the keyboard: x or y 0 or below).
int savescreen_row_at(const SaveScreen &s, int x, int y);
// The list moved: the slider gadget follows the view.
void savescreen_sync_slider(SaveScreen &s);
// Scrolling by the arrows and the slider (sound 46).
void savescreen_scroll_up(SaveScreen &s);
void savescreen_scroll_down(SaveScreen &s);
void savescreen_slider_moved(SaveScreen &s, int x, int y);
// Tab and Shift+Tab move the focus (sound 42).
void savescreen_focus_step(SaveScreen &s, int step);
// Runs the focused gadget's click as from the keyboard (sound 43).
void savescreen_press_focus(SaveScreen &s);
// The first navigation gadget with this hotkey takes the focus and is pressed;
// false when none has it.
bool savescreen_hotkey(SaveScreen &s, int key);
// The mouse over the navigation list: a press focuses and clicks, a move with
// the button held drags, a move focuses when allow_hover says so. The index of
// the gadget under the mouse, -1 for none.
int savescreen_mouse(SaveScreen &s, bool (*allow_hover)(int dx, int dy));
