#pragma once
// Control bindings.
//
// Game actions are not tied to keys: each player owns a table of named
// controls, and each control is triggered by up to two keys and one mouse
// button. The player's control code asks whether a control is active this
// frame, how strongly an analog control is held and how far the mouse moved
// along each mapped axis; the HUD asks for the text of a control's binding.
//
// Reading whether a control is active consumes the key presses it reads
// (key_down_count): each control is asked once per frame, and a press of a
// key bound to two one-shot controls triggers only the first one asked.
#include <cstddef>
#include <cstdint>

#include "ksdk/os/kstring.h"

constexpr int CONTROL_MAX = 128;
constexpr int CONTROL_AXIS_MAPS = 4;
constexpr int CONTROL_DEFAULT_COUNT = 29;
// Player weapons get one control each, one per weapon cycle position.
constexpr int CONTROL_WEAPON_POSITIONS = 32;
constexpr float CONTROL_DEFAULT_SENSITIVITY = 0.2f;

// Control types.
constexpr int CONTROL_ONE_SHOT = 0;
constexpr int CONTROL_HELD = 1; // continuous: active while held

// Mouse bindings: the three buttons, then the two wheel directions.
constexpr int CONTROL_MOUSE_LEFT = 0;
constexpr int CONTROL_MOUSE_RIGHT = 1;
constexpr int CONTROL_MOUSE_MIDDLE = 2;
constexpr int CONTROL_WHEEL_UP = 3;
constexpr int CONTROL_WHEEL_DOWN = 4;
constexpr int CONTROL_MOUSE_BINDINGS = 5;

// Mouse axes (sources of the axis maps).
constexpr int CONTROL_AXIS_NONE = -1;
constexpr int CONTROL_AXIS_X = 0;
constexpr int CONTROL_AXIS_Y = 1;

// The default controls by index.
enum ControlIndex {
	CONTROL_FIRE_PRIMARY = 0,
	CONTROL_ALT_FIRE = 1,
	CONTROL_USE = 2,
	CONTROL_JUMP = 3,
	CONTROL_CROUCH = 4,
	CONTROL_HOLSTER = 5,
	CONTROL_RELOAD = 6,
	CONTROL_NEXT_WEAPON = 7,
	CONTROL_PREV_WEAPON = 8,
	CONTROL_CHAT = 9,
	CONTROL_TEAM_CHAT = 10,
	CONTROL_FORWARD = 11,
	CONTROL_BACKWARD = 12,
	CONTROL_SLIDE_LEFT = 13,
	CONTROL_SLIDE_RIGHT = 14,
	CONTROL_SLIDE_UP = 15,
	CONTROL_SLIDE_DOWN = 16,
	CONTROL_LOOK_DOWN = 17,
	CONTROL_LOOK_UP = 18,
	CONTROL_TURN_LEFT = 19,
	CONTROL_TURN_RIGHT = 20,
	CONTROL_MESSAGE_LOG = 21,
	CONTROL_MULTI_STATS = 22,
	CONTROL_QUICK_SAVE = 23,
	CONTROL_QUICK_LOAD = 24,
	CONTROL_MELEE_WEAPONS = 25,
	CONTROL_SEMI_AUTO_WEAPONS = 26,
	CONTROL_HEAVY_WEAPONS = 27,
	CONTROL_EXPLOSIVE_WEAPONS = 28,
	// The player weapons' controls follow, in weapon cycle order.
	CONTROL_FIRST_WEAPON = 29,
};

// One control.
struct ControlBinding {
	int16_t default_key1 = -1;
	int16_t default_key2 = -1;
	int16_t default_mouse = -1;
	int type = CONTROL_ONE_SHOT;
	String name;
	int16_t key1 = -1;
	int16_t key2 = -1;
	int16_t mouse = -1; // 0..2 a button, 3 wheel up, 4 wheel down, -1 none
};

// Where a mouse axis goes: map 0 and 1 feed the two look axes.
struct ControlAxisMap {
	uint8_t enabled = 0;
	uint8_t invert = 0;
	int source = CONTROL_AXIS_NONE;
};

