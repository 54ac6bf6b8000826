// A fight with the hall guard of the demo level: the player stands in the
// hall looking at the guard in its corner and fires once; the guard turns on
// the player and shoots back until the player has been hit; then the player
// keeps firing at the guard until it falls, dropping its pistol, and a corpse
// lies there. Between hits the player is patched up, so the fight never ends
// with the player.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/object/collide.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/controls.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/kstring.h"
#include "ksdk/math/rand.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/mouse_aim.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

namespace dl = demo_level;

using e2e::aim_at;
using e2e::game_folder;
constexpr int FIRST_SHOT = 10;
// A minute of play at most.
constexpr int GIVE_UP_AT = 60 * 60;

struct Fight {
	int frame = 0;
	int guard = -1;
	float full_life = 0.0f;
	float full_guard_life = 0.0f;
	bool player_hit = false;
	bool guard_attacked = false;
	bool guard_fired = false;
	bool guard_dead = false;
	bool corpse = false;
	bool pistol = false;
	int hit_frame = -1, dead_frame = -1;
	int rounds = 0; // rounds the player fired
	int held = 0;	// rounds held before the last pull of the trigger
	Vector3 last_guard_pos = {0, 0, 0};
} fight;

int rounds_held(const Entity *e)
{
	const int w = weapon_type_by_name("Pistol");
	return w >= 0 ? e->ai.ammo[weapon_info[w].ammo_type] + e->ai.clip[w] : 0;
}

bool corpse_near(const Vector3 &pos)
{
	for (Object *o = obj_first(); o; o = obj_next(o))
		if (o->type == OBJ_TYPE_CORPSE && vec_dist(o->pos, pos) < 3.0f)
			return true;
	return false;
}

// The pistol a guard let go at its death lies near where it fell.
bool dropped_pistol_near(const Vector3 &pos)
{
	for (Item *i = item_first(); i; i = item_next(i))
		if ((i->item_flags & ITEM_FLAG_DROPPED) && i->class_index >= 0 && i->class_index < num_item_classes &&
		    cstr_compare_nocase(item_classes[i->class_index].name.c_str(), "Pistol") == 0 &&
		    vec_dist(i->pos, pos) < 3.0f)
			return true;
	return false;
}

void finish()
{
	if (FILE *f = fopen((game_folder + "/fight.txt").c_str(), "w")) {
		const int w = weapon_type_by_name("Pistol");
		fprintf(f, "%d %d %d %d %d %d %d %d %d %f %f\n", fight.guard_attacked, fight.guard_fired, fight.player_hit,
			fight.guard_dead, fight.corpse, fight.hit_frame, fight.dead_frame, fight.pistol, fight.rounds,
			w >= 0 ? weapon_info[w].damage : 0.0f, fight.full_guard_life);
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
}

int play_the_fight()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	Fight &s = fight;
	if (e2e::count_frame(&s.frame) == 1) {
		s.guard = entity_handle_by_name("hall guard");
	}
	Entity *me = e2e::local_body();
	if (!me) {
		finish();
		return ran;
	}
	Entity *g = entity_from_handle(s.guard);
	if (s.frame == 1) {
		s.full_life = me->life;
		s.full_guard_life = g ? g->life : 0.0f;
	}
	if (g && !entity_is_dying(g)) {
		s.last_guard_pos = g->pos;
		s.guard_attacked = s.guard_attacked || g->ai.mode == AI_MODE_ATTACK;
		s.guard_fired = s.guard_fired || g->ai.last_fire_time > 0.0f;
		aim_at(me, g->pos + Vector3{0, 0.3f, 0});
	} else if (!s.guard_dead) {
		s.guard_dead = true;
		s.dead_frame = s.frame;
	}
	// The guard's rounds hurt; the player is patched up so the fight goes on.
	if (me->life < s.full_life) {
		if (!s.player_hit)
			s.hit_frame = s.frame;
		s.player_hit = true;
		me->life = s.full_life;
	}
	// One shot to start the fight, then a shot every 30 frames once the guard
	// has hit back.
	const bool shooting = s.frame == FIRST_SHOT || (s.player_hit && !s.guard_dead && s.frame % 30 == 0);
	if (shooting) {
		s.held = rounds_held(me);
		push_button(SDL_BUTTON_LEFT, true);
	} else if (s.frame == FIRST_SHOT + 2 || (s.player_hit && s.frame % 30 == 2)) {
		push_button(SDL_BUTTON_LEFT, false);
		if (rounds_held(me) < s.held)
			s.rounds++;
	}
	if (s.guard_dead && corpse_near(s.last_guard_pos))
		s.corpse = true;
	if (s.guard_dead && dropped_pistol_near(s.last_guard_pos))
		s.pistol = true;
	if (s.corpse || s.frame >= GIVE_UP_AT)
		finish();
	return ran;
}

