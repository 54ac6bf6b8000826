/*
 * Turns raw key and mouse state into named game actions, using a ControlBindings table that the
 * caller owns and passes in; the game hooks are the one piece of changing state kept here, shared
 * by all tables. The hooks belong in place before a table is filled, because its names and weapon
 * controls are fetched from them at that moment. Within a frame control_mouse_axes comes first,
 * since it stores the wheel delta that control_is_active and control_axis_value read. Binding by
 * text resolves both names to numbers and ends in the index-based functions, which leave a newly
 * bound input on one control only.
 */
#include "ksdk/input/controls.h"

#include <cstdio>

#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"

namespace {

ControlGameHooks hooks = {};

constexpr int KEY_CODES = 256;

// The names of the keys by key code; an unnamed key cannot be bound by name.
struct KeyNames {
	const char *name[KEY_CODES];
	constexpr KeyNames() : name()
	{
		// Every code starts with an empty text, so lookups and comparisons never meet a null
		// pointer.
		for (const char *&n : name)
			n = "";
		const char *const main_block[] = {
			"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab",   // 2..15
			"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Left Ctrl", // 16..29
			"A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", "`", "Left Shift", "\\",   // 30..43
			"Z", "X", "C", "V", "B", "N", "M", ",", ".", "/", "Right Shift", "Pad *",         // 44..55
			"Left Alt", "Spacebar", "Caps Lock", "F1", "F2", "F3", "F4", "F5", "F6", "F7",    // 56..65
			"F8", "F9", "F10", "Pause", "Scroll Lock", "Pad 7", "Pad 8", "Pad 9", "Pad -",    // 66..74
			"Pad 4", "Pad 5", "Pad 6", "Pad +", "Pad 1", "Pad 2", "Pad 3", "Pad 0", "Pad .",  // 75..83
		};
		// The block is placed by position: the first name gets code 2 and the 82nd gets 83. A name
		// left out or added shifts all names after it, which the static_assert below catches at
		// the block's end; two swapped names would pass it.
		int code = 2;
		for (const char *n : main_block)
			name[code++] = n;
		name[87] = "F11";
		name[88] = "F12";
		// Extended keys carry 128 on top of the plain scan code, as key.cpp builds them: Enter is
		// 28, so Pad Enter is 28 + 128 = 156.
		name[156] = "Pad Enter";
		name[157] = "Right Ctrl";
		name[181] = "Pad /";
		name[183] = "Print Scrn";
		name[184] = "Right Alt";
		name[197] = "Num Lock";
		name[199] = "Home";
		name[200] = "Up Arrow";
		name[201] = "Page Up";
		name[203] = "Left Arrow";
		name[205] = "Right Arrow";
		name[207] = "End";
		name[208] = "Down Arrow";
		name[209] = "Page Down";
		name[210] = "Insert";
		name[211] = "Delete";
	}
};
constexpr KeyNames key_names;
static_assert(key_names.name[83][0] == 'P' && key_names.name[84][0] == 0, "the main block ends at Pad .");

// The mouse bindings' names are localised strings 796 to 800.
constexpr int MOUSE_NAME_FIRST_ID = 796;
constexpr const char *mouse_names_english[CONTROL_MOUSE_BINDINGS] = {
	"Mouse 1", "Mouse 2", "Mouse 3", "MWheel Up", "MWheel Dn",
};
constexpr const char *axis_names[2] = {"MOUSE_AXIS_X", "MOUSE_AXIS_Y"};

struct DefaultControl {
	int text_id;
	const char *english;
	int type;
	int key;
	int mouse;
};
// Row order is the control's index and has to match ControlIndex: the eighth row, Next Weapon,
// becomes control 7, CONTROL_NEXT_WEAPON. Keys are codes of the table above, so 28 is Enter and 57
// the Spacebar; -1 leaves an input unbound.
constexpr DefaultControl default_controls[CONTROL_DEFAULT_COUNT] = {
	{807, "Fire Primary", CONTROL_HELD, -1, CONTROL_MOUSE_LEFT},
	{808, "Alternate Fire", CONTROL_HELD, -1, CONTROL_MOUSE_RIGHT},
	{147, "Use", CONTROL_ONE_SHOT, 28, -1},
	{148, "Jump", CONTROL_ONE_SHOT, 57, -1},
	{149, "Crouch", CONTROL_HELD, 46, -1},
	{809, "Holster Weapon", CONTROL_ONE_SHOT, 35, -1},
	{151, "Reload", CONTROL_ONE_SHOT, 19, -1},
	{152, "Next Weapon", CONTROL_ONE_SHOT, -1, CONTROL_WHEEL_DOWN},
	{810, "Previous Weapon", CONTROL_ONE_SHOT, -1, CONTROL_WHEEL_UP},
	{801, "Chat", CONTROL_ONE_SHOT, 20, -1},
	{802, "Team Chat", CONTROL_ONE_SHOT, 21, -1},
	{803, "Run Forward", CONTROL_HELD, 17, -1},
	{804, "Run Backwards", CONTROL_HELD, 31, -1},
	{811, "Slide Left", CONTROL_HELD, 30, -1},
	{812, "Slide Right", CONTROL_HELD, 32, -1},
	{813, "Slide Up", CONTROL_HELD, 78, -1},
	{814, "Slide Down", CONTROL_HELD, 156, -1},
	{815, "Look Down", CONTROL_HELD, 72, -1},
	{816, "Look Up", CONTROL_HELD, 80, -1},
	{817, "Turn Left", CONTROL_HELD, 75, -1},
	{818, "Turn Right", CONTROL_HELD, 77, -1},
	{156, "Message Log", CONTROL_ONE_SHOT, 50, -1},
	{819, "Multiplayer Stats", CONTROL_HELD, 15, -1},
	{820, "Quick Save", CONTROL_ONE_SHOT, 64, -1},
	{821, "Quick Load", CONTROL_ONE_SHOT, 67, -1},
	{968, "Melee Weapons", CONTROL_ONE_SHOT, 2, -1},
	{969, "Semi-Auto Weapons", CONTROL_ONE_SHOT, 3, -1},
	{970, "Heavy Weapons", CONTROL_ONE_SHOT, 4, -1},
	{971, "Explosive Weapons", CONTROL_ONE_SHOT, 5, -1},
};

const char *localised(int id, const char *english)
{
	if (hooks.localised_text) {
		const char *t = hooks.localised_text(id);
		if (t && t[0])
			return t;
	}
	return english;
}

bool chat_open()
{
	return hooks.chat_is_active && hooks.chat_is_active();
}

// Cuts a text that is too long to fit, still ending it with a zero; a null or zero-sized buffer is
// left alone.
void write_text(char *out, size_t out_size, const char *text)
{
	if (out && out_size)
		snprintf(out, out_size, "%s", text);
}

const char *key_name(int key)
{
	return key >= 0 && key < KEY_CODES ? key_names.name[key] : "";
}

const char *mouse_name(int mouse)
{
	if (mouse < 0 || mouse >= CONTROL_MOUSE_BINDINGS)
		return "";
	// Binding 3, for instance, asks for text 796 + 3 = 799 and falls back to "MWheel Up".
	return localised(MOUSE_NAME_FIRST_ID + mouse, mouse_names_english[mouse]);
}

// The limit is the number of controls added so far, not the size of the array.
bool valid_index(const ControlBindings *b, int index)
{
	return b && index >= 0 && index < b->count;
}

bool valid_key(int key)
{
	return key >= 0 && key < KEY_CODES;
}

bool valid_mouse(int mouse)
{
	return mouse >= 0 && mouse < CONTROL_MOUSE_BINDINGS;
}

// A key of a control counts unless the chat line takes it (its press is
// dropped so that it does not act once the line closes) or the console is
// open (whose closing flushes the keyboard).
bool key_counts(int key)
{
	// The chat line is tested before the console, so a typing key's press is dropped even when
	// both are open.
	if (chat_open() && control_is_typing_key(key)) {
		key_down_count(key);
		return false;
	}
	return !console_is_open();
}

// The delta is only read, not used up: until control_mouse_axes runs again, every control bound to
// that direction sees the turn, however often it is asked.
bool wheel_turned(const ControlBindings *b, int mouse)
{
	return (mouse == CONTROL_WHEEL_UP && b->wheel_delta > 0) || (mouse == CONTROL_WHEEL_DOWN && b->wheel_delta < 0);
}

} // namespace

