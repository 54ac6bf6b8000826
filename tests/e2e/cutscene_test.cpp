// The radio and the hall's cutscene played as a person plays: from the
// corridor's south end the player walks north. Crossing the corridor's radio
// box, ops speaks (the radio box shows, the message log takes the line); the
// box at the hall's entrance sets off the blast and the cutscene: the camera
// is in cutscene mode for the cutscene's length, then back in first person.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/hud/hud_persona.h"
#include "gamesrc/interface/message_log.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/rand.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/jeep_place.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::game_folder;
using e2e::read_shot;
using e2e::Shot;

constexpr int GIVE_UP_AT = 1200;
constexpr int WALK_FROM = 4;
int frame_no = 0;
int radio_at = -1, cutscene_from = -1, cutscene_to = -1;
int game_ms_from = 0, game_ms_to = 0;

int walk_and_watch()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&frame_no);
	if (frame == WALK_FROM)
		push_key(SDL_SCANCODE_W, true);
	if (radio_at < 0 && hud_persona_shown() >= 0) {
		radio_at = frame;
		gr_screenshot("radio_shot", false, 0);
	}
	const int mode = player_local ? camera_get_mode(player_local->camera_slot) : -1;
	if (cutscene_from < 0 && mode == CAMERA_CUTSCENE) {
		cutscene_from = frame;
		game_ms_from = game_clock;
	}
	if (cutscene_from > 0 && frame == cutscene_from + 40)
		gr_screenshot("cutscene_shot", false, 0);
	if (cutscene_from > 0 && cutscene_to < 0 && mode != CAMERA_CUTSCENE) {
		cutscene_to = frame;
		game_ms_to = game_clock;
	}
	if ((cutscene_to > 0 && frame == cutscene_to + 10) || frame == GIVE_UP_AT) {
		if (FILE *f = fopen((game_folder + "/cutscene.txt").c_str(), "w")) {
			fprintf(f, "%d %d %d %d %d %d %d\n", radio_at, cutscene_from, cutscene_to, game_ms_to - game_ms_from,
				mode, menu_msglog_count(), cutscene_is_running() ? 1 : 0);
			for (int i = 0; i < menu_msglog_count(); i++)
				fprintf(f, "%d|%s\n", menu_msglog_entry(i).speaker, menu_msglog_entry(i).text);
			fclose(f);
		}
		gamestate_set(GS_QUIT, false);
	}
	return ran;
}

TEST(Cutscene, WalkingIntoTheHallPlaysTheRadioThenTheCutsceneAndReturnsToFirstPerson)
{
	TempDir folder;
	// In the corridor just south of its radio box, facing north.
	ASSERT_TRUE(e2e::play_to_end(folder, walk_and_watch,
				     {"-level", "demo01", "-startpos", "1,4;1,1;1,8.5", "-startdir", "1,0;1,0;1,1"},
				     200000, e2e::seeded<1234>));
	const std::string text = folder.read("cutscene.txt");
	int radio = 0, from = 0, to = 0, ms = 0, mode = 0, log_count = 0, running = 0;
	ASSERT_EQ(sscanf(text.c_str(), "%d %d %d %d %d %d %d", &radio, &from, &to, &ms, &mode, &log_count, &running), 7)
		<< text;
	EXPECT_GT(radio, WALK_FROM) << "the radio box was never shown";
	ASSERT_GT(from, radio) << "no cutscene";
	ASSERT_GT(to, from) << "the cutscene did not end";
	// Two shots: round(2.8 x 982.7238) + round(1.2 x 982.7238) ms on the game
	// clock, as seen from whole frames (the mode shows a frame after the start).
	const int expected = 2752 + 1179;
	EXPECT_NEAR(ms, expected, 3 * 17);
	EXPECT_EQ(mode, CAMERA_FIRST_PERSON);
	EXPECT_EQ(running, 0);
	EXPECT_GE(log_count, 1);
	EXPECT_NE(text.find(std::string("0|\"") + "Ops here."), std::string::npos) << text;
	Shot radio_shot, cutscene_shot;
	ASSERT_TRUE(read_shot(folder, "radio_shot.tga", &radio_shot, "cutscene_radio.png"));
	ASSERT_TRUE(read_shot(folder, "cutscene_shot.tga", &cutscene_shot, "cutscene_hall.png"));
}

// W held from the hall's doorway into the cutscene and let go while it runs:
// the body stands where it was when the cutscene started, and stays there
// when it ends. (Before, the held key's walk went on through the cutscene and
// the player came out of it about 20 m on.) Driving the jeep, the jeep stops
// as the cutscene starts. (Before, it ran on some 40 m, through the north
// passage, with the player in it, for the whole cutscene.)
struct HeldWalk {
	bool drive = false;
	int frame = 0;
	int from = -1, to = -1;
	Vector3 at_start{}, at_end{}, later{};
	float speed = 0.0f; // as the cutscene starts
} held;