TEST(DemoGuards, HallGuardFightsThePlayerAndFallsToThePistol)
{
	TempDir folder;
	e2e::small_screen(folder);
	// In the hall, east of the guard's corner, looking toward it.
	ASSERT_TRUE(e2e::play_to_end(folder, play_the_fight,
				     {"-level", "demo01", "-startpos", "1,4;1,1;1,32", "-startdir", "1,-1;1,0;1,1"},
				     240000, e2e::seeded<2468>));
	const std::string text = folder.read("fight.txt");
	int attacked = 0, fired = 0, hit = 0, dead = 0, corpse = 0, hit_frame = -1, dead_frame = -1, pistol = 0;
	int rounds = 0;
	float damage = 0, guard_life = 0;
	ASSERT_EQ(sscanf(text.c_str(), "%d %d %d %d %d %d %d %d %d %f %f", &attacked, &fired, &hit, &dead, &corpse,
			 &hit_frame, &dead_frame, &pistol, &rounds, &damage, &guard_life),
		  11)
		<< text;
	ASSERT_GT(damage, 0.0f);
	EXPECT_EQ(attacked, 1) << "the guard took up the fight";
	EXPECT_EQ(fired, 1) << "the guard fired";
	EXPECT_EQ(hit, 1) << "the guard's rounds lowered the player's life";
	EXPECT_EQ(dead, 1) << "the player's rounds killed the guard";
	EXPECT_EQ(corpse, 1) << "a corpse lies where the guard fell";
	EXPECT_EQ(pistol, 1) << "the guard's pistol lies where it fell";
	// The guard's life over the pistol's damage, and a few rounds more: the
	// guard runs and side-steps across the hall while the player aims at
	// where it stood a frame ago. (Before, the fight ran to the guard's death
	// with no count.)
	const int needed = (int)std::ceil(guard_life / damage);
	EXPECT_LE(rounds, needed + 3) << "the guard fell after " << rounds << " rounds; the tables give " << needed;
	printf("the guard hit the player at frame %d and fell at frame %d after %d rounds\n", hit_frame, dead_frame,
	       rounds);
}


// ---- A newcomer's duel with the hall guard ----
//
// The player as a newcomer plays: he walks up the corridor toward the hall
// until he sees the hall guard, then stands and fights. The mouse turns his view onto the guard's chest as he saw it a
// quarter of a second before (a person's reaction), and whenever he sees the
// guard with the crosshair on that spot he clicks, one click per shot the
// pistol allows. When the guard has been out of sight for a second he walks
// to where he last saw it. Nobody patches him up and nothing is cheated: the
// default difficulty, the demo's own data. The duel ends when one of them
// falls (or after a minute, which counts as no win).
constexpr int HALL_DUEL_GIVE_UP_AT = 60 * 60;
// The crosshair counts as on the chest within this angle (radians).
constexpr float ON_TARGET = 0.02f;
// Frames between clicks: the pistol's fire wait, 0.35 s, and a frame more.
constexpr int CLICK_EVERY = 22;
// What the player sees reaches his hand this many frames later.
constexpr int REACTION_FRAMES = 15;
// Out of sight this long, he goes to look.
constexpr int CHASE_AFTER = 60;

struct HallDuel {
	int frame = 0;
	int guard = -1;
	int last_click = -100;
	int clicks = 0;
	int seen_frames = 0;
	int last_seen = -1000;
	int outcome = 0; // 1 the guard fell, -1 the player fell, 0 neither
	mouse_aim::Hand hand;
	bool walking = false;
	bool met = false;
	Vector3 seen_at[REACTION_FRAMES] = {};
	Vector3 last_seen_at = {0, 0, 0};
} hall_duel;
uint32_t hall_duel_seed = 1;