void control_set_game_hooks(const ControlGameHooks *h)
{
	hooks = h ? *h : ControlGameHooks{};
}

void control_set_defaults(ControlBindings *b)
{
	for (ControlBinding &c : b->controls)
		c = ControlBinding{};
	b->count = 0;
	b->wheel_delta = 0;
	for (const DefaultControl &d : default_controls)
		control_add(b, localised(d.text_id, d.english), d.type, d.key, -1, d.mouse);
	// Weapon controls start unbound. Stopping at the first null keeps weapon position p at index
	// 29 + p; positions after a gap get no control. At most 29 + 32 = 61 controls are added, well
	// within the table's 128.
	if (hooks.player_weapon_name) {
		for (int p = 0; p < CONTROL_WEAPON_POSITIONS; p++) {
			const char *name = hooks.player_weapon_name(p);
			if (!name)
				break;
			control_add(b, name, CONTROL_ONE_SHOT, -1, -1, -1);
		}
	}
	b->mouse_sensitivity = CONTROL_DEFAULT_SENSITIVITY;
	for (ControlAxisMap &m : b->axis_maps)
		m = ControlAxisMap{};
	b->axis_maps[0] = {1, 0, CONTROL_AXIS_X};
	b->axis_maps[1] = {1, 0, CONTROL_AXIS_Y};
}

