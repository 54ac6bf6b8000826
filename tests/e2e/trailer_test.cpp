// Extras' Show Trailer on the demo data, driven by keys as a person drives
// the menus: E opens Extras, S plays the trailer the demo data writes. The
// movie holds the program for its four seconds, and the menu comes back.
// (Before, there was no trailer: the key only printed that it was missing.)
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/interface/extras.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "platform/plat_time.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_trailer.h"

namespace {

using e2e::game_folder;
int trailer_phase = 0;
int trailer_frames = 0;
uint32_t pressed_at = 0;
uint32_t longest_gap = 0, last_frame_at = 0;

int show_the_trailer()
{
	const int ran = gamestate_process();
	const uint32_t now = plat_time_ms();
	if (trailer_phase == 2 && last_frame_at)
		longest_gap = std::max(longest_gap, now - last_frame_at);
	last_frame_at = now;
	if (++trailer_frames > 3000) {
		gamestate_set(GS_QUIT, true);
		return ran;
	}
	switch (trailer_phase) {
	case 0:
		if (ran == GS_MAIN_MENU && menu_main_slide_in_done() && !popup_is_active()) {
			push_tap(SDL_SCANCODE_E);
			trailer_phase = 1;
		}
		break;
	case 1:
		if (ran == GS_EXTRAS && menu_extras_slide_in_done()) {
			push_tap(SDL_SCANCODE_S);
			pressed_at = now;
			trailer_phase = 2;
		}
		break;
	case 2:
		// Back in Extras a second after the press.
		if (ran == GS_EXTRAS && now - pressed_at > 1000) {
			if (FILE *f = fopen((game_folder + "/trailer.txt").c_str(), "w")) {
				fprintf(f, "%u\n", longest_gap);
				fclose(f);
			}
			gamestate_set(GS_QUIT, true);
		}
		break;
	default: break;
	}
	return ran;
}

TEST(DemoExtras, ShowTrailerPlaysTheDemoTrailer)
{
	TempDir folder;
	const std::string movie = std::string("data/movies/") + EXTRAS_TRAILER_MOVIE;
	std::ifstream in(std::string(BC_BINARY_DIR) + "/" + movie, std::ios::binary);
	const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	ASSERT_FALSE(bytes.empty()) << "the demo data's trailer";
	folder.write(movie, bytes);
	ASSERT_TRUE(e2e::play_to_end(folder, show_the_trailer, {}, 120000));
	unsigned gap = 0;
	ASSERT_EQ(sscanf(folder.read("trailer.txt").c_str(), "%u", &gap), 1) << "the menu came back";
	const unsigned length_ms = 1000u * demo_trailer::FRAMES / demo_trailer::RATE;
	printf("the trailer held the menu for %u ms\n", gap);
	EXPECT_GE(gap + 300, length_ms) << "the trailer played to its end";
	EXPECT_LT(gap, length_ms + 20000);
}

} // namespace
