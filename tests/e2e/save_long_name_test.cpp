// A save whose name is longer than the save screen's name entry holds (the
// list shows names of up to 259 characters; the entry keeps 31): picked from
// the list on the save screen and saved, it asks whether to replace the save
// and writes to its own file, not to a new one under the cut name. Driven by
// key presses on the demo level.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/loadgame.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/sr.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace {


// 40 characters before ".svl".
constexpr const char *LONG_SAVE = "a_forty_character_long_save_name_here_ok.svl";
int long_phase = 0, long_frames = 0, long_phase_frames = 0;
std::deque<SDL_Scancode> long_taps;
FILE *long_trace = nullptr;

void long_next(std::initializer_list<SDL_Scancode> keys = {})
{
	long_taps.insert(long_taps.end(), keys.begin(), keys.end());
	long_phase++;
	long_phase_frames = 0;
}

int save_over_the_long_name()
{
	const int ran = gamestate_process();
	long_frames++;
	long_phase_frames++;
	if (!long_taps.empty()) {
		push_tap(long_taps.front());
		long_taps.pop_front();
		return ran;
	}
	if (long_frames > 20000) {
		gamestate_set(GS_QUIT, true);
		return ran;
	}
	switch (long_phase) {
	case 0:
		if (ran == GS_IN_GAME && long_phase_frames > 30) {
			// The save, made as the game makes any.
			const std::string path = std::string(game_save_folder()) + LONG_SAVE;
			if (long_trace)
				fprintf(long_trace, "made %d\n", sr_save_game(path.c_str(), player_local) ? 1 : 0);
			long_next({SDL_SCANCODE_ESCAPE});
		}
		break;
	case 1:
		if (ran == GS_MAIN_MENU && menu_main_slide_in_done() && !popup_is_active())
			long_next({SDL_SCANCODE_S});
		break;
	case 2:
		// Tab to the list (after the name, Save and Back), its one save picked;
		// S, the Save button's key, saves.
		if (ran == GS_SAVE_GAME && menu_savegame_slide_in_done() && long_phase_frames > 5)
			long_next({SDL_SCANCODE_TAB, SDL_SCANCODE_TAB, SDL_SCANCODE_TAB, SDL_SCANCODE_DOWN, SDL_SCANCODE_S});
		break;
	case 3:
		if (long_phase_frames > 10) {
			if (long_trace)
				// A yes/no question has Y (key code 21) on its second button.
				fprintf(long_trace, "asked %d name %s\n", popup_is_active() && popup_button_hotkey(1) == 21 ? 1 : 0,
					menu_savegame_name());
			// Yes, replace it.
			long_next({SDL_SCANCODE_Y});
		}
		break;
	case 4:
		if (long_phase_frames > 10) {
			if (long_trace)
				fclose(long_trace);
			long_trace = nullptr;
			gamestate_set(GS_QUIT, true);
		}
		break;
	default: break;
	}
	return ran;
}

// Pins the agreement of the list and the entry: the pick used to be cut to
// the entry's 31 characters and saved, unasked, as a new file.
TEST(SaveScreen, ASavePickedFromTheListIsSavedOverItsOwnLongName)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, save_over_the_long_name, {"-level", "demo01"}, 120000,
				     [] { long_trace = e2e::open_trace("long.txt"); }));
	const std::string trace = folder.read("long.txt");
	printf("%s", trace.c_str());
	EXPECT_NE(trace.find("made 1"), std::string::npos);
	EXPECT_NE(trace.find("asked 1"), std::string::npos) << "the replace question";

	std::vector<std::string> saves;
	for (const auto &f : std::filesystem::directory_iterator(folder.file("savegame")))
		if (f.path().extension() == ".svl")
			saves.push_back(f.path().filename().string());
	EXPECT_EQ(saves, std::vector<std::string>{LONG_SAVE}) << "no second file under a cut name";
}

} // namespace
