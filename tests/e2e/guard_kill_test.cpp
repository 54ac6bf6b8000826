// The pistol against the hall guard, as a player fires it: the player stands
// 1 m or 3 m in front of or behind the guard (from the guard's first facing,
// kept there as the guard moves), puts the crosshair on its chest or looks
// straight ahead at it from eye height, and pulls the trigger every half
// second. The damage table says how many rounds a guard takes: its life over
// the pistol's damage; the guard must fall within that many hits, and hardly
// a round may miss from that close. (Before, the guard's chest and head were
// drawn 0.6 above where its collision reached, and rounds at them passed
// through: none of 30 hit from 1 m at eye height.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/math/rand.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace {

using e2e::game_folder;
constexpr int SHOT_EVERY = 30;
constexpr int MAX_SHOTS = 30;

// Heights of the aim above the floor the guard stands on.
constexpr float CHEST = 1.25f;
constexpr float EYE_LEVEL = -1.0f; // straight ahead from the player's eye
struct Range {
	float distance; // metres from the guard's centre
	float side;	// +1 in front of the guard, -1 behind it
	float aim;	// CHEST or EYE_LEVEL
};
Range range;

struct Run {
	int frame = 0;
	int guard = -1;
	Vector3 dir = {0, 0, 0};
	float full_life = 0.0f;
	float guard_life = 0.0f;
	int rounds_fired = 0; // rounds that left the gun
	int hits = 0;	      // rounds that took life from the guard
	bool dead = false;
} run;

int rounds_held(const Entity *e)
{
	const int w = weapon_type_by_name("Pistol");
	return w >= 0 ? e->ai.ammo[weapon_info[w].ammo_type] + e->ai.clip[w] : 0;
}

void finish()
{
	if (FILE *f = fopen((game_folder + "/kill.txt").c_str(), "w")) {
		const int w = weapon_type_by_name("Pistol");
		fprintf(f, "%d %d %d %f %f\n", run.dead, run.rounds_fired, run.hits, run.full_life,
			w >= 0 ? weapon_info[w].damage : 0.0f);
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
}

int fire_at_the_guard()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	Run &s = run;
	if (e2e::count_frame(&s.frame) == 1) {
		s.guard = entity_handle_by_name("hall guard");
	}
	Entity *me = e2e::local_body();
	Entity *g = entity_from_handle(s.guard);
	if (!me || !g) {
		finish();
		return ran;
	}
	if (s.frame == 1) {
		s.full_life = s.guard_life = g->life;
		s.dir = g->orient.fvec;
		s.dir.y = 0;
		s.dir = s.dir.normalized_safe() * range.side;
	}
	// The guard's rounds do not end the test.
	me->life = me->info ? me->info->life : 100.0f;
	if (entity_is_dying(g) || g->life <= 0.0f) {
		s.dead = true;
		finish();
		return ran;
	}
	if (g->life < s.guard_life) {
		s.hits++;
		s.guard_life = g->life;
	}
	// Kept at the range from wherever the guard now stands.
	Vector3 at = g->pos + s.dir * range.distance;
	at.y = me->pos.y;
	me->physics.vel = {0, 0, 0};
	me->physics.pos = me->physics.next_pos = at;
	obj_set_position(me, &at);
	// The guard's origin is half a metre above its floor.
	const Vector3 target = range.aim == EYE_LEVEL ? Vector3{g->pos.x, me->eye_pos.y, g->pos.z}
						      : g->pos + Vector3{0, range.aim - 0.5f, 0};
	e2e::aim_at(me, target);
	const int phase = s.frame % SHOT_EVERY;
	static int held_before = 0;
	if (s.frame > 20 && phase == 0) {
		if (s.rounds_fired >= MAX_SHOTS) {
			finish();
			return ran;
		}
		held_before = rounds_held(me);
		push_button(SDL_BUTTON_LEFT, true);
	} else if (s.frame > 20 && phase == 2) {
		push_button(SDL_BUTTON_LEFT, false);
		if (rounds_held(me) < held_before)
			s.rounds_fired++;
	}
	return ran;
}

struct Case {
	const char *name;
	Range range;
};

class GuardKill : public ::testing::TestWithParam<Case> {};

TEST_P(GuardKill, TheGuardFallsWithinTheRoundsTheTablesGive)
{
	// Under the sanitizers: shots from the front at the chest and from behind
	// at eye level, near and far.
	if (!e2e::row_runs_here(GetParam().name, {"Front1mChest", "Behind3mEyeLevel"}))
		GTEST_SKIP() << e2e::SANITIZED_ROWS_COVER_IT;
	TempDir folder;
	e2e::small_screen(folder);
	range = GetParam().range;
	ASSERT_TRUE(e2e::play_to_end(folder, fire_at_the_guard,
				     {"-level", "demo01", "-startpos", "1,4;1,1;1,32"}, 180000, e2e::seeded<1357>));
	int dead = 0, fired = 0, hits = 0;
	float life = 0, damage = 0;
	const std::string text = folder.read("kill.txt");
	ASSERT_EQ(sscanf(text.c_str(), "%d %d %d %f %f", &dead, &fired, &hits, &life, &damage), 5) << text;
	ASSERT_GT(life, 0.0f);
	ASSERT_GT(damage, 0.0f);
	// The guard's life over the pistol's damage (the body's factor is 1).
	const int needed = (int)std::ceil(life / damage);
	EXPECT_EQ(dead, 1) << fired << " rounds fired, " << hits << " hit";
	EXPECT_LE(hits, needed) << "every hit takes the table's damage";
	// From this close a round that misses is the guard side-stepping between
	// aim and shot: one such round is allowed.
	EXPECT_LE(fired, needed + 1) << hits << " of " << fired << " rounds hit";
	printf("%s: %s after %d rounds, %d hits\n", GetParam().name, dead ? "the guard fell" : "the guard stood", fired,
	       hits);
}

INSTANTIATE_TEST_SUITE_P(DemoGuards, GuardKill,
			 ::testing::Values(Case{"Front1mChest", {1.0f, 1.0f, CHEST}},
					   Case{"Behind1mChest", {1.0f, -1.0f, CHEST}},
					   Case{"Front3mChest", {3.0f, 1.0f, CHEST}},
					   Case{"Behind3mChest", {3.0f, -1.0f, CHEST}},
					   Case{"Front1mEyeLevel", {1.0f, 1.0f, EYE_LEVEL}},
					   Case{"Behind1mEyeLevel", {1.0f, -1.0f, EYE_LEVEL}},
					   Case{"Behind3mEyeLevel", {3.0f, -1.0f, EYE_LEVEL}}),
			 [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