// Driving: the jeep in the start room facing the corridor, the player put
// beside its door and seated by the use key once the weapon he starts with is
// in hand (the key does nothing while a weapon comes to hand), then W held.
constexpr int CUTSCENE_SEAT_AT = 70, CUTSCENE_DRIVE_FROM = 90;
constexpr Vector3 CUTSCENE_JEEP_AT = {4.0f, 1.0f, 3.0f};

int hold_w_into_the_cutscene()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	HeldWalk &h = held;
	const int frame = e2e::count_frame(&h.frame);
	Entity *body = e2e::local_body();
	Entity *jeep = h.drive ? jeep_place::the_jeep() : nullptr;
	// The medic, whom the use key would ask instead, leaves the start room.
	if (h.drive && frame == 1)
		if (Entity *medic = entity_from_handle(entity_handle_by_name(demo_level::MEDIC_NAME)))
			obj_flag_for_deletion(medic);
	if (h.drive && body && jeep && frame <= 10) {
		const Matrix3 m = jeep_place::place_jeep(jeep, CUTSCENE_JEEP_AT, 0.0f);
		jeep_place::place_facing(body, CUTSCENE_JEEP_AT + Vector3{-2.2f, 0.2f, 0.2f}.unrotated(m),
					 CUTSCENE_JEEP_AT + Vector3{-0.45f, 0.5f, 0.2f}.unrotated(m));
	}
	if (h.drive && frame == CUTSCENE_SEAT_AT)
		push_key(SDL_SCANCODE_RETURN, true);
	if (h.drive && frame == CUTSCENE_SEAT_AT + 2)
		push_key(SDL_SCANCODE_RETURN, false);
	if (frame == (h.drive ? CUTSCENE_DRIVE_FROM : WALK_FROM))
		push_key(SDL_SCANCODE_W, true);
	// What moves: the body, or the jeep it drives.
	const Entity *me = h.drive ? (body && jeep && body->host_handle == jeep->handle ? jeep : nullptr) : body;
	const bool running = cutscene_is_running();
	if (h.from < 0 && running && me) {
		h.from = frame;
		h.at_start = me->pos;
		h.speed = me->physics.vel.length();
	}
	// Let go a second into the cutscene.
	if (h.from > 0 && frame == h.from + 60)
		push_key(SDL_SCANCODE_W, false);
	if (h.from > 0 && h.to < 0 && !running && me) {
		h.to = frame;
		h.at_end = me->pos;
	}
	if ((h.to > 0 && frame == h.to + 60) || frame == GIVE_UP_AT) {
		if (me)
			h.later = me->pos;
		if (FILE *f = fopen((game_folder + "/held.txt").c_str(), "w")) {
			fprintf(f, "%d %d %f %f %f %f\n", h.from, h.to, vec_dist(h.at_start, h.at_end),
				vec_dist(h.at_end, h.later), h.at_start.z, h.speed);
			fclose(f);
		}
		gamestate_set(GS_QUIT, false);
	}
	return ran;
}

TEST(Cutscene, AKeyHeldIntoTheCutsceneAndLetGoInItLeavesThePlayerOrHisJeepWhereItWas)
{
	// What the speed carries it on as it stops, no more: the body walks in at
	// some 5 m/s and stops within 0.4 m, the jeep at some 11 m/s rolls on
	// about 3 m.
	struct Case {
		bool drive;
		const char *startpos;
		float most;
	} cases[] = {{false, "1,4;1,1;1,17", 1.0f}, {true, "1,4;1,1;1,8.5", 6.0f}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.drive ? "driving the jeep" : "walking");
		held = HeldWalk{};
		held.drive = c.drive;
		TempDir folder;
		e2e::small_screen(folder);
		ASSERT_TRUE(e2e::play_to_end(folder, hold_w_into_the_cutscene,
					     {"-level", "demo01", "-startpos", c.startpos, "-startdir", "1,0;1,0;1,1"},
					     200000, e2e::seeded<1234>));
		const std::string text = folder.read("held.txt");
		int from = 0, to = 0;
		float during = -1, after = -1, start_z = 0, speed = 0;
		ASSERT_EQ(sscanf(text.c_str(), "%d %d %f %f %f %f", &from, &to, &during, &after, &start_z, &speed), 6)
			<< text;
		ASSERT_GT(from, WALK_FROM) << "no cutscene";
		ASSERT_GT(to, from + 60) << "the cutscene ended before the key was let go";
		EXPECT_GT(speed, 3.0f) << "came in slowly";
		EXPECT_LT(during, c.most) << "went on through the cutscene from z " << start_z;
		EXPECT_LT(after, 0.05f) << "went on after the cutscene";
	}
}

} // namespace
