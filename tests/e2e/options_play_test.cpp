// The program started on the demo data, driven by key presses into the
// options menu from the main menu: each panel's picture is taken, a value is
// changed in each (decals off, music quieter, fire on Y, difficulty up), and
// Back writes the settings file. A second start reads every value back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_options.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/ui/ui.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::read_shot;
using e2e::Shot;

FILE *trace = nullptr;
int phase = 0;
int frames = 0;
int phase_frames = 0;
std::deque<SDL_Scancode> taps;
constexpr int GIVE_UP_FRAMES = 6000;

void next(std::initializer_list<SDL_Scancode> keys = {})
{
	taps.insert(taps.end(), keys.begin(), keys.end());
	phase++;
	phase_frames = 0;
	if (trace)
		fprintf(trace, "phase %d frame %d\n", phase, frames);
}

bool main_menu_open(int ran)
{
	return ran == GS_MAIN_MENU && menu_main_slide_in_done() && !popup_is_active();
}

bool panel_shown(int ran, int panel)
{
	return ran == GS_OPTIONS && menu_options_current_panel() == panel &&
	       (int)menu_options_panel_x() == MENU_TITLEBAR_X && phase_frames > 2;
}

void note_settings(const char *when)
{
	if (!trace || !player_local)
		return;
	fprintf(trace, "%s decals %d music %.2f fire %d difficulty %d\n", when, decals_enabled, snd_get_class_volume(1),
		player_local->controls.controls[CONTROL_FIRE_PRIMARY].key1, game_get_chosen_difficulty());
}

// First start: into the options, a change in every panel, back, quit.
int change_settings()
{
	const int ran = gamestate_process();
	frames++;
	phase_frames++;
	if (!taps.empty()) {
		push_tap(taps.front());
		taps.pop_front();
		return ran;
	}
	if (frames > GIVE_UP_FRAMES) {
		gamestate_set(GS_QUIT, true);
		return ran;
	}
	switch (phase) {
	case 0:
		if (main_menu_open(ran) && phase_frames > 5) {
			note_settings("before");
			next({SDL_SCANCODE_O});
		}
		break;
	case 1:
		if (ran == GS_OPTIONS && menu_options_slide_in_done())
			next({SDL_SCANCODE_V});
		break;
	case 2:
		if (panel_shown(ran, OPTIONS_VIDEO)) {
			next({SDL_SCANCODE_D}); // decals off
		}
		break;
	case 3:
		gr_screenshot("options_video", false, 0);
		next({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_A});
		break;
	case 4:
		if (panel_shown(ran, OPTIONS_AUDIO)) {
			gr_screenshot("options_audio", false, 0);
			// The music row, three steps down.
			next({SDL_SCANCODE_TAB, SDL_SCANCODE_LEFT, SDL_SCANCODE_LEFT, SDL_SCANCODE_LEFT, SDL_SCANCODE_ESCAPE,
			      SDL_SCANCODE_C});
		}
		break;
	case 5:
		if (panel_shown(ran, OPTIONS_CONTROLS)) {
			gr_screenshot("options_controls", false, 0);
			// Change the first row's binding (fire) to Y.
			next({SDL_SCANCODE_C, SDL_SCANCODE_Y, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_G});
		}
		break;
	case 6:
		if (panel_shown(ran, OPTIONS_GAME)) {
			next({SDL_SCANCODE_RIGHT});
		}
		break;
	case 7:
		gr_screenshot("options_game", false, 0);
		note_settings("changed");
		next({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_ESCAPE});
		break;
	case 8:
		if (main_menu_open(ran) && phase_frames > 5)
			next({SDL_SCANCODE_Q});
		break;
	case 9:
		if (popup_is_active() && phase_frames > 2)
			next({SDL_SCANCODE_Y});
		break;
	default: break;
	}
	return ran;
}

// Second start: the settings as read, then quit.
int read_settings()
{
	const int ran = gamestate_process();
	frames++;
	phase_frames++;
	if (!taps.empty()) {
		push_tap(taps.front());
		taps.pop_front();
		return ran;
	}
	if (frames > GIVE_UP_FRAMES) {
		gamestate_set(GS_QUIT, true);
		return ran;
	}
	if (phase == 0 && main_menu_open(ran) && phase_frames > 5) {
		note_settings("restarted");
		next({SDL_SCANCODE_Q});
	} else if (phase == 1 && popup_is_active() && phase_frames > 2) {
		next({SDL_SCANCODE_Y});
	}
	return ran;
}

// The program from its main menu to its end, each frame driven by driver, its
// trace written line by line (what a run that stops early got stays).
::testing::AssertionResult play(const TempDir &folder, int (*driver)(), const char *trace_name)
{
	return e2e::play_to_end(folder, driver, {}, 120000, [trace_name] {
		trace = e2e::open_trace(trace_name);
		setvbuf(trace, nullptr, _IOLBF, 0);
	});
}

std::string line_of(const std::string &text, const char *what)
{
	const size_t at = text.find(std::string(what) + " ");
	return at == std::string::npos ? std::string() : text.substr(at + strlen(what) + 1, text.find('\n', at) - at - strlen(what) - 1);
}

TEST(OptionsPlay, ValuesChangedInTheOptionsMenuAreThereAfterARestart)
{
	TempDir folder;
	ASSERT_TRUE(play(folder, change_settings, "first.txt")) << folder.read("first.txt");
	const std::string first = folder.read("first.txt");
	EXPECT_NE(first.find("phase 10 "), std::string::npos) << first;
	const std::string before = line_of(first, "before");
	const std::string changed = line_of(first, "changed");
	// Y is scan code 21; the demo's difficulty starts at medium (1).
	EXPECT_EQ(changed, "decals 0 music 0.70 fire 21 difficulty 2") << first;
	EXPECT_NE(before, changed);

	ASSERT_TRUE(play(folder, read_settings, "second.txt")) << folder.read("second.txt");
	const std::string second = folder.read("second.txt");
	EXPECT_EQ(line_of(second, "restarted"), changed) << second;

	for (const char *name : {"options_video", "options_audio", "options_controls", "options_game"}) {
		Shot shot;
		ASSERT_TRUE(read_shot(folder, std::string(name) + ".tga", &shot, "play_" + std::string(name) + ".png"));
	}
}

} // namespace