int control_add(ControlBindings *b, const char *name, int type, int key1, int key2, int mouse)
{
	if (b->count >= CONTROL_MAX)
		return -1;
	int index = b->count++;
	ControlBinding &c = b->controls[index];
	c.name = name;
	c.type = type;
	// The defaults are recorded here and no later binding call touches them, so they still tell
	// what the control started with.
	c.default_key1 = c.key1 = (int16_t)key1;
	c.default_key2 = c.key2 = (int16_t)key2;
	c.default_mouse = c.mouse = (int16_t)mouse;
	return index;
}

int control_count(const ControlBindings *b)
{
	return b->count;
}

// Indexes, bindings and the count stay as they are, but no control can be found by name
// afterwards, as an empty name matches nothing.
void control_clear_names(ControlBindings *b)
{
	for (ControlBinding &c : b->controls)
		c.name = "";
}

bool control_is_active(ControlBindings *b, int index, bool *pressed)
{
	// Cleared before the index check, so the caller gets a defined value for an unknown control
	// too.
	if (pressed)
		*pressed = false;
	if (!valid_index(b, index))
		return false;
	const ControlBinding &c = b->controls[index];
	bool held = c.type == CONTROL_HELD;
	bool active = false, was_pressed = false;
	// Both keys are read, so that pressing both in one frame leaves no press
	// behind to trigger the control again in the next.
	for (int key : {(int)c.key1, (int)c.key2}) {
		if (!valid_key(key) || !key_counts(key))
			continue;
		// The press count comes before the held state, so a key tapped and released between two
		// calls still triggers a held control. A one-shot control reacts to the count alone and
		// does not repeat while its key stays down.
		if (key_down_count(key) != 0)
			active = was_pressed = true;
		else if (held && key_is_down(key))
			active = true;
	}
	// A wheel turn makes the control active but leaves was_pressed false, as it is neither a key
	// press nor a click.
	if (wheel_turned(b, c.mouse)) {
		active = true;
	} else if (c.mouse >= 0 && c.mouse < MOUSE_BUTTONS) {
		if (mouse_press_count(c.mouse) > 0)
			active = was_pressed = true;
		else if (held && mouse_button_down(c.mouse))
			active = true;
	}
	if (pressed)
		*pressed = was_pressed;
	return active;
}

