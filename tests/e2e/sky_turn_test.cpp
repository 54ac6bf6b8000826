// The demo's scripted sky: standing under the hall's open sky fires a
// trigger, and a moment later its Skybox_State event turns the sky a quarter
// round about the vertical. Looking straight up, the clouds before and after
// differ; two frames before the turn agree. The frames are kept as PNG files
// beside the test binary (demo_sky_before.png, demo_sky_after.png).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

namespace dl = demo_level;
using e2e::copy_demo_packs;
using e2e::game_folder;
using e2e::read_shot;
using e2e::root_in_game_folder;
using e2e::Shot;
using e2e::wait_exit;

constexpr uint64_t SKY_FRAME_US = 16667;
// The turn comes SKY_TURN_DELAY (one second, 60 frames) after the trigger.
constexpr int SKY_FIRST_SHOT = 20, SKY_SECOND_SHOT = 40, SKY_AFTER_SHOT = 120;
int sky_frames = 0;
FILE *sky_trace = nullptr;

int look_up_at_the_sky()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = ++sky_frames;
	if (frame == 1) {
		FakeClock::install();
		FakeClock::now = 0;
	}
	FakeClock::now += SKY_FRAME_US;
	Entity *e = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
	if (e) {
		const Vector3 at = {dl::SKY_TRIGGER_POS[0], dl::SKY_TRIGGER_POS[1], dl::SKY_TRIGGER_POS[2]};
		obj_set_position(e, &at);
		// Straight up, a little to the north so that the view has a heading.
		e2e::aim_at(e, e->eye_pos + Vector3{0.0f, 100.0f, 1.0f});
	}
	switch (frame) {
	case SKY_FIRST_SHOT: gr_screenshot("sky_first", false, 0); break;
	case SKY_SECOND_SHOT: gr_screenshot("sky_second", false, 0); break;
	case SKY_AFTER_SHOT:
		gr_screenshot("sky_after", false, 0);
		if (sky_trace)
			fprintf(sky_trace, "%c %.1f %d\n", level_globals.sky_axis, level_globals.sky_angle,
				level_globals.sky_oriented ? 1 : 0);
		if (sky_trace)
			fclose(sky_trace);
		sky_trace = nullptr;
		gamestate_set(GS_QUIT, false);
		break;
	default: break;
	}
	return ran;
}

// Mean absolute difference over the middle of the view, summed over r, g, b.
float middle_difference(const Shot &a, const Shot &b)
{
	double sum = 0;
	int n = 0;
	for (int y = a.h / 4; y < 3 * a.h / 4; y++)
		for (int x = a.w / 4; x < 3 * a.w / 4; x++, n++) {
			int c[3], d[3];
			a.at(x, y, &c[0], &c[1], &c[2]);
			b.at(x, y, &d[0], &d[1], &d[2]);
			for (int k = 0; k < 3; k++)
				sum += std::abs(c[k] - d[k]);
		}
	return float(sum / double(n));
}

// Pins the event's angle applied as the sky's orientation: before, the angle
// was only stored, and with the sky standing still nothing turned.
TEST(DemoSky, AScriptedEventTurnsTheSky)
{
	TempDir folder;
	game_folder = folder.path();
	ASSERT_TRUE(copy_demo_packs(folder));
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		engine_services.file_system_init = root_in_game_folder;
		engine_services.gamestate_process = look_up_at_the_sky;
		sky_trace = fopen((game_folder + "/sky.txt").c_str(), "w");
		e2e::run_game_then_exit(game_folder, {"-level", "demo01"});
	}
	ASSERT_EQ(wait_exit(pid, 120000), 0) << "the game ended by the quit state";

	char axis = 0;
	float angle = 0;
	int oriented = 0;
	const std::string trace = folder.read("sky.txt");
	ASSERT_EQ(sscanf(trace.c_str(), "%c %f %d", &axis, &angle, &oriented), 3) << trace;
	EXPECT_EQ(axis, dl::SKY_TURN_AXIS[0]);
	EXPECT_FLOAT_EQ(angle, dl::SKY_TURN_DEGREES);
	EXPECT_EQ(oriented, 1);

	Shot first, second, after;
	ASSERT_TRUE(read_shot(folder.read("sky_first.tga"), &first));
	ASSERT_TRUE(read_shot(folder.read("sky_second.tga"), &second));
	ASSERT_TRUE(read_shot(folder.read("sky_after.tga"), &after));
	first.save_png(std::string(BC_BINARY_DIR) + "/tests/demo_sky_before.png");
	after.save_png(std::string(BC_BINARY_DIR) + "/tests/demo_sky_after.png");
	// The view shows the sky: mostly blue.
	float mean[3];
	first.mean(first.w / 4, first.h / 4, 3 * first.w / 4, 3 * first.h / 4, mean);
	EXPECT_GT(mean[2], mean[0] + 30.0f) << "looking at the sky";
	const float still = middle_difference(first, second), turned = middle_difference(first, after);
	printf("sky: %.1f between two frames before the turn, %.1f across it\n", still, turned);
	EXPECT_GT(turned, 10.0f) << "the clouds moved with the sky";
	EXPECT_GT(turned, 3.0f * still);
}

} // namespace
