#pragma once
// The interface toolkit's system: the window list, the keyboard focus, the UI
// level, tooltips, double clicks, the two passes an owner runs each frame, the
// colour sets, the drawing helpers, and the hooks through which the toolkit
// reaches the mouse and the game.
//
// An owner calls ui_process(key, 1) for every key of its key callback and
// ui_process(0, 1) once per frame, then ui_render in its draw step.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/ui/ui_window.h"

// The render modes of the toolkit's 2D drawing.
inline constexpr GrMode ui_mode_line = GrMode::make(0, 0, 0, 0, 0, 0);
inline constexpr GrMode ui_mode_rect = GrMode::make(0, 0, 0, 3, 0, 0);
inline constexpr GrMode ui_mode_bitmap = GrMode::make(1, 2, 3, 3, 0, 3);
inline constexpr GrMode ui_mode_text = GrMode::make(3, 2, 3, 3, 0, 0);

// Key codes the toolkit knows.
constexpr int UI_KEY_ESC = 1;
constexpr int UI_KEY_BACKSPACE = 14;
constexpr int UI_KEY_TAB = 15;
constexpr int UI_KEY_ENTER = 28;
constexpr int UI_KEY_HOME = 199;
constexpr int UI_KEY_UP = 200;
constexpr int UI_KEY_PAGE_UP = 201;
constexpr int UI_KEY_LEFT = 203;
constexpr int UI_KEY_RIGHT = 205;
constexpr int UI_KEY_DOWN = 208;
constexpr int UI_KEY_PAGE_DOWN = 209;
constexpr int UI_KEY_DELETE = 211;
constexpr int UI_KEY_SHIFT = 0x1000;
constexpr int UI_KEY_ALT = 0x2000;
constexpr int UI_KEY_CTRL = 0x4000;

constexpr int UI_TOOLTIP_DELAY_MS = 1000;

// The mouse as the toolkit reads it. Buttons 0 left, 1 right. Every entry is
// required; the default reads the engine's mouse.
struct UiInputSource {
	void (*get_pos)(int *x, int *y);
	void (*get_delta)(int *dx, int *dy, int *dz);
	bool (*button_down)(int button);
	int (*press_count)(int button);
	int (*release_count)(int button);
	bool (*double_clicked)(int button);
	void (*clear_counts)();
};
// Null puts back the engine's mouse.
void ui_set_input_source(const UiInputSource *source);
const UiInputSource *ui_input();

// What the toolkit needs of the game, installed by the game at start-up.
// Every entry may be null (then nothing happens).
struct UiGameHooks {
	// Plays a sound of the game's table at full volume, 2D.
	void (*play_sound)(int sound);
	// Queues a level file to load (no saved game).
	void (*queue_level)(const char *file);
	// Leaves a running multiplayer game when this machine is a client.
	void (*leave_client_game)();
	// Clears the save image of visited levels.
	void (*clear_save_image)();
	// Asks for the load-level game state.
	void (*request_level_load)();
	// Leaves the current game state.
	void (*pop_state)();
	// One pass of the game's input pump: every queued key to the callback,
	// ending with 0.
	void (*input_pump)(void (*key_callback)(int key));
};
void ui_set_game_hooks(const UiGameHooks *hooks);
const UiGameHooks &ui_game_hooks();

// This frame's mouse flags (computed by ui_process; windows clear them once
// they have used the mouse).
struct UiMouseFlags {
	bool lp = false; // left pressed since the last frame
	bool lr = false; // left released
	bool rp = false; // right pressed (only when lp is not)
	bool rr = false; // right released
	bool ld = false; // left double click
	bool rd = false; // right double click
	bool any() const { return lp || lr || rp || rr || ld || rd; }
	bool operator==(const UiMouseFlags &o) const
	{
		return lp == o.lp && lr == o.lr && rp == o.rp && rr == o.rr && ld == o.ld && rd == o.rd;
	}
};

class UiButton;

// The system's one state.
struct UiState {
	std::vector<UiWindow *> windows; // bottom to top
	UiGadget *focus = nullptr;
	int level = 0;
	UiObject *tooltip_object = nullptr;
	int tooltip_timer = -1; // real-clock stamp
	bool tooltip_shown = false;
	UiGadget *last_pressed = nullptr;
	bool left_double_allowed = false;
	bool right_double_allowed = false;
	int mouse_x = 0, mouse_y = 0;
	int prev_mouse_x = 0, prev_mouse_y = 0;
	int delta_x = 0, delta_y = 0, delta_z = 0;
	UiMouseFlags mouse;
	UiButton *drag_source = nullptr;
	UiButton *drop_target = nullptr;
	bool drop_handled = false;
	bool in_window_pass = false;
	int pass_depth = 0; // inside ui_process or ui_render
	int sound_slots[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
// Never destroyed, so windows that are static objects may go at exit in any order.
extern UiState &ui_state;

// Once: the tooltip timer, an empty window list, the sound slots, the UI level
// and every default colour set.
void ui_init();
// The drawing pass; extra_draw (may be null) runs after the windows and before
// the tooltip and the drag image.
void ui_render(void (*extra_draw)());
// The input pass; returns the key that nothing consumed (0 when consumed).
// clear_mouse 1: clicks the windows used are taken from the mouse's counts.
int ui_process(int key, int clear_mouse);
// Destroys every window. Inside a pass every window is only marked and goes
// when the pass ends.
void ui_destroy_all();
void ui_push_level();
void ui_pop_level();
UiGadget *ui_find_gadget(const char *name);
UiWindow *ui_top_modal_window();
// Plays UI sound slot index (0..7) through the game's hook.
void ui_play_sound(int index);
// Whether a gadget or window still exists in the toolkit (for tests and
// callbacks that keep pointers).
bool ui_window_listed(const UiWindow *w);

// Default colour sets (filled by ui_init).
extern Color ui_window_colors[4];    // light, dark, face, ring
extern Color ui_tooltip_colors[3];   // background, text, shadow
extern Color ui_button_colors[15];   // normal, highlighted, disabled x light, dark, face, text, shadow
extern Color ui_check_colors[16];    // normal, highlighted, pressed, disabled x box, mark, text, shadow
extern Color ui_container_colors[4]; // light, dark, text, shadow
extern Color ui_inputbox_colors[12]; // active, disabled x light, dark, face, text, shadow, cursor
extern Color ui_slider_colors[5];    // light, dark, face, track before, track after
extern Color ui_static_colors[6];    // normal, disabled x fill, text, shadow
extern Color ui_listbox_colors[8];   // active frame light, dark, face; disabled frame x3; disabled text, shadow
extern Color ui_entry_colors[6];     // normal, selected, under the mouse x text, shadow

// Drawing helpers (screen pixels, the clip reset).
void ui_draw_bevel(int x, int y, int w, int h, Color top_left, Color bottom_right, int rings, int inset);
void ui_draw_raised_box(int x, int y, int w, int h, const Color *colors, int rings);
void ui_draw_sunken_box(int x, int y, int w, int h, const Color *colors, int rings);
void ui_fill(int x, int y, int w, int h, Color color);
void ui_line(int x1, int y1, int x2, int y2, Color color);
void ui_draw_bitmap(int handle, int x, int y);
// The text, first one pixel right and down in the shadow colour when its alpha
// is not 0.
void ui_draw_text_shadowed(int x, int y, const char *text, int font, Color text_color, Color shadow);
void ui_draw_tooltip(const UiTooltip &tip, int x, int y);
// A text's box height in a font: line height - font height + text height + 1.
int ui_text_box_height(const char *text, int font, int *width_out);
