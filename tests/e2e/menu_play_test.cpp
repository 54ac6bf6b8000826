// The program started on the demo data as a person starts it, without a level,
// and driven through its menus by key presses in the window's event queue:
// the legal screen gives way to the main menu; New Game starts the demo level;
// Esc brings the menu over the game, where Save writes a typed name; the player
// walks on; Load (Enter on the newest save) puts the player back where the
// save was made; Quit ends the game, and Quit again ends the program with 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/sound/sound.h"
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
constexpr int WALK_FRAMES = 40;
constexpr int GIVE_UP_FRAMES = 20000;

void note_position(const char *what)
{
	const Entity *e = e2e::local_body();
	if (trace && e)
		fprintf(trace, "%s %f %f %f\n", what, e->pos.x, e->pos.y, e->pos.z);
}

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

// One frame of the program, then the next step of the script once the screen
// it waits for is up. At most one key goes in a frame.
int drive_menus()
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
			gr_screenshot("menu_main", false, 0);
			// The interface's numbered sounds are the demo's own.
			for (int n = 40; n <= 49; n++) {
				const SoundEntry *e = snd_lib_get_entry(n);
				fprintf(trace, "sound %d %s\n", n, e ? e->name : "none");
			}
			next({SDL_SCANCODE_N});
		}
		break;
	case 1:
		if (popup_is_active() && phase_frames > 2) {
			gr_screenshot("menu_new_game", false, 0);
			next({SDL_SCANCODE_S}); // the first level
		}
		break;
	case 2:
		if (ran == GS_IN_GAME && phase_frames > 30) {
			note_position("saved_at");
			next({SDL_SCANCODE_ESCAPE});
		}
		break;
	case 3:
		if (main_menu_open(ran) && gamestate_depth() == 2) {
			gr_screenshot("menu_in_game", false, 0);
			next({SDL_SCANCODE_S});
		}
		break;
	case 4:
		if (ran == GS_SAVE_GAME && menu_savegame_slide_in_done()) {
			std::initializer_list<SDL_Scancode> clear = {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE,
								     SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE,
								     SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE,
								     SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE};
			taps.insert(taps.end(), clear.begin(), clear.end());
			next({SDL_SCANCODE_S, SDL_SCANCODE_P, SDL_SCANCODE_O, SDL_SCANCODE_T, SDL_SCANCODE_1});
		}
		break;
	case 5:
		gr_screenshot("menu_save", false, 0);
		next({SDL_SCANCODE_RETURN});
		break;
	case 6:
		if (popup_is_active() && phase_frames > 2) {
			gr_screenshot("menu_saved", false, 0);
			next({SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE});
		}
		break;
	case 7:
		if (main_menu_open(ran))
			next({SDL_SCANCODE_ESCAPE}); // resume
		break;
	case 8:
		if (ran == GS_IN_GAME && phase_frames > 5) {
			push_key(SDL_SCANCODE_W, true);
			next();
		}
		break;
	case 9:
		if (phase_frames == WALK_FRAMES) {
			push_key(SDL_SCANCODE_W, false);
		} else if (phase_frames == WALK_FRAMES + 10) {
			note_position("walked_to");
			next({SDL_SCANCODE_ESCAPE});
		}
		break;
	case 10:
		if (main_menu_open(ran))
			next({SDL_SCANCODE_L});
		break;
	case 11:
		if (ran == GS_LOAD_GAME && menu_loadgame_slide_in_done() && phase_frames > 5) {
			gr_screenshot("menu_load", false, 0);
			next({SDL_SCANCODE_RETURN}); // on the list: the newest save
		}
		break;
	case 12:
		if (ran == GS_IN_GAME && phase_frames > 30) {
			note_position("loaded_at");
			next({SDL_SCANCODE_ESCAPE});
		}
		break;
	case 13:
		if (main_menu_open(ran))
			next({SDL_SCANCODE_Q});
		break;
	case 14:
		if (popup_is_active() && phase_frames > 2) {
			gr_screenshot("menu_end_game", false, 0);
			next({SDL_SCANCODE_Y});
		}
		break;
	case 15:
		if (main_menu_open(ran) && gamestate_depth() == 1)
			next({SDL_SCANCODE_Q});
		break;
	case 16:
		if (popup_is_active() && phase_frames > 2)
			next({SDL_SCANCODE_Y});
		break;
	default: break;
	}
	return ran;
}

bool position(const std::string &text, const char *what, float p[3])
{
	const size_t at = text.find(std::string(what) + " ");
	return at != std::string::npos && sscanf(text.c_str() + at + strlen(what), "%f %f %f", &p[0], &p[1], &p[2]) == 3;
}

TEST(MenuPlay, NewGameSaveWalkLoadAndQuitFromTheMenus)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, drive_menus, {}, 120000, [] {
		trace = e2e::open_trace("menus.txt");
		setvbuf(trace, nullptr, _IOLBF, 0);
	})) << "Quit, Yes ends the program\n"
	    << folder.read("menus.txt");
	const std::string text = folder.read("menus.txt");
	EXPECT_NE(text.find("phase 17 "), std::string::npos) << text;

	float saved[3], walked[3], loaded[3];
	ASSERT_TRUE(position(text, "saved_at", saved)) << text;
	ASSERT_TRUE(position(text, "walked_to", walked)) << text;
	ASSERT_TRUE(position(text, "loaded_at", loaded)) << text;
	const float walk = std::hypot(walked[0] - saved[0], walked[2] - saved[2]);
	EXPECT_GT(walk, 1.0f) << "the player walked away from the saved spot";
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(loaded[k], saved[k], 0.05f) << "axis " << k << ": loading puts the player back";
	EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("savegame/spot1.svl")));
	EXPECT_NE(text.find("sound 40 ui_focus.wav"), std::string::npos) << text;
	EXPECT_NE(text.find("sound 49 ui_slide_in.wav"), std::string::npos) << text;

	for (const char *name : {"menu_main", "menu_new_game", "menu_in_game", "menu_save", "menu_saved", "menu_load",
				 "menu_end_game"}) {
		Shot shot;
		ASSERT_TRUE(read_shot(folder.read(std::string(name) + ".tga"), &shot)) << name;
		shot.keep(std::string(name) + ".png");
	}
	printf("walked %.2f units; loaded %.3f from the saved spot\n", walk,
	       std::hypot(loaded[0] - saved[0], loaded[2] - saved[2]));
}

} // namespace
