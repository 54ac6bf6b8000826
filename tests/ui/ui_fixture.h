#pragma once
// The toolkit driven by a scripted mouse and keys on a driven real clock: a
// test moves the pointer, presses and releases buttons, and runs frames of
// the input pass, each advancing the clock by the milliseconds it names.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ksdk/input/key.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/ui/ui_gadgets.h"
#include "ksdk/ui/ui_system.h"

struct ScriptedMouse {
	int x = 0, y = 0;
	int frame_x = 0, frame_y = 0; // where the last frame left the pointer
	int wheel = 0;
	bool down[2] = {false, false};
	int presses[2] = {0, 0};
	int releases[2] = {0, 0};
	bool double_click[2] = {false, false};
	int clears = 0;
};
inline ScriptedMouse script;

inline const UiInputSource scripted_mouse = {
	[](int *x, int *y) {
		*x = script.x;
		*y = script.y;
	},
	[](int *dx, int *dy, int *dz) {
		*dx = script.x - script.frame_x;
		*dy = script.y - script.frame_y;
		*dz = script.wheel;
	},
	[](int b) { return b >= 0 && b < 2 && script.down[b]; },
	[](int b) { return b >= 0 && b < 2 ? script.presses[b] : 0; },
	[](int b) { return b >= 0 && b < 2 ? script.releases[b] : 0; },
	[](int b) { return b >= 0 && b < 2 && script.double_click[b]; },
	[] {
		script.clears++;
		for (int b = 0; b < 2; b++) {
			script.presses[b] = script.releases[b] = 0;
			script.double_click[b] = false;
		}
	},
};

// Every event a callback saw: (event, id).
using EventLog = std::vector<std::pair<int, int>>;

class UiTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		script = ScriptedMouse{};
		ui_set_input_source(&scripted_mouse);
		key_init(0, true, false);
		ui_init();
		ui_state.focus = nullptr;
		ui_state.left_double_allowed = ui_state.right_double_allowed = false;
		ui_state.mouse_x = ui_state.mouse_y = 0;
		ui_state.delta_x = ui_state.delta_y = ui_state.delta_z = 0;
		ui_state.mouse = UiMouseFlags{};
		ui_state.tooltip_object = nullptr;
		ui_state.tooltip_shown = false;
		for (int &s : ui_state.sound_slots)
			s = -1;
	}

	void TearDown() override
	{
		ui_destroy_all();
		ui_state.level = 0;
		ui_set_input_source(nullptr);
		ui_set_game_hooks(nullptr);
		key_shutdown();
	}

	static void move(int x, int y)
	{
		script.x = x;
		script.y = y;
	}
	static void press(int button = 0)
	{
		script.down[button] = true;
		script.presses[button]++;
	}
	static void release(int button = 0)
	{
		script.down[button] = false;
		script.releases[button]++;
	}
	// One input pass with key, then the clock runs ms on.
	static int frame(int key = 0, int ms = 0)
	{
		const int left = ui_process(key, 1);
		script.frame_x = script.x;
		script.frame_y = script.y;
		script.wheel = 0;
		for (int b = 0; b < 2; b++) {
			script.presses[b] = script.releases[b] = 0;
			script.double_click[b] = false;
		}
		if (ms > 0)
			timestamp_advance(ms);
		return left;
	}
	static void advance(int ms) { timestamp_advance(ms); }

	// A callback that logs into log and handles nothing.
	static UiCallback logger(EventLog &log)
	{
		return [&log](int e, int id) {
			log.emplace_back(e, id);
			return false;
		};
	}
	static int count(const EventLog &log, int event)
	{
		int n = 0;
		for (auto &e : log)
			n += e.first == event;
		return n;
	}
};
