// The program started on the demo data into the demo level, as a person starts
// it with -level: the level loads through the real loader and its services,
// and the rooms are drawn lit from the player start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/effects/explosion.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_fire.h"
#include "gamesrc/player/player.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "g_solid/gsolid.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/cmdline.h"
#include "platform/plat_exit.h"
#include "platform/plat_time.h"
#include "tests/support/carve_check.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/os_test_support.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"
#include "tests/e2e/e2e_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::read_shot;
using e2e::Shot;

using e2e::game_folder;
int frames_in_game = 0;
constexpr int SHOT_FRAME = 5;

// After a few frames in the level: a screenshot of the frame just drawn, a
// note of what was loaded, and the quit state.
int shoot_in_game_then_quit()
{
	int ran = gamestate_process();
	if (ran != GS_IN_GAME || ++frames_in_game != SHOT_FRAME)
		return ran;
	gr_screenshot("level_shot", false, 0);
	if (FILE *f = fopen((game_folder + "/level.txt").c_str(), "w")) {
		const GSolid *s = level_globals.solid;
		int liquid = 0;
		for (GFace *face = s ? s->faces.head : nullptr; face; face = face->solid_next)
			liquid += (face->attributes.flags & FACE_LIQUID) ? 1 : 0;
		fprintf(f, "%s %d %d %d %d\n", level_current_name(), s ? s->rooms.count : -1, s ? s->faces.count : -1, liquid,
			ambient_sound_count());
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
	return ran;
}

// ---- A walk, a shot and the crater ----
//
// The person's input goes into the window's event queue as SDL events, frame
// by frame. Frames are 1/60 s of a clock that moves only with the frames and
// the random numbers start from one seed, so the same input carves the same
// crater.

// What the person does: holds the forward key from one frame to another and
// clicks the fire button at a frame (-1: never).
struct Script {
	int walk_from = 0, walk_to = 0, fire_at = -1;
};
Script script;
constexpr int GIVE_UP_AT = 600;
int walk_frame = 0;
int crater_settled_at = -1;
// The frame an explosion first showed up, and the frames after it at which
// the blast's screenshot is taken.
int blast_at = -1;
constexpr int BLAST_SHOT_AFTER = 6;
int64_t longest_carve_us = 0;
int faces_before = 0;
double volume_before = 0;
void (*real_delvex_do_frame)(float) = nullptr;

// The carve driver's work in a frame, timed by the machine's clock.
void timed_delvex_do_frame(float seconds)
{
	const auto start = std::chrono::steady_clock::now();
	real_delvex_do_frame(seconds);
	const auto us =
		std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
	longest_carve_us = std::max<int64_t>(longest_carve_us, us);
}

// Plays the script, then a second after a crater is carved (its chunks have
// fallen) notes what it finds, keeps a screenshot and the solid, and quits.
int play_script_and_quit()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const GSolid *solid = level_globals.solid;
	// From the level on, frames are counted on a clock of their own (from 0:
	// the first reading behind the machine clock's last counts whole).
	const int frame = e2e::count_frame(&walk_frame);
	if (frame == 2) {
		faces_before = solid->faces.count;
		volume_before = carve_open_volume(solid);
		gr_screenshot("before_shot", false, 0);
	}
	if (frame == script.walk_from || frame == script.walk_to)
		push_key(SDL_SCANCODE_W, frame == script.walk_from);
	if (frame == script.fire_at || frame == script.fire_at + 2)
		push_button(SDL_BUTTON_LEFT, frame == script.fire_at);
	if (blast_at < 0 && explosion_live_count() > 0)
		blast_at = frame;
	if (blast_at > 0 && frame == blast_at + BLAST_SHOT_AFTER)
		gr_screenshot("blast_shot", false, 0);
	const bool carved = delvex_crater_count() > 0 && delvex_pending_count() == 0 && delvex_stage() < 0;
	if (frame > 2 && carved && crater_settled_at < 0)
		crater_settled_at = frame;
	if ((crater_settled_at > 0 && frame == crater_settled_at + 60) || frame == GIVE_UP_AT) {
		gr_screenshot("crater_shot", false, 0);
		if (FILE *f = fopen((game_folder + "/crater.txt").c_str(), "w")) {
			const DelvexCraterPlacement *at = delvex_crater_count() > 0 ? delvex_crater_placement(0) : nullptr;
			const LevelLight *lamp = level_find_light_by_uid(demo_level::SWITCHED_LAMP_UID);
			fprintf(f, "%d %d %.4f %.4f %d %lld %s %.3f %.3f %.3f %d\n", faces_before, solid->faces.count,
				volume_before, carve_open_volume(solid), delvex_crater_count(), (long long)longest_carve_us,
				carve_check_closed(solid).empty() ? "closed" : "open", at ? at->position.x : 0.0f,
				at ? at->position.y : 0.0f, at ? at->position.z : 0.0f, lamp ? lamp->on : -1);
			fclose(f);
		}
		const std::vector<uint8_t> dump = geom_block_of_solid(level_globals.solid, 200);
		std::ofstream(game_folder + "/solid.bin", std::ios::binary)
			.write((const char *)dump.data(), (std::streamsize)dump.size());
		gamestate_set(GS_QUIT, false);
	}
	return ran;
}