float control_axis_value(ControlBindings *b, int index)
{
	// This call uses up the key presses, so asking control_is_active for the same control again in
	// the frame may miss a short tap.
	if (!control_is_active(b, index))
		return 0.0f;
	const ControlBinding &c = b->controls[index];
	float total = 0.0f;
	for (int key : {(int)c.key1, (int)c.key2}) {
		if (!valid_key(key))
			continue;
		// The measurement is taken even for a key that does not count, so that
		// the next one covers only the time after it.
		float share = key_down_time(key);
		// The tests of key_counts are repeated without its dropping of the press, which
		// control_is_active has already done.
		if (!(chat_open() && control_is_typing_key(key)) && !console_is_open())
			total += share;
	}
	// A button has no measured share of the frame: held or clicked this frame
	// it is all the way down, like a key held for the whole frame; an idle
	// button adds nothing, so that a key's share is not lost to it. The same
	// holds for a wheel turned the binding's way.
	if (c.mouse >= 0 && c.mouse < MOUSE_BUTTONS) {
		if (mouse_button_down(c.mouse) || mouse_press_count(c.mouse) > 0)
			total += 1.0f;
	} else if (wheel_turned(b, c.mouse)) {
		total += 1.0f;
	}
	// Shares are summed and then limited. A key that went down 20 ms ago and was last measured 50
	// ms ago gives 20 / 50 = 0.4; with a second key at 0.7 the sum of 1.1 becomes 1.
	return total < 0.0f ? 0.0f : (total > 1.0f ? 1.0f : total);
}

void control_mouse_axes(ControlBindings *b, int out[CONTROL_AXIS_MAPS])
{
	int dx = 0, dy = 0, dz = 0;
	mouse_get_delta(&dx, &dy, &dz);
	// Kept for wheel_turned, which has no other source for the wheel's movement.
	b->wheel_delta = dz;
	for (int i = 0; i < CONTROL_AXIS_MAPS; i++) {
		const ControlAxisMap &m = b->axis_maps[i];
		int v = 0;
		if (m.enabled && m.source == CONTROL_AXIS_X)
			v = dx;
		else if (m.enabled && m.source == CONTROL_AXIS_Y)
			v = dy;
		// The movement is handed out unscaled; mouse_sensitivity is not applied here.
		out[i] = m.invert ? -v : v;
	}
}

bool control_is_typing_key(int key)
{
	// Left Ctrl (29), Pad * (55), Left Alt (56) and the function keys fall outside these ranges
	// and still trigger controls during chat, while both Shift keys (42 and 54) count as typing.
	return (key >= 1 && key <= 28) || (key >= 30 && key <= 54) || key == 57 || key == 86;
}

void control_binding_text(char *out, size_t out_size, const char *control_name, const ControlBindings *b)
{
	int index = control_find_by_text(b, control_name);
	if (index < 0) {
		write_text(out, out_size, "?");
		return;
	}
	const ControlBinding &c = b->controls[index];
	// Only the first key is shown: a control bound through key2 alone gives an empty text.
	const char *k = key_name(c.key1);
	const char *m = mouse_name(c.mouse);
	if (out && out_size)
		snprintf(out, out_size, "%s%s%s", k, k[0] && m[0] ? ", " : "", m);
}

int control_find(const ControlBindings *b, const String &name)
{
	return control_find_by_text(b, name.c_str());
}

int control_find_by_text(const ControlBindings *b, const char *name)
{
	if (!b || !name || !name[0])
		return -1;
	// When two controls share a name, the one with the lower index is found.
	for (int i = 0; i < b->count; i++) {
		if (cstr_compare_nocase(b->controls[i].name.c_str(), name) == 0)
			return i;
	}
	return -1;
}

int control_key_name(char *out, size_t out_size, int key)
{
	write_text(out, out_size, key_name(key));
	return valid_key(key) ? 0 : -1;
}

int control_mouse_name(char *out, size_t out_size, int mouse)
{
	write_text(out, out_size, mouse_name(mouse));
	return valid_mouse(mouse) ? 0 : -1;
}