// One player's controls.
struct ControlBindings {
	float mouse_sensitivity = CONTROL_DEFAULT_SENSITIVITY;
	uint8_t mouse_look = 0;
	int wheel_delta = 0; // this frame's wheel movement, from control_mouse_axes
	ControlBinding controls[CONTROL_MAX];
	int count = 0;
	ControlAxisMap axis_maps[CONTROL_AXIS_MAPS];
};

// What the bindings need of the game; the game installs it at start-up. Every
// entry may be null.
struct ControlGameHooks {
	// True while the multiplayer chat line is open: keys that type into it
	// trigger no control.
	bool (*chat_is_active)();
	// The name of the player weapon at a weapon cycle position 0..31; null
	// when the position is unused.
	const char *(*player_weapon_name)(int cycle_position);
	// A localised text by its number; null or empty gives the English text.
	const char *(*localised_text)(int id);
};
// Copies the hooks (null removes them).
void control_set_game_hooks(const ControlGameHooks *hooks);

// Empties the table and adds the 29 default controls and one control per
// player weapon (both the default and the current fields take the keys and
// button), then sets the mouse sensitivity to 0.2 and the axis maps to
// their defaults (x and y enabled on maps 0 and 1).
void control_set_defaults(ControlBindings *b);
// The new index, or -1 when 128 controls exist.
int control_add(ControlBindings *b, const char *name, int type, int key1, int key2, int mouse);
int control_count(const ControlBindings *b);
// Empties the names of all 128 controls.
void control_clear_names(ControlBindings *b);

// True when the control is triggered this frame: pressed since the last call,
// or, for a held control, held. pressed (may be null) is set when a press or
// a click triggered it. While the chat line is open its typing keys are
// ignored and their presses dropped; while the console is open every key is
// ignored. Wheel bindings are active in a frame whose wheel delta (from
// control_mouse_axes) points their way.
bool control_is_active(ControlBindings *b, int index, bool *pressed = nullptr);
// 0..1: how much of the frame the control was held. 0 when not active.
float control_axis_value(ControlBindings *b, int index);
// Reads the frame's mouse movement, keeps its wheel part as the wheel delta,
// and gives each axis map's movement (0 when disabled or without a source,
// negated when inverted).
void control_mouse_axes(ControlBindings *b, int out[CONTROL_AXIS_MAPS]);
// The keys that type into the chat line: codes 1-28, 30-54, 57 and 86.
bool control_is_typing_key(int key);

// The key 1 name and the mouse binding's name, joined by ", " when both have
// one; "?" when no control has that name.
void control_binding_text(char *out, size_t out_size, const char *control_name, const ControlBindings *b);
// The control of that name (case ignored), or -1. An empty name finds nothing.
int control_find(const ControlBindings *b, const String &name);
int control_find_by_text(const ControlBindings *b, const char *name);

// Names of keys, mouse bindings and mouse axes. Each writes the name (empty
// for an unnamed code) and returns 0, or writes an empty text and returns -1
// for a code outside its range.
int control_key_name(char *out, size_t out_size, int key);
int control_mouse_name(char *out, size_t out_size, int mouse);
int control_axis_name(char *out, size_t out_size, int axis);
// The key or mouse binding whose name equals the text (case ignored), or -1.
int control_key_by_name(const char *name);
int control_mouse_by_name(const char *name);

// Binds a key (by its name) to slot 0 or 1 of the named control, or else a
// mouse binding (by its name). The slot the key sits in, 0 for a mouse
// binding; -1 when the control, the name or the slot is unknown.
int control_bind(ControlBindings *b, const char *control_name, const char *input_name, int slot);
// When the control already has the key in either slot, nothing changes and
// that slot is returned; otherwise the key leaves both slots of every control
// and goes into the given slot, which is returned. -1 for an unknown control,
// key or slot.
int control_bind_key(ControlBindings *b, int index, int key, int slot);
// When the mouse binding is not already the control's, it leaves every other
// control and becomes the control's. 0, or -1 for an unknown control or binding.
int control_bind_mouse(ControlBindings *b, int index, int mouse);
// Both keys and the mouse binding become -1. The control's index, or -1.
int control_unbind(ControlBindings *b, const char *control_name);
// Removes the control's key in the slot from both slots of every other
// control, and its mouse binding from every other control.
void control_remove_duplicates(ControlBindings *b, int index, int slot);