void end_hall_duel(int outcome, const Entity *me, const Entity *g)
{
	hall_duel.outcome = outcome;
	if (FILE *f = fopen((game_folder + "/hall_duel.txt").c_str(), "w")) {
		fprintf(f, "%d %d %d %d %f %f %d\n", hall_duel.outcome, hall_duel.frame, hall_duel.clicks,
			hall_duel.seen_frames, me ? me->life : 0.0f, g ? g->life : 0.0f, game_get_difficulty());
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
}

void duel_walk(bool on)
{
	if (hall_duel.walking != on)
		push_key(SDL_SCANCODE_W, on);
	hall_duel.walking = on;
}

int hall_duel_with_the_guard()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME || hall_duel.outcome != 0)
		return ran;
	HallDuel &d = hall_duel;
	if (e2e::count_frame(&d.frame) == 1)
		d.guard = entity_handle_by_name("hall guard");
	Entity *me = e2e::local_body();
	Entity *g = entity_from_handle(d.guard);
	if (!me || me->life <= 0.0f || entity_is_dying(me) || player_is_dead(player_local)) {
		end_hall_duel(-1, me, g);
		return ran;
	}
	if (!g || entity_is_dying(g) || g->life <= 0.0f) {
		end_hall_duel(1, me, g);
		return ran;
	}
	if (d.frame >= HALL_DUEL_GIVE_UP_AT) {
		end_hall_duel(0, me, g);
		return ran;
	}
	// Let go of a click a frame after it.
	if (d.frame == d.last_click + 1)
		push_button(SDL_BUTTON_LEFT, false);
	// He sees the guard when nothing of the level stands between his eye and
	// its chest.
	const Vector3 chest = g->pos + Vector3{0, 0.3f, 0};
	const bool seen = !cutscene_is_running() && !collide_ray(me->eye_pos, chest, 0, nullptr);
	if (seen) {
		d.last_seen = d.frame;
		d.last_seen_at = chest;
		d.seen_frames++;
	}
	Vector3 &slot = d.seen_at[d.frame % REACTION_FRAMES];
	const Vector3 reacted = d.frame > REACTION_FRAMES ? slot : d.last_seen_at; // seen REACTION_FRAMES ago
	slot = d.last_seen_at;
	if (d.frame < 4 || cutscene_is_running()) {
		d.hand.start(me);
		return ran;
	}
	if (!d.met) {
		// Up the corridor until the guard comes into sight, and a moment on.
		duel_walk(!seen);
		d.met = seen && d.frame - d.last_seen < REACTION_FRAMES;
		if (!seen)
			return ran;
	}
	const bool lost = d.frame - d.last_seen > CHASE_AFTER;
	duel_walk(lost && vec_dist(me->pos, d.last_seen_at) > 2.0f);
	float yaw = 0, pitch = 0;
	mouse_aim::turn_toward(d.hand, me, lost ? d.last_seen_at : reacted, &yaw, &pitch);
	if (seen && std::fabs(yaw) < ON_TARGET && std::fabs(pitch) < ON_TARGET && d.frame - d.last_click >= CLICK_EVERY) {
		push_button(SDL_BUTTON_LEFT, true);
		d.last_click = d.frame;
		d.clicks++;
	}
	return ran;
}

TEST(DemoGuards, ANewcomerAimingAtTheHallGuardsChestWinsMostDuels)
{
#ifdef BC_SANITIZED
	// Each seed plays the same duel's code: three take it through the
	// sanitizers, too few to judge how often he wins, which the optimised
	// build's ten judge.
	constexpr int SEEDS = 3;
#else
	constexpr int SEEDS = 10;
#endif
	int wins = 0;
	std::string log;
	for (int seed = 1; seed <= SEEDS; seed++) {
		TempDir folder;
		e2e::small_screen(folder);
		hall_duel_seed = (uint32_t)seed * 7919u;
		// In the corridor a few steps south of the hall, facing it.
		ASSERT_TRUE(e2e::play_to_end(folder, hall_duel_with_the_guard,
					     {"-level", "demo01", "-startpos", "1,4;1,1;1,17", "-startdir", "1,0;1,0;1,1"},
					     240000,
					     [] { e2e::seeded_with(hall_duel_seed); }));
		const std::string text = folder.read("hall_duel.txt");
		int outcome = 0, frames = 0, clicks = 0, seen = 0, difficulty = -1;
		float my_life = 0, guard_life = 0;
		ASSERT_EQ(sscanf(text.c_str(), "%d %d %d %d %f %f %d", &outcome, &frames, &clicks, &seen, &my_life,
				 &guard_life, &difficulty),
			  7)
			<< text;
		EXPECT_EQ(difficulty, 1) << "the default difficulty";
		wins += outcome == 1 ? 1 : 0;
		char line[160];
		snprintf(line, sizeof line, "seed %d: %s after %.1f s, %d clicks, guard seen %.1f s, life %.0f / guard %.0f\n",
			 seed, outcome == 1 ? "won" : outcome < 0 ? "lost" : "undecided", frames / 60.0f, clicks,
			 seen / 60.0f, my_life, guard_life);
		log += line;
	}
	printf("%s%d of %d won\n", log.c_str(), wins, SEEDS);
#ifndef BC_SANITIZED
	EXPECT_GE(wins, 6) << log;
#endif
}

} // namespace
