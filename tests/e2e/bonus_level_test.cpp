// The bonus level, started as a person starts it: from the main menu, Extras
// (E) and Glass House (G). It is a level of its own, not the demo level again:
// the glass house's moss-walled room with its three panes across the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "g_solid/gsolid.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/interface/extras.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "ksdk/gr/gr.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

int bonus_frames = 0, bonus_in_game = 0, bonus_step = 0, bonus_step_frames = 0;
FILE *bonus_trace = nullptr;
constexpr int BONUS_GIVE_UP = 20000;

int see_through_rooms()
{
	int n = 0;
	const GSolid *s = level_globals.solid;
	for (int i = 0; s && i < s->rooms.count; i++)
		n += static_cast<const Room *>(s->rooms.data[i])->see_through ? 1 : 0;
	return n;
}

int to_the_bonus_level()
{
	const int ran = gamestate_process();
	bonus_frames++;
	bonus_step_frames++;
	if (bonus_frames > BONUS_GIVE_UP) {
		e2e::close_trace_and_quit(&bonus_trace);
		return ran;
	}
	const auto next = [](SDL_Scancode key) {
		push_tap(key);
		bonus_step++;
		bonus_step_frames = 0;
	};
	if (bonus_step == 0 && ran == GS_MAIN_MENU && menu_main_slide_in_done() && !popup_is_active() &&
	    bonus_step_frames > 5)
		next(SDL_SCANCODE_E);
	else if (bonus_step == 1 && ran == GS_EXTRAS && menu_extras_slide_in_done() && bonus_step_frames > 5)
		next(SDL_SCANCODE_G);
	else if (bonus_step == 2 && ran == GS_IN_GAME && ++bonus_in_game == 30) {
		gr_screenshot("bonus_level", false, 0);
		if (bonus_trace)
			fprintf(bonus_trace, "%s|%s|%d\n", level_globals.level_filename.c_str(),
				level_globals.level_name.c_str(), see_through_rooms());
		e2e::close_trace_and_quit(&bonus_trace);
	}
	return ran;
}

TEST(BonusLevel, ExtrasStartTheGlassHouseALevelOfItsOwn)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, to_the_bonus_level, {}, 240000,
				     [] { bonus_trace = e2e::open_trace("bonus.txt"); }));
	const std::string text = folder.read("bonus.txt");
	char file[64] = "", name[64] = "";
	int panes = -1;
	ASSERT_EQ(sscanf(text.c_str(), "%63[^|]|%63[^|]|%d", file, name, &panes), 3) << text;
	EXPECT_STREQ(file, demo_level::BONUS_LEVEL_FILE);
	EXPECT_STREQ(name, demo_level::BONUS_LEVEL_NAME);
	EXPECT_EQ(panes, (int)std::size(demo_level::GLASS_HOUSE_PANES)) << "its panes of glass";
	// From its start the player looks along the room between moss walls (the
	// demo level's start room has no green).
	e2e::Shot shot;
	ASSERT_TRUE(e2e::read_shot(folder, "bonus_level.tga", &shot, "bonus_level.png"));
	int green = 0;
	for (int y = 0; y < shot.h; y++)
		for (int x = 0; x < shot.w; x++) {
			int r, g, b;
			shot.at(x, y, &r, &g, &b);
			green += g > r + 15 && g > b + 15;
		}
	EXPECT_GT(green, shot.w * shot.h / 20) << "the glass house's moss walls";
}

} // namespace
