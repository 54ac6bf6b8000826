// The training room as the main menu's Training starts it ("train01.bcl" on
// the demo data): three crates stand at the north wall, the player walks off
// the start and the HUD shows the hint (the fire and use keys named), and a
// crate shot with the pistol breaks, the others standing. (Before, the room was empty.)
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

constexpr int WALK_FROM = 10, WALK_TO = 40, AIM_FROM = 60, FIRE_AT = 70, SHOT_EVERY = 30, SHOTS = 6,
	      QUIT_AT = FIRE_AT + SHOT_EVERY * SHOTS + 60;
int training_frame = 0;
FILE *training_out = nullptr;
bool hint_seen = false;
std::string hint_text;

int targets_standing()
{
	int n = 0;
	for (Clutter *c = clutter_first(); c; c = clutter_next(c))
		if (!(c->flags & OF_DELETE) && c->uid >= demo_level::TRAINING_FIRST_TARGET_UID &&
		    c->uid < demo_level::TRAINING_FIRST_TARGET_UID + 3)
			n++;
	return n;
}

int train()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&training_frame);
	Entity *me = e2e::local_body();
	if (!me)
		return ran;
	if (const HudMessage *m = hud_msg_shown(); m && std::string(m->text).find("Training") == 0) {
		hint_seen = true;
		hint_text = m->text;
	}
	if (frame == 2)
		fprintf(training_out, "targets_at_start %d\n", targets_standing());
	if (frame == WALK_FROM)
		push_key(SDL_SCANCODE_W, true);
	else if (frame == WALK_TO)
		push_key(SDL_SCANCODE_W, false);
	if (frame >= AIM_FROM) {
		const float *t = demo_level::TRAINING_TARGETS[1];
		e2e::aim_at(me, Vector3{t[0], t[1] + 0.5f, t[2]});
	}
	// A crate takes three of the pistol's rounds (its life 40, a round 18);
	// the firing stops once one has broken.
	const int since = frame - FIRE_AT;
	if (since >= 0 && since < SHOT_EVERY * SHOTS) {
		if (since % SHOT_EVERY == 0 && targets_standing() == 3)
			push_button(SDL_BUTTON_LEFT, true);
		else if (since % SHOT_EVERY == 2)
			push_button(SDL_BUTTON_LEFT, false);
	}
	if (frame == QUIT_AT) {
		fprintf(training_out, "hint_seen %d\ntargets_after_shot %d\n", hint_seen, targets_standing());
		fprintf(training_out, "hint %s\n", hint_text.c_str());
		e2e::close_trace_and_quit(&training_out);
	}
	return ran;
}

TEST(DemoTraining, TheRoomHasTargetsAndAHint)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, train, {"-level", "train01"}, 60000,
				     [] { training_out = e2e::open_trace("training.txt"); }));
	const std::string text = folder.read("training.txt");
	int at_start = -1, seen = 0, after = -1;
	ASSERT_EQ(sscanf(text.c_str(), "targets_at_start %d hint_seen %d targets_after_shot %d", &at_start, &seen, &after),
		  3)
		<< text;
	EXPECT_EQ(at_start, 3) << "three targets stand in the room";
	EXPECT_EQ(seen, 1) << "the hint showed: " << text;
	// The keys are named in place of their tokens.
	EXPECT_EQ(text.find("$FIRE$"), std::string::npos) << text;
	EXPECT_EQ(after, 2) << "the shot crate broke";
}

} // namespace
