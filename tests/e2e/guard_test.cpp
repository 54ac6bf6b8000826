// The guards of the demo level, played as a person plays: standing in the hall
// facing its east wall, the player fires once; the hall guard, who stood in the
// north-west corner with its back to the hall, hears the shot, walks the
// navigation points toward it and takes the player as its target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "g_solid/gsolid.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

namespace dl = demo_level;

using e2e::game_folder;
constexpr int FIRE_AT = 10;
// Ten seconds of play after the shot at most.
constexpr int GIVE_UP_AT = FIRE_AT + 600;

int frame = 0;
Vector3 guard_start = {0, 0, 0};
int start_node = -1;
bool left_point = false;
int passed_node = -1;

// The nav point whose cylinder holds the position (horizontally), -1 none.
int nav_point_at(const Vector3 &pos)
{
	int i = 0;
	for (const dl::NavPlan &n : dl::nav_points) {
		const float dx = pos.x - n.pos[0], dz = pos.z - n.pos[2];
		if (dx * dx + dz * dz < 1.0f && std::fabs(pos.y - n.pos[1]) < 1.5f)
			return i;
		i++;
	}
	return -1;
}

// Notes where the hall guard goes; once it has passed a point and turned on
// the player (or time is up), writes what it found and quits.
int watch_the_guard()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	e2e::count_frame(&frame);
	if (frame == FIRE_AT || frame == FIRE_AT + 2)
		push_button(SDL_BUTTON_LEFT, frame == FIRE_AT);
	const Entity *g = entity_from_handle(entity_handle_by_name("hall guard"));
	const Entity *me = e2e::local_body();
	if (!g || !me) {
		gamestate_set(GS_QUIT, false);
		return ran;
	}
	if (frame == 1) {
		guard_start = g->pos;
		start_node = nav_point_at(g->pos);
	}
	if (vec_dist(g->pos, guard_start) > 1.0f)
		left_point = true;
	const int at = nav_point_at(g->pos);
	if (left_point && at >= 0 && at != start_node && passed_node < 0)
		passed_node = at;
	const bool targets_player = g->ai.target == me->handle;
	if ((passed_node >= 0 && targets_player && frame > FIRE_AT + 60) || frame == GIVE_UP_AT) {
		if (FILE *f = fopen((game_folder + "/guard.txt").c_str(), "w")) {
			fprintf(f, "%d %d %d %d %d %d\n", start_node, left_point ? 1 : 0, passed_node, targets_player ? 1 : 0,
				g->ai.mode, frame - FIRE_AT);
			fclose(f);
		}
		gamestate_set(GS_QUIT, false);
	}
	return ran;
}

TEST(DemoGuards, ShotInTheHallBringsTheHallGuardOverTheNavPoints)
{
	TempDir folder;
	e2e::small_screen(folder);
	// In the hall's south-east part, facing the east wall 4 m away.
	ASSERT_TRUE(e2e::play_to_end(folder, watch_the_guard,
				     {"-level", "demo01", "-startpos", "1,12;1,1;1,23", "-startdir", "1,1;1,0;1,0"},
				     120000, e2e::seeded<4321>));
	const std::string text = folder.read("guard.txt");
	int start = -1, left = 0, passed = -1, targets = 0, mode = 0, frames = 0;
	ASSERT_EQ(sscanf(text.c_str(), "%d %d %d %d %d %d", &start, &left, &passed, &targets, &mode, &frames), 6)
		<< text;
	EXPECT_EQ(start, dl::guards[0].nav_point) << "the guard stood on its point";
	EXPECT_EQ(left, 1) << "it left its point";
	EXPECT_GE(passed, 0) << "it passed a navigation point on the way";
	EXPECT_EQ(targets, 1) << "the player is its target";
	printf("the hall guard passed point %d and had the player as target %d frames after the shot (mode %d)\n", passed,
	       frames, mode);
}

} // namespace
