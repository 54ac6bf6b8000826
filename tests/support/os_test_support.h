#pragma once
// Helpers for tests of the window, input and timer: a fake clock for the
// timer, and SDL events pushed into the window's queue as a user would make
// them (the window runs under SDL's offscreen driver).
#include <SDL.h>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ksdk/os/os.h"
#include "ksdk/os/timer.h"
#include "platform/plat_window.h"

// A clock that moves only when told to; its sleeps move it at once.
struct FakeClock {
	static inline uint64_t now = 1000000;
	static inline std::vector<int> sleeps;
	static inline uint64_t cycles_per_us = 3000;
	static uint64_t read() { return now; }
	static void sleep(int ms)
	{
		sleeps.push_back(ms);
		if (ms > 0)
			now += (uint64_t)ms * 1000;
	}
	static uint64_t cycles() { return now * cycles_per_us; }
	static void install()
	{
		now = 1000000;
		sleeps.clear();
		cycles_per_us = 3000;
		static const TimerClock c = {read, sleep, cycles};
		timer_set_clock(&c);
	}
	static void advance_ms(int ms) { now += (uint64_t)ms * 1000; }
	// Runs frames of at most 250 ms until ms of fake time have passed, so the
	// game and real clocks advance by the same amount.
	static void run_frames(int ms)
	{
		while (ms > 0) {
			int step = ms > 200 ? 200 : ms;
			advance_ms(step);
			frametime_update();
			ms -= step;
		}
	}
};

inline uint32_t test_window_id()
{
	return SDL_GetWindowID(plat_window_sdl(os_get_hwnd()));
}

inline void push_key(SDL_Scancode sc, bool down, bool repeat = false)
{
	SDL_Event e{};
	e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
	e.key.windowID = test_window_id();
	e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
	e.key.repeat = repeat ? 1 : 0;
	e.key.keysym.scancode = sc;
	SDL_PushEvent(&e);
}

inline void push_tap(SDL_Scancode sc)
{
	push_key(sc, true);
	push_key(sc, false);
}

inline void push_window_event(SDL_WindowEventID id)
{
	SDL_Event e{};
	e.type = SDL_WINDOWEVENT;
	e.window.windowID = test_window_id();
	e.window.event = (Uint8)id;
	SDL_PushEvent(&e);
}

inline void push_button(int sdl_button, bool down)
{
	SDL_Event e{};
	e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
	e.button.windowID = test_window_id();
	e.button.button = (Uint8)sdl_button;
	e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
	e.button.clicks = 1;
	SDL_PushEvent(&e);
}

inline void push_wheel(int notches)
{
	SDL_Event e{};
	e.type = SDL_MOUSEWHEEL;
	e.wheel.windowID = test_window_id();
	e.wheel.y = notches;
	e.wheel.preciseY = (float)notches;
	e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
	SDL_PushEvent(&e);
}

inline void push_motion(int x, int y, int dx = 0, int dy = 0)
{
	SDL_Event e{};
	e.type = SDL_MOUSEMOTION;
	e.motion.windowID = test_window_id();
	e.motion.x = x;
	e.motion.y = y;
	e.motion.xrel = dx;
	e.motion.yrel = dy;
	SDL_PushEvent(&e);
}

#include <gtest/gtest.h>
#include <string>

#include "platform/plat_exit.h"
#include "platform/plat_signal.h"
#include "tests/support/test_support.h"

// A game window under the offscreen driver, the timer on the fake clock, and
// the single-instance lock in a folder of the test's own.
class WindowTest : public ::testing::Test {
protected:
	TempDir runtime;
	std::string saved_runtime;
	bool had_runtime = false;

	void SetUp() override
	{
		const char *r = getenv("XDG_RUNTIME_DIR");
		had_runtime = r != nullptr;
		saved_runtime = r ? r : "";
		setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
		FakeClock::install();
		frametime_reset();
		plat_signal_clear();
		os_init("BcTest", "Bramblecort Test", true, false);
		ASSERT_NE(os_get_hwnd(), nullptr) << plat_window_error();
		timer_init();
	}
	void TearDown() override
	{
		plat_run_exit_handlers();
		timer_set_clock(nullptr);
		plat_signal_clear();
		if (had_runtime)
			setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
		else
			unsetenv("XDG_RUNTIME_DIR");
	}
};
