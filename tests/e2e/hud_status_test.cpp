// The status displays in the demo game as a person sees them: health and
// envirosuit steps in the lower left, the pistol's bar, clip and reserve in
// the lower right and its reticle at the centre; and the bomb panel the
// back room's switch opens, with its clock and keypad.
#include <gtest/gtest.h>

#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::game_folder;
using e2e::read_shot;
using e2e::Shot;


int frame = 0;

int play_and_quit()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME && ran != GS_BOMB_DEFUSE)
		return ran;
	e2e::count_frame(&frame);
	switch (frame) {
	case 10:
		gr_screenshot("status", false, 0);
		break;
	case 12:
		gamestate_set(GS_BOMB_DEFUSE, false);
		break;
	case 20:
		gr_screenshot("bomb", false, 0);
		gamestate_set(GS_QUIT, false);
		break;
	default:
		break;
	}
	return ran;
}

// Down the corridor from just short of its blast: the life before and after,
// and the screen while the arrow shows.
int walk_past_the_blast()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	e2e::count_frame(&frame);
	const Entity *e = e2e::local_body();
	static float before = 0.0f, lowest = 1000.0f;
	static int hurt_frame = -1;
	if (!e)
		return ran;
	if (frame == 3) {
		before = e->life;
		push_key(SDL_SCANCODE_W, true);
	}
	if (frame > 3 && e->life < lowest)
		lowest = e->life;
	if (hurt_frame < 0 && frame > 3 && e->life < before) {
		hurt_frame = frame;
		push_key(SDL_SCANCODE_W, false);
	}
	if (hurt_frame > 0 && frame == hurt_frame + 3)
		gr_screenshot("arrow", false, 0);
	if (frame == 150 || (hurt_frame > 0 && frame == hurt_frame + 90)) {
		gr_screenshot("faded", false, 0);
		if (FILE *f = fopen((game_folder + "/life.txt").c_str(), "w")) {
			fprintf(f, "%g %g %d\n", before, lowest, hurt_frame);
			fclose(f);
		}
		gamestate_set(GS_QUIT, false);
	}
	return ran;
}

// How many pixels of the rectangle are strongly of one hue.
int count(const Shot &s, int x0, int y0, int x1, int y1, bool (*test)(int r, int g, int b))
{
	int n = 0;
	for (int y = y0; y < y1; y++)
		for (int x = x0; x < x1; x++) {
			int r, g, b;
			s.at(x, y, &r, &g, &b);
			n += test(r, g, b);
		}
	return n;
}

bool reddish(int r, int g, int b)
{
	return r > 120 && r > g + 50 && r > b + 50;
}
// Blue over red by a margin (the empty shield over the lit floor is pale).
bool bluish(int r, int, int b)
{
	return b > r + 30;
}
bool whitish(int r, int g, int b)
{
	return r > 170 && g > 170 && b > 170;
}
bool greenish(int r, int g, int b)
{
	return g > 150 && g > r + 60 && g > b + 40;
}
// The signal light is drawn at the bar's faint alpha: green tinted.
bool green_tinted(int r, int g, int)
{
	return g > r + 20;
}

// Pins a changed layout: the demo HUD's health and envirosuit moved clear of
// the carried flag's lines and the power-up icons, and are sampled there.
TEST(HudStatus, DemoGameShowsHealthAmmunitionAndReticleAndTheBombPanel)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, play_and_quit, {"-level", "demo01"}, 90000));

	Shot status, bomb;
	ASSERT_TRUE(read_shot(folder, "status.tga", &status, "hud_status.png"));
	ASSERT_TRUE(read_shot(folder, "bomb.tga", &bomb, "hud_bomb.png"));
	ASSERT_EQ(status.w, 640);

	// The health step (a red cross) and the envirosuit step (a blue shield).
	// (They stand clear of the team games' status panel in the bottom-left
	// corner and of the carried flag and power-up icons beside it.)
	EXPECT_GT(count(status, 364, 436, 396, 468, reddish), 60) << "health image";
	EXPECT_GT(count(status, 444, 436, 476, 468, bluish), 40) << "envirosuit image";
	// The pistol's clip: the green light of a loaded clip beside the bar.
	EXPECT_GT(count(status, 598, 434, 612, 448, green_tinted), 10) << "signal light";
	// The reticle's arms around the centre.
	EXPECT_GT(count(status, 304, 224, 336, 256, whitish), 20) << "reticle";

	// The bomb panel covers the view: its clock window's lit segments.
	EXPECT_GT(count(bomb, 290, 58, 515, 96, greenish), 100) << "the clock";
}

TEST(HudStatus, CorridorBlastHurtsALittleAndFlashesItsArrowForASecond)
{
	TempDir folder;
	frame = 0;
	// In the corridor 2 m short of the box that sets the blast off, facing north.
	ASSERT_TRUE(e2e::play_to_end(folder, walk_past_the_blast,
				     {"-level", "demo01", "-startpos", "1,4;1,1;1,10", "-startdir", "1,0;1,0;1,1"}, 90000));
	float before = 0, lowest = 0;
	int hurt_frame = -1;
	ASSERT_EQ(sscanf(folder.read("life.txt").c_str(), "%f %f %d", &before, &lowest, &hurt_frame), 3);
	EXPECT_GT(hurt_frame, 0) << "the blast hurt the player";
	EXPECT_LT(lowest, before);
	EXPECT_GT(lowest, before - 30.0f) << "a little";

	Shot arrow, faded;
	ASSERT_TRUE(read_shot(folder, "arrow.tga", &arrow, "hud_damage_arrow.png"));
	ASSERT_TRUE(read_shot(folder, "faded.tga", &faded));
	// One of the four arrows around the centre is lit, and gone 1.5 s later.
	auto lit = [](const Shot &s) {
		int n = 0;
		for (const auto &c : {std::pair{320, 200}, {400, 240}, {320, 280}, {240, 240}})
			n += count(s, c.first - 16, c.second - 16, c.first + 16, c.second + 16, reddish);
		return n;
	};
	EXPECT_GT(lit(arrow), lit(faded) + 40);
}

} // namespace
