/*
 * Feeds simulated key, mouse and wheel input to a table of control bindings and checks which
 * actions come out, how bindings are changed by index or by name, and what an axis control is
 * worth. Input is marked or pushed first; frame() then moves the fake clock, takes the mouse
 * snapshot and fills the axes, and the questions come last. Asking is not passive: it uses up key
 * presses and starts a new measuring span for key times, so the order of the questions is part of
 * a case. The game's side is played by three hooks that read file-scope variables, which SetUp
 * puts back before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ksdk/input/controls.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/console.h"
#include "tests/support/os_test_support.h"

namespace {

// The hooks below are lambdas that capture nothing, so what they answer has to live at file scope
// rather than in the fixture.
bool chat_open = false;
// The index is the weapon's position in the cycle; the hook answers null past the end, which marks
// a position without a weapon. The pointers it hands out last only until the vector is changed.
std::vector<std::string> weapons;
const char *(*text_source)(int) = nullptr;

// Filled by position, so the order must follow the struct's fields. With no text_source every text
// is missing, and the controls keep their English names.
const ControlGameHooks fake_hooks = {
	[] { return chat_open; },
	[](int p) { return p < (int)weapons.size() ? weapons[p].c_str() : nullptr; },
	[](int id) -> const char * { return text_source ? text_source(id) : nullptr; },
};

// The same numbers as the key column in DefaultTable: 17 is Run Forward, 46 Crouch. 33 is in no
// default binding, so a test can bind KEY_F without taking it from another control.
constexpr int KEY_W = 17, KEY_R = 19, KEY_T = 20, KEY_A = 30, KEY_F = 33, KEY_C = 46, KEY_PAD8 = 72;

// A player's bindings over a real keyboard and mouse; keys are marked the way
// the window's messages mark them, on the fake clock.
class ControlsTest : public WindowTest {
protected:
	ControlBindings b;
	// Rewritten by each frame(): one value per axis map, the mouse movement since the snapshot
	// before.
	int axes[CONTROL_AXIS_MAPS] = {};

	void SetUp() override
	{
		WindowTest::SetUp();
		// The size fixes where the mouse starts: the middle, 320,240, from which MouseAxes works
		// out its movements.
		SDL_SetWindowSize(plat_window_sdl(os_get_hwnd()), 640, 480);
		key_init(0, true, false);
		mouse_init(640, 480);
		chat_open = false;
		weapons.clear();
		text_source = nullptr;
		// The hooks go in before the defaults are set, because filling the table asks them for the
		// names and the player's weapons.
		control_set_game_hooks(&fake_hooks);
		control_set_defaults(&b);
		frame();
	}
	void TearDown() override
	{
		// An open console blocks the keys, so one left open by a failed test would spoil the next.
		if (console_is_open())
			console_close();
		control_set_game_hooks(nullptr);
		WindowTest::TearDown();
	}
	// The start of a frame: the mouse snapshot and the frame's mouse movement.
	void frame(int ms = 0)
	{
		// Time passes before the snapshot, so a key pressed just before frame(50) counts as down
		// for those 50 ms.
		FakeClock::advance_ms(ms);
		mouse_update();
		control_mouse_axes(&b, axes);
	}
	static void press(int key) { key_mark(key, true, 0); }
	static void release(int key) { key_mark(key, false, 0); }
	static void tap(int key)
	{
		press(key);
		release(key);
	}
	// Whether the control is active and whether it was pressed, as "-", "A" or "AP".
	std::string ask(int index)
	{
		// Starts as true so that a call which leaves it unwritten for an inactive control fails
		// the check below.
		bool pressed = true;
		bool active = control_is_active(&b, index, &pressed);
		EXPECT_FALSE(pressed && !active);
		return active ? (pressed ? "AP" : "A") : "-";
	}
	std::string text(const char *name)
	{
		char out[64];
		control_binding_text(out, sizeof out, name, &b);
		return out;
	}
};

TEST_F(ControlsTest, DefaultTable)
{
	struct Row {
		const char *name;
		int type, key, mouse;
	};
	// In the order of the action numbers, since row i is compared with controls[i]. Type 1 is a
	// held control and 0 a one-shot; -1 means no key or button, and mouse 3 and 4 are the wheel
	// turned up and down.
	const Row rows[CONTROL_DEFAULT_COUNT] = {
		{"Fire Primary", 1, -1, 0},     {"Alternate Fire", 1, -1, 1},   {"Use", 0, 28, -1},
		{"Jump", 0, 57, -1},            {"Crouch", 1, 46, -1},          {"Holster Weapon", 0, 35, -1},
		{"Reload", 0, 19, -1},          {"Next Weapon", 0, -1, 4},      {"Previous Weapon", 0, -1, 3},
		{"Chat", 0, 20, -1},            {"Team Chat", 0, 21, -1},       {"Run Forward", 1, 17, -1},
		{"Run Backwards", 1, 31, -1},   {"Slide Left", 1, 30, -1},      {"Slide Right", 1, 32, -1},
		{"Slide Up", 1, 78, -1},        {"Slide Down", 1, 156, -1},     {"Look Down", 1, 72, -1},
		{"Look Up", 1, 80, -1},         {"Turn Left", 1, 75, -1},       {"Turn Right", 1, 77, -1},
		{"Message Log", 0, 50, -1},     {"Multiplayer Stats", 1, 15, -1}, {"Quick Save", 0, 64, -1},
		{"Quick Load", 0, 67, -1},      {"Melee Weapons", 0, 2, -1},    {"Semi-Auto Weapons", 0, 3, -1},
		{"Heavy Weapons", 0, 4, -1},    {"Explosive Weapons", 0, 5, -1},
	};
	// Changed settings go back to the defaults.
	b.mouse_sensitivity = 0.9f;
	b.axis_maps[1].invert = 1;
	b.axis_maps[3] = {1, 1, CONTROL_AXIS_X};
	control_bind_key(&b, CONTROL_JUMP, KEY_F, 0);
	control_set_defaults(&b);
	ASSERT_EQ(control_count(&b), CONTROL_DEFAULT_COUNT);
	for (int i = 0; i < CONTROL_DEFAULT_COUNT; i++) {
		const ControlBinding &c = b.controls[i];
		EXPECT_STREQ(c.name.c_str(), rows[i].name) << i;
		EXPECT_EQ(c.type, rows[i].type) << i;
		EXPECT_EQ(c.key1, rows[i].key) << i;
		EXPECT_EQ(c.key2, -1) << i;
		EXPECT_EQ(c.mouse, rows[i].mouse) << i;
		EXPECT_EQ(c.default_key1, c.key1) << i;
		EXPECT_EQ(c.default_key2, -1) << i;
		EXPECT_EQ(c.default_mouse, c.mouse) << i;
	}
	EXPECT_FLOAT_EQ(b.mouse_sensitivity, 0.2f);
	// Each is enabled, invert, source: the first two maps follow mouse x and y, the last two are
	// off and have no source.
	const ControlAxisMap maps[4] = {{1, 0, 0}, {1, 0, 1}, {0, 0, -1}, {0, 0, -1}};
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(b.axis_maps[i].enabled, maps[i].enabled) << i;
		EXPECT_EQ(b.axis_maps[i].invert, maps[i].invert) << i;
		EXPECT_EQ(b.axis_maps[i].source, maps[i].source) << i;
	}

	// Names come from the localised texts; a missing text keeps the English one.
	text_source = [](int id) -> const char * { return id == 148 ? "Saut" : id == 796 ? "Souris 1" : ""; };
	// Control names are fetched while the table is filled, so a new text source shows in them only
	// after the defaults are set again. An empty text counts as missing, just as a null one does.
	control_set_defaults(&b);
	EXPECT_STREQ(b.controls[CONTROL_JUMP].name.c_str(), "Saut");
	EXPECT_STREQ(b.controls[CONTROL_CROUCH].name.c_str(), "Crouch");
	EXPECT_EQ(text("Fire Primary"), "Souris 1");
	EXPECT_EQ(control_mouse_by_name("souris 1"), 0);
}

TEST_F(ControlsTest, OneControlPerPlayerWeaponInCycleOrder)
{
	weapons = {"Crowbar", "Pistol", "Rocket Launcher"};
	control_set_defaults(&b);
	ASSERT_EQ(control_count(&b), CONTROL_DEFAULT_COUNT + 3);
	for (int i = 0; i < 3; i++) {
		const ControlBinding &c = b.controls[CONTROL_FIRST_WEAPON + i];
		EXPECT_EQ(c.name.c_str(), weapons[i]);
		EXPECT_EQ(c.type, CONTROL_ONE_SHOT);
		EXPECT_EQ(c.key1, -1);
		EXPECT_EQ(c.key2, -1);
		EXPECT_EQ(c.mouse, -1);
	}
	EXPECT_EQ(control_find_by_text(&b, "pistol"), CONTROL_FIRST_WEAPON + 1);
	// R is Reload's default key, so giving it to a weapon must take it from Reload.
	EXPECT_EQ(control_bind(&b, "Pistol", "R", 0), 0);
	EXPECT_EQ(b.controls[CONTROL_RELOAD].key1, -1);
	EXPECT_EQ(text("Pistol"), "R");

	// Every cycle position filled: 61 controls, the action numbers 0..60.
	weapons.assign(40, "Gun");
	control_set_defaults(&b);
	// There are 40 names but only 32 positions, so the last eight are left out: 29 + 32 = 61.
	EXPECT_EQ(control_count(&b), CONTROL_DEFAULT_COUNT + CONTROL_WEAPON_POSITIONS);
}

TEST_F(ControlsTest, TableHoldsAtMost128Controls)
{
	while (control_count(&b) < CONTROL_MAX)
		EXPECT_GE(control_add(&b, "Extra", CONTROL_HELD, -1, -1, -1), 0);
	// A refused control must leave no trace: the count stays at 128 and its name cannot be found.
	EXPECT_EQ(control_add(&b, "One Too Many", CONTROL_HELD, KEY_F, -1, -1), -1);
	EXPECT_EQ(control_count(&b), CONTROL_MAX);
	EXPECT_EQ(control_find_by_text(&b, "One Too Many"), -1);
	control_clear_names(&b);
	EXPECT_EQ(control_find_by_text(&b, "Jump"), -1);
	// An empty name must find nothing, rather than match a control whose name has been cleared.
	EXPECT_EQ(control_find(&b, String("")), -1);
}

TEST_F(ControlsTest, APressAndReleaseWithinOneFrameActsOnce)
{
	// Both keys are up again before the frame starts, so only the remembered press can make the
	// controls act. Jump is a one-shot control and Crouch a held one; both need it.
	tap(KEY_SPACE);
	tap(KEY_C);
	frame(16);
	EXPECT_EQ(ask(CONTROL_JUMP), "AP");
	EXPECT_EQ(ask(CONTROL_CROUCH), "AP");
	frame(16);
	EXPECT_EQ(ask(CONTROL_JUMP), "-");
	EXPECT_EQ(ask(CONTROL_CROUCH), "-");
}

TEST_F(ControlsTest, HeldKeys)
{
	press(KEY_W);
	press(KEY_SPACE);
	std::string forward, jump;
	// A held control stays active while its key is down and reports the press once; a one-shot
	// control is active only for the press itself, however long the key stays down.
	for (int f = 0; f < 4; f++) {
		frame(16);
		forward += ask(CONTROL_FORWARD) + " ";
		jump += ask(CONTROL_JUMP) + " ";
	}
	EXPECT_EQ(forward, "AP A A A ");
	EXPECT_EQ(jump, "AP - - - ");
	release(KEY_W);
	release(KEY_SPACE);
	frame(16);
	EXPECT_EQ(ask(CONTROL_FORWARD), "-");

	// The same key in both slots of two one-shot controls: only the first asked acts.
	control_bind_key(&b, CONTROL_RELOAD, KEY_SPACE, 1);
	EXPECT_EQ(b.controls[CONTROL_JUMP].key1, -1);
	// Unlike binding, adding a control does not take the key from its present owner, which is how
	// two controls come to share Space here.
	control_add(&b, "Also Space", CONTROL_ONE_SHOT, KEY_SPACE, -1, -1);
	tap(KEY_SPACE);
	frame(16);
	EXPECT_EQ(ask(CONTROL_RELOAD), "AP");
	// Reload's question has used up the press, so nothing is left for the second control.
	EXPECT_EQ(ask(control_count(&b) - 1), "-");
	// Both keys of one control pressed in one frame: one action, none left over.
	tap(KEY_R);
	tap(KEY_SPACE);
	frame(16);
	EXPECT_EQ(ask(CONTROL_RELOAD), "AP");
	// The question before must use up the presses of both keys; stopping at R would leave Space's
	// press to reload again in this frame.
	frame(16);
	EXPECT_EQ(ask(CONTROL_RELOAD), "-");
	EXPECT_EQ(ask(-1), "-");
	EXPECT_EQ(ask(control_count(&b)), "-");
}

TEST_F(ControlsTest, MouseButtonsAndWheel)
{
	// The right button goes down and up before the snapshot, so it is no longer held when asked
	// about, yet its click must count for this frame.
	push_button(SDL_BUTTON_LEFT, true);
	push_button(SDL_BUTTON_RIGHT, true);
	push_button(SDL_BUTTON_RIGHT, false);
	frame(16);
	EXPECT_EQ(ask(CONTROL_FIRE_PRIMARY), "AP");
	EXPECT_EQ(ask(CONTROL_ALT_FIRE), "AP");
	// Asking does not use up a click as it does a key press, so a second question in the same
	// frame gets the same answer.
	EXPECT_EQ(ask(CONTROL_FIRE_PRIMARY), "AP") << "a click counts for the whole frame";
	frame(16);
	EXPECT_EQ(ask(CONTROL_FIRE_PRIMARY), "A");
	EXPECT_EQ(ask(CONTROL_ALT_FIRE), "-");
	// A held button does not keep a one-shot control active.
	control_bind_mouse(&b, CONTROL_RELOAD, CONTROL_MOUSE_LEFT);
	EXPECT_EQ(b.controls[CONTROL_FIRE_PRIMARY].mouse, -1);
	// The left button has been down since the first frame, and its click belonged to that frame,
	// so there is no new press for a one-shot control.
	EXPECT_EQ(ask(CONTROL_RELOAD), "-");

	push_wheel(1);
	frame(16);
	// One notch is 120, positive for up.
	EXPECT_EQ(b.wheel_delta, 120);
	// A turn of the wheel makes a control active but reports no press, so the answer is A even for
	// a one-shot control.
	EXPECT_EQ(ask(CONTROL_PREV_WEAPON), "A");
	EXPECT_EQ(ask(CONTROL_NEXT_WEAPON), "-");
	push_wheel(-1);
	frame(16);
	EXPECT_EQ(ask(CONTROL_PREV_WEAPON), "-");
	EXPECT_EQ(ask(CONTROL_NEXT_WEAPON), "A");
	frame(16);
	EXPECT_EQ(ask(CONTROL_NEXT_WEAPON), "-");
}

TEST_F(ControlsTest, ConsoleOpenBlocksKeysButNotTheMouse)
{
	press(KEY_W);
	frame(16);
	EXPECT_EQ(ask(CONTROL_FORWARD), "AP");
	console_open();
	tap(KEY_SPACE);
	push_button(SDL_BUTTON_LEFT, true);
	frame(16);
	EXPECT_EQ(ask(CONTROL_FORWARD), "-");
	EXPECT_EQ(ask(CONTROL_JUMP), "-");
	EXPECT_EQ(ask(CONTROL_FIRE_PRIMARY), "AP");
	// A control with a key and a button acts through the button alone.
	control_bind_key(&b, CONTROL_FIRE_PRIMARY, KEY_W, 0);
	// No new frame has started, so the click of this frame still counts; W is also down, but its
	// binding adds nothing while the console is open.
	EXPECT_EQ(ask(CONTROL_FIRE_PRIMARY), "AP");
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_FIRE_PRIMARY), 1.0f);
	push_button(SDL_BUTTON_LEFT, false);
	frame(16);
	// W is still held and bound here, so this shows that the blocked key cannot keep the control
	// active once the button is up.
	EXPECT_EQ(ask(CONTROL_FIRE_PRIMARY), "-");
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_FIRE_PRIMARY), 0.0f);
}

TEST_F(ControlsTest, ChatLineTakesTypingKeysAndTheirPresses)
{
	chat_open = true;
	tap(KEY_R);
	tap(KEY_PAD8);
	frame(16);
	EXPECT_EQ(ask(CONTROL_RELOAD), "-");
	EXPECT_EQ(ask(CONTROL_LOOK_DOWN), "AP") << "the keypad does not type";
	chat_open = false;
	frame(16);
	EXPECT_EQ(ask(CONTROL_RELOAD), "-") << "the press typed into the line is not left over";
	tap(KEY_R);
	frame(16);
	EXPECT_EQ(ask(CONTROL_RELOAD), "AP");
}

TEST_F(ControlsTest, TypingKeys)
{
	// The cases sit on both sides of each edge: 28 types and 29 does not, 54 and 55, 57 and 58,
	// then 86 alone between 85 and 87. Enter (28) types, but Pad Enter (156) does not.
	const struct {
		int key;
		bool typing;
	} cases[] = {{0, false}, {1, true},   {28, true},  {29, false}, {30, true},  {54, true},  {55, false},
		     {56, false}, {57, true}, {58, false}, {85, false}, {86, true}, {87, false}, {156, false}};
	for (const auto &c : cases)
		EXPECT_EQ(control_is_typing_key(c.key), c.typing) << c.key;
}

TEST_F(ControlsTest, Rebinding)
{
	// Space to Crouch takes it from Jump.
	EXPECT_EQ(control_bind_key(&b, CONTROL_CROUCH, KEY_SPACE, 1), 1);
	EXPECT_EQ(b.controls[CONTROL_JUMP].key1, -1);
	EXPECT_EQ(b.controls[CONTROL_CROUCH].key1, KEY_C);
	EXPECT_EQ(b.controls[CONTROL_CROUCH].key2, KEY_SPACE);
	// Binding changes only the current keys; the defaults stay as they were.
	EXPECT_EQ(b.controls[CONTROL_JUMP].default_key1, KEY_SPACE);
	// A key the control already has stays where it is.
	EXPECT_EQ(control_bind_key(&b, CONTROL_CROUCH, KEY_SPACE, 0), 1);
	EXPECT_EQ(b.controls[CONTROL_CROUCH].key1, KEY_C);
	tap(KEY_SPACE);
	frame(16);
	EXPECT_EQ(ask(CONTROL_JUMP), "-");
	EXPECT_EQ(ask(CONTROL_CROUCH), "AP");

	// By names, case ignored.
	EXPECT_EQ(control_bind(&b, "jump", "spacebar", 0), 0);
	EXPECT_EQ(b.controls[CONTROL_CROUCH].key2, -1);
	// The slot applies to keys only. A control has a single button, so slot 1 is accepted here and
	// has no effect.
	EXPECT_EQ(control_bind(&b, "JUMP", "mwheel up", 1), 0);
	EXPECT_EQ(b.controls[CONTROL_JUMP].mouse, CONTROL_WHEEL_UP);
	EXPECT_EQ(b.controls[CONTROL_PREV_WEAPON].mouse, -1);
	EXPECT_EQ(b.controls[CONTROL_JUMP].key1, KEY_SPACE) << "a button leaves the keys alone";

	// Unknown controls, names and slots change nothing.
	ControlBindings before = b;
	// Each row has one thing wrong: an unknown, empty or null control, an unknown, empty or null
	// input, or a slot other than 0 and 1.
	const struct {
		const char *control, *input;
		int slot;
	} refused[] = {{"Jumpp", "F", 0}, {"Jump", "Hyper", 0}, {"Jump", "", 0},     {"Jump", "F", 2},
		       {"Jump", "F", -1}, {"", "F", 0},         {nullptr, "F", 0}, {"Jump", nullptr, 0}};
	for (const auto &r : refused)
		EXPECT_EQ(control_bind(&b, r.control, r.input, r.slot), -1) << (r.control ? r.control : "null");
	// The first values out of range: keys run from 0 to 255, controls up to the count less one,
	// mouse inputs from 0 to 4.
	EXPECT_EQ(control_bind_key(&b, CONTROL_JUMP, 256, 0), -1);
	EXPECT_EQ(control_bind_key(&b, control_count(&b), KEY_F, 0), -1);
	EXPECT_EQ(control_bind_mouse(&b, CONTROL_JUMP, 5), -1);
	EXPECT_EQ(control_unbind(&b, "Nothing"), -1);
	for (int i = 0; i < control_count(&b); i++) {
		EXPECT_EQ(b.controls[i].key1, before.controls[i].key1) << i;
		EXPECT_EQ(b.controls[i].key2, before.controls[i].key2) << i;
		EXPECT_EQ(b.controls[i].mouse, before.controls[i].mouse) << i;
	}

	EXPECT_EQ(control_unbind(&b, "jump"), CONTROL_JUMP);
	EXPECT_EQ(b.controls[CONTROL_JUMP].key1, -1);
	EXPECT_EQ(b.controls[CONTROL_JUMP].key2, -1);
	EXPECT_EQ(b.controls[CONTROL_JUMP].mouse, -1);

	// Duplicates written straight into the table (as a settings file may hold
	// them) are removed from every other control.
	b.controls[CONTROL_USE].key2 = KEY_W;
	b.controls[CONTROL_USE].mouse = CONTROL_MOUSE_LEFT;
	b.controls[CONTROL_CROUCH].key1 = KEY_W;
	// The control named in the call keeps its inputs and the others lose theirs. W goes from Use's
	// second slot and from Crouch's first, so both slots are searched.
	control_remove_duplicates(&b, CONTROL_FORWARD, 0);
	EXPECT_EQ(b.controls[CONTROL_FORWARD].key1, KEY_W);
	EXPECT_EQ(b.controls[CONTROL_USE].key2, -1);
	EXPECT_EQ(b.controls[CONTROL_CROUCH].key1, -1);
	EXPECT_EQ(b.controls[CONTROL_USE].mouse, CONTROL_MOUSE_LEFT) << "Run Forward has no button";
	// The same button is now settled the other way: Use is named, so Use keeps it and Fire Primary
	// loses it.
	control_remove_duplicates(&b, CONTROL_USE, 0);
	EXPECT_EQ(b.controls[CONTROL_FIRE_PRIMARY].mouse, -1);
	EXPECT_EQ(b.controls[CONTROL_USE].mouse, CONTROL_MOUSE_LEFT);
	EXPECT_EQ(b.controls[CONTROL_USE].key1, KEY_ENTER);
}

TEST_F(ControlsTest, BindingText)
{
	EXPECT_EQ(text("Fire Primary"), "Mouse 1");
	EXPECT_EQ(control_bind(&b, "Fire Primary", "F", 0), 0);
	// The first key comes before the button, and binding F has left Mouse 1 in place.
	EXPECT_EQ(text("fire primary"), "F, Mouse 1");
	EXPECT_EQ(text("Jump"), "Spacebar");
	control_bind(&b, "Jump", "Pad Enter", 1);
	EXPECT_EQ(text("Jump"), "Spacebar") << "the second key is not shown";
	control_unbind(&b, "Jump");
	EXPECT_EQ(text("Jump"), "");
	// A question mark means there is no such control, while an existing control with nothing bound
	// gives an empty text.
	EXPECT_EQ(text("No Such Control"), "?");
	EXPECT_EQ(text(""), "?");
	// A short buffer keeps a terminated start.
	char small[4];
	// The full text is "F, Mouse 1"; four bytes hold its first three characters and the
	// terminator.
	control_binding_text(small, sizeof small, "Fire Primary", &b);
	EXPECT_STREQ(small, "F, ");
}

TEST_F(ControlsTest, KeyMouseAndAxisNames)
{
	char name[32];
	int named = 0;
	for (int key = 0; key < 256; key++) {
		ASSERT_EQ(control_key_name(name, sizeof name, key), 0);
		// A key without a name still succeeds and gives an empty text, which cannot be looked up,
		// so it is left out of the round trip.
		if (!name[0])
			continue;
		named++;
		// Also shows that no two keys share a name, since the search would then return the other
		// key for one of them.
		EXPECT_EQ(control_key_by_name(name), key) << name;
		std::string lower = name;
		for (char &c : lower)
			c = (char)tolower((unsigned char)c);
		EXPECT_EQ(control_key_by_name(lower.c_str()), key) << name;
	}
	// 100 in all. The round trip would not notice a name that went missing; this count does.
	EXPECT_EQ(named, 82 + 2 + 16);
	const struct {
		int key;
		const char *name;
	} spots[] = {{1, ""},         {2, "1"},          {11, "0"},          {14, "Backspace"}, {16, "Q"},
		     {29, "Left Ctrl"}, {39, ";"},       {41, "`"},          {43, "\\"},        {53, "/"},
		     {55, "Pad *"},     {57, "Spacebar"}, {58, "Caps Lock"},  {68, "F10"},       {69, "Pause"},
		     {74, "Pad -"},     {82, "Pad 0"},   {83, "Pad ."},      {84, ""},          {88, "F12"},
		     {156, "Pad Enter"}, {181, "Pad /"}, {183, "Print Scrn"}, {197, "Num Lock"}, {198, ""},
		     {211, "Delete"},   {255, ""}};
	for (const auto &s : spots) {
		control_key_name(name, sizeof name, s.key);
		EXPECT_STREQ(name, s.name) << s.key;
	}
	// 0x1039 has 57, the Spacebar, in its low byte, so it would pass if the number were cut to a
	// byte. The junk shows that a refused key also clears the buffer.
	for (int bad : {-1, 256, 0x1039}) {
		strcpy(name, "junk");
		EXPECT_EQ(control_key_name(name, sizeof name, bad), -1);
		EXPECT_STREQ(name, "");
	}
	EXPECT_EQ(control_key_by_name(""), -1);
	EXPECT_EQ(control_key_by_name(nullptr), -1);
	EXPECT_EQ(control_key_by_name("Escape"), -1);

	// In the order of the mouse numbers. The wheel follows the third button, so 3 is MWheel Up and
	// there is no "Mouse 4".
	const char *mouse[] = {"Mouse 1", "Mouse 2", "Mouse 3", "MWheel Up", "MWheel Dn"};
	for (int m = 0; m < 5; m++) {
		EXPECT_EQ(control_mouse_name(name, sizeof name, m), 0);
		EXPECT_STREQ(name, mouse[m]);
		EXPECT_EQ(control_mouse_by_name(mouse[m]), m);
	}
	EXPECT_EQ(control_mouse_name(name, sizeof name, 5), -1);
	EXPECT_STREQ(name, "");
	EXPECT_EQ(control_mouse_by_name("Mouse 4"), -1);
	EXPECT_EQ(control_axis_name(name, sizeof name, 0), 0);
	EXPECT_STREQ(name, "MOUSE_AXIS_X");
	EXPECT_EQ(control_axis_name(name, sizeof name, 1), 0);
	EXPECT_STREQ(name, "MOUSE_AXIS_Y");
	EXPECT_EQ(control_axis_name(name, sizeof name, 2), -1);
	EXPECT_EQ(control_axis_name(name, sizeof name, -1), -1);
}

TEST_F(ControlsTest, MouseAxes)
{
	// A position in the window, not a distance: from 320,240 to 330,235 is 10 across and -5 down.
	push_motion(330, 235);
	push_wheel(-1);
	frame(16);
	EXPECT_EQ(axes[0], 10);
	EXPECT_EQ(axes[1], -5);
	EXPECT_EQ(axes[2], 0);
	EXPECT_EQ(axes[3], 0);
	EXPECT_EQ(b.wheel_delta, -120);

	b.axis_maps[1].invert = 1;
	b.axis_maps[2] = {1, 1, CONTROL_AXIS_X};
	b.axis_maps[3] = {1, 0, CONTROL_AXIS_NONE};
	b.axis_maps[0].enabled = 0;
	// From 330,235 to 320,245 is -10 across and 10 down. Map 0 is off and gives 0, map 1 inverts y
	// to -10, map 2 inverts x to 10, and map 3 is on but has no source, so it gives 0.
	push_motion(320, 245);
	frame(16);
	EXPECT_EQ(axes[0], 0);
	EXPECT_EQ(axes[1], -10);
	EXPECT_EQ(axes[2], 10);
	EXPECT_EQ(axes[3], 0);
	EXPECT_EQ(b.wheel_delta, 0);
}

TEST_F(ControlsTest, AxisValue)
{
	// Not active, or no such control: 0.
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_FORWARD), 0.0f);
	EXPECT_FLOAT_EQ(control_axis_value(&b, -1), 0.0f);
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_MAX), 0.0f);
	// Read only to start A's measuring span at the same moment as W's, whose span began with the
	// Run Forward reading above.
	control_axis_value(&b, CONTROL_SLIDE_LEFT); // nothing measured

	// A key's share of the time since the last reading: W down for the middle
	// quarter of 100 ms, A held for the last half of it.
	frame(25);
	// W is down for 25 of the 100 ms, a share of 0.25, and A for the last 50, a share of 0.5.
	press(KEY_W);
	frame(25);
	release(KEY_W);
	press(KEY_A);
	frame(50);
	EXPECT_NEAR(control_axis_value(&b, CONTROL_FORWARD), 0.25f, 1e-4f);
	EXPECT_NEAR(control_axis_value(&b, CONTROL_SLIDE_LEFT), 0.5f, 1e-4f);
	// The readings above ended the old span, so only these 40 ms count: A was down for all of them
	// and W for none.
	frame(40);
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_SLIDE_LEFT), 1.0f);
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_FORWARD), 0.0f);
	// Two keys add up to at most 1.
	control_bind_key(&b, CONTROL_SLIDE_LEFT, KEY_F, 1);
	press(KEY_F);
	frame(40);
	// A alone already gives 1, so F's share has to be cut off rather than added on top.
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_SLIDE_LEFT), 1.0f);
	release(KEY_A);
	release(KEY_F);

	// A held button reads 1, from the frame of its press on.
	push_button(SDL_BUTTON_LEFT, true);
	frame(16);
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_FIRE_PRIMARY), 1.0f);
	// A button is not measured as a share of time: it reads 1 for as long as it is down.
	frame(500);
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_FIRE_PRIMARY), 1.0f);
	push_button(SDL_BUTTON_LEFT, false);
	frame(16);
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_FIRE_PRIMARY), 0.0f);

	// An idle button does not hide the share of the control's key: W and the
	// middle button on Run Forward, W down for half of 100 ms.
	control_bind(&b, "Run Forward", "Mouse 3", 0);
	// Starts W's span afresh. Without it the span would reach back over the 572 ms since Run
	// Forward was last read, and 50 of 672 ms would give about 0.07 instead of 0.5.
	key_down_time(KEY_W); // the reading before
	frame(50);
	press(KEY_W);
	frame(50);
	EXPECT_NEAR(control_axis_value(&b, CONTROL_FORWARD), 0.5f, 1e-4f);
	// With W up, the full value below can come only from the button.
	release(KEY_W);
	push_button(SDL_BUTTON_MIDDLE, true);
	frame(16);
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_FORWARD), 1.0f);
	push_button(SDL_BUTTON_MIDDLE, false);

	// A wheel turned the binding's way is a full step.
	control_bind(&b, "Slide Up", "MWheel Up", 0);
	push_wheel(1);
	frame(16);
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_SLIDE_UP), 1.0f);
	// The wheel has not turned in this frame, so the step lasts for one frame only.
	frame(16);
	EXPECT_FLOAT_EQ(control_axis_value(&b, CONTROL_SLIDE_UP), 0.0f);
}

} // namespace
