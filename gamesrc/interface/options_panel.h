#pragma once
// What the settings panels share: a background with every gadget hung from
// it, the shaded rectangle behind it, a navigation list with the mouse and
// key handling common to all of them, rows of a value with arrows and an
// indicator, and a scrolling text list with its scrollbar.
#include "gamesrc/interface/gadget.h"
#include "gamesrc/interface/menu.h"

constexpr int OPTIONS_PANEL_Y = 58;

// Interface sounds of the panels (numbers of the game sound table).
constexpr int MENU_SOUND_CHECK_ON = 44;
constexpr int MENU_SOUND_CHECK_OFF = 45;

struct PanelBase {
	static constexpr int MAX = 40;
	BitmapGadget background;
	Gadget *drawn[MAX] = {};
	int drawn_count = 0;
	Gadget *nav[MAX] = {};
	int nav_count = 0;
	int index = 0;
	// The shaded rectangle: from y + shade_top, bitmap height - shade_cut high.
	int shade_top = 10, shade_cut = 20;
	// The screen that holds the panel: whether the panel has the focus, and
	// the panel taking it (null: the options menu's).
	bool (*has_focus)() = nullptr;
	void (*take_focus)() = nullptr;
	bool focused() const;

	void build(const char *bitmap);
	void add_drawn(Gadget *g);
	void add_nav(Gadget *g);
	// Shade, background, the panel's own rows (when it has a list), drawing list.
	void draw(int x, void (*rows)(int x) = nullptr);
	// The row under the cursor pressed, dragged or hovered; true when a
	// click handler ran.
	bool mouse(int mx, int my, bool sound_after_click);
	// Every row unhighlighted; the current one highlighted while the panel has the focus.
	void highlight();
	// Tab and Shift+Tab.
	void step(int by);
	// Enter: the current row's click handler with (-1, -1); false when it has none.
	bool press();
	// The first row whose hotkey equals the key becomes current, lit and clicked.
	bool hotkey(int key);
	// What an options panel does alike with Esc (the focus back to the
	// column), Tab, Shift+Tab and Enter; false for any other key.
	bool options_key(int key);
	// Whether a row is current and the panel has the focus.
	bool lit(const Gadget *g) const;
};

// Hands a click or drag on a group to the child under the cursor.
void panel_group_pass(GroupGadget &group, int x, int y, bool drag);

// A value shown by a cycle, an arrow either side and an indicator left of it.
struct CycleRow {
	GroupGadget group;
	CycleGadget cycle;
	ButtonGadget left, right, indicator;
	void build(PanelBase &panel, int x, int y, int w, int h, int ind_x, int ind_y, const int *texts, int count,
		   int font);
	// Shows a value, 0 when it is outside the cycle's texts.
	void show(int value);
};

// A horizontal slider with its indicator.
struct SliderRow {
	GroupGadget group;
	SliderGadget slider;
	ButtonGadget indicator;
	void build(PanelBase &panel, int x, int y, int w, int h, int ind_x, int ind_y, float lo, float hi);
};

// A check box with no normal image.
void panel_checkbox(PanelBase &panel, ToggleGadget &box, int x, int y, int hotkey);

// The side panel of a button-column screen (options, create game) slides a
// frame: out to the closed position, where the pending panel becomes the
// current one and slides in, or in until it rests at the title bar's x.
constexpr float MENU_SIDE_PANEL_SPEED = 2048.0f;
void menu_side_panel_slide(float *x, float *speed, int *current, int *pending);

struct MenuPanel;

// A button-column screen with side panels (the options menu, create game):
// the title bar, the button column and one panel at a time slide; the
// buttons open panels or act, and a panel with the focus has the keys.
struct PanelScreen {
	// What the screen sets once.
	const MenuPanel *const *panels = nullptr;
	ButtonGadget *buttons = nullptr;
	Gadget **button_list = nullptr;
	int button_count = 0;
	int back_button = 0;		     // what Esc presses
	void (*key_handler)(int key) = nullptr; // the screen's, for the input pump
	void (*action)(int button) = nullptr;
	int button_step = MENU_BUTTON_STEP;   // 0: the first button's height
	bool panel_mouse_needs_focus = false; // else the shown panel has the cursor

	BitmapGadget titlebar{};
	LabelGadget title{};
	float titlebar_x = (float)menu_closed_x, titlebar_speed = 0.0f;
	float panel_x = (float)menu_closed_x, panel_speed = 0.0f;
	float column_x = (float)MENU_BUTTON_X, column_speed = 0.0f;
	int current_panel = -1;
	int pending_panel = -1;
	int selected = 0;
	bool panel_focus = false;
	bool active = false;

	// Four button widths a second.
	float column_slide_speed() const;
	// Entering: the title bar and the panel start closed and slide in with
	// the column; no panel, the first button, the column has the focus.
	void enter();
	// Leaving: the title bar, the column and the panel slide out.
	void leave();
	bool slide_in_done() const;
	bool slide_out_done() const;
	// Covered screens draw only; the active one reads keys and the mouse too.
	void frame(bool covered);
	// Keys to the panel with the focus, else Esc, Tab and the arrows, Enter
	// and the buttons' hotkeys.
	void key(int key);
	// The button column and the shown panel under the cursor.
	void mouse();
	void select(int button);
	// The current panel slides out and the column has the focus again.
	void panel_close();
	// The shown panel slides out and the panel p slides in with the focus;
	// the shown panel's own button closes it.
	void open_panel(int p);
};
// The toggle's sound: checked or cleared.
void panel_check_sound(bool checked);

// A scrolling list's rows: count, selected, top and the visible rows.
struct ListView {
	int count = 0, selected = 0, top = 0, visible = 1;
	// top / (count - visible); 0 while every row fits.
	float scroll_value() const;
	void keep_visible();
	void scroll_up();
	void scroll_down();
	// The top row from a scrollbar value.
	void scroll_to(float value);
};

// The list area, its indicator, the scrollbar and the scroll buttons.
struct ListRow {
	GroupGadget group;
	Gadget area;
	ButtonGadget indicator, up, down;
	SliderGadget bar;
	void build(PanelBase &panel, int x, int y, int w, int h, int ind_x, int ind_y, int bar_x, int bar_y, int bar_h,
		   int up_x, int up_y, int down_x, int down_y);
	// Visible rows of the list's height in lines of the list font.
	int visible_rows() const;
	// The line under a pixel y.
	int line_at(int y) const;
	// The pixel y of a visible line.
	int line_y(int line) const;
};

// What the controls panel shows for a control's binding: key 1's name, else
// the mouse binding's, else "<none>"; a stored key or button out of range
// shows as unbound.
struct ControlBinding;
void options_binding_text(const ControlBinding &c, char *out, unsigned long size);

// Each panel's values taken again from the player's settings and the engine
// (what its init does after building): for a caller that changed them
// behind the panels' back.
void game_settings_take();
void performance_take();
void audio_take();
void controls_take();

// A localised text by number ("" when none).
const char *options_text(int id);
