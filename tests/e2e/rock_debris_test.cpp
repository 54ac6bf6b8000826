// Pistol rounds at the training room's north wall, fired through the game's
// own input, the later ones into the craters of the earlier: the level is cut
// only at the wall, the rock cut loose lies by the craters, and every crate of
// the room still stands. (Before, a round that struck inside an earlier crater,
// beyond the wall's plane, had its hole cut at the room's lowest south-west
// corner.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "g_solid/gsolid.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

// Spots of the north wall (z = 8) high enough that no crater reaches a crate
// (a crate's top is 1 m up, 0.5 m from the wall); the second row strikes
// inside the first row's craters.
constexpr float RD_WALL_SPOTS[][3] = {{1.5f, 2.6f, 8.0f}, {3.0f, 2.6f, 8.0f}, {4.5f, 2.6f, 8.0f}, {6.0f, 2.6f, 8.0f},
				      {1.5f, 3.1f, 8.0f}, {3.0f, 3.1f, 8.0f}, {4.5f, 3.1f, 8.0f}, {6.0f, 3.1f, 8.0f}};
constexpr int RD_SHOTS = int(sizeof RD_WALL_SPOTS / sizeof RD_WALL_SPOTS[0]);
constexpr int RD_FIRE_AT = 30, RD_SHOT_EVERY = 40, RD_SETTLE = 240,
	      RD_QUIT_AT = RD_FIRE_AT + RD_SHOT_EVERY * RD_SHOTS + RD_SETTLE;
int rd_frame = 0;
FILE *rd_out = nullptr;

int rd_play()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&rd_frame);
	Entity *me = e2e::local_body();
	if (!me)
		return ran;
	const int since = frame - RD_FIRE_AT;
	if (since >= 0 && since < RD_SHOT_EVERY * RD_SHOTS) {
		const float *p = RD_WALL_SPOTS[since / RD_SHOT_EVERY];
		e2e::aim_at(me, Vector3{p[0], p[1], p[2]});
		if (since % RD_SHOT_EVERY == 10)
			push_button(SDL_BUTTON_LEFT, true);
		else if (since % RD_SHOT_EVERY == 12)
			push_button(SDL_BUTTON_LEFT, false);
	}
	if (frame == RD_QUIT_AT - 1)
		gr_screenshot("rock_after", false, 0);
	if (frame == RD_QUIT_AT) {
		const GSolid *level = level_globals.solid;
		fprintf(rd_out, "craters %d\nlevel %.3f %.3f %.3f %.3f %.3f %.3f\n", delvex_crater_count(), level->box_min.x,
			level->box_min.y, level->box_min.z, level->box_max.x, level->box_max.y, level->box_max.z);
		for (const Object *o = obj_first(); o; o = obj_next(o)) {
			if (o->flags & OF_DELETE)
				continue;
			if (o->type == OBJ_TYPE_CLUTTER)
				fprintf(rd_out, "crate %d\n", o->uid);
			else if (o->type == OBJ_TYPE_DEBRIS && static_cast<const Debris *>(o)->solid)
				fprintf(rd_out, "rock %.3f %.3f %.3f\n", o->pos.x, o->pos.y, o->pos.z);
		}
		e2e::close_trace_and_quit(&rd_out);
	}
	return ran;
}

TEST(RockDebris, RoundsAtTheTrainingWallCutOnlyTheWall)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, rd_play, {"-level", "train01"}, 120000,
				     [] { rd_out = e2e::open_trace("rock.txt"); }));
	const std::string text = folder.read("rock.txt");
	e2e::Shot shot;
	ASSERT_TRUE(e2e::read_shot(folder, "rock_after.tga", &shot, "rock_after.png"));
	int craters = 0;
	float lo[3], hi[3];
	ASSERT_EQ(sscanf(text.c_str(), "craters %d level %f %f %f %f %f %f", &craters, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1],
			 &hi[2]),
		  7)
		<< text;
	EXPECT_EQ(craters, RD_SHOTS) << "every round dug a crater\n" << text;
	// The room spans (0, 0, 0) to (8, 4, 8): craters at its north wall widen
	// the level northward only.
	for (int k = 0; k < 3; k++)
		EXPECT_GE(lo[k], -0.001f) << "a hole was cut beyond the room's south, west or floor\n" << text;
	EXPECT_GT(hi[2], 8.0f) << text;
	for (int i = 0; i < 3; i++)
		EXPECT_NE(text.find("crate " + std::to_string(demo_level::TRAINING_FIRST_TARGET_UID + i)), std::string::npos)
			<< "crate " << i << " is gone\n" << text;
	// A piece cut loose starts inside a crater (within a crater's reach, 1.35 m,
	// of a spot struck) and falls from rest; let it roll as far again.
	constexpr float REACH = 2.0f * 1.35f;
	for (size_t at = text.find("rock "); at != std::string::npos; at = text.find("rock ", at + 1)) {
		Vector3 p;
		ASSERT_EQ(sscanf(text.c_str() + at, "rock %f %f %f", &p.x, &p.y, &p.z), 3);
		float nearest = 1e9f;
		for (const float *s : RD_WALL_SPOTS)
			nearest = std::fmin(nearest, std::hypot(p.x - s[0], p.z - s[2]));
		EXPECT_LE(nearest, REACH) << "rock lies far from every crater at " << p.x << ", " << p.z;
	}
}

} // namespace
