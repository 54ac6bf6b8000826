// The demo's scripted sky: standing under the hall's open sky fires a
// trigger, and a moment later its Skybox_State event turns the sky a quarter
// round about the vertical. Looking straight up, the clouds before and after
// differ; two frames before the turn agree. The frames are kept as PNG files
// (test_output_path: demo_sky_before.png, demo_sky_after.png).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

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
using e2e::read_shot;
using e2e::Shot;

// The turn comes SKY_TURN_DELAY (one second, 60 frames) after the trigger.
constexpr int SKY_FIRST_SHOT = 20, SKY_SECOND_SHOT = 40, SKY_AFTER_SHOT = 120;
int sky_frames = 0;
FILE *sky_trace = nullptr;

int look_up_at_the_sky()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&sky_frames);
	Entity *e = e2e::local_body();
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
		e2e::close_trace_and_quit(&sky_trace);
		break;
	default: break;
	}
	return ran;
}

// Mean absolute difference over the middle of the view, summed over r, g, b.
float middle_difference(const Shot &a, const Shot &b)
{
	return e2e::difference(a, b, a.w / 4, a.h / 4, 3 * a.w / 4, 3 * a.h / 4);
}
// Pins the event's angle applied as the sky's orientation: before, the angle
// was only stored, and with the sky standing still nothing turned.
TEST(DemoSky, AScriptedEventTurnsTheSky)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, look_up_at_the_sky, {"-level", "demo01"}, 120000,
				     [] { sky_trace = e2e::open_trace("sky.txt"); }));

	char axis = 0;
	float angle = 0;
	int oriented = 0;
	const std::string trace = folder.read("sky.txt");
	ASSERT_EQ(sscanf(trace.c_str(), "%c %f %d", &axis, &angle, &oriented), 3) << trace;
	EXPECT_EQ(axis, dl::SKY_TURN_AXIS[0]);
	EXPECT_FLOAT_EQ(angle, dl::SKY_TURN_DEGREES);
	EXPECT_EQ(oriented, 1);

	Shot first, second, after;
	ASSERT_TRUE(read_shot(folder, "sky_first.tga", &first, "demo_sky_before.png"));
	ASSERT_TRUE(read_shot(folder, "sky_second.tga", &second));
	ASSERT_TRUE(read_shot(folder, "sky_after.tga", &after, "demo_sky_after.png"));
	// The view shows the sky: mostly blue.
	float mean[3];
	first.mean(first.w / 4, first.h / 4, 3 * first.w / 4, 3 * first.h / 4, mean);
	EXPECT_GT(mean[2], mean[0] + 30.0f) << "looking at the sky";
	const float still = middle_difference(first, second), turned = middle_difference(first, after);
	printf("sky: %.1f between two frames before the turn, %.1f across it\n", still, turned);
	EXPECT_GT(turned, 10.0f) << "the clouds moved with the sky";
	EXPECT_GT(turned, 3.0f * still);
}

// Fog close around the eye hides the level but not its sky: the sky room is
// drawn without the level's fog and out to the view's own far clip. Before,
// the level's fog and its far clip lay over the sky pass too, and the view
// looking up showed the fog's colour alone.
constexpr int FOG_CLEAR_SHOT = 20, FOG_SHOT = 30;
int fog_frames = 0;

int look_up_into_fog()
{
	if (fog_frames >= FOG_CLEAR_SHOT) {
		level_globals.fog_color = Color(255, 0, 255, 255);
		level_globals.fog_near = 0.5f;
		level_globals.fog_far = 2.0f;
		level_globals.fog_color_only = false;
	}
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&fog_frames);
	if (Entity *e = e2e::local_body()) {
		const Vector3 at = {dl::SKY_TRIGGER_POS[0], dl::SKY_TRIGGER_POS[1], dl::SKY_TRIGGER_POS[2]};
		obj_set_position(e, &at);
		e2e::aim_at(e, e->eye_pos + Vector3{0.0f, 100.0f, 1.0f});
	}
	if (frame == FOG_CLEAR_SHOT)
		gr_screenshot("fog_clear", false, 0);
	if (frame == FOG_SHOT) {
		gr_screenshot("fog_thick", false, 0);
		gamestate_set(GS_QUIT, false);
	}
	return ran;
}

TEST(DemoSky, TheSkyShowsThroughTheLevelsFog)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, look_up_into_fog, {"-level", "demo01"}, 120000));
	Shot clear, thick;
	ASSERT_TRUE(read_shot(folder, "fog_clear.tga", &clear));
	ASSERT_TRUE(read_shot(folder, "fog_thick.tga", &thick));
	// A patch of the open sky above, clear of the gun at the lower right.
	const int x0 = thick.w * 3 / 10, y0 = thick.h / 5, x1 = thick.w * 11 / 20, y1 = thick.h * 3 / 5;
	float mean[3];
	thick.mean(x0, y0, x1, y1, mean);
	EXPECT_GT(mean[2], mean[0] + 30.0f) << "the blue sky, not the fog's magenta: " << mean[0] << " " << mean[1]
					    << " " << mean[2];
	EXPECT_LT(e2e::difference(clear, thick, x0, y0, x1, y1), 3.0f) << "the same sky with and without the fog";
}

} // namespace