TEST(DemoLevel, StartsOnTheLevelAndDrawsItsRoomsLit)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, shoot_in_game_then_quit, {"-level", "demo01"}, 60000));

	// The level that was loaded: every room of the plan, the glass pane and
	// the sky room.
	std::string level = folder.read("level.txt");
	char name[64] = "";
	int rooms = 0, faces = 0, liquid = 0, sounds = 0;
	ASSERT_EQ(sscanf(level.c_str(), "%63s %d %d %d %d", name, &rooms, &faces, &liquid, &sounds), 5) << level;
	// Its looping sounds play (on the null sound device here).
	EXPECT_EQ(sounds, int(std::size(demo_level::ambient_sounds)));
	// The pool's surface, seen from above and from below.
	EXPECT_EQ(liquid, 2);
	EXPECT_STREQ(name, demo_level::LEVEL_FILE);
	EXPECT_EQ(rooms, demo_level::ROOM_COUNT + 2);
	EXPECT_GT(faces, 500);

	Shot shot;
	ASSERT_TRUE(read_shot(folder.read("level_shot.tga"), &shot)) << "no screenshot";
	ASSERT_EQ(shot.w, 640);
	ASSERT_EQ(shot.h, 480);
	shot.keep("demo_level_start.png");

	// From the start, the view runs down the corridor into the hall. Under the
	// level's ambient light alone the stone wall would be about 45 bright; its
	// lamp lights it warm, the corridor's lamp its metal walls blue, and the
	// hall shows at the far end of the corridor through two portals. (The top
	// band would be red if the player were taken for a dead one.)
	float wall[3], corridor[3], far[3], top[3];
	shot.mean(120, 130, 250, 300, wall);
	shot.mean(280, 180, 300, 255, corridor);
	shot.mean(305, 210, 335, 250, far);
	shot.mean(100, 5, 540, 50, top);
	EXPECT_GT(wall[0], 85.0f);
	EXPECT_GT(wall[0], wall[2] + 25.0f) << "the start room's lamp is warm";
	EXPECT_GT(corridor[2], corridor[0] + 10.0f) << "the corridor's lamp is blue";
	EXPECT_GT(far[0] + far[1] + far[2], 120.0f) << "the hall is drawn beyond the corridor";
	EXPECT_LT(top[0], top[1] + 40.0f) << "no death overlay";
}

struct CraterRun {
	int faces_before = 0, faces_after = 0, craters = 0, lamp_on = -1;
	double volume_before = 0, volume_after = 0;
	float crater_at[3] = {};
	long long longest_carve_us = 0;
	std::string closed, solid;
	Shot before, after;
	// A few frames after an explosion began, when there was one.
	Shot blast;
	bool blasted = false;
};

// The program on the demo level from a start position and direction, playing
// the script.
void play(const Script &what, const char *startpos, const char *startdir, CraterRun *run)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, play_script_and_quit,
				     {"-level", "demo01", "-startpos", startpos, "-startdir", startdir}, 90000, [&what] {
					     script = what;
					     e2e::seeded<1234>();
					     real_delvex_do_frame = engine_services.delvex_do_frame;
					     engine_services.delvex_do_frame = timed_delvex_do_frame;
				     }));
	const std::string text = folder.read("crater.txt");
	char closed[16] = "";
	ASSERT_EQ(sscanf(text.c_str(), "%d %d %lf %lf %d %lld %15s %f %f %f %d", &run->faces_before, &run->faces_after,
			 &run->volume_before, &run->volume_after, &run->craters, &run->longest_carve_us, closed,
			 &run->crater_at[0], &run->crater_at[1], &run->crater_at[2], &run->lamp_on),
		  11)
		<< text;
	run->closed = closed;
	run->solid = folder.read("solid.bin");
	ASSERT_TRUE(read_shot(folder, "before_shot.tga", &run->before));
	ASSERT_TRUE(read_shot(folder, "crater_shot.tga", &run->after));
	const std::string blast = folder.read("blast_shot.tga");
	run->blasted = !blast.empty();
	if (run->blasted) {
		ASSERT_TRUE(read_shot(blast, &run->blast));
	}
}

// Pixels of fire and sparks: bright, warm and well above the blue.
// The HUD's lower band (its yellow numbers and brass rounds) is left out.
int fire_pixels(const Shot &shot)
{
	int n = 0;
	for (int y = 0; y < shot.h - 64; y++)
		for (int x = 0; x < shot.w; x++) {
			int r, g, b;
			shot.at(x, y, &r, &g, &b);
			n += r >= 220 && g >= 130 && b <= g - 30;
		}
	return n;
}

// From the start room's east side facing its west wall, 7 m away: the player
// walks towards the wall for a third of a second and fires once.
void walk_and_fire(CraterRun *run)
{
	play(Script{4, 24, 40}, "1,7;1,1;1,4", "0,1;1,0;1,0", run);
}

