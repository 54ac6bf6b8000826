// A killed guard lies where it fell: the hall guard is struck down in the
// running demo level, plays its death, and the corpse that takes its place
// keeps the pose at the end of that death, its eye near the floor, seconds
// later too. (Before, the death played out and the body stood up again: the
// corpse kept the guard's standing pose, so a player saw a dead guard upright.)
// A guard that dies burning leaves a corpse that darkens as its fire burns on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/fire.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/math/rand.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::game_folder;
constexpr int STRIKE_AT = 20;
constexpr int GIVE_UP_AT = 900;	  // 15 s of game time
constexpr int LOOK_AFTER = 180;	  // frames after the corpse appears
constexpr float GUARD_FOOT = 0.5f; // the guard's origin above its floor

struct Run {
	int frame = 0;
	int guard = -1;
	float floor_y = 0.0f;
	float standing_eye = -1.0f; // the living guard's eye above its floor
	int corpse = -1;
	int corpse_frame = -1;
	float lying_eye = -1.0f; // the corpse's eye above that floor
} run;

float eye_above_floor(Object *o)
{
	const int eye = o && o->mesh ? kmesh_find_node_pub(o->mesh, "eye") : -1;
	if (eye < 0)
		return -1.0f;
	Matrix3 orient;
	Vector3 pos;
	kmesh_get_node_world_transform(o->mesh, eye, &o->orient, &o->pos, &orient, &pos);
	return pos.y - run.floor_y;
}

void finish()
{
	if (FILE *f = fopen((game_folder + "/corpse.txt").c_str(), "w")) {
		fprintf(f, "%f %d %f\n", run.standing_eye, run.corpse >= 0, run.lying_eye);
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
}

int strike_the_guard_down()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	Run &s = run;
	if (e2e::count_frame(&s.frame) == 1) {
		s.guard = entity_handle_by_name("hall guard");
	}
	if (s.frame >= GIVE_UP_AT) {
		finish();
		return ran;
	}
	if (Entity *me = e2e::local_body())
		me->life = me->info ? me->info->life : 100.0f;
	Entity *g = entity_from_handle(s.guard);
	if (s.frame == STRIKE_AT) {
		if (!g) {
			finish();
			return ran;
		}
		s.floor_y = g->pos.y - GUARD_FOOT;
		s.standing_eye = eye_above_floor(g);
		obj_apply_damage(g->handle, 10000.0f, -1, -1, DAMAGE_TYPE_BASH, nullptr, -1, false);
	}
	if (s.frame > STRIKE_AT && s.corpse < 0) {
		for (Object *o = obj_first(); o; o = obj_next(o))
			if (o->type == OBJ_TYPE_CORPSE) {
				s.corpse = o->handle;
				s.corpse_frame = s.frame;
			}
	}
	if (s.corpse >= 0 && s.frame == s.corpse_frame + LOOK_AFTER) {
		s.lying_eye = eye_above_floor(obj_from_handle(s.corpse));
		finish();
	}
	return ran;
}

TEST(DemoGuards, AKilledGuardsCorpseLiesWhereItFell)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, strike_the_guard_down, {"-level", "demo01"}, 180000, e2e::seeded<1357>));
	float standing = 0, lying = 0;
	int corpse = 0;
	const std::string text = folder.read("corpse.txt");
	ASSERT_EQ(sscanf(text.c_str(), "%f %d %f", &standing, &corpse, &lying), 3) << text;
	EXPECT_GT(standing, 1.3f) << "the living guard's eye is at a person's height";
	ASSERT_EQ(corpse, 1) << "a corpse took the guard's place";
	EXPECT_GE(lying, 0.0f);
	EXPECT_LT(lying, 1.0f) << "the corpse lies down three seconds after it appeared";
}

// The guard set alight and struck down while the player stands three metres
// off looking at it: the corpse takes the fire, and the shade it is drawn in
// (on the game's trace while it burns) is read three and nine seconds after it
// appeared. (Before, a burning corpse was drawn at full brightness until its
// flames went out and then dark at once.)
constexpr int SHADE_EARLY = 180, SHADE_LATE = 540; // frames after the corpse appears

struct Burning {
	int frame = 0;
	int guard = -1;
	Vector3 stand{0, 0, 0};
	int corpse = -1;
	int corpse_frame = -1;
	float last_shade = -1.0f; // the latest shade the trace gave
	float early = -1.0f, late = -1.0f;
} burning;

void listen_for_shade(const char *step, const char *detail)
{
	// The start-up's wait for the legal screen is skipped as in every test
	// game: on the test's clock, which only the test moves, it never ends.
	e2e::legal_screen_seen(step, detail);
	if (detail && std::strcmp(step, "corpse_burning") == 0)
		burning.last_shade = std::strtof(detail, nullptr);
}

