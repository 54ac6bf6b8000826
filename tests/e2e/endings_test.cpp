// The demo level's ending and the won game's credits, played by the program:
// the warden falls in the back room, the player's view fades out and his
// ending's text rises until Esc ends the level and the main menu returns;
// then the won-game sequence shows the credits, which Esc fades out into the
// main menu again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/interface/credits.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/player/player.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

namespace dl = demo_level;

using e2e::game_folder;
// Two minutes of frames at most.
constexpr int GIVE_UP_AT = 120 * 60;

struct Ending {
	int frame = 0;
	int last_state = -1;
	std::vector<int> states;
	bool warden_found = false;
	bool text_shown = false;
	bool credits_shown = false;
	int state_frames = 0;
	bool won_game_started = false;
} run;

void finish()
{
	if (FILE *f = fopen((game_folder + "/ending.txt").c_str(), "w")) {
		fprintf(f, "%d %d %d\n", run.warden_found, run.text_shown, run.credits_shown);
		for (int s : run.states)
			fprintf(f, "%d ", s);
		fprintf(f, "\n");
		fclose(f);
	}
	gamestate_set(GS_QUIT, true);
}

int play_the_ending()
{
	const int ran = gamestate_process();
	Ending &r = run;
	e2e::count_frame(&r.frame);
	if (ran != r.last_state) {
		r.states.push_back(ran);
		r.last_state = ran;
		r.state_frames = 0;
	}
	r.state_frames++;
	if (r.frame >= GIVE_UP_AT) {
		finish();
		return ran;
	}
	switch (ran) {
	case GS_IN_GAME:
		// Settled in the level: the warden falls.
		if (r.state_frames == 30 && !r.warden_found) {
			Entity *w = entity_from_handle(entity_handle_by_name(dl::WARDEN_NAME));
			r.warden_found = w != nullptr;
			if (!w) {
				finish();
				break;
			}
			entity_damage(w, 100000.0f, -1, 0, -1);
		}
		break;
	case GS_END_GAME_TEXT:
		// Two seconds of the rising text, then Esc.
		if (r.state_frames == 120) {
			r.text_shown = std::string(endgame_text()).find("The warden has fallen.") != std::string::npos;
			push_tap(SDL_SCANCODE_ESCAPE);
		}
		break;
	case GS_MAIN_MENU:
		if (r.state_frames == 30) {
			if (!r.won_game_started) {
				r.won_game_started = true;
				gameplay_end_game();
			} else {
				finish();
			}
		}
		break;
	case GS_CREDITS:
		// Past the one-second fade-in, Esc fades them out.
		if (r.state_frames == 90) {
			r.credits_shown = std::string(credits_text()).find("Bramblecort") != std::string::npos;
			push_tap(SDL_SCANCODE_ESCAPE);
		}
		break;
	default: break;
	}
	return ran;
}

TEST(DemoEnding, WardenFallsToHisEndingThenTheWonGameShowsTheCredits)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, play_the_ending, {"-level", "demo01"}, 240000));
	const std::string text = folder.read("ending.txt");
	int found = 0, shown = 0, credits = 0;
	ASSERT_EQ(sscanf(text.c_str(), "%d %d %d", &found, &shown, &credits), 3) << text;
	EXPECT_EQ(found, 1) << "the demo level has the warden";
	EXPECT_EQ(shown, 1) << "his ending's text from the demo's endgame.tbl";
	EXPECT_EQ(credits, 1) << "the demo's credits";
	// The states in the order they ran: the level, the ending's text, the end
	// of the level, the main menu, the credits and the main menu again.
	std::vector<int> states;
	const std::string list = text.substr(text.find('\n') + 1);
	for (size_t at = 0; at < list.size();) {
		int s = 0, used = 0;
		if (sscanf(list.c_str() + at, "%d%n", &s, &used) != 1)
			break;
		states.push_back(s);
		at += (size_t)used;
	}
	std::vector<int> wanted = {GS_IN_GAME, GS_END_GAME_TEXT, GS_MAIN_MENU, GS_CREDITS, GS_MAIN_MENU};
	size_t next = 0;
	for (int s : states)
		if (next < wanted.size() && s == wanted[next])
			next++;
	EXPECT_EQ(next, wanted.size()) << list;
}

} // namespace
