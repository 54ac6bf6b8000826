// The free-flying camera a player switches to from the console, flown with W
// held: it eases up to its class's top speed and holds it (the demo's
// "freelook camera": acceleration 20, top speed 10, on a camera of mass 1).
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/player/player.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace {

using e2e::game_folder;

int camera_frame = 0;
FILE *camera_trace = nullptr;

// The console opened with its key, "camera2" typed and entered, the console
// closed (each half a second after the last, while it slides); from FLY_FROM
// W is held for three seconds, the view point's place written each frame.
constexpr int OPEN_AT = 5, TYPE_AT = OPEN_AT + 30, CLOSE_AT = TYPE_AT + 40, FLY_FROM = CLOSE_AT + 30,
	      FLY_TO = FLY_FROM + 180;

void type_camera2()
{
	const SDL_Scancode line[] = {SDL_SCANCODE_C, SDL_SCANCODE_A, SDL_SCANCODE_M, SDL_SCANCODE_E,
				     SDL_SCANCODE_R, SDL_SCANCODE_A, SDL_SCANCODE_2, SDL_SCANCODE_RETURN};
	if (camera_frame == OPEN_AT || camera_frame == CLOSE_AT)
		push_tap(SDL_SCANCODE_GRAVE);
	// One key every other frame.
	const int i = camera_frame - TYPE_AT;
	if (i >= 0 && i % 2 == 0 && i / 2 < int(std::size(line)))
		push_tap(line[i / 2]);
}

int fly_the_camera()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	e2e::count_frame(&camera_frame);
	if (camera_frame == 1)
		camera_trace = e2e::open_trace("camera.txt");
	type_camera2();
	if (camera_frame == FLY_FROM || camera_frame == FLY_TO)
		push_key(SDL_SCANCODE_W, camera_frame == FLY_FROM);
	const int slot = player_local ? player_local->camera_slot : -1;
	const Entity *cam = camera_get_entity(slot);
	if (camera_trace && cam && camera_frame >= FLY_FROM)
		fprintf(camera_trace, "%d %d %.4f %.4f %.4f\n", camera_frame, camera_get_mode(slot), cam->pos.x, cam->pos.y,
			cam->pos.z);
	if (camera_frame == FLY_TO)
		e2e::close_trace_and_quit(&camera_trace);
	return ran;
}

TEST(FloatingCamera, FlownWithWItEasesUpToItsClassTopSpeedAndHoldsIt)
{
	TempDir folder;
	e2e::small_screen(folder);
	// At the hall's south end, looking north up the hall and the passage.
	ASSERT_TRUE(e2e::play_to_end(folder, fly_the_camera,
				     {"-level", "demo01", "-startpos", "1,4;1,1;1,21", "-startdir", "1,0;1,0;1,1"}, 90000));
	struct Sample {
		int frame, mode;
		Vector3 pos;
	};
	std::vector<Sample> samples;
	const std::string text = folder.read("camera.txt");
	for (const char *p = text.c_str(); *p;) {
		Sample s{};
		int used = 0;
		if (sscanf(p, "%d %d %f %f %f\n%n", &s.frame, &s.mode, &s.pos.x, &s.pos.y, &s.pos.z, &used) != 5)
			break;
		samples.push_back(s);
		p += used;
	}
	ASSERT_EQ(samples.size(), size_t(FLY_TO - FLY_FROM + 1)) << text;
	EXPECT_EQ(samples.front().mode, CAMERA_FLOATING) << "the console's camera2 set the camera floating";
	// Speed over a quarter second (15 frames) ending at the sample.
	auto speed = [&](size_t i) { return vec_dist(samples[i].pos, samples[i - 15].pos) / 0.25f; };
	// It eases in (half a second for the gap to its top speed to shrink to
	// 1/e), then holds 10 m/s.
	const float early = speed(30), late = speed(samples.size() - 1);
	printf("camera speed after 0.5 s %.2f m/s, after 3 s %.2f m/s\n", early, late);
	EXPECT_GT(early, 4.0f);
	EXPECT_LT(early, 8.0f);
	EXPECT_NEAR(late, 10.0f, 0.3f);
	// Straight ahead, where the view looked.
	EXPECT_GT(samples.back().pos.z - samples.front().pos.z, 20.0f);
}

} // namespace