void finish_burning()
{
	if (FILE *f = fopen((game_folder + "/shade.txt").c_str(), "w")) {
		fprintf(f, "%d %f %f\n", burning.corpse >= 0, burning.early, burning.late);
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
}

int burn_the_guard_down()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	Burning &s = burning;
	Entity *me = e2e::local_body();
	if (e2e::count_frame(&s.frame) == 1) {
		s.guard = entity_handle_by_name("hall guard");
		if (const Entity *g = entity_from_handle(s.guard)) {
			Vector3 ahead = g->orient.fvec;
			ahead.y = 0;
			s.stand = g->pos + ahead.normalized_safe() * 3.0f;
		}
	}
	if (s.frame >= GIVE_UP_AT + SHADE_LATE || !me) {
		finish_burning();
		return ran;
	}
	me->life = me->info ? me->info->life : 100.0f;
	const Object *body = s.corpse >= 0 ? obj_from_handle(s.corpse) : entity_from_handle(s.guard);
	if (body) {
		Vector3 at = s.stand;
		at.y = me->pos.y;
		me->physics.vel = {0, 0, 0};
		me->physics.pos = me->physics.next_pos = at;
		obj_set_position(me, &at);
		e2e::aim_at(me, body->pos);
	}
	if (s.frame == STRIKE_AT) {
		Entity *g = entity_from_handle(s.guard);
		if (!g || !fire_ignite(g->handle, me->handle)) {
			finish_burning();
			return ran;
		}
		obj_apply_damage(g->handle, 10000.0f, -1, -1, DAMAGE_TYPE_BASH, nullptr, -1, false);
	}
	if (s.frame > STRIKE_AT && s.corpse < 0) {
		for (Object *o = obj_first(); o; o = obj_next(o))
			if (o->type == OBJ_TYPE_CORPSE) {
				s.corpse = o->handle;
				s.corpse_frame = s.frame;
			}
	}
	if (s.corpse >= 0 && s.frame == s.corpse_frame + SHADE_EARLY)
		s.early = s.last_shade;
	if (s.corpse >= 0 && s.frame == s.corpse_frame + SHADE_LATE) {
		s.late = s.last_shade;
		finish_burning();
	}
	return ran;
}

void seeded_and_listening()
{
	e2e::seeded<1357>();
	gameplay_set_trace(listen_for_shade);
}

TEST(DemoGuards, ACorpseThatBurnsDarkensAsItsFireBurnsOn)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, burn_the_guard_down, {"-level", "demo01"}, 240000, seeded_and_listening));
	int corpse = 0;
	float early = 0, late = 0;
	const std::string text = folder.read("shade.txt");
	ASSERT_EQ(sscanf(text.c_str(), "%d %f %f", &corpse, &early, &late), 3) << text;
	ASSERT_EQ(corpse, 1) << "a corpse took the burning guard's place";
	// The fire's progress over its twelve seconds of flames takes the shade
	// from full to the charred 0.46: 0.865 at 3 s, 0.595 at 9 s.
	EXPECT_NEAR(early, 0.865f, 0.03f) << "three seconds into the corpse's fire";
	EXPECT_NEAR(late, 0.595f, 0.03f) << "nine seconds into the corpse's fire";
}

// The hall guard put on the lift's platform and struck down there: its body
// goes when its death has played and no corpse takes its place, since a
// corpse does not ride a moving platform. (Before, one was made: the corpse
// sweep looked for a hit on an object by its mass, which the platform's hit
// never has.)
struct OnTheLift {
	int frame = 0;
	int guard = -1;
	int gone_frame = -1;
	Vector3 last_pos{0, 0, 0};
} lift;

void finish_lift(int corpses)
{
	if (FILE *f = fopen((game_folder + "/lift.txt").c_str(), "w")) {
		fprintf(f, "%d %d %f %f %f\n", lift.gone_frame, corpses, lift.last_pos.x, lift.last_pos.y,
			lift.last_pos.z);
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
}

int strike_the_guard_down_on_the_lift()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	OnTheLift &s = lift;
	if (e2e::count_frame(&s.frame) == 1)
		s.guard = entity_handle_by_name("hall guard");
	if (Entity *me = e2e::local_body())
		me->life = me->info ? me->info->life : 100.0f;
	Entity *g = entity_from_handle(s.guard);
	if (g && s.frame <= STRIKE_AT) {
		const demo_level::Box &b = demo_level::LIFT_PLATFORM;
		const Vector3 on = {(b.lo[0] + b.hi[0]) / 2, b.hi[1] + GUARD_FOOT, (b.lo[2] + b.hi[2]) / 2};
		obj_set_position(g, &on);
		g->physics.pos = g->physics.next_pos = on;
		g->physics.vel = {0, 0, 0};
	}
	if (g && s.frame == STRIKE_AT)
		obj_apply_damage(g->handle, 10000.0f, -1, -1, DAMAGE_TYPE_BASH, nullptr, -1, false);
	if (g)
		s.last_pos = g->pos;
	else if (s.frame > STRIKE_AT && s.gone_frame < 0)
		s.gone_frame = s.frame;
	if ((s.gone_frame > 0 && s.frame == s.gone_frame + 10) || s.frame >= GIVE_UP_AT) {
		int corpses = 0;
		for (Object *o = obj_first(); o; o = obj_next(o))
			corpses += o->type == OBJ_TYPE_CORPSE;
		finish_lift(corpses);
	}
	return ran;
}

TEST(DemoGuards, AGuardKilledOnTheLiftLeavesNoCorpse)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, strike_the_guard_down_on_the_lift, {"-level", "demo01"}, 180000,
				     e2e::seeded<1357>));
	int gone = 0, corpses = -1;
	Vector3 at{};
	const std::string text = folder.read("lift.txt");
	ASSERT_EQ(sscanf(text.c_str(), "%d %d %f %f %f", &gone, &corpses, &at.x, &at.y, &at.z), 5) << text;
	ASSERT_GT(gone, STRIKE_AT) << "the guard's death never ended";
	const demo_level::Box &b = demo_level::LIFT_PLATFORM;
	EXPECT_TRUE(at.x > b.lo[0] && at.x < b.hi[0] && at.z > b.lo[2] && at.z < b.hi[2]) << "died off the lift: " << text;
	EXPECT_EQ(corpses, 0);
}

} // namespace