int control_axis_name(char *out, size_t out_size, int axis)
{
	bool valid = axis == CONTROL_AXIS_X || axis == CONTROL_AXIS_Y;
	write_text(out, out_size, valid ? axis_names[axis] : "");
	return valid ? 0 : -1;
}

int control_key_by_name(const char *name)
{
	// Unnamed keys all share the empty name; none of them is found by it.
	if (!name || !name[0])
		return -1;
	// Key names are the fixed English ones, whatever the language, and the result is a code, not
	// the digit on the key: "1" gives 2.
	for (int key = 0; key < KEY_CODES; key++) {
		if (cstr_compare_nocase(key_names.name[key], name) == 0)
			return key;
	}
	return -1;
}

int control_mouse_by_name(const char *name)
{
	if (!name || !name[0])
		return -1;
	for (int m = 0; m < CONTROL_MOUSE_BINDINGS; m++) {
		// The comparison uses the localised names, so a translated binding is found by its
		// translation and not by the English text.
		if (cstr_compare_nocase(mouse_name(m), name) == 0)
			return m;
	}
	return -1;
}

int control_bind(ControlBindings *b, const char *control_name, const char *input_name, int slot)
{
	int index = control_find_by_text(b, control_name);
	if (index < 0)
		return -1;
	// Key names are tried first; the slot matters only for them, as a control has a single mouse
	// binding.
	int key = control_key_by_name(input_name);
	if (key >= 0)
		return control_bind_key(b, index, key, slot);
	int mouse = control_mouse_by_name(input_name);
	if (mouse >= 0)
		return control_bind_mouse(b, index, mouse);
	return -1;
}

int control_bind_key(ControlBindings *b, int index, int key, int slot)
{
	if (!valid_index(b, index) || !valid_key(key) || (slot != 0 && slot != 1))
		return -1;
	ControlBinding &c = b->controls[index];
	// A key the control already has is not moved: asking for slot 1 when it sits in slot 0 returns
	// 0, so callers should use the returned slot.
	if (c.key1 == key)
		return 0;
	if (c.key2 == key)
		return 1;
	// The key is taken from its old owners before it is stored; in the other order the loop would
	// erase the new binding as well. The key that was in the slot before is overwritten.
	for (int i = 0; i < b->count; i++) {
		ControlBinding &o = b->controls[i];
		if (o.key1 == key)
			o.key1 = -1;
		if (o.key2 == key)
			o.key2 = -1;
	}
	(slot == 0 ? c.key1 : c.key2) = (int16_t)key;
	return slot;
}

int control_bind_mouse(ControlBindings *b, int index, int mouse)
{
	if (!valid_index(b, index) || !valid_mouse(mouse))
		return -1;
	if (b->controls[index].mouse == mouse)
		return 0;
	for (int i = 0; i < b->count; i++) {
		if (b->controls[i].mouse == mouse)
			b->controls[i].mouse = -1;
	}
	b->controls[index].mouse = (int16_t)mouse;
	return 0;
}

int control_unbind(ControlBindings *b, const char *control_name)
{
	int index = control_find_by_text(b, control_name);
	if (index < 0)
		return -1;
	ControlBinding &c = b->controls[index];
	c.key1 = c.key2 = c.mouse = -1;
	return index;
}

// Unlike control_bind_key, this keeps the control's own bindings and cleans up the others around
// them. The mouse binding is handled whichever slot is given.
void control_remove_duplicates(ControlBindings *b, int index, int slot)
{
	if (!valid_index(b, index) || (slot != 0 && slot != 1))
		return;
	const ControlBinding &c = b->controls[index];
	int key = slot == 0 ? c.key1 : c.key2;
	int mouse = c.mouse;
	for (int i = 0; i < b->count; i++) {
		if (i == index)
			continue;
		ControlBinding &o = b->controls[i];
		if (key >= 0) {
			if (o.key1 == key)
				o.key1 = -1;
			if (o.key2 == key)
				o.key2 = -1;
		}
		if (mouse >= 0 && o.mouse == mouse)
			o.mouse = -1;
	}
}
