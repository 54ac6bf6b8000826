// The program started on the demo data, driven by key presses into the
// options menu from the main menu: each panel's picture is taken, a value is
// changed in each (decals off, music quieter, fire on Y, difficulty up), and
// Back writes the settings file. A second start reads every value back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

using e2e::copy_demo_packs;
using e2e::game_folder;
using e2e::read_shot;
using e2e::root_in_game_folder;
using e2e::Shot;
using e2e::wait_exit;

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

[[noreturn]] void run_in_child(int (*driver)(), const char *trace_name)
{
	engine_services.file_system_init = root_in_game_folder;
	engine_services.gamestate_process = driver;
	trace = fopen((game_folder + "/" + trace_name).c_str(), "w");
	setvbuf(trace, nullptr, _IOLBF, 0);
	e2e::run_game_then_exit(game_folder, {});
}

std::string line_of(const std::string &text, const char *what)
{
	const size_t at = text.find(std::string(what) + " ");
	return at == std::string::npos ? std::string() : text.substr(at + strlen(what) + 1, text.find('\n', at) - at - strlen(what) - 1);
}

TEST(OptionsPlay, ValuesChangedInTheOptionsMenuAreThereAfterARestart)
{
	TempDir folder;
	game_folder = folder.path();
	ASSERT_TRUE(copy_demo_packs(folder));

	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		run_in_child(change_settings, "first.txt");
	int code = wait_exit(pid, 120000);
	const std::string first = folder.read("first.txt");
	ASSERT_EQ(code, 0) << first;
	EXPECT_NE(first.find("phase 10 "), std::string::npos) << first;
	const std::string before = line_of(first, "before");
	const std::string changed = line_of(first, "changed");
	// Y is scan code 21; the demo's difficulty starts at medium (1).
	EXPECT_EQ(changed, "decals 0 music 0.70 fire 21 difficulty 2") << first;
	EXPECT_NE(before, changed);

	pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		run_in_child(read_settings, "second.txt");
	code = wait_exit(pid, 120000);
	const std::string second = folder.read("second.txt");
	ASSERT_EQ(code, 0) << second;
	EXPECT_EQ(line_of(second, "restarted"), changed) << second;

	for (const char *name : {"options_video", "options_audio", "options_controls", "options_game"}) {
		Shot shot;
		ASSERT_TRUE(read_shot(folder.read(std::string(name) + ".tga"), &shot)) << name;
		shot.save_png(std::string(BC_BINARY_DIR) + "/tests/play_" + name + ".png");
	}
}

} // namespace
