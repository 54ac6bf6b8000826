// The HUD's message line in the demo game, as a person sees it: the console's
// invulnerability word shows "Invulnerability on" centred near the top of
// the screen for four seconds of game time, and a pause in between keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gamewide/gamewide.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::game_folder;
using e2e::read_shot;
using e2e::Shot;


// Frames of 1/60 s on a clock that moves only with the frames.
constexpr int WORD_AT = 4;
constexpr int PAUSE_AT = 12;      // the Pause key, pressed and let go
constexpr int UNPAUSE_AT = 330;   // after 5 s of real time paused
constexpr int KEPT_AT = 340;      // 14 frames of game time after the word
constexpr int GONE_AT = KEPT_AT + 240; // 4 s later
int frame = 0;
bool was_paused = false;

int play_and_quit()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	e2e::count_frame(&frame);
	switch (frame) {
	case 3:
		gr_screenshot("hud_before", false, 0);
		break;
	case WORD_AT:
		console_execute("quorbanestix");
		break;
	case 10:
		gr_screenshot("hud_on", false, 0);
		break;
	case PAUSE_AT:
	case UNPAUSE_AT:
		push_key(SDL_SCANCODE_PAUSE, true);
		break;
	case PAUSE_AT + 1:
	case UNPAUSE_AT + 1:
		push_key(SDL_SCANCODE_PAUSE, false);
		break;
	case UNPAUSE_AT - 1:
		was_paused = game_is_paused();
		gr_screenshot("hud_paused", false, 0);
		break;
	case KEPT_AT:
		gr_screenshot("hud_kept", false, 0);
		break;
	case GONE_AT:
		gr_screenshot("hud_gone", false, 0);
		if (FILE *f = fopen((game_folder + "/paused.txt").c_str(), "w")) {
			fprintf(f, "%d %d\n", was_paused ? 1 : 0, game_is_paused() ? 1 : 0);
			fclose(f);
		}
		gamestate_set(GS_QUIT, false);
		break;
	default:
		break;
	}
	return ran;
}

// The pixels of the band near the top that are (nearly) white, with their bounds.
struct Bright {
	int count = 0, left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Bright bright_band(const Shot &s)
{
	Bright b;
	for (int y = 0; y < 120; y++)
		for (int x = 0; x < s.w; x++) {
			int r, g, bl;
			s.at(x, y, &r, &g, &bl);
			if (r < 180 || g < 180 || bl < 180)
				continue;
			b.count++;
			b.left = std::min(b.left, x);
			b.right = std::max(b.right, x);
			b.top = std::min(b.top, y);
			b.bottom = std::max(b.bottom, y);
		}
	return b;
}

TEST(HudMessage, ConsoleWordShowsItsMessageForFourSecondsOfGameTime)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, play_and_quit, {"-level", "demo01"}, 90000));
	EXPECT_EQ(folder.read("paused.txt"), "1 0\n") << "paused by the key, and going again";

	Shot before, on, paused, kept, gone;
	ASSERT_TRUE(read_shot(folder, "hud_before.tga", &before));
	ASSERT_TRUE(read_shot(folder, "hud_on.tga", &on, "hud_message_on.png"));
	ASSERT_TRUE(read_shot(folder, "hud_paused.tga", &paused, "hud_message_paused.png"));
	ASSERT_TRUE(read_shot(folder, "hud_kept.tga", &kept));
	ASSERT_TRUE(read_shot(folder, "hud_gone.tga", &gone));

	// The level's top band holds no white of its own; the message's glyphs do.
	const Bright base = bright_band(before), shown = bright_band(on), still = bright_band(kept),
		     after = bright_band(gone);
	EXPECT_LT(base.count, 10);
	EXPECT_GT(shown.count, base.count + 30) << "the message is drawn";
	// Centred across the 640-pixel screen, its first line at the table's y of 40.
	EXPECT_NEAR((shown.left + shown.right) / 2.0, 320.0, 6.0);
	EXPECT_GT(shown.right - shown.left, 60) << "a line of text, not a dot";
	EXPECT_NEAR(shown.top, 41, 4);
	EXPECT_LT(shown.bottom, 60);
	EXPECT_GT(still.count, base.count + 30) << "the pause kept it on screen";
	EXPECT_LT(after.count, base.count + 10) << "gone 4 s of game time later";
}

} // namespace