TEST(DemoLevel, WalksFiresAndCarvesTheWallItHits)
{
	CraterRun run;
	ASSERT_NO_FATAL_FAILURE(walk_and_fire(&run));
	run.after.keep("demo_level_crater.png");
	// One crater, carved into the rock behind the wall: more faces, more open
	// space, and the solid still closed.
	EXPECT_EQ(run.craters, 1);
	EXPECT_NEAR(run.crater_at[0], 0.0f, 0.3f) << "on the west wall";
	EXPECT_GT(run.faces_after, run.faces_before + 5);
	EXPECT_GT(run.volume_after, run.volume_before + 0.3);
	EXPECT_EQ(run.closed, "closed");
	EXPECT_EQ(run.lamp_on, 0) << "the hall's trigger was not reached";
	// Where the shot hit, the middle of the view, the lamp-lit stone has given
	// way to the darker rock of the crater.
	float mid_before[3], mid_after[3];
	run.before.mean(290, 210, 350, 270, mid_before);
	run.after.mean(290, 210, 350, 270, mid_after);
	auto sum = [](const float c[3]) { return c[0] + c[1] + c[2]; };
	EXPECT_LT(sum(mid_after), sum(mid_before) * 0.8f) << sum(mid_before) << " -> " << sum(mid_after);
	RecordProperty("longest_carve_step_us", std::to_string(run.longest_carve_us));
	printf("longest carve step in a frame: %lld us\n", run.longest_carve_us);

	// The same input again gives the same solid.
	CraterRun again;
	ASSERT_NO_FATAL_FAILURE(walk_and_fire(&again));
	EXPECT_EQ(again.faces_after, run.faces_after);
	EXPECT_TRUE(again.solid == run.solid) << "the solids differ";
}

// From the corridor, 3 m short of the hall, facing it: the player walks into
// the hall for a second. The box at the corridor's end fires: the red lamp
// comes on and the blast opens a crater in the hall's north wall.
TEST(DemoLevel, WalkingIntoTheHallSetsOffTheBlast)
{
	CraterRun run;
	ASSERT_NO_FATAL_FAILURE(play(Script{4, 64, -1}, "1,4;1,1;1,16", "1,0;1,0;1,1", &run));
	run.after.keep("demo_level_blast.png");
	EXPECT_EQ(run.lamp_on, 1);
	// A few frames after the trigger the blast's fire and sparks fill part
	// of the view, where the corridor showed none.
	ASSERT_TRUE(run.blasted) << "no explosion";
	run.blast.keep("demo_level_blast_fire.png");
	EXPECT_EQ(fire_pixels(run.before), 0);
	EXPECT_GT(fire_pixels(run.blast), 400);
	EXPECT_EQ(run.craters, 1);
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(run.crater_at[k], demo_level::BLAST_POS[k], 0.05f) << k;
	EXPECT_GT(run.volume_after, run.volume_before + 1.0);
	EXPECT_EQ(run.closed, "closed");
}

// The timing run turns the view once on the spot at the player start (one
// degree a frame) and appends its result to "timedemo.txt": the mean of the
// per-frame rates, then frames over the seconds they took and the frames held
// at the 1/120 s floor. The program then ends with exit code 0.
TEST(DemoLevel, TimedemoTurnsOnceAndWritesItsResult)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, nullptr, {"-timedemo", "demo01"}, 60000, {}, 100));

	const std::string log = folder.read("timedemo.txt");
	const size_t at = log.find("Level: demo01   Average frames per second: ");
	ASSERT_NE(at, std::string::npos) << log;
	float average = 0, low = 0, high = 0;
	ASSERT_EQ(sscanf(log.c_str() + at, "Level: demo01   Average frames per second: %f   min: %f   max: %f", &average,
			 &low, &high),
		  3)
		<< log;
	// 360 frames were measured: a run that measured none has an average of 0.
	EXPECT_GT(average, 0.0f);
	EXPECT_LE(low, average);
	EXPECT_GE(high, average);
	// By the clock: every frame but the turn's first (whose time is the
	// load's), none faster than the floor allows.
	const size_t clock_at = log.find("Frames: ", at);
	ASSERT_NE(clock_at, std::string::npos) << log;
	int frames = 0, held = 0, percent = 0;
	float seconds = 0, rate = 0;
	ASSERT_EQ(sscanf(log.c_str() + clock_at,
			 "Frames: %d in %f s   Frames per second (frames / seconds): %f   Frames held at the 120 fps "
			 "floor: %d (%d%%)",
			 &frames, &seconds, &rate, &held, &percent),
		  5)
		<< log;
	EXPECT_EQ(frames, 359);
	EXPECT_GT(seconds, 0.0f);
	EXPECT_NEAR(rate, frames / seconds, 0.01f * rate);
	// The floor sleeps the shortfall in whole milliseconds, truncated, so a
	// held frame may end up to 1 ms short of 1/120 s: 136 frames a second at
	// most, whatever the machine (the bound was 121, which a fast machine
	// passed by drawing frames in a millisecond and sleeping 7).
	EXPECT_LE(rate, 1.0f / (1.0f / 120.0f - 0.001f) + 0.5f);
	EXPECT_GE(held, 0);
	EXPECT_LE(held, frames);
}

} // namespace
