// The program started on the demo data into the demo level, driven as a person
// drives it: the forward key held for 60 frames (of a 60 Hz clock) through the window's event
// queue walks the player's body ahead, and the first-person camera stays at the
// body's eye on every frame; screenshots before and after are read back. Then
// the mouse moves sideways and the view turns with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/cmdline.h"
#include "platform/plat_exit.h"
#include "platform/plat_time.h"
#include "tests/support/os_test_support.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"
#include "tests/e2e/e2e_support.h"
#include "tools/demo_level.h"
#include "tools/demo_meshes.h"

namespace {

using e2e::read_shot;
using e2e::Shot;

int frames_in_game = 0;
FILE *trace_file = nullptr;
uint32_t walk_start_ms = 0;
constexpr int FIRST_FRAME = 5;
constexpr int HELD_FRAMES = 60;
constexpr int AFTER_SHOT = FIRST_FRAME + HELD_FRAMES + 5;
constexpr int MOUSE_FRAMES = 10;

// Each frame in the level: the camera and the body's eye into the trace; a
// screenshot before the key goes down and after it comes up.
int walk_then_quit()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	// In the level, frames run on a clock of their own, one 60th of a second
	// each, so the walk covers the same ground however slow the machine is.
	const int frame = e2e::count_frame(&frames_in_game);
	const Entity *e = e2e::local_body();
	const Vector3 *cam = player_local ? camera_get_pos(player_local->camera_slot) : nullptr;
	if (trace_file && e && cam)
		fprintf(trace_file, "%d %d %f %f %f %f %f %f %f %f %f\n", frame, camera_get_mode(player_local->camera_slot),
			cam->x, cam->y, cam->z, e->eye_pos.x, e->eye_pos.y, e->eye_pos.z, e->eye_orient.fvec.x,
			e->eye_orient.fvec.y, e->eye_orient.fvec.z);
	if (frame == FIRST_FRAME) {
		gr_screenshot("walk_before", false, 0);
		walk_start_ms = plat_time_ms(); // the machine's clock, for the report only
		push_key(SDL_SCANCODE_W, true);
	} else if (frame == FIRST_FRAME + HELD_FRAMES) {
		push_key(SDL_SCANCODE_W, false);
		if (trace_file)
			fprintf(trace_file, "ms %u\n", plat_time_ms() - walk_start_ms);
	} else if (frame == AFTER_SHOT) {
		gr_screenshot("walk_after", false, 0);
	} else if (frame > AFTER_SHOT && frame <= AFTER_SHOT + MOUSE_FRAMES) {
		push_motion(400, 300, 20, 0);
	} else if (frame == AFTER_SHOT + MOUSE_FRAMES + 5) {
		e2e::close_trace_and_quit(&trace_file);
	}
	return ran;
}

// Pixels of the middle row that are clearly blue (the corridor's metal).
int bluish_in_middle_row(const Shot &s)
{
	int n = 0;
	for (int x = 0; x < s.w; x++) {
		int r, g, b;
		s.at(x, s.h / 2, &r, &g, &b);
		n += b > r + 15 ? 1 : 0;
	}
	return n;
}

TEST(DemoWalk, HeldForwardKeyWalksTheBodyAndTheEyeCarriesTheCamera)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, walk_then_quit, {"-level", "demo01"}, 60000,
				     [] { trace_file = e2e::open_trace("walk.txt"); }));

	// The per-frame trace: first person throughout, the camera at the eye.
	std::ifstream in(folder.file("walk.txt"));
	std::string line;
	std::vector<std::vector<float>> rows;
	unsigned walk_ms = 0;
	while (std::getline(in, line)) {
		if (sscanf(line.c_str(), "ms %u", &walk_ms) == 1)
			continue;
		std::vector<float> v(11);
		ASSERT_EQ(sscanf(line.c_str(), "%f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
				 &v[6], &v[7], &v[8], &v[9], &v[10]),
			  11)
			<< line;
		rows.push_back(v);
	}
	ASSERT_GE(rows.size(), size_t(FIRST_FRAME + HELD_FRAMES)) << "a trace line for every frame in the level";
	for (const std::vector<float> &r : rows) {
		SCOPED_TRACE(testing::Message() << "frame " << r[0]);
		EXPECT_EQ(r[1], float(CAMERA_FIRST_PERSON));
		EXPECT_NEAR(r[2], r[5], 1e-4f);
		EXPECT_NEAR(r[3], r[6], 1e-4f);
		EXPECT_NEAR(r[4], r[7], 1e-4f);
	}
	// The eye went ahead along its own forward direction.
	const std::vector<float> &before = rows[FIRST_FRAME - 1], &after = rows[AFTER_SHOT - 1];
	// Standing in the start room, the eye (and the camera on it) is at a
	// person's height above the floor, two fifths of the way to the ceiling.
	const demo_level::RoomPlan &start_room = demo_level::rooms[demo_level::START_ROOM];
	EXPECT_NEAR(before[3] - start_room.box.lo[1], demo_meshes::PERSON_EYE, 0.05f);
	EXPECT_NEAR((before[3] - start_room.box.lo[1]) / (start_room.box.hi[1] - start_room.box.lo[1]), 0.4f, 0.02f);
	const float ahead = (after[5] - before[5]) * before[8] + (after[6] - before[6]) * before[9] +
			    (after[7] - before[7]) * before[10];
	EXPECT_GT(ahead, 1.0f);
	const float sideways = std::hypot(after[5] - before[5] - ahead * before[8], after[7] - before[7] - ahead * before[10]);
	EXPECT_LT(sideways, 0.1f * ahead);
	RecordProperty("walked_units", std::to_string(ahead));
	// Moving the mouse sideways turned the view about the vertical.
	const std::vector<float> &turned = rows.back();
	const float heading_before = std::atan2(after[8], after[10]), heading_after = std::atan2(turned[8], turned[10]);
	float turn = std::fabs(heading_after - heading_before);
	if (turn > float(M_PI))
		turn = 2.0f * float(M_PI) - turn;
	EXPECT_GT(turn, 0.05f) << "the mouse turns the view";
	printf("the mouse turned the view by %.3f radians\n", turn);
	RecordProperty("held_ms", std::to_string(walk_ms));
	printf("walked %.2f units in %u ms (%.2f ms a frame)\n", ahead, walk_ms, walk_ms / float(HELD_FRAMES));

	Shot shot_before, shot_after;
	ASSERT_TRUE(read_shot(folder, "walk_before.tga", &shot_before, "demo_walk_before.png"));
	ASSERT_TRUE(read_shot(folder, "walk_after.tga", &shot_after, "demo_walk_after.png"));
	// From a person's eye height the middle row looks down the corridor ahead,
	// whose blue metal walls fill more of it once the player has walked up.
	const int blue_before = bluish_in_middle_row(shot_before), blue_after = bluish_in_middle_row(shot_after);
	printf("corridor walls %d -> %d pixels of the middle row\n", blue_before, blue_after);
	EXPECT_GT(2 * blue_after, 3 * blue_before) << "the corridor ahead fills more of the view";
}

} // namespace
